/*
 * Runs the helper as a session on a main queue. HelperMain installs a queue loop, starts a
 * HelperSession and lets the loop run until QuitWatch sees a quit signal. The session ties a
 * command socket to a repeating camera check; the socket's commands are posted to the main queue,
 * where the timer's checks run too, so both can use the launch flags without a lock. Teardown goes
 * backwards: session, camera link, watch thread, then the former backend.
 */
#include "LumiVaneHelper.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "CameraLinkage.h"
#include "F1394ClientMacOSX.h"
#include "FDebug.h"
#include "FFileSpace.h"
#include "FMainQueue.h"
#include "FMainQueueLoop.h"
#include "FPlatformIpc.h"
#include "FPlatformProcess.h"
#include "FUSBClientMacOSX.h"
#include "SCDiskPosix.h"

struct HelperSession::Parts
{
    FPlatformIpc server{kHelperSocketName, [](std::function<void()> work) { FMainQueue::Post(std::move(work)); }};
    FMainQueue::TimerId timer = 0;
};

HelperSession::HelperSession(double interval) : m_interval(interval) {}

HelperSession::~HelperSession()
{
    Stop();
}

int HelperSession::Start()
{
    // A second Start on a running session succeeds without reading the preference again.
    if (m_parts)
        return 0;
    // Kept local until all is set up, so a failed Start leaves m_parts null and Stop has nothing
    // to undo.
    auto parts = std::make_unique<Parts>();
    // One helper per user: the socket's lock is held while the helper runs.
    parts->server.AddCommand(kAutoLaunchEventClass, HandleAutoLaunchEvent);
    const int claimed = parts->server.Start();
    if (claimed != 0)
        return claimed;

    // The preference file is reached through the file space.
    FUnicodeStr path;
    // A process may start several sessions, so the disk class is registered just when no class
    // answers for it yet. This has to precede GetEnableStatePref.
    if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
        RegisterStorageClassDisk();
    gLaunched = 0;
    parts->timer = FMainQueue::StartTimer(m_interval, true, [] { CheckCameras(nullptr, nullptr); });
    gAutoLaunchEnabled = GetEnableStatePref() ? 1 : 0;
    m_parts = std::move(parts);
    return 0;
}

void HelperSession::Stop()
{
    if (!m_parts)
        return;
    // The timer goes first, so no further check is due while the socket closes. Resetting m_parts
    // makes a repeated Stop, such as the destructor's, do nothing.
    FMainQueue::Cancel(m_parts->timer);
    m_parts->server.Stop();
    m_parts.reset();
}

namespace
{
// Waits on its own thread until a quit signal is pending, then has the main
// queue read it and end the loop. Ending the watch (`done`) lets it go.
class QuitWatch
{
public:
    QuitWatch(int signals, FMainQueueLoop& loop)
        : m_done(eventfd(0, EFD_CLOEXEC)), m_thread([this, signals, &loop] { Watch(signals, loop); })
    {
    }
    ~QuitWatch()
    {
        const std::uint64_t one = 1;
        if (m_done >= 0)
            (void)!write(m_done, &one, sizeof one);
        m_thread.join();
        if (m_done >= 0)
            close(m_done);
    }

private:
    void Watch(int signals, FMainQueueLoop& loop)
    {
        pollfd fds[2] = {{signals, POLLIN, 0}, {m_done, POLLIN, 0}};
        for (;;)
        {
            const int ready = poll(fds, m_done >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // The end of the watch wins over a signal that is pending at the same time: nothing is
            // posted then.
            if (ready < 0 || (fds[1].revents & POLLIN))
                return;
            if (fds[0].revents & POLLIN)
            {
                FMainQueue::Post([signals, &loop] {
                    signalfd_siginfo info{};
                    // Empties the descriptor, which must be non-blocking, or the last read would
                    // hold up the main queue.
                    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    {
                    }
                    loop.Stop();
                });
                return;
            }
        }
    }

    // Declared before m_thread, because the thread polls it as soon as it starts.
    int m_done;
    std::thread m_thread;
};
}

int HelperMain(double interval, std::function<void()> started)
{
    const int signals = FPlatformProcess::TakeProgramSignals();
    if (signals < 0)
    {
        FDebugPrintf("HelperMain: the quit signals cannot be taken (%s)\n", std::strerror(errno));
        return 1;
    }
    auto loop = std::make_shared<FMainQueueLoop>();
    const auto previous = FMainQueue::SetBackend(loop);
    int status = 0;
    {
        HelperSession session(interval);
        const int start = session.Start();
        // A helper that is already running is no error: this one ends with status 0.
        if (start == EADDRINUSE)
        {
            FDebugPrintf("HelperMain: another helper runs; this one ends\n");
        }
        else if (start != 0)
        {
            FDebugPrintf("HelperMain: the helper's socket cannot be had (%s)\n", std::strerror(start));
            status = 1;
        }
        else
        {
            QuitWatch watch(signals, *loop);
            if (started)
                FMainQueue::Post(std::move(started));
            loop->Run();
            session.Stop();
            // The camera link's devices closed and its device watches ended
            // before the program's statics go.
            CleanUpCameraLinkage();
            ShutDownClientFUSB();
            ShutDownClientF1394();
        }
    }
    FMainQueue::SetBackend(previous);
    close(signals);
    return status;
}
