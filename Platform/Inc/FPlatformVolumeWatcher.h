// Announces volumes that are mounted or unmounted: a thread waits on the
// kernel's mount table (/proc/self/mountinfo, which signals each change, and
// is looked at every few seconds besides) and compares the mount points of
// the browsable file systems (FPlatformVolumes::Browsable()) with those it
// saw last.
//
// The listener learns of each volume that came or went (its mount point).
// The program's listener, PostingTo, announces them to the windows as
// notifications kDidMount and kDidUnmount, posted through the main queue.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FNotificationCenter;

class FPlatformVolumeWatcher
{
public:
    static constexpr const char* kDidMount = "NSWorkspaceDidMountNotification";
    static constexpr const char* kDidUnmount = "NSWorkspaceDidUnmountNotification";
    static constexpr const char* kPathKey = "path";

    // Receives the mount points that came and went since the last look
    // (called on the watcher's thread, or the thread of CheckNowForTesting).
    using Listener = std::function<void(const std::vector<std::string>& mounted,
                                        const std::vector<std::string>& unmounted)>;

    // A listener that hands each change to the main queue, which then posts
    // on `centre` one kDidUnmount for each volume that went and one kDidMount
    // for each that came, with the mount point as text under kPathKey and
    // no object. The centre must outlive the posted work (the default
    // centre lives as long as the process).
    static Listener PostingTo(FNotificationCenter& centre);

    // Takes the current volumes as the ones already known. Without a
    // listener, changes are posted on the default notification centre
    // (PostingTo).
    explicit FPlatformVolumeWatcher(Listener listener = {}, int pollMs = 3000);
    ~FPlatformVolumeWatcher();
    FPlatformVolumeWatcher(const FPlatformVolumeWatcher&) = delete;
    FPlatformVolumeWatcher& operator=(const FPlatformVolumeWatcher&) = delete;

    // Starts the thread (once); Stop ends and joins it.
    void Start();
    void Stop();

    // Looks at the volumes now, as the thread does after a change.
    void CheckNowForTesting();

    // The mount points of `after` missing from `before` (mounted) and those
    // of `before` missing from `after` (unmounted), each sorted.
    static void Diff(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     std::vector<std::string>& mounted, std::vector<std::string>& unmounted);

private:
    void priCheck();
    void priRun();

    Listener m_Listener;
    int m_iPollMs;
    std::mutex m_Lock;
    std::vector<std::string> m_Known;
    int m_iWakeFd = -1;
    std::thread m_Thread;
};
