#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformFileOps.h"
#include "FPlatformProcess.h"
#include "FReplacementFile.h"
#include "TestFolders.h"

extern char** environ;

// A named namespace: the test files are compiled together in one unit.
namespace process_tests
{
// A private copy of a system program, which stands in for the helper.
std::string CopyProgram(const lvtest::TempFolder& folder, const std::string& sub, const char* program)
{
    const std::string dir = folder / sub;
    if (mkdir(dir.c_str(), 0755) != 0)
        return "";
    const std::string name = "lvdummy";
    return FPlatformFileOps::CopyFile(program, dir, name) == 0 ? dir + "/" + name : "";
}

// Starts `exe` with `args`, standard input from `in` when given, standard
// output to `out` when given, and waits until it runs that file.
pid_t Spawn(const std::string& exe, std::vector<std::string> args, int in = -1, int out = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return -1;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 500; ++i)
    {
        char buf[4096] = {};
        if (readlink(link.c_str(), buf, sizeof buf - 1) > 0 && exe == buf)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// The signal that ended a child, or 0 when it is still running.
int EndingSignal(pid_t pid, bool wait)
{
    int status = 0;
    const pid_t got = waitpid(pid, &status, wait ? 0 : WNOHANG);
    return got == pid && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(FPlatformProcess, StopsOnlyTheCopiesOfOneExecutable)
{
    lvtest::TempFolder folder;
    const std::string helper = CopyProgram(folder, "mine", "/bin/sleep");
    const std::string elsewhere = CopyProgram(folder, "other", "/bin/sleep");
    ASSERT_FALSE(helper.empty());
    ASSERT_FALSE(elsewhere.empty());
    const pid_t a = Spawn(helper, {"60"});
    const pid_t b = Spawn(helper, {"60"});
    const pid_t other = Spawn(elsewhere, {"60"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(other, 0);

    EXPECT_EQ(FPlatformProcess::FindProcesses(helper), (std::vector<pid_t>{std::min(a, b), std::max(a, b)}));
    // Reached through a link to its folder too.
    ASSERT_EQ(symlink((folder / "mine").c_str(), (folder / "link").c_str()), 0);
    EXPECT_EQ(FPlatformProcess::FindProcesses(folder / "link/lvdummy").size(), 2u);

    EXPECT_EQ(FPlatformProcess::StopProcesses(helper, 5000), 0);
    EXPECT_EQ(EndingSignal(a, true), SIGTERM);
    EXPECT_EQ(EndingSignal(b, true), SIGTERM);
    EXPECT_TRUE(FPlatformProcess::FindProcesses(helper).empty());
    // The same program at another place runs on.
    EXPECT_EQ(EndingSignal(other, false), 0);
    EXPECT_EQ(FPlatformProcess::FindProcesses(elsewhere), std::vector<pid_t>{other});
    kill(other, SIGKILL);
    EndingSignal(other, true);

    EXPECT_EQ(FPlatformProcess::StopProcesses(helper, 100), 0);
    EXPECT_TRUE(FPlatformProcess::FindProcesses(folder / "none").empty());
}

TEST(FPlatformProcess, KillsAProcessThatIgnoresTheRequestToEnd)
{
    lvtest::TempFolder folder;
    const std::string shell = CopyProgram(folder, "sh", "/bin/sh");
    ASSERT_FALSE(shell.empty());
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // Ignores SIGTERM, says so, then waits on its input, which never ends.
    const pid_t pid = Spawn(shell, {"-c", "trap '' TERM; echo ready; read x"}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    ASSERT_GT(pid, 0);
    char buf[6] = {};
    ASSERT_EQ(read(out[0], buf, 5), 5);
    EXPECT_STREQ(buf, "ready");

    EXPECT_EQ(FPlatformProcess::StopProcesses(shell, 200), 0);
    EXPECT_EQ(EndingSignal(pid, true), SIGKILL);
    close(in[1]);
    close(out[0]);
}
}

// A program's signals: under a file-size limit (ulimit -f) a write beyond it
// fails with EFBIG, and the replacement that wrote removes its temporary
// file, instead of the process ending on SIGXFSZ and leaving it behind; the
// quit signals wait in the descriptor. Run in a child, whose signals and
// limit the test program keeps out of.
TEST(FPlatformProcess, AProgramsWritesBeyondTheFileSizeLimitFailAndQuitSignalsWait)
{
    lvtest::TempFolder folder;
    const std::string target = folder / "big.bin";
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int quit = FPlatformProcess::TakeProgramSignals();
        struct rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1000;
        if (quit < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        const std::string data(4000, 'x');
        if (FReplacementFile::ReplaceContents(target, data.data(), data.size()) != EFBIG)
            _exit(11);
        if (!lvtest::ListNames(folder.Path()).empty())
            _exit(12); // a temporary file left
        // A quit signal is read, not acted on.
        kill(getpid(), SIGTERM);
        signalfd_siginfo info{};
        if (read(quit, &info, sizeof info) != static_cast<ssize_t>(sizeof info) || info.ssi_signo != SIGTERM)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(lvtest::ListNames(folder.Path()).empty());
}
