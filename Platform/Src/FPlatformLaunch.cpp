#include "FPlatformLaunch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace FPlatformLaunch
{
int Open(const std::string& path, const char* program, pid_t* child)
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
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return 0;
}
}
