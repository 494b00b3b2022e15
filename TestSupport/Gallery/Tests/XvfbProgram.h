// Test helper: runs a program of the build under Xvfb (xvfb-run -a, a
// 1280 x 1024 screen of 24 bits) with HOME, the XDG folders and TMPDIR in a
// fresh private folder (XDG_RUNTIME_DIR too), and returns its exit status.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestFolders.h"

extern char** environ;

namespace lvtest
{
// The ASAN_OPTIONS entry without strict_string_checks: the X keyboard library
// that Qt's X11 platform loads passes strings that check rejects, so under it
// the programs run on Xvfb would stop before their first window. Every other
// check stays on.
inline std::string WithoutStrictStringChecks(const std::string& entry)
{
    const std::string key = "strict_string_checks=1";
    std::string out = entry;
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key))
        out.replace(at, key.size(), "strict_string_checks=0");
    return out;
}

class XvfbProgram
{
public:
    XvfbProgram()
    {
        mkdir((m_home / "tmp").c_str(), 0700);
        mkdir((m_home / "runtime").c_str(), 0700);
    }

    // The private folder the program runs in.
    const TempFolder& Home() const { return m_home; }

    // Runs `program` with `arguments`; -1 when it could not start or ended
    // by a signal.
    int Run(const std::string& program, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "ASAN_OPTIONS")
                env.push_back(WithoutStrictStringChecks(entry));
            else if (name != "HOME" && name != "TMPDIR" && name.rfind("XDG_", 0) != 0 && name != "DISPLAY" &&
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
        if (posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private:
    TempFolder m_home;
};
}
