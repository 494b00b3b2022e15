// The folder tree's items: the roots from the volumes, which subfolders are
// hidden, the root ".hidden" list, the search by path and renames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FileSystemItem.h"
#include "NotificationNames.h"
#include "Support/WidgetTestSupport.h"
#include "PipeWatchdog.h"
#include "TestFolders.h"

namespace
{
// Runs FileSystemItem against real folders, links and pipes in a temporary directory and compares
// its answers with the disk. The fixture makes that directory the volume and the place of the root
// ".hidden" list before each test, since roots, volumes, observer and window are static state
// shared by the whole process. Tests reach items through the root tree by path, or build one
// directly with no parent. Lists are read lazily, so asking for a child count is itself a step
// that changes state and reports to the observer. The two recorders turn such reports into strings
// and pairs that are compared in order.
FPlatformVolume ItemTestVolume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    volume.fsType = "ext4";
    return volume;
}

// Records what the items tell a model.
class ItemRecordingObserver : public FileSystemItemObserver
{
public:
    // SetObserver hands back the observer it replaces. Keeping it lets the destructor put it back,
    // so recorders must go away in the reverse order of their creation, as scoped locals do.
    ItemRecordingObserver() { m_previous = FileSystemItem::SetObserver(this); }
    ~ItemRecordingObserver() override { FileSystemItem::SetObserver(m_previous); }
    // Events are taken from the "will" calls, while the "did" calls stay empty, so each change
    // appears once. A first read of folder "a" with one subfolder gives "add a 1", and the row
    // variants name the position instead of a count.
    void willAddChildren(FileSystemItem& item, int count) override { events.push_back("add " + item.real_name() + " " + std::to_string(count)); }
    void didAddChildren(FileSystemItem&) override {}
    void willRemoveChildren(FileSystemItem& item, int count) override { events.push_back("remove " + item.real_name() + " " + std::to_string(count)); }
    void didRemoveChildren(FileSystemItem&) override {}
    void willReleaseRootItems() override { events.push_back("release roots"); }
    void didReleaseRootItems() override {}
    void willRemoveChild(FileSystemItem& item, int row) override { events.push_back("remove " + item.real_name() + " row " + std::to_string(row)); }
    void didRemoveChild(FileSystemItem&) override {}
    void willInsertChild(FileSystemItem& item, int row) override { events.push_back("insert " + item.real_name() + " row " + std::to_string(row)); }
    void didInsertChild(FileSystemItem&) override {}
    std::vector<std::string> events;

private:
    FileSystemItemObserver* m_previous;
};

// Records the renames registered for undo.
class ItemRecordingWindow : public FileSystemItemWindow
{
public:
    // Unlike the observer above, no earlier window is remembered: the destructor leaves none set.
    ItemRecordingWindow() { FileSystemItem::SetWindow(this); }
    ~ItemRecordingWindow() override { FileSystemItem::SetWindow(nullptr); }
    void registerRenameUndo(const std::string& newPath, const std::u16string& oldName) override
    {
        undos.push_back({newPath, oldName});
    }
    std::vector<std::pair<std::string, std::u16string>> undos;
};

// A private folder as the only volume, with its own root ".hidden" list.
class FileSystemItemTest : public ::testing::Test
{
protected:
    // Roots left from an earlier test are released before the volumes change, so that the next
    // request builds them from this fixture's folder. The folder already exists here because
    // members are constructed before SetUp runs.
    void SetUp() override
    {
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting(m_root.Path());
        FPlatformVolumes::OverrideForTesting({ItemTestVolume("Test", m_root.Path())});
    }
    // Undoes static settings that would outlive the fixture, including the mount test that just
    // some tests install. The items go first, while the folder they describe is still on disk, as
    // m_root is destroyed after TearDown.
    void TearDown() override
    {
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting("");
        FileSystemItem::SetMountPointTestForTesting(nullptr);
        FPlatformVolumes::OverrideForTesting({});
    }
    // Creates one level, so parents must be made first, and a name that already exists counts as a
    // failure. EXPECT is used because ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    std::string Make(const std::string& relative)
    {
        const std::string path = m_root / relative;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    // Asking for the count reads the list if it has not been read yet, so this helper is no
    // passive look: it can cause "add" events and make hasChildrenList() true.
    static std::vector<std::string> ChildNames(FileSystemItem& item)
    {
        std::vector<std::string> names;
        for (int i = 0; i < item.numberOfChildren(); ++i)
            names.push_back(item.childAtIndex(i)->real_name());
        return names;
    }
    FileSystemItem* Root()
    {
        FileSystemItem* root = FileSystemItem::rootItemOfIndex(0);
        EXPECT_NE(root, nullptr);
        return root;
    }

    // Both the volume's mount point and the base for relative lines in the root ".hidden" list.
    lvtest::TempFolder m_root;
};

TEST_F(FileSystemItemTest, RootsAreTheVolumesInOrderNamedByVolume)
{
    FileSystemItem::releaseRootItems();
    FPlatformVolumes::OverrideForTesting({ItemTestVolume("Computer", "/"), ItemTestVolume("Backup", "/media/u/Backup")});
    ASSERT_EQ(FileSystemItem::numberOfRootItem(), 2);
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(0)->fullPath(), "/");
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(0)->name(), u"Computer");
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(1)->fullPath(), "/media/u/Backup");
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(1)->name(), u"Backup");
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(1)->parent(), nullptr);
    // An index equal to the count and a negative one both give null instead of being clamped to a
    // valid root.
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(2), nullptr);
    EXPECT_EQ(FileSystemItem::rootItemOfIndex(-1), nullptr);
}

TEST_F(FileSystemItemTest, ChildrenLeaveOutWhatTheRulesHide)
{
    // Nearly every name below is there for a single rule, so a name that wrongly shows up in the
    // result points to the rule that failed.
    const std::string d = Make("d");
    Make("e");
    Make("elsewhere");
    for (const char* name : {".x", "listedAbs", "listedRel", "inDotHidden", "mount", "homeMount", "visible"})
        Make(std::string("d/") + name);
    Make("e/hiddenTarget");
    // One line gives an absolute path, the other a path relative to the folder set in SetUp. Both
    // end in a newline because this list drops an unended last line.
    ASSERT_TRUE(lvtest::WriteFile(m_root / ".hidden", d + "/listedAbs\nd/listedRel\n"));
    // The last name has no newline and must still count, unlike in the root list. The link it
    // names points to a visible folder, so nothing but this line can hide it.
    ASSERT_TRUE(lvtest::WriteFile(d + "/.hidden", "inDotHidden\nlinkToInvisible"));
    ASSERT_TRUE(lvtest::WriteFile(m_root / "e/.hidden", "hiddenTarget\n"));
    ASSERT_TRUE(lvtest::WriteFile(d + "/file.txt", "x"));
    ASSERT_EQ(symlink((m_root / "nowhere").c_str(), (d + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink((m_root / "elsewhere").c_str(), (d + "/linkToDir").c_str()), 0);
    // The link's own name is listed nowhere. It is hidden because its target is listed in the
    // ".hidden" of the target's folder, "e".
    ASSERT_EQ(symlink((m_root / "e/hiddenTarget").c_str(), (d + "/linkToTargetHidden").c_str()), 0);
    ASSERT_EQ(symlink((m_root / "elsewhere").c_str(), (d + "/linkToInvisible").c_str()), 0);
    ASSERT_EQ(symlink((d + "/file.txt").c_str(), (d + "/linkToFile").c_str()), 0);
    // Mount points are hidden, but not the user's home folder.
    lvtest::ScopedEnv home("HOME", (d + "/homeMount").c_str());
    // Answers true for both names, so homeMount can stay visible just because HOME, set above,
    // points to it.
    FileSystemItem::SetMountPointTestForTesting(
        [d](const std::string& path) { return path == d + "/mount" || path == d + "/homeMount"; });

    FileSystemItem folder(d, nullptr);
    // The names are compared unsorted, so the order counts too: linkToDir was created last yet
    // comes before "visible".
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"homeMount", "linkToDir", "visible"}));
    FileSystemItem* link = folder.childAtIndex(1);
    EXPECT_TRUE(link->isDir());
    // A link to a folder keeps its own path and parent; the target's path does not replace them.
    EXPECT_EQ(link->fullPath(), d + "/linkToDir");
    EXPECT_EQ(link->parent(), &folder);
    EXPECT_FALSE(link->isFilePackage());
    EXPECT_TRUE(folder.hasChild());
}

TEST_F(FileSystemItemTest, HasChildLooksAtFewerRulesThanChildren)
{
    const std::string onlyMount = Make("onlyMount");
    Make("onlyMount/mnt");
    const std::string onlyFiles = Make("onlyFiles");
    ASSERT_TRUE(lvtest::WriteFile(onlyFiles + "/a.jpg", "x"));
    const std::string onlyDots = Make("onlyDots");
    Make("onlyDots/.cache");
    const std::string onlyInvisible = Make("onlyInvisible");
    Make("onlyInvisible/secret");
    ASSERT_TRUE(lvtest::WriteFile(onlyInvisible + "/.hidden", "secret\n"));
    FileSystemItem::SetMountPointTestForTesting([&](const std::string& path) { return path == onlyMount + "/mnt"; });

    FileSystemItem mount(onlyMount, nullptr);
    // hasChild() does not ask the mount test, so it can say yes for a folder whose list then turns
    // out empty. Dot names and the folder's ".hidden" are respected by both, as the loop below
    // shows.
    EXPECT_TRUE(mount.hasChild());
    EXPECT_EQ(mount.numberOfChildren(), 0);
    for (const std::string& path : {onlyFiles, onlyDots, onlyInvisible})
    {
        FileSystemItem item(path, nullptr);
        EXPECT_FALSE(item.hasChild()) << path;
        // A folder with nothing to show has an empty list, whereas a plain file has a null one.
        // Callers can tell the two apart.
        ASSERT_NE(item.children(), nullptr) << path;
        EXPECT_EQ(item.numberOfChildren(), 0) << path;
    }
    // Not a folder: no children list at all.
    FileSystemItem file(onlyFiles + "/a.jpg", nullptr);
    EXPECT_FALSE(file.isDir());
    EXPECT_EQ(file.children(), nullptr);
    EXPECT_FALSE(file.hasChild());
}

TEST_F(FileSystemItemTest, RootHiddenListTakesLongLinesWholeAndDropsAnUnendedLastLine)
{
    const std::string folder = Make("lists");
    const std::string longLine(1500, 'a');
    ASSERT_TRUE(lvtest::WriteFile(folder + "/.hidden", "short\n" + longLine + "\nunended"));
    FileSystemItem::SetHiddenFileFolderForTesting(folder);
    const std::vector<std::string>* list = FileSystemItem::GetHiddenPath(folder);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (std::vector<std::string>{"short", longLine}));
    // False means hidden: CheckHiddenFile answers whether a path may be shown. None of these paths
    // was created, so the answer comes from the list alone.
    EXPECT_FALSE(FileSystemItem::CheckHiddenFile(folder + "/" + longLine));
    EXPECT_FALSE(FileSystemItem::CheckHiddenFile(folder + "/short"));
    EXPECT_TRUE(FileSystemItem::CheckHiddenFile(folder + "/unended"));

    // Without the file nothing is hidden, and the file is looked for again.
    const std::string other = Make("other");
    FileSystemItem::SetHiddenFileFolderForTesting(other);
    EXPECT_EQ(FileSystemItem::GetHiddenPath(other), nullptr);
    EXPECT_TRUE(FileSystemItem::CheckHiddenFile(other + "/x"));
    ASSERT_TRUE(lvtest::WriteFile(other + "/.hidden", "x\n"));
    EXPECT_FALSE(FileSystemItem::CheckHiddenFile(other + "/x"));
}

// A folder's ".hidden" comes from cards, sticks and shares: a named pipe
// there (itself or behind a link) is never waited on, and of a list only
// its first mebibyte is read.
TEST_F(FileSystemItemTest, HiddenListsAreReadOnlyFromRegularFilesAndOnlySoFar)
{
    const std::string pipe = m_root / "pipe";
    // Opening a pipe for reading normally blocks until a writer opens it, and no writer is meant
    // to come here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A name listed at the start, one past the bound, and the line the bound
    // cuts, which is no name.
    const std::size_t bound = std::size_t{1} << 20;
    // The filler puts the bound inside "cut". "early" and its newline take 6 bytes and the filler
    // 1048567, making 1048573; the newline and "cu" then reach 1048576 exactly. The "t" and the
    // whole "late" line lie beyond it, so both folders must stay visible.
    std::string longList = "early\n";
    longList += std::string(bound - longList.size() - 3, '#') + "\ncut";
    longList += "\nlate\n";
    const struct
    {
        const char* what;
        // Returns void so that the ASSERT macros can be used inside the lambdas.
        std::function<void(const std::string& list)> make;
        // Must be written in sorted order, because the names found are sorted before the
        // comparison.
        std::vector<std::string> shown;
    } cases[] = {
        {"a named pipe", [&](const std::string& list) { ASSERT_EQ(mkfifo(list.c_str(), 0600), 0); },
         {"cut", "early", "late"}},
        {"a link to a named pipe", [&](const std::string& list) { ASSERT_EQ(symlink(pipe.c_str(), list.c_str()), 0); },
         {"cut", "early", "late"}},
        {"a list longer than the bound",
         [&](const std::string& list) { ASSERT_TRUE(lvtest::WriteFile(list, longList)); }, {"cut", "late"}},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = Make("f" + std::to_string(++n));
        for (const char* name : {"early", "late", "cut"})
            Make("f" + std::to_string(n) + "/" + name);
        c.make(folder + "/.hidden");
        // Set up before the item reads anything. It gets both paths because the pipe sits at the
        // list's own path in the first case and behind a link in the second.
        lvtest::PipeWatchdog watchdog({folder + "/.hidden", pipe});
        FileSystemItem item(folder, nullptr);
        // Both calls belong under the watchdog, since hasChild() consults the folder's ".hidden"
        // on its own, apart from the reading of the children.
        const bool hasChild = item.hasChild();
        std::vector<std::string> shown = ChildNames(item);
        EXPECT_TRUE(watchdog.Done()) << "the tree waited on the pipe";
        EXPECT_TRUE(hasChild);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(FileSystemItemTest, FindItemByPathFindsRootsAndVisibleFoldersOnly)
{
    Make("a");
    Make("a/b");
    Make("a/.hid");
    Make("a/.hid/deep");
    FileSystemItem* root = Root();
    EXPECT_EQ(FileSystemItem::findItemByPath(m_root.Path()), root);
    // The search goes down through the tree's own items, so the result is linked to the root by
    // its parents: b, then a, then root.
    FileSystemItem* b = FileSystemItem::findItemByPath(m_root / "a/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fullPath(), m_root / "a/b");
    EXPECT_EQ(b->parent()->parent(), root);
    // "deep" has an ordinary name, but its parent is hidden, so the search cannot pass through it.
    EXPECT_EQ(FileSystemItem::findItemByPath(m_root / "a/.hid/deep"), nullptr);
    EXPECT_EQ(FileSystemItem::findItemByPath(m_root / "a/none"), nullptr);
    EXPECT_EQ(FileSystemItem::findItemByPath("/elsewhere/entirely"), nullptr);
}

TEST_F(FileSystemItemTest, ReloadDataReadsOnlyListsAlreadyRead)
{
    Make("a");
    Make("a/one");
    ItemRecordingObserver observer;
    FileSystemItem* a = FileSystemItem::findItemByPath(m_root / "a");
    ASSERT_NE(a, nullptr);
    // Drops whatever the search for "a" reported, leaving the events of "a" itself.
    observer.events.clear();
    a->reloadData();
    EXPECT_FALSE(a->hasChildrenList());
    EXPECT_TRUE(observer.events.empty());

    EXPECT_EQ(a->numberOfChildren(), 1);
    Make("a/two");
    a->reloadData();
    EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"one", "two"}));
    // The first read adds one child. The reload then removes the whole list and adds two, although
    // "one" never left the disk; syncChildren() is the gentler way, tested next.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"add a 1", "remove a 1", "add a 2"}));
    FileSystemItem::releaseRootItems();
    EXPECT_EQ(observer.events.back(), "release roots");
}

// Syncing keeps the children that stay (with their own children), takes out
// those that went and puts new ones in their place, one row at a time.
TEST_F(FileSystemItemTest, SyncChildrenChangesOnlyWhatChangedOnDisk)
{
    for (const char* name : {"a", "a/b", "a/b/deep", "a/d", "a/f"})
        Make(name);
    ItemRecordingObserver observer;
    FileSystemItem* a = FileSystemItem::findItemByPath(m_root / "a");
    ASSERT_NE(a, nullptr);
    a->syncChildren();
    EXPECT_FALSE(a->hasChildrenList()) << "a list never read is not read";
    ASSERT_EQ(ChildNames(*a), (std::vector<std::string>{"b", "d", "f"}));
    FileSystemItem* b = a->childAtIndex(0);
    FileSystemItem* f = a->childAtIndex(2);
    // Reads b's list now, so that the check after the sync can show it survived.
    ASSERT_EQ(b->numberOfChildren(), 1);
    ASSERT_EQ(rmdir((m_root / "a/d").c_str()), 0);
    Make("a/c");
    Make("a/e");
    Make("a/g");
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the sync. Being no folder, it must cause no event.
    std::ofstream(m_root / "a/file.txt") << "not a folder";
    observer.events.clear();

    a->syncChildren();
    EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"b", "c", "e", "f", "g"}));
    // Each row is the position at that moment. From b, d, f, removing row 1 leaves b, f; c goes in
    // at 1, e at 2 giving b, c, e, f, and g at 4.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"remove a row 1", "insert a row 1", "insert a row 2",
                                                         "insert a row 4"}));
    EXPECT_EQ(a->childAtIndex(0), b) << "a folder that stays keeps its item";
    EXPECT_EQ(a->childAtIndex(3), f);
    EXPECT_TRUE(b->hasChildrenList()) << "and its children";
    EXPECT_EQ(a->childAtIndex(1)->parent(), a);

    observer.events.clear();
    a->syncChildren();
    EXPECT_TRUE(observer.events.empty()) << "nothing changed";
}

TEST_F(FileSystemItemTest, ChangeNameNeverReplacesAndRefusesNamesThatLeaveTheFolder)
{
    Make("a");
    Make("a/inside");
    Make("full");
    ASSERT_TRUE(lvtest::WriteFile(m_root / "full/f", "x"));
    // The telling case: a plain rename() would silently replace an empty folder, so EEXIST here
    // needs more than the system call's own refusal.
    Make("empty");
    ASSERT_TRUE(lvtest::WriteFile(m_root / "file", "x"));
    FileSystemItem* a = FileSystemItem::findItemByPath(m_root / "a");
    ASSERT_NE(a, nullptr);
    // Loads the list so that the check after the loop can show that refused renames leave it in
    // place.
    ASSERT_EQ(a->numberOfChildren(), 1);
    ItemRecordingWindow window;
    lvtest::NotificationRecorder renamed(kNote_FolderRenamedNotification);

    const struct
    {
        // The name with an embedded null is built with an explicit length of 3; without it the
        // string would end after "x" and be a valid name.
        std::u16string name;
        int error;
    } cases[] = {
        {u"full", EEXIST}, {u"empty", EEXIST}, {u"file", EEXIST}, {u"", EINVAL},
        {u".", EINVAL},    {u"..", EINVAL},    {u"../x", EINVAL}, {u"x/y", EINVAL},
        {std::u16string(u"x\0y", 3), EINVAL},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(a->ChangeName(c.name), c.error);
        EXPECT_EQ(a->fullPath(), m_root / "a");
        EXPECT_EQ(a->name(), u"a");
    }
    EXPECT_TRUE(a->hasChildrenList());
    EXPECT_EQ(lvtest::ListNames(m_root.Path()), (std::vector<std::string>{"a", "empty", "file", "full"}));
    EXPECT_TRUE(lvtest::Exists(m_root / "a/inside"));
    EXPECT_TRUE(lvtest::Exists(m_root / "empty"));
    EXPECT_TRUE(lvtest::Exists(m_root / "full/f"));
    // Would exist if the name had been cut at its null character and the rename carried out.
    EXPECT_FALSE(lvtest::Exists(m_root / "x"));
    EXPECT_TRUE(renamed.Seen().empty());
    EXPECT_TRUE(window.undos.empty());
    // A volume's own folder is never renamed.
    EXPECT_EQ(Root()->ChangeName(u"other"), EINVAL);
}

TEST_F(FileSystemItemTest, ChangeNamePostsOnceAndUndoPutsTheOldNameBack)
{
    Make("a");
    Make("a/inside");
    FileSystemItem* a = FileSystemItem::findItemByPath(m_root / "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->numberOfChildren(), 1);
    ItemRecordingWindow window;
    lvtest::NotificationRecorder renamed(kNote_FolderRenamedNotification);

    ASSERT_EQ(a->ChangeName(u"Bilder é"), 0);
    // The UTF-16 name reaches the disk as UTF-8, where é is the two bytes C3 A9.
    EXPECT_EQ(a->fullPath(), m_root / "Bilder \xC3\xA9");
    EXPECT_EQ(a->name(), u"Bilder é");
    EXPECT_FALSE(a->hasChildrenList()); // read again when next asked for
    EXPECT_TRUE(lvtest::Exists(m_root / "Bilder \xC3\xA9/inside"));
    ASSERT_EQ(renamed.Seen().size(), 1u);
    EXPECT_EQ(renamed.Seen()[0].object.Sender(), a);
    EXPECT_EQ(renamed.Seen()[0].Text(kInfo_OldPath), FPlatformPath::DecodeName(m_root / "a"));
    EXPECT_EQ(renamed.Seen()[0].Text(kInfo_NewPath), FPlatformPath::DecodeName(m_root / "Bilder \xC3\xA9"));
    ASSERT_EQ(window.undos.size(), 1u);
    // The new path and the old name are just the arguments ChangeNameOfPath takes, so the entry
    // can be replayed as it is.
    EXPECT_EQ(window.undos[0].first, m_root / "Bilder \xC3\xA9");
    EXPECT_EQ(window.undos[0].second, u"a");

    // The undo renames the same item back.
    ASSERT_EQ(FileSystemItem::ChangeNameOfPath(window.undos[0].first, window.undos[0].second), 0);
    EXPECT_EQ(a->fullPath(), m_root / "a");
    EXPECT_EQ(a->name(), u"a");
    EXPECT_TRUE(lvtest::Exists(m_root / "a/inside"));
    // The undo is an ordinary rename and posts its own notification.
    EXPECT_EQ(renamed.Seen().size(), 2u);

    // A folder the tree does not hold is renamed on disk alone.
    Make("a/.loose");
    // The leading dot keeps this folder out of the tree, so there is no item to update. The rename
    // is still announced, but without a sender, as the last check shows.
    ASSERT_EQ(FileSystemItem::ChangeNameOfPath(m_root / "a/.loose", u"found"), 0);
    EXPECT_TRUE(lvtest::Exists(m_root / "a/found"));
    EXPECT_TRUE(renamed.Seen().back().object.IsNone());
}
}
