#include "FPlatformLaunch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace FPlatformLaunch
{
int Open(const std::string& path, const char* program, pid_t* child, std::function<void(int status)> ended)
{
    if (program == nullptr || *program == '\0' || path.empty())
        return EINVAL;
    std::string programCopy(program);
    std::string pathCopy(path);
    std::vector<char*> argv = {programCopy.data(), pathCopy.data(), nullptr};
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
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
