// Files and folders dropped on a folder of the tree: copied or moved, with
// replace questions answered by the alert responder, replacements that never
// lose the old item on a failure, the progress window, undo and the
// notification of copied names. Each test works in a private folder that
// stands as the only volume; the main window is a recording stand-in.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformVolumes.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "SimpleProgressWindowController.h"
#include "Support/TreeStandInController.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
// Records the values the drop gives its progress window, with the window's
// title and line at each.
class DropProgressSource : public FileSystemDataSource
{
public:
    // The three vectors grow together, one entry for each progress value, so index i in each
    // describes the same step. They keep growing over several drops of one source until a test
    // clears them.
    std::vector<double> progress;
    std::vector<std::string> titles;
    std::vector<std::string> lines;

protected:
    void setDropProgress(SimpleProgressWindowController& window, double value) override
    {
        // The title and line are read before the base class is called, so they are the ones the
        // window already carries when the value arrives. The base call keeps the real window
        // working as it would without the recording.
        progress.push_back(value);
        titles.push_back(window.window()->windowTitle().toStdString());
        lines.push_back(window.messageTF->text().toStdString());
        FileSystemDataSource::setDropProgress(window, value);
    }
};

void DropWrite(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    // The stream is a temporary that is destroyed at the end of this statement, so the content is
    // flushed and the file closed before its mode is set. An existing file is truncated, which
    // lets loops write the same name again.
    std::ofstream(path, std::ios::binary) << content;
    // The mode given when a file is created is narrowed by the umask, whereas chmod sets it
    // exactly. A test that asks for 0640 therefore gets 0640 whatever the umask of the process.
    chmod(path.c_str(), mode);
}

bool DropExists(const std::string& path)
{
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

mode_t DropMode(const std::string& path)
{
    // The structure starts zeroed, so a path that cannot be read gives mode 0 instead of whatever
    // was on the stack.
    struct stat st{};
    stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file with st_mode 0100640 gives 0640.
    return st.st_mode & 07777;
}

FPlatformVolume DropVolume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    return volume;
}

// Gives each test an empty src and dst below one temporary root, and a view made on demand whose
// data source does the drops. The root items, the hidden file folder and the volume list are
// static state that outlives a test, so SetUp replaces them and TearDown resets them. The Trash is
// not private, so it is judged only by its difference from the names noted in SetUp.
class FileSystemDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Items left from an earlier test would describe folders of another root, so they go
        // before the new volume is put in place.
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting(m_root.Path());
        FPlatformVolumes::OverrideForTesting({DropVolume("Test", m_root.Path())});
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        for (const char* name : {"src", "dst"})
            mkdir((m_root / name).c_str(), 0755);
        // Both lists are taken before the test does any work, so each name that appears later is
        // the test's own doing.
        m_trashBefore = TrashNames();
        m_trashInfoBefore = TrashInfoNames();
    }
    void TearDown() override
    {
        // The view goes before the root items, because it works on pointers to items of that tree.
        // The temporary root is a member and lives until the fixture itself is destroyed, after
        // this method.
        m_view.reset();
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting("");
        FPlatformVolumes::OverrideForTesting({});
    }
    FileSystemBrowserOutlineView& View()
    {
        // The view is built at the first call, which comes after SetUp has put the test volume in
        // place. Later calls return the same one, so its data source and undo stack carry over
        // from one drop to the next within a test.
        if (!m_view)
            m_view = std::make_unique<FileSystemBrowserOutlineView>(&m_controller);
        return *m_view;
    }
    FileSystemDataSource& Source() { return *View().fileSystemDataSource(); }
    // Drops with the keys `keys` held.
    int Drop(const std::vector<std::string>& paths, const std::string& destination,
             Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The keys travel apart from the paths, so they are set before every drop; otherwise the
        // keys of the previous case would still apply. The tests expect 1 when all entries were
        // done or needed nothing, 0 when the user stopped, and -1 when an entry failed.
        Source().setDropGesture({keys});
        return Source().DropFileOrFolder(paths, destination);
    }
    // XDG_DATA_HOME must be set for the test process, since a std::string cannot be built from the
    // null pointer getenv returns for an unset variable. Below this folder, files holds the
    // trashed items and info holds one description for each, as the freedesktop.org Trash layout
    // has it.
    static std::string TrashFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }
    static std::vector<std::string> TrashNames() { return lvtest::ListNames(TrashFolder() + "/files"); }
    static std::vector<std::string> TrashInfoNames() { return lvtest::ListNames(TrashFolder() + "/info"); }
    // The contents of the files that went to the Trash during the test.
    std::vector<std::string> NewlyTrashedContents() const
    {
        // New items are recognised by name, because an item may be renamed on its way into the
        // Trash and only its content tells what it was. Equal contents are kept, so two trashed
        // files that both read \"old a\" give two entries.
        std::vector<std::string> contents;
        for (const std::string& name : TrashNames())
            if (std::find(m_trashBefore.begin(), m_trashBefore.end(), name) == m_trashBefore.end())
                contents.push_back(lvtest::ReadFile(TrashFolder() + "/files/" + name));
        // The order of names in the Trash says nothing about the order of trashing, so the
        // contents are sorted and the tests list what they expect in sorted order.
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    // The count is a difference of unsigned sizes, so it holds only while the items noted in SetUp
    // stay in the Trash. An item that was trashed and then put back counts as 0.
    std::size_t NewlyTrashedCount() const { return TrashNames().size() - m_trashBefore.size(); }
    std::string Src(const std::string& name) const { return m_root / ("src/" + name); }
    // Without a name this is the dst folder itself, written without a trailing slash, which suits
    // both its use as a drop destination and the listing of its contents.
    std::string Dst(const std::string& name = "") const { return name.empty() ? m_root / "dst" : m_root / ("dst/" + name); }

    lvtest::TempFolder m_root;
    lvtest::TreeStandInController m_controller;
    std::unique_ptr<FileSystemBrowserOutlineView> m_view;
    // The Trash is the process's: earlier tests may have left items in it,
    // and items whose info file is gone.
    std::vector<std::string> m_trashBefore;
    // Kept apart from the item names because a failed trashing could leave an info file with no
    // item beside it, which the list of items alone would not show.
    std::vector<std::string> m_trashInfoBefore;
};

TEST_F(FileSystemDropTest, TwoConflictsOfThreeAskThreeButtonsFirstAndTwoButtonsLast)
{
    // Answers count buttons from 1000 in the order shown, so one number means different things in
    // the two questions. With three buttons 1000 is Replace All, 1001 Replace and 1002 Abort; with
    // two, 1000 is Replace and 1001 Abort. The second case therefore answers 1001 and then 1000 to
    // say Replace both times.
    const struct
    {
        const char* what;
        std::vector<int> answers;
        std::size_t questions;
    } cases[] = {
        {"Replace All at the first replaces both", {1000}, 1},
        {"Replace at the first, Replace at the last", {1001, 1000}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            DropWrite(Src(name), std::string("new ") + name);
        // Only a.jpg and c.jpg have an old namesake, so b.jpg must pass without a question. At
        // a.jpg another conflict is still to come and Replace All makes sense; at c.jpg none is
        // left and that button is missing.
        DropWrite(Dst("a.jpg"), "old a");
        DropWrite(Dst("c.jpg"), "old c");
        lvtest::AlertResponder alerts;
        for (int answer : c.answers)
            alerts.Answer(answer);
        EXPECT_EQ(Drop({Src("a.jpg"), Src("b.jpg"), Src("c.jpg")}, Dst(), Qt::ControlModifier), 1);
        const auto seen = alerts.Alerts();
        // The count is asserted, not merely expected, since the lines below index into the list
        // and would read past its end if a question were missing.
        ASSERT_EQ(seen.size(), c.questions);
        EXPECT_FALSE(seen[0].sheet) << "application-modal";
        EXPECT_EQ(seen[0].request.message, FLocalizedString::Get("kReplaceMessageTitleCopy"));
        EXPECT_EQ(seen[0].request.informative, u"a.jpg" + FLocalizedString::Get("kReplaceInformativeText"));
        EXPECT_EQ(seen[0].request.buttons, (std::vector<std::u16string>{FLocalizedString::Get("kReplaceAll"),
                                                                        FLocalizedString::Get("kReplace"),
                                                                        FLocalizedString::Get("kAbort")}));
        if (c.questions == 2)
        {
            EXPECT_EQ(seen[1].request.informative, u"c.jpg" + FLocalizedString::Get("kReplaceInformativeText"));
            EXPECT_EQ(seen[1].request.buttons,
                      (std::vector<std::u16string>{FLocalizedString::Get("kReplace"), FLocalizedString::Get("kAbort")}));
        }
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        {
            EXPECT_EQ(lvtest::ReadFile(Dst(name)), std::string("new ") + name);
            EXPECT_TRUE(DropExists(Src(name))) << "copied, not moved";
        }
        EXPECT_EQ(lvtest::ListNames(Dst()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"})) << "no temporary left";
        EXPECT_FALSE(Source().fileOperationWasMove());
        // The folder is emptied and made again so that the next case starts with two conflicts.
        // The b.jpg copied in this round would otherwise be a third one.
        lvtest::TempFolder::Remove(Dst());
        mkdir(Dst().c_str(), 0755);
    }
    // Checked once after both cases: each trashed one \"old a\" and one \"old c\", so four
    // contents are expected, in sorted order.
    EXPECT_EQ(NewlyTrashedContents(), (std::vector<std::string>{"old a", "old a", "old c", "old c"}));
}

TEST_F(FileSystemDropTest, StopAtTheSecondOfThreeKeepsTheFirstAndTouchesNothingElse)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        DropWrite(Src(name), "new");
    DropWrite(Dst("b.jpg"), "old b");
    lvtest::AlertResponder alerts;
    alerts.Answer(1001); // "kAbort" of the two-button question
    // No key is held and both folders are on one file system, so this is a move. The entries are
    // handled in turn: a.jpg has already moved when the question about b.jpg comes up, and
    // stopping there gives 0 without taking a.jpg back.
    EXPECT_EQ(Drop({Src("a.jpg"), Src("b.jpg"), Src("c.jpg")}, Dst()), 0);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.message, FLocalizedString::Get("kReplaceMessageTitleMove"));
    EXPECT_EQ(alerts.Alerts()[0].request.buttons.size(), 2u);
    EXPECT_EQ(lvtest::ReadFile(Dst("a.jpg")), "new");
    EXPECT_FALSE(DropExists(Src("a.jpg"))) << "moved on one volume";
    EXPECT_TRUE(Source().fileOperationWasMove());
    EXPECT_EQ(lvtest::ReadFile(Dst("b.jpg")), "old b");
    EXPECT_TRUE(DropExists(Src("b.jpg")));
    EXPECT_FALSE(DropExists(Dst("c.jpg")));
    EXPECT_TRUE(DropExists(Src("c.jpg")));
    EXPECT_EQ(NewlyTrashedCount(), 0u);
}

TEST_F(FileSystemDropTest, ItemsAlreadyInTheFolderAreLeftAlone)
{
    DropWrite(Src("a.jpg"), "a");
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder copied(kNote_FileCopiedFromDriveNotification);
    // A second data source is tied to the view's outline here, because the one the view owns would
    // not record its progress values.
    DropProgressSource source;
    source.setOutlineView(&View());
    EXPECT_EQ(source.DropFileOrFolder({Src("a.jpg")}, m_root / "src"), 1);
    EXPECT_EQ(source.DropFileOrFolder({Src("a.jpg")}, m_root / "src/"), 1) << "the same folder written otherwise";
    EXPECT_EQ(lvtest::ListNames(m_root / "src"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_TRUE(copied.Seen().empty());
    EXPECT_TRUE(source.progress.empty()) << "no progress window";
}

TEST_F(FileSystemDropTest, FoldersAreMovedOnOneFileSystemAndCopiedFromAnotherOrWithCtrl)
{
    const std::string card = m_root / "card";
    mkdir(card.c_str(), 0755);
    // The card is another file system, as the device numbers would tell it.
    FPlatformFileOps::ScopedFaultForTesting otherFileSystem(
        [&](FPlatformFileOps::Operation op, const std::string& path) {
            // The fault function returns an errno value to make an operation fail, or 0 to let it
            // run. rfind with position 0 is a prefix test: card/Trip matches and is reported as
            // foreign, while src/Trip and dst do not match.
            return op == FPlatformFileOps::Operation::kFileSystem && path.rfind(card + "/", 0) == 0 ? EXDEV : 0;
        });
    // Without a key the file system decides: one and the same means move, another means copy. A
    // key overrides that in either direction, Shift forcing a move and Ctrl or Alt a copy.
    const struct
    {
        const char* what;
        std::string folder;
        Qt::KeyboardModifiers keys;
        bool moved;
    } cases[] = {
        {"another file system", card, Qt::NoModifier, false},
        {"another file system, Shift", card, Qt::ShiftModifier, true},
        {"the same file system", m_root / "src", Qt::NoModifier, true},
        {"the same file system, Ctrl", m_root / "src", Qt::ControlModifier, false},
        {"the same file system, Alt", m_root / "src", Qt::AltModifier, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = c.folder + "/Trip";
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/Day1").c_str(), 0755);
        DropWrite(folder + "/Day1/x.jpg", "x");
        DropWrite(folder + "/.hidden-too", "h");
        EXPECT_EQ(Drop({folder}, Dst(), c.keys), 1);
        EXPECT_EQ(lvtest::ReadFile(Dst("Trip/Day1/x.jpg")), "x");
        EXPECT_EQ(lvtest::ReadFile(Dst("Trip/.hidden-too")), "h");
        // The source folder must be there exactly when the drop copied, so this one line checks
        // both outcomes.
        EXPECT_EQ(DropExists(folder), !c.moved);
        EXPECT_EQ(Source().fileOperationWasMove(), c.moved);
        // Both ends are cleared because every case builds the same Trip folder. One left in dst
        // would turn the next drop into a replacement, and a copied source is still in its place.
        lvtest::TempFolder::Remove(Dst("Trip"));
        lvtest::TempFolder::Remove(folder);
    }
}

TEST_F(FileSystemDropTest, AFolderNeverGoesIntoItselfAndTheOtherEntriesAreStillDone)
{
    const std::string folder = Src("f");
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/sub").c_str(), 0755);
    DropWrite(Src("g.jpg"), "g");
    // The two destinations are a folder below the dropped one and the dropped folder itself.
    // Copying into either would mean copying a folder that grows while it is read.
    for (const std::string& destination : {folder + "/sub", folder})
    {
        SCOPED_TRACE(destination);
        DropWrite(Src("g.jpg"), "g");
        // The refused folder comes first in the list, so g.jpg arriving shows that the failure did
        // not end the loop. The result is still -1, since one failed entry decides it.
        EXPECT_EQ(Drop({folder, Src("g.jpg")}, destination, Qt::ControlModifier), -1);
        EXPECT_EQ(lvtest::ReadFile(destination + "/g.jpg"), "g") << "the other entry";
        EXPECT_FALSE(DropExists(destination + "/f"));
        unlink((destination + "/g.jpg").c_str());
    }
    EXPECT_EQ(lvtest::ListNames(folder), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(lvtest::ListNames(folder + "/sub").empty());
}

// The moved file itself takes the old one's place: only the old file goes to
// the Trash.
TEST_F(FileSystemDropTest, ReplacingByAMoveTrashesTheOldFileAndKeepsTheOldMode)
{
    // The two files differ in mode, 0640 for the old and 0600 for the new, so the result shows
    // whose mode survived. With equal modes the check below would prove nothing.
    DropWrite(Dst("a.jpg"), "old", 0640);
    DropWrite(Src("a.jpg"), "new", 0600);
    lvtest::AlertResponder alerts; // "kReplace"
    EXPECT_EQ(Drop({Src("a.jpg")}, Dst()), 1);
    EXPECT_EQ(lvtest::ReadFile(Dst("a.jpg")), "new");
    EXPECT_EQ(DropMode(Dst("a.jpg")), 0640u);
    EXPECT_FALSE(DropExists(Src("a.jpg")));
    EXPECT_EQ(NewlyTrashedContents(), (std::vector<std::string>{"old"}));
    EXPECT_EQ(lvtest::ListNames(Dst()), (std::vector<std::string>{"a.jpg"}));
}

// A failure at any step leaves the old item where it was and the new one
// where it came from (a copy removed), and nothing in the Trash: when the
// new item's last rename fails, the old one has gone to the Trash already
// and is put back, and the alert says so.
TEST_F(FileSystemDropTest, AFailedReplacementLeavesTheOldItemAndNoTemporaryItem)
{
    using Op = FPlatformFileOps::Operation;
    // Each row makes one operation fail at a different point of the replacement, for files and
    // folders, copied and moved. The expected outcome is the same for all of them, so the checks
    // below need no column of their own.
    const struct
    {
        const char* what;
        bool folder;
        Qt::KeyboardModifiers keys;
        Op op;
        int error;
        bool lastRename; // only the first rename of the new item's hidden name fails
    } cases[] = {
        {"file, the Trash refuses", false, Qt::ControlModifier, Op::kRecycle, EIO, false},
        {"file, disk full", false, Qt::ControlModifier, Op::kWrite, ENOSPC, false},
        {"file moved, the Trash refuses", false, Qt::NoModifier, Op::kRecycle, EIO, false},
        {"file, not deletable", false, Qt::ControlModifier, Op::kDelete, EACCES, false},
        {"folder copied, the Trash refuses", true, Qt::ControlModifier, Op::kRecycle, EIO, false},
        {"folder copied, disk full", true, Qt::ControlModifier, Op::kWrite, ENOSPC, false},
        {"folder moved, the Trash refuses", true, Qt::NoModifier, Op::kRecycle, EIO, false},
        {"file copied, its last rename fails", false, Qt::ControlModifier, Op::kRename, EIO, true},
        {"file moved, its last rename fails", false, Qt::NoModifier, Op::kRename, EIO, true},
        {"folder copied, its last rename fails", true, Qt::ControlModifier, Op::kRename, EIO, true},
        {"folder moved, its last rename fails", true, Qt::NoModifier, Op::kRename, EIO, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string name = c.folder ? "Trip" : "a.jpg";
        if (c.folder)
        {
            mkdir(Src(name).c_str(), 0755);
            // The new folder holds x.jpg and the old one old.jpg, so a half-done or merged
            // replacement would show in the listing of the destination.
            DropWrite(Src(name) + "/x.jpg", "new");
            mkdir(Dst(name).c_str(), 0755);
            DropWrite(Dst(name) + "/old.jpg", "old");
        }
        else
        {
            DropWrite(Src(name), "new");
            DropWrite(Dst(name), "old");
        }
        lvtest::AlertResponder alerts;
        lvtest::NotificationRecorder copied(kNote_FileCopiedFromDriveNotification);
        bool failed = false;
        FPlatformFileOps::ScopedFaultForTesting fault([&](Op op, const std::string& path) {
            if (op != c.op)
                return 0;
            // In these rows every call of the chosen operation fails, whatever its path.
            if (!c.lastRename)
                return c.error;
            // Only the first rename of a path containing the temporary marker fails; all later
            // ones run. Putting the old item back may need renames too, and a fault that stayed on
            // would make that recovery impossible.
            if (failed || path.find(".lvtmp-") == std::string::npos)
                return 0;
            failed = true;
            return c.error;
        });
        EXPECT_EQ(Drop({Src(name)}, Dst(), c.keys), -1);
        ASSERT_EQ(alerts.Count(), 1u);
        // Confirms that the fault really struck in the last-rename rows. The flag is set only in
        // that branch, so it must stay false in the others.
        EXPECT_EQ(failed, c.lastRename);
        EXPECT_EQ(lvtest::ListNames(Dst()), (std::vector<std::string>{name})) << "no temporary item";
        if (c.folder)
        {
            EXPECT_EQ(lvtest::ListNames(Dst(name)), (std::vector<std::string>{"old.jpg"}));
            EXPECT_EQ(lvtest::ReadFile(Src(name) + "/x.jpg"), "new") << "the source as it was";
        }
        else
        {
            EXPECT_EQ(lvtest::ReadFile(Dst(name)), "old");
            EXPECT_EQ(lvtest::ReadFile(Src(name)), "new");
        }
        EXPECT_EQ(NewlyTrashedCount(), 0u);
        // The whole list is compared with the one from SetUp, which also holds across the cases,
        // as none of them may add or remove an info file.
        EXPECT_EQ(TrashInfoNames(), m_trashInfoBefore) << "no info file left";
        lvtest::TempFolder::Remove(Src(name));
        lvtest::TempFolder::Remove(Dst(name));
    }
}

TEST_F(FileSystemDropTest, ThreeItemsShowAThirdTwoThirdsAndAll)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        DropWrite(Src(name), name);
    DropProgressSource source;
    source.setOutlineView(&View());
    EXPECT_EQ(source.DropFileOrFolder({Src("a.jpg"), Src("b.jpg"), Src("c.jpg")}, Dst()), 1);
    ASSERT_EQ(source.progress.size(), 3u);
    // After item i of n the value is 100 * i / n, so three items give about 33.3, 66.7 and exactly
    // 100. Each value is given once, for the item it belongs to.
    EXPECT_DOUBLE_EQ(source.progress[0], 100.0 / 3);
    EXPECT_DOUBLE_EQ(source.progress[1], 200.0 / 3);
    EXPECT_DOUBLE_EQ(source.progress[2], 100.0);
    // A drop that moves says so: its title and the item in hand.
    EXPECT_EQ(source.titles, std::vector<std::string>(3, "Moving Items"));
    EXPECT_EQ(source.lines, (std::vector<std::string>{"Moving a.jpg (1 of 3)", "Moving b.jpg (2 of 3)",
                                                      "Moving c.jpg (3 of 3)"}));
    // An item from another file system among moved ones: both are named.
    DropWrite(Src("d.jpg"), "d");
    DropWrite(Src("e.jpg"), "e");
    FPlatformFileOps::ScopedFaultForTesting otherFileSystem(
        [&](FPlatformFileOps::Operation op, const std::string& path) {
            // Only d.jpg is reported as lying on another file system, so without a key it is
            // copied while e.jpg, dropped together with it, is moved.
            return op == FPlatformFileOps::Operation::kFileSystem && path == Src("d.jpg") ? EXDEV : 0;
        });
    // The lists still hold the three steps of the first drop, so the two that are read again are
    // emptied. The progress values are not checked a second time.
    source.titles.clear();
    source.lines.clear();
    EXPECT_EQ(source.DropFileOrFolder({Src("d.jpg"), Src("e.jpg")}, Dst()), 1);
    // The title speaks for the whole drop and is the same at both steps, although each line names
    // only what happens to its own item.
    EXPECT_EQ(source.titles, std::vector<std::string>(2, "Copying and Moving Items"));
    EXPECT_EQ(source.lines, (std::vector<std::string>{"Copying d.jpg (1 of 2)", "Moving e.jpg (2 of 2)"}));
    EXPECT_TRUE(DropExists(Src("d.jpg")));
    EXPECT_FALSE(DropExists(Src("e.jpg")));
    // The window is gone once the drop ended.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible() && widget->objectName() == "SimpleProgressWindow");
}

TEST_F(FileSystemDropTest, UndoTrashesACopiedFolderAndMovesAMovedOneBack)
{
    mkdir(Src("Trip").c_str(), 0755);
    DropWrite(Src("Trip/x.jpg"), "x");
    QUndoStack& undo = *View().undoStack();

    EXPECT_EQ(Drop({Src("Trip")}, Dst(), Qt::ControlModifier), 1);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_FALSE(DropExists(Dst("Trip")));
    EXPECT_EQ(NewlyTrashedCount(), 1u);
    EXPECT_TRUE(DropExists(Src("Trip/x.jpg")));
    undo.redo();
    EXPECT_EQ(lvtest::ReadFile(Dst("Trip/x.jpg")), "x");
    // This second undo clears dst again. With Trip still there, the move below would be a
    // replacement and not a plain drop.
    undo.undo();

    EXPECT_EQ(Drop({Src("Trip")}, Dst()), 1);
    EXPECT_FALSE(DropExists(Src("Trip")));
    EXPECT_EQ(lvtest::ReadFile(Dst("Trip/x.jpg")), "x");
    // count() includes commands that have been undone, so it stays the same when undo only steps
    // back and would grow if the move back pushed a command of its own.
    const int depth = undo.count();
    undo.undo();
    EXPECT_EQ(lvtest::ReadFile(Src("Trip/x.jpg")), "x");
    EXPECT_FALSE(DropExists(Dst("Trip")));
    EXPECT_EQ(undo.count(), depth) << "undoing registers nothing new";
}

// Undo and redo act on the folder the drop (or the step before) left, known
// by its device and inode: when another folder has taken its place, they
// say so, change nothing and leave the stack.
TEST_F(FileSystemDropTest, UndoActsOnlyOnTheFolderItPutThere)
{
    const struct
    {
        const char* what;
        bool copy;
        bool undoFirst; // the folder is replaced after an undo, before the redo
    } cases[] = {
        {"a moved folder replaced, then undone", false, false},
        {"a copied folder replaced, then undone", true, false},
        {"a folder moved back replaced, then redone", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mkdir(Src("Trip").c_str(), 0755);
        DropWrite(Src("Trip/x.jpg"), "dropped");
        QUndoStack& undo = *View().undoStack();
        // The stack belongs to the view, which all the cases share. Emptying it makes the checks
        // of canUndo and canRedo speak only of this case's drop.
        undo.clear();
        EXPECT_EQ(Drop({Src("Trip")}, Dst(), c.copy ? Qt::ControlModifier : Qt::NoModifier), 1);
        ASSERT_TRUE(undo.canUndo());
        // Another folder takes the place the next step would act on.
        const std::string place = c.undoFirst ? Src("Trip") : Dst("Trip");
        // A redo exists only after an undo, so this case first lets a proper undo bring the folder
        // back to src and then swaps it there.
        if (c.undoFirst)
        {
            undo.undo();
            ASSERT_EQ(lvtest::ReadFile(Src("Trip/x.jpg")), "dropped");
        }
        // The dropped folder is renamed, not deleted. It keeps its inode while the new folder is
        // made, so the two are certain to differ; a freed inode could be given out again at once
        // and the swap would go unnoticed.
        ASSERT_EQ(rename(place.c_str(), (m_root / "elsewhere").c_str()), 0);
        mkdir(place.c_str(), 0755);
        DropWrite(place + "/y.jpg", "other");

        lvtest::AlertResponder alerts;
        if (c.undoFirst)
            undo.redo();
        else
            undo.undo();
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].request.message, FLocalizedString::Get("kFolderUndoImpossibleMessage"));
        EXPECT_EQ(lvtest::ListNames(place), std::vector<std::string>{"y.jpg"}) << "the other folder stays";
        EXPECT_EQ(lvtest::ReadFile(m_root / "elsewhere/x.jpg"), "dropped");
        EXPECT_EQ(NewlyTrashedCount(), 0u);
        // In the undo cases the drop's command was the only one, so nothing is left to undo. In
        // the redo case the same holds for redo.
        EXPECT_FALSE(c.undoFirst ? undo.canRedo() : undo.canUndo()) << "the command left the stack";
        for (const std::string& path : {Src("Trip"), Dst("Trip"), m_root / "elsewhere"})
            lvtest::TempFolder::Remove(path);
    }
}

TEST_F(FileSystemDropTest, CopiedNamesAreAnnouncedButNotWhatGoesToTheTrash)
{
    DropWrite(Src("a.jpg"), "a");
    DropWrite(Src("b.jpg"), "b");
    const std::string trash = m_root / ".Trash";
    mkdir(trash.c_str(), 0700);
    lvtest::NotificationRecorder copied(kNote_FileCopiedFromDriveNotification);
    using Op = FileSystemDataSource::FileOperation;
    // The names are relative to the source folder, and the result is 0 on success or a negative
    // errno value, unlike the 1, 0 and -1 of a drop.
    EXPECT_EQ(Source().performFileOperation(Op::kCopy, m_root / "src", Dst(), {"a.jpg", "b.jpg"}), 0);
    ASSERT_EQ(copied.Seen().size(), 1u);
    ASSERT_NE(copied.Seen()[0].object.Texts(), nullptr);
    EXPECT_EQ(*copied.Seen()[0].object.Texts(), (std::vector<std::u16string>{u"a.jpg", u"b.jpg"}));
    EXPECT_EQ(Source().performFileOperation(Op::kCopy, m_root / "src", trash, {"a.jpg"}), 0);
    EXPECT_EQ(Source().performFileOperation(Op::kRecycle, Dst(), "", {"a.jpg"}), 0);
    // Still the single notification of the first copy: neither copying into .Trash nor recycling
    // added one.
    EXPECT_EQ(copied.Seen().size(), 1u);
    EXPECT_TRUE(DropExists(trash + "/a.jpg"));
    // A copy that failed announces nothing.
    EXPECT_EQ(Source().performFileOperation(Op::kCopy, m_root / "src", Dst(), {"b.jpg"}), -EEXIST);
    // b.jpg is still in dst from the first copy, whereas a.jpg was recycled from there, so b.jpg
    // is the name that meets an existing file.
    EXPECT_EQ(copied.Seen().size(), 1u);
}

// The moved item's folder is read again, and with it the target below it:
// the drop must not touch the target's old item afterwards (the sanitizer
// build caught it reading a freed item).
TEST_F(FileSystemDropTest, AMoveIntoASubfolderOfTheItemsFolderReadsBothAgain)
{
    mkdir(Src("sub").c_str(), 0755);
    DropWrite(Src("a.jpg"), "a");
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(Src("sub"));
    FileSystemItem* target = FileSystemItem::findItemByPath(Src("sub"));
    ASSERT_NE(target, nullptr);
    Source().setDropGesture({});
    EXPECT_TRUE(Source().acceptDrop({Src("a.jpg")}, target));
    EXPECT_EQ(lvtest::ReadFile(Src("sub/a.jpg")), "a");
    EXPECT_FALSE(DropExists(Src("a.jpg")));
    // The folder is looked up again by its path. The pointer taken before the drop may belong to
    // an item that was freed when src was read again, so it must not be used here.
    EXPECT_NE(FileSystemItem::findItemByPath(Src("sub")), nullptr);
}

TEST_F(FileSystemDropTest, FolderCopyAndMoveNeedAnExistingFolderAndANewName)
{
    mkdir(Src("Trip").c_str(), 0755);
    DropWrite(Src("a.jpg"), "a");
    mkdir(Dst("Taken").c_str(), 0755);
    // One source does not exist and the other is a file, so neither is a folder to copy or move,
    // even though the name x is free in dst.
    for (const std::string& source : {Src("missing"), Src("a.jpg")})
    {
        EXPECT_FALSE(Source().copyFolder(source, Dst("x"))) << source;
        EXPECT_FALSE(Source().moveFolder(source, Dst("x"))) << source;
    }
    EXPECT_FALSE(Source().copyFolder(Src("Trip"), Dst("Taken")));
    EXPECT_FALSE(Source().moveFolder(Src("Trip"), Dst("Taken")));
    EXPECT_TRUE(DropExists(Src("Trip")));
    EXPECT_EQ(lvtest::ListNames(Dst()), (std::vector<std::string>{"Taken"}));
    // A refused copy or move must leave nothing to undo, or a later undo would act on a folder
    // that was never put there.
    EXPECT_FALSE(View().undoStack()->canUndo());
}
}

namespace
{
TEST_F(FileSystemDropTest, ADropOnARowReadsItsKeysFromTheDropItself)
{
    FileSystemBrowserOutlineView& view = View();
    view.resize(240, 200);
    view.show();
    // The row's rectangle is needed next, and the view has its final layout only once it is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.selectFolder(Dst());
    // The point is the middle of the row of dst, found from the item through its index. visualRect
    // gives viewport coordinates, which is why the events below are sent to the viewport and not
    // to the view.
    const QPoint onRow = view.visualRect(view.fileSystemDataSource()->indexOfItem(FileSystemItem::findItemByPath(Dst())))
                             .center();
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    const struct
    {
        const char* what;
        Qt::KeyboardModifiers keys;
        Qt::DropActions possible;
        bool copied;
    } cases[] = {
        {"no key: moved on one file system", Qt::NoModifier, copyMove, false},
        {"Ctrl: copied", Qt::ControlModifier, copyMove, true},
        {"Shift: moved", Qt::ShiftModifier, copyMove, false},
        {"Alt: copied", Qt::AltModifier, copyMove, true},
        // The cursor showed a copy: the drop copies too (it used to move).
        {"a source that allows only a copy: copied", Qt::NoModifier, Qt::CopyAction, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DropWrite(Src("a.jpg"), "a");
        // Drag and drop events keep only a pointer to the data, so it is declared before them and
        // outlives both. It is made anew for each case.
        std::unique_ptr<QMimeData> data(FileSystemDataSource::MimeDataForPaths({Src("a.jpg")}));
        const Qt::KeyboardModifiers modifiers = c.keys;
        // The keys are given to the event alone and setDropGesture is not called, so the view must
        // take them from the drop to pass these cases.
        QDropEvent drop(onRow, c.possible, data.get(), Qt::LeftButton, modifiers);
        // The drag enters first: Qt hands a drop only to the widget it entered.
        QDragEnterEvent enter(onRow, c.possible, data.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(view.viewport(), &enter);
        QApplication::sendEvent(view.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), c.copied ? Qt::CopyAction : Qt::MoveAction) << "what the drop tells its source";
        EXPECT_EQ(lvtest::ReadFile(Dst("a.jpg")), "a");
        EXPECT_EQ(lvtest::Exists(Src("a.jpg")), c.copied);
        // Both files go so that the next case meets no file to replace. After a move the second
        // unlink finds nothing, which does no harm.
        unlink(Dst("a.jpg").c_str());
        unlink(Src("a.jpg").c_str());
    }
}
}
