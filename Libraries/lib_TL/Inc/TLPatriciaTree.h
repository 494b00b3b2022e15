// Patricia trie: maps byte-string keys to pointer-sized values.
//
// A trie serves the key lengths of a range fixed when it is made, with one
// Patricia tree per length: a key is always looked up with its exact length.
// Nodes are cut from a mass; an owning trie keeps its own copy of every key.
//
// A node tests one bit of the key: its position is byteIndex * 256 + bitMask,
// bytes from first to last and, within a byte, from the least significant bit
// (mask 1) to the most significant (mask 128). Positions grow along every
// path from the root. A link whose target's parent is the node itself leads
// down to a child; any other link (to the node itself or to a node higher
// up) is a back link, and the node it reaches is where a search ends.
//
// Nothing here locks: callers lock around a trie shared between threads.
// Failures return null (or kPatriciaAbsentValue); nothing throws.
#pragma once

#include "TLMem.h"
#include "TLTypes.h"

// What LookUpValueByKey gives for an absent key. A stored value may equal
// it; callers that must tell the two apart use FindKeyPatricia.
inline constexpr uintptr_t kPatriciaAbsentValue = 0xFBADF00Du;

// Limits of the masses that nodes and key copies are cut from.
inline constexpr u32 kPatriciaMassLimit = 100000000u;
inline constexpr u32 kPatriciaNodesPerBlock = 10;

struct PatNode {
  PatNode* parent;  // null for a root; the free-node link while on the free list
  PatNode* left;    // taken when the tested bit is 0
  PatNode* right;   // taken when the tested bit is 1
  const u8* key;    // the key this node was made for (the trie's copy when it owns keys)
  uintptr_t value;  // the value stored under the key
  u32 byteIndex;    // which key byte the node tests
  u8 bitMask;       // which bit of that byte: 1, 2, 4 ... 128
};

struct PatriciaTree {
  u32 lengthCount;           // maxLength - minLength + 1
  PatNode** roots;           // one root per key length, null for an empty tree
  Mass* nodeMass;            // where nodes are cut from
  u32 keyCount;              // nodes in use
  u32 freeNodeCount;         // nodes on the free-node list
  PatNode* freeNodes;        // freed nodes, linked through their first word
  u32 ownsKeys;              // when set, the trie stores a copy of every key
  u32 minLength;             // shortest key length served
  u32 maxLength;             // longest key length served
  u32 shortestLengthBound;   // shortest length inserted since the trie was emptied; 0: none
  u32 spare;                 // cleared by emptying, not used otherwise
  Mass** keyMasses;          // owning tries: per length, where key copies are cut from
  u32 freeKeyCount;          // owning tries: key copies on the free lists
  void** keyFreeLists;       // owning tries: per length, freed key copies linked through
                             // their first word
};

// ---- Making and emptying ---------------------------------------------------

// A trie for keys of minLength to maxLength bytes (1 <= minLength <= maxLength);
// with `owns` not 0 it keeps copies of the keys. Null when an allocation
// fails (nothing is left behind) or the lengths are out of range.
PatriciaTree* MakePatricia(u32 minLength, u32 maxLength, u32 owns);
// Ignores null.
void DeletePatricia(PatriciaTree* trie);
// Removes every key; the masses keep their first block.
void EmptyPatricia(PatriciaTree* trie);

// ---- Keys and values -------------------------------------------------------
// A length outside the trie's range is never stored and never found.

// Replaces the value of a present key, else stores and inserts the key.
// Returns the key's node, null when memory fails.
PatNode* InsertKeyValue(PatriciaTree* trie, const void* key, u32 length, uintptr_t value);
// InsertKeyValue with the 8-bit text's length (terminator excluded).
PatNode* InsertNameValue(PatriciaTree* trie, const char* name, uintptr_t value);
// The node of the key, or null.
PatNode* FindKeyPatricia(const PatriciaTree* trie, const void* key, u32 length);
// The key's value, or kPatriciaAbsentValue when the key is absent.
uintptr_t LookUpValueByKey(const PatriciaTree* trie, const void* key, u32 length);
uintptr_t LookUpValue(const PatriciaTree* trie, const char* name);
// Removes the key when present. Returns true when a key was removed; false
// when it was absent or memory for the rebuild was lacking (the trie is then
// unchanged).
bool DeleteKeyValue(PatriciaTree* trie, const void* key, u32 length);

// ---- Searches --------------------------------------------------------------

// The node a search for the key ends at, without comparing keys; null for an
// empty tree.
PatNode* SearchPatricia(const PatriciaTree* trie, const void* key, u32 length);
// The key's node with *matched = length, or null with *matched = 0.
PatNode* FindMatchPatricia(const PatriciaTree* trie, const void* key, u32 length, u32* matched);
// The node of the longest stored key that is a prefix of `key` (lengths from
// `length` down to the shortest length inserted), with its length in
// *matched; null (and *matched = 0) when none matches.
PatNode* FindLongestMatchPatricia(const PatriciaTree* trie, const void* key, u32 length,
                                  u32* matched);

// ---- Tree building blocks --------------------------------------------------

// Inserts without looking the key up first; a present key only gets the new
// value. `key` is stored as given (callers of an owning trie pass storage
// from AllocateKeyStorage). Null when no node can be made (tree unchanged).
PatNode* InsertPatricia(PatriciaTree* trie, const u8* key, u32 length, uintptr_t value);
// A zeroed node with the given fields, from the free-node list or the mass.
PatNode* MakePatNode(PatriciaTree* trie, u32 byteIndex, u8 mask, const u8* key, uintptr_t value);
// Puts the node on the free-node list (one key fewer).
void FreePatNode(PatriciaTree* trie, PatNode* node);
// A trie that does not own keys returns `key`; an owning trie returns its
// copy of the key (null when memory fails).
const u8* AllocateKeyStorage(PatriciaTree* trie, const void* key, u32 length);
// Owning tries: puts the copy on its length's free list.
void FreeKeyStorage(PatriciaTree* trie, const u8* storage, u32 length);
// Takes the node out of the tree of keys of `length` bytes, rebuilding the
// subtrees below it. False (tree unchanged) when memory for the walk lacks.
bool ExtractPatNode(PatriciaTree* trie, PatNode* node, u32 length);
// Walk a detached subtree: insert each key anew and free its node; insert
// each key anew (nodes stay); free every node. False when memory for the walk
// or for a new node lacks.
bool ReinsertSubtree(PatriciaTree* trie, PatNode* subtree, u32 length);
bool InsertSubtree(PatriciaTree* trie, PatNode* subtree, u32 length);
bool FreeSubtree(PatriciaTree* trie, PatNode* subtree);
// Among the targets of the back links of the subtree below `node`, the one
// with the smallest position (the first found of equal ones); null for null
// or when memory for the walk lacks.
PatNode* FindHighestOrderTerminalNode(PatNode* node);

// ---- Bits ------------------------------------------------------------------

// The first byte where the `length` bytes of a and b differ and the lowest
// differing bit of it (mask 1, 2, 4 ...). False when the ranges are equal.
bool FindFirstDifferentBit(const void* a, const void* b, u32 length, u32* byteIndex, u8* mask);
// True when the left link's target has a position at or after the node's
// own, or the right link's target a position before it.
bool IsLeafNode(const PatNode* node);
// True when the node has no key and its right link points to itself.
bool IsPhysicalRoot(const PatNode* node);
// Writes `count` characters '1' or '0' (bytes in order, each from its least
// significant bit) and a terminating zero.
void ConvertBitsToString2(const void* bytes, char* text, u32 count);
