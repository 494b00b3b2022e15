#include "LumiVaneHelper.h"

#include "VerdoCamera.h"

std::int16_t gAutoLaunchEnabled = 1;
std::int16_t gLaunched = 0;

namespace
{
LaunchFunction& Launcher()
{
    static LaunchFunction launch;
    return launch;
}
}

LaunchFunction SetLaunchFunctionForTesting(LaunchFunction launch)
{
    LaunchFunction previous = std::move(Launcher());
    Launcher() = std::move(launch);
    return previous;
}

void CheckCameras(void*, void*)
{
    if (gAutoLaunchEnabled == 0)
        return;
    // The cameras as the program's camera list counts them (over FireWire
    // and USB, files mounted as cameras and the virtual camera), afresh at
    // every check.
    if (GetNumberOfCameras() == 0)
    {
        gLaunched = 0;
        return;
    }
    if (gLaunched != 0)
        return;
    // Once per appearance: a launch that fails is not tried again until the
    // cameras went and came back.
    gLaunched = 1;
    if (Launcher())
        Launcher()(kLumiVaneCreator);
    else
        LaunchAppWithCreator(kLumiVaneCreator);
}
