// Doubly linked lists of item records, with their records in two pools.
#include "TLList.h"

#include <cstddef>
#include <cstring>

#include "TLPlatform.h"
#include "TLStrings.h"

// FindNextMatchingItem reads the first word of a list or an item as "the next
// item to look at".
static_assert(offsetof(List, firstItem) == 0 && offsetof(Item, next) == 0);

// Becomes nonzero after both pool pointers are stored. The store uses release order and the
// readers use acquire order, so a thread that sees 1 also sees the pools.
u32 IsTLListSetUp = 0;
MemoryPoolFX* TheItemRecordPool = nullptr;
MemoryPoolFX* TheListRecordPool = nullptr;
// MakeList and MakeItem raise these counts, DeleteList and DeleteItem lower them. Records that
// MakeFreeItems puts aside are not counted as in use.
u32 CountOfListsInUse = 0;
u32 CountOfItemsInUse = 0;
LLock TheTLListLock = {};

namespace {

constexpr u32 kPoolBlockSize = 4096;
constexpr u32 kNoLimit = 0xFFFFFFFFu;
constexpr u8 kMarkBit = 1;

// Guards set-up and clean-up. TheTLListLock cannot do this job, because it is itself created and
// destroyed inside the guarded section.
u8 TheTLListSetUpSpinByte = 0;

// Relaxed order is enough for the counters, since no other data is published through them; the
// atomic step just keeps concurrent updates from being lost.
void CountUp(u32* counter) { __atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED); }
void CountDown(u32* counter) { __atomic_fetch_sub(counter, 1u, __ATOMIC_RELAXED); }

// Links `item` between `prior` and `next` (either may be null: the start or
// the end of the list).
Item* LinkBetween(List* list, Item* prior, Item* next, Item* item) {
  // `prior` and `next` must be direct neighbours in `list`, or null at an end. The item's old
  // links are overwritten, so it must not still be part of a list. In an empty list both are null,
  // and the item becomes firstItem and lastItem.
  item->prior = prior;
  item->next = next;
  if (prior != nullptr) {
    prior->next = item;
  } else {
    list->firstItem = item;
  }
  if (next != nullptr) {
    next->prior = item;
  } else {
    list->lastItem = item;
  }
  ++list->itemCount;
  return item;
}

// Links the neighbours of the run first..last to each other (or makes them
// the list's ends); the run's own links and the count stay.
void Bypass(List* list, Item* first, Item* last) {
  // The outer links are read from the run's own ends. In A B C D, bypassing B..C gives A.next = D
  // and D.prior = A, while B and C still point to A and D.
  if (first->prior != nullptr) {
    first->prior->next = last->next;
  } else {
    list->firstItem = last->next;
  }
  if (last->next != nullptr) {
    last->next->prior = first->prior;
  } else {
    list->lastItem = first->prior;
  }
}

// Unlinks `item` from its neighbours and the list; its own links stay.
void Unlink(List* list, Item* item) {
  Bypass(list, item, item);
  --list->itemCount;
}

// Links the chain first..last of `n` items at the end of `list`.
void LinkChainLast(List* list, Item* first, Item* last, u32 n) {
  // The links inside the chain must already be right, and `n` must be its true length: it is added
  // to the count without a check.
  first->prior = list->lastItem;
  last->next = nullptr;
  if (list->lastItem != nullptr) {
    list->lastItem->next = first;
  } else {
    list->firstItem = first;
  }
  list->lastItem = last;
  list->itemCount += n;
}

// A new unlinked item with the item's fields and its first `flagBytes` flag
// bytes.
Item* CopyOfItem(const Item* item, u32 flagBytes) {
  Item* copy = MakeItem();
  if (copy == nullptr) return nullptr;
  // The addresses are copied, not the bytes behind them, so the copy and the source share one
  // buffer. Freeing the data through both would free it twice.
  copy->bufferAddress = item->bufferAddress;
  copy->dataAddress = item->dataAddress;
  copy->bufferSize = item->bufferSize;
  copy->dataSize = item->dataSize;
  copy->dataType = item->dataType;
  std::memcpy(copy->itemFlags, item->itemFlags, flagBytes);
  return copy;
}

// A new list of copies of the items that pass `take`.
template <typename Take>
List* CopyOfList(const List* list, u32 flagBytes, Take take) {
  if (list == nullptr) return nullptr;
  // The new list starts zeroed and the source's listFlags are not carried over, so a copy of a
  // marked list is unmarked.
  List* copy = MakeList();
  if (copy == nullptr) return nullptr;
  for (const Item* item = list->firstItem; item != nullptr; item = item->next) {
    if (!take(item)) continue;
    Item* duplicate = CopyOfItem(item, flagBytes);
    if (duplicate == nullptr) {
      // Running out of records gives no partial copy: the copies made so far are deleted, and the
      // source list and its data stay as they were.
      DeleteList(copy);
      return nullptr;
    }
    InsertItemLastInList(copy, duplicate);
  }
  return copy;
}

// Moves every item of `b` to the end of `a`, ORing the flags; `b` is left
// empty.
void MoveAllItems(List* a, List* b) {
  // LinkChainLast writes through the first and last item, so an empty `b` must be left out. `a`
  // and `b` must be different lists, or the chain would be linked to itself; both callers check
  // this.
  if (b->firstItem != nullptr) LinkChainLast(a, b->firstItem, b->lastItem, b->itemCount);
  a->listFlags |= b->listFlags;
  // Forgets the items without freeing them, since they belong to `a` now. Without this, deleting
  // `b` would free records that `a` still links.
  MarkListAsEmpty(b);
}

template <typename Match>
Item* FindFirst(const List* list, Match match) {
  // A null list gives null here, and many of the search functions below rely on this instead of
  // checking the list themselves.
  if (list == nullptr) return nullptr;
  for (Item* item = list->firstItem; item != nullptr; item = item->next) {
    if (match(item)) return item;
  }
  return nullptr;
}

// Index of the first item that matches, the item count when none does.
template <typename Match>
u32 IndexOfFirst(const List* list, Match match) {
  // A null list gives 0, which is also the index of a match in the first item. For a real list, a
  // result equal to itemCount means that nothing matched.
  if (list == nullptr) return 0;
  u32 index = 0;
  for (const Item* item = list->firstItem; item != nullptr; item = item->next, ++index) {
    if (match(item)) return index;
  }
  return list->itemCount;
}

// Marks every item that `isDuplicate(previous, item)` calls a duplicate of
// its previous item, then deletes the marked items.
template <typename IsDuplicate>
void DeleteDuplicates(List* list, IsDuplicate isDuplicate) {
  if (list == nullptr) return;
  // Each item is compared with its direct neighbour, so equal items must stand side by side: A A B
  // A loses the second A and keeps the last. Marking first and deleting later keeps the neighbours
  // in place during the walk, so in A A A the second and third are both found.
  for (Item* item = list->firstItem; item != nullptr; item = item->next) {
    if (item->prior != nullptr && isDuplicate(item->prior, item)) MarkItem(item);
  }
  // The mark bit is the same one callers use, so items that were marked before the call are
  // deleted along with the duplicates.
  DeleteMarkedItems(list);
}

// Adds an empty buffer item of `bufferSize` bytes at the end of the list.
Item* AddBufferItem(List* list, u32 bufferSize) {
  void* buffer = AllocateMemoryOS(bufferSize);
  if (buffer == nullptr) return nullptr;
  Item* item = InsertDataLastInList(list, buffer);
  if (item == nullptr) {
    // No item took over the buffer, so it has to be freed here or nothing would point to it any
    // more.
    FreeMemoryOS(buffer);
    return nullptr;
  }
  item->bufferSize = bufferSize;
  // The buffer starts with no data in it. AppendDataToBufferList finds its write position as
  // dataAddress + dataSize, so this must be 0 for a fresh buffer.
  item->dataSize = 0;
  return item;
}

// Before the pools go, the live lists give back their mutexes. A list record
// that was handed out and not freed still holds its mutex; a freed one was
// zeroed by DeallocateLLock (the free-list link covers only its first word).
void ReleaseLocksOfLiveLists() {
  if (TheListRecordPool == nullptr || TheListRecordPool->mass == nullptr) return;
  const u32 size = TheListRecordPool->recordSize;
  for (MassBlock* block = TheListRecordPool->mass->firstBlock; block != nullptr; block = block->nextBlock) {
    // Records are laid end to end from dataStart, so stepping by the pool's recordSize lands on
    // each one handed out so far. The test against nextFree keeps the walk out of the part of the
    // block that was never cut.
    for (u8* record = block->dataStart; record + size <= block->nextFree; record += size) {
      auto* list = reinterpret_cast<List*>(record);
      if (list->lock.mutex != nullptr) DeallocateLLock(&list->lock);
    }
  }
}

s32 CompareAsStrings(const void* itemData, const void* data, void*) {
  return CompareStrings(static_cast<const char*>(itemData), static_cast<const char*>(data));
}

s32 CompareAsRecords(const void* itemData, const void* data, void* context) {
  return CompareRecords(itemData, data, *static_cast<const u32*>(context));
}

s32 CompareAsAddresses(const void* itemData, const void* data, void*) {
  // The 64-bit difference is reduced to its sign before it becomes an s32. A plain cast would turn
  // a difference of 0x100000000 into 0 and make two distinct addresses look equal.
  const s64 d = CompareAddresses(itemData, data);
  return (d > 0) - (d < 0);
}

}  // namespace

// ---- Set-up ----------------------------------------------------------------

void InitializeTLList() {
  // The quick way out once set-up is done, without touching the spin byte.
  if (__atomic_load_n(&IsTLListSetUp, __ATOMIC_ACQUIRE) != 0) return;
  LockX(&TheTLListSetUpSpinByte);
  // Looked at again under the spin byte, because another thread may have finished the set-up while
  // this one was waiting; a second run would replace pools that are already in use.
  if (__atomic_load_n(&IsTLListSetUp, __ATOMIC_ACQUIRE) == 0) {
    // AllocateLLock takes its mutex from the memory layer, so that layer is set up first.
    InitializeTLMemOS();
    AllocateLLock(&TheTLListLock);
    TheItemRecordPool = MakeMemoryPoolFX(sizeof(Item), kPoolBlockSize, kPoolBlockSize, kNoLimit);
    TheListRecordPool = MakeMemoryPoolFX(sizeof(List), kPoolBlockSize, kPoolBlockSize, kNoLimit);
    CountOfListsInUse = 0;
    CountOfItemsInUse = 0;
    if (TheItemRecordPool != nullptr && TheListRecordPool != nullptr) {
      __atomic_store_n(&IsTLListSetUp, 1u, __ATOMIC_RELEASE);
    } else {
      // When either pool is missing, both are given up and the flag stays 0, so the function
      // returns without an error and a later call tries again. Callers can tell from
      // IsTLListSetUp.
      DeleteMemoryPoolFX(TheItemRecordPool);
      DeleteMemoryPoolFX(TheListRecordPool);
      TheItemRecordPool = TheListRecordPool = nullptr;
      DeallocateLLock(&TheTLListLock);
    }
  }
  UnlockX(&TheTLListSetUpSpinByte);
}

void CleanUpTLList() {
  LockX(&TheTLListSetUpSpinByte);
  if (__atomic_load_n(&IsTLListSetUp, __ATOMIC_ACQUIRE) != 0) {
    // The mutexes are separate allocations that deleting the pools would not release, and they are
    // found by walking the list pool's records, so this must come before the pools are deleted.
    ReleaseLocksOfLiveLists();
    // From here on every List and Item pointer is dead. The data that the items pointed to is not
    // freed.
    DeleteMemoryPoolFX(TheItemRecordPool);
    DeleteMemoryPoolFX(TheListRecordPool);
    TheItemRecordPool = TheListRecordPool = nullptr;
    CountOfListsInUse = 0;
    CountOfItemsInUse = 0;
    DeallocateLLock(&TheTLListLock);
    __atomic_store_n(&IsTLListSetUp, 0u, __ATOMIC_RELEASE);
  }
  UnlockX(&TheTLListSetUpSpinByte);
}

void MakeFreeItems(u32 n) {
  for (u32 i = 0; i < n; ++i) {
    // Fresh records are taken from outside the free list. An ordinary allocation could hand back
    // the record freed in the previous round, and the loop would not add to the free list.
    void* record = AllocateMemoryNotFromFreeListFX(TheItemRecordPool);
    // Stops quietly when memory runs out; the records already put aside stay available.
    if (record == nullptr) return;
    FreeMemoryFX(TheItemRecordPool, record);
  }
}

void EnsureEnoughFreeItems(u32 n) {
  if (TheItemRecordPool == nullptr) return;
  LockOS(&TheItemRecordPool->lock);
  // The count is a snapshot: the lock is released before records are added, so other threads may
  // take free records in between. With 3 free and n = 10, 7 more are made.
  const u32 free = TheItemRecordPool->freeCount;
  UnlockOS(&TheItemRecordPool->lock);
  if (free < n) MakeFreeItems(n - free);
}

void DumpListSystemStatus() {}

// ---- Lists -----------------------------------------------------------------

List* MakeList() {
  auto* list = static_cast<List*>(AllocateAndZeroMemoryFX(TheListRecordPool));
  if (list == nullptr) return nullptr;
  // With a record passed in, null comes back only when the mutex cannot be initialised. When there
  // is no memory for the mutex, the list is kept and its lock works through the spin byte alone.
  // The list functions here do not take this lock; threads that share a list must do so
  // themselves.
  if (AllocateLLock(&list->lock) == nullptr) {
    FreeMemoryFX(TheListRecordPool, list);
    return nullptr;
  }
  CountUp(&CountOfListsInUse);
  return list;
}

void DeleteList(List* list) {
  if (list == nullptr) return;
  // The lock lies inside the list record, so this destroys the mutex and zeroes the lock but
  // leaves the record for FreeMemoryFX. Once that is done, ReleaseLocksOfLiveLists no longer takes
  // the record for a live list.
  DeallocateLLock(&list->lock);
  EmptyList(list);
  FreeMemoryFX(TheListRecordPool, list);
  CountDown(&CountOfListsInUse);
}

void EmptyList(List* list) {
  if (list == nullptr) return;
  // Frees the item records but not the data they point to. The list's flags and lock stay, so the
  // list can be filled again.
  DeleteItems(list->firstItem);
  MarkListAsEmpty(list);
}

// Drops the links without freeing any item. Use it when the items have moved elsewhere; EmptyList
// is the one that frees them.
void MarkListAsEmpty(List* list) {
  if (list == nullptr) return;
  list->firstItem = nullptr;
  list->lastItem = nullptr;
  list->itemCount = 0;
}

List* MakeListWithItems(u32 n) {
  List* list = MakeList();
  if (list == nullptr) return nullptr;
  for (u32 i = 0; i < n; ++i) {
    Item* item = MakeItem();
    if (item == nullptr) {
      DeleteList(list);
      return nullptr;
    }
    InsertItemLastInList(list, item);
  }
  return list;
}

List* DuplicateList(List* list) {
  // Copies all of the flag bytes, while DuplicateMarkedItems and DuplicateItem copy just the
  // first, which holds the mark bit. Copies made by those two therefore keep their mark.
  return CopyOfList(list, sizeof(Item::itemFlags), [](const Item*) { return true; });
}

List* DuplicateMarkedItems(List* list) { return CopyOfList(list, 1, IsItemMarked); }

List* JoinLists(List* a, List* b) {
  // Joining a list to itself must leave before `b` is deleted, as that would destroy the list
  // being returned.
  if (a == b) return a;
  // b is consumed in every case, also without a list to join it to, so that
  // a caller who hands it over never leaks it.
  if (a != nullptr && b != nullptr) MoveAllItems(a, b);
  DeleteList(b);
  return a;
}

List* AppendItems(List* a, List* b) {
  // Unlike JoinLists, this leaves `b` alive and empty, and the caller still has to delete it. With
  // a null `a` nothing moves and `b` keeps its items.
  if (a == nullptr || b == nullptr || a == b) return a;
  MoveAllItems(a, b);
  return a;
}

void DeleteListOfLists(List* list) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr; item = item->next) {
    // Each inner list goes with its items, though not with the data of those items. One list must
    // not be linked twice here, or it would be deleted twice.
    DeleteList(static_cast<List*>(item->dataAddress));
  }
  DeleteList(list);
}

void DeleteListOfDynamicData(List* list) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr; item = item->next) {
    // The buffer address comes first because dataAddress may point into the middle of the buffer,
    // and memory must be freed by the address it was allocated at. Two items must not share a
    // buffer.
    FreeMemoryOS(item->bufferAddress != nullptr ? item->bufferAddress : item->dataAddress);
  }
  DeleteList(list);
}

void MarkList(List* list) {
  if (list != nullptr) list->listFlags |= 1u;
}

void UnMarkList(List* list) {
  if (list != nullptr) list->listFlags &= ~1u;
}

bool IsListMarked(const List* list) { return list != nullptr && (list->listFlags & 1u) != 0; }

u32 IsAnyItemsInList(const List* list) { return list != nullptr ? list->itemCount : 0; }

void ReverseList(List* list) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr;) {
    // The old next link is saved first, because the following line overwrites it and the walk
    // still needs it.
    Item* next = item->next;
    item->next = item->prior;
    item->prior = next;
    item = next;
  }
  Item* first = list->firstItem;
  list->firstItem = list->lastItem;
  list->lastItem = first;
}

void SetSizeOfItemsInList(List* list, u32 size) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr; item = item->next) item->dataSize = size;
}

List* ValidateList(List* list, u32 most) {
  if (list == nullptr) {
    Debugger("ValidateList: null list");
    return list;
  }
  // Problems are reported through Debugger, and the list is returned unchanged in every case, so
  // the call can be wrapped around a list expression.
  if (list->itemCount == 0 && (list->firstItem != nullptr || list->lastItem != nullptr)) {
    Debugger("ValidateList: empty list with items");
  }
  if (list->itemCount > most) Debugger("ValidateList: too many items");
  // The walk stops one item past the count, so a cycle cannot hold it.
  u32 linked = 0;
  // With a count of 3 and a cycle, the walk ends at linked = 4, which differs from the count and
  // is reported below.
  for (Item* item = list->firstItem; item != nullptr && linked <= list->itemCount; item = item->next) {
    ++linked;
    const bool priorPointsBack = item->prior == nullptr ? item == list->firstItem : item->prior->next == item;
    const bool nextPointsBack = item->next == nullptr ? item == list->lastItem : item->next->prior == item;
    if (!priorPointsBack || !nextPointsBack) {
      Debugger("ValidateList: neighbours do not point back");
      break;
    }
  }
  if (linked != list->itemCount) Debugger("ValidateList: count differs from the items linked");
  return list;
}

// ---- Items -----------------------------------------------------------------

Item* MakeItem() {
  auto* item = static_cast<Item*>(AllocateAndZeroMemoryFX(TheItemRecordPool));
  if (item != nullptr) CountUp(&CountOfItemsInUse);
  return item;
}

Item* MakeItemForData(void* data) {
  Item* item = MakeItem();
  // Both addresses start out equal. The sizes stay 0 from the zeroed record, so a caller that
  // needs them must set them.
  if (item != nullptr) item->bufferAddress = item->dataAddress = data;
  return item;
}

Item* MakeChainOfItems(u32 n) {
  Item* head = nullptr;
  Item* tail = nullptr;
  for (u32 i = 0; i < n; ++i) {
    Item* item = MakeItem();
    if (item == nullptr) {
      // Each record is zeroed when made, so the last item's next is null and the partial chain can
      // be freed from its head.
      DeleteItems(head);
      return nullptr;
    }
    item->prior = tail;
    if (tail != nullptr) {
      tail->next = item;
    } else {
      head = item;
    }
    tail = item;
  }
  return head;
}

Item* DuplicateItem(const Item* item) { return item != nullptr ? CopyOfItem(item, 1) : nullptr; }

// Does not unlink: an item that is still in a list must be extracted first, or its neighbours
// would point to a freed record. The data is not freed.
void DeleteItem(Item* item) {
  if (item == nullptr) return;
  FreeMemoryFX(TheItemRecordPool, item);
  CountDown(&CountOfItemsInUse);
}

void DeleteItems(Item* item) {
  while (item != nullptr) {
    // Must be read before the record is freed, because the pool's free-list link is written over
    // the first word, which is where `next` lies.
    Item* next = item->next;
    DeleteItem(item);
    item = next;
  }
}

void MarkItem(Item* item) {
  if (item != nullptr) item->itemFlags[0] |= kMarkBit;
}

void UnMarkItem(Item* item) {
  if (item != nullptr) item->itemFlags[0] &= static_cast<u8>(~kMarkBit);
}

bool IsItemMarked(const Item* item) { return item != nullptr && (item->itemFlags[0] & kMarkBit) != 0; }

// Changes just this item's own link; the former neighbour and the list still point to it.
// MarkItemAsLast works the same way at the other end.
void MarkItemAsFirst(Item* item) {
  if (item != nullptr) item->prior = nullptr;
}

void MarkItemAsLast(Item* item) {
  if (item != nullptr) item->next = nullptr;
}

bool IsItemFirst(const Item* item) { return item->prior == nullptr; }
bool IsItemLast(const Item* item) { return item->next == nullptr; }
// In a well-formed list the two links can be equal only when both are null, since the same item
// cannot stand on both sides.
bool IsItemAlone(const Item* item) { return item->prior == item->next; }

bool IsTheDataMatching(const Item* item, u32 offset, u32 length, const void* bytes) {
  return IsMatchingBytes(static_cast<const u8*>(item->dataAddress) + offset, bytes, length);
}

s32 CompareRecords(const void* a, const void* b, u32 length) { return CompareBytes(a, length, b, length); }

// ---- Cursor ----------------------------------------------------------------

Item* ToFirstItem(List* list, ItemCursor* cursor) {
  cursor->list = list;
  cursor->item = list != nullptr ? list->firstItem : nullptr;
  return cursor->item;
}

Item* ToLastItem(List* list, ItemCursor* cursor) {
  cursor->list = list;
  cursor->item = list != nullptr ? list->lastItem : nullptr;
  return cursor->item;
}

Item* ToNextItem(ItemCursor* cursor) {
  // Past the end the cursor holds null and stays there; neither this nor ToPriorItem brings it
  // back. ToFirstItem or ToLastItem must set it again.
  if (cursor->item != nullptr) cursor->item = cursor->item->next;
  return cursor->item;
}

Item* ToPriorItem(ItemCursor* cursor) {
  if (cursor->item != nullptr) cursor->item = cursor->item->prior;
  return cursor->item;
}

// ---- Insertion -------------------------------------------------------------

Item* InsertItemFirstInList(List* list, Item* item) {
  if (list == nullptr || item == nullptr) return nullptr;
  return LinkBetween(list, nullptr, list->firstItem, item);
}

Item* InsertItemLastInList(List* list, Item* item) {
  if (list == nullptr || item == nullptr) return nullptr;
  return LinkBetween(list, list->lastItem, nullptr, item);
}

Item* InsertItemBeforeItemInList(List* list, Item* before, Item* item) {
  // No item to insert before means the end of the list. FindPlaceInOrderedList returns null in
  // just this case, so its result can be passed straight in.
  if (before == nullptr) return InsertItemLastInList(list, item);
  if (list == nullptr || item == nullptr) return nullptr;
  return LinkBetween(list, before->prior, before, item);
}

Item* InsertItemAfterItemInList(List* list, Item* after, Item* item) {
  if (after == nullptr) return InsertItemFirstInList(list, item);
  if (list == nullptr || item == nullptr) return nullptr;
  return LinkBetween(list, after, after->next, item);
}

namespace {
// Makes an item for `data` and links it with `insert`; the item is deleted
// again when it cannot be linked.
template <typename Insert>
Item* InsertData(List* list, void* data, Insert insert) {
  // Checked before the item is made, so a null list costs no record. With a list and an item both
  // present, the insert functions used here cannot fail.
  if (list == nullptr) return nullptr;
  Item* item = MakeItemForData(data);
  if (item == nullptr) return nullptr;
  return insert(item);
}
}  // namespace

Item* InsertDataFirstInList(List* list, void* data) {
  return InsertData(list, data, [list](Item* item) { return InsertItemFirstInList(list, item); });
}

Item* InsertDataLastInList(List* list, void* data) {
  return InsertData(list, data, [list](Item* item) { return InsertItemLastInList(list, item); });
}

Item* InsertDataBeforeItemInList(List* list, Item* before, void* data) {
  return InsertData(list, data, [=](Item* item) { return InsertItemBeforeItemInList(list, before, item); });
}

Item* InsertDataAfterItemInList(List* list, Item* after, void* data) {
  return InsertData(list, data, [=](Item* item) { return InsertItemAfterItemInList(list, after, item); });
}

Item* InsertDataInOrderedList(List* list, void* data, TLCompareFunction compare, void* context) {
  // The new item goes before the first one that sorts after it, so it lands behind its equals: 3
  // put into 1 3 3 5 goes just before the 5. The list must already be in the order of `compare`.
  return InsertDataBeforeItemInList(list, FindPlaceInOrderedList(list, data, compare, context), data);
}

s32 AppendDataToBufferList(List** list, u32 bufferSize, const void* bytes, u32 count) {
  // A buffer size of 0 is refused because the loop below would add empty buffers without ever
  // placing a byte.
  if (list == nullptr || bufferSize == 0 || (bytes == nullptr && count != 0)) return -1;
  if (*list == nullptr) {
    *list = MakeList();
    if (*list == nullptr) return -1;
  }
  // Gives the loop a last item to write to. With a count of 0, the call still leaves an empty list
  // with one buffer.
  if ((*list)->itemCount == 0 && AddBufferItem(*list, bufferSize) == nullptr) return -1;
  const auto* from = static_cast<const u8*>(bytes);
  while (count > 0) {
    Item* last = (*list)->lastItem;
    u8* dataEnd = static_cast<u8*>(last->dataAddress) + last->dataSize;
    u8* bufferEnd = static_cast<u8*>(last->bufferAddress) + last->bufferSize;
    if (dataEnd == bufferEnd) {
      // On failure the bytes already copied stay in the list and are not taken back, so -1 can
      // mean that part of the data was appended.
      if (AddBufferItem(*list, bufferSize) == nullptr) return -1;
      continue;
    }
    const u32 space = static_cast<u32>(bufferEnd - dataEnd);
    // Fills what is left of the last buffer before a new one is added. With 8-byte buffers, 20
    // bytes put into an empty list end up as 8, 8 and 4.
    const u32 n = space < count ? space : count;
    std::memcpy(dataEnd, from, n);
    last->dataSize += n;
    from += n;
    count -= n;
  }
  return 0;
}

// ---- Extraction and movement -----------------------------------------------

Item* ExtractItemFromList(List* list, Item* item) {
  if (list == nullptr || item == nullptr) return nullptr;
  // There is no check that the item belongs to `list`; with an item of another list, the count and
  // possibly the ends of the wrong list would change.
  Unlink(list, item);
  item->next = item->prior = nullptr;
  return item;
}

Item* ExtractFirstItemFromList(List* list) {
  return list != nullptr ? ExtractItemFromList(list, list->firstItem) : nullptr;
}

Item* ExtractLastItemFromList(List* list) {
  return list != nullptr ? ExtractItemFromList(list, list->lastItem) : nullptr;
}

Item* ExtractItems(List* list, Item* first, u32 n) {
  if (list == nullptr || first == nullptr || n == 0) return nullptr;
  Item* last = first;
  // The whole run is walked before any link changes, so when fewer than `n` items follow, null
  // comes back and the list is untouched. Asking for 3 from the second of three items fails this
  // way.
  for (u32 i = 1; i < n; ++i) {
    last = last->next;
    if (last == nullptr) return nullptr;
  }
  Bypass(list, first, last);
  list->itemCount -= n;
  first->prior = nullptr;
  last->next = nullptr;
  return first;
}

Item* ExtractTheItem(ItemCursor* cursor) {
  if (cursor == nullptr || cursor->list == nullptr || cursor->item == nullptr) return nullptr;
  Item* item = cursor->item;
  Unlink(cursor->list, item);
  // The cursor steps back, so that ToNextItem then reaches the item after the extracted one. When
  // the first item is taken, the cursor is already on its successor. The returned item keeps its
  // old links, which this line reads.
  cursor->item = item->prior != nullptr ? item->prior : item->next;
  return item;
}

List* ExtractMarkedItems(List* list) {
  if (list == nullptr) return nullptr;
  List* marked = MakeList();
  if (marked == nullptr) return nullptr;
  for (Item* item = list->firstItem; item != nullptr;) {
    // Saved first, because extracting the item clears its next link.
    Item* next = item->next;
    if (IsItemMarked(item)) InsertItemLastInList(marked, ExtractItemFromList(list, item));
    item = next;
  }
  return marked;
}

void MoveItemToFirst(List* list, Item* item) {
  if (list == nullptr || item == nullptr || item == list->firstItem) return;
  InsertItemFirstInList(list, ExtractItemFromList(list, item));
}

void MoveItems(List* from, Item* first, List* to, u32 n) {
  // Tested before the extraction, since a chain taken out with nowhere to go would be lost.
  if (to == nullptr) return;
  Item* chain = ExtractItems(from, first, n);
  if (chain == nullptr) return;
  Item* last = chain;
  while (last->next != nullptr) last = last->next;
  LinkChainLast(to, chain, last, n);
}

void ExchangeItems(List* list, Item* a, Item* b) {
  if (list == nullptr || a == nullptr || b == nullptr) return;
  // Accepts the pair in either order. Items that are not direct neighbours are left where they
  // are.
  if (b->next == a) {
    Item* t = a;
    a = b;
    b = t;
  }
  if (a->next != b) return;
  // a and b are neighbours, a before b: b moves in front of a.
  Unlink(list, b);
  // a->prior is still right here, since removing `b` changed only what follows `a`. The count
  // falls by one in Unlink and rises again here.
  LinkBetween(list, a->prior, a, b);
}

// ---- Deletion --------------------------------------------------------------

void DeleteMarkedItems(List* list) {
  if (list == nullptr) return;
  // The marked items are unlinked and freed one by one: deleting needs no new
  // list record, so it works when the pools are exhausted too.
  for (Item* item = list->firstItem; item != nullptr;) {
    Item* next = item->next;
    if (IsItemMarked(item)) DeleteItem(ExtractItemFromList(list, item));
    item = next;
  }
}

void DeleteFirstReferenceToData(List* list, const void* data) {
  // When nothing refers to the data, null passes through both calls and nothing happens.
  DeleteItem(ExtractItemFromList(list, FindFirstItemLinkedToData(list, data)));
}

void DeleteAllReferencesToData(List* list, const void* data) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr;) {
    Item* next = item->next;
    if (item->dataAddress == data) DeleteItem(ExtractItemFromList(list, item));
    item = next;
  }
}

// Only neighbours are compared, so sort with SortListByDataAddress first to catch references that
// stand apart.
void DeleteDuplicateDataReferences(List* list) {
  DeleteDuplicates(list, [](const Item* previous, const Item* item) {
    return previous->dataAddress == item->dataAddress;
  });
}

void DeleteDuplicateContentReferences(List* list) {
  DeleteDuplicates(list, [](const Item* previous, const Item* item) {
    // The sizes are compared first, so the byte comparison stays within both items' data.
    return previous->dataSize == item->dataSize &&
           IsMatchingBytes(previous->dataAddress, item->dataAddress, item->dataSize);
  });
}

void DeleteDuplicateFieldReferences(List* list, u32 offset, u32 length) {
  DeleteDuplicates(list, [=](const Item* previous, const Item* item) {
    return previous->dataSize == item->dataSize &&
           IsMatchingBytes(static_cast<const u8*>(previous->dataAddress) + offset,
                           static_cast<const u8*>(item->dataAddress) + offset, length);
  });
}

// ---- Search ----------------------------------------------------------------

Item* FindNthItem(const List* list, u32 n) {
  // Counts from 0: in a list of 3, n = 2 is the last item and n = 3 gives null.
  if (list == nullptr || n >= list->itemCount) return nullptr;
  Item* item = list->firstItem;
  for (u32 i = 0; i < n && item != nullptr; ++i) item = item->next;
  return item;
}

void* FindDataAddressOfNthItem(const List* list, u32 n) {
  const Item* item = FindNthItem(list, n);
  return item != nullptr ? item->dataAddress : nullptr;
}

Item* FindFirstItemLinkedToData(const List* list, const void* data) {
  return FindFirst(list, [data](const Item* item) { return item->dataAddress == data; });
}

Item* FindFirstItemLinkedToBuffer(const List* list, const void* buffer) {
  return FindFirst(list, [buffer](const Item* item) { return item->bufferAddress == buffer; });
}

u32 FindIndexOfItemLinkedToData(const List* list, const void* data) {
  return IndexOfFirst(list, [data](const Item* item) { return item->dataAddress == data; });
}

Item* FindFirstItemOfSize(const List* list, u32 size) {
  return FindFirst(list, [size](const Item* item) { return item->dataSize == size; });
}

Item* FindFirstItemOfType(const List* list, s32 type) {
  return FindFirst(list, [type](const Item* item) { return item->dataType == type; });
}

Item* FindNextItemOfType(const List* list, const Item* item, s32 type) {
  if (list == nullptr || item == nullptr) return nullptr;
  for (Item* next = item->next; next != nullptr; next = next->next) {
    if (next->dataType == type) return next;
  }
  return nullptr;
}

Item* FindFirstMatchingItem(const List* list, u32 offset, u32 length, const void* bytes) {
  return FindFirst(list, [=](const Item* item) { return IsTheDataMatching(item, offset, length, bytes); });
}

Item* FindNextMatchingItem(const List* list, const void* start, u32 offset, u32 length, const void* bytes) {
  if (list == nullptr || start == nullptr) return nullptr;
  // `start` may be the list, to begin at its first item, or an item, to begin at the one after it.
  // Passing each result back as the next `start` visits all matches.
  for (Item* item = *static_cast<Item* const*>(start); item != nullptr; item = item->next) {
    if (IsTheDataMatching(item, offset, length, bytes)) return item;
  }
  return nullptr;
}

Item* FindPlaceInOrderedList(const List* list, const void* data, TLCompareFunction compare, void* context) {
  // An item equal to the data does not stop the search; the place returned is behind all equals.
  return FindFirst(list, [=](const Item* item) { return compare(item->dataAddress, data, context) > 0; });
}

void ForEachItem(const List* list, TLItemFunction function, void* context) {
  if (list == nullptr || function == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr;) {
    // Read before the call, so `function` may delete the current item, but it must not delete the
    // next one.
    Item* next = item->next;
    function(item->dataAddress, context);
    item = next;
  }
}

bool IsListsWithDataInCommon(const List* a, const List* b) {
  if (a == nullptr) return false;
  for (const Item* item = a->firstItem; item != nullptr; item = item->next) {
    // Addresses are compared, not contents, and `b` is walked for each item of `a`, so the time
    // grows with the product of the two lengths.
    if (FindFirstItemLinkedToData(b, item->dataAddress) != nullptr) return true;
  }
  return false;
}

bool IsMultipleReferencesToData(const List* list) {
  if (list == nullptr) return false;
  for (const Item* item = list->firstItem; item != nullptr; item = item->next) {
    for (const Item* other = item->next; other != nullptr; other = other->next) {
      if (other->dataAddress == item->dataAddress) return true;
    }
  }
  return false;
}

u32 CountMarkedItems(const List* list) {
  u32 count = 0;
  if (list == nullptr) return 0;
  for (const Item* item = list->firstItem; item != nullptr; item = item->next) count += IsItemMarked(item);
  return count;
}

Item* FindFirstMarkedItem(const List* list) { return FindFirst(list, IsItemMarked); }

Item* FindFirstUnMarkedItem(const List* list) {
  return FindFirst(list, [](const Item* item) { return !IsItemMarked(item); });
}

u32 FindIndexOfFirstMarkedItem(const List* list) { return IndexOfFirst(list, IsItemMarked); }

bool IsAnyItemMarkedInList(const List* list) { return FindFirstMarkedItem(list) != nullptr; }

void UnMarkAllItemsInList(List* list) {
  if (list == nullptr) return;
  for (Item* item = list->firstItem; item != nullptr; item = item->next) UnMarkItem(item);
}

// ---- Sorting ---------------------------------------------------------------

void SortShortList(List* list, TLCompareFunction compare, void* context) {
  if (list == nullptr || compare == nullptr) return;
  // Bubble sort over the links: an item that sorts after its neighbour swaps
  // with it and is compared again at its new place; equal items never swap.
  for (u32 pass = 1; pass < list->itemCount; ++pass) {
    bool swapped = false;
    Item* item = list->firstItem;
    for (u32 pair = 0; pair < list->itemCount - pass && item != nullptr && item->next != nullptr; ++pair) {
      Item* next = item->next;
      if (compare(item->dataAddress, next->dataAddress, context) >= 1) {
        // Moves `item` behind `next` by changing links, so pointers to the items stay valid.
        // `item` is kept for the next round, where it meets its new neighbour.
        ExchangeItems(list, item, next);
        swapped = true;
      } else {
        item = next;
      }
    }
    if (!swapped) break;
  }
}

void SortList(List* list, TLCompareFunction compare, void* context) {
  if (list == nullptr || list->itemCount < 2) return;
  SortShortList(list, compare, context);
}

void SortListAlphabetically(List* list) { SortList(list, CompareAsStrings, nullptr); }

// The address of the parameter serves as the context. This works because the sort has finished
// before the function returns.
void SortListAsBinaryData(List* list, u32 length) { SortList(list, CompareAsRecords, &length); }

void SortListByDataAddress(List* list) { SortList(list, CompareAsAddresses, nullptr); }

void SortListDescending(List* list, TLCompareFunction compare, void* context) {
  // The ascending sort keeps equal items in their order, and the reversal then turns that order
  // round, so equal items come out last first.
  SortList(list, compare, context);
  ReverseList(list);
}
