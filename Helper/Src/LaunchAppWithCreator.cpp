/*
 * Finds the LumiVane that belongs to this helper's own install tree and starts it, or brings it
 * forward when it already runs. The helper's path gives the install prefix, and the prefix gives
 * the program's path. Results are 0 or an errno value, handed on to the caller after a debug line.
 */
#include "LumiVaneHelper.h"
#include "FPlatformPath.h"

#include <cerrno>
#include <cstring>

#include "FDebug.h"
#include "FPlatformIpc.h"
#include "FPlatformProcess.h"
#include "FPlatformWorkspace.h"
#include "LoginWindowItem.h"

int GetApplicationBundleFSSpec(std::string& bundle)
{
    bundle = LVOwnExecutable();
    return bundle.empty() || bundle[0] != '/' ? ENOENT : 0;
}

int GetApplicationOfCreator(std::uint32_t creator, const std::string& bundle, std::string& program)
{
    if (creator != kLumiVaneCreator)
        return EINVAL;
    // libexec/lumivane, libexec, then the install prefix.
    std::string folder = bundle;
    // /opt/lv/libexec/lumivane/LumiVaneHelper becomes /opt/lv after three steps.
    for (int up = 0; up < 3; ++up)
    {
        // Only an absolute path below the root has a folder above it.
        if (folder.empty() || folder[0] != '/' || FPlatformPath::LastComponent(folder).empty())
            return ENOENT;
        folder = FPlatformPath::ParentFolder(folder);
    }
    // A prefix of "/" is dropped, which gives /bin/LumiVane and not //bin/LumiVane.
    program = (folder == "/" ? std::string() : folder) + "/bin/LumiVane";
    return 0;
}

int LaunchAppWithCreator(std::uint32_t creator)
{
    std::string bundle;
    int status = GetApplicationBundleFSSpec(bundle);
    std::string program;
    if (status == 0)
        status = GetApplicationOfCreator(creator, bundle, program);
    if (status != 0)
    {
        FDebugPrintf("LaunchAppWithCreator: no program to start (%s)\n", std::strerror(status));
        return status;
    }

    // Our own processes running that program: the first one is brought
    // forward through its command socket.
    if (!FPlatformProcess::FindProcesses(program).empty())
    {
        std::string reply;
        // When the running program does not answer, the error is returned and no second copy is
        // started.
        status = FPlatformIpc::Send(kMainProgramSocketName, {kActivateCommand}, reply);
        if (status != 0)
            FDebugPrintf("LaunchAppWithCreator: %s did not come forward (%s)\n", program.c_str(), std::strerror(status));
        return status;
    }

    status = FPlatformWorkspace::LaunchApplication(program, {});
    if (status != 0)
        FDebugPrintf("LaunchAppWithCreator: %s cannot be started (%s)\n", program.c_str(), std::strerror(status));
    return status;
}
