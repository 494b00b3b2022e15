/*
 * Runs the helper control functions on real processes, started from copies of a dummy program in a
 * private install tree. SetLVOwnExecutableForTesting points the path lookup into that tree, so the
 * lookups and launches concern only the copy there. A manual clock drives the launch timer and a
 * responder collects the alerts, so that no test waits for the delay or for a user. Processes that
 * a test spawns are its children and have to be reaped; one launched by the code under test is
 * found by its path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AutoLaunchPreferences.h"
#include "FAlert.h"
#include "FLocalizedString.h"
#include "FMainQueue.h"
#include "FMainQueueManualClock.h"
#include "FPlatformAutostart.h"
#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformProcess.h"
#include "HelperControl.h"
#include "LoginWindowItem.h"
#include "AutoLaunchTestSupport.h"

#include "AlertResponder.h"
#include "ManualClock.h"

// POSIX leaves this declaration to the program. Start passes it on, so that the dummy gets this
// process's environment.
extern char** environ;

namespace helper_control_tests
{
// A private install tree: bin/LumiVane (never run) and the dummy helper at
// libexec/lumivane/LumiVaneHelper, a copy (the running file is what the
// process lookup compares).
class HelperProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::RemovePrivateFolders();
        ASSERT_TRUE(FPlatformFolders::MakeFolders(m_tree / "bin", 0755));
        ASSERT_TRUE(FPlatformFolders::MakeFolders(m_tree / "libexec/lumivane", 0755));
        ASSERT_EQ(FPlatformFileOps::CopyFile(LVTEST_DUMMY_HELPER, m_tree / "libexec/lumivane", "LumiVaneHelper"), 0);
        // Only the text of this path is used to find the helper, so bin/LumiVane need not exist.
        SetLVOwnExecutableForTesting(m_tree / "bin/LumiVane");
        m_helper = m_tree / "libexec/lumivane/LumiVaneHelper";
        // Proves that the derived path and the copied file agree; otherwise every lookup would
        // search in the wrong place.
        ASSERT_EQ(LVHelperPath(), m_helper);
    }
    void TearDown() override
    {
        // Has to come before the loop, because waitpid() blocks until the child has ended.
        FPlatformProcess::StopProcesses(m_helper, 0);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
        // The path set for testing is shared by the whole process and would otherwise reach later
        // tests.
        SetLVOwnExecutableForTesting("");
        lvtest::RemovePrivateFolders();
    }

    // Starts `exe` as our child and waits until its signals are set up.
    pid_t Start(const std::string& exe, std::vector<std::string> args = {})
    {
        const std::string ready = m_tree / ("ready-" + std::to_string(m_children.size()));
        args.insert(args.begin(), "--ready=" + ready);
        // Inserted at the front after the ready option, so it becomes argv[0]: {"--ignore-term"}
        // turns into the program, "--ready=..." and "--ignore-term".
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        // Taken by reference, because the pointers must lead into `args` itself and not into a
        // copy that ends with each turn. `args` must not change until the spawn is done.
        for (std::string& a : args)
            argv.push_back(a.data());
        // posix_spawn() finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        m_children.push_back(pid);
        // Waits at most 1000 times 5 ms, that is 5 s. The dummy makes the file only after setting
        // up its signals; a SIGTERM that came earlier would end even one started with
        // "--ignore-term".
        for (int i = 0; i < 1000 && !lvtest::Exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pid;
    }
    // Reaps our child: the signal that ended it, 0 when it ended otherwise.
    int Reap(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // Forgotten once reaped: TearDown must not wait for it again, and the system may give its
        // number to another process.
        std::erase(m_children, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Waits (up to 10 s) until helpers from the tree run.
    std::vector<pid_t> WaitForHelpers()
    {
        for (int i = 0; i < 2000; ++i)
        {
            // Asked again and again, because a launched process may take a moment to appear under
            // the helper's path. An empty result at the end means that none came in time.
            const std::vector<pid_t> found = FPlatformProcess::FindProcesses(m_helper);
            if (!found.empty())
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

    lvtest::TempFolder m_tree;
    std::string m_helper;
    // The children not yet reaped; TearDown waits for those still listed.
    std::vector<pid_t> m_children;
};

TEST_F(HelperProcesses, FindsAndStopsOnlyOurHelper)
{
    EXPECT_FALSE(HelperControl::isExistsHelperProcess());
    // A program of the same name elsewhere is not ours.
    ASSERT_TRUE(FPlatformFolders::MakeFolders(m_tree / "elsewhere", 0755));
    ASSERT_EQ(FPlatformFileOps::CopyFile(LVTEST_DUMMY_HELPER, m_tree / "elsewhere", "LumiVaneHelper"), 0);
    const pid_t stranger = Start(m_tree / "elsewhere/LumiVaneHelper");
    ASSERT_GT(stranger, 0);
    // The stranger has the same content and the same file name, so only the full path tells the
    // two apart.
    EXPECT_FALSE(HelperControl::isExistsHelperProcess());

    const pid_t mine = Start(m_helper);
    ASSERT_GT(mine, 0);
    EXPECT_TRUE(HelperControl::isExistsHelperProcess());
    HelperControl::killAllHelper();
    // SIGTERM as the cause shows that the helper ended at the first request, without SIGKILL.
    EXPECT_EQ(Reap(mine), SIGTERM);
    EXPECT_FALSE(HelperControl::isExistsHelperProcess());
    // Signal 0 only asks whether the process is there, which is also true of an ended child not
    // yet reaped. The SIGKILL reported by Reap below proves that nothing else had ended it.
    EXPECT_EQ(kill(stranger, 0), 0) << "the stranger survives";
    kill(stranger, SIGKILL);
    EXPECT_EQ(Reap(stranger), SIGKILL);
}

TEST_F(HelperProcesses, AHelperIgnoringTermIsKilledAfterTheWait)
{
    const pid_t stubborn = Start(m_helper, {"--ignore-term"});
    ASSERT_GT(stubborn, 0);
    // Taken after Start has returned, so that the time for spawning is not counted as waiting.
    const auto start = std::chrono::steady_clock::now();
    HelperControl::killAllHelper();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Reap(stubborn), SIGKILL);
    // With a wait of 2000 ms, anything from 1900 ms on passes; the slack of 100 ms allows for
    // inexact timing.
    EXPECT_GE(waited, std::chrono::milliseconds(HelperControl::kStopWaitMs - 100));
}

TEST_F(HelperProcesses, LaunchStartsTheHelperOneSecondLater)
{
    // Set up before the launch, so that the timer runs by this clock.
    lvtest::ManualClock clock;
    lvtest::AlertResponder responder;
    HelperControl::launchHelper();
    // 0.99 s is just short of the delay of 1 s, and the further 0.01 s reaches it.
    clock.Advance(0.99);
    EXPECT_FALSE(HelperControl::isExistsHelperProcess());
    clock.Advance(0.01);
    // The clock is simulated but the launched process is real, so it is awaited in real time.
    EXPECT_EQ(WaitForHelpers().size(), 1u);
    EXPECT_EQ(responder.Count(), 0u);
}

TEST_F(HelperProcesses, AMissingHelperIsSaidInWords)
{
    lvtest::ManualClock clock;
    lvtest::AlertResponder responder;
    // The path can still be derived without the file, so it is the launch itself that fails, not
    // the lookup.
    ASSERT_EQ(unlink(m_helper.c_str()), 0);
    HelperControl::launchHelper();
    clock.Advance(1.0);
    ASSERT_EQ(responder.Count(), 1u);
    const FAlert::Request alert = responder.Alerts()[0].request;
    EXPECT_EQ(alert.style, FAlert::kWarningStyle);
    EXPECT_EQ(alert.message, FLocalizedString::Get("HelperCannotStart"));
    EXPECT_EQ(alert.informative, FLocalizedString::Get("HelperCannotStartInfo"));
    EXPECT_EQ(alert.message.find(u"image"), std::u16string::npos) << "no picture was processed";
    EXPECT_EQ(alert.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
}

// Without an installed helper, start-up keeps the stored "on" but puts
// nothing at login, starts nothing and shows nothing; a helper left running
// from the removed file is still stopped. The sheet's explicit "on" reports
// that the helper cannot be started.
TEST_F(HelperProcesses, StartUpWithoutAnInstalledHelperStartsNothingAndSaysNothing)
{
    // Without this folder the state would not be written, and the check of the file below would
    // fail.
    ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
    lvtest::ManualClock clock;
    lvtest::AlertResponder responder;
    // Started before its file is removed; afterwards there would be nothing to run.
    const pid_t old = Start(m_helper);
    ASSERT_GT(old, 0);
    ASSERT_TRUE(AddLVHelperToLoginWindow(m_helper, true));
    // Removing the name does not end the running process, which must still be recognised as the
    // helper and stopped.
    ASSERT_EQ(unlink(m_helper.c_str()), 0);
    EXPECT_FALSE(HelperControl::isHelperInstalled());

    HelperControl::ApplyAutoLaunchState(true);
    EXPECT_EQ(Reap(old), SIGTERM);
    EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"True\" />\n"));
    EXPECT_FALSE(lvtest::Exists(lvtest::HelperEntryPath())) << "no login item for a missing program";
    // Twice the launch delay, so a timer set by mistake would have fired by now.
    clock.Advance(2.0);
    EXPECT_EQ(responder.Count(), 0u);

    // The sheet's path does not ask whether the helper is installed, so the timer is set and its
    // failed launch gives the alert.
    HelperControl::ApplyAutoLaunchChoice(true);
    clock.Advance(1.0);
    ASSERT_EQ(responder.Count(), 1u);
    EXPECT_EQ(responder.Alerts()[0].request.message, FLocalizedString::Get("HelperCannotStart"));

    // A file that is there but cannot be run is no helper either.
    ASSERT_EQ(FPlatformFileOps::CopyFile(LVTEST_DUMMY_HELPER, m_tree / "libexec/lumivane", "LumiVaneHelper"), 0);
    EXPECT_TRUE(HelperControl::isHelperInstalled());
    // Mode 0644 has no execute bit at all, so the file is still a regular one but access() refuses
    // X_OK.
    ASSERT_EQ(chmod(m_helper.c_str(), 0644), 0);
    EXPECT_FALSE(HelperControl::isHelperInstalled());
}

// Start-up (stored state) and the sheet (a confirmed choice) do the same to
// the file, the login item and the helper.
TEST_F(HelperProcesses, ApplyingTheStateRestartsOrStopsTheHelper)
{
    ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
    // Each pass ends with off, so the next one starts without a login item or a running helper.
    for (const bool atStartUp : {true, false})
    {
        SCOPED_TRACE(atStartUp ? "start-up" : "sheet");
        lvtest::ManualClock clock;
        lvtest::AlertResponder responder;
        auto apply = [&](bool enable) {
            if (atStartUp)
                HelperControl::ApplyAutoLaunchState(enable);
            else
                HelperControl::ApplyAutoLaunchChoice(enable);
        };

        const pid_t old = Start(m_helper);
        ASSERT_GT(old, 0);
        apply(true);
        EXPECT_EQ(Reap(old), SIGTERM) << "the old helper is stopped first";
        EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"True\" />\n"));
        FPlatformAutostart::Entry entry;
        ASSERT_TRUE(FPlatformAutostart::Find("LumiVaneHelper", entry));
        EXPECT_EQ(entry.program, m_helper);
        // The clock has not moved since the launch was requested, so between the stop and the
        // start no helper runs.
        EXPECT_FALSE(HelperControl::isExistsHelperProcess());
        clock.Advance(1.0);
        EXPECT_EQ(WaitForHelpers().size(), 1u) << "a new helper is started";

        // The helper to stop this time is the one that the code launched, not a child from Start.
        apply(false);
        EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"False\" />\n"));
        EXPECT_FALSE(lvtest::Exists(lvtest::HelperEntryPath()));
        EXPECT_FALSE(HelperControl::isExistsHelperProcess());
        // Goes past the delay of 1 s, so that a launch still pending would show.
        clock.Advance(2.0);
        EXPECT_FALSE(HelperControl::isExistsHelperProcess()) << "nothing is started when off";
        EXPECT_EQ(responder.Count(), 0u);
    }
}
}
