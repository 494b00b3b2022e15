// Patricia trie over byte-string keys, one tree per key length.
#include "TLPatriciaTree.h"

#include <cstring>

#include "TLStrings.h"

namespace {

// Keeps one binary tree per key length, in which each node both tests one bit and holds one key. A
// search follows the tested bits until a link no longer leads to a child; the node reached is only
// a candidate, so the exact lookups compare all its bytes. Insertion finds the first bit that
// differs from that candidate and splices in a node testing it, while deletion cuts out a subtree
// and inserts its other nodes again. Nodes and owned key copies come from masses and are recycled
// through free lists. No locking is done here.
constexpr u32 kInlineWalkEntries = 64;

// The stack of a depth-first walk over a subtree. It starts in the record
// and grows in library memory, so a walk never drops a node.
struct PatWalkStack {
  // Points at inlineItems or at a block from AllocateMemoryOS. In the first case it points into
  // the record itself, so the record must not be copied or moved during a walk.
  PatNode** items;
  u64 count;
  u64 capacity;
  PatNode* inlineItems[kInlineWalkEntries];
};

// The inline entries are left uninitialised, since only those below `count` are read.
void BeginWalk(PatWalkStack* s) {
  s->items = s->inlineItems;
  s->count = 0;
  s->capacity = kInlineWalkEntries;
}

void EndWalk(PatWalkStack* s) {
  // Only a grown stack owns a block; the inline array must not be freed.
  if (s->items != s->inlineItems) FreeMemoryOS(s->items);
  s->items = s->inlineItems;
  s->capacity = kInlineWalkEntries;
}

bool ReserveWalk(PatWalkStack* s, u64 capacity);

// Runs `body` with a walk stack of its own and returns what it returns.
template <class Body>
auto WithWalkStack(Body&& body) {
  // The stack ends when this function returns, so `body` must not keep the pointer. EndWalk also
  // runs when `body` reports failure by its result.
  PatWalkStack s;
  BeginWalk(&s);
  auto result = body(&s);
  EndWalk(&s);
  return result;
}

bool ReserveWalk(PatWalkStack* s, u64 capacity) {
  if (capacity <= s->capacity) return true;
  // Keeps the byte size within the block limit before it is narrowed to u32.
  if (capacity > kLargestBlockOSSize / sizeof(PatNode*)) return false;
  auto* items = static_cast<PatNode**>(AllocateMemoryOS(static_cast<u32>(capacity * sizeof(PatNode*))));
  if (items == nullptr) return false;
  // The old entries are copied before their block is freed, and a failed allocation leaves the
  // stack usable as it was.
  std::memcpy(items, s->items, s->count * sizeof(PatNode*));
  if (s->items != s->inlineItems) FreeMemoryOS(s->items);
  s->items = items;
  s->capacity = capacity;
  return true;
}

// A walk holds at most one entry more than the tree is deep. Positions never
// fall along a path and a position is tested at most twice in a row, so a
// tree of keys of `length` bytes is at most 16 * length nodes deep; nor can it
// be deeper than the trie has keys.
u64 WalkBound(const PatriciaTree* trie, u32 length) {
  // For 4-byte keys this gives 68 and for 3-byte keys 52, so up to 3 bytes the inline entries are
  // enough. A trie with 10 keys needs only 14, whatever the length.
  const u64 byBits = static_cast<u64>(length) * 16 + 4;
  const u64 byKeys = static_cast<u64>(trie->keyCount) + 4;
  return byBits < byKeys ? byBits : byKeys;
}

// Orders tests by byte, then by mask. Masks run from 1 to 128, so within a byte the lowest bit
// comes first, matching FindFirstDifferentBit.
u64 Position(const PatNode* n) { return static_cast<u64>(n->byteIndex) * 256 + n->bitMask; }

// The child must agree by naming the node as its parent. Links to the node itself or to one above
// fail this test, which is how a search knows where to stop. `target` must not be null.
bool IsChildLink(const PatNode* node, const PatNode* target) { return target->parent == node; }

bool TestsOne(const PatNode* node, const u8* key) { return (key[node->byteIndex] & node->bitMask) != 0; }

bool IsLengthServed(const PatriciaTree* trie, u32 length) {
  return trie != nullptr && length >= trie->minLength && length <= trie->maxLength;
}

// With minLength 3, keys of length 5 use index 2. The length is not checked here, so callers test
// IsLengthServed first.
PatNode** RootOf(const PatriciaTree* trie, u32 length) { return &trie->roots[length - trie->minLength]; }

// Follows the key's bits from the root to the first link that is not a child
// link; the node it reaches ends the search.
PatNode* Terminal(PatNode* root, const u8* key) {
  PatNode* p = root;
  for (;;) {
    PatNode* c = TestsOne(p, key) ? p->right : p->left;
    if (!IsChildLink(p, c)) return c;
    p = c;
  }
}

// Visits every node of the subtree once; a node's children are pushed before
// the visitor runs, so the visitor may free or reuse the node. Stops (false)
// when the stack cannot grow or the visitor fails; the stack is then left
// holding the nodes not yet visited.
template <class Visitor>
bool WalkSubtree(PatWalkStack* s, PatNode* subtree, Visitor&& visit) {
  if (subtree == nullptr) return true;
  if (!ReserveWalk(s, s->count + 1)) return false;
  s->items[s->count++] = subtree;
  while (s->count != 0) {
    // Popping one and pushing two needs one free entry more.
    if (s->count + 1 > s->capacity && !ReserveWalk(s, s->capacity * 2)) return false;
    // Both links are read before the visitor runs, because it may overwrite them.
    PatNode* x = s->items[--s->count];
    PatNode* left = x->left;
    PatNode* right = x->right;
    if (IsChildLink(x, left)) s->items[s->count++] = left;
    if (IsChildLink(x, right)) s->items[s->count++] = right;
    if (!visit(x)) return false;
  }
  return true;
}

PatNode* HighestOrderTerminal(PatWalkStack* s, PatNode* node) {
  PatNode* best = nullptr;
  u64 bestPosition = 0;
  // Non-child links are the ends of searches, and the target with the lowest position is the one
  // tested earliest. Such a target may lie above the subtree.
  auto consider = [&](PatNode* x, PatNode* target) {
    if (IsChildLink(x, target)) return;
    const u64 position = Position(target);
    if (best == nullptr || position < bestPosition) {
      best = target;
      bestPosition = position;
    }
  };
  const bool ok = WalkSubtree(s, node, [&](PatNode* x) {
    consider(x, x->left);
    consider(x, x->right);
    return true;
  });
  // A walk that stopped early has not seen every link, so its best so far is not returned.
  return ok ? best : nullptr;
}

bool ReinsertWith(PatWalkStack* s, PatriciaTree* trie, PatNode* subtree, u32 length) {
  return WalkSubtree(s, subtree, [&](PatNode* x) {
    // Key and value are saved because reusing the node clears it. The key pointer is passed on, so
    // no copy of the bytes is made.
    const u8* key = x->key;
    const uintptr_t value = x->value;
    // Freed first, so the insertion takes this very node and cannot fail.
    FreePatNode(trie, x);
    return InsertPatricia(trie, key, length, value) != nullptr;
  });
}

u32 KeyBlockSize(u32 length) {
  // A freed copy holds the free-list link in its first bytes.
  return length < sizeof(void*) ? static_cast<u32>(sizeof(void*)) : length;
}

}  // namespace

// ---- Making and emptying ---------------------------------------------------

PatriciaTree* MakePatricia(u32 minLength, u32 maxLength, u32 owns) {
  // Length 0 is refused because the first node of a tree tests byte length - 1.
  if (minLength == 0 || minLength > maxLength) return nullptr;
  // Every mass block (ten key copies) must fit within the mass limit.
  if (maxLength > kPatriciaMassLimit / kPatriciaNodesPerBlock) return nullptr;
  const u32 lengthCount = maxLength - minLength + 1;
  // The zeroed record lets DeletePatricia clear up after a failure at any later step. lengthCount
  // is set early because it bounds the loop there.
  auto* trie = static_cast<PatriciaTree*>(AllocateAndZeroMemoryOS(sizeof(PatriciaTree)));
  if (trie == nullptr) return nullptr;
  trie->lengthCount = lengthCount;
  trie->minLength = minLength;
  trie->maxLength = maxLength;
  trie->ownsKeys = owns != 0 ? 1 : 0;
  trie->roots = static_cast<PatNode**>(AllocateAndZeroMemoryOS(lengthCount * sizeof(PatNode*)));
  const u32 nodeBlock = kPatriciaNodesPerBlock * sizeof(PatNode);
  trie->nodeMass = MakeMass(kPatriciaMassLimit, nodeBlock, nodeBlock);
  bool ok = trie->roots != nullptr && trie->nodeMass != nullptr;
  // Without ownership both arrays stay null and nodes point at the caller's bytes, which must then
  // stay valid and unchanged while the key is in the trie.
  if (ok && trie->ownsKeys) {
    trie->keyMasses = static_cast<Mass**>(AllocateAndZeroMemoryOS(lengthCount * sizeof(Mass*)));
    trie->keyFreeLists = static_cast<void**>(AllocateAndZeroMemoryOS(lengthCount * sizeof(void*)));
    ok = trie->keyMasses != nullptr && trie->keyFreeLists != nullptr;
    for (u32 i = 0; ok && i < lengthCount; ++i) {
      const u32 block = KeyBlockSize(minLength + i) * kPatriciaNodesPerBlock;
      trie->keyMasses[i] = MakeMass(kPatriciaMassLimit, block, block);
      ok = trie->keyMasses[i] != nullptr;
    }
  }
  if (!ok) {
    DeletePatricia(trie);
    return nullptr;
  }
  EmptyPatricia(trie);
  return trie;
}

void DeletePatricia(PatriciaTree* trie) {
  if (trie == nullptr) return;
  FreeMemoryOS(trie->roots);
  DeleteMass(trie->nodeMass);
  if (trie->keyMasses != nullptr) {
    for (u32 i = 0; i < trie->lengthCount; ++i) DeleteMass(trie->keyMasses[i]);
    FreeMemoryOS(trie->keyMasses);
  }
  FreeMemoryOS(trie->keyFreeLists);
  FreeMemoryOS(trie);
}

// Removes all keys but keeps the masses and arrays for reuse. Nodes returned earlier are no longer
// valid.
void EmptyPatricia(PatriciaTree* trie) {
  if (trie == nullptr) return;
  if (trie->nodeMass != nullptr) EmptyMass(trie->nodeMass);
  if (trie->keyMasses != nullptr) {
    for (u32 i = 0; i < trie->lengthCount; ++i) {
      if (trie->keyMasses[i] != nullptr) EmptyMass(trie->keyMasses[i]);
    }
  }
  trie->keyCount = 0;
  trie->freeNodeCount = 0;
  // The free lists are links inside the storage just emptied, so they have to be dropped with it.
  trie->freeNodes = nullptr;
  // 0 means that no key has been inserted since the trie was emptied.
  trie->shortestLengthBound = 0;
  trie->spare = 0;
  trie->freeKeyCount = 0;
  if (trie->keyFreeLists != nullptr) std::memset(trie->keyFreeLists, 0, trie->lengthCount * sizeof(void*));
  if (trie->roots != nullptr) std::memset(trie->roots, 0, trie->lengthCount * sizeof(PatNode*));
}

// ---- Keys and values -------------------------------------------------------

PatNode* InsertKeyValue(PatriciaTree* trie, const void* key, u32 length, uintptr_t value) {
  if (key == nullptr || !IsLengthServed(trie, length)) return nullptr;
  // A present key only gets the new value, so no second copy of its bytes is allocated.
  if (PatNode* present = FindKeyPatricia(trie, key, length)) {
    present->value = value;
    return present;
  }
  const u8* storage = AllocateKeyStorage(trie, key, length);
  if (storage == nullptr) return nullptr;
  PatNode* node = InsertPatricia(trie, storage, length, value);
  // The copy belongs to no node yet and would stay out of reach if it were not returned to its
  // list.
  if (node == nullptr && trie->ownsKeys) FreeKeyStorage(trie, storage, length);
  return node;
}

PatNode* InsertNameValue(PatriciaTree* trie, const char* name, uintptr_t value) {
  if (name == nullptr) return nullptr;
  return InsertKeyValue(trie, name, CountString(name), value);
}

PatNode* FindKeyPatricia(const PatriciaTree* trie, const void* key, u32 length) {
  PatNode* t = SearchPatricia(trie, key, length);
  // The path tests only some of the key's bits, so different keys can end at the same node.
  if (t == nullptr || !IsMatchingBytes(t->key, key, length)) return nullptr;
  return t;
}

uintptr_t LookUpValueByKey(const PatriciaTree* trie, const void* key, u32 length) {
  const PatNode* node = FindKeyPatricia(trie, key, length);
  // The same result comes back if this very value was stored. FindKeyPatricia tells the two cases
  // apart.
  return node != nullptr ? node->value : kPatriciaAbsentValue;
}

uintptr_t LookUpValue(const PatriciaTree* trie, const char* name) {
  if (name == nullptr) return kPatriciaAbsentValue;
  return LookUpValueByKey(trie, name, CountString(name));
}

bool DeleteKeyValue(PatriciaTree* trie, const void* key, u32 length) {
  PatNode* node = FindKeyPatricia(trie, key, length);
  if (node == nullptr) return false;
  // Node and copy are released only after the extraction, so the reinsertions inside it cannot
  // take this node from the free list.
  const u8* storage = node->key;
  if (!ExtractPatNode(trie, node, length)) return false;
  FreePatNode(trie, node);
  if (trie->ownsKeys) FreeKeyStorage(trie, storage, length);
  return true;
}

// ---- Searches --------------------------------------------------------------

PatNode* SearchPatricia(const PatriciaTree* trie, const void* key, u32 length) {
  if (key == nullptr || !IsLengthServed(trie, length)) return nullptr;
  PatNode* root = *RootOf(trie, length);
  if (root == nullptr) return nullptr;
  return Terminal(root, static_cast<const u8*>(key));
}

PatNode* FindMatchPatricia(const PatriciaTree* trie, const void* key, u32 length, u32* matched) {
  if (matched != nullptr) *matched = 0;
  PatNode* t = SearchPatricia(trie, key, length);
  if (t == nullptr) return nullptr;
  const auto* k = static_cast<const u8*>(key);
  // Cheap rejections first: the first byte and the middle byte.
  const bool same = t->key == k ||
                    (t->key[0] == k[0] && t->key[length / 2] == k[length / 2] &&
                     IsMatchingBytes(t->key, k, length));
  if (!same) return nullptr;
  if (matched != nullptr) *matched = length;
  return t;
}

PatNode* FindLongestMatchPatricia(const PatriciaTree* trie, const void* key, u32 length,
                                  u32* matched) {
  if (matched != nullptr) *matched = 0;
  if (trie == nullptr || key == nullptr) return nullptr;
  // Deletion does not raise this bound, so it may be lower than the shortest key now present;
  // lengths without a tree are passed over below.
  const u32 bound = trie->shortestLengthBound;
  if (bound == 0 || bound > length) return nullptr;
  const auto* k = static_cast<const u8*>(key);
  const u32 from = length < trie->maxLength ? length : trie->maxLength;
  // Going down makes the first hit the longest prefix. With maxLength 6, a bound of 3 and 9 given
  // bytes, the lengths tried are 6, 5, 4, 3. The bound is at least 1, so `l` cannot wrap below 0.
  for (u32 l = from; l >= bound && l >= trie->minLength; --l) {
    PatNode* root = *RootOf(trie, l);
    if (root == nullptr) continue;
    PatNode* t = Terminal(root, k);
    if (t->key == k || IsMatchingBytes(t->key, k, l)) {
      if (matched != nullptr) *matched = l;
      return t;
    }
  }
  return nullptr;
}

// ---- Tree building blocks --------------------------------------------------

PatNode* InsertPatricia(PatriciaTree* trie, const u8* key, u32 length, uintptr_t value) {
  if (key == nullptr || !IsLengthServed(trie, length)) return nullptr;
  PatNode** root = RootOf(trie, length);
  PatNode* n = nullptr;
  if (*root == nullptr) {
    // The first key: its node tests the key's last bit and links to itself.
    n = MakePatNode(trie, length - 1, 128, key, value);
    if (n == nullptr) return nullptr;
    n->left = n;
    n->right = n;
    *root = n;
  } else {
    PatNode* t = Terminal(*root, key);
    u32 byteIndex = 0;
    u8 mask = 0;
    // An equal key adds no node and leaves keyCount alone.
    if (!FindFirstDifferentBit(key, t->key, length, &byteIndex, &mask)) {
      t->value = value;
      return t;
    }
    n = MakePatNode(trie, byteIndex, mask, key, value);
    if (n == nullptr) return nullptr;
    const u64 position = Position(n);
    PatNode* other = nullptr;  // n's link on the side away from the key
    if (position >= Position(*root)) {
      PatNode* p = *root;
      PatNode* c = nullptr;
      for (;;) {
        c = TestsOne(p, key) ? p->right : p->left;
        // Stops above the first child with a later test, so positions never fall on the way down;
        // a node with an equal position stays above the new one.
        if (!IsChildLink(p, c) || Position(c) > position) break;
        p = c;
      }
      (TestsOne(p, key) ? p->right : p->left) = n;
      n->parent = p;
      // Only a real child gets a new parent. A link back up is taken over as it is, since changing
      // that node's parent would break its own place in the tree.
      if (IsChildLink(p, c)) c->parent = n;
      other = c;
    } else {
      (*root)->parent = n;
      other = *root;
      *root = n;
    }
    // On the side of its own bit the new node links to itself, so a search for its key ends there.
    if (TestsOne(n, key)) {
      n->right = n;
      n->left = other;
    } else {
      n->left = n;
      n->right = other;
    }
  }
  ++trie->keyCount;
  // Only ever lowered here; 0 counts as unset.
  if (trie->shortestLengthBound == 0 || length < trie->shortestLengthBound) {
    trie->shortestLengthBound = length;
  }
  return n;
}

PatNode* MakePatNode(PatriciaTree* trie, u32 byteIndex, u8 mask, const u8* key, uintptr_t value) {
  if (trie == nullptr) return nullptr;
  PatNode* node = trie->freeNodes;
  if (node != nullptr) {
    // In a free node `parent` serves as the link to the next free one.
    trie->freeNodes = node->parent;
    --trie->freeNodeCount;
  } else {
    node = static_cast<PatNode*>(AllocateMS(trie->nodeMass, sizeof(PatNode)));
    if (node == nullptr) return nullptr;
  }
  // A reused node still holds that free-list link and old fields. A parent left over from it could
  // make a link look like a child link.
  std::memset(node, 0, sizeof(PatNode));
  node->byteIndex = byteIndex;
  node->bitMask = mask;
  node->key = key;
  node->value = value;
  return node;
}

void FreePatNode(PatriciaTree* trie, PatNode* node) {
  if (trie == nullptr || node == nullptr) return;
  node->parent = trie->freeNodes;
  trie->freeNodes = node;
  // keyCount falls here rather than in the extraction, so freeing and inserting a node again
  // leaves it unchanged.
  ++trie->freeNodeCount;
  --trie->keyCount;
}

const u8* AllocateKeyStorage(PatriciaTree* trie, const void* key, u32 length) {
  if (key == nullptr || !IsLengthServed(trie, length)) return nullptr;
  if (!trie->ownsKeys) return static_cast<const u8*>(key);
  // Each length has its own free list, so a recycled block always has the right size.
  const u32 index = length - trie->minLength;
  void* block = trie->keyFreeLists[index];
  if (block != nullptr) {
    // Copies may lie at any address, so the link is moved byte-wise.
    std::memcpy(&trie->keyFreeLists[index], block, sizeof(void*));
    --trie->freeKeyCount;
  } else {
    block = AllocateMS(trie->keyMasses[index], KeyBlockSize(length));
    if (block == nullptr) return nullptr;
  }
  std::memcpy(block, key, length);
  return static_cast<const u8*>(block);
}

void FreeKeyStorage(PatriciaTree* trie, const u8* storage, u32 length) {
  if (storage == nullptr || !IsLengthServed(trie, length) || !trie->ownsKeys) return;
  const u32 index = length - trie->minLength;
  void* block = const_cast<u8*>(storage);
  // Overwrites the first bytes of the copy, so the key must not be read after this.
  std::memcpy(block, &trie->keyFreeLists[index], sizeof(void*));
  trie->keyFreeLists[index] = block;
  ++trie->freeKeyCount;
}

// Takes the node out of the tree but does not free it; the caller does. False from the reservation
// means that nothing has been changed yet.
bool ExtractPatNode(PatriciaTree* trie, PatNode* node, u32 length) {
  if (node == nullptr || !IsLengthServed(trie, length)) return false;
  return WithWalkStack([&](PatWalkStack* s) {
    // Reserved up front so that no walk below can fail half way.
    if (!ReserveWalk(s, WalkBound(trie, length))) return false;
    if (PatNode* p = node->parent) {
      PatNode* t = HighestOrderTerminal(s, node);
      // Restores the link the parent needs without this subtree. Insert 0x01, 0x03, 0x07, 0x0B:
      // the node of 0x0B (mask 8) hangs under that of 0x07 (mask 4) and links back to that of 0x03
      // (mask 2). As 8 > 2, the parent's link goes back to 0x03's node. Without such an earlier
      // target the parent links to itself.
      PatNode* target = Position(node) > Position(t) ? t : p;
      if (p->left == node) {
        p->left = target;
      } else {
        p->right = target;
      }
    } else {
      *RootOf(trie, length) = nullptr;
    }
    // Both children are noted and detached before the first reinsertion, which starts to rewrite
    // links.
    PatNode* children[2] = {IsChildLink(node, node->left) ? node->left : nullptr,
                            IsChildLink(node, node->right) ? node->right : nullptr};
    for (PatNode* child : children) {
      if (child != nullptr) child->parent = nullptr;
    }
    bool ok = true;
    for (PatNode* child : children) {
      // The call stands before `&& ok`, so the second child is reinserted even if the first one
      // failed.
      if (child != nullptr) ok = ReinsertWith(s, trie, child, length) && ok;
    }
    return ok;
  });
}

// The subtree must already be cut off from the tree, because its nodes are freed and reused one by
// one.
bool ReinsertSubtree(PatriciaTree* trie, PatNode* subtree, u32 length) {
  if (!IsLengthServed(trie, length)) return false;
  return WithWalkStack([&](PatWalkStack* s) {
    return ReserveWalk(s, WalkBound(trie, length)) && ReinsertWith(s, trie, subtree, length);
  });
}

// Creates new nodes and leaves the subtree's own in place. Both then share the same key bytes. A
// failure part way keeps the keys inserted so far.
bool InsertSubtree(PatriciaTree* trie, PatNode* subtree, u32 length) {
  if (!IsLengthServed(trie, length)) return false;
  return WithWalkStack([&](PatWalkStack* s) {
    return WalkSubtree(s, subtree, [&](PatNode* x) {
      return InsertPatricia(trie, x->key, length, x->value) != nullptr;
    });
  });
}

// Releases only nodes: key copies stay allocated, and the link that led to the subtree is not
// cleared.
bool FreeSubtree(PatriciaTree* trie, PatNode* subtree) {
  if (trie == nullptr) return false;
  return WithWalkStack([&](PatWalkStack* s) {
    return WalkSubtree(s, subtree, [&](PatNode* x) {
      FreePatNode(trie, x);
      return true;
    });
  });
}

PatNode* FindHighestOrderTerminalNode(PatNode* node) {
  if (node == nullptr) return nullptr;
  // Null can also mean that the walk stack could not grow.
  return WithWalkStack([&](PatWalkStack* s) { return HighestOrderTerminal(s, node); });
}

// ---- Bits ------------------------------------------------------------------

bool FindFirstDifferentBit(const void* a, const void* b, u32 length, u32* byteIndex, u8* mask) {
  const auto* x = static_cast<const u8*>(a);
  const auto* y = static_cast<const u8*>(b);
  for (u32 i = 0; i < length; ++i) {
    const u32 diff = static_cast<u32>(x[i] ^ y[i]);
    if (diff != 0) {
      if (byteIndex != nullptr) *byteIndex = i;
      // Isolates the lowest set bit: bytes differing by 0x0C give mask 4. The outputs are left
      // untouched when the ranges are equal.
      if (mask != nullptr) *mask = static_cast<u8>(diff & (0u - diff));
      return true;
    }
  }
  return false;
}

bool IsLeafNode(const PatNode* node) {
  if (node == nullptr) return false;
  const u64 own = Position(node);
  return Position(node->left) >= own || Position(node->right) < own;
}

bool IsPhysicalRoot(const PatNode* node) {
  return node != nullptr && node->key == nullptr && node->right == node;
}

// Writes the lowest bit of each byte first, the order in which the tree tests them: 0x05 with a
// count of 8 gives "10100000". `text` needs room for count + 1 characters.
void ConvertBitsToString2(const void* bytes, char* text, u32 count) {
  const auto* b = static_cast<const u8*>(bytes);
  for (u32 i = 0; i < count; ++i) {
    text[i] = (b[i / 8] >> (i % 8)) & 1 ? '1' : '0';
  }
  text[count] = '\0';
}
