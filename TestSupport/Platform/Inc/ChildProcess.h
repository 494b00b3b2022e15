// Test helper: runs one test of the running test program in a new process,
// for what must hold across processes (a value written by one run and read
// by the next, a writer killed mid-way). The child test is normally a
// DISABLED_ one, so that it runs only when asked for; it learns what to do
// from the variables added to its environment. Header-only so that the
// tests of the libraries above the platform layer can use it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace lvtest
{
// Starts the test named `test` ("Suite.DISABLED_Name") of this program in
// a child process, with `env` added to (or replacing in) the environment.
// Returns its pid, or -1.
inline pid_t StartChildTest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (entry.compare(0, name.size() + 1, name + "=") == 0)
                replaced = true;
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), quiet.data(), nullptr};
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = '\0';
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// Waits for a child: its exit status, or 128 + the signal that ended it.
inline int WaitChild(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Runs a child test to its end; 0 when it passed.
inline int RunChildTest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env)
{
    return WaitChild(StartChildTest(test, env));
}

// Whether the running process `pid` ignores the signal `signal` (its
// "SigIgn" mask in /proc/<pid>/status); false when that cannot be read.
inline bool IgnoresSignal(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}
} // namespace lvtest
