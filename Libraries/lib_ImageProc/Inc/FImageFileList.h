// FImageFileList: the image files of one folder, each an FImageFileListEntry,
// in a doubly linked list that the list owns. The main window keeps one for
// the images folder of the attached camera: it fills it with FindFiles,
// counts a folder cheaply with GetDirInfo, applies the grid's sort order,
// filter and selection, and deletes files through it; the import windows walk
// its entries from m_pFirst along m_pNext and read its statistics directly.
//
// The list takes no lock: one thread at a time uses it. FindFiles and
// GetAllProps drive the given manager from the calling thread.
//
// Accepted files (extension compared without regard to ASCII case): ".k7r",
// ".tif", ".tiff", ".jpg", ".jpeg". On the camera (a URL beginning with
// "camera:" in any case) FindFiles lists the raw files only.
#pragma once

#include "FArray.h"
#include "FImageFileListEntry.h"
#include "FUnicodeStr.h"

#include <cstdint>

class FIPManager;

class FImageFileList
{
public:
    // Which entries are visible.
    enum etFilter : int32_t
    {
        kFilterAll = 1,
        kFilterMarked = 2,
        kFilterUnmarked = 3,
        kFilterLocked = 4,
        kFilterUnlocked = 5,
    };

    // Empty: sorted by name, ascending, every entry visible, raw and other
    // files alike.
    FImageFileList();
    // Deletes the entries.
    ~FImageFileList();

    FImageFileList(const FImageFileList&) = delete;
    FImageFileList& operator=(const FImageFileList&) = delete;

    // Rebuilds the list from the folder: every accepted, non-empty file whose
    // properties `pIpMgr` reads, inserted in the current order. False, with
    // the list empty, when the folder cannot be opened.
    bool FindFiles(FIPManager* pIpMgr, const FUnicodeStr& folderURL);
    // Counts the accepted non-empty files of a folder (on the camera too,
    // TIFF and JPEG included) and adds up their sizes. False, with both 0,
    // when the folder cannot be opened.
    static bool GetDirInfo(const FUnicodeStr& folderURL, int32_t& count, int64_t& bytes);
    // GetProps of every entry, in list order.
    void GetAllProps(FIPManager* pIpMgr);
    // Recomputes every entry's visible flag and the statistics.
    void UpdateStats();

    // Each stores its value and, when it changed, calls UpdateStats. The sort
    // method and direction take effect at the next Sort.
    void SetShowOnlyBzkFiles(bool rawOnly);
    void SetFilterMethod(etFilter filter);
    void SetSortReverseState(bool descending);
    void SetSortMethod(FImageFileListEntry::etSortingMethod method);

    // Orders the list by the sort method and direction (entries with equal
    // keys keep their order, and a descending order is the exact reverse of
    // the ascending one), then calls UpdateStats. Returns true.
    bool Sort();

    // Unlinks and deletes an entry of this list, then calls UpdateStats; a
    // null entry only calls UpdateStats.
    void RemoveEntry(FImageFileListEntry* entry);
    // The first entry with the URL (FFileSpace::URLEqu), or null.
    FImageFileListEntry* FindByURL(const FUnicodeStr& url);
    // Sets the selected flag of the first entry with the URL; false when
    // there is none. The statistics follow at the next UpdateStats.
    bool SetSelect(const FUnicodeStr& url, bool selected);
    // The first visible entry, or null.
    FImageFileListEntry* GetFirstVisibleImage();

    FImageFileListEntry::etSortingMethod m_eSortMethod;
    bool m_bSortDescending;
    etFilter m_eFilter;
    bool m_bShowOnlyRaw;
    FImageFileListEntry* m_pFirst;  // owned, with every entry after it
    FImageFileListEntry* m_pLast;

    // Statistics (UpdateStats): all entries, marked ones, selected ones.
    int32_t m_iNumFiles;
    int64_t m_llTotalBytes;
    int32_t m_iNumMarked;
    int64_t m_llMarkedBytes;
    int32_t m_iNumSelected;
    int64_t m_llSelectedBytes;

private:
    // The ascending order by `method`; a list of fewer than two entries is
    // left as it is (keys not rebuilt). Returns true.
    bool priSortList(FImageFileListEntry::etSortingMethod method);
    // Links a new entry at its place in the current order.
    void priInsertEntrySorted(FImageFileListEntry* entry);
    void priDeleteAll();
};

// Sorts keys[first .. last] (both included) ascending by the locale's
// collation (FUnicodeStr::CompareFUnicodeStrings) and moves entries[first ..
// last] with them. Keys that compare equal keep their order.
void QuickSortStrings(FArray<FUnicodeStr>& keys, FImageFileListEntry** entries, int first, int last);
