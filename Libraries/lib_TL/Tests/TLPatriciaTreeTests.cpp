// Tests of the Patricia trie: bit helpers, insertion, lookups, longest match,
// deletion that keeps every other key, and randomised runs against a map.
#include "TLPatriciaTree.h"

#include <gtest/gtest.h>

#include "TLStrings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Byte-wise order of keys for the model maps (std::less of a byte vector
// draws a false overread alarm from the optimiser).
struct ByteOrder {
  bool operator()(const Bytes& a, const Bytes& b) const {
    return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
           std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }
};

// Lets the smart pointer release a trie through DeletePatricia, so a test that leaves early at a
// failed ASSERT still frees it. A unique_ptr skips its deleter when it holds null, so a refused
// trie needs no check here.
struct TrieDeleter {
  void operator()(PatriciaTree* t) const { DeletePatricia(t); }
};
using TriePtr = std::unique_ptr<PatriciaTree, TrieDeleter>;

// Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function. After
// a failed make the test is marked as failed but goes on with a null trie.
TriePtr Make(u32 minLength, u32 maxLength, u32 owns) {
  TriePtr t(MakePatricia(minLength, maxLength, owns));
  EXPECT_NE(t, nullptr);
  return t;
}

// Hands over the vector's own buffer. A trie made with owns 0 would keep a pointer into it, so the
// tests that pass a temporary here use tries that copy their keys.
PatNode* Insert(PatriciaTree* t, const Bytes& key, uintptr_t value) {
  return InsertKeyValue(t, key.data(), static_cast<u32>(key.size()), value);
}

// A missing key gives kPatriciaAbsentValue. A key stored with that very value looks the same
// through this helper, and only the node can tell the two apart.
uintptr_t Look(const PatriciaTree* t, const Bytes& key) {
  return LookUpValueByKey(t, key.data(), static_cast<u32>(key.size()));
}

bool Remove(PatriciaTree* t, const Bytes& key) {
  return DeleteKeyValue(t, key.data(), static_cast<u32>(key.size()));
}

// ---- Bits ------------------------------------------------------------------

TEST(PatriciaBits, FindFirstDifferentBit) {
  struct Case {
    Bytes a, b;
    u32 byteIndex;
    u8 mask;
  };
  // The mask is the lowest bit that differs within the first differing byte. For 0xFF,0xF0 against
  // 0xFF,0x30 byte 0 is equal, and in byte 1 the XOR is 0xC0, whose lowest set bit is 0x40.
  const Case cases[] = {
      {{0x01, 0, 0, 0}, {0x02, 0, 0, 0}, 0, 1},
      {{0, 0x01, 0, 0}, {0, 0x03, 0, 0}, 1, 2},
      {{0, 0, 0, 0x00}, {0, 0, 0, 0x80}, 3, 128},
      {{0xFF, 0xF0}, {0xFF, 0x30}, 1, 0x40},
      {{0x0C}, {0x04}, 0, 0x08},
  };
  for (const Case& c : cases) {
    // The starting values 99 and 0 are not the answer of any case, so a call that returned true
    // without writing its results would fail.
    u32 byteIndex = 99;
    u8 mask = 0;
    ASSERT_TRUE(FindFirstDifferentBit(c.a.data(), c.b.data(), static_cast<u32>(c.a.size()),
                                      &byteIndex, &mask));
    EXPECT_EQ(byteIndex, c.byteIndex);
    EXPECT_EQ(mask, c.mask);
  }
  const Bytes same = {1, 2, 3};
  // Equal keys give false and leave byteIndex as it was, which the 7 makes visible.
  u32 byteIndex = 7;
  u8 mask = 7;
  EXPECT_FALSE(FindFirstDifferentBit(same.data(), same.data(), 3, &byteIndex, &mask));
  EXPECT_EQ(byteIndex, 7u);
}

TEST(PatriciaBits, ConvertBitsToString2) {
  struct Case {
    Bytes bytes;
    u32 count;
    const char* text;
  };
  // Bits are written lowest first within each byte, and bytes in memory order. So 0x80 becomes
  // 00000001 and the following 0x01 becomes 10000000, while the low three bits of 0x05 give 101. A
  // count of 0 leaves just the terminator.
  const Case cases[] = {
      {{0x01}, 8, "10000000"},
      {{0x80, 0x01}, 16, "0000000110000000"},
      {{0x05}, 3, "101"},
      {{0xFF}, 0, ""},
  };
  for (const Case& c : cases) {
    char text[40];
    // Filling the buffer with a letter means that the terminator has to come from the function and
    // not from earlier zeros.
    std::memset(text, 'x', sizeof text);
    ConvertBitsToString2(c.bytes.data(), text, c.count);
    EXPECT_STREQ(text, c.text);
  }
}

// ---- Making ----------------------------------------------------------------

TEST(PatriciaTree, MakeRefusesBadLengthRanges) {
  // A range is refused when its minimum is 0, when the minimum exceeds the maximum, or when the
  // maximum is 0xFFFFFFFF. An accepted range counts both ends: 1 to 512 gives 512 lengths.
  EXPECT_EQ(MakePatricia(0, 4, 0), nullptr);
  EXPECT_EQ(MakePatricia(5, 4, 1), nullptr);
  EXPECT_EQ(MakePatricia(1, 0xFFFFFFFFu, 0), nullptr);
  TriePtr t = Make(1, 512, 1);
  EXPECT_EQ(t->lengthCount, 512u);
  EXPECT_EQ(t->keyCount, 0u);
}

TEST(PatriciaTree, LengthsOutsideTheRangeAreNeitherStoredNorFound) {
  TriePtr t = Make(2, 4, 1);
  const Bytes key = {1, 2, 3, 4, 5};
  // Lengths 1 and 5 lie just outside the range of 2 to 4, so both ends of the check are tried.
  EXPECT_EQ(InsertKeyValue(t.get(), key.data(), 1, 7), nullptr);
  EXPECT_EQ(InsertKeyValue(t.get(), key.data(), 5, 7), nullptr);
  EXPECT_EQ(FindKeyPatricia(t.get(), key.data(), 5), nullptr);
  EXPECT_EQ(LookUpValueByKey(t.get(), key.data(), 0), kPatriciaAbsentValue);
  // The array has five bytes, so a length of 9 must be refused before any key byte is read.
  EXPECT_FALSE(DeleteKeyValue(t.get(), key.data(), 9));
  EXPECT_EQ(t->keyCount, 0u);
}

// ---- Insert and find -------------------------------------------------------

TEST(PatriciaTree, SingleKeyIsFoundAndAnotherOfItsLengthIsNot) {
  TriePtr t = Make(4, 4, 1);
  const Bytes a = {1, 0, 0, 0};
  const Bytes b = {2, 0, 0, 0};
  PatNode* node = Insert(t.get(), a, 11);
  ASSERT_NE(node, nullptr);
  // With no other key to differ from, the first node of a tree tests the last bit position of its
  // length: byte 3, mask 128 for four bytes. Later nodes test the bit in which keys differ.
  EXPECT_EQ(node->byteIndex, 3u);
  EXPECT_EQ(node->bitMask, 128);
  EXPECT_EQ(FindKeyPatricia(t.get(), a.data(), 4), node);
  EXPECT_EQ(Look(t.get(), a), 11u);
  // The search for b ends at the only node, whose key differs.
  EXPECT_EQ(SearchPatricia(t.get(), b.data(), 4), node);
  EXPECT_EQ(FindKeyPatricia(t.get(), b.data(), 4), nullptr);
  EXPECT_EQ(Look(t.get(), b), kPatriciaAbsentValue);
}

TEST(PatriciaTree, SameBytesUnderTwoLengthsAreTwoKeys) {
  TriePtr t = Make(2, 3, 1);
  const Bytes key = {9, 8, 7};
  // Both calls pass the same pointer, and the length alone separates the keys: 9,8 and 9,8,7. Each
  // length has its own root, so deleting the shorter key must leave the longer one alone.
  ASSERT_NE(InsertKeyValue(t.get(), key.data(), 2, 20), nullptr);
  ASSERT_NE(InsertKeyValue(t.get(), key.data(), 3, 30), nullptr);
  EXPECT_EQ(t->keyCount, 2u);
  EXPECT_EQ(LookUpValueByKey(t.get(), key.data(), 2), 20u);
  EXPECT_EQ(LookUpValueByKey(t.get(), key.data(), 3), 30u);
  ASSERT_TRUE(DeleteKeyValue(t.get(), key.data(), 2));
  EXPECT_EQ(LookUpValueByKey(t.get(), key.data(), 2), kPatriciaAbsentValue);
  EXPECT_EQ(LookUpValueByKey(t.get(), key.data(), 3), 30u);
}

TEST(PatriciaTree, InsertingAPresentKeyOnlyReplacesItsValue) {
  TriePtr t = Make(4, 4, 1);
  const Bytes a = {1, 2, 3, 4};
  PatNode* first = Insert(t.get(), a, 1);
  Insert(t.get(), {5, 6, 7, 8}, 2);
  EXPECT_EQ(t->keyCount, 2u);
  // The same node comes back with its value overwritten. Callers may therefore hold on to a node
  // while its key is inserted again, and keyCount stays at 2.
  EXPECT_EQ(Insert(t.get(), a, 100), first);
  EXPECT_EQ(t->keyCount, 2u);
  EXPECT_EQ(Look(t.get(), a), 100u);
}

TEST(PatriciaTree, PointerSizedValuesAndTheAbsentMarker) {
  TriePtr t = Make(1, 8, 1);
  // The value has bits above the low 32, so a path that narrowed it to 32 bits would be caught.
  // The shift needs a uintptr_t of 64 bits.
  const uintptr_t big = (uintptr_t{0x12345678} << 32) | 0x9ABCDEF0u;
  Insert(t.get(), {'b', 'i', 'g'}, big);
  Insert(t.get(), {'m', 'a', 'r', 'k'}, kPatriciaAbsentValue);
  EXPECT_EQ(Look(t.get(), {'b', 'i', 'g'}), big);
  EXPECT_EQ(LookUpValue(t.get(), "big"), big);
  // A stored value equal to the marker is told apart through the node.
  EXPECT_EQ(Look(t.get(), {'m', 'a', 'r', 'k'}), kPatriciaAbsentValue);
  EXPECT_NE(FindKeyPatricia(t.get(), "mark", 4), nullptr);
  EXPECT_EQ(FindKeyPatricia(t.get(), "mare", 4), nullptr);
}

TEST(PatriciaTree, NamesAreKeyedByTheirLength) {
  TriePtr t = Make(1, 512, 1);
  ASSERT_NE(InsertNameValue(t.get(), "/store/DCIM/100/IMG_0001.K7R", 1), nullptr);
  ASSERT_NE(InsertNameValue(t.get(), "/store/DCIM", 2), nullptr);
  EXPECT_EQ(LookUpValue(t.get(), "/store/DCIM/100/IMG_0001.K7R"), 1u);
  EXPECT_EQ(LookUpValue(t.get(), "/store/DCIM"), 2u);
  // This name is the beginning of a stored one but is 15 characters long, a length under which
  // nothing was stored. The empty name has length 0, below the range, and is absent as well.
  EXPECT_EQ(LookUpValue(t.get(), "/store/DCIM/100"), kPatriciaAbsentValue);
  EXPECT_EQ(LookUpValue(t.get(), ""), kPatriciaAbsentValue);
}

TEST(PatriciaTree, OwningTrieCopiesKeysAndOtherTrieKeepsThePointer) {
  TriePtr owning = Make(4, 4, 1);
  TriePtr borrowing = Make(4, 4, 0);
  u8 key[4] = {1, 2, 3, 4};
  PatNode* copy = InsertKeyValue(owning.get(), key, 4, 1);
  PatNode* same = InsertKeyValue(borrowing.get(), key, 4, 1);
  EXPECT_NE(copy->key, key);
  EXPECT_EQ(same->key, key);
  // Changing the caller's buffer shows who holds the bytes. The copy still reads 1,2,3,4, whereas
  // the borrowed key now reads 9,2,3,4 and is found under that. This works because the node is
  // alone: among other keys, a changed borrowed key could sit on the wrong search path.
  key[0] = 9;
  const u8 original[4] = {1, 2, 3, 4};
  EXPECT_EQ(LookUpValueByKey(owning.get(), original, 4), 1u);
  EXPECT_EQ(LookUpValueByKey(borrowing.get(), key, 4), 1u);
}

TEST(PatriciaTree, FindMatchReportsTheMatchedLength) {
  TriePtr t = Make(1, 16, 1);
  Insert(t.get(), {'a', 'b', 'c'}, 3);
  u32 matched = 99;
  PatNode* n = FindMatchPatricia(t.get(), "abc", 3, &matched);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, 3u);
  EXPECT_EQ(matched, 3u);
  // The search for "abd" can only end at the node of "abc", so the final comparison of the keys
  // rejects it. A miss sets the matched length to 0 and does not leave the earlier 3.
  EXPECT_EQ(FindMatchPatricia(t.get(), "abd", 3, &matched), nullptr);
  EXPECT_EQ(matched, 0u);
  // The same pointer as the stored key matches at once.
  EXPECT_EQ(FindMatchPatricia(t.get(), n->key, 3, &matched), n);
}

TEST(PatriciaTree, LongestMatchFindsTheLongestStoredPrefix) {
  TriePtr t = Make(1, 16, 1);
  u32 matched = 99;
  EXPECT_EQ(FindLongestMatchPatricia(t.get(), "abc", 3, &matched), nullptr);
  InsertNameValue(t.get(), "ab", 2);
  InsertNameValue(t.get(), "abcd", 4);
  InsertNameValue(t.get(), "abcdef", 6);
  InsertNameValue(t.get(), "xy", 20);
  struct Case {
    const char* text;
    uintptr_t value;  // 0: no match
    u32 matched;
  };
  // For "abcdeX" neither the first six nor the first five bytes are a stored key, but the first
  // four are, so the answer is "abcd" with length 4. The alphabet text has 26 characters, more
  // than the trie's maximum of 16, and must still find the six-byte key.
  const Case cases[] = {
      {"abcdeX", 4, 4}, {"abcdefgh", 6, 6}, {"abzzz", 2, 2},
      {"ab", 2, 2},     {"xyz", 20, 2},     {"a", 0, 0},
      {"zzzz", 0, 0},   {"abcdefghijklmnopqrstuvwxyz", 6, 6},
  };
  for (const Case& c : cases) {
    PatNode* n = FindLongestMatchPatricia(t.get(), c.text, CountString(c.text), &matched);
    // Zero can stand for no match because none of the four stored values is 0.
    if (c.value == 0) {
      EXPECT_EQ(n, nullptr) << c.text;
    } else {
      ASSERT_NE(n, nullptr) << c.text;
      EXPECT_EQ(n->value, c.value) << c.text;
    }
    EXPECT_EQ(matched, c.matched) << c.text;
  }
  EmptyPatricia(t.get());
  EXPECT_EQ(FindLongestMatchPatricia(t.get(), "abcd", 4, &matched), nullptr);
}

// ---- Deletion --------------------------------------------------------------

TEST(PatriciaTree, DeletingOneOfThreeKeysKeepsTheOthers) {
  // The first bytes are 01, 10 and 11 in binary. The lowest bit parts 2 from 1 and 3, and the next
  // bit parts 1 from 3, so a deletion can hit nodes at different depths.
  const Bytes keys[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
  // Each key in turn is the one deleted, under each insertion order.
  std::vector<int> order = {0, 1, 2};
  // next_permutation visits all six orders only because the list starts sorted. With three choices
  // of the deleted key this makes 18 tries.
  do {
    for (int gone = 0; gone < 3; ++gone) {
      TriePtr t = Make(4, 4, 1);
      for (int i : order) Insert(t.get(), keys[i], 10 + i);
      ASSERT_TRUE(Remove(t.get(), keys[gone]));
      // Deleting the key again must fail and must not lower keyCount a second time.
      EXPECT_FALSE(Remove(t.get(), keys[gone]));
      EXPECT_EQ(t->keyCount, 2u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Look(t.get(), keys[i]), i == gone ? kPatriciaAbsentValue : uintptr_t(10 + i));
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(PatriciaTree, NodesAndKeyCopiesAreRecycled) {
  TriePtr t = Make(4, 4, 1);
  Insert(t.get(), {1, 1, 1, 1}, 1);
  Insert(t.get(), {2, 2, 2, 2}, 2);
  ASSERT_TRUE(Remove(t.get(), {1, 1, 1, 1}));
  // A deleted node and its key copy go to free lists inside the trie. The next insertion, of the
  // same length, takes both back, which brings the two counters to 0.
  EXPECT_EQ(t->freeNodeCount, 1u);
  EXPECT_EQ(t->freeKeyCount, 1u);
  Insert(t.get(), {3, 3, 3, 3}, 3);
  EXPECT_EQ(t->freeNodeCount, 0u);
  EXPECT_EQ(t->freeKeyCount, 0u);
  EXPECT_EQ(t->keyCount, 2u);
}

TEST(PatriciaTree, EmptyingRemovesEveryKeyAndTheTrieStaysUsable) {
  TriePtr t = Make(1, 8, 1);
  // The first byte makes the 50 keys distinct, and the largest second byte is 49 * 3 = 147, so the
  // cast loses nothing. The key {4, 12} used below is the one for i = 4.
  for (u8 i = 0; i < 50; ++i) Insert(t.get(), {i, u8(i * 3)}, i);
  EmptyPatricia(t.get());
  EXPECT_EQ(t->keyCount, 0u);
  EXPECT_EQ(Look(t.get(), {4, 12}), kPatriciaAbsentValue);
  Insert(t.get(), {4, 12}, 44);
  EXPECT_EQ(Look(t.get(), {4, 12}), 44u);
}

TEST(PatriciaTree, HighestOrderTerminalAndNodeTests) {
  TriePtr t = Make(1, 1, 1);
  PatNode* a = Insert(t.get(), {0x00}, 1);  // root, tests bit (0, 128)
  PatNode* b = Insert(t.get(), {0x01}, 2);  // differs in bit (0, 1): the new root
  // Nodes lie in order of bit position, the lowest nearest the root. The second key differs at
  // mask 1, which comes before mask 128 of the first node, so it goes above that node.
  ASSERT_EQ(t->roots[0], b);
  EXPECT_EQ(a->parent, b);
  // Below a the back links reach a itself (both sides): its own position.
  EXPECT_EQ(FindHighestOrderTerminalNode(a), a);
  // Below b: b's own key link (position 1) is the smallest.
  EXPECT_EQ(FindHighestOrderTerminalNode(b), b);
  EXPECT_EQ(FindHighestOrderTerminalNode(nullptr), nullptr);
  EXPECT_TRUE(IsLeafNode(a));
  // One link of b goes down to a, so b is no physical root. The hand-made header passes because
  // both of its links point to itself.
  EXPECT_FALSE(IsPhysicalRoot(b));
  PatNode header{};
  header.right = &header;
  header.left = &header;
  EXPECT_TRUE(IsPhysicalRoot(&header));
}

// ---- Randomised runs -------------------------------------------------------

TEST(PatriciaTree, TenThousandRandomKeysHalfDeletedLeaveTheRestFindable) {
  TriePtr t = Make(4, 4, 1);
  std::mt19937 rng(1234);
  std::map<u32, uintptr_t> model;
  // The loop counts distinct keys. A random number drawn twice replaces the value in both the trie
  // and the map, and so does not disturb the count.
  while (model.size() < 10000) {
    const u32 k = static_cast<u32>(rng());
    const uintptr_t v = (uintptr_t{rng()} << 32) | rng();
    model[k] = v;
    // The address of a loop variable can be passed as the key only because this trie copies its
    // keys.
    ASSERT_NE(InsertKeyValue(t.get(), &k, 4, v), nullptr);
  }
  EXPECT_EQ(t->keyCount, 10000u);
  std::vector<u32> keys;
  for (const auto& [k, v] : model) keys.push_back(k);
  // The map yields its keys in ascending order; shuffling makes the deleted half a random choice
  // in random order. The fixed seed keeps a failure repeatable.
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size() / 2; ++i) {
    ASSERT_TRUE(DeleteKeyValue(t.get(), &keys[i], 4));
    model.erase(keys[i]);
  }
  EXPECT_EQ(t->keyCount, 5000u);
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto it = model.find(keys[i]);
    const uintptr_t expected = it == model.end() ? kPatriciaAbsentValue : it->second;
    ASSERT_EQ(LookUpValueByKey(t.get(), &keys[i], 4), expected) << i;
  }
}

// Mixed inserts, replacements and deletions of short keys of several lengths
// (so that trees empty and refill) checked against a map.
TEST(PatriciaTree, RandomOperationsAgreeWithAMap) {
  for (u32 owns = 0; owns < 2; ++owns) {
    TriePtr t = Make(1, 6, owns);
    std::mt19937 rng(77 + owns);
    std::map<Bytes, uintptr_t, ByteOrder> model;
    // Non-owning tries keep the caller's pointer: keys live in this store.
    std::vector<std::unique_ptr<Bytes>> store;
    // Three bytes in four are drawn from 0, 1 and 2. Keys thus repeat often, and many insertions
    // replace a value and many deletions find their key.
    auto randomKey = [&] {
      Bytes k(1 + rng() % 6);
      for (u8& b : k) b = static_cast<u8>(rng() % 4 == 0 ? rng() : (rng() % 3));
      return k;
    };
    for (int step = 0; step < 20000; ++step) {
      Bytes k = randomKey();
      const u32 len = static_cast<u32>(k.size());
      if (rng() % 3 != 0) {
        const uintptr_t v = rng();
        // Each key has its own heap block, so growth of the outer vector moves pointers and not
        // key bytes. Entries stay until the run ends, since a node may still refer to the bytes of
        // an earlier insertion.
        store.push_back(std::make_unique<Bytes>(k));
        ASSERT_NE(InsertKeyValue(t.get(), store.back()->data(), len, v), nullptr);
        model[k] = v;
      } else {
        // The trie must report success exactly when the map held the key. The local key suffices
        // here, because a deletion only looks it up.
        EXPECT_EQ(DeleteKeyValue(t.get(), k.data(), len), model.erase(k) == 1);
      }
      // Comparing everything at each step would be slow, so it is done every 997 steps. Equal
      // counts plus a match for each key in the map also rule out extra keys in the trie.
      if (step % 997 == 0) {
        ASSERT_EQ(t->keyCount, model.size());
        for (const auto& [key, value] : model) {
          ASSERT_EQ(LookUpValueByKey(t.get(), key.data(), static_cast<u32>(key.size())), value);
        }
      }
    }
    ASSERT_EQ(t->keyCount, model.size());
    for (const auto& [key, value] : model) {
      ASSERT_TRUE(DeleteKeyValue(t.get(), key.data(), static_cast<u32>(key.size())));
    }
    EXPECT_EQ(t->keyCount, 0u);
    // A count of zero is not enough: each length must also have lost its root, or a later search
    // would start at a removed node.
    for (PatNode** r = t->roots; r != t->roots + t->lengthCount; ++r) EXPECT_EQ(*r, nullptr);
  }
}

// Keys of 512 bytes shaped so that the tree is a spine over 1500 bit
// positions with a two-key branch at each: a walk over it holds about 1500
// pending nodes. Deleting the key at the root rebuilds the whole tree.
TEST(PatriciaTree, DeletionInADeepTreeKeepsEveryOtherKey) {
  constexpr u32 kLength = 512;
  constexpr u32 kLevels = 1500;
  TriePtr t = Make(1, kLength, 1);
  std::vector<Bytes> keys;
  // Key j has its lowest j bits set: j = 10 gives 0xFF, 0x03 and then zeros. Two levels first
  // differ at the bit numbered by the smaller j, and this forms the spine.
  for (u32 j = 0; j < kLevels; ++j) {
    Bytes k(kLength, 0);
    for (u32 bit = 0; bit < j; ++bit) k[bit / 8] |= static_cast<u8>(1u << (bit % 8));
    keys.push_back(k);
    // Byte 500 lies far beyond the bits set by the levels, which end in byte 187. The partners
    // therefore part only below the spine. Both versions of k are pushed as copies, 3000 keys in
    // all.
    k[500] |= 1;  // the partner of the branch
    keys.push_back(k);
  }
  std::mt19937 rng(5);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_NE(Insert(t.get(), keys[i], i), nullptr);
  const PatNode* root = t->roots[kLength - 1];
  ASSERT_NE(root, nullptr);
  // The key is copied before the deletion because its bytes belong to the trie, which can reuse
  // them once the node is gone.
  const Bytes rootKey(root->key, root->key + kLength);
  ASSERT_TRUE(Remove(t.get(), rootKey));
  EXPECT_EQ(t->keyCount, keys.size() - 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(Look(t.get(), keys[i]), keys[i] == rootKey ? kPatriciaAbsentValue : uintptr_t(i)) << i;
  }
}

}  // namespace
