/*
 * Exercises the linked-list library through its public calls and the fields of its records. Most
 * tests build lists over addresses of static or local data, change them, and compare the resulting
 * order of data addresses. Each reading of that order first runs the library's own link check,
 * whose findings show up only as a rise in the debugger-call counter. Global counts of lists and
 * items, saved before a test and compared after it, turn a forgotten or doubled deletion into a
 * failure. The library must be initialized first, and the test that tears it down sets it up again
 * for those that follow.
 */
#include "TLList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "TLPlatform.h"

namespace {

class TLListTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the record pools persist from test to test.
  static void SetUpTestSuite() { InitializeTLList(); }

  void SetUp() override {
    // The counters are global, so tests compare with these readings rather than with zero.
    listsBefore_ = CountOfListsInUse;
    itemsBefore_ = CountOfItemsInUse;
    reportsBefore_ = TheCountOfDebuggerCalls;
  }

  // Every test gives back each list and item it made, and breaks no list
  // that ValidateList checks.
  void TearDown() override {
    EXPECT_EQ(CountOfListsInUse, listsBefore_);
    EXPECT_EQ(CountOfItemsInUse, itemsBefore_);
  }

  // A list whose items point at the given data, in order.
  static List* ListOf(std::initializer_list<void*> data) {
    List* list = MakeList();
    // An ASSERT macro cannot be used here, because it returns without a value and this function
    // returns a list.
    EXPECT_NE(list, nullptr);
    // The items hold the addresses themselves, so the data must outlive the list.
    for (void* d : data) InsertDataLastInList(list, d);
    return list;
  }

  // The data addresses of the list's items, after checking its links.
  std::vector<void*> DataOf(List* list) {
    const u32 reports = TheCountOfDebuggerCalls;
    // The limit is far above the size of the lists used here, so only real damage is reported.
    // Debugger returns instead of stopping, hence the comparison of counts.
    ValidateList(list, 100000);
    EXPECT_EQ(TheCountOfDebuggerCalls, reports) << "broken list";
    std::vector<void*> data;
    // Follows only the next links; the prior links are covered by the validation above.
    for (Item* item = list->firstItem; item != nullptr; item = item->next) data.push_back(item->dataAddress);
    return data;
  }

  u32 listsBefore_ = 0;
  u32 itemsBefore_ = 0;
  // Not compared in TearDown, because a test may provoke reports on purpose.
  u32 reportsBefore_ = 0;
};

// Records ordered by key; the name tells equal keys apart.
struct Keyed {
  int key;
  const char* name;
};

s32 CompareKeys(const void* itemData, const void* data, void*) {
  // Positive when the item's key is the larger one. The plain difference cannot overflow for the
  // small keys used here.
  return static_cast<const Keyed*>(itemData)->key - static_cast<const Keyed*>(data)->key;
}

// Only the addresses matter to the tests. Being elements of one array they rise with the index,
// which the sort by address relies on.
int v[10];

TEST_F(TLListTest, ListsAndItemsComeFromThePools) {
  List* list = MakeList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->itemCount, 0u);
  EXPECT_EQ(list->firstItem, nullptr);
  EXPECT_NE(list->lock.mutex, nullptr);
  EXPECT_EQ(CountOfListsInUse, listsBefore_ + 1);
  Item* item = InsertDataLastInList(list, &v[0]);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->dataAddress, &v[0]);
  // A new item's buffer address starts out equal to its data address.
  EXPECT_EQ(item->bufferAddress, &v[0]);
  EXPECT_EQ(CountOfItemsInUse, itemsBefore_ + 1);
  // Shows that the lock of a fresh list can be taken and released without further set-up.
  LockOS(&list->lock);
  UnlockOS(&list->lock);
  DeleteList(list);
  // Deleting null must be harmless; a wrong count would show in TearDown.
  DeleteList(nullptr);
  DeleteItem(nullptr);
}

TEST_F(TLListTest, InsertionAtEveryPlace) {
  List* list = ListOf({&v[1], &v[2]});
  InsertDataFirstInList(list, &v[0]);
  InsertDataLastInList(list, &v[4]);
  // Kept as an anchor: the insertions around it must not disturb this item.
  Item* four = list->lastItem;
  InsertDataBeforeItemInList(list, four, &v[3]);
  InsertDataBeforeItemInList(list, nullptr, &v[6]);  // null: at the end
  InsertDataAfterItemInList(list, four, &v[5]);
  InsertDataAfterItemInList(list, nullptr, &v[9]);  // null: at the start
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[9], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]}));
  EXPECT_EQ(list->itemCount, 8u);
  // A refused insertion must not leave an item behind, or the item count in TearDown would differ.
  EXPECT_EQ(InsertDataLastInList(nullptr, &v[0]), nullptr);
  EXPECT_EQ(InsertItemFirstInList(list, nullptr), nullptr);
  DeleteList(list);
}

TEST_F(TLListTest, OrderedInsertionPutsEqualItemsAfterTheOthers) {
  Keyed b{2, "B"}, a1{1, "A1"}, a2{1, "A2"}, c{0, "C"};
  List* list = MakeList();
  InsertDataInOrderedList(list, &b, CompareKeys, nullptr);
  InsertDataInOrderedList(list, &a1, CompareKeys, nullptr);
  InsertDataInOrderedList(list, &a2, CompareKeys, nullptr);
  InsertDataInOrderedList(list, &c, CompareKeys, nullptr);
  // a1 goes in before b, a2 behind its equal a1, and c in front of them all.
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&c, &a1, &a2, &b}));
  // The place is the item to insert before. A further key 1 belongs after a1 and a2, so before b
  // at index 3; for key 2 there is no such item, and null stands for the end.
  EXPECT_EQ(FindPlaceInOrderedList(list, &a1, CompareKeys, nullptr), FindNthItem(list, 3));
  EXPECT_EQ(FindPlaceInOrderedList(list, &b, CompareKeys, nullptr), nullptr);
  DeleteList(list);
}

TEST_F(TLListTest, SortingIsStable) {
  // The letters record the input order of equal keys, so a sort that is not stable shows up as 1b
  // before 1a or 3b before 3a.
  Keyed r[] = {{3, "3a"}, {1, "1a"}, {2, "2"}, {1, "1b"}, {3, "3b"}, {0, "0"}};
  List* list = ListOf({&r[0], &r[1], &r[2], &r[3], &r[4], &r[5]});
  SortList(list, CompareKeys, nullptr);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&r[5], &r[1], &r[3], &r[2], &r[0], &r[4]}));
  // Sorting a sorted list changes nothing.
  SortShortList(list, CompareKeys, nullptr);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&r[5], &r[1], &r[3], &r[2], &r[0], &r[4]}));
  SortListDescending(list, CompareKeys, nullptr);
  // Starting from the ascending list, the expected result is its exact mirror, so equal keys are
  // reversed too: 3b now precedes 3a.
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&r[4], &r[0], &r[2], &r[3], &r[1], &r[5]}));
  DeleteList(list);

  // A single item is the smallest list with something to sort; it must come through intact.
  List* single = ListOf({&r[0]});
  SortList(single, CompareKeys, nullptr);
  EXPECT_EQ(DataOf(single), (std::vector<void*>{&r[0]}));
  DeleteList(single);
}

TEST_F(TLListTest, SortingByTextBytesAndAddress) {
  char beta[] = "beta", alpha[] = "Alpha", gamma[] = "gamma", alphaUpper[] = "ALPHA";
  List* words = ListOf({beta, alpha, gamma, alphaUpper});
  SortListAlphabetically(words);
  // "Alpha" and "ALPHA" are equal when case is ignored, so they keep their input order.
  EXPECT_EQ(DataOf(words), (std::vector<void*>{alpha, alphaUpper, beta, gamma}));
  DeleteList(words);

  // Two records share the first byte, so the second must decide: {1, 3}, then {1, 9}, then {2, 0}.
  u8 records[3][2] = {{2, 0}, {1, 9}, {1, 3}};
  List* binary = ListOf({records[0], records[1], records[2]});
  SortListAsBinaryData(binary, 2);
  EXPECT_EQ(DataOf(binary), (std::vector<void*>{records[2], records[1], records[0]}));
  DeleteList(binary);

  List* addresses = ListOf({&v[7], &v[2], &v[5]});
  SortListByDataAddress(addresses);
  EXPECT_EQ(DataOf(addresses), (std::vector<void*>{&v[2], &v[5], &v[7]}));
  DeleteList(addresses);
}

TEST_F(TLListTest, ExtractTheItemMovesTheCursor) {
  List* list = ListOf({&v[0], &v[1], &v[2]});
  ItemCursor cursor;
  ToFirstItem(list, &cursor);
  Item* first = cursor.item;
  // Moves the cursor as well as returning the item, so the extraction below takes the second one.
  Item* second = ToNextItem(&cursor);
  Item* third = second->next;

  EXPECT_EQ(ExtractTheItem(&cursor), second);
  EXPECT_EQ(cursor.item, first);  // to the prior item
  EXPECT_EQ(second->next, third);  // the item's own links stay
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[0], &v[2]}));

  EXPECT_EQ(ExtractTheItem(&cursor), first);
  EXPECT_EQ(cursor.item, third);  // the first item: to the next one
  EXPECT_EQ(ExtractTheItem(&cursor), third);
  EXPECT_EQ(cursor.item, nullptr);  // the only item: nowhere
  EXPECT_EQ(list->firstItem, nullptr);
  EXPECT_EQ(list->lastItem, nullptr);
  EXPECT_EQ(list->itemCount, 0u);
  // The cursor still names the list but stands on no item, so there is nothing to take out.
  EXPECT_EQ(ExtractTheItem(&cursor), nullptr);
  EXPECT_EQ(ExtractTheItem(nullptr), nullptr);

  // Extraction only unlinks; the items still count as in use until they are deleted here.
  DeleteItem(first);
  DeleteItem(second);
  DeleteItem(third);
  DeleteList(list);
}

TEST_F(TLListTest, CursorWalksBothWays) {
  List* list = ListOf({&v[0], &v[1]});
  ItemCursor cursor;
  EXPECT_EQ(ToLastItem(list, &cursor)->dataAddress, &v[1]);
  // The cursor was uninitialized, so moving to an end must fill in the list as well as the item.
  EXPECT_EQ(cursor.list, list);
  EXPECT_EQ(ToPriorItem(&cursor)->dataAddress, &v[0]);
  EXPECT_EQ(ToPriorItem(&cursor), nullptr);
  // Once off the front, the cursor must stay there and not start over from the other end.
  EXPECT_EQ(ToPriorItem(&cursor), nullptr);
  DeleteList(list);
}

TEST_F(TLListTest, NthItemBeyondTheEndIsNothing) {
  List* list = ListOf({&v[0], &v[1], &v[2]});
  EXPECT_EQ(FindNthItem(list, 0)->dataAddress, &v[0]);
  EXPECT_EQ(FindDataAddressOfNthItem(list, 2), &v[2]);
  // Indexes start at 0, so with three items 3 is the first one out of range.
  EXPECT_EQ(FindNthItem(list, 3), nullptr);
  EXPECT_EQ(FindDataAddressOfNthItem(list, 3), nullptr);
  EXPECT_EQ(FindNthItem(nullptr, 0), nullptr);
  DeleteList(list);
}

TEST_F(TLListTest, JoinAndAppend) {
  List* a = ListOf({&v[0], &v[1]});
  List* b = ListOf({&v[2]});
  // Only b is marked, so a mark found on a later must have come through the join.
  MarkList(b);
  EXPECT_EQ(JoinLists(a, b), a);
  EXPECT_EQ(DataOf(a), (std::vector<void*>{&v[0], &v[1], &v[2]}));
  EXPECT_TRUE(IsListMarked(a));
  EXPECT_EQ(CountOfListsInUse, listsBefore_ + 1);  // b is gone

  // An empty b leaves a unchanged and is deleted too.
  List* empty = MakeList();
  JoinLists(a, empty);
  EXPECT_EQ(DataOf(a), (std::vector<void*>{&v[0], &v[1], &v[2]}));
  EXPECT_EQ(CountOfListsInUse, listsBefore_ + 1);
  // Joining a list to itself must neither delete it nor link it into a loop.
  EXPECT_EQ(JoinLists(a, a), a);
  EXPECT_EQ(a->itemCount, 3u);
  // Without a list to join to, b is still consumed.
  List* orphan = ListOf({&v[5]});
  // Read after the orphan was built, so it includes the orphan's one item.
  const u32 itemsBefore = CountOfItemsInUse;
  EXPECT_EQ(JoinLists(nullptr, orphan), nullptr);
  EXPECT_EQ(CountOfListsInUse, listsBefore_ + 1);
  EXPECT_EQ(CountOfItemsInUse, itemsBefore - 1);
  EXPECT_EQ(JoinLists(nullptr, nullptr), nullptr);

  List* c = ListOf({&v[3], &v[4]});
  List* into = MakeList();
  AppendItems(into, c);
  EXPECT_EQ(DataOf(into), (std::vector<void*>{&v[3], &v[4]}));
  // Unlike JoinLists, AppendItems leaves the source list alive but empty, so it still has to be
  // deleted below.
  EXPECT_EQ(c->itemCount, 0u);
  EXPECT_EQ(c->firstItem, nullptr);
  AppendItems(into, a);
  EXPECT_EQ(DataOf(into), (std::vector<void*>{&v[3], &v[4], &v[0], &v[1], &v[2]}));
  EXPECT_EQ(IsAnyItemsInList(a), 0u);
  // The mark travelled from b to a and now on to `into`; c never had one.
  EXPECT_TRUE(IsListMarked(into));
  UnMarkList(into);
  EXPECT_FALSE(IsListMarked(into));
  DeleteList(a);
  DeleteList(c);
  DeleteList(into);
}

TEST_F(TLListTest, DuplicateRemoval) {
  List* list = ListOf({&v[0], &v[0], &v[1], &v[0]});
  EXPECT_TRUE(IsMultipleReferencesToData(list));
  DeleteDuplicateDataReferences(list);
  // Only neighbours are compared: the last v[0] stays because v[1] stands between it and the
  // first.
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[0], &v[1], &v[0]}));
  DeleteList(list);

  // Same bytes at different addresses; the size takes part too.
  char x1[] = "abc", x2[] = "abc", y[] = "abd", x3[] = "abc";
  List* content = ListOf({x1, x2, y, x3, x3});
  SetSizeOfItemsInList(content, 3);
  // The last two items share an address, but sizes 3 and 2 make them different content, so both
  // survive. x2 goes because it repeats x1, its neighbour.
  content->lastItem->dataSize = 2;
  DeleteDuplicateContentReferences(content);
  EXPECT_EQ(DataOf(content), (std::vector<void*>{x1, y, x3, x3}));
  DeleteList(content);

  Keyed r[] = {{1, "p"}, {1, "q"}, {2, "q"}};
  List* fields = ListOf({&r[0], &r[1], &r[2]});
  SetSizeOfItemsInList(fields, sizeof(Keyed));
  // Only the key is compared: r[1] goes because it shares key 1 with r[0], though the names
  // differ, and r[2] stays although its name equals that of r[1].
  DeleteDuplicateFieldReferences(fields, offsetof(Keyed, key), sizeof(int));
  EXPECT_EQ(DataOf(fields), (std::vector<void*>{&r[0], &r[2]}));
  DeleteList(fields);
}

TEST_F(TLListTest, ReferencesToData) {
  List* list = ListOf({&v[1], &v[0], &v[1], &v[2], &v[1]});
  DeleteFirstReferenceToData(list, &v[1]);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[0], &v[1], &v[2], &v[1]}));
  DeleteAllReferencesToData(list, &v[1]);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[0], &v[2]}));
  EXPECT_FALSE(IsMultipleReferencesToData(list));
  // No item refers to this address, so the list must stay as it is.
  DeleteFirstReferenceToData(list, &v[9]);
  EXPECT_EQ(list->itemCount, 2u);
  DeleteList(list);
}

TEST_F(TLListTest, MarkedItems) {
  List* list = ListOf({&v[0], &v[1], &v[2], &v[3]});
  // With no marked item the index equals the item count, one past the last valid index.
  EXPECT_EQ(FindIndexOfFirstMarkedItem(list), 4u);
  EXPECT_FALSE(IsAnyItemMarkedInList(list));
  Item* second = FindNthItem(list, 1);
  Item* fourth = FindNthItem(list, 3);
  MarkItem(second);
  MarkItem(fourth);
  // A value in the second flag byte, to see below whether duplication carries it over.
  fourth->itemFlags[1] = 0x77;
  EXPECT_TRUE(IsItemMarked(second));
  EXPECT_EQ(CountMarkedItems(list), 2u);
  EXPECT_EQ(FindFirstMarkedItem(list), second);
  EXPECT_EQ(FindFirstUnMarkedItem(list)->dataAddress, &v[0]);
  EXPECT_EQ(FindIndexOfFirstMarkedItem(list), 1u);

  List* copies = DuplicateMarkedItems(list);
  EXPECT_EQ(DataOf(copies), (std::vector<void*>{&v[1], &v[3]}));
  EXPECT_TRUE(IsItemMarked(copies->lastItem));
  EXPECT_EQ(copies->lastItem->itemFlags[1], 0);  // only the first flag byte
  DeleteList(copies);

  List* extracted = ExtractMarkedItems(list);
  EXPECT_EQ(DataOf(extracted), (std::vector<void*>{&v[1], &v[3]}));
  // Extraction moves the marked items out, whereas the duplication above left the list as it was.
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[0], &v[2]}));
  UnMarkAllItemsInList(extracted);
  EXPECT_EQ(CountMarkedItems(extracted), 0u);
  // Only the first of the two items is marked again, so the deletion must leave v[3].
  MarkItem(extracted->firstItem);
  DeleteMarkedItems(extracted);
  EXPECT_EQ(DataOf(extracted), (std::vector<void*>{&v[3]}));
  UnMarkItem(extracted->firstItem);
  EXPECT_FALSE(IsItemMarked(extracted->firstItem));
  DeleteList(extracted);
  DeleteList(list);
}

TEST_F(TLListTest, DuplicatesCopyTheFields) {
  List* list = ListOf({&v[0], &v[1]});
  Item* item = list->firstItem;
  // Differs from the data address on purpose, so a copy that merely repeated the data address
  // would be caught.
  item->bufferAddress = &v[5];
  item->bufferSize = 40;
  item->dataSize = 4;
  item->dataType = 0x41424344;
  std::memcpy(item->itemFlags, "\x01\x02\x03\x04", 4);

  List* copy = DuplicateList(list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(DataOf(copy), DataOf(list));
  const Item* c = copy->firstItem;
  // The copy must have item records of its own that refer to the same data.
  EXPECT_NE(c, item);
  EXPECT_EQ(c->bufferAddress, &v[5]);
  EXPECT_EQ(c->bufferSize, 40u);
  EXPECT_EQ(c->dataSize, 4u);
  EXPECT_EQ(c->dataType, 0x41424344);
  EXPECT_EQ(std::memcmp(c->itemFlags, "\x01\x02\x03\x04", 4), 0);

  Item* single = DuplicateItem(item);
  // The original has a next item, so null links show that the copy was not made with the
  // original's links.
  EXPECT_EQ(single->next, nullptr);
  EXPECT_EQ(single->prior, nullptr);
  EXPECT_EQ(single->dataType, 0x41424344);
  EXPECT_EQ(single->itemFlags[0], 1);
  // DuplicateItem carries only the first flag byte over, while DuplicateList above kept all four.
  EXPECT_EQ(single->itemFlags[1], 0);
  EXPECT_TRUE(IsItemAlone(single));
  DeleteItem(single);
  DeleteList(copy);
  DeleteList(list);
}

TEST_F(TLListTest, ExtractionAndMovement) {
  List* list = ListOf({&v[0], &v[1], &v[2], &v[3], &v[4]});
  Item* first = ExtractFirstItemFromList(list);
  Item* last = ExtractLastItemFromList(list);
  EXPECT_EQ(first->dataAddress, &v[0]);
  EXPECT_EQ(last->dataAddress, &v[4]);
  // This extraction clears the links, unlike ExtractTheItem, so the item now counts as both first
  // and last.
  EXPECT_EQ(first->next, nullptr);
  EXPECT_TRUE(IsItemFirst(first) && IsItemLast(first));
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[1], &v[2], &v[3]}));
  InsertItemLastInList(list, first);
  InsertItemFirstInList(list, last);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[4], &v[1], &v[2], &v[3], &v[0]}));

  // A chain of three from the second item; outer links cleared.
  Item* start = FindNthItem(list, 1);
  EXPECT_EQ(ExtractItems(list, start, 10), nullptr);  // too few items: nothing moves
  Item* chain = ExtractItems(list, start, 3);
  ASSERT_EQ(chain, start);
  // The extracted chain is closed at both ends, so DeleteItems can walk it without reaching the
  // list.
  EXPECT_EQ(chain->prior, nullptr);
  EXPECT_EQ(chain->next->next->next, nullptr);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[4], &v[0]}));
  DeleteItems(chain);

  List* other = ListOf({&v[7]});
  // Moves two items, beginning with the first, to the end of `other`; this empties the source.
  MoveItems(list, list->firstItem, other, 2);
  EXPECT_EQ(DataOf(list), std::vector<void*>{});
  EXPECT_EQ(DataOf(other), (std::vector<void*>{&v[7], &v[4], &v[0]}));
  MoveItemToFirst(other, other->lastItem);
  EXPECT_EQ(DataOf(other), (std::vector<void*>{&v[0], &v[7], &v[4]}));
  // Moving the item that is already first must change nothing.
  MoveItemToFirst(other, other->firstItem);
  EXPECT_EQ(DataOf(other), (std::vector<void*>{&v[0], &v[7], &v[4]}));
  DeleteList(other);
  DeleteList(list);
}

TEST_F(TLListTest, ExchangeSwapsNeighboursOnly) {
  List* list = ListOf({&v[0], &v[1], &v[2], &v[3]});
  Item* i0 = FindNthItem(list, 0);
  Item* i1 = FindNthItem(list, 1);
  Item* i2 = FindNthItem(list, 2);
  Item* i3 = FindNthItem(list, 3);
  ExchangeItems(list, i0, i1);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[1], &v[0], &v[2], &v[3]}));
  ExchangeItems(list, i3, i2);  // given in either order
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[1], &v[0], &v[3], &v[2]}));
  // The items now stand in the order i1, i0, i3, i2, because an exchange relinks items and leaves
  // their data with them. These two are therefore at opposite ends.
  ExchangeItems(list, i1, i2);  // not neighbours
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[1], &v[0], &v[3], &v[2]}));
  ReverseList(list);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{&v[2], &v[3], &v[0], &v[1]}));
  DeleteList(list);
}

TEST_F(TLListTest, ListsAndChainsOfEmptyItems) {
  List* list = MakeListWithItems(3);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(DataOf(list), (std::vector<void*>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(CountOfItemsInUse, itemsBefore_ + 3);
  // Deletes the items but keeps the list, which is deleted at the end of the test.
  EmptyList(list);
  EXPECT_EQ(CountOfItemsInUse, itemsBefore_);
  EXPECT_EQ(list->itemCount, 0u);

  Item* chain = MakeChainOfItems(3);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->next->prior, chain);
  EXPECT_EQ(chain->next->next->next, nullptr);
  EXPECT_EQ(MakeChainOfItems(0), nullptr);
  DeleteItems(chain);

  List* kept = ListOf({&v[0]});
  // Saved first, because the list forgets its items in the next step and this pointer is then the
  // only way to delete this one.
  Item* item = kept->firstItem;
  MarkListAsEmpty(kept);  // the items are left as they were
  EXPECT_EQ(kept->itemCount, 0u);
  DeleteItem(item);
  DeleteList(kept);

  Item* alone = MakeItemForData(&v[3]);
  // A single item marked as both first and last has no neighbours, which is what IsItemAlone looks
  // for.
  MarkItemAsFirst(alone);
  MarkItemAsLast(alone);
  EXPECT_TRUE(IsItemAlone(alone));
  DeleteItem(alone);
  DeleteList(list);
}

TEST_F(TLListTest, Searches) {
  Keyed r[] = {{5, "a"}, {6, "b"}, {5, "c"}};
  List* list = ListOf({&r[0], &r[1], &r[2]});
  Item* i0 = FindNthItem(list, 0);
  Item* i1 = FindNthItem(list, 1);
  Item* i2 = FindNthItem(list, 2);
  i0->dataType = 1;
  i1->dataType = 2;
  i2->dataType = 1;
  i1->dataSize = 77;
  i2->bufferAddress = &v[9];

  EXPECT_EQ(FindFirstItemLinkedToData(list, &r[1]), i1);
  EXPECT_EQ(FindFirstItemLinkedToData(list, &v[0]), nullptr);
  EXPECT_EQ(FindFirstItemLinkedToBuffer(list, &v[9]), i2);
  EXPECT_EQ(FindIndexOfItemLinkedToData(list, &r[2]), 2u);
  // Data that is not found gives the item count, here 3, not a negative index.
  EXPECT_EQ(FindIndexOfItemLinkedToData(list, &v[0]), 3u);
  EXPECT_EQ(FindFirstItemOfSize(list, 77), i1);
  EXPECT_EQ(FindFirstItemOfType(list, 2), i1);
  // The search begins after the given item, so i0 itself is skipped although its type matches.
  EXPECT_EQ(FindNextItemOfType(list, i0, 1), i2);
  EXPECT_EQ(FindNextItemOfType(list, i2, 1), nullptr);

  const int five = 5;
  EXPECT_TRUE(IsTheDataMatching(i0, offsetof(Keyed, key), sizeof five, &five));
  EXPECT_EQ(FindFirstMatchingItem(list, offsetof(Keyed, key), sizeof five, &five), i0);
  // Passing the list itself in place of an item starts the search at the first item.
  EXPECT_EQ(FindNextMatchingItem(list, list, offsetof(Keyed, key), sizeof five, &five), i0);
  EXPECT_EQ(FindNextMatchingItem(list, i0, offsetof(Keyed, key), sizeof five, &five), i2);
  EXPECT_EQ(FindNextMatchingItem(list, i2, offsetof(Keyed, key), sizeof five, &five), nullptr);

  int sum = 0;
  ForEachItem(list, [](void* data, void* context) { *static_cast<int*>(context) += static_cast<Keyed*>(data)->key; },
              &sum);
  // The keys 5 + 6 + 5; the sum reaches the callback through the context pointer.
  EXPECT_EQ(sum, 16);

  List* other = ListOf({&v[0], &r[2]});
  List* unrelated = ListOf({&v[0]});
  EXPECT_TRUE(IsListsWithDataInCommon(list, other));
  EXPECT_FALSE(IsListsWithDataInCommon(list, unrelated));
  EXPECT_EQ(CompareRecords("ab", "ac", 2), -1);
  DeleteList(unrelated);
  DeleteList(other);
  DeleteList(list);

  List* empty = MakeList();
  // Looking for null in an empty list must not pass for a match; the index below is 0, which is
  // also the item count.
  EXPECT_EQ(FindFirstItemLinkedToData(empty, nullptr), nullptr);
  EXPECT_EQ(FindIndexOfItemLinkedToData(empty, nullptr), 0u);
  DeleteList(empty);
}

TEST_F(TLListTest, ValidateListReportsBrokenLists) {
  List* list = ListOf({&v[0], &v[1], &v[2]});
  // A limit equal to the item count is still allowed.
  ValidateList(list, 3);
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore_);

  ValidateList(list, 2);  // more items than allowed
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore_ + 1);

  list->itemCount = 4;  // a count that differs from the items linked
  ValidateList(list, 10);
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore_ + 2);
  // Each kind of damage is undone before the next, so the reports that follow belong to one fault
  // at a time.
  list->itemCount = 3;

  Item* middle = list->firstItem->next;
  Item* savedPrior = middle->prior;
  middle->prior = nullptr;  // a neighbour that does not point back
  ValidateList(list, 10);
  // Only a rise is required here, since one broken link may be reported more than once.
  EXPECT_GT(TheCountOfDebuggerCalls, reportsBefore_ + 2);
  middle->prior = savedPrior;

  const u32 beforeCycle = TheCountOfDebuggerCalls;
  list->lastItem->next = list->firstItem;  // a cycle: the walk still ends
  ValidateList(list, 10);
  EXPECT_GT(TheCountOfDebuggerCalls, beforeCycle);
  // The cycle must be opened before DeleteList walks the items.
  list->lastItem->next = nullptr;

  const u32 beforeNull = TheCountOfDebuggerCalls;
  EXPECT_EQ(ValidateList(nullptr, 1), nullptr);
  EXPECT_EQ(TheCountOfDebuggerCalls, beforeNull + 1);
  DeleteList(list);
}

TEST_F(TLListTest, BufferListsCollectBytes) {
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  List* buffers = nullptr;
  // A null list pointer makes the call create the list. Ten bytes in buffers of 4 fill two and
  // leave 2 bytes in a third.
  EXPECT_EQ(AppendDataToBufferList(&buffers, 4, "abcdefghij", 10), 0);
  ASSERT_NE(buffers, nullptr);
  // Tops up the third buffer with "kl" before a fourth is made for "m", hence the sizes 4, 4, 4,
  // 1.
  EXPECT_EQ(AppendDataToBufferList(&buffers, 4, "klm", 3), 0);
  std::string joined;
  std::vector<u32> sizes;
  for (Item* item = buffers->firstItem; item != nullptr; item = item->next) {
    EXPECT_EQ(item->bufferSize, 4u);
    EXPECT_EQ(item->bufferAddress, item->dataAddress);
    // The buffers hold no terminator, so the length has to come from dataSize.
    joined.append(static_cast<const char*>(item->dataAddress), item->dataSize);
    sizes.push_back(item->dataSize);
  }
  EXPECT_EQ(joined, "abcdefghijklm");
  EXPECT_EQ(sizes, (std::vector<u32>{4, 4, 4, 1}));

  // A buffer size of 0 could never take a byte: refused, nothing changes.
  EXPECT_EQ(AppendDataToBufferList(&buffers, 0, "x", 1), -1);
  EXPECT_EQ(buffers->itemCount, 4u);
  List* none = nullptr;
  EXPECT_EQ(AppendDataToBufferList(&none, 0, "x", 1), -1);
  // A refused call must not leave a newly made list behind either.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(AppendDataToBufferList(nullptr, 4, "x", 1), -1);

  DeleteListOfDynamicData(buffers);
  // The block count covers the data buffers, which the list and item counts in TearDown do not
  // see.
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
}

TEST_F(TLListTest, DeleteListOfListsAndOfDynamicData) {
  List* inner1 = ListOf({&v[0]});
  List* inner2 = ListOf({&v[1], &v[2]});
  // The data of the outer items are themselves lists, so deleting must go one level down.
  List* outer = ListOf({inner1, inner2});
  DeleteListOfLists(outer);  // TearDown checks that every list and item went

  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  void* a = AllocateMemoryOS(10);
  void* b = AllocateMemoryOS(20);
  List* dynamic = ListOf({a, b});
  dynamic->lastItem->bufferAddress = nullptr;  // freed through its data address
  DeleteListOfDynamicData(dynamic);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
}

TEST_F(TLListTest, FreeItemsCanBeMadeAhead) {
  EnsureEnoughFreeItems(300);
  // At least, not exactly: earlier tests may have left more free records in the pool.
  EXPECT_GE(TheItemRecordPool->freeCount, 300u);
  const u32 free = TheItemRecordPool->freeCount;
  MakeFreeItems(5);
  EXPECT_EQ(TheItemRecordPool->freeCount, free + 5);
  // Enough records are free already, so this must add none.
  EnsureEnoughFreeItems(10);
  EXPECT_EQ(TheItemRecordPool->freeCount, free + 5);
  DumpListSystemStatus();
}

TEST_F(TLListTest, CleanUpFreesEverythingEvenLiveLists) {
  CleanUpTLList();
  EXPECT_EQ(IsTLListSetUp, 0u);
  EXPECT_EQ(MakeList(), nullptr);  // nothing works before set-up
  EXPECT_EQ(MakeItem(), nullptr);
  // Taken while the pools are down, so the comparison at the end also covers the pools' own
  // blocks.
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;

  InitializeTLList();
  EXPECT_EQ(IsTLListSetUp, 1u);
  EXPECT_EQ(CountOfListsInUse, 0u);
  List* left = ListOf({&v[0], &v[1]});
  List* deleted = ListOf({&v[2]});
  DeleteList(deleted);
  ASSERT_NE(left, nullptr);
  // `left` is still alive on purpose, and its pointer must not be used after this call.
  CleanUpTLList();
  EXPECT_EQ(CountOfListsInUse, 0u);
  EXPECT_EQ(CountOfItemsInUse, 0u);
  EXPECT_EQ(TheItemRecordPool, nullptr);
  // The list left alive gave its lock back with the pools.
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);

  InitializeTLList();
  // The counts began again with the new pools, so the values saved in SetUp no longer apply and
  // TearDown needs fresh ones.
  listsBefore_ = CountOfListsInUse;
  itemsBefore_ = CountOfItemsInUse;
}

// Threads that each keep their own lists share the record pools and the
// counts of lists and items in use.
TEST(TLListConcurrency, ThreadsShareTheRecordPools) {
  // This test does not use the fixture, so it cannot rely on the suite's set-up.
  InitializeTLList();
  const u32 listsBefore = CountOfListsInUse;
  const u32 itemsBefore = CountOfItemsInUse;
  auto work = [] {
    for (int round = 0; round < 100; ++round) {
      List* list = MakeList();
      // A failed ASSERT leaves only this lambda, that is, one thread's work; the other thread
      // carries on.
      ASSERT_NE(list, nullptr);
      // The data cycles through ten addresses, so no two neighbours are equal and the duplicate
      // removal below must keep all 50 items.
      for (int i = 0; i < 50; ++i) ASSERT_NE(InsertDataLastInList(list, &v[i % 10]), nullptr);
      DeleteDuplicateDataReferences(list);
      ASSERT_EQ(list->itemCount, 50u);
      DeleteList(list);
    }
  };
  std::thread a(work);
  std::thread b(work);
  // Both threads must finish before the counts are read; an update lost between them would leave a
  // difference.
  a.join();
  b.join();
  EXPECT_EQ(CountOfListsInUse, listsBefore);
  EXPECT_EQ(CountOfItemsInUse, itemsBefore);
}

}  // namespace
