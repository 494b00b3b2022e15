// Test helper: runs the program in a fresh private folder (HOME, the XDG
// folders, TMPDIR and XDG_RUNTIME_DIR), under Xvfb (xvfb-run -a, a 1280 x
// 1024 screen of 24 bits) or without a display, in the foreground or in the
// background, and reads the user defaults it left.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformProcess.h"
#include "FUserDefaults.h"
#include "Support/TestFolders.h"

extern char** environ;

namespace lvtest
{
class ProgramDriver
{
public:
    ProgramDriver()
    {
        for (const char* folder : {"tmp", "runtime", "config", "data", "cache"})
            mkdir((m_home / folder).c_str(), 0700);
    }
    // The helper the program started from the build tree outlives it: it is
    // stopped with the test.
    ~ProgramDriver() { FPlatformProcess::StopProcesses(Helper(), 2000); }
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // The helper beside the program: <build>/libexec/lumivane/LumiVaneHelper.
    static std::string Helper()
    {
        std::string prefix = LV_LUMIVANE_PROGRAM;
        for (int up = 0; up < 2; ++up)
            prefix = prefix.substr(0, prefix.rfind('/'));
        return prefix + "/libexec/lumivane/LumiVaneHelper";
    }

    const TempFolder& Home() const { return m_home; }
    std::string Config() const { return m_home / "config"; }
    std::string Runtime() const { return m_home / "runtime"; }

    // The program's user defaults, as stored on disk.
    std::unique_ptr<FUserDefaults> Defaults() const
    {
        return std::make_unique<FUserDefaults>(Config() + "/LumiVane");
    }

    // Starts the program under Xvfb in the background; the id of xvfb-run,
    // or -1. The program's own id is then ProgramId().
    pid_t Start(const std::vector<std::string>& arguments)
    {
        const std::string pidFile = m_home / "program.pid";
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/bin/sh", "-c",
                                         "echo $$ > \"$0\"; exec \"$@\"", pidFile, LV_LUMIVANE_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return Spawn("xvfb-run", args);
    }

    // Runs the program under Xvfb and returns its exit status.
    int Run(const std::vector<std::string>& arguments, int timeoutSeconds = 60)
    {
        return Wait(Start(arguments), timeoutSeconds);
    }

    // Runs the program without a display and returns its exit status.
    int RunWithoutDisplay(const std::vector<std::string>& arguments, int timeoutSeconds = 30)
    {
        std::vector<std::string> args = {LV_LUMIVANE_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return Wait(Spawn(LV_LUMIVANE_PROGRAM, args), timeoutSeconds);
    }

    // The id of the program started last (waits until it is known); -1.
    pid_t ProgramId(int timeoutSeconds = 30) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < end)
        {
            std::ifstream in(m_home / "program.pid");
            pid_t pid = -1;
            if (in >> pid && pid > 0)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // The exit status of a started process; -1 when it ended by a signal or
    // had to be killed after `timeoutSeconds`.
    static int Wait(pid_t pid, int timeoutSeconds)
    {
        if (pid <= 0)
            return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > end)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t Spawn(const char* program, std::vector<std::string> args) const
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "TMPDIR" && name.rfind("XDG_", 0) != 0 && name != "DISPLAY" &&
                name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
                env.push_back(entry);
            // Qt's X11 keyboard library copies names of a fixed length with
            // strndup, which the sanitizer's strict string checks take for a
            // read past their end.
            if (name == "ASAN_OPTIONS")
                env.back() += ":strict_string_checks=0";
        }
        env.push_back("HOME=" + m_home.Path());
        env.push_back("XDG_CONFIG_HOME=" + (m_home / "config"));
        env.push_back("XDG_DATA_HOME=" + (m_home / "data"));
        env.push_back("XDG_CACHE_HOME=" + (m_home / "cache"));
        env.push_back("TMPDIR=" + (m_home / "tmp"));
        env.push_back("XDG_RUNTIME_DIR=" + (m_home / "runtime"));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        return pid;
    }

    TempFolder m_home;
};
}
