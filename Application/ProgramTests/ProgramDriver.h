// Test helper: runs the program (the build tree's, or one given by its
// path) in a fresh private folder (HOME, the XDG folders, TMPDIR and
// XDG_RUNTIME_DIR), under Xvfb (xvfb-run -a, a 1280 x 1024 screen of 24
// bits) or without a display, in the foreground or in the background, and
// reads the user defaults it left.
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
#include <utility>
#include <vector>

#include "FPlatformIpc.h"
#include "FPlatformProcess.h"
#include "FUserDefaults.h"
#include "TestFolders.h"

extern char** environ;

namespace lvtest
{
class ProgramDriver
{
public:
#ifdef LV_LUMIVANE_PROGRAM
    ProgramDriver() : ProgramDriver(LV_LUMIVANE_PROGRAM) {}
    // The helper beside the build tree's program.
    static std::string Helper() { return HelperOf(LV_LUMIVANE_PROGRAM); }
#endif
    // The program at the absolute path `program`.
    explicit ProgramDriver(std::string program) : m_program(std::move(program))
    {
        for (const char* folder : {"tmp", "runtime", "config", "data", "cache"})
            mkdir((m_home / folder).c_str(), 0700);
    }
    // The helper the program started outlives it: it is stopped with the
    // test.
    ~ProgramDriver() { FPlatformProcess::StopProcesses(HelperOf(m_program), 2000); }
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // The helper beside `program` (<tree>/Application/LumiVane in a build
    // tree, <prefix>/bin/LumiVane installed): <tree or
    // prefix>/libexec/lumivane/LumiVaneHelper.
    static std::string HelperOf(std::string program)
    {
        for (int up = 0; up < 2; ++up)
            program = program.substr(0, program.rfind('/'));
        return program + "/libexec/lumivane/LumiVaneHelper";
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
    // or -1. The program's own id is then ProgramId(), its display Display().
    pid_t Start(const std::vector<std::string>& arguments)
    {
        const std::string pidFile = m_home / "program.pid";
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/bin/sh", "-c",
                                         "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$0.display\"; "
                                         "echo $$ > \"$0\"; exec \"$@\"",
                                         pidFile, m_program};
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
        std::vector<std::string> args = {m_program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return Wait(Spawn(m_program.c_str(), args), timeoutSeconds);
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

    // The DISPLAY and XAUTHORITY of the program started last (known once
    // ProgramId() is); empty when unknown.
    std::pair<std::string, std::string> Display() const
    {
        std::ifstream in(m_home / "program.pid.display");
        std::pair<std::string, std::string> display;
        std::getline(in, display.first);
        std::getline(in, display.second);
        return display;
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

    std::string m_program;
    TempFolder m_home;
};

// Marks the terms as accepted, so that the program starts with its main window.
inline void Agree(ProgramDriver& program)
{
    auto defaults = program.Defaults();
    defaults->SetText("LicenseAgreeChecked", u"CHECKED");
    ASSERT_TRUE(defaults->Synchronize());
}

// Waits until the running program has finished launching.
inline bool WaitUntilLaunched(const ProgramDriver& program)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", program.Runtime().c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        std::string reply;
        if (FPlatformIpc::Send("main", {"STATUS"}, reply, 1000) == 0 && reply == "READY")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The automatic-launch state the program's helper answers over its socket
// ("1" or "0"), waiting up to 30 s for it to answer "1" (it starts a second
// after the program); the last answer, "" when it never answered.
inline std::string WaitForHelperState(const ProgramDriver& program)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", program.Runtime().c_str());
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           !(FPlatformIpc::Send("LumiVaneHelper", {"alSU", "alQS"}, reply, 1000) == 0 && reply == "1"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return reply;
}
}
