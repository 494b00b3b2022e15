// Watches folders for what any program does in them (the kernel's inotify):
// names added, removed or renamed, files written and closed, attributes
// changed, and each folder itself removed, renamed away or unmounted.
//
// A thread of its own waits on the kernel's events and gathers them: a burst
// (a copy of many files, a card reader's import) is told once, when no event
// came for `settleSeconds`, and at the latest `longestWaitSeconds` after its
// first event, so that a long copy is told every `longestWaitSeconds` and
// never once per file. Reading a file (the thumbnails, the engine) makes no
// event.
//
// The listener runs on the watcher's thread; the program's listeners hand the
// change to the main queue. A folder that cannot be watched (gone, no access,
// the kernel's limit of watches) is simply not watched; a program that sees
// nothing then still reads folders when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class FPlatformFolderWatcher
{
public:
    // What happened to a name inside a watched folder.
    enum class EventKind
    {
        kAdded,       // made, or moved in
        kRemoved,     // removed, or moved away
        kWritten,     // a file opened for writing was closed
        kAttributes,  // permissions, times, owner, extended attributes
    };
    // Whether an event on `name` (a folder when `isFolder`) in a watched
    // folder counts; events on a watched folder itself always count. No
    // filter: every event counts.
    using Filter = std::function<bool(std::string_view name, bool isFolder, EventKind kind)>;

    struct Change
    {
        // Watched folders in which something counted happened, and watched
        // folders that went (removed, renamed away, unmounted), each sorted.
        std::vector<std::string> changed;
        std::vector<std::string> gone;
    };
    using Listener = std::function<void(const Change& change)>;

    explicit FPlatformFolderWatcher(Listener listener, Filter filter = {}, double settleSeconds = 0.15,
                                    double longestWaitSeconds = 0.5);
    // Ends and joins the thread.
    ~FPlatformFolderWatcher();
    FPlatformFolderWatcher(const FPlatformFolderWatcher&) = delete;
    FPlatformFolderWatcher& operator=(const FPlatformFolderWatcher&) = delete;

    // Watches exactly `folders` (native paths) from now on: new ones are
    // added, the others dropped. Returns the folders that could not be
    // watched. The thread starts with the first folder.
    std::vector<std::string> Watch(const std::vector<std::string>& folders);
    // The folders watched now, sorted.
    std::vector<std::string> Watched() const;

    // The events the watcher asks the kernel for, for the tests' reading.
    static std::uint32_t EventMask();

private:
    void priStart();
    void priRun();
    // Takes the kernel's events from the buffer into the pending change;
    // true when one of them counted.
    bool priTake(const char* events, std::size_t bytes);
    void priNoteAll(std::set<std::string>& into);

    Listener m_Listener;
    Filter m_Filter;
    double m_fSettle;
    double m_fLongest;
    int m_iInotify = -1;
    int m_iWakeFd = -1;
    std::thread m_Thread;
    mutable std::mutex m_Lock;
    // A folder reached by two paths (a link) has one watch for both.
    std::map<int, std::vector<std::string>> m_Paths;
    std::map<std::string, int> m_Watches;
    // The events taken but not yet told (the thread's alone).
    std::set<std::string> m_Changed;
    std::set<std::string> m_Gone;
};
