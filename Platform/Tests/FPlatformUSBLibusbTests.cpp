/*
 * Runs the libusb backend without needing any particular hardware: two tests check plain value
 * mappings, the others build a backend, register watches for numbers no device carries and expect
 * silence. WatchNobody is the shared body for a backend started normally and for one told not to
 * start libusb. The last test has two threads add and end watches on one backend at once.
 */
#include "FPlatformUSBLibusb.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DebugCapture.h"

namespace
{
TEST(FPlatformUSBLibusb, LibusbErrorsBecomeResultCodes)
{
    // Libusb calls return either a negative error or a count, so 0 and 12 must both map to
    // success. Errors with no code of their own, such as LIBUSB_ERROR_BUSY, fall to
    // kUSBResultFailed.
    const std::pair<int, std::uint32_t> cases[] = {
        {0, kUSBResultSuccess},
        {12, kUSBResultSuccess},  // a count
        {LIBUSB_ERROR_PIPE, kUSBResultPipeStalled},
        {LIBUSB_ERROR_TIMEOUT, kUSBResultTimeout},
        {LIBUSB_ERROR_NO_DEVICE, kUSBResultNotResponding},
        {LIBUSB_ERROR_IO, kUSBResultFailed},
        {LIBUSB_ERROR_BUSY, kUSBResultFailed},
        {LIBUSB_ERROR_OTHER, kUSBResultFailed},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(FPlatformUSBLibusb::ResultFromLibusb(error), code) << error;
}

TEST(FPlatformUSBLibusb, OneTimeOutPerTransferIsTheTighterOfTwo)
{
    // Zero means no limit, not an instant timeout: (0, 100) gives 100, and only (0, 0) stays 0. A
    // plain minimum would turn the third case into 0.
    EXPECT_EQ(FPlatformUSBTimeout(200, 100), 100u);
    EXPECT_EQ(FPlatformUSBTimeout(100, 200), 100u);
    EXPECT_EQ(FPlatformUSBTimeout(0, 100), 100u);
    EXPECT_EQ(FPlatformUSBTimeout(200, 0), 200u);
    EXPECT_EQ(FPlatformUSBTimeout(0, 0), 0u);
}

// Watches numbers that no device has: nothing is reported and nothing fails.
// Without libusb the backend says so once, at its start.
void WatchNobody(bool start)
{
    // Capturing starts before the backend is built, because the message about missing libusb is
    // logged during construction.
    lvtest::DebugCapture log;
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> removed;
    {
        // The inner block destroys the backend before added and removed are read below, and both
        // outlive the callbacks that refer to them.
        FPlatformUSBLibusb usb(start);
        // Vendor 0xFFFF is reserved: no device carries it.
        const FPlatformUSBMatch nobody{0xFFFF, 0xFFFE, 0x9999};
        const std::uint32_t first = usb.Watch(
            nobody, [&](std::uint32_t handle) { added.push_back(handle); },
            [&](std::uint32_t handle) { removed.push_back(handle); });
        const std::uint32_t second = usb.Watch(nobody, nullptr, nullptr);
        EXPECT_NE(first, 0u);
        EXPECT_NE(second, 0u);
        EXPECT_NE(first, second);

        std::unique_ptr<FPlatformUSBDevice> device;
        // No watch has announced a handle, so 1 belongs to no device; the call must leave the
        // pointer empty.
        EXPECT_EQ(usb.CreateDevice(1, device), kUSBResultNotResponding);
        EXPECT_EQ(device, nullptr);
        usb.Unwatch(first);
        usb.Unwatch(first);  // an ended watch: nothing
        usb.Unwatch(second);

        const std::vector<std::string> lines = log.Lines();
        if (usb.IsAvailable())
        {
            EXPECT_TRUE(lines.empty());
        }
        else
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("no USB camera will be listed"), std::string::npos) << lines[0];
        }
    }
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

// Runs wherever the tests run: with USB devices, without any, or without a
// USB file system at all, where libusb cannot start.
TEST(FPlatformUSBLibusb, WatchingNumbersNoDeviceHasReportsNothingAndNothingFails)
{
    WatchNobody(true);
}

TEST(FPlatformUSBLibusb, WithoutLibusbNothingIsListedAndThatIsLoggedOnce)
{
    FPlatformUSBLibusb off(false);
    EXPECT_FALSE(off.IsAvailable());
    WatchNobody(false);
}

TEST(FPlatformUSBLibusb, TheLibusbBackendServesUntilAnotherIsInstalled)
{
    FPlatformUSB& process = CurrentPlatformUSB();
    EXPECT_NE(dynamic_cast<FPlatformUSBLibusb*>(&process), nullptr);
    FPlatformUSBLibusb other;
    // SetPlatformUSB returns the backend installed before, and nullptr when the default was
    // serving.
    EXPECT_EQ(SetPlatformUSB(&other), nullptr);
    EXPECT_EQ(&CurrentPlatformUSB(), &other);
    // The default must be back before other goes out of scope, or CurrentPlatformUSB would refer
    // to a destroyed object.
    EXPECT_EQ(SetPlatformUSB(nullptr), &other);
    EXPECT_EQ(&CurrentPlatformUSB(), &process);
}

// Watches made and ended on several threads while the event thread runs.
TEST(FPlatformUSBLibusbConcurrency, WatchesComeAndGoFromSeveralThreads)
{
    FPlatformUSBLibusb usb;
    // Atomic because the callbacks could run on a thread other than the one that reads the total.
    std::atomic<int> reported{0};
    auto churn = [&]() {
        for (int i = 0; i < 40; ++i)
        {
            const FPlatformUSBMatch nobody{0xFFFF, static_cast<std::uint16_t>(i), 0};
            const std::uint32_t watch = usb.Watch(
                nobody, [&](std::uint32_t) { ++reported; }, [&](std::uint32_t) { ++reported; });
            std::unique_ptr<FPlatformUSBDevice> device;
            EXPECT_NE(usb.CreateDevice(1, device), kUSBResultSuccess);
            usb.Unwatch(watch);
        }
    };
    std::thread first(churn);
    std::thread second(churn);
    first.join();
    second.join();
    EXPECT_EQ(reported.load(), 0);
}
}
