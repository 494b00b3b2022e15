/*
 * Starts a program, looked up through PATH, with one path as its only argument. A caller that
 * passes `child` receives the pid and has to reap the process itself, and `ended` is then not
 * called. Otherwise a detached thread waits for the process and runs `ended` on that thread. Spawn
 * errors come back as errno values.
 */
#include "FPlatformLaunch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace FPlatformLaunch
{
void SetDefaultSignals(posix_spawnattr_t& attr, short moreFlags)
{
    // Blocked and ignored signals survive exec, so without this the child would inherit the
    // caller's signal setup.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | moreFlags));
}

int Open(const std::string& path, const char* program, pid_t* child, std::function<void(int status)> ended)
{
    if (program == nullptr || *program == '\0' || path.empty())
        return EINVAL;
    std::string programCopy(program);
    std::string pathCopy(path);
    std::vector<char*> argv = {programCopy.data(), pathCopy.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    SetDefaultSignals(attr);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, program, nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return err;
    if (child != nullptr)
    {
        *child = pid;
        return 0;
    }
    // The opener usually returns at once, but must not be left as a zombie.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        if (!ended)
            return;
        // A child killed by signal 9 reports 128 + 9 = 137, as shells do; -1 means that no usable
        // status was obtained.
        if (reaped != pid)
            ended(-1);
        else if (WIFEXITED(status))
            ended(WEXITSTATUS(status));
        else
            ended(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    }).detach();
    return 0;
}
}
