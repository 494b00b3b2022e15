/*
 * Keeps the images of one folder as a doubly linked list of entries that it owns, with counters
 * and a visibility flag on each entry. FindFiles scans the folder, reads the properties of each
 * accepted file through the manager and inserts the entry in sort order. UpdateStats recomputes
 * counters and visibility from the entries, and the filter setters rely on it. Changing the sort
 * method or direction moves no entries: the new order appears when Sort is called.
 */
#include "FImageFileList.h"

#include "FFileSpace.h"
#include "FIFolder.h"
#include "HandleGuard.h"
#include "PathUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
bool IsAcceptedExtension(const FUnicodeStr& ext)
{
    for (const char* accepted : {".k7r", ".tif", ".tiff", ".jpg", ".jpeg"})
        if (ext.StrICmp(accepted) == 0)
            return true;
    return false;
}

bool IsRawExtension(const FUnicodeStr& ext)
{
    return ext.StrICmp(".k7r") == 0;
}

bool IsCameraURL(const FUnicodeStr& url)
{
    static const char kScheme[] = "camera:";
    const char* text = url.GetASCIIString();
    // The size of kScheme includes the terminating zero, so exactly 7 characters are compared. A
    // shorter text fails at its own terminator, before anything behind it is read.
    for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
    {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kScheme[i])
            return false;
    }
    return true;
}

// The URL of the file `name` in the folder `folderURL`.
FUnicodeStr FileURL(const FUnicodeStr& folderURL, const FUnicodeStr& name)
{
    FArray<FUnicodeStr> parts;
    FFileSpace::URLSplitPath(folderURL.GetUnicodeString(), parts);
    parts.m_Vector.push_back(name);
    FUnicodeStr url;
    FFileSpace::URLJoinPath(parts, url);
    return url;
}

// Calls use(url, extension, size) for every file of the folder whose
// extension is accepted and whose size is above 0, in the folder's order.
// The files' URLs are built on the given URL, or on the folder handle's own
// when `handleURL` is set. False when the folder does not open.
template <class Use>
bool ForEachNonEmptyImageFile(const FUnicodeStr& folderURL, bool handleURL, Use&& use)
{
    FUnicodeStr fileName;
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(folderURL.GetUnicodeString(), fileName, false));
    if (folder.Get() == nullptr)
        return false;
    const FUnicodeStr base = handleURL ? folder->GetURL() : folderURL;
    FArray<FUnicodeStr> names;
    folder->FindFiles(names);
    for (const FUnicodeStr& name : names.m_Vector)
    {
        FUnicodeStr ext;
        if (!GetFilenameExt(name, ext) || !IsAcceptedExtension(ext))
            continue;
        const FUnicodeStr url = FileURL(base, name);
        const uint64_t size = FFileSpace::GetFileSize(url.GetUnicodeString());
        if (size != 0)
            use(url, ext, size);
    }
    return true;
}

// Whether the filter lets an entry through; unknown filters decide nothing.
bool Passes(FImageFileList::etFilter filter, const FImageFileListEntry& e, bool& decided)
{
    decided = true;
    switch (filter)
    {
    case FImageFileList::kFilterAll: return true;
    case FImageFileList::kFilterMarked: return e.m_bMarked;
    case FImageFileList::kFilterUnmarked: return !e.m_bMarked;
    case FImageFileList::kFilterLocked: return e.m_bLocked;
    case FImageFileList::kFilterUnlocked: return !e.m_bLocked;
    default: decided = false; return false;
    }
}
}  // namespace

// Sorts positions first to last, both included, of keys and entries in step. Indices are sorted by
// key and both arrays are then rebuilt from them, so equal keys keep their order. Keys {c, a, b}
// over 0 to 2 give the order {1, 2, 0}, and the entry at 1 comes first.
void QuickSortStrings(FArray<FUnicodeStr>& keys, FImageFileListEntry** entries, int first, int last)
{
    if (first >= last)
        return;
    std::vector<int> order(size_t(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        return FUnicodeStr::CompareFUnicodeStrings(keys.m_Vector[size_t(a)], keys.m_Vector[size_t(b)]) < 0;
    });
    // The results are collected in copies, because writing straight back would overwrite elements
    // that are still to be read.
    std::vector<FUnicodeStr> sortedKeys;
    std::vector<FImageFileListEntry*> sortedEntries;
    sortedKeys.reserve(order.size());
    sortedEntries.reserve(order.size());
    for (int i : order)
    {
        sortedKeys.push_back(keys.m_Vector[size_t(i)]);
        sortedEntries.push_back(entries[i]);
    }
    for (size_t i = 0; i < order.size(); ++i)
    {
        keys.m_Vector[size_t(first) + i] = sortedKeys[i];
        entries[size_t(first) + i] = sortedEntries[i];
    }
}

FImageFileList::FImageFileList()
    : m_eSortMethod(FImageFileListEntry::kSortByName),
      m_bSortDescending(false),
      m_eFilter(kFilterAll),
      m_bShowOnlyRaw(false),
      m_pFirst(nullptr),
      m_pLast(nullptr),
      m_iNumFiles(0),
      m_llTotalBytes(0),
      m_iNumMarked(0),
      m_llMarkedBytes(0),
      m_iNumSelected(0),
      m_llSelectedBytes(0)
{
}

FImageFileList::~FImageFileList()
{
    priDeleteAll();
}

// Empties the list and frees its entries but leaves the counters as they were, so a caller that
// goes on using the list has to run UpdateStats, as FindFiles does.
void FImageFileList::priDeleteAll()
{
    FImageFileListEntry* entry = m_pFirst;
    m_pFirst = nullptr;
    m_pLast = nullptr;
    while (entry != nullptr)
    {
        FImageFileListEntry* next = entry->m_pNext;
        delete entry;
        entry = next;
    }
}

bool FImageFileList::FindFiles(FIPManager* pIpMgr, const FUnicodeStr& folderURL)
{
    priDeleteAll();
    UpdateStats();
    const bool onCamera = IsCameraURL(folderURL);
    return ForEachNonEmptyImageFile(folderURL, false, [&](const FUnicodeStr& url, const FUnicodeStr& ext, uint64_t) {
        // On a camera only .k7r files are listed, although the folder walk also accepts TIFF and
        // JPEG.
        if (onCamera && !IsRawExtension(ext))
            return;
        auto entry = std::make_unique<FImageFileListEntry>();
        entry->SetImageURL(url);
        // False here means the file could not be opened or queried, and the unique_ptr frees the
        // entry. A failed properties request still gives true, so such a file is listed with
        // default values.
        if (!entry->GetProps(pIpMgr))
            return;
        priInsertEntrySorted(entry.release());
        // Run for each insertion, so counters and visibility are already right while GetProps
        // drives the manager for the next file.
        UpdateStats();
    });
}

bool FImageFileList::GetDirInfo(const FUnicodeStr& folderURL, int32_t& count, int64_t& bytes)
{
    count = 0;
    bytes = 0;
    return ForEachNonEmptyImageFile(folderURL, true, [&](const FUnicodeStr&, const FUnicodeStr&, uint64_t size) {
        ++count;
        // The sum stops at INT64_MAX instead of overflowing, since no more than the remaining room
        // is added. With 10 bytes of room left, a file of 25 bytes adds 10.
        bytes += int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX) - uint64_t(bytes)));
    });
}

// Refreshes the entries where they stand. Counters, visibility and order stay as they were until
// UpdateStats or Sort runs.
void FImageFileList::GetAllProps(FIPManager* pIpMgr)
{
    for (FImageFileListEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pNext)
        entry->GetProps(pIpMgr);
}

void FImageFileList::UpdateStats()
{
    m_iNumFiles = m_iNumMarked = m_iNumSelected = 0;
    m_llTotalBytes = m_llMarkedBytes = m_llSelectedBytes = 0;
    for (FImageFileListEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        // The raw-only switch comes before the filter: a marked JPEG stays hidden under
        // kFilterMarked while the switch is on.
        if (m_bShowOnlyRaw && !entry->m_bRawFile)
        {
            entry->m_bVisible = false;
        }
        else
        {
            bool decided = false;
            const bool visible = Passes(m_eFilter, *entry, decided);
            // With a filter that Passes does not know, the entry keeps the visibility it had.
            if (decided)
                entry->m_bVisible = visible;
        }
        // Hidden entries are counted as well; visibility has no effect on the totals.
        ++m_iNumFiles;
        m_llTotalBytes += entry->m_llFileSize;
        if (entry->m_bMarked)
        {
            ++m_iNumMarked;
            m_llMarkedBytes += entry->m_llFileSize;
        }
        if (entry->m_bSelected)
        {
            ++m_iNumSelected;
            m_llSelectedBytes += entry->m_llFileSize;
        }
    }
}

void FImageFileList::SetShowOnlyBzkFiles(bool rawOnly)
{
    if (rawOnly == m_bShowOnlyRaw)
        return;
    m_bShowOnlyRaw = rawOnly;
    UpdateStats();
}

void FImageFileList::SetFilterMethod(etFilter filter)
{
    if (filter == m_eFilter)
        return;
    m_eFilter = filter;
    UpdateStats();
}

void FImageFileList::SetSortReverseState(bool descending)
{
    if (descending == m_bSortDescending)
        return;
    m_bSortDescending = descending;
    UpdateStats();
}

void FImageFileList::SetSortMethod(FImageFileListEntry::etSortingMethod method)
{
    if (method == m_eSortMethod)
        return;
    m_eSortMethod = method;
    UpdateStats();
}

bool FImageFileList::Sort()
{
    // This step sorts in ascending order. A descending list is then made by reversing the links,
    // which also reverses entries with equal keys.
    priSortList(m_eSortMethod);
    if (m_bSortDescending && m_pFirst != nullptr && m_pFirst != m_pLast)
    {
        // After the swap m_pPrev holds the former next entry, so stepping through it still moves
        // forward in the old order.
        for (FImageFileListEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pPrev)
            std::swap(entry->m_pPrev, entry->m_pNext);
        std::swap(m_pFirst, m_pLast);
    }
    UpdateStats();
    return true;
}

// Takes the list apart into a table, sorts the table together with freshly built keys and links
// the entries again in table order. The entries themselves are neither copied nor freed, so
// pointers to them stay valid.
bool FImageFileList::priSortList(FImageFileListEntry::etSortingMethod method)
{
    if (m_pFirst == nullptr || m_pFirst == m_pLast)
        return true;
    FArray<FUnicodeStr> keys;
    std::vector<FImageFileListEntry*> table;
    for (FImageFileListEntry* entry = m_pFirst; entry != nullptr;)
    {
        FImageFileListEntry* next = entry->m_pNext;
        entry->SetSort(method);
        keys.m_Vector.push_back(entry->m_usSortKey);
        entry->m_pPrev = entry->m_pNext = nullptr;
        table.push_back(entry);
        entry = next;
    }
    QuickSortStrings(keys, table.data(), 0, int(table.size()) - 1);
    m_pFirst = m_pLast = nullptr;
    for (FImageFileListEntry* entry : table)
    {
        entry->m_pPrev = m_pLast;
        if (m_pLast != nullptr)
            m_pLast->m_pNext = entry;
        else
            m_pFirst = entry;
        m_pLast = entry;
    }
    return true;
}

// Takes ownership of the entry. The list must already be in the order given by m_eSortMethod and
// m_bSortDescending, and the new key has to be built first because the search compares keys.
void FImageFileList::priInsertEntrySorted(FImageFileListEntry* entry)
{
    entry->SetSort(m_eSortMethod);
    entry->m_pPrev = entry->m_pNext = nullptr;
    const auto atOrAbove = [entry](const FImageFileListEntry* other) {
        return FUnicodeStr::CompareFUnicodeStrings(other->m_usSortKey, entry->m_usSortKey) >= 0;
    };
    // A key equal to existing ones goes before them in ascending order and after them in
    // descending order, so each order mirrors the other.
    if (!m_bSortDescending)
    {
        // Before the first entry whose key is at or above the new one.
        FImageFileListEntry* next = m_pFirst;
        while (next != nullptr && !atOrAbove(next))
            next = next->m_pNext;
        entry->m_pNext = next;
        // With keys A and C, a new B finds C as next and takes A as previous. If no key is at or
        // above the new one, it goes behind m_pLast, which is null in an empty list, and the code
        // below then sets both ends.
        entry->m_pPrev = next != nullptr ? next->m_pPrev : m_pLast;
    }
    else
    {
        // After the last entry whose key is at or above the new one.
        FImageFileListEntry* prev = m_pLast;
        while (prev != nullptr && !atOrAbove(prev))
            prev = prev->m_pPrev;
        entry->m_pPrev = prev;
        entry->m_pNext = prev != nullptr ? prev->m_pNext : m_pFirst;
    }
    if (entry->m_pPrev != nullptr)
        entry->m_pPrev->m_pNext = entry;
    else
        m_pFirst = entry;
    if (entry->m_pNext != nullptr)
        entry->m_pNext->m_pPrev = entry;
    else
        m_pLast = entry;
}

// The entry must belong to this list. It is unlinked and deleted, so the caller's pointer is dead
// afterwards. Null removes nothing but still refreshes the counters.
void FImageFileList::RemoveEntry(FImageFileListEntry* entry)
{
    if (entry != nullptr)
    {
        if (entry->m_pPrev != nullptr)
            entry->m_pPrev->m_pNext = entry->m_pNext;
        else
            m_pFirst = entry->m_pNext;
        if (entry->m_pNext != nullptr)
            entry->m_pNext->m_pPrev = entry->m_pPrev;
        else
            m_pLast = entry->m_pPrev;
        delete entry;
    }
    UpdateStats();
}

FImageFileListEntry* FImageFileList::FindByURL(const FUnicodeStr& url)
{
    for (FImageFileListEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pNext)
        if (FFileSpace::URLEqu(entry->m_usURL, url))
            return entry;
    return nullptr;
}

// Sets the flag only; the selection counters follow at the next UpdateStats. False when no entry
// has this URL.
bool FImageFileList::SetSelect(const FUnicodeStr& url, bool selected)
{
    FImageFileListEntry* entry = FindByURL(url);
    if (entry == nullptr)
        return false;
    entry->m_bSelected = selected;
    return true;
}

// Relies on the visibility flags left by the last UpdateStats and returns the first match in list
// order, or null when everything is hidden.
FImageFileListEntry* FImageFileList::GetFirstVisibleImage()
{
    for (FImageFileListEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pNext)
        if (entry->m_bVisible)
            return entry;
    return nullptr;
}
