// The folder watcher against the kernel: what another program does in a
// watched folder is told, bursts once, and a watched folder that goes is
// told as gone. (Named Concurrency: the watcher's thread tells its listener
// while the test thread works on the folders.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformFolderWatcher.h"
#include "TestFolders.h"

namespace
{
using WatchClock = std::chrono::steady_clock;

// Gathers what a watcher tells.
class Told
{
public:
    FPlatformFolderWatcher::Listener Listener()
    {
        return [this](const FPlatformFolderWatcher::Change& change) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_changes.push_back(change);
            m_wake.notify_all();
        };
    }
    // Waits up to `seconds` for a change that `wanted` accepts; true when
    // one came.
    bool WaitFor(const std::function<bool(const FPlatformFolderWatcher::Change&)>& wanted, double seconds = 3.0)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (const auto& change : m_changes)
                if (wanted(change))
                    return true;
            return false;
        });
    }
    bool WaitForChanged(const std::string& folder, double seconds = 3.0)
    {
        return WaitFor([&](const auto& c) { return Contains(c.changed, folder); }, seconds);
    }
    std::vector<FPlatformFolderWatcher::Change> Changes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_changes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_changes.clear();
    }
    static bool Contains(const std::vector<std::string>& list, const std::string& folder)
    {
        return std::find(list.begin(), list.end(), folder) != list.end();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<FPlatformFolderWatcher::Change> m_changes;
};

void WriteFile(const std::string& path, const std::string& bytes = "bytes")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lets the watcher's settle time pass with nothing happening.
void Quiet(double seconds = 0.4)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST(FPlatformFolderWatcherConcurrency, WhatAnotherProgramDoesInAWatchedFolderIsTold)
{
    lvtest::TempFolder folder;
    WriteFile(folder / "old.jpg");
    Told told;
    FPlatformFolderWatcher watcher(told.Listener(), {}, 0.05, 0.2);
    ASSERT_TRUE(watcher.Watch({folder.Path()}).empty());
    EXPECT_EQ(watcher.Watched(), std::vector<std::string>{folder.Path()});

    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a file made and written", [&] { WriteFile(folder / "new.jpg"); }},
        {"a file renamed", [&] { ASSERT_EQ(rename((folder / "new.jpg").c_str(), (folder / "renamed.jpg").c_str()), 0); }},
        {"a file removed", [&] { ASSERT_EQ(unlink((folder / "renamed.jpg").c_str()), 0); }},
        {"a file rewritten in place", [&] { WriteFile(folder / "old.jpg", "other bytes"); }},
        {"a file's permissions", [&] { ASSERT_EQ(chmod((folder / "old.jpg").c_str(), 0444), 0); }},
        {"a folder made", [&] { ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0); }},
        {"a folder removed", [&] { ASSERT_EQ(rmdir((folder / "sub").c_str()), 0); }},
    };
    for (const Case& c : cases)
    {
        Quiet(0.1);
        told.Clear();
        c.act();
        EXPECT_TRUE(told.WaitForChanged(folder.Path(), 1.0)) << c.what;
    }

    // Reading makes no event; nor does a folder no longer watched.
    Quiet();
    told.Clear();
    {
        std::ifstream in(folder / "old.jpg");
        std::string bytes;
        in >> bytes;
    }
    Quiet();
    EXPECT_TRUE(told.Changes().empty()) << "a read was told";
    watcher.Watch({});
    EXPECT_TRUE(watcher.Watched().empty());
    WriteFile(folder / "unwatched.jpg");
    Quiet();
    EXPECT_TRUE(told.Changes().empty()) << "a folder no longer watched was told";
}

TEST(FPlatformFolderWatcherConcurrency, ABurstIsToldOnceOrEveryLongestWaitNeverPerFile)
{
    lvtest::TempFolder folder;
    Told told;
    FPlatformFolderWatcher watcher(told.Listener(), {}, 0.3, 0.6);
    ASSERT_TRUE(watcher.Watch({folder.Path()}).empty());

    // 200 files copied in quickly: told once, or once every longest wait.
    const auto start = WatchClock::now();
    for (int i = 0; i < 200; ++i)
        WriteFile(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::string(4096, 'x'));
    const double burst = std::chrono::duration<double>(WatchClock::now() - start).count();
    ASSERT_TRUE(told.WaitForChanged(folder.Path()));
    Quiet(0.7);
    EXPECT_LE(told.Changes().size(), static_cast<std::size_t>(burst / 0.6) + 2)
        << "a burst of 200 files in " << burst << " s";

    // A stream of files closer than the settle time is told while it lasts
    // (at the longest wait), and far less often than once per file.
    Quiet(0.7);
    told.Clear();
    const auto streamStart = WatchClock::now();
    int written = 0;
    std::size_t toldDuring = 0;
    // A loaded machine may sleep longer than asked: every pause of more
    // than the settle time may be told besides the longest waits.
    std::size_t pauses = 0;
    auto last = streamStart;
    while (std::chrono::duration<double>(WatchClock::now() - streamStart).count() < 1.5)
    {
        WriteFile(folder / ("slow_" + std::to_string(written++) + ".jpg"));
        const auto now = WatchClock::now();
        pauses += std::chrono::duration<double>(now - last).count() > 0.25;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        toldDuring = told.Changes().size();
    }
    const double stream = std::chrono::duration<double>(WatchClock::now() - streamStart).count();
    EXPECT_GE(toldDuring, 1u) << "nothing told during a stream of " << written << " files";
    Quiet(0.7);
    EXPECT_LE(told.Changes().size(), static_cast<std::size_t>(stream / 0.6) + 2 + pauses)
        << written << " files in " << stream << " s";
    EXPECT_LT(told.Changes().size(), static_cast<std::size_t>(written)) << "told once per file";
}

TEST(FPlatformFolderWatcherConcurrency, AWatchedFolderThatGoesIsToldGone)
{
    lvtest::TempFolder parent;
    const std::string removed = parent / "removed";
    const std::string renamed = parent / "renamed";
    const std::string kept = parent / "kept";
    for (const std::string& folder : {removed, renamed, kept})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFile(removed + "/a.jpg");
    Told told;
    FPlatformFolderWatcher watcher(told.Listener(), {}, 0.05, 0.2);
    // A folder that does not exist cannot be watched, and is said.
    EXPECT_EQ(watcher.Watch({removed, renamed, kept, parent / "missing"}), std::vector<std::string>{parent / "missing"});

    ASSERT_EQ(unlink((removed + "/a.jpg").c_str()), 0);
    ASSERT_EQ(rmdir(removed.c_str()), 0);
    ASSERT_EQ(rename(renamed.c_str(), (parent / "elsewhere").c_str()), 0);
    EXPECT_TRUE(told.WaitFor([&](const auto& c) { return Told::Contains(c.gone, removed); }));
    EXPECT_TRUE(told.WaitFor([&](const auto& c) { return Told::Contains(c.gone, renamed); }));
    for (const auto& change : told.Changes())
        EXPECT_FALSE(Told::Contains(change.gone, kept));
    EXPECT_EQ(watcher.Watched(), std::vector<std::string>{kept});

    // The folder watched again once it is back.
    ASSERT_EQ(mkdir(removed.c_str(), 0755), 0);
    EXPECT_TRUE(watcher.Watch({removed, kept}).empty());
    told.Clear();
    WriteFile(removed + "/b.jpg");
    EXPECT_TRUE(told.WaitForChanged(removed));
}

TEST(FPlatformFolderWatcherConcurrency, TheFilterDecidesWhichNamesCount)
{
    lvtest::TempFolder folder;
    Told told;
    // Folders only, as the folder tree wants.
    FPlatformFolderWatcher watcher(
        told.Listener(), [](std::string_view, bool isFolder, FPlatformFolderWatcher::EventKind) { return isFolder; },
        0.05, 0.2);
    ASSERT_TRUE(watcher.Watch({folder.Path()}).empty());
    WriteFile(folder / "picture.jpg");
    Quiet();
    EXPECT_TRUE(told.Changes().empty()) << "a file counted for a filter of folders";
    ASSERT_EQ(mkdir((folder / "made").c_str(), 0755), 0);
    EXPECT_TRUE(told.WaitForChanged(folder.Path()));
}
}
