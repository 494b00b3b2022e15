/*
 * Keeps the list of USB devices that the watches match, fed by libusb's hot-plug callbacks, and
 * hands out small numeric handles for them. Watch stores a record and registers it with libusb;
 * Arrived and Left then update m_Listed and call the watch's handlers, and CreateDevice turns a
 * listed handle into a device object. The first successful registration starts the thread that
 * runs libusb's events. m_Mutex guards the watches and the list. Without a usable libusb context a
 * watch still gets its number, but its handlers are not called.
 */
#include "FPlatformUSBLibusb.h"

#include <libusb.h>

#include <vector>

#include "FDebug.h"
#include "FPlatformUSBLibusbDevice.h"

// The hot-plug callback: arrivals and departures for one watch.

struct FPlatformUSBLibusbEvents
{
    static int LIBUSB_CALL Callback(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* record)
    {
        // The record must stay allocated for as long as libusb may call with it, so ended watches
        // are kept in m_Ended instead of being freed.
        auto* watch = static_cast<FPlatformUSBLibusb::WatchRecord*>(record);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
            watch->backend->Arrived(*watch, device);
        else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)
            watch->backend->Left(*watch, device);
        return 0;  // stay registered
    }
};

// ---- Backend -----------------------------------------------------------------

FPlatformUSBLibusb::FPlatformUSBLibusb(bool start)
{
    libusb_context* context = nullptr;
    // With start false libusb is not touched at all, and the constructor ends the same way as
    // after a failed initialisation.
    const int result = start ? libusb_init(&context) : LIBUSB_ERROR_NOT_SUPPORTED;
    if (result != 0)
    {
        FDebugPrintf("FPlatformUSBLibusb: USB is not available (%s); no USB camera will be listed.\n",
                     libusb_error_name(result));
        return;
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0)
    {
        FDebugPrintf("FPlatformUSBLibusb: USB device notification is not available; no USB camera will be "
                     "listed.\n");
        libusb_exit(context);
        return;
    }
    // Set only once both checks have passed, so a non-null context implies hot-plug support.
    m_Context = context;
}

// The order matters: callbacks are deregistered first, then the event thread is joined because it
// uses the context, then the device references are dropped, and libusb_exit comes last.
FPlatformUSBLibusb::~FPlatformUSBLibusb()
{
    if (m_Context == nullptr)
        return;
    // The callback numbers are copied out under the lock and deregistered after it is released, by
    // the same lock rule as in Watch.
    std::vector<int> callbacks;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Mutex);
        for (auto& [number, watch] : m_Watches)
            if (watch->registered)
                callbacks.push_back(watch->callback);
    }
    for (int callback : callbacks)
        libusb_hotplug_deregister_callback(m_Context, callback);
    if (m_EventThread.joinable())
    {
        m_StopEvents.store(true);
        libusb_interrupt_event_handler(m_Context);
        m_EventThread.join();
    }
    {
        std::lock_guard<std::recursive_mutex> hold(m_Mutex);
        m_Watches.clear();
        m_Ended.clear();
        for (auto& [device, listed] : m_Listed)
            libusb_unref_device(device);
        m_Listed.clear();
    }
    libusb_exit(m_Context);
}

// Takes byte counts as well as plain results: a control transfer that returns 18 is a success, as
// is 0. Errors without a case of their own become kUSBResultFailed.
std::uint32_t FPlatformUSBLibusb::ResultFromLibusb(int result)
{
    if (result >= 0)
        return kUSBResultSuccess;
    switch (result)
    {
    case LIBUSB_ERROR_PIPE:
        return kUSBResultPipeStalled;
    case LIBUSB_ERROR_TIMEOUT:
        return kUSBResultTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
        return kUSBResultNotResponding;
    default:
        return kUSBResultFailed;
    }
}

// The added handler can run before this returns, once for each matching device already present. A
// number comes back even when registration fails; such a watch reports nothing but can still be
// passed to Unwatch.
std::uint32_t FPlatformUSBLibusb::Watch(const FPlatformUSBMatch& match, DeviceHandler added, DeviceHandler removed)
{
    WatchRecord* watch = nullptr;
    std::uint32_t number = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Mutex);
        // The record goes into m_Watches before the registration, since IsWatching would otherwise
        // turn away the devices enumerated during it.
        number = m_NextWatch++;
        auto record = std::make_unique<WatchRecord>();
        record->backend = this;
        record->number = number;
        record->match = match;
        record->added = std::move(added);
        record->removed = std::move(removed);
        watch = record.get();
        m_Watches.emplace(number, std::move(record));
    }
    if (m_Context == nullptr)
        return number;
    // The devices present are reported from inside the registration, on this
    // thread. libusb's own locks are never taken while ours is held, so that
    // a callback on the event thread cannot deadlock with us.
    int callback = 0;
    const int result = libusb_hotplug_register_callback(
        m_Context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, match.vendor, match.product, LIBUSB_HOTPLUG_MATCH_ANY,
        FPlatformUSBLibusbEvents::Callback, watch, &callback);
    if (result != LIBUSB_SUCCESS)
    {
        FDebugPrintf("FPlatformUSBLibusb::Watch: no device notification (%s).\n", libusb_error_name(result));
        return number;
    }
    std::lock_guard<std::recursive_mutex> hold(m_Mutex);
    watch->callback = callback;
    watch->registered = true;
    // One event thread serves all watches, so only the first successful registration starts it.
    if (!m_EventThread.joinable())
        m_EventThread = std::thread([this] { EventLoop(); });
    return number;
}

// Ends a watch without calling its removed handler. An unknown number, or one already ended, does
// nothing.
void FPlatformUSBLibusb::Unwatch(std::uint32_t number)
{
    WatchRecord* watch = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Mutex);
        const auto found = m_Watches.find(number);
        if (found == m_Watches.end())
            return;
        watch = found->second.get();
        for (libusb_device* device : watch->reported)
            Unlist(device);
        watch->reported.clear();
        // From here on its callbacks find it ended. The record stays, since
        // libusb may still be inside a callback with it.
        m_Ended.push_back(std::move(found->second));
        m_Watches.erase(found);
    }
    if (watch->registered)
        libusb_hotplug_deregister_callback(m_Context, watch->callback);
}

// Looks the handle up among the devices listed now. One whose device has left gives
// kUSBResultNotResponding and leaves `device` empty.
std::uint32_t FPlatformUSBLibusb::CreateDevice(std::uint32_t handle, std::unique_ptr<FPlatformUSBDevice>& device)
{
    device.reset();
    std::lock_guard<std::recursive_mutex> hold(m_Mutex);
    for (const auto& [listedDevice, listed] : m_Listed)
    {
        if (listed.handle == handle)
        {
            device = std::make_unique<FPlatformUSBLibusbDevice>(listedDevice);
            return kUSBResultSuccess;
        }
    }
    return kUSBResultNotResponding;
}

// Runs on the event thread or inside Watch. The added handler is called with m_Mutex held; the
// mutex is recursive, so the handler can call CreateDevice on the same thread.
void FPlatformUSBLibusb::Arrived(WatchRecord& watch, libusb_device* device)
{
    std::lock_guard<std::recursive_mutex> hold(m_Mutex);
    // A watch that ended meanwhile, or a device already reported (it may
    // arrive during the registration's own enumeration).
    if (!IsWatching(watch) || watch.reported.count(device) != 0)
        return;
    // The registration filters by vendor and product only, so the release number is compared here.
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.bcdDevice != watch.match.release)
        return;
    auto listed = m_Listed.find(device);
    if (listed == m_Listed.end())
    {
        // Finds the lowest free handle: with 1 and 3 in use, 1 is found taken, 2 is free and is
        // used. A handle can therefore be given out again after its device has left.
        std::uint32_t handle = 1;
        for (bool taken = true; taken; )
        {
            taken = false;
            for (const auto& [other, entry] : m_Listed)
                if (entry.handle == handle)
                    taken = true;
            if (taken)
                ++handle;
        }
        listed = m_Listed.emplace(libusb_ref_device(device), Listed{handle, 0}).first;
    }
    // Counts the watches that report this device; the entry and its single libusb reference last
    // until the count is back to 0.
    ++listed->second.watches;
    watch.reported.insert(device);
    if (watch.added)
        watch.added(listed->second.handle);
}

void FPlatformUSBLibusb::Left(WatchRecord& watch, libusb_device* device)
{
    std::lock_guard<std::recursive_mutex> hold(m_Mutex);
    if (!IsWatching(watch) || watch.reported.erase(device) == 0)
        return;
    // Read before Unlist, which may erase the entry.
    const std::uint32_t handle = m_Listed[device].handle;
    Unlist(device);
    if (watch.removed)
        watch.removed(handle);
}

// Ended watches are no longer in m_Watches, so a late callback with such a record is ignored.
bool FPlatformUSBLibusb::IsWatching(const WatchRecord& watch) const
{
    const auto found = m_Watches.find(watch.number);
    return found != m_Watches.end() && found->second.get() == &watch;
}

void FPlatformUSBLibusb::Unlist(libusb_device* device)
{
    const auto listed = m_Listed.find(device);
    if (listed == m_Listed.end())
        return;
    if (--listed->second.watches == 0)
    {
        m_Listed.erase(listed);
        libusb_unref_device(device);
    }
}

void FPlatformUSBLibusb::EventLoop()
{
    while (!m_StopEvents.load())
    {
        // The wait of 250 ms bounds how long m_StopEvents can go unnoticed; the destructor's
        // interrupt normally ends it sooner.
        timeval wait{0, 250000};
        libusb_handle_events_timeout_completed(m_Context, &wait, nullptr);
    }
}
