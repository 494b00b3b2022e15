// Test helper: runs the program (the build tree's, or one given by its
// path) through XvfbProgram, in a fresh private folder, under Xvfb or
// without a display, in the foreground or in the background, and reads the
// user defaults it left.
#pragma once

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
#include "XvfbProgram.h"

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
    explicit ProgramDriver(std::string program) : m_program(std::move(program)) {}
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

    const TempFolder& Home() const { return m_xvfb.Home(); }
    std::string Config() const { return Home() / "config"; }
    std::string Runtime() const { return Home() / "runtime"; }

    // The program's user defaults, as stored on disk.
    std::unique_ptr<FUserDefaults> Defaults() const
    {
        return std::make_unique<FUserDefaults>(Config() + "/LumiVane");
    }

    // Starts the program under Xvfb in the background; the id of xvfb-run,
    // or -1. The program's own id is then ProgramId(), its display Display().
    pid_t Start(const std::vector<std::string>& arguments)
    {
        const std::string pidFile = Home() / "program.pid";
        std::vector<std::string> command = {"/bin/sh", "-c",
                                            "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$0.display\"; "
                                            "echo $$ > \"$0\"; exec \"$@\"",
                                            pidFile, m_program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return m_xvfb.StartUnderXvfb(std::move(command));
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
        return Wait(m_xvfb.Spawn(m_program.c_str(), args), timeoutSeconds);
    }

    // The id of the program started last (waits until it is known); -1.
    pid_t ProgramId(int timeoutSeconds = 30) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < end)
        {
            std::ifstream in(Home() / "program.pid");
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
        std::ifstream in(Home() / "program.pid.display");
        std::pair<std::string, std::string> display;
        std::getline(in, display.first);
        std::getline(in, display.second);
        return display;
    }

    // The exit status of a started process; -1 when it ended by a signal or
    // had to be killed after `timeoutSeconds`.
    static int Wait(pid_t pid, int timeoutSeconds) { return XvfbProgram::Wait(pid, timeoutSeconds); }

private:
    std::string m_program;
    XvfbProgram m_xvfb;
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
