/*
 * Tests renaming, copying and moving of files and folders, and the questions asked beforehand:
 * whether an item may be deleted, a folder written to, or two places share a file system. Each
 * test builds real files in a temporary folder, runs one operation and then checks both its
 * result, 0 or an errno value, and what is left on disk. Conditions that are hard to create, such
 * as a full disk or a second file system, are injected by a fault hook that is active for the life
 * of a scoped object. The recurring rule is that existing items are never replaced and a failed
 * operation leaves nothing half done.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FPlatformFileOps.h"
#include "FReplacementFile.h"
#include "TestFolders.h"

// A named namespace: the test files are compiled together in one unit.
namespace fileops_tests
{
using FPlatformFileOps::Operation;

// Gives the permission bits with setuid, setgid and sticky but without the file type, and 0 when
// the item cannot be read. A link is not followed.
mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Reads the item itself and not what a link leads to.
struct timespec MtimeOf(const std::string& path)
{
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mtim;
}

// A hook that fails one operation on paths that contain `part`.
FPlatformFileOps::FaultHook FailOn(Operation op, int err, std::string part = "")
{
    // The captures are copies, so the hook may outlive this call. It answers the error to inject,
    // or 0 to let the operation go on; an empty part is found in every path and so matches them
    // all.
    return [op, err, part](Operation what, const std::string& path) {
        return what == op && path.find(part) != std::string::npos ? err : 0;
    };
}

class FPlatformFileOpsTest : public ::testing::Test
{
protected:
    // Both folders lie in one temporary folder and so on one file system; a move between two has
    // to be injected.
    void SetUp() override
    {
        ASSERT_EQ(mkdir((m_root / "src").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root / "dst").c_str(), 0755), 0);
    }
    std::string Src(const std::string& name) const { return m_root / ("src/" + name); }
    std::string Dst(const std::string& name) const { return m_root / ("dst/" + name); }

    // src/tree: three files of three modes in two levels, and a link.
    void MakeTree()
    {
        ASSERT_EQ(mkdir(Src("tree").c_str(), 0750), 0);
        ASSERT_EQ(mkdir(Src("tree/DCIM").c_str(), 0700), 0);
        ASSERT_TRUE(lvtest::WriteFile(Src("tree/a.K7R"), "raw"));
        ASSERT_TRUE(lvtest::WriteFile(Src("tree/DCIM/b.jpg"), "jpeg"));
        ASSERT_TRUE(lvtest::WriteFile(Src("tree/DCIM/c.tif"), "tiff"));
        // Modes are set afterwards, since the umask could take bits away when the files are
        // created.
        ASSERT_EQ(chmod(Src("tree/a.K7R").c_str(), 0600), 0);
        ASSERT_EQ(chmod(Src("tree/DCIM/b.jpg").c_str(), 0644), 0);
        ASSERT_EQ(chmod(Src("tree/DCIM/c.tif").c_str(), 0755), 0);
        // The target is relative, so a copied tree has a link that leads into the copy itself.
        ASSERT_EQ(symlink("DCIM/b.jpg", Src("tree/link").c_str()), 0);
    }
    // Checks contents, modes and the link, so it serves both for a finished copy and for a source
    // that must be unharmed.
    void ExpectTreeAt(const std::string& tree)
    {
        EXPECT_EQ(lvtest::ReadFile(tree + "/a.K7R"), "raw");
        EXPECT_EQ(lvtest::ReadFile(tree + "/DCIM/b.jpg"), "jpeg");
        EXPECT_EQ(lvtest::ReadFile(tree + "/DCIM/c.tif"), "tiff");
        EXPECT_EQ(ModeOf(tree + "/a.K7R"), 0600u);
        EXPECT_EQ(ModeOf(tree + "/DCIM/b.jpg"), 0644u);
        EXPECT_EQ(ModeOf(tree + "/DCIM/c.tif"), 0755u);
        EXPECT_EQ(ModeOf(tree), 0750u);
        EXPECT_EQ(ModeOf(tree + "/DCIM"), 0700u);
        char target[64] = {};
        // readlink adds no terminating zero; the zeroed buffer with one byte held back supplies
        // it. DCIM/b.jpg has 10 characters.
        EXPECT_EQ(readlink((tree + "/link").c_str(), target, sizeof target - 1), 10);
        EXPECT_STREQ(target, "DCIM/b.jpg");
    }

    lvtest::TempFolder m_root;
};

// One folder holds a.jpg, b.jpg, an empty folder and a folder with a file;
// each rename either happens or leaves every item as it was.
TEST_F(FPlatformFileOpsTest, RenamesNeverReplaceAndRefuseBadNames)
{
    struct Case
    {
        std::string from, to;
        int expected;
    };
    // The length is given so that the zero byte stays inside the name; a C call would see only x.
    const std::string nul("x\0y", 3);
    // Renaming a folder onto an empty one is refused here although plain rename would replace it.
    // A name onto itself succeeds and changes nothing, and a change of case alone is an ordinary
    // rename.
    const Case cases[] = {
        {"a.jpg", "b.jpg", EEXIST},  {"a.jpg", "empty", EEXIST}, {"full", "empty", EEXIST},
        {"empty", "b.jpg", EEXIST},  {"a.jpg", "a/b", EINVAL},   {"a.jpg", "", EINVAL},
        {"a.jpg", "..", EINVAL},     {"a.jpg", ".", EINVAL},     {"a.jpg", nul, EINVAL},
        {"", "c.jpg", EINVAL},       {"a.jpg", "a.jpg", 0},      {"a.jpg", "A.jpg", 0},
        {"full", "Full 2", 0},       {"missing", "c.jpg", ENOENT},
    };
    // Each case runs on the file system's own no-replace rename, and again
    // as where the file system cannot refuse (link and unlink, or a look
    // first for folders).
    for (const bool fallback : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE((fallback ? "fallback: " : "native: ") + c.from + " -> " + c.to);
            // A new folder for each case, so that an earlier rename cannot affect a later one.
            lvtest::TempFolder folder;
            ASSERT_TRUE(lvtest::WriteFile(folder / "a.jpg", "A"));
            ASSERT_TRUE(lvtest::WriteFile(folder / "b.jpg", "B"));
            ASSERT_EQ(mkdir((folder / "empty").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((folder / "full").c_str(), 0755), 0);
            ASSERT_TRUE(lvtest::WriteFile(folder / "full/inside", "I"));
            // Both names are resolved against this descriptor, which serves as source and
            // destination folder at once.
            const int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            int result;
            {
                // The injected EINVAL makes the no-replace rename look unsupported and forces the
                // fallback. The block ends the fault before the results are checked.
                FPlatformFileOps::ScopedFaultForTesting fault(
                    fallback ? FailOn(Operation::kNoReplace, EINVAL) : FPlatformFileOps::FaultHook());
                result = FPlatformFileOps::RenameNoReplaceAt(fd, c.from, fd, c.to);
            }
            close(fd);
            EXPECT_EQ(result, c.expected);
            if (result == 0 && c.from != c.to)
            {
                std::vector<std::string> expected = {"a.jpg", "b.jpg", "empty", "full"};
                // The list is sorted again because capitals come first: after full becomes Full 2,
                // that name moves from the end to the front.
                std::replace(expected.begin(), expected.end(), c.from, c.to);
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(lvtest::ListNames(folder.Path()), expected);
                continue;
            }
            // Reached by refused renames and by the rename onto itself: names and contents must be
            // as they were set up.
            EXPECT_EQ(lvtest::ListNames(folder.Path()), (std::vector<std::string>{"a.jpg", "b.jpg", "empty", "full"}));
            EXPECT_EQ(lvtest::ReadFile(folder / "a.jpg"), "A");
            EXPECT_EQ(lvtest::ReadFile(folder / "b.jpg"), "B");
            EXPECT_EQ(lvtest::ReadFile(folder / "full/inside"), "I");
            EXPECT_TRUE(lvtest::ListNames(folder / "empty").empty());
        }
    }
}

TEST_F(FPlatformFileOpsTest, RenamesByPathAcrossFolders)
{
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), "A"));
    ASSERT_TRUE(lvtest::WriteFile(Dst("b.jpg"), "B"));
    EXPECT_EQ(FPlatformFileOps::RenameNoReplace(Src("a.jpg"), Dst("b.jpg")), EEXIST);
    EXPECT_EQ(lvtest::ReadFile(Dst("b.jpg")), "B");
    // None of these ends in a usable file name: the root, a folder reference, a final slash or a
    // zero byte inside. Each is tried as source and as destination.
    for (const std::string& bad : {std::string(), std::string("/"), Src(".."), Src("a.jpg/"),
                                   Src(std::string("a\0.jpg", 6))})
    {
        EXPECT_EQ(FPlatformFileOps::RenameNoReplace(bad, Dst("c.jpg")), EINVAL) << bad;
        EXPECT_EQ(FPlatformFileOps::RenameNoReplace(Src("a.jpg"), bad), EINVAL) << bad;
    }
    EXPECT_EQ(FPlatformFileOps::RenameNoReplace(Src("a.jpg"), Dst("a.jpg")), 0);
    EXPECT_EQ(lvtest::ReadFile(Dst("a.jpg")), "A");
    EXPECT_FALSE(lvtest::Exists(Src("a.jpg")));
}

TEST_F(FPlatformFileOpsTest, CopyKeepsModeAndTimeAndLeavesNoTemporaryFile)
{
    // Multiplying by 7 runs through all 256 byte values before it repeats, zero included, so lost,
    // shifted or cut data would show.
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), data));
    ASSERT_EQ(chmod(Src("a.jpg").c_str(), 0640), 0);
    // The first time is that of last access, the second that of modification. The odd nanoseconds
    // reveal a copy that keeps whole seconds only.
    const struct timespec times[2] = {{1000000000, 5}, {1234567890, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, Src("a.jpg").c_str(), times, 0), 0);

    ASSERT_EQ(FPlatformFileOps::CopyFile(Src("a.jpg"), m_root / "dst", "copy.jpg"), 0);
    EXPECT_EQ(lvtest::ReadFile(Dst("copy.jpg")), data);
    EXPECT_EQ(ModeOf(Dst("copy.jpg")), 0640u);
    EXPECT_EQ(MtimeOf(Dst("copy.jpg")).tv_sec, 1234567890);
    EXPECT_EQ(MtimeOf(Dst("copy.jpg")).tv_nsec, 123456789);
    EXPECT_EQ(lvtest::ListNames(m_root / "dst"), std::vector<std::string>{"copy.jpg"});

    // An existing destination stays as it was, for copies and moves alike.
    ASSERT_TRUE(lvtest::WriteFile(Dst("b.jpg"), "mine"));
    EXPECT_EQ(FPlatformFileOps::CopyFile(Src("a.jpg"), m_root / "dst", "b.jpg"), EEXIST);
    ASSERT_TRUE(lvtest::WriteFile(Dst("a.jpg"), "mine too"));
    // Besides the destination, the source has to survive a refused move; it is read again below.
    EXPECT_EQ(FPlatformFileOps::MoveItems({Src("a.jpg")}, m_root / "dst"), EEXIST);
    EXPECT_EQ(FPlatformFileOps::CopyItems({Src("a.jpg")}, m_root / "dst"), EEXIST);
    EXPECT_EQ(lvtest::ReadFile(Dst("b.jpg")), "mine");
    EXPECT_EQ(lvtest::ReadFile(Dst("a.jpg")), "mine too");
    EXPECT_EQ(lvtest::ReadFile(Src("a.jpg")), data);
    EXPECT_EQ(lvtest::ListNames(m_root / "dst"), (std::vector<std::string>{"a.jpg", "b.jpg", "copy.jpg"}));

    // Wrong arguments.
    EXPECT_EQ(FPlatformFileOps::CopyFile(m_root / "src", m_root / "dst", "x"), EISDIR);
    // The new name must be a single component and cannot lead into a subfolder.
    EXPECT_EQ(FPlatformFileOps::CopyFile(Src("a.jpg"), m_root / "dst", "x/y"), EINVAL);
    EXPECT_EQ(FPlatformFileOps::CopyFile(Src("none"), m_root / "dst", "x"), ENOENT);
    // A missing destination folder is reported like a missing source and is not created.
    EXPECT_EQ(FPlatformFileOps::CopyFile(Src("a.jpg"), m_root / "none", "x"), ENOENT);
}

TEST_F(FPlatformFileOpsTest, FailedCopiesLeaveNothing)
{
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), std::string(5000, 'a')));
    MakeTree();
    // A copied file is a replacement: its read, write, sync and placing may
    // each fail, and nothing stays.
    const std::pair<Operation, const char*> steps[] = {
        {Operation::kRead, "read"}, {Operation::kWrite, "write"}, {Operation::kSync, "sync"}, {Operation::kReplace, "place"}};
    for (const auto& [op, step] : steps)
    {
        SCOPED_TRACE(step);
        {
            FPlatformFileOps::ScopedFaultForTesting fault(FailOn(op, EIO));
            // The injected error itself has to come back, not a general failure code.
            EXPECT_EQ(FPlatformFileOps::CopyFile(Src("a.jpg"), m_root / "dst", "a.jpg"), EIO);
        }
        EXPECT_TRUE(lvtest::ListNames(m_root / "dst").empty());
        if (op == Operation::kSync || op == Operation::kReplace)
            continue; // a folder's files are copied into the new folder, placed whole
        // The failure strikes the tree's last file: what was copied before
        // goes too.
        {
            FPlatformFileOps::ScopedFaultForTesting fault(FailOn(op, ENOSPC, "c.tif"));
            // An item that fails does not stop the ones after it, yet its error is still the
            // result of the whole call.
            EXPECT_EQ(FPlatformFileOps::CopyItems({Src("tree"), Src("a.jpg")}, m_root / "dst"), ENOSPC);
        }
        // The other item was still copied.
        EXPECT_EQ(lvtest::ListNames(m_root / "dst"), std::vector<std::string>{"a.jpg"});
        // Empties the destination, which the next step expects to find empty.
        ASSERT_EQ(unlink(Dst("a.jpg").c_str()), 0);
    }
    // None of the failed copies may have touched the source.
    ExpectTreeAt(Src("tree"));
}

TEST_F(FPlatformFileOpsTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    MakeTree();
    ASSERT_TRUE(lvtest::WriteFile(Src("single.jpg"), "one"));
    {
        // A copy that fails keeps the source and leaves no part behind.
        FPlatformFileOps::ScopedFaultForTesting fault([](Operation op, const std::string& path) {
            // EXDEV is what rename reports between two file systems, so MoveItems has to copy
            // instead.
            if (op == Operation::kRename)
                return EXDEV;
            // The copy then breaks at a file inside the subfolder, when part of the tree may
            // already have been copied.
            return op == Operation::kRead && path.find("b.jpg") != std::string::npos ? EIO : 0;
        });
        EXPECT_EQ(FPlatformFileOps::MoveItems({Src("tree")}, m_root / "dst"), EIO);
    }
    // The source may go only after its whole copy has succeeded.
    ExpectTreeAt(Src("tree"));
    EXPECT_TRUE(lvtest::ListNames(m_root / "dst").empty());
    {
        FPlatformFileOps::ScopedFaultForTesting fault(FailOn(Operation::kRename, EXDEV));
        EXPECT_EQ(FPlatformFileOps::MoveItems({Src("tree"), Src("single.jpg")}, m_root / "dst"), 0);
    }
    // A move by copying must keep modes and the link just as a rename would.
    ExpectTreeAt(Dst("tree"));
    EXPECT_EQ(lvtest::ReadFile(Dst("single.jpg")), "one");
    EXPECT_TRUE(lvtest::ListNames(m_root / "src").empty());
}

TEST_F(FPlatformFileOpsTest, CopiesAndMovesTreesWithinOneFileSystem)
{
    MakeTree();
    // The final slash is not part of the name: the copy is still called tree.
    ASSERT_EQ(FPlatformFileOps::CopyItems({Src("tree") + "/"}, m_root / "dst"), 0);
    ExpectTreeAt(Dst("tree"));
    ExpectTreeAt(Src("tree"));
    EXPECT_EQ(lvtest::ListNames(m_root / "dst"), std::vector<std::string>{"tree"});

    // Into itself, or below itself, never ends: refused.
    EXPECT_EQ(FPlatformFileOps::CopyItems({Src("tree")}, Src("tree/DCIM")), EINVAL);
    // The refusal comes before anything is created in the target.
    EXPECT_EQ(lvtest::ListNames(Src("tree/DCIM")), (std::vector<std::string>{"b.jpg", "c.tif"}));
    // Neither path ends in a name that a copy in the destination could take.
    EXPECT_EQ(FPlatformFileOps::CopyItems({m_root / "src/..", "/"}, m_root / "dst"), EINVAL);

    ASSERT_EQ(mkdir((m_root / "other").c_str(), 0755), 0);
    // No fault is active here, so this is a move within one file system.
    ASSERT_EQ(FPlatformFileOps::MoveItems({Src("tree")}, m_root / "other"), 0);
    ExpectTreeAt(m_root / "other/tree");
    EXPECT_FALSE(lvtest::Exists(Src("tree")));
}

TEST_F(FPlatformFileOpsTest, TellsWhatMayBeDeleted)
{
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), "a"));
    ASSERT_TRUE(lvtest::WriteFile(Src("locked.jpg"), "l"));
    // Removes every write bit. By its own mode a read-only file counts as not deletable, although
    // the system asks only for write permission on its folder.
    ASSERT_EQ(chmod(Src("locked.jpg").c_str(), 0444), 0);
    EXPECT_TRUE(FPlatformFileOps::IsDeletable(Src("a.jpg")));
    EXPECT_TRUE(FPlatformFileOps::IsDeletable(m_root / "src"));
    EXPECT_FALSE(FPlatformFileOps::IsDeletable(Src("locked.jpg")));
    EXPECT_FALSE(FPlatformFileOps::IsDeletable(Src("missing.jpg")));
    EXPECT_FALSE(FPlatformFileOps::IsDeletable("/"));
    EXPECT_FALSE(FPlatformFileOps::IsDeletable(""));
    // The same file was deletable a few lines above, so the refusal below can only come from the
    // injected error.
    FPlatformFileOps::ScopedFaultForTesting fault(FailOn(Operation::kDelete, EACCES, "a.jpg"));
    EXPECT_FALSE(FPlatformFileOps::IsDeletable(Src("a.jpg")));
}

// The tests run as root, whom permissions refuse nothing: a folder that
// refuses writing is injected, and the injection reaches the replacement
// file that would be made there too.
TEST_F(FPlatformFileOpsTest, TellsWhetherAFolderTakesNewItems)
{
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), "a"));
    ASSERT_EQ(symlink(Src("").c_str(), (m_root / "link").c_str()), 0);
    EXPECT_EQ(FPlatformFileOps::FolderWritable(m_root / "src"), 0);
    EXPECT_EQ(FPlatformFileOps::FolderWritable(m_root / "link"), 0) << "a link to a folder is the folder";
    // The answer is an errno value and not a plain yes or no, with 0 meaning that new items can be
    // made.
    EXPECT_EQ(FPlatformFileOps::FolderWritable(Src("a.jpg")), ENOTDIR);
    EXPECT_EQ(FPlatformFileOps::FolderWritable(m_root / "missing"), ENOENT);
    EXPECT_EQ(FPlatformFileOps::FolderWritable(""), ENOENT);
    // Limited by its path to dst, so src must still answer 0 while the fault is active.
    FPlatformFileOps::ScopedFaultForTesting fault(FailOn(Operation::kCreate, EROFS, "/dst"));
    EXPECT_EQ(FPlatformFileOps::FolderWritable(m_root / "dst"), EROFS);
    EXPECT_EQ(FPlatformFileOps::FolderWritable(m_root / "src"), 0);
    // The constructor does not throw on this failure: it is read from IsOpen and Error afterwards.
    FReplacementFile refused(Dst("b.jpg"));
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(refused.Error(), EROFS);
    // Neither the question nor the refused replacement may leave a file behind.
    EXPECT_TRUE(lvtest::ListNames(m_root / "dst").empty());
}

TEST_F(FPlatformFileOpsTest, TellsTheFileSystemOfAnItemByItsOwnDeviceAndTheFolderByWhereItLeads)
{
    // /proc is a file system of its own on every Linux machine.
    ASSERT_TRUE(lvtest::WriteFile(Src("a.jpg"), "a"));
    // The same target is linked twice, because a link is judged by its own place when it is the
    // item and by its target when it is the folder.
    ASSERT_EQ(symlink("/proc", Src("to-proc").c_str()), 0);
    ASSERT_EQ(symlink("/proc", (m_root / "dst-on-proc").c_str()), 0);
    const struct
    {
        const char* what;
        std::string item;
        std::string folder;
        bool same;
    } cases[] = {
        {"a file into a folder beside it", Src("a.jpg"), m_root / "dst", true},
        {"a folder, written with a final slash", Src("") + "/", m_root / "dst", true},
        {"a file into another file system", Src("a.jpg"), "/proc", false},
        {"a link lies where it is, not where it leads", Src("to-proc"), m_root / "dst", true},
        {"a link to a folder is followed as the folder", Src("a.jpg"), m_root / "dst-on-proc", false},
        {"an item from another file system", "/proc/self", m_root / "dst", false},
        {"a missing item", Src("missing.jpg"), m_root / "dst", false},
        {"a missing folder", Src("a.jpg"), m_root / "missing", false},
        {"no item", "", m_root / "dst", false},
    };
    // Anything missing answers false, so a caller cannot take an unreadable item for one on the
    // same file system.
    for (const auto& c : cases)
        EXPECT_EQ(FPlatformFileOps::OnSameFileSystem(c.item, c.folder), c.same) << c.what;
    // Makes a.jpg seem to lie on another file system; the second item does not match the path and
    // keeps its real answer.
    FPlatformFileOps::ScopedFaultForTesting fault(FailOn(Operation::kFileSystem, EXDEV, "a.jpg"));
    EXPECT_FALSE(FPlatformFileOps::OnSameFileSystem(Src("a.jpg"), m_root / "dst"));
    EXPECT_TRUE(FPlatformFileOps::OnSameFileSystem(Src("to-proc"), m_root / "dst"));
}
}

namespace fileops_tests
{
// Runs `step` on a thread of its own and answers its result, or fails the
// test when it has not returned within five seconds: a copy that opened a
// named pipe for reading would wait for a writer for ever. The pipe then
// gets a writer, so that the thread ends.
int WithinTimeLimit(const std::function<int()>& step, const std::string& pipe)
{
    std::packaged_task<int()> task(step);
    // Taken before the task is moved into the thread, after which this object can no longer supply
    // it.
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    {
        ADD_FAILURE() << "blocked on the pipe";
        // Opening for writing releases a reader that is stuck in open, and closing then gives it
        // the end of the file. O_NONBLOCK keeps this thread from blocking in turn: with no reader,
        // open fails at once.
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
    }
    // The step refers to locals of the caller, so the thread must have ended before this function
    // returns.
    worker.join();
    // Also answered after a timeout, when the failure has already been recorded.
    return result.get();
}

// Named pipes, sockets and devices are refused without being opened; links
// are followed by a copy and moved as links.
TEST_F(FPlatformFileOpsTest, SpecialFilesAreRefusedUnopenedAndLinksCopyWhatTheyLeadTo)
{
    // The pipe never has a writer, so opening it for reading in the ordinary way would block.
    ASSERT_EQ(mkfifo(Src("pipe.jpg").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Src("socket.jpg");
    // sun_path is a short fixed array; being strictly shorter leaves room for the terminating zero
    // that the zeroed address provides.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind creates the socket file in src; nothing has to listen on it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink("pipe.jpg", Src("link-to-pipe.jpg").c_str()), 0);
    // A link gives the test a device without having to create a device node.
    ASSERT_EQ(symlink("/dev/null", Src("device.jpg").c_str()), 0);
    for (const char* name : {"pipe.jpg", "socket.jpg", "link-to-pipe.jpg", "device.jpg"})
    {
        SCOPED_TRACE(name);
        // Both ways of copying are tried on each name. The pipe's path is passed each time, as it
        // is the one a stuck thread would wait on.
        EXPECT_EQ(WithinTimeLimit([&] { return FPlatformFileOps::CopyFile(Src(name), m_root / "dst", name); },
                                  Src("pipe.jpg")),
                  ENOTSUP);
        EXPECT_EQ(WithinTimeLimit([&] { return FPlatformFileOps::CopyItems({Src(name)}, m_root / "dst"); },
                                  Src("pipe.jpg")),
                  ENOTSUP);
    }
    EXPECT_TRUE(lvtest::ListNames(m_root / "dst").empty());
    close(sock);

    // A copy of a link copies what it leads to; a move moves the link.
    MakeTree();
    // Three links: to a folder, to a file and to nothing.
    ASSERT_EQ(symlink("tree", Src("linkSub").c_str()), 0);
    ASSERT_EQ(symlink("tree/a.K7R", Src("linkFile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Src("dangling").c_str()), 0);
    ASSERT_EQ(FPlatformFileOps::CopyItems({Src("linkSub"), Src("linkFile")}, m_root / "dst"), 0);
    // Only the item named in the call is followed: the link inside the tree must have stayed a
    // link.
    ExpectTreeAt(Dst("linkSub"));
    struct stat st{};
    // lstat does not follow, so a copy that had merely made another link would be noticed.
    ASSERT_EQ(lstat(Dst("linkFile").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(lvtest::ReadFile(Dst("linkFile")), "raw");
    // Copying needs the target of the link, which does not exist; the moves below do not need it.
    EXPECT_EQ(FPlatformFileOps::CopyItems({Src("dangling")}, m_root / "dst"), ENOENT);
    ASSERT_EQ(mkdir((m_root / "moved").c_str(), 0755), 0);
    for (const bool otherFileSystem : {false, true})
    {
        SCOPED_TRACE(otherFileSystem ? "another file system" : "the same file system");
        // Held by pointer because only the second pass has a fault. It lasts to the end of the
        // pass and so covers the move back as well.
        std::unique_ptr<FPlatformFileOps::ScopedFaultForTesting> fault;
        if (otherFileSystem)
            fault = std::make_unique<FPlatformFileOps::ScopedFaultForTesting>(FailOn(Operation::kRename, EXDEV));
        ASSERT_EQ(FPlatformFileOps::MoveItems({Src("linkSub"), Src("dangling")}, m_root / "moved"), 0);
        for (const char* link : {"linkSub", "dangling"})
        {
            // The targets are relative and lead nowhere from this folder, so the links have to be
            // examined themselves.
            ASSERT_EQ(lstat((m_root / "moved/" + link).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
            EXPECT_FALSE(lvtest::Exists(Src(link)));
        }
        ExpectTreeAt(Src("tree")); // what the link leads to stays where it was
        // Puts both links back, so that the second pass starts from the same state.
        ASSERT_EQ(FPlatformFileOps::MoveItems({m_root / "moved/linkSub", m_root / "moved/dangling"}, m_root / "src"), 0);
    }
}
} // namespace fileops_tests
