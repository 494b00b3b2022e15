// The camera check and the commands, in this process: the helper's session
// on the manual clock, the camera link's clock advanced with it so that each
// check counts afresh, and simulated USB cameras that the tests attach and
// detach.
#include <future>

#include "CameraLinkage.h"
#include "CameraSim.h"
#include "CameraSimFireWire.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "FPlatformIpc.h"
#include "LumiVaneHelper.h"
#include "ManualCameraClock.h"
#include "VirtualCamera.h"
#include "Support/HelperTestSupport.h"
#include "ManualClock.h"

namespace check_cameras_tests
{
// Runs a HelperSession with its default interval, five seconds, on clocks that the tests move by
// hand. Launches are caught by a replacement launch function, so a test counts them in m_launches
// without starting a program.
class HelperCameras : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The camera link and the preference folder outlive a single test, so both are reset
        // before and after each one; a stored "off" would otherwise keep the next test from
        // launching.
        CleanUpCameraLinkage();
        lvtest::TempFolder::Remove(lvtest::TorvaFolder());
        ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
        // Every launch is recorded; with m_passOn it really happens.
        m_previous = SetLaunchFunctionForTesting([this](std::uint32_t creator) {
            m_launches.push_back(creator);
            // Without m_passOn a launch counts as successful.
            const int status = m_passOn ? LaunchAppWithCreator(creator) : 0;
            m_statuses.push_back(status);
            return status;
        });
    }
    void TearDown() override
    {
        // The session ends before the launch function is put back, so no check can reach the real
        // launcher in between.
        m_session.Stop();
        SetLaunchFunctionForTesting(std::move(m_previous));
        CleanUpCameraLinkage();
        lvtest::TempFolder::Remove(lvtest::TorvaFolder());
    }

    // Both clocks forward by `seconds`, in steps of at most a second.
    void Advance(double seconds)
    {
        // The small bound stops the loop from taking one more step for a rounding remainder: 4.99
        // goes as four steps of 1 and one of about 0.99.
        while (seconds > 1e-9)
        {
            const double step = std::min(seconds, 1.0);
            // The camera clock moves first, so a check that the second clock sets off already
            // finds the camera list out of date and counts again.
            m_cameraClock.Advance(step);
            m_clock.Advance(step);
            seconds -= step;
        }
    }
    // Attaches or detaches a camera; the device watch reports it from its
    // own thread.
    u32 Attach(lvtest::CameraSim& camera)
    {
        // Taken before the attachment, since the watch's thread may report the device at once.
        // Waiting for the count keeps a following Advance from checking too early.
        const u32 expected = CountDevicesFUSB() + 1;
        const u32 handle = m_usb.Attach(camera, lvtest::MatchingUSBCamera());
        EXPECT_TRUE(lvtest::Eventually([&] { return CountDevicesFUSB() == expected; }));
        return handle;
    }
    void Detach(u32 handle)
    {
        const u32 expected = CountDevicesFUSB() - 1;
        m_usb.Detach(handle);
        EXPECT_TRUE(lvtest::Eventually([&] { return CountDevicesFUSB() == expected; }));
    }
    size_t Launches() const { return m_launches.size(); }

    // Order matters from here on: each scope follows the object whose address it takes and is
    // therefore destroyed before it.
    lvtest::CameraSimUSB m_usb;
    lvtest::CameraSimFireWire m_bus;
    lvtest::ScopedPlatformUSB m_usbScope{&m_usb};
    lvtest::ScopedPlatformFireWire m_busScope{&m_bus};
    lvtest::ScopedDriverClients m_clients;
    lvtest::ManualCameraClock m_cameraClock;
    lvtest::ScopedCameraLinkClock m_cameraClockScope{&m_cameraClock};
    lvtest::ManualClock m_clock;
    HelperSession m_session;
    LaunchFunction m_previous;
    std::vector<std::uint32_t> m_launches;
    std::vector<int> m_statuses;
    bool m_passOn = false;
};

// The check falls due at 5 s, so 4.99 s brings nothing and the next 0.01 s brings the launch. The
// checks at 10 s and 15 s find gLaunched set and return.
TEST_F(HelperCameras, ACameraAttachedAtStartLaunchesOnceAtTheFirstCheck)
{
    lvtest::CameraSim camera;
    Attach(camera);
    ASSERT_EQ(m_session.Start(), 0);
    Advance(4.99);
    EXPECT_EQ(Launches(), 0u) << "nothing before the first check";
    Advance(0.01);
    ASSERT_EQ(Launches(), 1u);
    EXPECT_EQ(m_launches[0], FourCharCode("LMVN"));
    EXPECT_EQ(gLaunched, 1);
    Advance(10.0);
    EXPECT_EQ(Launches(), 1u) << "a camera that stays starts LumiVane once";
}

// Checks fall at 5, 10, 15, 20 and 25 s and count 0, 2, 1, 0 and 1 cameras. gLaunched is cleared
// just by a count of zero, so the launches come at 10 s and 25 s.
TEST_F(HelperCameras, ACameraAttachedAgainLaunchesAgainAndTwoAtOnceLaunchOnce)
{
    ASSERT_EQ(m_session.Start(), 0);
    Advance(5.0);
    EXPECT_EQ(Launches(), 0u);
    lvtest::CameraSim first, second;
    const u32 one = Attach(first);
    const u32 two = Attach(second);
    Advance(5.0);
    EXPECT_EQ(Launches(), 1u) << "two cameras at once start it once";
    Detach(one);
    Advance(5.0);
    EXPECT_EQ(Launches(), 1u) << "one camera still there";
    Detach(two);
    Advance(5.0);
    EXPECT_EQ(gLaunched, 0) << "no camera: the next one counts anew";
    Attach(first);
    // The last Advance ended on a check, so the next one is a full 5 s away.
    Advance(4.9);
    EXPECT_EQ(Launches(), 1u);
    Advance(0.1);
    EXPECT_EQ(Launches(), 2u) << "the next check after the camera came again";
}

// The virtual camera counts as the program's camera list counts it: its
// marker file attached starts LumiVane once, detached lets the next
// attachment start it again.
TEST_F(HelperCameras, TheVirtualCameraLaunchesLikeARealOne)
{
    lvtest::TempFolder base;
    lvtest::ScopedEnv variable(kFakeCameraFolderVariable, base.Path().c_str());
    const std::string folder = base / "VirtualCamera";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string marker = folder + "/" + kVirtualCameraMarker;
    ASSERT_EQ(m_session.Start(), 0);
    Advance(5.0);
    EXPECT_EQ(Launches(), 0u) << "the folder without its marker is no camera";
    ASSERT_TRUE(lvtest::WriteFile(marker, ""));
    Advance(5.0);
    ASSERT_EQ(Launches(), 1u) << "attached";
    EXPECT_EQ(m_launches[0], FourCharCode("LMVN"));
    Advance(10.0);
    EXPECT_EQ(Launches(), 1u) << "once while it stays";
    ASSERT_EQ(unlink(marker.c_str()), 0);
    Advance(5.0);
    EXPECT_EQ(gLaunched, 0) << "detached";
    ASSERT_TRUE(lvtest::WriteFile(marker, ""));
    Advance(5.0);
    EXPECT_EQ(Launches(), 2u) << "attached again";
}

// CheckCameras sets gLaunched before it launches, whatever comes of it. Of the checks at 5, 10 and
// 15 s the first alone tries; the one at 20 s sees no camera and clears the flag, and the one at
// 25 s tries again.
TEST_F(HelperCameras, AFailedLaunchIsNotRepeatedWhileTheCameraStays)
{
    lvtest::InstallTree tree;  // without bin/LumiVane
    m_passOn = true;
    lvtest::CameraSim camera;
    u32 handle = Attach(camera);
    ASSERT_EQ(m_session.Start(), 0);
    Advance(15.0);
    EXPECT_EQ(m_statuses, std::vector<int>{ENOENT});
    Detach(handle);
    Advance(5.0);
    handle = Attach(camera);
    Advance(5.0);
    EXPECT_EQ(m_statuses, (std::vector<int>{ENOENT, ENOENT})) << "a camera attached anew tries again";
}

TEST_F(HelperCameras, WhileLaunchingIsOffNothingStartsUntilItIsSwitchedOn)
{
    // Stored before Start, which is where the session reads the preference.
    ASSERT_TRUE(SetEnableStatePref(false));
    ASSERT_EQ(m_session.Start(), 0);
    EXPECT_EQ(gAutoLaunchEnabled, 0) << "read from the file at start";
    lvtest::CameraSim camera;
    Attach(camera);
    Advance(15.0);
    EXPECT_EQ(Launches(), 0u);
    // A check returns before it touches gLaunched while launching is off. The camera is thus still
    // unused when launching is switched on at 15 s, and the check at 20 s launches.
    EXPECT_EQ(gLaunched, 0);
    EXPECT_EQ(HandleAutoLaunchEvent({"alST"}), "0");
    Advance(4.9);
    EXPECT_EQ(Launches(), 0u);
    Advance(0.1);
    EXPECT_EQ(Launches(), 1u) << "switched on while attached: the next check launches";
}

// The three commands, as another program sends them over the helper's
// socket; their work runs on the helper's main queue.
TEST_F(HelperCameras, TheCommandsQueryAndSwitchTheStoredState)
{
    // One command with its expected reply. "0" means off in answer to "alQS", but done in answer
    // to "alST" and "alSP".
    struct Step
    {
        const char* event;
        const char* reply;
        const char* stored;  // the file afterwards: "True", "False" or "" (none)
    };
    struct Case
    {
        const char* name;
        // Without the folder the switch cannot be stored, yet "alQS" still answers "0" after
        // "alSP": the reply comes from gAutoLaunchEnabled, not from the file.
        bool torva;  // the preference folder exists
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"no file", true, {{"alQS", "1", ""}, {"alSP", "0", "False"}, {"alQS", "0", "False"}, {"alST", "0", "True"},
                           {"alQS", "1", "True"}}},
        {"no folder", false, {{"alQS", "1", ""}, {"alSP", "0", ""}, {"alQS", "0", ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Start does nothing on a running session, so without this Stop the second case would keep
        // the first one's state.
        m_session.Stop();
        lvtest::TempFolder::Remove(lvtest::TorvaFolder());
        if (c.torva)
        {
            ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
        }
        ASSERT_EQ(m_session.Start(), 0);
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE(step.event);
            // Send waits for the reply, while the command's work waits for this thread to run the
            // main queue. Sending from here directly would leave both waiting.
            auto sent = std::async(std::launch::async, [&] {
                std::string reply;
                const int status = FPlatformIpc::Send(kHelperSocketName, {"alSU", step.event}, reply);
                return status == 0 ? reply : "failed: " + std::to_string(status);
            });
            while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                m_clock.RunPending();
            EXPECT_EQ(sent.get(), step.reply);
            if (*step.stored == '\0')
                EXPECT_FALSE(lvtest::Exists(lvtest::PrefFilePath()));
            else
                EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::StateFile(std::string(step.stored) == "True"));
        }
    }
    // Called directly, past the socket: an unknown event and an empty argument list. rfind at
    // position 0 tests for the prefix.
    EXPECT_EQ(HandleAutoLaunchEvent({"alXX"}).rfind("ERROR", 0), 0u);
    EXPECT_EQ(HandleAutoLaunchEvent({}).rfind("ERROR", 0), 0u);
}

// The second session has its own server but the same socket name. HelperMain takes this very
// status as the sign that another helper runs.
TEST_F(HelperCameras, ASecondSessionCannotTakeTheSocket)
{
    ASSERT_EQ(m_session.Start(), 0);
    HelperSession second;
    EXPECT_EQ(second.Start(), EADDRINUSE);
}
}
