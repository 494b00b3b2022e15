/*
 * Finds, stops and starts the helper, and brings the stored state, the login item and the running
 * process into line. Both Apply functions store the choice first and then go through
 * ApplyLoginItemAndHelper; only the start-up one turns on into off when no helper can be run.
 */
#include "HelperControl.h"

#include "AutoLaunchPreferences.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FPlatformProcess.h"
#include "FPlatformWorkspace.h"
#include "FUserDefaults.h"
#include "LoginWindowItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace HelperControl
{
bool isExistsHelperProcess()
{
    const std::string helper = LVHelperPath();
    return !helper.empty() && !FPlatformProcess::FindProcesses(helper).empty();
}

bool isHelperInstalled()
{
    const std::string helper = LVHelperPath();
    struct stat info{};
    // The file type is checked as well because access() grants X_OK on folders too; `info` is read
    // only after stat() has succeeded.
    return !helper.empty() && stat(helper.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(helper.c_str(), X_OK) == 0;
}

void killAllHelper()
{
    // Also keeps an empty helper path from reaching StopProcesses.
    if (!isExistsHelperProcess())
        return;
    const int left = FPlatformProcess::StopProcesses(LVHelperPath(), kStopWaitMs);
    if (left != 0)
        FDebugPrintf("HelperControl::killAllHelper: %d helper processes did not end\n", left);
}

FMainQueue::TimerId launchHelper()
{
    return FMainQueue::StartTimer(kLaunchDelaySeconds, false, [] {
        // The path is worked out when the timer fires, not when it is set. An unknown path is
        // reported like a missing file.
        const std::string helper = LVHelperPath();
        const int err = helper.empty() ? ENOENT : FPlatformWorkspace::LaunchApplication(helper, {});
        if (err == 0)
            return;
        FDebugPrintf("HelperControl::launchHelper: the helper cannot be started: %s\n", strerror(err));
        FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("HelperCannotStart"),
                    FLocalizedString::Get("HelperCannotStartInfo"), {FLocalizedString::Get("OK")});
    });
}

namespace
{
// Puts the login item and the running helper in line with `enable`: the
// item written afresh (or removed), any helper stopped, a new one started.
void ApplyLoginItemAndHelper(bool enable)
{
    // Removed even when turning on: an entry still there would only be edited and would keep its
    // old hide flag and arguments.
    RemoveLVHelperFromLoginWindow();
    if (enable)
        AddLVHelperToLoginWindow(LVHelperPath(), true);
    killAllHelper();
    if (enable)
        launchHelper();
}
}  // namespace

void ApplyAutoLaunchState(bool enable)
{
    // Stored before `enable` may be turned off below, so the file keeps the user's "True".
    SetEnableStatePref(enable);
    if (enable && !isHelperInstalled())
    {
        FDebugPrintf("HelperControl::ApplyAutoLaunchState: no helper at \"%s\"; nothing starts at login\n",
                     LVHelperPath().c_str());
        enable = false;
    }
    ApplyLoginItemAndHelper(enable);
}

void ApplyAutoLaunchChoice(bool enable)
{
    SetEnableStatePref(enable);
    FUserDefaults::Standard().Synchronize();
    AutoLaunchInit();
    ApplyLoginItemAndHelper(enable);
}
}
