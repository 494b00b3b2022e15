// Notifications between the program's objects: observers register for a
// name, optionally only for one sender, and are called when a notification of
// that name is posted.
//
// Delivery is synchronous, on the posting thread, to the observers in the
// order they were registered. A post calls the observers registered when it
// began (a snapshot); an observer removed meanwhile is skipped. Removal takes
// effect at once, also from inside a delivery, and waits until calls of the
// removed observers running on other threads have returned, so that the
// owner can be destroyed right after. (An observer must therefore not remove,
// from inside its call, an observer whose own call is waiting to remove it.)
// Workers that want an observer to run on the main thread post through
// FMainQueue instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FNotification.h"

class FNotificationCenter
{
public:
    using Handler = std::function<void(const FNotification&)>;
    // Identifies one registration; never 0.
    using ObserverId = std::uint64_t;

    FNotificationCenter();
    ~FNotificationCenter();
    FNotificationCenter(const FNotificationCenter&) = delete;
    FNotificationCenter& operator=(const FNotificationCenter&) = delete;

    // The process-wide centre every window uses.
    static FNotificationCenter& Default();

    // Registers `handler` for notifications named `name` (every name when
    // empty), posted by `sender` only when it is not null. `owner` is the
    // token by which RemoveObserver finds the registration (normally the
    // observing object). Thread-safe.
    ObserverId AddObserver(const void* owner, std::string_view name, Handler handler,
                           const void* sender = nullptr);

    // Removes every registration of `owner`.
    void RemoveObserver(const void* owner);
    // Removes the registrations of `owner` for `name` (every name when empty)
    // and, when `sender` is not null, only those filtered on that sender.
    void RemoveObserver(const void* owner, std::string_view name, const void* sender = nullptr);
    // Removes one registration.
    void RemoveObserverById(ObserverId id);

    // Delivers a notification to the matching observers, on this thread.
    void Post(std::string_view name, FNotificationObject object = {}, FNotificationUserInfo userInfo = {});
    void Post(const FNotification& notification);

private:
    struct Entry;
    template <class Match>
    void RemoveMatching(Match match);

    std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::vector<std::shared_ptr<Entry>> m_entries;
    ObserverId m_nextId = 1;
};
