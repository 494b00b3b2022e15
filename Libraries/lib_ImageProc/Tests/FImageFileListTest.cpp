// The image file list: scanning folders (on disk and on a stand-in camera)
// with a real manager, sorting, filtering, statistics, selection and removal.
#include "FImageFileList.h"

#include "ImageFileListTestSupport.h"
#include "LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tiffio.h>
#include <vector>

using namespace lvtest;

namespace
{
using Strings = std::vector<std::string>;

// Each test gets a fresh manager and an empty list, with real files created in the fixture's own
// folder. Tests that need no files use plain TEST and build their entries with Append instead.
class ListTest : public LoaderTest
{
protected:
    // The trailing slash marks the URL as a folder; the test with a missing folder builds its URL
    // the same way.
    FUnicodeStr Folder() const { return DiskURL(m_folder.Path() + "/"); }

    // Sizes are read back from disk, so the expected totals hold whatever number of bytes the
    // TIFF, JPEG and raw writers produce.
    int64_t Size(const std::string& name) const { return int64_t(ReadFileBytes(Native(name)).size()); }

    // a.k7r, b.tif and c.JPG, which are listed, and d.jpg.txt, e and an
    // empty f.k7r, which are not.
    void MakeMixedFolder()
    {
        MakeK7R(K7RRecipe::SmallBasic(), "a.k7r");
        MakeTiff("b.tif", 40, 30, COMPRESSION_NONE);
        // The upper-case extension shows that accepting a file does not depend on case.
        MakeJpeg("c.JPG", 24, 16);
        // Only the last extension counts: ".jpg" in the middle of the name does not get this file
        // listed.
        Put("d.jpg.txt", Bytes(100, 'd'));
        Put("e", Bytes(100, 'e'));
        // The extension is an accepted one, so only the size of 0 keeps this file out.
        Put("f.k7r", Bytes());
    }

    // Declared before the list, so the list is destroyed while the manager still exists.
    ManagerPtr m_Manager{FIPManager::Create()};
    FImageFileList m_List;
};

TEST_F(ListTest, StartsEmptyByNameAscendingShowingAll)
{
    // Later tests rely on these defaults: they expect name order and full visibility without
    // setting either.
    EXPECT_EQ(m_List.m_eSortMethod, FImageFileListEntry::kSortByName);
    EXPECT_FALSE(m_List.m_bSortDescending);
    EXPECT_EQ(m_List.m_eFilter, FImageFileList::kFilterAll);
    EXPECT_FALSE(m_List.m_bShowOnlyRaw);
    EXPECT_EQ(m_List.m_pFirst, nullptr);
    EXPECT_EQ(m_List.m_pLast, nullptr);
    EXPECT_EQ(m_List.m_iNumFiles, 0);
}

TEST_F(ListTest, FindFilesListsAcceptedNonEmptyImageFiles)
{
    MakeMixedFolder();
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    // FindFiles sorts its result itself; no call to Sort is needed after a scan.
    EXPECT_EQ(Names(m_List), (Strings{"a.k7r", "b.tif", "c.JPG"}));
    EXPECT_EQ(m_List.m_iNumFiles, 3);
    // The two 100-byte files that are not listed must not show up in this total.
    EXPECT_EQ(m_List.m_llTotalBytes, Size("a.k7r") + Size("b.tif") + Size("c.JPG"));
    for (FImageFileListEntry* e = m_List.m_pFirst; e != nullptr; e = e->m_pNext)
        EXPECT_TRUE(e->m_bVisible);
    EXPECT_TRUE(m_List.m_pFirst->m_bRawFile);
    EXPECT_EQ(m_List.m_pFirst->m_pNext->m_iCols, 40) << "properties are read";

    // Starting from -1 shows that GetDirInfo writes both results rather than adding to them or
    // leaving them alone.
    int32_t count = -1;
    int64_t bytes = -1;
    ASSERT_TRUE(FImageFileList::GetDirInfo(Folder(), count, bytes));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes, m_List.m_llTotalBytes);

    // A new scan replaces the content, in the order set before it.
    m_List.SetSortReverseState(true);
    // Three names and not six: the entries of the first scan are gone. The direction set
    // beforehand is applied by the scan.
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    EXPECT_EQ(Names(m_List), (Strings{"c.JPG", "b.tif", "a.k7r"}));
}

TEST_F(ListTest, OnTheCameraOnlyRawFilesAreListedWhileAllAreCounted)
{
    MakeMixedFolder();
    // The same folder seen through the camera scheme, so the sizes on disk remain the reference.
    const FUnicodeStr camera = CameraURL(Folder());
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), camera));
    EXPECT_EQ(Names(m_List), (Strings{"a.k7r"}));
    // The entry keeps the camera form of its URL, not the disk path behind it.
    EXPECT_EQ(m_List.m_pFirst->m_usURL, CameraURL(URL("a.k7r")));

    int32_t count = 0;
    int64_t bytes = 0;
    ASSERT_TRUE(FImageFileList::GetDirInfo(camera, count, bytes));
    // On a camera this count can exceed the length of the list, here 3 against 1, so it must not
    // be taken for m_iNumFiles.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes, Size("a.k7r") + Size("b.tif") + Size("c.JPG"));
}

TEST_F(ListTest, AFolderThatDoesNotOpenEmptiesTheList)
{
    MakeMixedFolder();
    // Filled first, so that the empty list below can only come from the failed scan.
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    const FUnicodeStr missing = DiskURL(Native("missing") + "/");
    EXPECT_FALSE(m_List.FindFiles(m_Manager.get(), missing));
    EXPECT_EQ(m_List.m_pFirst, nullptr);
    EXPECT_EQ(m_List.m_pLast, nullptr);
    EXPECT_EQ(m_List.m_iNumFiles, 0);
    EXPECT_EQ(m_List.m_llTotalBytes, 0);

    // Preset to 5 to show that a failing call still writes 0 to both results.
    int32_t count = 5;
    int64_t bytes = 5;
    EXPECT_FALSE(FImageFileList::GetDirInfo(missing, count, bytes));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bytes, 0);
    // A scheme that is not known fails as well, not just a missing folder.
    EXPECT_FALSE(FImageFileList::GetDirInfo(FUnicodeStr("nowhere://x/"), count, bytes));
}

TEST_F(ListTest, SortingByTypePutsRawFilesFirstThenTheExtensionsInTextOrder)
{
    MakeK7R(K7RRecipe::SmallBasic(), "z.k7r");
    MakeJpeg("a.jpg", 24, 16);
    MakeJpeg("b.jpeg", 24, 16);
    MakeTiff("c.tif", 40, 30, COMPRESSION_NONE);
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    m_List.SetSortMethod(FImageFileListEntry::kSortByType);
    EXPECT_EQ(Names(m_List), (Strings{"a.jpg", "b.jpeg", "c.tif", "z.k7r"})) << "setting the method does not sort";
    m_List.Sort();
    // Raw files get the key "AAAA", which comes before the extensions; "JPEG" precedes "JPG"
    // because E comes before G. The name is only compared within one type.
    EXPECT_EQ(Names(m_List), (Strings{"z.k7r", "b.jpeg", "a.jpg", "c.tif"}));

    // Files without a capture time come first by date.
    m_List.SetSortMethod(FImageFileListEntry::kSortByDate);
    m_List.Sort();
    // The type sort left z.k7r in front, so its place at the end must come from this sort.
    EXPECT_EQ(Names(m_List), (Strings{"a.jpg", "b.jpeg", "c.tif", "z.k7r"}));
}

TEST_F(ListTest, EqualSizesSortByNameAsTextAndDescendingIsTheExactReverse)
{
    MakeJpeg("IMG2.jpg", 24, 16);
    MakeJpeg("IMG10.jpg", 24, 16);
    MakeJpeg("big.jpg", 64, 48);
    // The tie is a precondition: if the two sizes differed, the name would never decide and the
    // test would prove nothing.
    ASSERT_EQ(Size("IMG2.jpg"), Size("IMG10.jpg"));
    ASSERT_GT(Size("big.jpg"), Size("IMG2.jpg"));
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    m_List.SetSortMethod(FImageFileListEntry::kSortBySize);
    m_List.Sort();
    // Names compare as text, not by number: at the first difference "1" is less than "2", so IMG10
    // comes before IMG2.
    EXPECT_EQ(Names(m_List), (Strings{"IMG10.jpg", "IMG2.jpg", "big.jpg"}));
    m_List.SetSortReverseState(true);
    EXPECT_EQ(Names(m_List), (Strings{"IMG10.jpg", "IMG2.jpg", "big.jpg"})) << "setting the direction does not sort";
    m_List.Sort();
    // Descending turns the ties round too: IMG2 now precedes IMG10 although their sizes are equal.
    EXPECT_EQ(Names(m_List), (Strings{"big.jpg", "IMG2.jpg", "IMG10.jpg"}));
}

TEST_F(ListTest, GetAllPropsReadsEveryEntryAgain)
{
    MakeMixedFolder();
    ASSERT_TRUE(m_List.FindFiles(m_Manager.get(), Folder()));
    // Overwriting the widths found by the scan makes sure that the values checked below were read
    // again.
    for (FImageFileListEntry* e = m_List.m_pFirst; e != nullptr; e = e->m_pNext)
        e->m_iCols = -1;
    m_List.GetAllProps(m_Manager.get());
    EXPECT_EQ(m_List.m_pFirst->m_iCols, int32_t(K7RRecipe::kMinRawSide - 16));
    // In name order the second entry is b.tif and the last c.JPG; 40 and 24 are the widths they
    // were created with.
    EXPECT_EQ(m_List.m_pFirst->m_pNext->m_iCols, 40);
    EXPECT_EQ(m_List.m_pLast->m_iCols, 24);
}

// Keys are compared as text, so numbers are padded with zeros to 12 digits: without padding "10"
// would sort before "9". The name at the end breaks ties.
TEST(ImageFileListKeys, EachMethodPutsItsFactFirstAndTheNameLast)
{
    FImageFileListEntry e;
    e.SetImageURL("disk://Computer/cf/IMG_7.jpeg");
    e.m_llFileSize = 3'000'000'000;  // beyond 32 bits
    // 100,000 x 50,000 is 5,000,000,000 pixels, more than 32 bits hold, so the product must be
    // formed in 64 bits. Method 5 writes it as 005000000000, then the 50,000 of m_iRows as
    // 000000050000.
    e.m_iCols = 100'000;
    e.m_iRows = 50'000;
    const struct
    {
        // A plain int, so that the table can also hold 9, a method for which the key must be
        // empty.
        int method;
        const char* key;
    } cases[] = {
        {0, ""},
        {1, "IMG_7.jpeg"},
        {2, "000000000000IMG_7.jpeg"},
        {3, "003000000000IMG_7.jpeg"},
        {4, "JPEGIMG_7.jpeg"},
        {5, "005000000000000000050000IMG_7.jpeg"},
        {9, ""},
    };
    for (const auto& c : cases)
    {
        // An old key must not survive: the methods that expect "" have to clear it.
        e.m_usSortKey = "stale";
        e.SetSort(FImageFileListEntry::etSortingMethod(c.method));
        EXPECT_EQ(Ascii(e.m_usSortKey), c.key) << c.method;
    }
    // As a signed 32-bit number this would be negative and spoil the padded key.
    e.m_uiCaptureTime = 4'000'000'000u;  // after 2038
    e.SetSort(FImageFileListEntry::kSortByDate);
    EXPECT_EQ(Ascii(e.m_usSortKey), "004000000000IMG_7.jpeg");
    // The raw flag outranks the extension: the name still ends in .jpeg, yet the key starts with
    // "AAAA".
    e.m_bRawFile = true;
    e.SetSort(FImageFileListEntry::kSortByType);
    EXPECT_EQ(Ascii(e.m_usSortKey), "AAAAIMG_7.jpeg");
}

TEST(ImageFileListSort, ManyEntriesSortByTheirKeysAndTheReverse)
{
    FImageFileList list;
    std::mt19937 rng(25);
    // Only seven sizes (0 to 6000) for 5000 entries, so there are many ties and the name decides
    // often. Name and size may both repeat.
    for (int i = 0; i < 5000; ++i)
        Append(list, "IMG_" + std::to_string(rng() % 100000) + ".k7r", int64_t(rng() % 7) * 1000);
    list.SetSortMethod(FImageFileListEntry::kSortBySize);
    list.Sort();
    const Strings ascending = Names(list);
    ASSERT_EQ(ascending.size(), 5000u);
    EXPECT_EQ(list.m_iNumFiles, 5000);
    // Counts neighbouring pairs in the wrong order, so a broken sort gives one failure and not
    // thousands. Pairs equal in size and name count as ordered.
    int disorder = 0;
    // Reading e->m_pNext at once needs a list that is not empty, which the size assertion above
    // ensures.
    for (const FImageFileListEntry* e = list.m_pFirst; e->m_pNext != nullptr; e = e->m_pNext)
    {
        const FImageFileListEntry* n = e->m_pNext;
        disorder += n->m_llFileSize < e->m_llFileSize ||
                    (n->m_llFileSize == e->m_llFileSize &&
                     FUnicodeStr::CompareFUnicodeStrings(e->m_usFilename, n->m_usFilename) > 0);
    }
    EXPECT_EQ(disorder, 0);

    list.SetSortReverseState(true);
    list.Sort();
    Strings descending = Names(list);
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(descending, ascending);
}

// Keys that compare equal keep their order: method 0, and names that the
// collation takes as one (composed and decomposed, full and normal width).
TEST(ImageFileListSort, EqualKeysKeepTheirOrder)
{
    FImageFileList list;
    // The letter e followed by a combining acute accent, against the single character é below. The
    // closing 0 ends the string, as no length is passed along.
    const unsigned short decomposed[] = {'e', 0x0301, '.', 'j', 'p', 'g', 0};
    const unsigned short composed[] = {0x00E9, '.', 'j', 'p', 'g', 0};
    const unsigned short wide[] = {0xFF21, '.', 'j', 'p', 'g', 0};
    FImageFileListEntry* e1 = Append(list, "x");
    FImageFileListEntry* e2 = Append(list, "x");
    FImageFileListEntry* a1 = Append(list, "x");
    FImageFileListEntry* a2 = Append(list, "A.jpg");
    // The names are replaced after appending, so Sort has to build its keys anew from
    // m_usFilename.
    e1->m_usFilename = decomposed;
    e2->m_usFilename = composed;
    a1->m_usFilename = wide;
    // The rest depends on the collation treating these pairs as equal; otherwise the order would
    // not test ties.
    ASSERT_EQ(FUnicodeStr::CompareFUnicodeStrings(e1->m_usFilename, e2->m_usFilename), 0);
    ASSERT_EQ(FUnicodeStr::CompareFUnicodeStrings(a1->m_usFilename, a2->m_usFilename), 0);

    // Compares entries by address, since names that collate as equal could not show which of the
    // two comes first.
    const auto order = [&list] {
        std::vector<FImageFileListEntry*> entries;
        for (FImageFileListEntry* e = list.m_pFirst; e != nullptr; e = e->m_pNext)
            entries.push_back(e);
        return entries;
    };
    list.Sort();
    EXPECT_EQ(order(), (std::vector<FImageFileListEntry*>{a1, a2, e1, e2}));
    list.SetSortReverseState(true);
    list.Sort();
    // Descending is the ascending result read backwards, so equal keys swap places: a1, a2, e1, e2
    // becomes e2, e1, a2, a1.
    EXPECT_EQ(order(), (std::vector<FImageFileListEntry*>{e2, e1, a2, a1}));
    // Ascending again from the reversed list: equal keys keep that order.
    list.SetSortReverseState(false);
    list.Sort();
    EXPECT_EQ(order(), (std::vector<FImageFileListEntry*>{a2, a1, e2, e1}));

    list.SetSortMethod(FImageFileListEntry::kSortNone);
    const auto before = order();
    list.Sort();
    EXPECT_EQ(order(), before);
}

TEST(ImageFileListSort, QuickSortStringsSortsTheRangeAndMovesTheEntriesAlong)
{
    FArray<FUnicodeStr> keys;
    for (const char* key : {"d", "c", "e", "a", "b", "f"})
        keys.m_Vector.emplace_back(key);
    FImageFileListEntry e[6];
    std::vector<FImageFileListEntry*> entries{&e[0], &e[1], &e[2], &e[3], &e[4], &e[5]};
    // Both bounds are inclusive: positions 1 to 4 (c, e, a, b) are sorted, while d and f stay
    // although d belongs after c.
    QuickSortStrings(keys, entries.data(), 1, 4);
    Strings sorted;
    for (const FUnicodeStr& key : keys.m_Vector)
        sorted.push_back(Ascii(key));
    EXPECT_EQ(sorted, (Strings{"d", "a", "b", "c", "e", "f"}));
    // The pointers follow their keys: "a" stood at position 3, so &e[3] is now at position 1.
    EXPECT_EQ(entries, (std::vector<FImageFileListEntry*>{&e[0], &e[3], &e[4], &e[1], &e[2], &e[5]}));
}

TEST(ImageFileListSort, AListOfOneEntryIsLeftAlone)
{
    FImageFileList list;
    FImageFileListEntry* only = Append(list, "a.k7r");
    only->m_usSortKey = "stale";
    list.SetSortReverseState(true);
    EXPECT_TRUE(list.Sort());
    EXPECT_EQ(list.m_pFirst, only);
    EXPECT_EQ(list.m_pLast, only);
    // Sort returns before it builds keys when there is nothing to order, so a key may be out of
    // date after a successful sort.
    EXPECT_EQ(Ascii(only->m_usSortKey), "stale");
    EXPECT_EQ(list.m_iNumFiles, 1);
}

TEST(ImageFileListFilter, FiltersAndTheRawOnlyFlagDecideVisibility)
{
    FImageFileList list;
    FImageFileListEntry* markedRaw = Append(list, "marked.k7r");
    markedRaw->m_bMarked = true;
    FImageFileListEntry* lockedRaw = Append(list, "locked.k7r");
    lockedRaw->m_bLocked = true;
    FImageFileListEntry* jpeg = Append(list, "plain.jpg");
    FImageFileListEntry* markedJpeg = Append(list, "marked.jpg");
    markedJpeg->m_bMarked = true;
    const auto visible = [&list] {
        Strings names;
        for (const FImageFileListEntry* e = list.m_pFirst; e != nullptr; e = e->m_pNext)
            if (e->m_bVisible)
                names.push_back(Ascii(e->m_usFilename));
        return names;
    };
    // The cases share one list and their order matters. Marked comes first because a new list
    // already has kFilterAll, and setting the value it has recomputes nothing.
    const struct
    {
        FImageFileList::etFilter filter;
        bool rawOnly;
        Strings shown;
    } cases[] = {
        {FImageFileList::kFilterMarked, false, {"marked.k7r", "marked.jpg"}},
        {FImageFileList::kFilterAll, false, {"marked.k7r", "locked.k7r", "plain.jpg", "marked.jpg"}},
        {FImageFileList::kFilterUnmarked, false, {"locked.k7r", "plain.jpg"}},
        {FImageFileList::kFilterUnmarked, true, {"locked.k7r"}},
        {FImageFileList::kFilterLocked, true, {"locked.k7r"}},
        {FImageFileList::kFilterUnlocked, false, {"marked.k7r", "plain.jpg", "marked.jpg"}},
        {FImageFileList::kFilterAll, true, {"marked.k7r", "locked.k7r"}},
    };
    for (const auto& c : cases)
    {
        // From the third case to the fourth only this flag changes, and from the fourth to the
        // fifth only the filter, so each setter must apply both conditions.
        list.SetShowOnlyBzkFiles(c.rawOnly);
        list.SetFilterMethod(c.filter);
        EXPECT_EQ(visible(), c.shown) << "filter " << c.filter << (c.rawOnly ? ", raw only" : "");
    }
    EXPECT_EQ(list.GetFirstVisibleImage(), markedRaw);

    // The value it has already recomputes nothing; a new one does at once.
    jpeg->m_bVisible = true;
    // Raw only is still on, so a recomputation would hide plain.jpg again; the flag set by hand
    // survives only if nothing is done.
    list.SetFilterMethod(FImageFileList::kFilterAll);
    EXPECT_TRUE(jpeg->m_bVisible);
    list.SetShowOnlyBzkFiles(false);
    // A filter outside 1 to 5 leaves the flags as they are.
    lockedRaw->m_bVisible = false;
    list.SetFilterMethod(FImageFileList::etFilter(9));
    EXPECT_EQ(visible(), (Strings{"marked.k7r", "plain.jpg", "marked.jpg"}));
    // The unknown filter is still set: the two JPEGs are hidden, but locked.k7r, hidden by hand,
    // is not brought back.
    list.SetShowOnlyBzkFiles(true);
    EXPECT_EQ(visible(), (Strings{"marked.k7r"})) << "raw only still hides";
    markedRaw->m_bVisible = false;
    EXPECT_EQ(list.GetFirstVisibleImage(), nullptr);
}

TEST(ImageFileListStats, SelectionCountsAtTheNextUpdateAndTotalsAre64Bit)
{
    FImageFileList list;
    // Two files of 3,000,000,000 bytes add up to more than 32 bits hold, so a narrower total would
    // wrap.
    Append(list, "a.k7r", 3'000'000'000);
    FImageFileListEntry* b = Append(list, "b.k7r", 3'000'000'000);
    b->m_bMarked = true;
    Append(list, "c.jpg", 5);
    list.UpdateStats();
    EXPECT_EQ(list.m_iNumFiles, 3);
    EXPECT_EQ(list.m_llTotalBytes, 6'000'000'005);
    EXPECT_EQ(list.m_iNumMarked, 1);
    EXPECT_EQ(list.m_llMarkedBytes, 3'000'000'000);
    EXPECT_EQ(list.m_iNumSelected, 0);

    EXPECT_TRUE(list.SetSelect("disk://Computer/images/c.jpg", true));
    EXPECT_TRUE(list.SetSelect("disk://Computer/images/a.k7r", true));
    // An entry is found by its whole URL; an unknown one gives false and, as the count of 2 below
    // shows, selects nothing.
    EXPECT_FALSE(list.SetSelect("disk://Computer/images/none.jpg", true));
    EXPECT_EQ(list.m_iNumSelected, 0) << "until UpdateStats";
    list.UpdateStats();
    EXPECT_EQ(list.m_iNumSelected, 2);
    EXPECT_EQ(list.m_llSelectedBytes, 3'000'000'005);

    EXPECT_EQ(list.FindByURL("disk://Computer/images/b.k7r"), b);
    EXPECT_EQ(list.FindByURL("disk://Computer/images/none.jpg"), nullptr);
}

TEST(ImageFileListRemove, RemovingUnlinksTheEntryWhereverItStands)
{
    FImageFileList list;
    // Sizes are powers of two, so each total tells which entries remain: 13 is 1 + 4 + 8, all but
    // b.
    FImageFileListEntry* a = Append(list, "a.jpg", 1);
    FImageFileListEntry* b = Append(list, "b.jpg", 2);
    Append(list, "c.jpg", 4);
    FImageFileListEntry* d = Append(list, "d.jpg", 8);
    list.RemoveEntry(b);
    EXPECT_EQ(Names(list), (Strings{"a.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(list.m_llTotalBytes, 13);
    // After the middle entry come the first and the last, where m_pFirst and m_pLast must move,
    // and then the only one left, where both become null.
    list.RemoveEntry(a);
    list.RemoveEntry(d);
    EXPECT_EQ(Names(list), (Strings{"c.jpg"}));
    list.RemoveEntry(list.m_pFirst);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);
    EXPECT_EQ(list.m_iNumFiles, 0);
    // No call to UpdateStats is made here: RemoveEntry brings the totals up to date itself.
    EXPECT_EQ(list.m_llTotalBytes, 0);

    // The removals have just emptied the list, so this also shows that it can be filled again.
    Append(list, "e.jpg", 16);
    list.RemoveEntry(nullptr);
    EXPECT_EQ(list.m_llTotalBytes, 16) << "a null entry only updates the statistics";
}
}  // namespace
