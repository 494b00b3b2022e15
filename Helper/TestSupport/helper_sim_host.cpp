// The helper program over the camera simulator, for the helper's process
// tests: one simulated USB camera is attached while the file "camera" exists
// in the folder $LVTEST_CAMERA_CTL, and detached while it does not (looked at
// every 20 ms). --interval=<seconds> sets the check interval, which the
// program itself does not offer.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraSim.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "FMainQueue.h"
#include "LumiVaneHelper.h"

int main(int argc, char** argv)
{
    double interval = kCameraCheckInterval;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--interval=", 11) == 0)
            interval = std::atof(argv[i] + 11);
    const char* control = std::getenv("LVTEST_CAMERA_CTL");
    const std::string marker = std::string(control != nullptr ? control : ".") + "/camera";

    // The quit signals stay blocked in every thread, the simulator's too, so
    // that only the helper's signal descriptor takes them.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    lvtest::CameraSim camera;
    lvtest::CameraSimUSB usb;
    lvtest::ScopedPlatformUSB usbScope(&usb);
    u32 attached = 0;
    const int status = HelperMain(interval, [&] {
        FMainQueue::StartTimer(0.02, true, [&] {
            struct stat info{};
            const bool present = stat(marker.c_str(), &info) == 0;
            if (present && attached == 0)
                attached = usb.Attach(camera, lvtest::MatchingUSBCamera());
            else if (!present && attached != 0)
            {
                usb.Detach(attached);
                attached = 0;
            }
        });
    });
    return status;
}
