// The folder tree view with its data source and name cell, on Qt's offscreen
// platform, over a private folder that stands as the only volume, with a
// recording stand-in for the main window's controller.
#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DefaultsKeys.h"
#include "DropURIList.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"
#include "FolderTreeWatch.h"
#include "FMainQueue.h"
#include "IconAndFileNameCell.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
// Records what the tree asks of the main window.
class TreeFakeController : public FileSystemBrowserDelegate
{
public:
    // The argument becomes part of the recorded text, so Count() finds this call as
    // "setIsAscending(1)" and not by the bare name.
    void setIsAscending(bool ascending) override { Record(ascending ? "setIsAscending(1)" : "setIsAscending(0)"); }
    void UpdateFolderContents() override { Record("UpdateFolderContents"); }
    // A test sets the flag itself to pretend that the grid shows the camera.
    bool isTargetViewCamera() const override { return camera; }
    void MakeSelectFolderImageArray() override { Record("MakeSelectFolderImageArray"); }
    void refreshThumbnailView(void*) override { Record("refreshThumbnailView"); }
    // Imports go into their own list with their arguments and add nothing to calls, so Count()
    // does not see them.
    void copyFromCamera(const std::vector<std::string>& urls, const std::string& folder) override
    {
        imports.push_back({urls, folder});
    }
    void Record(std::string_view call) { calls.emplace_back(call); }
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;
    bool camera = false;
    std::vector<std::pair<std::vector<std::string>, std::string>> imports;
};

FPlatformVolume TreeTestVolume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    return volume;
}

// The preference holds UTF-16 text while the tests compare file name bytes, hence the conversion.
// A missing value or one of another type gives an empty string, which no folder path equals.
std::string TreeCurrentDir()
{
    const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir);
    std::string path;
    if (value)
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, path);
    return path;
}

class FileSystemBrowserTest : public ::testing::Test
{
protected:
    // The root items, the volume list and the preferences are shared by the whole process, so the
    // root items of an earlier test are released before the new volume is set. The view is not
    // built here, which lets a test add folders first.
    void SetUp() override
    {
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting(m_root.Path());
        FPlatformVolumes::OverrideForTesting({TreeTestVolume("Test", m_root.Path())});
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        // mkdir() makes one level at a time, so "a" has to come before "a/a1".
        for (const char* name : {"a", "a/a1", "b", "c"})
            Make(name);
    }
    // The view goes first, while the items behind its rows still exist. The writable test has to
    // be cleared because a test may install a lambda that refers to this fixture, which is about
    // to be destroyed.
    void TearDown() override
    {
        m_view.reset();
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting("");
        FileSystemItem::SetWritableTestForTesting(nullptr);
        FPlatformVolumes::OverrideForTesting({});
    }
    // The parent has to exist already. A second call for the same folder is reported as a failure,
    // but the path is still returned.
    std::string Make(const std::string& relative)
    {
        const std::string path = m_root / relative;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    // Built on first use, so folders made before the first call are there from the start, and the
    // controller's record begins with what the view's own setup asks for.
    FileSystemBrowserOutlineView& View()
    {
        if (!m_view)
        {
            m_view = std::make_unique<FileSystemBrowserOutlineView>(&m_controller);
            m_view->resize(240, 200);
        }
        return *m_view;
    }
    FileSystemDataSource& Source() { return *View().fileSystemDataSource(); }
    // The view on the screen, for mouse events.
    FileSystemBrowserOutlineView& Shown()
    {
        View().show();
        // Mouse tests take their points from visualRect(), which needs a window that is laid out
        // and exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        return *m_view;
    }
    // Looks the item up by path on each call. A test should call this again after a change to the
    // tree instead of keeping the index, since rows and items may have been replaced.
    QModelIndex IndexOf(const std::string& path)
    {
        return Source().indexOfItem(FileSystemItem::findItemByPath(path));
    }
    std::string SelectedPath()
    {
        FileSystemItem* item = View().selectedItem();
        return item != nullptr ? item->fullPath() : std::string();
    }
    // Opens the name editor of the selected row and types `text` into it.
    QLineEdit* TypeName(const QString& text)
    {
        View().editSelectedName();
        // The editor is a widget laid over the selected row, so it is reached through that row's
        // index. The lookup fails if nothing is selected or if editing did not start.
        auto* editor = qobject_cast<QLineEdit*>(View().indexWidget(IndexOf(SelectedPath())));
        EXPECT_NE(editor, nullptr);
        if (editor == nullptr)
            return nullptr;
        // With the old name selected, the first key replaces it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    void PressReturn(QLineEdit* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        // Runs what the Return key left in the event queue before the caller looks at the disk and
        // the tree.
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the controller outlives the view that was given a
    // pointer to it, and the folder outlives both.
    lvtest::TempFolder m_root;
    TreeFakeController m_controller;
    std::unique_ptr<FileSystemBrowserOutlineView> m_view;
};

TEST_F(FileSystemBrowserTest, SetUpGivesTwoColumnsAndAsksForAscendingOrder)
{
    FileSystemBrowserOutlineView& view = View();
    // Comparing the whole list also shows that building the view loads no folder contents.
    EXPECT_EQ(m_controller.calls, (std::vector<std::string>{"setIsAscending(1)"}));
    EXPECT_EQ(view.model()->columnCount(), 2);
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Folders");
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Pictures");
    ASSERT_EQ(view.model()->rowCount(), 1);
    const QModelIndex root = view.model()->index(0, 0);
    EXPECT_EQ(root.data().toString().toStdString(), "Test");
    // The picture count column shows nothing.
    EXPECT_TRUE(view.model()->index(0, 1).data().toString().isEmpty());
    EXPECT_EQ(view.sizeHintForRow(0), FileSystemBrowserOutlineView::kRowHeight);
    // Rows are read when the view opens a folder, not before.
    EXPECT_EQ(view.model()->rowCount(root), 0);
    // The root says it has children although no row has been read, so it can be opened. Opening it
    // then reads the three rows a, b and c; a1 is one level further down.
    EXPECT_TRUE(view.model()->hasChildren(root));
    view.expandItem(FileSystemItem::rootItemOfIndex(0), false);
    EXPECT_EQ(view.model()->rowCount(root), 3);
    EXPECT_TRUE(view.isExpanded(root));
}

TEST_F(FileSystemBrowserTest, SelectingStoresCurrentDirAndRebuildsKeepTheFolderWithoutReloading)
{
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "a/a1");
    EXPECT_EQ(SelectedPath(), m_root / "a/a1");
    EXPECT_EQ(TreeCurrentDir(), m_root / "a/a1");
    // Getting to a1 also opens the folders above it, yet the controller is asked once, not once
    // per level.
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 1);
    EXPECT_TRUE(view.isExpanded(IndexOf(m_root / "a")));

    for (int i = 0; i < 3; ++i)
    {
        // Releasing the items takes away what the rows stood for, so updateTree() has to find the
        // folder again by its path. Three rounds would show columns piling up, as the header count
        // would grow past 2.
        FileSystemItem::releaseRootItems();
        view.updateTree();
        EXPECT_EQ(SelectedPath(), m_root / "a/a1");
        EXPECT_EQ(TreeCurrentDir(), m_root / "a/a1");
        EXPECT_EQ(view.model()->columnCount(), 2);
        EXPECT_EQ(view.header()->count(), 2);
    }
    // The count is still the one from the first selection: putting the same folder back after a
    // rebuild must not load its pictures again.
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 1);
    EXPECT_FALSE(view.mCancelFolderUpdate);
}

TEST_F(FileSystemBrowserTest, SelectFolderOfAHiddenPathSelectsNothingAndClearsTheFlag)
{
    // Names with a leading dot get no row in the tree, so the path exists on disk but cannot be
    // reached by opening rows.
    Make(".hid");
    Make(".hid/x");
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "b");
    // Set by hand, so that the check below proves selectFolder() clears it on the path where it
    // finds nothing.
    view.mCancelFolderUpdate = true;
    view.selectFolder(m_root / ".hid/x");
    EXPECT_FALSE(view.mCancelFolderUpdate);
    EXPECT_EQ(SelectedPath(), m_root / "b");
    EXPECT_EQ(TreeCurrentDir(), m_root / "b");
}

TEST_F(FileSystemBrowserTest, SelectingNearTheEndOfALongTreeScrollsToTheLastRow)
{
    // The names run from long100 to long139. With three digits throughout, name order is number
    // order, and long139 is the last row.
    for (int i = 0; i < 40; ++i)
        Make("long" + std::to_string(100 + i));
    FileSystemBrowserOutlineView& view = View();
    // Room for about ten rows below the header, far fewer than the tree has, so it must scroll.
    view.resize(240, 10 * FileSystemBrowserOutlineView::kRowHeight + view.header()->sizeHint().height() + 4);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Three rows above the last: the row four below it would be past it.
    view.selectFolder(m_root / "long136");
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Without a scroll range, value and maximum would both be 0 and the check above would pass for
    // nothing.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    const QModelIndex last = IndexOf(m_root / "long139");
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(last)));

    // A target above the visible part is shown too.
    view.selectFolder(m_root / "a");
    QApplication::processEvents();
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(IndexOf(m_root / "a"))));
    // A target below it ends up about four rows below the top.
    view.selectFolder(m_root / "long120");
    QApplication::processEvents();
    const QRect target = view.visualRect(IndexOf(m_root / "long120"));
    // The division turns pixels into whole rows, and the tolerance accepts rows 3 to 5.
    EXPECT_NEAR(target.top() / FileSystemBrowserOutlineView::kRowHeight, 4, 1);
}

TEST_F(FileSystemBrowserTest, DeepFoldersWidenTheNameColumnAndScrollSidewaysInsteadOfLosingTheirNames)
{
    const std::string deep = "a/a1/holidays-in-the-north/fjords-and-glaciers-by-boat";
    Make("a/a1/holidays-in-the-north");
    Make(deep);
    FileSystemBrowserOutlineView& view = View();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* head = view.header();
    // A shallow tree: the name column takes the free width beside the count.
    view.selectFolder(m_root / "b");
    QApplication::processEvents();
    // The two columns fill the viewport exactly, which is why there is nothing to scroll sideways.
    EXPECT_EQ(head->sectionSize(0), view.viewport()->width() - head->sectionSize(1));
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);

    // A deep folder: its row's name cell is as wide as the name needs, the
    // count column keeps its width and the view scrolls sideways.
    view.selectFolder(m_root / deep);
    // The fit runs after the rows arrive, the scroll range after the fit.
    QApplication::processEvents();
    QApplication::processEvents();
    const QModelIndex row = IndexOf(m_root / deep);
    ASSERT_TRUE(row.isValid());
    // The width comes from the delegate itself, so the check holds with whatever font the test
    // runs on. visualRect() leaves out the indentation, so the cell must have this width in
    // addition to the indent of its depth.
    const int nameWidth = view.itemDelegateForIndex(row)->sizeHint(QStyleOptionViewItem(), row).width();
    EXPECT_GE(view.visualRect(row).width(), nameWidth);
    // The count column stays at 56, so the extra width goes to the name column, and the header
    // grows longer than the viewport.
    EXPECT_EQ(head->sectionSize(1), 56);
    EXPECT_GT(head->length(), view.viewport()->width());
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);

    // Closing the deep branch gives the width back.
    view.collapse(IndexOf(m_root / "a"));
    QApplication::processEvents();
    EXPECT_EQ(head->sectionSize(0), view.viewport()->width() - head->sectionSize(1));
}

// A click on the chosen folder reads it again, as it brings the grid back
// from the camera; a click on another folder reads that one once.
TEST_F(FileSystemBrowserTest, AClickOnTheChosenFolderReadsItAgainAndReturnsFromTheCamera)
{
    FileSystemBrowserOutlineView& view = Shown();
    view.selectFolder(m_root / "b");
    // Drops the load caused by selectFolder(), so the counts below belong to the clicks.
    m_controller.calls.clear();
    const QPoint onRow = view.visualRect(IndexOf(m_root / "b")).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onRow);
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 1);
    // The clicked row is already selected, so the selection does not change and cannot be what
    // triggers the load. The click itself has to do it, with the camera shown or not.
    m_controller.camera = true;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onRow);
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 2);
    m_controller.camera = false;
    m_controller.calls.clear();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(IndexOf(m_root / "c")).center());
    EXPECT_EQ(SelectedPath(), m_root / "c");
    // Here the selection does change and there is a click as well. Together they must load the
    // folder once, not twice.
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 1);
}

// Folders another program makes, removes or renames in an open folder show
// in the tree by themselves; open and selected rows stay as they are.
TEST_F(FileSystemBrowserTest, OpenFoldersFollowWhatAnotherProgramDoesToTheirFolders)
{
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "a/a1");
    // Turns both the program's own main queue and Qt's events, since no event loop runs during a
    // test. It gives up after five seconds, and the last call of done() decides the result, so a
    // change that arrives just at the deadline still counts.
    const auto turnUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            FMainQueue::RunFor(0);
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    // Finds the parent again on each call, because the tree may change between two polls.
    const auto rows = [&](const std::string& path) {
        std::vector<std::string> names;
        const QModelIndex parent = IndexOf(path);
        for (int row = 0; row < view.model()->rowCount(parent); ++row)
            names.push_back(view.model()->index(row, 0, parent).data().toString().toStdString());
        return names;
    };
    const auto watches = [&](const std::string& path) {
        const std::vector<std::string> folders = view.treeWatch()->watchedFolders();
        return std::find(folders.begin(), folders.end(), path) != folders.end();
    };
    // A change made before the watch is in place might go unnoticed, so the test waits for both
    // open folders to be watched.
    ASSERT_TRUE(turnUntil([&] { return watches(m_root.Path()) && watches(m_root / "a"); }))
        << testing::PrintToString(view.treeWatch()->watchedFolders());

    // The current row (not the chosen one) goes: the choice stays.
    view.selectionModel()->setCurrentIndex(IndexOf(m_root / "c"), QItemSelectionModel::NoUpdate);
    m_controller.calls.clear();
    Make("a/new");
    Make("d");
    ASSERT_EQ(rmdir((m_root / "c").c_str()), 0);
    ASSERT_TRUE(turnUntil([&] { return rows(m_root / "a") == std::vector<std::string>{"a1", "new"}; }))
        << testing::PrintToString(rows(m_root / "a"));
    // Two changes in one folder, "d" added and "c" removed, have to show together and in name
    // order.
    ASSERT_TRUE(turnUntil([&] { return rows(m_root.Path()) == std::vector<std::string>{"a", "b", "d"}; }))
        << testing::PrintToString(rows(m_root.Path()));
    EXPECT_TRUE(view.isExpanded(IndexOf(m_root / "a")));
    EXPECT_EQ(SelectedPath(), m_root / "a/a1");
    EXPECT_EQ(m_controller.Count("UpdateFolderContents"), 0) << "no other folder was shown";

    // The old name has to go as the new one comes. If the rename were taken as an addition alone,
    // the list would hold three names.
    ASSERT_EQ(rename((m_root / "a/new").c_str(), (m_root / "a/renamed").c_str()), 0);
    ASSERT_TRUE(turnUntil([&] { return rows(m_root / "a") == std::vector<std::string>{"a1", "renamed"}; }))
        << testing::PrintToString(rows(m_root / "a"));

    // A closed folder is no longer watched.
    view.collapse(IndexOf(m_root / "a"));
    // The watch may end a little after the row closes, so this is polled as well. The root is
    // still open and keeps its watch.
    ASSERT_TRUE(turnUntil([&] { return !watches(m_root / "a"); }));
    EXPECT_TRUE(watches(m_root.Path()));
}

TEST_F(FileSystemBrowserTest, DoubleClickEditsTheNameAndReturnEndsWithoutMovingOn)
{
    FileSystemBrowserOutlineView& view = Shown();
    view.selectFolder(m_root / "b");
    m_controller.calls.clear();
    const QPoint onRow = view.visualRect(IndexOf(m_root / "b")).center();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onRow);
    auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(IndexOf(m_root / "b")));
    ASSERT_NE(editor, nullptr);
    // The whole name starts out selected, so typing replaces it.
    EXPECT_EQ(editor->selectedText().toStdString(), "b");
    // The editor stands right of the icon.
    EXPECT_GE(editor->geometry().left(), view.visualRect(IndexOf(m_root / "b")).left() + view.nameCell()->iconSide() + 3);
    QTest::keyClicks(editor, "Holiday");
    PressReturn(editor);

    EXPECT_TRUE(lvtest::Exists(m_root / "Holiday"));
    EXPECT_FALSE(lvtest::Exists(m_root / "b"));
    EXPECT_EQ(SelectedPath(), m_root / "Holiday");
    // Return must close the editor without opening one on the next row.
    EXPECT_EQ(view.isEditingName(), false);
    EXPECT_EQ(view.model()->data(IndexOf(m_root / "Holiday")).toString().toStdString(), "Holiday");
    // The stored current folder has to follow the rename, or it would name a path that no longer
    // exists.
    EXPECT_EQ(TreeCurrentDir(), m_root / "Holiday");
    // The grid is rebuilt for what it shows.
    EXPECT_EQ(m_controller.Count("refreshThumbnailView"), 1);
    EXPECT_EQ(m_controller.Count("MakeSelectFolderImageArray"), 0);

    // Undo puts the old name back.
    view.undoStack()->undo();
    EXPECT_TRUE(lvtest::Exists(m_root / "b"));
    EXPECT_FALSE(lvtest::Exists(m_root / "Holiday"));
    EXPECT_EQ(view.model()->data(IndexOf(m_root / "b")).toString().toStdString(), "b");
    view.undoStack()->redo();
    EXPECT_TRUE(lvtest::Exists(m_root / "Holiday"));
}

TEST_F(FileSystemBrowserTest, ARenameOntoAnExistingNameWarnsAndKeepsTheOldName)
{
    // Answers the alerts in place of a user and records them. It has to exist before the rename
    // that raises one.
    lvtest::AlertResponder alerts;
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "b");
    // "c" was made in SetUp(), so the name is taken.
    PressReturn(TypeName("c"));
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(alerts.Alerts()[0].request.message, u"The name could not be changed. An item of that name may already exist there.");
    EXPECT_TRUE(lvtest::Exists(m_root / "b"));
    EXPECT_EQ(view.model()->data(IndexOf(m_root / "b")).toString().toStdString(), "b");
    EXPECT_EQ(m_controller.Count("refreshThumbnailView"), 0);

    // A name that would leave the folder is refused the same way.
    view.selectFolder(m_root / "b");
    // Joined to the parent's path, this would name a place beside the test folder, so the checks
    // look both there and at the old name.
    PressReturn(TypeName("../escaped"));
    EXPECT_EQ(alerts.Count(), 2u);
    EXPECT_FALSE(lvtest::Exists(m_root.Path() + "/../escaped"));
    EXPECT_TRUE(lvtest::Exists(m_root / "b"));
    // Typing the old name back changes nothing and warns of nothing.
    view.selectFolder(m_root / "b");
    PressReturn(TypeName("b"));
    // The count is still 2, so returning an unchanged name is not treated as a clash with the
    // folder's own name.
    EXPECT_EQ(alerts.Count(), 2u);
}

TEST_F(FileSystemBrowserTest, NewFolderTwiceCountsOnAndStartsEditingTheName)
{
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "a");
    Source().MakeNewFolder();
    EXPECT_TRUE(lvtest::Exists(m_root / "a/untitled folder"));
    EXPECT_EQ(SelectedPath(), m_root / "a/untitled folder");
    EXPECT_EQ(view.isEditingName(), true);
    // The new folder is made inside the selected one. Without selecting "a" again, the second
    // would land inside the first, where its name is still free.
    view.selectFolder(m_root / "a");
    Source().MakeNewFolder();
    // The first clash appends 1 directly to the name, with no space before it.
    EXPECT_TRUE(lvtest::Exists(m_root / "a/untitled folder1"));
    EXPECT_EQ(SelectedPath(), m_root / "a/untitled folder1");
    // a1 and the two new folders.
    EXPECT_EQ(view.model()->rowCount(IndexOf(m_root / "a")), 3);
}

TEST_F(FileSystemBrowserTest, DeleteMovesTheFolderToTheTrashAndPostsOnce)
{
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder deleted(kNote_FolderDeleteNc);
    Make("a/gone");
    FileSystemBrowserOutlineView& view = View();

    // A refused recycle changes nothing.
    {
        // The fault gives EIO for the recycle step and 0 for the others, so they run as usual. It
        // ends with this block, and the later deletes meet no fault.
        FPlatformFileOps::ScopedFaultForTesting fault([](FPlatformFileOps::Operation op, const std::string&) {
            return op == FPlatformFileOps::Operation::kRecycle ? EIO : 0;
        });
        view.selectFolder(m_root / "a/gone");
        Source().SelectedRowItemDelete();
        EXPECT_TRUE(lvtest::Exists(m_root / "a/gone"));
        EXPECT_TRUE(deleted.Seen().empty());
        EXPECT_EQ(SelectedPath(), m_root / "a/gone");
    }
    // The cancel button does nothing.
    alerts.Answer(1001);
    Source().SelectedRowItemDelete();
    EXPECT_TRUE(lvtest::Exists(m_root / "a/gone"));

    Source().SelectedRowItemDelete();
    // One question for each of the three delete requests. The refused recycle added no alert of
    // its own.
    ASSERT_EQ(alerts.Count(), 3u);
    EXPECT_EQ(alerts.Alerts()[2].request.buttons.size(), 2u);
    EXPECT_FALSE(lvtest::Exists(m_root / "a/gone"));
    const char* data = std::getenv("XDG_DATA_HOME");
    // Has to stop the test here, because building a std::string from a null pointer is undefined.
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(lvtest::Exists(std::string(data) + "/Trash/files/gone"));
    // Over the three attempts, the refused and the cancelled one posted nothing.
    EXPECT_EQ(deleted.Seen().size(), 1u);
    // The parent is shown, read again.
    EXPECT_EQ(SelectedPath(), m_root / "a");
    EXPECT_EQ(TreeCurrentDir(), m_root / "a");
    // Only a1 is left, so the row of the deleted folder is gone from the tree too.
    EXPECT_EQ(view.model()->rowCount(IndexOf(m_root / "a")), 1);
}

TEST_F(FileSystemBrowserTest, CopyPutsThePathOnTheClipboardAndPasteCopiesNothing)
{
    // Gives "b" some content, so a paste that did copy would leave something to find in "c".
    Make("b/b1");
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "b");
    view.copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), m_root / "b");

    view.selectFolder(m_root / "c");
    view.paste();
    EXPECT_EQ(SelectedPath(), m_root / "c");
    // The clipboard still names "b" at this point, so the empty listing shows that paste() made
    // nothing on disk.
    EXPECT_EQ(lvtest::ListNames(m_root / "c"), std::vector<std::string>{});
}

TEST_F(FileSystemBrowserTest, ClosingAFolderReadsItAgain)
{
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "a");
    ASSERT_EQ(view.model()->rowCount(IndexOf(m_root / "a")), 1);
    // Made behind the tree's back. No events are turned before the next count, so the 2 comes from
    // closing and opening the folder and not from the folder watch.
    Make("a/later");
    view.collapse(IndexOf(m_root / "a"));
    view.expand(IndexOf(m_root / "a"));
    EXPECT_EQ(view.model()->rowCount(IndexOf(m_root / "a")), 2);

    // Closing the folder that holds the selected row selects the folder.
    view.selectFolder(m_root / "a/later");
    view.collapse(IndexOf(m_root / "a"));
    // A row inside a closed folder cannot be seen, so the selection moves up to the nearest row
    // that can.
    EXPECT_EQ(SelectedPath(), m_root / "a");
}

TEST_F(FileSystemBrowserTest, AFolderDraggedAwayIsFollowedLikeATrashedOne)
{
    Make("a/moved");
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "a/moved");
    // Stands in for the program that took the drop: by the time dragEnded() runs, the folder has
    // already left its old place.
    ASSERT_EQ(rename((m_root / "a/moved").c_str(), (m_root / "c/moved").c_str()), 0);
    view.dragEnded({m_root / "a/moved"});
    EXPECT_EQ(SelectedPath(), m_root / "a");
    EXPECT_EQ(view.model()->rowCount(IndexOf(m_root / "a")), 1);

    // Drag data: the paths as file names and the tree's own type.
    std::unique_ptr<QMimeData> mime(Source().mimeData({IndexOf(m_root / "c")}));
    EXPECT_EQ(FileSystemDataSource::FileNamesOf(mime.get()), (std::vector<std::string>{m_root / "c"}));
    EXPECT_TRUE(mime->hasFormat(FileSystemDataSource::kFileSystemItemType));
}

TEST_F(FileSystemBrowserTest, ADropNamesOnlyTheFilesItsURLsName)
{
    // Refused entries are passed over, the others kept in their order.
    QMimeData mime;
    // Two entries pass. The camera address is kept whole, and in the last one the scheme counts in
    // either case, "localhost" is dropped and %20 becomes a space, giving "/tmp/d e". The others
    // are a comment, a name with an encoded slash, a relative path, another host, an encoded zero
    // byte and a path with "..".
    mime.setData(QString::fromLatin1(FileSystemDataSource::kFileNamesType),
                 "# a comment\r\n"
                 "file:///tmp/src%2Fsub%2Fc.tif\r\n"
                 "file:src/a.jpg\r\n"
                 "camera://cam/DCIM/b.k7r\r\n"
                 "file://otherhost/x\r\n"
                 "file:///tmp/a%00b\r\n"
                 "file:///tmp/a/../b\r\n"
                 "FILE://localhost/tmp/d%20e\r\n");
    EXPECT_EQ(FileSystemDataSource::FileNamesOf(&mime),
              (std::vector<std::string>{"camera://cam/DCIM/b.k7r", "/tmp/d e"}));
    // The same data read for local files leaves out the camera address, which has no path on disk.
    EXPECT_EQ(DropURIList::LocalFilePaths(&mime), std::vector<std::string>{"/tmp/d e"});
}

TEST_F(FileSystemBrowserTest, DropDecisions)
{
    FileSystemBrowserOutlineView& view = Shown();
    view.selectFolder(m_root / "c");
    FileSystemItem* target = FileSystemItem::findItemByPath(m_root / "c");
    ASSERT_NE(target, nullptr);
    FileSystemItem* readOnly = FileSystemItem::findItemByPath(m_root / "b");
    // Reports "b" as not writable without touching its mode bits; the other folders stay writable.
    FileSystemItem::SetWritableTestForTesting([&](const std::string& path) { return path != m_root / "b"; });
    const std::string onDisk = m_root / "a";
    const std::string onCard = m_root / "card.jpg";
    ASSERT_TRUE(lvtest::WriteFile(onCard, "c"));
    // The card is another file system, as the device numbers would tell it.
    FPlatformFileOps::ScopedFaultForTesting otherFileSystem([&](FPlatformFileOps::Operation op, const std::string& path) {
        return op == FPlatformFileOps::Operation::kFileSystem && path == onCard ? EXDEV : 0;
    });
    const Qt::DropActions copyOnly = Qt::CopyAction;
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    const Qt::DropActions every = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Within one file system a drop moves, and Ctrl or Alt turns it into a copy. From another file
    // system it copies, and Shift turns it into a move. Camera pictures are copied even with
    // Shift. The drag source has the last word: with a move as its one offer, Ctrl still gives a
    // move.
    const struct
    {
        const char* what;
        std::vector<std::string> names;
        FileSystemItem* target;
        Qt::KeyboardModifiers keys;
        Qt::DropActions possible;
        Qt::DropAction expected;
    } cases[] = {
        {"empty list", {}, target, Qt::NoModifier, every, Qt::IgnoreAction},
        {"top level", {onDisk}, nullptr, Qt::NoModifier, every, Qt::IgnoreAction},
        {"folder not writable", {onDisk}, readOnly, Qt::NoModifier, every, Qt::IgnoreAction},
        {"another file system", {onCard}, target, Qt::NoModifier, every, Qt::CopyAction},
        {"another file system, Shift", {onCard}, target, Qt::ShiftModifier, every, Qt::MoveAction},
        {"camera pictures", {"camera://Cam/cf/images/a.k7r"}, target, Qt::NoModifier, copyMove, Qt::CopyAction},
        {"camera pictures, Shift", {"camera://Cam/cf/images/a.k7r"}, target, Qt::ShiftModifier, copyMove,
         Qt::CopyAction},
        {"one file system", {onDisk}, target, Qt::NoModifier, every, Qt::MoveAction},
        {"one file system, Ctrl", {onDisk}, target, Qt::ControlModifier, every, Qt::CopyAction},
        {"one file system, Alt", {onDisk}, target, Qt::AltModifier, every, Qt::CopyAction},
        {"one file system, copy only", {onDisk}, target, Qt::NoModifier, copyOnly, Qt::CopyAction},
        {"move only, Ctrl", {onDisk}, target, Qt::ControlModifier, Qt::MoveAction, Qt::MoveAction},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Source().validateDrop(c.names, c.target, {c.keys, c.possible}), c.expected) << c.what;

    // A real drag over a row: the action it is given is what its cursor shows.
    const QPoint onRow = view.visualRect(IndexOf(m_root / "c")).center();
    EXPECT_EQ(view.dropTargetAt(onRow), target);
    // Two pixels above the lower edge lies below the four rows, root, a, b and c. No row means no
    // target, which is the refused "top level" case above.
    EXPECT_EQ(view.dropTargetAt(QPoint(5, view.viewport()->height() - 2)), nullptr);
    std::unique_ptr<QMimeData> mime(FileSystemDataSource::MimeDataForPaths({onDisk}));
    const struct
    {
        Qt::DropActions possible;
        Qt::KeyboardModifiers keys;
        Qt::DropAction expected;
    } drags[] = {
        {copyOnly, Qt::NoModifier, Qt::CopyAction},
        {copyMove, Qt::NoModifier, Qt::MoveAction},
        {copyMove, Qt::ControlModifier, Qt::CopyAction},
        {copyMove, Qt::ShiftModifier, Qt::MoveAction},
    };
    for (const auto& d : drags)
    {
        // A drag starts with an enter event, so it is sent before the move, as Qt would do it.
        QDragEnterEvent enter(onRow, d.possible, mime.get(), Qt::LeftButton, d.keys);
        QApplication::sendEvent(view.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(onRow, d.possible, mime.get(), Qt::LeftButton, d.keys);
        QApplication::sendEvent(view.viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
        // The move event carries the action back to the drag. With copy and move both on offer, no
        // key gives a move and Ctrl gives a copy, the same as validateDrop() decides for one file
        // system.
        EXPECT_EQ(move.dropAction(), d.expected);
    }
}

// Records the drops handed to the file operations.
class TreeRecordingSource : public FileSystemDataSource
{
public:
    // Touches no files. It keeps the arguments, reports the kind of operation through the flag
    // that a real one would set, and returns the answer the test chose.
    int DropFileOrFolder(const std::vector<std::string>& paths, const std::string& destination) override
    {
        drops.push_back({paths, destination});
        _fileOperationWasMove = move;
        return answer;
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> drops;
    // In the test below, 1 makes acceptDrop() succeed and -1 makes it fail with a message.
    int answer = 1;
    bool move = false;
};

TEST_F(FileSystemBrowserTest, ADropHandsCameraPicturesAndPathsToTheirOwnCalls)
{
    lvtest::AlertResponder alerts;
    FileSystemBrowserOutlineView& view = View();
    view.selectFolder(m_root / "c");
    TreeRecordingSource source;
    // The source is connected to the fixture's view, so its camera imports and grid refreshes
    // reach m_controller.
    source.setOutlineView(&view);
    FileSystemItem* target = FileSystemItem::findItemByPath(m_root / "c");
    // Camera addresses and paths alternate, so the checks show that each list is sorted out with
    // its own order kept.
    const std::vector<std::string> names = {"camera://Cam/cf/images/1.k7r", m_root / "a/x.jpg", "camera://Cam/cf/images/2.k7r",
                                            m_root / "a/y.jpg"};
    EXPECT_TRUE(source.acceptDrop(names, target));
    // The two paths go out in one call, not one call per file, and so do the two camera addresses.
    ASSERT_EQ(source.drops.size(), 1u);
    EXPECT_EQ(source.drops[0].first, (std::vector<std::string>{m_root / "a/x.jpg", m_root / "a/y.jpg"}));
    EXPECT_EQ(source.drops[0].second, m_root / "c");
    ASSERT_EQ(m_controller.imports.size(), 1u);
    EXPECT_EQ(m_controller.imports[0].first,
              (std::vector<std::string>{"camera://Cam/cf/images/1.k7r", "camera://Cam/cf/images/2.k7r"}));
    EXPECT_EQ(m_controller.imports[0].second, m_root / "c");
    // The folder of the last dragged item is shown.
    EXPECT_EQ(TreeCurrentDir(), m_root / "a");
    EXPECT_EQ(SelectedPath(), m_root / "a");
    // The recorded operation was a copy, which takes no pictures away from their folder.
    EXPECT_EQ(m_controller.Count("refreshThumbnailView"), 0);

    // A move rebuilds the grid; a failed operation shows its message.
    source.move = true;
    EXPECT_TRUE(source.acceptDrop({m_root / "a/z.jpg"}, target));
    EXPECT_EQ(m_controller.Count("refreshThumbnailView"), 1);
    source.answer = -1;
    EXPECT_FALSE(source.acceptDrop({m_root / "a/z.jpg"}, target));
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.message, FLocalizedString::Get("kReplaceMessageTitle"));
    // An empty list is refused outright, as in the drop decisions above.
    EXPECT_FALSE(source.acceptDrop({}, target));
}

TEST_F(FileSystemBrowserTest, ContextMenuNeedsASelectedRowForItsFirstItem)
{
    FileSystemBrowserOutlineView& view = View();
    // The same event is sent twice at the same point. What differs is the selection, so the first
    // item depends on that and not on the row under the pointer.
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &none);
    EXPECT_FALSE(view.contextMenu()->actions().front()->isEnabled());
    // An open popup would stay in the way of the second event and outlast the test.
    view.contextMenu()->hide();
    view.selectFolder(m_root / "a");
    QApplication::sendEvent(view.viewport(), &none);
    EXPECT_TRUE(view.contextMenu()->actions().front()->isEnabled());
    view.contextMenu()->hide();
}

TEST(IconAndFileNameCell, IconStandsThreePointsInAndTheTextThreeRightOfIt)
{
    IconAndFileNameCell cell;
    const int side = cell.iconSide();
    ASSERT_GT(side, 8);
    const QRect frame(10, 20, 200, 16);
    // Without an image there is no icon frame and the text gets the whole cell. The 3 points are
    // still part of the width the cell asks for.
    EXPECT_EQ(cell.imageFrameForCellFrame(frame), QRect());
    EXPECT_EQ(cell.textFrameForCellFrame(frame), frame);
    const int plain = cell.cellSize("Folder").width();
    EXPECT_EQ(plain, cell.textCellSize("Folder").width() + 3);

    QImage red(side, side, QImage::Format_ARGB32);
    red.fill(Qt::red);
    cell.setImage(red);
    // Centres the icon on the 16-high row and rounds down the screen. With a side of 16 the bottom
    // is 20 + 16 = 36 and the icon starts at 20; with 17 it is 20 + ceil(16.5) = 37, and the top
    // is again 20.
    const int bottom = 20 + static_cast<int>(std::ceil((16 + side) / 2.0));
    EXPECT_EQ(cell.imageFrameForCellFrame(frame), QRect(13, bottom - side, side, side));
    // With a side of 16 the text starts at 10 + 16 + 3 = 29 and is 181 wide, so its right edge
    // stays at 210, where the cell ends.
    EXPECT_EQ(cell.textFrameForCellFrame(frame), QRect(10 + side + 3, 20, 200 - side - 3, 16));
    EXPECT_EQ(cell.cellSize("Folder").width(), cell.textCellSize("Folder").width() + side + 3);
    // A copy holds the same icon.
    EXPECT_EQ(cell.copyWithZone()->image(), red);

    QImage canvas(240, 48, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read from the image.
        QPainter painter(&canvas);
        cell.drawWithFrame(painter, frame, "Folder", Qt::black);
    }
    // A row through the middle of the icon. The pixels just inside and just outside its left and
    // right edges fix its place to the point.
    const int y = bottom - side / 2;
    EXPECT_EQ(canvas.pixelColor(12, y), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(13, y), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(13 + side - 1, y), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(13 + side, y), QColor(Qt::white));
    // The text is drawn right of the icon only.
    bool ink = false;
    // Starts three pixels right of the icon, so the red cannot be taken for text, and covers the
    // 16 rows of the frame. Pixels in the darker half count as ink, which leaves out the faint
    // edges of smoothed letters.
    for (int x = 13 + side + 3; x < 100; ++x)
        for (int row = 20; row < 36; ++row)
            ink = ink || canvas.pixelColor(x, row).lightness() < 128;
    EXPECT_TRUE(ink);
}
}
