// The grid as a drag source and a drop target: what its drag carries, its
// own drag refused, dropped files copied into "CurrentDir" with their mode,
// folders passed over, the drop road's replace questions (answered by the
// alert responder) that never lose the old file, and no write at all without
// a usable "CurrentDir".
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
// The stream is a temporary, so it is flushed and closed at the end of its statement, before chmod
// runs. chmod then sets exactly the given bits, which creation alone would not do because the
// umask takes some away. A file that already exists is emptied and written again.
void GridDropWrite(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

// The mask drops the file type bits that stat puts in the same field, so the result compares
// directly with a value such as 0640. If stat fails, the zeroed struct gives mode 0.
mode_t GridDropMode(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// XDG_DATA_HOME must be set before this is called, since building a std::string from a null getenv
// result is undefined. The trashed files themselves are listed here; their description files lie
// in a sibling folder.
std::vector<std::string> GridDropTrashNames()
{
    return lvtest::ListNames(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files");
}

std::vector<std::string> GridDropTrashInfos()
{
    return lvtest::ListNames(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info");
}

// The path goes in decoded, as text and not as file system bytes. The setting is shared by the
// whole process, so whoever sets it must also clear it.
void GridDropSetCurrentDir(const std::string& path)
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(path)));
}

// A grid over two items, with the current folder, a folder of files to
// drop from, and a count of the grid's reloads.
struct GridDropFixture
{
    lvtest::TempFolder current;
    lvtest::TempFolder outside;
    QScrollArea area;
    // The fixture never deletes this pointer; the view is handed to the scroll area when it is
    // built.
    ThumbnailView* view;
    int refreshed = 0;

    GridDropFixture()
    {
        area.setFrameShape(QFrame::NoFrame);
        view = new ThumbnailView(&area);
        area.resize(400, 300);
        ThumbnailView::Hooks hooks;
        // The hook captures the fixture's address, so a fixture must stay where it was built and
        // not be copied or moved.
        hooks.refreshThumbnailView = [this] { ++refreshed; };
        view->setHooks(hooks);
        GridDropSetCurrentDir(current.Path());
    }
    // A destructor's body runs before the members are destroyed, so the setting is cleared while
    // the folder it names still exists. Without this the next test would start with the path of a
    // folder from this one.
    ~GridDropFixture() { Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt); }

    // Sends a drag from another program carrying `paths` as file names,
    // entering, moved over the grid and dropped with `keys` held (Ctrl: a
    // copy, whatever the file systems); answers whether the drop was taken.
    // `shown` gets the operation the drag showed over the grid.
    bool DropFromOutside(const std::vector<std::string>& paths, Qt::KeyboardModifiers keys = Qt::ControlModifier,
                         Qt::DropAction* shown = nullptr)
    {
        // Qt's drag events only point to the MIME data and do not own it, so it is held here until
        // all the events in Drop have been handled.
        std::unique_ptr<QMimeData> data(FileSystemDataSource::MimeDataForPaths(paths));
        return Drop(data.get(), Qt::CopyAction | Qt::MoveAction, keys, shown);
    }
    bool Drop(const QMimeData* data, Qt::DropActions offered, Qt::KeyboardModifiers keys = Qt::ControlModifier,
              Qt::DropAction* shown = nullptr)
    {
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &enter);
        // A target that refuses the enter event gets neither the move nor the drop, as in a real
        // Qt drag. The result is then false, with IgnoreAction as the operation shown.
        if (!enter.isAccepted())
        {
            if (shown != nullptr)
                *shown = Qt::IgnoreAction;
            return false;
        }
        QDragMoveEvent move(at.toPoint(), offered, data, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &move);
        // Even an unaccepted move event carries a proposed action, so the action counts only when
        // the view accepted the event.
        if (shown != nullptr)
            *shown = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        QDropEvent drop(at, offered, data, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted();
    }
    std::string Current(const std::string& name) const { return current / name; }
    std::string Outside(const std::string& name) const { return outside / name; }
};

// The items get only a path and a name, so the paths need not exist on disk. The name is the last
// path component, decoded: "/photos/c.jpg" gives "c.jpg".
std::shared_ptr<const ThumbnailView::ItemArray> GridDropItems(const std::vector<std::string>& paths)
{
    auto items = std::make_shared<ThumbnailView::ItemArray>();
    for (const std::string& path : paths)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(path);
        item->setFileName(FPlatformPath::DecodeName(FPlatformPath::LastComponent(path)));
        items->push_back(item);
    }
    return items;
}

TEST(ThumbnailViewDrop, TheDragCarriesTheSelectedPathsInSelectionOrderAndCameraURLsAsTheyAre)
{
    // The firstLine values check the raw URI text. The camera URL must keep its "%0020" as it
    // stands; escaping it once more would turn it into "%250020".
    const struct
    {
        const char* what;
        std::vector<std::string> paths;
        std::string firstLine;
    } cases[] = {
        {"folder", {"/photos/a b.jpg", "/photos/\xc3\xa9.jpg", "/photos/c.jpg"}, "file:///photos/c.jpg"},
        {"camera",
         {"camera://My%0020Cam/cf/images/A.K7R", "camera://My%0020Cam/cf/images/B.K7R",
          "camera://My%0020Cam/cf/images/C.K7R"},
         "camera://My%0020Cam/cf/images/C.K7R"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GridDropFixture f;
        f.view->SetThumbnailArray(GridDropItems(c.paths));
        // The selection is deliberately not in ascending order: {2, 0, 1} must give c, a, b. A
        // drag built by walking the grid from its first cell would give a, b, c and fail.
        f.view->setSelIndexes({2, 0, 1});
        f.view->setCurIndex(2);
        const ThumbnailView::DragContents drag = f.view->makeDragContents();
        ASSERT_TRUE(drag.mimeData);
        EXPECT_EQ(drag.mimeData->formats(), QStringList{"text/uri-list"}) << "file names only";
        const std::vector<std::string> expected{c.paths[2], c.paths[0], c.paths[1]};
        EXPECT_EQ(FileSystemDataSource::FileNamesOf(drag.mimeData.get()), expected);
        // Lines in a URI list end in CR LF, so the part before the first CR is the first URL
        // without its line ending.
        EXPECT_EQ(drag.mimeData->data("text/uri-list").split('\r').front().toStdString(), c.firstLine);
    }
}

TEST(ThumbnailViewDrop, TheGridsOwnDragDroppedOnItCopiesNothing)
{
    GridDropFixture f;
    GridDropWrite(f.Outside("a.jpg"), "a");
    f.view->SetThumbnailArray(GridDropItems({f.Outside("a.jpg")}));
    f.view->setSelIndexes({0});
    f.view->setCurIndex(0);
    bool entered = false;
    // This starts as true so that the test also fails if the drag callback is never run.
    bool taken = true;
    f.view->setDragOutForTesting([&](const ThumbnailView::DragContents& contents) {
        // While the drag runs it comes back over the grid and is dropped.
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, contents.mimeData.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &enter);
        entered = enter.isAccepted();
        // The drop is sent although the enter event was refused, so the drop handler has to turn
        // down the grid's own drag by itself.
        QDropEvent drop(at, Qt::CopyAction, contents.mimeData.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &drop);
        taken = drop.isAccepted();
    });
    // The callback set above stands in for the real drag and fills in both flags during this call,
    // so they can be checked right after it.
    f.view->PrepareDragImage(nullptr);
    EXPECT_FALSE(entered) << "its cursor says from the start that nothing would happen";
    EXPECT_FALSE(taken);
    EXPECT_TRUE(lvtest::ListNames(f.current.Path()).empty());
    EXPECT_EQ(f.refreshed, 0);

    // The grid's answers: its own drag without file names gets none.
    QMimeData text;
    text.setText("words");
    // The bool tells whether the drag began in this grid. The same text gives IgnoreAction with
    // true, and below, with false, the MoveAction that was offered.
    EXPECT_EQ(f.view->draggingEntered(&text, true, Qt::CopyAction), Qt::DropActions(Qt::IgnoreAction));
    EXPECT_FALSE(f.view->performDragOperation(true));
    EXPECT_EQ(f.view->draggingEntered(&text, false, Qt::MoveAction), Qt::DropActions(Qt::MoveAction))
        << "another drag gets what its source offers";
    EXPECT_TRUE(f.view->performDragOperation(false));
}

TEST(ThumbnailViewDrop, DroppedFilesAreCopiedWithTheirModeAndFoldersPassedOver)
{
    GridDropFixture f;
    mkdir(f.Outside("Folder").c_str(), 0755);
    // A file inside the folder would show up in the listing if the folder were copied or opened
    // up.
    GridDropWrite(f.Outside("Folder/inner.jpg"), "inner");
    lvtest::AlertResponder alerts;

    EXPECT_FALSE(f.DropFromOutside({f.Outside("Folder")})) << "nothing the grid would take";
    EXPECT_TRUE(lvtest::ListNames(f.current.Path()).empty());
    EXPECT_EQ(f.refreshed, 0) << "nothing copied, no reload";

    GridDropWrite(f.Outside("a.jpg"), "picture", 0640);
    // One usable file is enough for the drop to be taken; the folder beside it is left out and
    // raises no alert.
    EXPECT_TRUE(f.DropFromOutside({f.Outside("Folder"), f.Outside("a.jpg")}));
    EXPECT_EQ(lvtest::ListNames(f.current.Path()), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(lvtest::ReadFile(f.Current("a.jpg")), "picture");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a match shows that
    // the mode came from the source.
    EXPECT_EQ(GridDropMode(f.Current("a.jpg")), 0640u);
    EXPECT_EQ(lvtest::ReadFile(f.Outside("a.jpg")), "picture") << "copied, not moved";
    EXPECT_EQ(f.refreshed, 1);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST(ThumbnailViewDrop, TheKeysAndTheFileSystemsChooseCopyOrMoveAndTheCursorShowsIt)
{
    // Without keys, one file system means a move and two mean a copy. Ctrl and Alt turn the move
    // into a copy, and Shift turns the copy into a move.
    const struct
    {
        const char* what;
        bool sameFileSystem;
        Qt::KeyboardModifiers keys;
        bool moved;
    } cases[] = {
        {"one file system", true, Qt::NoModifier, true},
        {"one file system, Ctrl", true, Qt::ControlModifier, false},
        {"one file system, Alt", true, Qt::AltModifier, false},
        {"another file system", false, Qt::NoModifier, false},
        {"another file system, Shift", false, Qt::ShiftModifier, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GridDropFixture f;
        GridDropWrite(f.Outside("a.jpg"), "picture");
        // Both temporary folders may well lie on one file system, so the second one is simulated:
        // EXDEV is returned for the file system check alone, and 0 lets the other operations run
        // as usual.
        FPlatformFileOps::ScopedFaultForTesting fileSystems([&](FPlatformFileOps::Operation op, const std::string&) {
            return op == FPlatformFileOps::Operation::kFileSystem && !c.sameFileSystem ? EXDEV : 0;
        });
        lvtest::AlertResponder alerts;
        Qt::DropAction shown = Qt::IgnoreAction;
        EXPECT_TRUE(f.DropFromOutside({f.Outside("a.jpg")}, c.keys, &shown));
        EXPECT_EQ(shown, c.moved ? Qt::MoveAction : Qt::CopyAction);
        EXPECT_EQ(lvtest::ReadFile(f.Current("a.jpg")), "picture");
        // The source must be gone after a move and still there after a copy, so the real effect is
        // compared with the operation the cursor showed.
        EXPECT_EQ(lvtest::Exists(f.Outside("a.jpg")), !c.moved);
        EXPECT_EQ(f.refreshed, 1);
        EXPECT_EQ(alerts.Count(), 0u);
    }
    // A folder alone: the grid would take nothing, and its cursor says so.
    GridDropFixture f;
    mkdir(f.Outside("Folder").c_str(), 0755);
    // This starts as CopyAction so that the check passes only if the helper really writes
    // IgnoreAction.
    Qt::DropAction shown = Qt::CopyAction;
    f.DropFromOutside({f.Outside("Folder")}, Qt::NoModifier, &shown);
    EXPECT_EQ(shown, Qt::IgnoreAction);
}

TEST(ThumbnailViewDrop, AnExistingNameIsReplacedOnlyWhenTheUserSaysSo)
{
    // Answers count from 1000 in button order. This question has the buttons "kReplace" and
    // "kAbort", so 1000 replaces and 1001 stops.
    const struct
    {
        const char* what;
        int answer;
        bool injectFullDisk;
        bool replaced;
    } cases[] = {
        {"Replace", 1000, false, true},
        {"Stop", 1001, false, false},
        {"Replace, disk full", 1000, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GridDropFixture f;
        // The two modes differ so that the result tells whose was kept: after a replacement the
        // content is "new", but the mode is still 0640 and not 0600.
        GridDropWrite(f.Current("a.jpg"), "old", 0640);
        GridDropWrite(f.Outside("a.jpg"), "new", 0600);
        // Other tests may have left entries in the Trash, so it is compared with its state before
        // the drop and not expected to be empty.
        const std::vector<std::string> trashBefore = GridDropTrashNames();
        const std::vector<std::string> infosBefore = GridDropTrashInfos();
        lvtest::AlertResponder alerts;
        alerts.Answer(c.answer);
        // The fault is held by pointer because just one case needs it. It lasts until the end of
        // the loop pass, so it covers the whole drop.
        std::unique_ptr<FPlatformFileOps::ScopedFaultForTesting> fault;
        if (c.injectFullDisk)
            fault = std::make_unique<FPlatformFileOps::ScopedFaultForTesting>(
                [](FPlatformFileOps::Operation op, const std::string&) {
                    return op == FPlatformFileOps::Operation::kWrite ? ENOSPC : 0;
                });
        // True means that the grid took the drop, not that a file was copied: it holds for Stop
        // and for the full disk as well.
        EXPECT_TRUE(f.DropFromOutside({f.Outside("a.jpg")}));
        const auto seen = alerts.Alerts();
        ASSERT_GE(seen.size(), 1u);
        // The drop road's question, as the folder tree asks it.
        EXPECT_EQ(seen[0].request.message, FLocalizedString::Get("kReplaceMessageTitleCopy"));
        EXPECT_EQ(seen[0].request.informative, u"a.jpg" + FLocalizedString::Get("kReplaceInformativeText"));
        EXPECT_EQ(seen[0].request.buttons,
                  (std::vector<std::u16string>{FLocalizedString::Get("kReplace"), FLocalizedString::Get("kAbort")}));
        EXPECT_EQ(lvtest::ListNames(f.current.Path()), (std::vector<std::string>{"a.jpg"})) << "no temporary file";
        if (c.replaced)
        {
            EXPECT_EQ(lvtest::ReadFile(f.Current("a.jpg")), "new");
            EXPECT_EQ(GridDropMode(f.Current("a.jpg")), 0640u) << "the old file's mode";
            EXPECT_EQ(GridDropTrashNames().size(), trashBefore.size() + 1);
            EXPECT_EQ(GridDropTrashInfos().size(), infosBefore.size() + 1) << "with its info file";
            EXPECT_EQ(f.refreshed, 1);
        }
        else
        {
            // With the full disk the user did agree to replace, yet the old content, its mode and
            // the Trash must be as before. The old file may therefore not be given up until the
            // new one is written.
            EXPECT_EQ(lvtest::ReadFile(f.Current("a.jpg")), "old");
            EXPECT_EQ(GridDropMode(f.Current("a.jpg")), 0640u);
            EXPECT_EQ(GridDropTrashNames(), trashBefore) << "nothing in the Trash";
            EXPECT_EQ(f.refreshed, 0);
        }
        // A failed replacement says so in a sheet that names the file.
        ASSERT_EQ(seen.size(), c.injectFullDisk ? 2u : 1u);
        if (c.injectFullDisk)
        {
            EXPECT_TRUE(seen[1].sheet);
            EXPECT_EQ(seen[1].request.informative,
                      FLocalizedString::Get("kReplaceNGText") + u" \u201Ca.jpg\u201D");
        }
    }
}

TEST(ThumbnailViewDrop, SeveralQuestionsOfOneDropComeOneAfterAnotherAndAbortStopsTheDrop)
{
    GridDropFixture f;
    // Each file's content includes its own name, so a file copied to the wrong place would be
    // noticed.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        GridDropWrite(f.Outside(name), std::string("new ") + name);
    GridDropWrite(f.Current("a.jpg"), "old a");
    GridDropWrite(f.Current("c.jpg"), "old c");
    GridDropWrite(f.Current("d.jpg"), "old d");
    lvtest::AlertResponder alerts;
    alerts.Answer(1001); // "kReplace" a.jpg (with "kReplaceAll" first: more clashes follow)
    alerts.Answer(1001); // "kReplace" c.jpg
    alerts.Answer(1001); // "kAbort" at d.jpg, the last clash: "kReplace" and "kAbort"
    EXPECT_TRUE(f.DropFromOutside({f.Outside("a.jpg"), f.Outside("b.jpg"), f.Outside("c.jpg"), f.Outside("d.jpg")}));
    ASSERT_EQ(alerts.Count(), 3u);
    // There are three buttons while another clash follows: at a.jpg, with c and d to come, and at
    // c.jpg, with d to come. At d.jpg "kReplaceAll" is gone, so 1001 now means "kAbort". b.jpg has
    // no clash and brings no question.
    EXPECT_EQ(alerts.Alerts()[0].request.buttons.size(), 3u);
    EXPECT_EQ(alerts.Alerts()[1].request.informative, u"c.jpg" + FLocalizedString::Get("kReplaceInformativeText"));
    EXPECT_EQ(alerts.Alerts()[1].request.buttons.size(), 3u);
    EXPECT_EQ(alerts.Alerts()[2].request.buttons.size(), 2u);
    EXPECT_EQ(lvtest::ReadFile(f.Current("a.jpg")), "new a.jpg");
    EXPECT_EQ(lvtest::ReadFile(f.Current("b.jpg")), "new b.jpg");
    EXPECT_EQ(lvtest::ReadFile(f.Current("c.jpg")), "new c.jpg");
    // The abort affects d.jpg alone; the files copied before it stay, which is why there is still
    // a reload.
    EXPECT_EQ(lvtest::ReadFile(f.Current("d.jpg")), "old d");
    EXPECT_EQ(f.refreshed, 1) << "one reload after the drop";
}

TEST(ThumbnailViewDrop, WithoutAUsableCurrentDirNothingIsWrittenAnywhere)
{
    GridDropFixture f;
    GridDropWrite(f.Outside("a.jpg"), "a");
    // This path is well formed, but its folder has been removed again by the time of the drop.
    const std::string removed = f.Current("gone");
    mkdir(removed.c_str(), 0755);
    rmdir(removed.c_str());
    GridDropWrite(f.Current("plain-file"), "not a folder");
    // The cases are no setting, a folder that no longer exists, and a path that is a file and so
    // cannot hold another one.
    for (const std::string& currentDir : {std::string(), removed, f.Current("plain-file")})
    {
        SCOPED_TRACE(currentDir);
        lvtest::AlertResponder alerts;
        if (currentDir.empty())
            Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        else
            GridDropSetCurrentDir(currentDir);
        f.DropFromOutside({f.Outside("a.jpg")});
        // The temporary folder still exists although the setting does not name it, so a fallback
        // to an earlier folder would show up here.
        EXPECT_EQ(lvtest::ListNames(f.current.Path()), (std::vector<std::string>{"plain-file"}));
        EXPECT_EQ(lvtest::ListNames(f.outside.Path()), (std::vector<std::string>{"a.jpg"}));
        // An empty folder joined with "/" and the file name would give "/a.jpg", a write into the
        // root folder.
        EXPECT_FALSE(lvtest::Exists("/a.jpg"));
        EXPECT_EQ(f.refreshed, 0);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}

TEST(ThumbnailViewDrop, AFailedCopyOfANewFileIsReportedAndLeavesNothing)
{
    GridDropFixture f;
    GridDropWrite(f.Outside("a.jpg"), "a");
    lvtest::AlertResponder alerts;
    FPlatformFileOps::ScopedFaultForTesting fault([](FPlatformFileOps::Operation op, const std::string&) {
        return op == FPlatformFileOps::Operation::kWrite ? ENOSPC : 0;
    });
    EXPECT_TRUE(f.DropFromOutside({f.Outside("a.jpg")}));
    // The failure comes at the write, when the target may already have been created, so an empty
    // or partial a.jpg must not remain.
    EXPECT_TRUE(lvtest::ListNames(f.current.Path()).empty());
    // The name is free, so no replace question comes first and the error sheet is the only alert.
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(alerts.Alerts()[0].request.message, FLocalizedString::Get("kReplaceMessageTitle"));
    EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("kReplaceNGText") + u" \u201Ca.jpg\u201D");
}

// Every entry a URI list can carry beside the files it names: each refused
// entry is passed over and the rest of the drop goes on. Before, an escaped
// slash reached a file below the folder, a relative URL a file of the
// current folder, and a host or a NUL made the copy fail.
TEST(ThumbnailViewDrop, OnlyTheFilesTheURLsNameAreCopied)
{
    GridDropFixture f;
    mkdir(f.Outside("src").c_str(), 0755);
    mkdir(f.Outside("src/sub").c_str(), 0755);
    // The files behind the refused entries really exist, so an entry is missing from the result
    // because of its URL and not because there was nothing to copy.
    GridDropWrite(f.Outside("src/sub/c.tif"), "below");
    GridDropWrite(f.Outside("rel.jpg"), "relative");
    GridDropWrite(f.Outside("ok.jpg"), "ok");
    GridDropWrite(f.Outside("ok2.jpg"), "ok2");
    const std::string outside = f.outside.Path();
    // Decoded, the first entry leads to src/sub/c.tif, and the second climbs with ".." twice to
    // rel.jpg. The next three are a relative URL, a foreign host and a NUL in the name. Only the
    // last two count: a plain path, and one on localhost where "%6F" is "o", giving ok2.jpg.
    const std::string list = "file://" + outside + "/src%2Fsub%2Fc.tif\r\n"
                             "file://" + outside + "/src/sub/%2E%2E/%2E%2E/rel.jpg\r\n"
                             "file:rel.jpg\r\n"
                             "file://otherhost" + outside + "/ok.jpg\r\n"
                             "file://" + outside + "/ok.jpg%00.tif\r\n"
                             "file://" + outside + "/ok.jpg\r\n"
                             "file://localhost" + outside + "/%6Fk2.jpg\r\n";
    QMimeData data;
    // The list is written as encoded text, since a list built from plain paths could not express a
    // host, a relative URL or an escaped slash.
    data.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(list));
    lvtest::AlertResponder alerts;
    const std::string previous = FPlatformPath::CurrentFolder();
    // With the working folder set here, "file:rel.jpg" would find a real file if it were resolved
    // against that folder.
    ASSERT_EQ(chdir(outside.c_str()), 0);
    const bool dropped = f.Drop(&data, Qt::CopyAction);
    // The working folder belongs to the whole process, so it is restored before the result of the
    // drop is checked.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(lvtest::ListNames(f.current.Path()), (std::vector<std::string>{"ok.jpg", "ok2.jpg"}));
    EXPECT_EQ(lvtest::ReadFile(f.Current("ok2.jpg")), "ok2");
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(f.refreshed, 1);
}
}
