/*
 * Exercises the desktop services against real files and processes, and the volume watcher against
 * a list the tests set. The workspace tests point XDG_DATA_HOME, and where needed PATH, into a
 * temporary folder, so recycled files and opened documents stay inside it. The watcher tests
 * change the overridden volumes and then trigger a check by hand, or start the thread once to see
 * it notice by itself. Where notifications are posted, they arrive only when the manual clock runs
 * the pending queue.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformVolumeWatcher.h"
#include "FPlatformVolumes.h"
#include "FPlatformWorkspace.h"
#include "ManualClock.h"
#include "TestFolders.h"

// A named namespace: the test files are compiled together in one unit.
namespace workspace_tests
{
FPlatformVolume Volume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume v;
    v.name = name;
    v.mountPoint = mountPoint;
    return v;
}

// Sets the volumes for one test and restores the live list after.
class VolumesOverride
{
public:
    explicit VolumesOverride(const std::vector<FPlatformVolume>& volumes) { Set(volumes); }
    ~VolumesOverride() { FPlatformVolumes::OverrideForTesting({}); }
    void Set(const std::vector<FPlatformVolume>& volumes) { FPlatformVolumes::OverrideForTesting(volumes); }
};

class FPlatformWorkspaceTest : public ::testing::Test
{
protected:
    lvtest::TempFolder m_root;
    // Has to follow m_root: members are built in order, and this one uses its path. Destruction
    // runs the other way, so the variable is restored before the folder goes.
    lvtest::ScopedEnv m_data{"XDG_DATA_HOME", (m_root / "data").c_str()};
};

TEST_F(FPlatformWorkspaceTest, RecyclesNamesOfAFolderWithInfoFiles)
{
    for (const char* folder : {"one", "two"})
    {
        ASSERT_EQ(mkdir((m_root / folder).c_str(), 0755), 0);
        // Each a.jpg holds its folder's name, so the two can be told apart once both are in the
        // trash.
        ASSERT_TRUE(lvtest::WriteFile(m_root / (std::string(folder) + "/a.jpg"), folder));
    }
    ASSERT_TRUE(lvtest::WriteFile(m_root / "two/b.jpg", "b"));
    EXPECT_EQ(FPlatformWorkspace::Recycle(m_root / "one", {"a.jpg"}), 0);
    // A missing name fails; the others still go.
    EXPECT_EQ(FPlatformWorkspace::Recycle(m_root / "two", {"missing.jpg", "a.jpg", "../one"}), -ENOENT);
    // Only plain names inside the folder are accepted. This path leads to an existing file, yet it
    // is refused and b.jpg stays. In the call before, the missing name came first, so its -ENOENT
    // is returned rather than the error for "../one".
    EXPECT_EQ(FPlatformWorkspace::Recycle(m_root / "two", {"../two/b.jpg"}), -EINVAL);

    // The second a.jpg is numbered before its extension and becomes a.2.jpg; each info file adds
    // .trashinfo to the full new name.
    EXPECT_EQ(lvtest::ListNames(m_root / "data/Trash/files"), (std::vector<std::string>{"a.2.jpg", "a.jpg"}));
    EXPECT_EQ(lvtest::ListNames(m_root / "data/Trash/info"),
              (std::vector<std::string>{"a.2.jpg.trashinfo", "a.jpg.trashinfo"}));
    EXPECT_EQ(lvtest::ReadFile(m_root / "data/Trash/files/a.jpg") + lvtest::ReadFile(m_root / "data/Trash/files/a.2.jpg"),
              "onetwo");
    EXPECT_TRUE(lvtest::ListNames(m_root / "one").empty());
    EXPECT_EQ(lvtest::ListNames(m_root / "two"), std::vector<std::string>{"b.jpg"});

    // An injected failure keeps the item where it was.
    FPlatformFileOps::ScopedFaultForTesting fault(
        [](FPlatformFileOps::Operation op, const std::string&) { return op == FPlatformFileOps::Operation::kRecycle ? EIO : 0; });
    EXPECT_EQ(FPlatformWorkspace::Recycle(m_root / "two", {"b.jpg"}), -EIO);
    EXPECT_EQ(lvtest::ListNames(m_root / "two"), std::vector<std::string>{"b.jpg"});
    // The fault is still in force, so -ENOENT instead of -EIO shows that a missing folder is
    // noticed before the recycling step.
    EXPECT_EQ(FPlatformWorkspace::Recycle(m_root / "none", {"b.jpg"}), -ENOENT);
}

// Programs get their arguments exactly, through no shell: a stand-in for
// the opener records what it got.
TEST_F(FPlatformWorkspaceTest, OpensAndLaunchesWithoutAShell)
{
    ASSERT_EQ(mkdir((m_root / "bin").c_str(), 0755), 0);
    const std::string recorder = m_root / "bin/xdg-open";
    // The script ends each argument with a bar, and renames the finished file into place so that a
    // waiting reader never sees half of it. It calls /bin/mv by full path because PATH is about to
    // hold only the bin folder.
    ASSERT_TRUE(lvtest::WriteFile(recorder, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$LV_RECORD.tmp\"\n"
                                            "/bin/mv \"$LV_RECORD.tmp\" \"$LV_RECORD\"\n"));
    ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    lvtest::ScopedEnv path("PATH", (m_root / "bin").c_str());
    lvtest::ScopedEnv record("LV_RECORD", (m_root / "record").c_str());
    // The opener may still be running when the call returns, so this waits up to 500 times 10 ms,
    // or 5 seconds. Removing the record afterwards makes the next use wait for a new one.
    const auto recorded = [&] {
        for (int i = 0; i < 500 && !lvtest::Exists(m_root / "record"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = lvtest::ReadFile(m_root / "record");
        unlink((m_root / "record").c_str());
        return text;
    };

    // A shell would split this name at the space and the semicolon and run the part in brackets;
    // it has to arrive as one unchanged argument.
    ASSERT_TRUE(lvtest::WriteFile(m_root / "a b;$(touch x).jpg", "j"));
    ASSERT_EQ(FPlatformWorkspace::OpenFile(m_root / "a b;$(touch x).jpg"), 0);
    EXPECT_EQ(recorded(), m_root / "a b;$(touch x).jpg|");
    ASSERT_EQ(FPlatformWorkspace::OpenURL("https://example.invalid/a?b=1&c"), 0);
    EXPECT_EQ(recorded(), "https://example.invalid/a?b=1&c|");
    // A URL needs a scheme that starts with a letter, which also keeps "--help" from reaching the
    // opener as an option; a line break is refused too. These calls return positive errno values,
    // while Recycle returns negative ones.
    for (const char* bad : {"--help", "no-scheme", "1abc:x", ":x", "http://a\nb"})
        EXPECT_EQ(FPlatformWorkspace::OpenURL(bad), EINVAL) << bad;
    EXPECT_EQ(FPlatformWorkspace::OpenFile(m_root / "missing.jpg"), ENOENT);
    EXPECT_FALSE(lvtest::Exists(m_root / "x"));

    pid_t child = 0;
    // Asking for the process id leaves the waiting to the caller. The empty last argument must
    // survive, which gives the double bar at the end of the record.
    ASSERT_EQ(FPlatformWorkspace::LaunchApplication(recorder, {"-psn", "two words", "$HOME", ""}, &child), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(recorded(), "-psn|two words|$HOME||");
    EXPECT_EQ(FPlatformWorkspace::LaunchApplication(m_root / "bin/none", {}), ENOENT);
}

// A program started to run on its own holds none of its starter's output:
// whoever reads the starter's output through a pipe sees the pipe end when
// the starter lets go of it, though the program runs on.
TEST_F(FPlatformWorkspaceTest, ALaunchedProgramHoldsNoneOfTheStartersOutput)
{
    int pipeFds[2];
    // Close-on-exec keeps these two descriptors out of the program, so standard output and error
    // are its only way to hold the pipe.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // Text still buffered would otherwise be written into the pipe later, and the read below
    // expects no bytes.
    std::fflush(nullptr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    pid_t child = 0;
    const int launched = FPlatformWorkspace::LaunchApplication("/bin/sleep", {"30"}, &child);
    // Output is restored before the first assertion so that a failure message is not lost in the
    // pipe. The write ends held here must be closed too, or the pipe could never end.
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(pipeFds[1]);
    ASSERT_EQ(launched, 0);

    // A closed pipe wakes poll with POLLHUP even though only POLLIN is asked for. The program
    // sleeps for 30 seconds, so if it held the pipe, poll would give up after 5 and return 0.
    pollfd end{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 5000), 1) << "the program still holds the pipe";
    char byte = 0;
    EXPECT_EQ(read(pipeFds[0], &byte, 1), 0);
    close(pipeFds[0]);
    // Ends the sleeper early and collects it, so no zombie is left.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(FPlatformVolumeWatcher, DiffsMountPoints)
{
    struct Case
    {
        std::vector<std::string> before, after, mounted, unmounted;
    };
    const Case cases[] = {
        {{"/", "/media/u/Backup"}, {"/"}, {}, {"/media/u/Backup"}},
        {{"/"}, {"/", "/media/u/CARD", "/media/u/CARD2"}, {"/media/u/CARD", "/media/u/CARD2"}, {}},
        {{"/", "/media/u/A"}, {"/", "/media/u/B"}, {"/media/u/B"}, {"/media/u/A"}},
        {{"/", "/media/u/A"}, {"/media/u/A", "/"}, {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> mounted, unmounted;
        // Paths are compared as sets: the last case only swaps their order and reports nothing.
        FPlatformVolumeWatcher::Diff(c.before, c.after, mounted, unmounted);
        EXPECT_EQ(mounted, c.mounted);
        EXPECT_EQ(unmounted, c.unmounted);
    }
}

TEST(FPlatformVolumeWatcher, ReportsVolumesThatComeAndGo)
{
    VolumesOverride volumes({Volume("Computer", "/"), Volume("Backup", "/media/u/Backup")});
    EXPECT_EQ(FPlatformWorkspace::MountedLocalVolumePaths(), (std::vector<std::string>{"/", "/media/u/Backup"}));

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> calls;
    FPlatformVolumeWatcher watcher(
        [&](const std::vector<std::string>& mounted, const std::vector<std::string>& unmounted) {
            std::lock_guard<std::mutex> guard(lock);
            calls.emplace_back(mounted, unmounted);
            changed.notify_all();
        },
        20);
    // The watcher compares with the list it found when it was made, so an unchanged list gives no
    // call.
    watcher.CheckNowForTesting();
    EXPECT_TRUE(calls.empty());
    volumes.Set({Volume("Computer", "/")});
    watcher.CheckNowForTesting();
    // The second check finds nothing new, because the first one made the shorter list the base for
    // comparison.
    watcher.CheckNowForTesting();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].first.empty());
    EXPECT_EQ(calls[0].second, std::vector<std::string>{"/media/u/Backup"});

    // The thread finds a change by itself, and Stop joins it.
    watcher.Start();
    volumes.Set({Volume("Computer", "/"), Volume("CARD", "/media/u/CARD")});
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate expects two calls, the earlier one and the new one, and also covers a
        // change reported before the wait begins.
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls.size() == 2; }));
    }
    watcher.Stop();
    // After Stop has joined the thread nothing else touches calls, so it is read without the lock.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, std::vector<std::string>{"/media/u/CARD"});
}
// The windows hear of volumes as notifications on the main thread: the
// watcher's listener only queues them.
TEST(FPlatformVolumeWatcher, PostsMountsAndUnmountsThroughTheMainQueue)
{
    lvtest::ManualClock clock;
    VolumesOverride volumes({Volume("Computer", "/"), Volume("Backup", "/media/u/Backup")});
    FNotificationCenter centre;
    std::vector<std::pair<std::string, std::u16string>> seen;
    int owner = 0;
    // The empty name subscribes to every notification, so mounts and unmounts land in one list in
    // their order of arrival.
    centre.AddObserver(&owner, "", [&](const FNotification& note) {
        seen.emplace_back(note.name, note.Text(FPlatformVolumeWatcher::kPathKey));
        EXPECT_TRUE(note.object.IsNone());
    });
    FPlatformVolumeWatcher watcher(FPlatformVolumeWatcher::PostingTo(centre));

    volumes.Set({Volume("Computer", "/")});
    watcher.CheckNowForTesting();
    // The check has only queued the notification; nothing reaches the observer until RunPending.
    EXPECT_TRUE(seen.empty());
    clock.RunPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "NSWorkspaceDidUnmountNotification");
    EXPECT_EQ(seen[0].second, u"/media/u/Backup");

    // One volume swapped for another: the one that went is announced first.
    volumes.Set({Volume("Computer", "/"), Volume("Backup", "/media/u/Backup")});
    watcher.CheckNowForTesting();
    volumes.Set({Volume("Computer", "/"), Volume("CARD \xc3\xa9", "/media/u/CARD \xc3\xa9")});
    // Two checks are queued before the queue runs once, so three notifications join the first, in
    // the order they were posted. The path's two UTF-8 bytes for the accented letter arrive as one
    // UTF-16 unit.
    watcher.CheckNowForTesting();
    clock.RunPending();
    const std::vector<std::pair<std::string, std::u16string>> expected = {
        {"NSWorkspaceDidUnmountNotification", u"/media/u/Backup"},
        {"NSWorkspaceDidMountNotification", u"/media/u/Backup"},
        {"NSWorkspaceDidUnmountNotification", u"/media/u/Backup"},
        {"NSWorkspaceDidMountNotification", u"/media/u/CARD \u00e9"},
    };
    EXPECT_EQ(seen, expected);
}

// Without a listener of its own, the watcher posts on the default centre.
TEST(FPlatformVolumeWatcher, PostsOnTheDefaultCentreByDefault)
{
    lvtest::ManualClock clock;
    VolumesOverride volumes({Volume("Computer", "/")});
    std::vector<std::u16string> mounted;
    int owner = 0;
    FNotificationCenter::Default().AddObserver(&owner, FPlatformVolumeWatcher::kDidMount, [&](const FNotification& note) {
        mounted.push_back(note.Text("path"));
    });
    FPlatformVolumeWatcher watcher;
    volumes.Set({Volume("Computer", "/"), Volume("CARD", "/media/u/CARD")});
    watcher.CheckNowForTesting();
    clock.RunPending();
    // The default centre outlives this test, so the observer must go before the locals it refers
    // to do.
    FNotificationCenter::Default().RemoveObserver(&owner);
    EXPECT_EQ(mounted, std::vector<std::u16string>{u"/media/u/CARD"});
}
}
