/*
 * Watches a set of folders through inotify and tells a listener, in batches, which ones changed
 * and which went away. Watch keeps two maps in step, path to watch descriptor and descriptor to
 * paths, and starts the thread when first given a folder. The thread in priRun sleeps in poll,
 * lets priTake turn kernel records into the sets m_Changed and m_Gone, and calls the listener
 * after a quiet spell or when the longest wait is over. m_Lock guards the maps and sets; an
 * eventfd ends the thread.
 */
#include "FPlatformFolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "FDebug.h"

namespace
{
using FolderWatchClock = std::chrono::steady_clock;

// Names added or removed, files written and closed, attributes; the folder
// itself removed or renamed away. IN_MODIFY is left out on purpose: a file
// being written is told once, when it is closed.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The kernel sends IN_UNMOUNT and IN_IGNORED without being asked, so they stand here but not in
// the mask above.
constexpr std::uint32_t kFolderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// A rename inside a watched folder comes as two records, IN_MOVED_FROM and IN_MOVED_TO, and so
// counts as one removal and one addition.
FPlatformFolderWatcher::EventKind KindOf(std::uint32_t mask)
{
    if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0)
        return FPlatformFolderWatcher::EventKind::kAdded;
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
        return FPlatformFolderWatcher::EventKind::kRemoved;
    if ((mask & IN_CLOSE_WRITE) != 0)
        return FPlatformFolderWatcher::EventKind::kWritten;
    return FPlatformFolderWatcher::EventKind::kAttributes;
}

int Milliseconds(FolderWatchClock::duration duration)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    // One is added after rounding down, so that 0.4 ms left gives 1 and poll does not spin on a
    // zero timeout. A time 5 ms past gives -4, clamped to 0. A wait over a minute is cut to 60000,
    // after which priRun works out the rest anew.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}
}

std::uint32_t FPlatformFolderWatcher::EventMask()
{
    return kFolderEvents;
}

// The longest wait is not left shorter than the settle time: 0.5 and 0.2 give 0.5 for both.
FPlatformFolderWatcher::FPlatformFolderWatcher(Listener listener, Filter filter, double settleSeconds,
                                               double longestWaitSeconds)
    : m_Listener(std::move(listener)), m_Filter(std::move(filter)), m_fSettle(std::max(0.0, settleSeconds)),
      m_fLongest(std::max(settleSeconds, longestWaitSeconds))
{
}

FPlatformFolderWatcher::~FPlatformFolderWatcher()
{
    if (m_Thread.joinable())
    {
        const std::uint64_t one = 1;
        // Adding to the counter makes the eventfd readable, which ends the poll in priRun.
        while (write(m_iWakeFd, &one, sizeof one) < 0 && errno == EINTR)
        {
        }
        // Joined before the descriptors are closed, as the thread still polls and reads them.
        m_Thread.join();
    }
    if (m_iWakeFd >= 0)
        close(m_iWakeFd);
    if (m_iInotify >= 0)
        close(m_iInotify);
}

void FPlatformFolderWatcher::priStart()
{
    if (m_iInotify >= 0 || m_Thread.joinable())
        return;
    // Non-blocking, because priRun reads until the queue is empty and must then get an error
    // rather than hang.
    m_iInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_iInotify < 0)
    {
        FDebugPrintf("FPlatformFolderWatcher: no inotify instance (errno %d): folders are not watched\n", errno);
        return;
    }
    m_iWakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_iWakeFd < 0)
    {
        close(m_iInotify);
        // Back to -1, so that a later Watch tries the start again.
        m_iInotify = -1;
        return;
    }
    try
    {
        m_Thread = std::thread([this] { priRun(); });
    }
    catch (const std::system_error&)
    {
        FDebugPrintf("FPlatformFolderWatcher: no thread: folders are not watched\n");
    }
}

// The list replaces the whole earlier set. Folders that could not be watched are returned and get
// no entry, so the next call that names them tries again.
std::vector<std::string> FPlatformFolderWatcher::Watch(const std::vector<std::string>& folders)
{
    std::vector<std::string> failed;
    if (!folders.empty())
        priStart();
    std::lock_guard<std::mutex> guard(m_Lock);
    std::set<std::string> wanted(folders.begin(), folders.end());
    // Folders no longer wanted go first: a watch two paths share stays while
    // one of them is wanted.
    for (auto it = m_Watches.begin(); it != m_Watches.end();)
    {
        if (wanted.count(it->first) != 0)
        {
            ++it;
            continue;
        }
        const int wd = it->second;
        std::vector<std::string>& paths = m_Paths[wd];
        std::erase(paths, it->first);
        if (paths.empty())
        {
            // With the entry gone, the IN_IGNORED record that inotify_rm_watch causes finds no
            // path in priTake, so dropping a watch is not told as a folder gone.
            m_Paths.erase(wd);
            if (m_iInotify >= 0)
                inotify_rm_watch(m_iInotify, wd);
        }
        it = m_Watches.erase(it);
    }
    for (const std::string& folder : wanted)
    {
        if (m_Watches.count(folder) != 0)
            continue;
        // inotify gives one descriptor per folder, not per path: two paths that lead to the same
        // folder get the same number and share an entry in m_Paths.
        const int wd = m_iInotify >= 0 ? inotify_add_watch(m_iInotify, folder.c_str(), kFolderEvents) : -1;
        if (wd < 0)
        {
            failed.push_back(folder);
            continue;
        }
        m_Watches[folder] = wd;
        std::vector<std::string>& paths = m_Paths[wd];
        if (std::find(paths.begin(), paths.end(), folder) == paths.end())
            paths.push_back(folder);
    }
    return failed;
}

std::vector<std::string> FPlatformFolderWatcher::Watched() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> folders;
    for (const auto& [folder, wd] : m_Watches)
        folders.push_back(folder);
    return folders;
}

// The caller holds m_Lock.
void FPlatformFolderWatcher::priNoteAll(std::set<std::string>& into)
{
    for (const auto& [folder, wd] : m_Watches)
        into.insert(folder);
}

// Returns whether a record counted. priRun restarts the settle time only then, so names the filter
// turns down do not delay a report.
bool FPlatformFolderWatcher::priTake(const char* events, std::size_t bytes)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    bool counted = false;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= bytes)
    {
        inotify_event event;
        std::memcpy(&event, events + offset, sizeof event);
        // A 16-byte header with a 16-byte name field makes 32 bytes, and the next record starts
        // there.
        const std::size_t length = sizeof(inotify_event) + event.len;
        if (offset + length > bytes)
            break;
        // The name is padded with NULs up to its length.
        const char* nameStart = events + offset + sizeof(inotify_event);
        const std::string_view name(nameStart, event.len > 0 ? strnlen(nameStart, event.len) : 0);
        offset += length;

        if ((event.mask & IN_Q_OVERFLOW) != 0)
        {
            // Events were lost: every folder is read again.
            priNoteAll(m_Changed);
            counted = true;
            continue;
        }
        // Records queued before a watch was dropped can still arrive afterwards; they find no
        // entry and are passed over.
        const auto found = m_Paths.find(event.wd);
        if (found == m_Paths.end())
            continue;
        if ((event.mask & kFolderGoneEvents) != 0)
        {
            for (const std::string& folder : found->second)
                m_Gone.insert(folder);
            // The kernel drops the watch of a folder that went (IN_IGNORED
            // follows); a folder renamed away keeps it, and is dropped here,
            // since its path no longer names it.
            if ((event.mask & IN_IGNORED) == 0 && m_iInotify >= 0)
                inotify_rm_watch(m_iInotify, event.wd);
            for (const std::string& folder : found->second)
                m_Watches.erase(folder);
            m_Paths.erase(found);
            counted = true;
            continue;
        }
        // A record without a name is about the folder itself and does not go through the filter.
        if (!name.empty() && m_Filter && !m_Filter(name, (event.mask & IN_ISDIR) != 0, KindOf(event.mask)))
            continue;
        for (const std::string& folder : found->second)
            m_Changed.insert(folder);
        counted = true;
    }
    return counted;
}

void FPlatformFolderWatcher::priRun()
{
    // Aligned for the kernel's records.
    alignas(inotify_event) char buffer[16384];
    const auto settle = std::chrono::duration_cast<FolderWatchClock::duration>(std::chrono::duration<double>(m_fSettle));
    const auto longest = std::chrono::duration_cast<FolderWatchClock::duration>(std::chrono::duration<double>(m_fLongest));
    FolderWatchClock::time_point first{};
    FolderWatchClock::time_point last{};
    bool pending = false;
    for (;;)
    {
        int timeout = -1;
        if (pending)
        {
            // With 0.5 s to settle and 2 s at the longest, changes at 0, 0.4, 0.8 s and so on keep
            // pushing the first time ahead, and the second brings the report at about 2 s.
            const FolderWatchClock::time_point due = std::min(last + settle, first + longest);
            timeout = Milliseconds(due - FolderWatchClock::now());
        }
        pollfd fds[2] = {{m_iWakeFd, POLLIN, 0}, {m_iInotify, POLLIN, 0}};
        const int n = poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            FDebugPrintf("FPlatformFolderWatcher: poll failed (errno %d): folders are no longer watched\n", errno);
            return;
        }
        // Stopping wins over reporting: changes still waiting are not told.
        if (fds[0].revents != 0)
            return;
        if ((fds[1].revents & POLLIN) != 0)
        {
            bool noted = false;
            for (;;)
            {
                const ssize_t got = read(m_iInotify, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                noted |= priTake(buffer, static_cast<std::size_t>(got));
            }
            if (noted)
            {
                last = FolderWatchClock::now();
                if (!pending)
                    first = last;
                pending = true;
            }
        }
        if (!pending)
            continue;
        const FolderWatchClock::time_point now = FolderWatchClock::now();
        // poll also returns for filtered records or after the one-minute cut; the wait then goes
        // on.
        if (now < last + settle && now < first + longest)
            continue;
        Change change;
        {
            // Only the copying runs under the lock. The listener is called without it and so can
            // call Watched, which takes the same lock.
            std::lock_guard<std::mutex> guard(m_Lock);
            change.gone.assign(m_Gone.begin(), m_Gone.end());
            // A folder that went is not also told as changed.
            for (const std::string& folder : m_Changed)
                if (m_Gone.count(folder) == 0)
                    change.changed.push_back(folder);
            m_Changed.clear();
            m_Gone.clear();
        }
        pending = false;
        // Both lists are empty when the queue overflowed while no folder was watched.
        if (m_Listener && (!change.changed.empty() || !change.gone.empty()))
            m_Listener(change);
    }
}
