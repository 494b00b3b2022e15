#include "FPlatformProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace FPlatformProcess
{
// Helpers of this file only (inside the namespace, so that no file compiled
// with it in one unit can clash with them).
namespace
{
// After SIGKILL the kernel needs a moment to end a process.
constexpr int kKillWaitMs = 2000;

std::string ReadLink(const std::string& path)
{
    char buf[PATH_MAX + 32];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return "";
    return std::string(buf, static_cast<size_t>(n));
}

// The real and effective user of a process, from its status file.
bool ProcessUsers(pid_t pid, uid_t& real, uid_t& effective)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t at = text.find("\nUid:");
    if (at == std::string::npos)
        return false;
    unsigned long r = 0, e = 0;
    if (sscanf(text.c_str() + at + 5, "%lu %lu", &r, &e) != 2)
        return false;
    real = static_cast<uid_t>(r);
    effective = static_cast<uid_t>(e);
    return true;
}

// The file a path names, with every link resolved; the path itself when it
// no longer exists (a program replaced while running).
std::string Canonical(const std::string& exe)
{
    char* real = realpath(exe.c_str(), nullptr);
    if (real == nullptr)
        return exe;
    std::string result = real;
    free(real);
    return result;
}

bool Matches(pid_t pid, const std::string& canonical)
{
    if (pid == getpid())
        return false;
    uid_t real = 0, effective = 0;
    if (!ProcessUsers(pid, real, effective) || real != getuid() || effective != getuid())
        return false;
    const std::string running = ReadLink("/proc/" + std::to_string(pid) + "/exe");
    return !running.empty() && (running == canonical || running == canonical + " (deleted)");
}

std::vector<pid_t> Find(const std::string& canonical)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc))
    {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0)
            continue;
        if (Matches(static_cast<pid_t>(pid), canonical))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

int PidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int PidfdSignal(int pidfd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// One process being stopped: held by a process descriptor where the kernel
// has them, so that a signal can never reach a process that took its id.
struct Target
{
    pid_t pid = 0;
    int pidfd = -1;
    bool gone = false;
};

bool HasEnded(Target& t)
{
    if (t.gone)
        return true;
    if (t.pidfd >= 0)
    {
        pollfd p{t.pidfd, POLLIN, 0};
        t.gone = poll(&p, 1, 0) > 0;
    }
    else
    {
        // Without descriptors: ended once the id is free or no longer ours.
        t.gone = kill(t.pid, 0) != 0 || ReadLink("/proc/" + std::to_string(t.pid) + "/exe").empty();
    }
    return t.gone;
}

void Signal(Target& t, int sig)
{
    if (t.gone)
        return;
    const int result = t.pidfd >= 0 ? PidfdSignal(t.pidfd, sig) : kill(t.pid, sig);
    if (result != 0 && errno == ESRCH)
        t.gone = true;
}

// Waits until every target ended or `ms` passed; true when all ended.
bool WaitAll(std::vector<Target>& targets, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;)
    {
        std::vector<pollfd> fds;
        bool polling = true;
        for (Target& t : targets)
        {
            if (HasEnded(t))
                continue;
            if (t.pidfd < 0)
                polling = false;
            else
                fds.push_back({t.pidfd, POLLIN, 0});
        }
        const bool allEnded = std::all_of(targets.begin(), targets.end(), [](const Target& t) { return t.gone; });
        if (allEnded)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int slice = static_cast<int>(std::min<long long>(left.count(), polling ? left.count() : 20));
        if (polling)
            poll(fds.data(), fds.size(), slice);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
}
}

std::vector<pid_t> FindProcesses(const std::string& exe)
{
    if (exe.empty())
        return {};
    return Find(Canonical(exe));
}

int StopProcesses(const std::string& exe, int timeoutMs)
{
    if (exe.empty())
        return 0;
    const std::string canonical = Canonical(exe);
    std::vector<Target> targets;
    for (const pid_t pid : Find(canonical))
    {
        Target t;
        t.pid = pid;
        t.pidfd = PidfdOpen(pid);
        // Checked again now that the descriptor holds the process.
        if (!Matches(pid, canonical))
        {
            if (t.pidfd >= 0)
                close(t.pidfd);
            continue;
        }
        targets.push_back(t);
    }
    for (Target& t : targets)
        Signal(t, SIGTERM);
    if (!WaitAll(targets, timeoutMs))
    {
        for (Target& t : targets)
            Signal(t, SIGKILL);
        WaitAll(targets, kKillWaitMs);
    }
    int running = 0;
    for (Target& t : targets)
    {
        if (!HasEnded(t))
            ++running;
        if (t.pidfd >= 0)
            close(t.pidfd);
    }
    return running;
}

int TakeProgramSignals()
{
    signal(SIGXFSZ, SIG_IGN);
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    if (const int error = pthread_sigmask(SIG_BLOCK, &quit, nullptr))
    {
        errno = error;
        return -1;
    }
    return signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK);
}
}
