// The drop road as the grid and the folder tree take it: one table of the
// items a drop can carry (files, folders, links, named pipes, sockets,
// devices, unreadable files, name clashes answered both ways), each dropped
// through the grid with Ctrl, a move of the tree on one file system, a copy
// of the tree from another file system and a tree move whose rename meets
// another file system; for each, what is where afterwards; and the table of
// the rule that chooses copy or move. A watchdog gives every blocked pipe a
// writer after ten seconds, so a drop that would hang fails instead.
#include <QMimeData>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DefaultsKeys.h"
#include "DropRoad.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "Support/TreeStandInController.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "PipeWatchdog.h"
#include "TestFolders.h"

namespace
{
// What stands at `path`, in a few words: "none", "file:<contents>",
// "folder[<names>]", "link-><target>", "pipe", "socket" or "device".
std::string RoadDescribe(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return "none";
    if (S_ISLNK(st.st_mode))
    {
        char target[512] = {};
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return "link->" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    if (S_ISSOCK(st.st_mode))
        return "socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device";
    if (S_ISDIR(st.st_mode))
    {
        std::vector<std::string> names = lvtest::ListNames(path);
        std::sort(names.begin(), names.end());
        std::string text = "folder[";
        for (const std::string& name : names)
            text += (text.back() == '[' ? "" : ",") + name;
        return text + "]";
    }
    return "file:" + lvtest::ReadFile(path);
}

enum class Road
{
    kGrid,        // copied into the grid's folder (Ctrl), folders passed over
    kTreeMove,    // dropped on a tree folder of the same file system
    kTreeCopy,    // dropped on a tree folder from another file system
    kTreeCrossFs, // moved, but the rename meets another file system
};

// One item dropped: how it is made in src/ (and what dst/ holds before),
// the answers to the replace question, and what src/<name> and dst/<name>
// hold afterwards on each road.
struct RoadCase
{
    const char* what;
    std::string name;
    std::function<void(const std::string& src, const std::string& dst)> make;
    std::vector<int> answers;
    // {src, dst} afterwards, for kGrid, kTreeMove, kTreeCopy, kTreeCrossFs.
    std::vector<std::pair<std::string, std::string>> after;
    // The path whose reads fail (an unreadable file), relative to src/; "" none.
    std::string unreadable;
};

void RoadWrite(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(lvtest::WriteFile(path, text));
}

class DropRoadTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileSystemItem::releaseRootItems();
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
    }
    void TearDown() override
    {
        FileSystemItem::releaseRootItems();
        FileSystemItem::SetHiddenFileFolderForTesting("");
        FPlatformVolumes::OverrideForTesting({});
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
    }

    // Drops src/<name> on dst/ by `road`, with the failures `faults`
    // injects; answers whether it ended in time.
    bool DropBy(Road road, const lvtest::TempFolder& root, const std::string& name,
                const FPlatformFileOps::FaultHook& faults)
    {
        const std::string src = root / "src";
        const std::string dst = root / "dst";
        std::vector<std::string> pipes;
        for (const std::string& entry : lvtest::ListNames(src))
            if (RoadDescribe(src + "/" + entry) == "pipe")
                pipes.push_back(src + "/" + entry);
        lvtest::PipeWatchdog watchdog(pipes);
        if (road == Road::kGrid)
        {
            FPlatformFileOps::ScopedFaultForTesting fault(faults ? faults : FPlatformFileOps::FaultHook(
                                                                                [](FPlatformFileOps::Operation,
                                                                                   const std::string&) { return 0; }));
            QScrollArea area;
            auto* view = new ThumbnailView(&area);
            Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(dst)));
            std::unique_ptr<QMimeData> data(FileSystemDataSource::MimeDataForPaths({src + "/" + name}));
            view->concludeDragOperation(data.get(), {Qt::ControlModifier});
        }
        else
        {
            FileSystemItem::SetHiddenFileFolderForTesting(root.Path());
            FPlatformVolume volume;
            volume.name = "Test";
            volume.mountPoint = root.Path();
            FPlatformVolumes::OverrideForTesting({volume});
            lvtest::TreeStandInController controller;
            FileSystemBrowserOutlineView view(&controller);
            // Another file system: src/ lies on one of its own (a copy), or
            // every rename of an item of src/ meets one (a move that copies).
            const bool crossFs = road == Road::kTreeCrossFs;
            const bool otherFs = road == Road::kTreeCopy;
            FPlatformFileOps::ScopedFaultForTesting fault(
                [src, crossFs, otherFs, faults](FPlatformFileOps::Operation op, const std::string& path) {
                    if (const int error = faults ? faults(op, path) : 0)
                        return error;
                    const bool inSrc = path.rfind(src + "/", 0) == 0;
                    if (otherFs && op == FPlatformFileOps::Operation::kFileSystem && inSrc)
                        return EXDEV;
                    return crossFs && op == FPlatformFileOps::Operation::kRename && inSrc ? EXDEV : 0;
                });
            view.fileSystemDataSource()->setDropGesture({Qt::NoModifier});
            view.fileSystemDataSource()->DropFileOrFolder({src + "/" + name}, dst);
            FileSystemItem::releaseRootItems();
        }
        return watchdog.Done();
    }
};

TEST_F(DropRoadTable, EveryKindOfItemEndsTheSameOnTheGridAndTheTreeAndNothingBlocks)
{
    const std::string kept = "file:old";
    // The contents of a moved or copied folder, and of a folder a link leads to.
    const std::string trip = "folder[x.jpg]";
    auto refused = [](const std::string& src) {
        return std::vector<std::pair<std::string, std::string>>(4, {src, "none"});
    };
    std::vector<RoadCase> cases = {
        {"regular file", "a.jpg", [](const std::string& s, const std::string&) { RoadWrite(s + "/a.jpg", "A"); },
         {},
         {{"file:A", "file:A"}, {"none", "file:A"}, {"file:A", "file:A"}, {"none", "file:A"}},
         ""},
        {"folder", "Trip",
         [](const std::string& s, const std::string&) {
             mkdir((s + "/Trip").c_str(), 0755);
             RoadWrite(s + "/Trip/x.jpg", "x");
         },
         {},
         {{trip, "none"}, {"none", trip}, {trip, trip}, {"none", trip}},
         ""},
        {"link to a file", "link.jpg",
         [](const std::string& s, const std::string&) {
             RoadWrite(s + "/real.jpg", "R");
             ASSERT_EQ(symlink((s + "/real.jpg").c_str(), (s + "/link.jpg").c_str()), 0);
         },
         {},
         {},
         ""},
        {"link to a folder", "linkSub",
         [](const std::string& s, const std::string&) {
             mkdir((s + "/sub").c_str(), 0755);
             RoadWrite(s + "/sub/x.jpg", "x");
             ASSERT_EQ(symlink((s + "/sub").c_str(), (s + "/linkSub").c_str()), 0);
         },
         {},
         {},
         ""},
        {"named pipe", "pipe.jpg",
         [](const std::string& s, const std::string&) { ASSERT_EQ(mkfifo((s + "/pipe.jpg").c_str(), 0644), 0); }, {},
         refused("pipe"),
         ""},
        {"socket", "sock.jpg",
         [](const std::string& s, const std::string&) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = s + "/sock.jpg";
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::copy(path.begin(), path.end(), address.sun_path);
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         {},
         refused("socket"),
         ""},
        {"device node", "dev.jpg",
         [](const std::string& s, const std::string&) {
             // The null device itself where this process may make no node.
             if (mknod((s + "/dev.jpg").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
             {
                 ASSERT_EQ(symlink("/dev/null", (s + "/dev.jpg").c_str()), 0);
             }
         },
         {},
         {},
         ""},
        {"unreadable file", "locked.jpg",
         [](const std::string& s, const std::string&) { RoadWrite(s + "/locked.jpg", "L"); },
         {},
         refused("file:L"),
         "locked.jpg"},
        {"name clash, Replace", "a.jpg",
         [](const std::string& s, const std::string& d) {
             RoadWrite(s + "/a.jpg", "new");
             RoadWrite(d + "/a.jpg", "old");
         },
         {1000},
         {{"file:new", "file:new"}, {"none", "file:new"}, {"file:new", "file:new"}, {"none", "file:new"}},
         ""},
        {"name clash, Abort keeps the old file", "a.jpg",
         [](const std::string& s, const std::string& d) {
             RoadWrite(s + "/a.jpg", "new");
             RoadWrite(d + "/a.jpg", "old");
         },
         {1001},
         {{"file:new", kept}, {"file:new", kept}, {"file:new", kept}, {"file:new", kept}},
         ""},
    };
    for (const Road road : {Road::kGrid, Road::kTreeMove, Road::kTreeCopy, Road::kTreeCrossFs})
        for (const RoadCase& c : cases)
        {
            const char* roadName[] = {"grid", "tree move", "tree copy from another file system",
                                      "tree move whose rename meets another file system"};
            SCOPED_TRACE(std::string(c.what) + " by " + roadName[static_cast<int>(road)]);
            lvtest::TempFolder root;
            const std::string src = root / "src";
            const std::string dst = root / "dst";
            mkdir(src.c_str(), 0755);
            mkdir(dst.c_str(), 0755);
            c.make(src, dst);
            std::pair<std::string, std::string> expected;
            if (!c.after.empty())
                expected = c.after[static_cast<std::size_t>(road)];
            else if (c.name == "link.jpg")
                expected = road == Road::kGrid || road == Road::kTreeCopy
                               ? std::make_pair("link->" + src + "/real.jpg", std::string("file:R"))
                               : std::make_pair(std::string("none"), "link->" + src + "/real.jpg");
            else if (c.name == "linkSub")
                expected = road == Road::kGrid       ? std::make_pair("link->" + src + "/sub", std::string("none"))
                           : road == Road::kTreeCopy ? std::make_pair("link->" + src + "/sub", trip)
                                                     : std::make_pair(std::string("none"), "link->" + src + "/sub");
            else // the device: a node, or the null device through a link
                expected = {RoadDescribe(src + "/dev.jpg"), "none"};

            lvtest::AlertResponder alerts;
            for (const int answer : c.answers)
                alerts.Answer(answer);
            // An unreadable file: its reads fail, and a move must read it.
            FPlatformFileOps::FaultHook unreadable;
            if (!c.unreadable.empty())
                unreadable = [path = src + "/" + c.unreadable](FPlatformFileOps::Operation op, const std::string& at) {
                    if (op == FPlatformFileOps::Operation::kRead && at == path)
                        return EACCES;
                    return op == FPlatformFileOps::Operation::kRename && at == path ? EXDEV : 0;
                };
            EXPECT_TRUE(DropBy(road, root, c.name, unreadable)) << "the drop blocked";
            EXPECT_EQ(RoadDescribe(src + "/" + c.name), expected.first) << "the source";
            EXPECT_EQ(RoadDescribe(dst + "/" + c.name), expected.second) << "the destination";
            // What a link led to never moves with it.
            if (c.name == "linkSub")
            {
                EXPECT_EQ(RoadDescribe(src + "/sub"), trip);
            }
            // Nothing else in the destination: no temporary item.
            EXPECT_EQ(lvtest::ListNames(dst).size(), expected.second == "none" ? 0u : 1u);
            EXPECT_GE(alerts.Count(), c.answers.size())
                << "the replace question was asked";
        }
}

// A replacement whose last rename fails puts the old item back from the
// Trash, and the problem alert says so; should its name have been taken
// meanwhile, the alert says where the old item is.
TEST(DropRoad, AFailedLastRenamePutsTheOldItemBackAndTheAlertSaysSo)
{
    using Op = FPlatformFileOps::Operation;
    for (const bool nameTaken : {false, true})
    {
        SCOPED_TRACE(nameTaken ? "its name taken meanwhile" : "its name free");
        lvtest::TempFolder folder;
        mkdir((folder / "src").c_str(), 0755);
        mkdir((folder / "dst").c_str(), 0755);
        ASSERT_TRUE(lvtest::WriteFile(folder / "src/a.jpg", "new"));
        ASSERT_TRUE(lvtest::WriteFile(folder / "dst/a.jpg", "old"));
        FPlatformFileOps::ScopedFaultForTesting fault([&](Op op, const std::string& path) {
            if (op != Op::kRename || path.find(".lvtmp-") == std::string::npos)
                return 0;
            if (nameTaken)
                lvtest::WriteFile(folder / "dst/a.jpg", "other");
            return EIO;
        });
        DropRoad::Hooks hooks;
        hooks.gesture.keys = Qt::ControlModifier; // a copy
        hooks.ask = [](const std::string&, bool, bool) { return DropRoad::Answer::kReplace; };
        const DropRoad::Report report = DropRoad(hooks).Run({folder / "src/a.jpg"}, folder / "dst");
        ASSERT_EQ(report.items.size(), 1u);
        const DropRoad::Outcome& item = report.items[0];
        EXPECT_EQ(item.result, DropRoad::Result::kFailed);
        EXPECT_EQ(item.putBack, !nameTaken);
        EXPECT_EQ(item.leftInTrash, nameTaken);
        EXPECT_EQ(lvtest::ReadFile(folder / "dst/a.jpg"), nameTaken ? "other" : "old");
        EXPECT_EQ(lvtest::ListNames(folder / "dst"), std::vector<std::string>{"a.jpg"}) << "no temporary item";
        FAlert::Request alert;
        ASSERT_TRUE(DropRoad::ProblemAlert(report, alert));
        const std::u16string said =
            FLocalizedString::Get(nameTaken ? "kReplaceLeftInTrashText" : "kReplacePutBackText") + u" \u201Ca.jpg\u201D";
        EXPECT_NE(alert.informative.find(said), std::u16string::npos)
            << std::string(alert.informative.begin(), alert.informative.end());
    }
}

TEST(DropRoad, KindsAreToldWithoutOpeningAndTheQuestionIsTheTreesOwn)
{
    lvtest::TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", (folder / "to-pipe").c_str()), 0);
    ASSERT_EQ(symlink("none", (folder / "dangling").c_str()), 0);
    EXPECT_EQ(DropRoad::KindOf(folder / "pipe"), DropRoad::Kind::kOther);
    EXPECT_EQ(DropRoad::KindOf(folder / "to-pipe"), DropRoad::Kind::kOther);
    EXPECT_EQ(DropRoad::KindOf(folder / "dangling"), DropRoad::Kind::kLinkToNothing);
    EXPECT_EQ(DropRoad::KindOf(folder / "missing"), DropRoad::Kind::kMissing);
    EXPECT_EQ(DropRoad::KindOf(folder.Path()), DropRoad::Kind::kFolder);

    const FAlert::Request three = DropRoad::ReplaceQuestion("a.jpg", true, true);
    EXPECT_EQ(three.buttons.size(), 3u);
    EXPECT_EQ(FileSystemDataSource::ReplaceQuestion("a.jpg", true, true).buttons, three.buttons);
    EXPECT_EQ(DropRoad::AnswerOf(1000, true), DropRoad::Answer::kReplaceAll);
    EXPECT_EQ(DropRoad::AnswerOf(1001, true), DropRoad::Answer::kReplace);
    EXPECT_EQ(DropRoad::AnswerOf(1002, true), DropRoad::Answer::kStop);
    EXPECT_EQ(DropRoad::AnswerOf(1000, false), DropRoad::Answer::kReplace);
    EXPECT_EQ(DropRoad::AnswerOf(1001, false), DropRoad::Answer::kStop);
}
} // namespace

namespace
{
// The rule of copy and move, one for the grid and the tree: the keys held,
// else the file systems (by their device numbers), decide; camera pictures
// are always copied. Each row is taken by a file, a folder, a link to a file
// and a camera picture: by the rule, by what the drag's cursor shows, and
// (but for the camera picture, which the tree imports) by a drop on the road.
TEST(DropRoad, TheKeysAndTheFileSystemsChooseCopyOrMove)
{
    const struct
    {
        const char* what;
        bool sameFileSystem;
        Qt::KeyboardModifiers keys;
        bool moved;
    } rows[] = {
        {"one file system, no key", true, Qt::NoModifier, true},
        {"one file system, Ctrl", true, Qt::ControlModifier, false},
        {"one file system, Shift", true, Qt::ShiftModifier, true},
        {"one file system, Alt", true, Qt::AltModifier, false},
        {"two file systems, no key", false, Qt::NoModifier, false},
        {"two file systems, Ctrl", false, Qt::ControlModifier, false},
        {"two file systems, Shift", false, Qt::ShiftModifier, true},
        {"two file systems, Alt", false, Qt::AltModifier, false},
    };
    enum class What
    {
        kFile,
        kFolder,
        kLink,
        kCameraPicture,
    };
    const char* whatName[] = {"file", "folder", "link to a file", "camera picture"};
    for (const auto& row : rows)
        for (const What what : {What::kFile, What::kFolder, What::kLink, What::kCameraPicture})
        {
            SCOPED_TRACE(std::string(row.what) + ", " + whatName[static_cast<int>(what)]);
            lvtest::TempFolder root;
            const std::string src = root / "src";
            const std::string dst = root / "dst";
            mkdir(src.c_str(), 0755);
            mkdir(dst.c_str(), 0755);
            RoadWrite(src + "/real.jpg", "R");
            std::string name = src + "/item";
            switch (what)
            {
            case What::kFile: RoadWrite(name, "F"); break;
            case What::kFolder:
                mkdir(name.c_str(), 0755);
                RoadWrite(name + "/x.jpg", "x");
                break;
            case What::kLink: ASSERT_EQ(symlink((src + "/real.jpg").c_str(), name.c_str()), 0); break;
            case What::kCameraPicture: name = "camera://Cam/cf/images/item.k7r"; break;
            }
            const std::string before = RoadDescribe(name);
            FPlatformFileOps::ScopedFaultForTesting fileSystems(
                [&](FPlatformFileOps::Operation op, const std::string& path) {
                    return op == FPlatformFileOps::Operation::kFileSystem && !row.sameFileSystem &&
                                   path.rfind(src + "/", 0) == 0
                               ? EXDEV
                               : 0;
                });
            const bool moved = what != What::kCameraPicture && row.moved;
            const DropRoad::Gesture gesture{row.keys};
            EXPECT_EQ(DropRoad::MovesItem(name, dst, gesture), moved);
            EXPECT_EQ(DropRoad::ActionOf({name}, dst, gesture), moved ? Qt::MoveAction : Qt::CopyAction)
                << "the drag's cursor";
            if (what == What::kCameraPicture)
                continue;
            DropRoad::Hooks hooks;
            hooks.gesture = gesture;
            const DropRoad::Report report = DropRoad(std::move(hooks)).Run({name}, dst);
            ASSERT_EQ(report.items.size(), 1u);
            EXPECT_EQ(report.items[0].result, DropRoad::Result::kDone);
            EXPECT_EQ(report.items[0].moved, moved);
            EXPECT_EQ(RoadDescribe(name), moved ? "none" : before) << "the source";
            // A moved link is the link itself; a copied one, what it leads to.
            const std::string arrived = what == What::kLink && !moved ? "file:R" : before;
            EXPECT_EQ(RoadDescribe(dst + "/item"), arrived) << "the destination";
        }
}

TEST(DropRoad, WhatTheDragsSourceAllowsAndSeveralKeysChooseToo)
{
    lvtest::TempFolder root;
    RoadWrite(root / "a.jpg", "a");
    mkdir((root / "dst").c_str(), 0755);
    const std::string item = root / "a.jpg";
    const struct
    {
        const char* what;
        DropRoad::Gesture gesture;
        Qt::DropAction shown;
    } cases[] = {
        {"Shift, but the source allows only a copy", {Qt::ShiftModifier, Qt::CopyAction}, Qt::CopyAction},
        {"no key, the source allows only a copy", {Qt::NoModifier, Qt::CopyAction}, Qt::CopyAction},
        {"Ctrl, but the source allows only a move", {Qt::ControlModifier, Qt::MoveAction}, Qt::MoveAction},
        {"the source allows only a link", {Qt::NoModifier, Qt::LinkAction}, Qt::IgnoreAction},
        {"Ctrl and Shift: the copy, which loses nothing", {Qt::ControlModifier | Qt::ShiftModifier}, Qt::CopyAction},
        {"Alt and Shift", {Qt::AltModifier | Qt::ShiftModifier}, Qt::CopyAction},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DropRoad::ActionOf({item}, root / "dst", c.gesture), c.shown) << c.what;
        if (c.shown != Qt::IgnoreAction)
        {
            EXPECT_EQ(DropRoad::MovesItem(item, root / "dst", c.gesture), c.shown == Qt::MoveAction) << c.what;
        }
    }
    EXPECT_EQ(DropRoad::ActionOf({}, root / "dst", {}), Qt::IgnoreAction) << "nothing dragged";
    // Several items: the cursor warns of a move when any item would move.
    FPlatformFileOps::ScopedFaultForTesting otherFileSystem([&](FPlatformFileOps::Operation op, const std::string& path) {
        return op == FPlatformFileOps::Operation::kFileSystem && path == item ? EXDEV : 0;
    });
    RoadWrite(root / "b.jpg", "b");
    EXPECT_EQ(DropRoad::ActionOf({item}, root / "dst", {}), Qt::CopyAction);
    EXPECT_EQ(DropRoad::ActionOf({item, root / "b.jpg"}, root / "dst", {}), Qt::MoveAction);
    EXPECT_EQ(DropRoad::ActionOf({item, "camera://Cam/cf/images/1.k7r"}, root / "dst", {}), Qt::CopyAction);
}
} // namespace
