#include "FNotificationCenter.h"

#include <algorithm>

// One registration. Its fields other than `removed` and `callers` never
// change; those two are guarded by the centre's mutex.
struct FNotificationCenter::Entry
{
    ObserverId id;
    const void* owner;
    std::string name; // empty: every name
    const void* sender; // null: every sender
    Handler handler;
    bool removed = false;
    // The threads inside a call of this observer, once per running call.
    std::vector<std::thread::id> callers;
};

FNotificationCenter::FNotificationCenter() = default;
FNotificationCenter::~FNotificationCenter() = default;

FNotificationCenter& FNotificationCenter::Default()
{
    // Never destroyed: observers may still be removed during static
    // destruction.
    static FNotificationCenter* center = new FNotificationCenter;
    return *center;
}

FNotificationCenter::ObserverId FNotificationCenter::AddObserver(const void* owner, std::string_view name,
                                                                 Handler handler, const void* sender)
{
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = std::string(name);
    entry->sender = sender;
    entry->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(m_mutex);
    entry->id = m_nextId++;
    m_entries.push_back(entry);
    return entry->id;
}

template <class Match>
void FNotificationCenter::RemoveMatching(Match match)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Entry>> removed;
    for (const auto& entry : m_entries)
        if (match(*entry))
        {
            entry->removed = true;
            removed.push_back(entry);
        }
    if (removed.empty())
        return;
    std::erase_if(m_entries, [](const std::shared_ptr<Entry>& entry) { return entry->removed; });
    // Wait for calls running on other threads; a call on this thread (the
    // observer removing itself, or one further up this thread's stack) is
    // not waited for, since it cannot end before this returns.
    m_callEnded.wait(lock, [&] {
        return std::all_of(removed.begin(), removed.end(), [&](const std::shared_ptr<Entry>& entry) {
            return std::all_of(entry->callers.begin(), entry->callers.end(),
                               [&](std::thread::id caller) { return caller == self; });
        });
    });
}

void FNotificationCenter::RemoveObserver(const void* owner)
{
    RemoveMatching([&](const Entry& entry) { return entry.owner == owner; });
}

void FNotificationCenter::RemoveObserver(const void* owner, std::string_view name, const void* sender)
{
    RemoveMatching([&](const Entry& entry) {
        return entry.owner == owner && (name.empty() || entry.name == name) &&
               (sender == nullptr || entry.sender == sender);
    });
}

void FNotificationCenter::RemoveObserverById(ObserverId id)
{
    RemoveMatching([&](const Entry& entry) { return entry.id == id; });
}

void FNotificationCenter::Post(std::string_view name, FNotificationObject object, FNotificationUserInfo userInfo)
{
    FNotification notification{std::string(name), std::move(object), std::move(userInfo)};
    Post(notification);
}

void FNotificationCenter::Post(const FNotification& notification)
{
    const void* sender = notification.object.Sender();
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_entries)
            if ((entry->name.empty() || entry->name == notification.name) &&
                (entry->sender == nullptr || entry->sender == sender))
                snapshot.push_back(entry);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& entry : snapshot)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (entry->removed)
                continue;
            entry->callers.push_back(self);
        }
        // Ends the call's record also when the handler throws.
        struct CallEnd
        {
            FNotificationCenter& center;
            Entry& entry;
            std::thread::id self;
            ~CallEnd()
            {
                {
                    std::lock_guard<std::mutex> lock(center.m_mutex);
                    entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
                }
                center.m_callEnded.notify_all();
            }
        } end{*this, *entry, self};
        entry->handler(notification);
    }
}
