// Doubly linked lists of item records that point at data owned elsewhere.
//
// List and item records come from two process-wide pools made by
// InitializeTLList, which must run before any other list call (calls made
// before it get null). Items never own their data: deleting an item or a list
// frees only the records, except where a function says otherwise.
// A list is not locked by these functions: callers that share a list between
// threads lock its lock record (or TheTLListLock) around their work.
#pragma once

#include "TLLockOS.h"
#include "TLMem.h"
#include "TLTypes.h"

struct Item {
  Item* next;           // null at the end (must stay the first field)
  Item* prior;          // null at the start
  void* bufferAddress;  // start of the block holding the data
  void* dataAddress;    // the data the item stands for
  u32 bufferSize;       // size of the block (buffer lists)
  u32 dataSize;         // bytes of data in use
  s32 dataType;         // a caller's type code
  u8 itemFlags[4];      // bit 0 of itemFlags[0]: the item mark
};

struct List {
  Item* firstItem;  // null for an empty list (must stay the first field)
  Item* lastItem;   // null for an empty list
  u32 itemCount;
  u32 listFlags;    // bit 0: the list mark
  LLock lock;       // made by MakeList, removed by DeleteList
};

// A position in a list, filled by ToFirstItem/ToLastItem.
struct ItemCursor {
  Item* item;
  List* list;
};

// compare(item data, data, context): greater than 0 when the item's data sorts
// after `data`.
using TLCompareFunction = s32 (*)(const void* itemData, const void* data, void* context);
using TLItemFunction = void (*)(void* data, void* context);

extern u32 IsTLListSetUp;
extern MemoryPoolFX* TheItemRecordPool;
extern MemoryPoolFX* TheListRecordPool;
extern u32 CountOfListsInUse;
extern u32 CountOfItemsInUse;
extern LLock TheTLListLock;

// ---- Set-up ----------------------------------------------------------------
void InitializeTLList();
// Deletes both pools, and every list and item with them.
void CleanUpTLList();
void MakeFreeItems(u32 n);
void EnsureEnoughFreeItems(u32 n);
void DumpListSystemStatus();

// ---- Lists -----------------------------------------------------------------
List* MakeList();
void DeleteList(List* list);
void EmptyList(List* list);
void MarkListAsEmpty(List* list);
List* MakeListWithItems(u32 n);
List* DuplicateList(List* list);
List* DuplicateMarkedItems(List* list);
// Moves every item of `b` to the end of `a`, ORs b's list flags into a's and
// deletes `b`, also when `b` is empty or `a` is null; `b` must not be used
// afterwards. Nothing happens when `a` equals `b`. Returns `a`.
List* JoinLists(List* a, List* b);
// Moves every item of `b` to the end of `a` and ORs the flags; `b` stays,
// empty. Returns `a`.
List* AppendItems(List* a, List* b);
// Deletes every list that an item's data address points at, then the list.
void DeleteListOfLists(List* list);
// Frees (FreeMemoryOS) every item's buffer, or its data when the buffer
// address is null, then deletes the list.
void DeleteListOfDynamicData(List* list);
void MarkList(List* list);
void UnMarkList(List* list);
bool IsListMarked(const List* list);
u32 IsAnyItemsInList(const List* list);
void ReverseList(List* list);
void SetSizeOfItemsInList(List* list, u32 size);
// Debug check; reports a broken list through the debug break and returns it.
List* ValidateList(List* list, u32 most);

// ---- Items -----------------------------------------------------------------
Item* MakeItem();
Item* MakeItemForData(void* data);
Item* MakeChainOfItems(u32 n);
Item* DuplicateItem(const Item* item);
void DeleteItem(Item* item);
void DeleteItems(Item* item);
void MarkItem(Item* item);
void UnMarkItem(Item* item);
bool IsItemMarked(const Item* item);
void MarkItemAsFirst(Item* item);
void MarkItemAsLast(Item* item);
bool IsItemFirst(const Item* item);
bool IsItemLast(const Item* item);
bool IsItemAlone(const Item* item);
bool IsTheDataMatching(const Item* item, u32 offset, u32 length, const void* bytes);
s32 CompareRecords(const void* a, const void* b, u32 length);

// ---- Cursor ----------------------------------------------------------------
Item* ToFirstItem(List* list, ItemCursor* cursor);
Item* ToLastItem(List* list, ItemCursor* cursor);
Item* ToNextItem(ItemCursor* cursor);
Item* ToPriorItem(ItemCursor* cursor);

// ---- Insertion (InsertData* make the item as MakeItemForData does and return
// it, null when no item record can be made) ----------------------------------
Item* InsertItemFirstInList(List* list, Item* item);
Item* InsertItemLastInList(List* list, Item* item);
// A null `before` means at the end.
Item* InsertItemBeforeItemInList(List* list, Item* before, Item* item);
// A null `after` means at the start.
Item* InsertItemAfterItemInList(List* list, Item* after, Item* item);
Item* InsertDataFirstInList(List* list, void* data);
Item* InsertDataLastInList(List* list, void* data);
Item* InsertDataBeforeItemInList(List* list, Item* before, void* data);
Item* InsertDataAfterItemInList(List* list, Item* after, void* data);
// Before the first item whose compare(item data, data, context) > 0, else at
// the end: a new item goes after the items equal to it.
Item* InsertDataInOrderedList(List* list, void* data, TLCompareFunction compare, void* context);
// Appends `count` bytes to a list of buffers of `bufferSize` bytes each (a
// list is made and stored in *list when it is null). Returns 0, or -1 when
// bufferSize is 0 or memory fails (bytes appended before the failure stay).
s32 AppendDataToBufferList(List** list, u32 bufferSize, const void* bytes, u32 count);

// ---- Extraction and movement -----------------------------------------------
Item* ExtractItemFromList(List* list, Item* item);
Item* ExtractFirstItemFromList(List* list);
Item* ExtractLastItemFromList(List* list);
// Unlinks `n` consecutive items from `first` as one chain (outer links of its
// ends cleared) and returns `first`; null when fewer than `n` items follow.
Item* ExtractItems(List* list, Item* first, u32 n);
Item* ExtractTheItem(ItemCursor* cursor);
List* ExtractMarkedItems(List* list);
void MoveItemToFirst(List* list, Item* item);
void MoveItems(List* from, Item* first, List* to, u32 n);
// Swaps two neighbouring items (in either order); others are left alone.
void ExchangeItems(List* list, Item* a, Item* b);

// ---- Deletion --------------------------------------------------------------
void DeleteMarkedItems(List* list);
void DeleteFirstReferenceToData(List* list, const void* data);
void DeleteAllReferencesToData(List* list, const void* data);
void DeleteDuplicateDataReferences(List* list);
void DeleteDuplicateContentReferences(List* list);
void DeleteDuplicateFieldReferences(List* list, u32 offset, u32 length);

// ---- Search ----------------------------------------------------------------
Item* FindNthItem(const List* list, u32 n);
void* FindDataAddressOfNthItem(const List* list, u32 n);
Item* FindFirstItemLinkedToData(const List* list, const void* data);
Item* FindFirstItemLinkedToBuffer(const List* list, const void* buffer);
u32 FindIndexOfItemLinkedToData(const List* list, const void* data);
Item* FindFirstItemOfSize(const List* list, u32 size);
Item* FindFirstItemOfType(const List* list, s32 type);
Item* FindNextItemOfType(const List* list, const Item* item, s32 type);
Item* FindFirstMatchingItem(const List* list, u32 offset, u32 length, const void* bytes);
// Starts from the item that `start`'s first word points at: an item's next
// item, or a list's first item when `start` is a List.
Item* FindNextMatchingItem(const List* list, const void* start, u32 offset, u32 length,
                           const void* bytes);
Item* FindPlaceInOrderedList(const List* list, const void* data, TLCompareFunction compare,
                             void* context);
void ForEachItem(const List* list, TLItemFunction function, void* context);
bool IsListsWithDataInCommon(const List* a, const List* b);
bool IsMultipleReferencesToData(const List* list);
u32 CountMarkedItems(const List* list);
Item* FindFirstMarkedItem(const List* list);
Item* FindFirstUnMarkedItem(const List* list);
u32 FindIndexOfFirstMarkedItem(const List* list);
bool IsAnyItemMarkedInList(const List* list);
void UnMarkAllItemsInList(List* list);

// ---- Sorting (stable) ------------------------------------------------------
void SortShortList(List* list, TLCompareFunction compare, void* context);
void SortList(List* list, TLCompareFunction compare, void* context);
// By CompareStrings of the data (case-insensitive 8-bit text).
void SortListAlphabetically(List* list);
// By CompareRecords of `length` bytes of the data.
void SortListAsBinaryData(List* list, u32 length);
void SortListByDataAddress(List* list);
void SortListDescending(List* list, TLCompareFunction compare, void* context);
