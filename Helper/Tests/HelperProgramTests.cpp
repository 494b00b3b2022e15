// The helper as a program: the helper over the camera simulator with the
// stand-in for LumiVane, and the installed LumiVaneHelper itself.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "ChildProcess.h"
#include "FPlatformIpc.h"
#include "LumiVaneHelper.h"
#include "Support/HelperTestSupport.h"

extern char** environ;

namespace helper_program_tests
{
// Starts `exe` with `args`; its id, or -1.
pid_t Spawn(const std::string& exe, std::vector<std::string> args = {})
{
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The exit status of our child `pid`, waiting at most `seconds`; -1 when it
// ended by a signal or had to be killed.
int Wait(pid_t pid, double seconds = 20.0)
{
    int status = 0;
    const bool ended = lvtest::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The helper's answer to an event, or "" when it does not answer.
std::string Ask(const char* event)
{
    std::string reply;
    return FPlatformIpc::Send(kHelperSocketName, {kAutoLaunchEventClass, event}, reply) == 0 ? reply : "";
}

TEST(HelperProgram, AMarkedCameraStartsLumiVaneOncePerAppearanceUntilSwitchedOff)
{
    lvtest::InstallTree tree;
    tree.InstallHelper(LVTEST_HELPER_SIM_HOST);
    tree.InstallProgram();
    const std::string control = tree.Path() + "/ctl";
    ASSERT_TRUE(FPlatformFolders::MakeFolders(control, 0700));
    lvtest::ScopedEnv controlEnv("LVTEST_CAMERA_CTL", control.c_str());
    const std::string marker = control + "/camera";

    const pid_t helper = Spawn(tree.Helper(), {"--interval=0.2"});
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(lvtest::WaitFor([] { return Ask(kQueryEventID) == "1"; }));

    ASSERT_TRUE(lvtest::WriteFile(marker, ""));
    ASSERT_TRUE(tree.WaitForRecord({"started"}));
    // LumiVane quits; the camera goes and comes back.
    FPlatformProcess::StopProcesses(tree.Program(), 2000);
    ASSERT_EQ(unlink(marker.c_str()), 0);
    // A check without the camera must come between (several, to be sure).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(lvtest::WriteFile(marker, ""));
    ASSERT_TRUE(tree.WaitForRecord({"started", "started"}));

    // Switched off: a camera attached anew starts nothing.
    EXPECT_EQ(Ask(kStopEventID), "0");
    FPlatformProcess::StopProcesses(tree.Program(), 2000);
    ASSERT_EQ(unlink(marker.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(lvtest::WriteFile(marker, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(tree.Record(), (std::vector<std::string>{"started", "started"}));
    EXPECT_EQ(Ask(kQueryEventID), "0");

    kill(helper, SIGTERM);
    EXPECT_EQ(Wait(helper), 0);
}

TEST(HelperProgram, TheInstalledHelperAnswersEndsOnSignalAndRunsOncePerUser)
{
    lvtest::ScopedEnv noDisplay("DISPLAY", nullptr);
    const pid_t helper = Spawn(LV_LUMIVANE_HELPER);
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(lvtest::WaitFor([] { return Ask(kQueryEventID) == "1"; })) << "no preference file: on";
    // A write beyond a file-size limit fails; it never ends the helper.
    EXPECT_TRUE(lvtest::IgnoresSignal(helper, SIGXFSZ));
    const std::string socket = FPlatformIpc::SocketPath(kHelperSocketName);
    EXPECT_TRUE(lvtest::Exists(socket));

    // A second copy ends at once, and the first still answers.
    const pid_t second = Spawn(LV_LUMIVANE_HELPER);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(second, 10.0), 0);
    EXPECT_EQ(Ask(kQueryEventID), "1");

    kill(helper, SIGTERM);
    EXPECT_EQ(Wait(helper), 0);
    EXPECT_FALSE(lvtest::Exists(socket)) << "no socket left";
}

TEST(HelperProgram, TheInstalledHelperLinksNoQt)
{
    const std::string command = std::string("ldd '") + LV_LUMIVANE_HELPER + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr)
        libraries += buf;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}
}
