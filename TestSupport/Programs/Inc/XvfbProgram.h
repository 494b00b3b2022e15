// Test helper: runs a program of the build in a fresh private folder (HOME,
// the XDG folders, TMPDIR and XDG_RUNTIME_DIR), under Xvfb (xvfb-run -a, a
// 1280 x 1024 screen of 24 bits) or without a display. The one place where
// the tests start an X server.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestFolders.h"

extern char** environ;

namespace lvtest
{
class XvfbProgram
{
public:
    XvfbProgram()
    {
        for (const char* folder : {"tmp", "runtime", "config", "data", "cache"})
            mkdir((m_home / folder).c_str(), 0700);
    }
    XvfbProgram(const XvfbProgram&) = delete;
    XvfbProgram& operator=(const XvfbProgram&) = delete;

    // The private folder the program runs in.
    const TempFolder& Home() const { return m_home; }

    // Runs `program` with `arguments` under Xvfb and returns its exit
    // status; -1 when it could not start or ended by a signal.
    int Run(const std::string& program, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command = {program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const pid_t pid = StartUnderXvfb(std::move(command));
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Starts `command` (a program and its arguments) under Xvfb in the
    // background; the id of xvfb-run, or -1.
    pid_t StartUnderXvfb(std::vector<std::string> command) const
    {
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
        args.insert(args.end(), std::make_move_iterator(command.begin()), std::make_move_iterator(command.end()));
        return Spawn("xvfb-run", std::move(args));
    }

    // Starts `program` (looked up in PATH unless a path) with the argument
    // list `args` (args[0] included) in the private folder, without a
    // display; its id, or -1.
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
            // read past their end (the last setting of a name wins).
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
    TempFolder m_home;
};
}
