#pragma once

// The USB backend over libusb-1.0.
//
// Watches run on libusb's hot-plug notification with enumeration of the
// devices present: libusb matches vendor and product, the release number is
// checked here. One event thread, started by the first watch, delivers the
// later arrivals and departures. Every transfer has one time-out, the tighter
// of the request's two. libusb's errors become result codes: a stalled pipe,
// a time-out and a vanished device keep their meaning, everything else is
// kUSBResultFailed.
//
// When libusb cannot start (no USB file system, as in most containers, or no
// hot-plug support) the backend logs that once and lists no device; watches
// still succeed and report nothing.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "FPlatformUSB.h"

struct libusb_context;
struct libusb_device;

class FPlatformUSBLibusb final : public FPlatformUSB
{
public:
    // `start` false leaves libusb alone, as when it cannot start.
    explicit FPlatformUSBLibusb(bool start = true);
    ~FPlatformUSBLibusb() override;
    FPlatformUSBLibusb(const FPlatformUSBLibusb&) = delete;
    FPlatformUSBLibusb& operator=(const FPlatformUSBLibusb&) = delete;

    // False when libusb could not start: nothing is ever listed.
    bool IsAvailable() const { return m_Context != nullptr; }

    std::uint32_t Watch(const FPlatformUSBMatch& match, DeviceHandler added, DeviceHandler removed) override;
    void Unwatch(std::uint32_t watch) override;
    std::uint32_t CreateDevice(std::uint32_t handle, std::unique_ptr<FPlatformUSBDevice>& device) override;

    // A libusb result (a count or an error) as a result code.
    static std::uint32_t ResultFromLibusb(int result);

private:
    friend struct FPlatformUSBLibusbEvents;
    struct WatchRecord
    {
        FPlatformUSBLibusb* backend = nullptr;
        std::uint32_t number = 0;
        FPlatformUSBMatch match;
        DeviceHandler added;
        DeviceHandler removed;
        int callback = 0;
        bool registered = false;
        std::set<libusb_device*> reported;
    };
    struct Listed
    {
        std::uint32_t handle = 0;
        std::uint32_t watches = 0;  // the watches that reported it
    };

    void Arrived(WatchRecord& watch, libusb_device* device);
    void Left(WatchRecord& watch, libusb_device* device);
    bool IsWatching(const WatchRecord& watch) const;  // under m_Mutex
    void Unlist(libusb_device* device);
    void EventLoop();

    libusb_context* m_Context = nullptr;
    // Guards the watches and the listed devices; held while handlers run, so
    // that handlers of a watch never overlap and never outlive Unwatch.
    std::recursive_mutex m_Mutex;
    std::map<std::uint32_t, std::unique_ptr<WatchRecord>> m_Watches;
    std::vector<std::unique_ptr<WatchRecord>> m_Ended;  // kept until destruction
    std::uint32_t m_NextWatch = 1;
    std::map<libusb_device*, Listed> m_Listed;  // each holds a device reference
    std::thread m_EventThread;
    std::atomic<bool> m_StopEvents{false};
};
