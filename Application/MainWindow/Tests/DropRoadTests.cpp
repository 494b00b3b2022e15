// The drop road as the grid and the folder tree take it: one table of the
// items a drop can carry (files, folders, links, named pipes, sockets,
// devices, unreadable files, name clashes answered both ways), each dropped
// through the grid, a move of the tree on one volume, a copy of the tree
// from another volume and a tree move that meets another file system; for
// each, what is where afterwards. A watchdog gives every blocked pipe a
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
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "Support/TreeVolumesController.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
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

// Gives every named pipe of `pipes` a writer when `Done` has not been called
// within the time limit: a reader blocked in open() then returns, and the
// test fails instead of hanging.
class RoadWatchdog
{
public:
    explicit RoadWatchdog(std::vector<std::string> pipes) : m_pipes(std::move(pipes))
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_finished; }))
                return;
            m_fired = true;
            for (const std::string& pipe : m_pipes)
                if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    close(fd);
        });
    }
    // True when the drop ended in time.
    bool Done()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        return !m_fired;
    }

private:
    std::vector<std::string> m_pipes;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

enum class Road
{
    kGrid,        // copied into the grid's folder, folders passed over
    kTreeMove,    // dropped on a tree folder of the same volume
    kTreeCopy,    // dropped on a tree folder from another volume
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
        RoadWatchdog watchdog(pipes);
        if (road == Road::kGrid)
        {
            FPlatformFileOps::ScopedFaultForTesting fault(faults ? faults : FPlatformFileOps::FaultHook(
                                                                                [](FPlatformFileOps::Operation,
                                                                                   const std::string&) { return 0; }));
            QScrollArea area;
            auto* view = new ThumbnailView(&area);
            Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(dst)));
            std::unique_ptr<QMimeData> data(FileSystemDataSource::MimeDataForPaths({src + "/" + name}));
            view->concludeDragOperation(data.get());
        }
        else
        {
            FileSystemItem::SetHiddenFileFolderForTesting(root.Path());
            FPlatformVolume volume;
            volume.name = "Test";
            volume.mountPoint = root.Path();
            FPlatformVolumes::OverrideForTesting({volume});
            lvtest::TreeVolumesController controller;
            controller.volumes = road == Road::kTreeCopy ? std::vector<std::string>{"/", src, dst}
                                                         : std::vector<std::string>{"/", root.Path()};
            FileSystemBrowserOutlineView view(&controller);
            // Another file system: every rename of an item of src/ meets it.
            const bool crossFs = road == Road::kTreeCrossFs;
            FPlatformFileOps::ScopedFaultForTesting fault(
                [src, crossFs, faults](FPlatformFileOps::Operation op, const std::string& path) {
                    if (const int error = faults ? faults(op, path) : 0)
                        return error;
                    return crossFs && op == FPlatformFileOps::Operation::kRename && path.rfind(src + "/", 0) == 0
                               ? EXDEV
                               : 0;
                });
            view.fileSystemDataSource()->setDropModifiers(Qt::NoModifier);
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
            const char* roadName[] = {"grid", "tree move", "tree copy from another volume",
                                      "tree move across file systems"};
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
