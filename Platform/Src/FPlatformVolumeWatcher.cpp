/*
 * Reports volumes that were mounted or unmounted since the last look. A thread waits in poll for a
 * change of the kernel's mount table, for the poll interval to run out, or for Stop's wake-up;
 * after the first two priCheck compares the current volume paths with m_Known and calls the
 * listener if they differ. Without a listener of its own, the watcher posts notifications through
 * the main queue.
 */
#include "FPlatformVolumeWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPlatformWorkspace.h"

namespace volume_watcher_detail
{
// Reads the table to its end, which tells the kernel this reader has seen
// the current state (the next change signals again).
void Drain(int fd)
{
    char buf[8192];
    if (lseek(fd, 0, SEEK_SET) < 0)
        return;
    while (read(fd, buf, sizeof buf) > 0)
    {
    }
}
}

// The returned listener keeps only the address of `centre`, which must outlive the watcher and
// every change still queued. The path lists are copied into the queued task.
FPlatformVolumeWatcher::Listener FPlatformVolumeWatcher::PostingTo(FNotificationCenter& centre)
{
    FNotificationCenter* target = &centre;
    return [target](const std::vector<std::string>& mounted, const std::vector<std::string>& unmounted) {
        // The watcher's thread only queues the change; observers (the folder
        // tree, the grid) run on the main thread like every other window code.
        FMainQueue::Post([target, mounted, unmounted] {
            // Unmounts are posted first, so a volume replaced in one change is gone before its
            // successor appears.
            for (const std::string& path : unmounted)
                target->Post(kDidUnmount, {}, {{kPathKey, FPlatformPath::DecodeName(path)}});
            for (const std::string& path : mounted)
                target->Post(kDidMount, {}, {{kPathKey, FPlatformPath::DecodeName(path)}});
        });
    };
}

// Volumes mounted at construction form the baseline and are not reported. An interval of 0 or less
// becomes 3000 ms.
FPlatformVolumeWatcher::FPlatformVolumeWatcher(Listener listener, int pollMs)
    : m_Listener(listener ? std::move(listener) : PostingTo(FNotificationCenter::Default())),
      m_iPollMs(pollMs > 0 ? pollMs : 3000),
      m_Known(FPlatformWorkspace::MountedLocalVolumePaths())
{
}

FPlatformVolumeWatcher::~FPlatformVolumeWatcher()
{
    Stop();
}

// Does nothing when already running. If the eventfd cannot be made no thread starts, since Stop
// could not wake it.
void FPlatformVolumeWatcher::Start()
{
    if (m_Thread.joinable())
        return;
    m_iWakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_iWakeFd < 0)
        return;
    m_Thread = std::thread([this] { priRun(); });
}

// Joins the thread, so the listener, which runs on that thread, must not call it. The descriptor
// is closed after the join because the thread polls it until then.
void FPlatformVolumeWatcher::Stop()
{
    if (!m_Thread.joinable())
        return;
    const uint64_t one = 1;
    while (write(m_iWakeFd, &one, sizeof one) < 0 && errno == EINTR)
    {
    }
    m_Thread.join();
    close(m_iWakeFd);
    m_iWakeFd = -1;
}

void FPlatformVolumeWatcher::CheckNowForTesting()
{
    priCheck();
}

// Compares as sets, ignoring order and repeats: before {A, B} and after {B, C} give mounted {C}
// and unmounted {A}.
void FPlatformVolumeWatcher::Diff(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                  std::vector<std::string>& mounted, std::vector<std::string>& unmounted)
{
    std::vector<std::string> a = before, b = after;
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    mounted.clear();
    unmounted.clear();
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(mounted));
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(unmounted));
}

// The listener runs with m_Lock held, so it must not lead back here, for example through
// CheckNowForTesting.
void FPlatformVolumeWatcher::priCheck()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> now = FPlatformWorkspace::MountedLocalVolumePaths();
    std::vector<std::string> mounted, unmounted;
    Diff(m_Known, now, mounted, unmounted);
    m_Known = std::move(now);
    if (mounted.empty() && unmounted.empty())
        return;
    if (m_Listener)
        m_Listener(mounted, unmounted);
}

void FPlatformVolumeWatcher::priRun()
{
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table >= 0)
        volume_watcher_detail::Drain(table);
    for (;;)
    {
        // If the table could not be opened, only the wake descriptor is polled and changes are
        // found at the interval alone.
        pollfd fds[2] = {{m_iWakeFd, POLLIN, 0}, {table, POLLPRI, 0}};
        const int n = poll(fds, table >= 0 ? 2 : 1, m_iPollMs);
        if (n < 0 && errno == EINTR)
            continue;
        // Tested first, so that a stop ends the loop without another check.
        if (n > 0 && fds[0].revents != 0)
            break;
        if (n > 0 && (fds[1].revents & (POLLPRI | POLLERR)) != 0)
            volume_watcher_detail::Drain(table);
        priCheck();
    }
    if (table >= 0)
        close(table);
}
