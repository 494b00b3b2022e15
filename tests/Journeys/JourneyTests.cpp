// The journeys, each run as a user would take it: the program started under
// Xvfb in a private home, one phase after another (see Plans.h).
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformFolders.h"
#include "FPlatformProcess.h"
#include "Plans.h"
#include "ProgramDriver.h"
#include "TestFolders.h"
#include "XvfbProgram.h"

namespace
{
// A phase that has not ended by then has hung: every step waits at most
// Journey::kWait for what it waits for.
constexpr int kPhaseSeconds = 150;

std::string ThisProgram()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The parent of the journeys' private homes, made when missing. The folder
// tree shows the folders around the shown one and follows what other
// programs do in them: homes in /tmp, where the folders of other tests come
// and go, had the tree's rows move under a journey's clicks and changed its
// screen while it was watched. Journeys run one at a time, and nothing else
// writes here. In a build tree at a path so long that the homes' sockets
// (<home>/runtime/LumiVane/<name>.sock) would not fit a socket's address,
// the homes stay in the temporary folder.
const char* JourneyHomes()
{
    constexpr std::size_t kLongest = 50;
    if (std::strlen(LV_JOURNEY_HOMES) > kLongest || !FPlatformFolders::MakeFolders(LV_JOURNEY_HOMES, 0700))
        return std::getenv("TMPDIR");
    return LV_JOURNEY_HOMES;
}

// Runs the phases in one private home, each in a program of its own; a
// failed phase ends the journey.
void RunJourney(const std::vector<std::string>& phases)
{
    const lvtest::ScopedEnv homes("TMPDIR", JourneyHomes());
    lvtest::ProgramDriver program(ThisProgram());
    // A failed phase leaves its picture of the screen beside the tests.
    char folder[PATH_MAX] = {};
    if (getcwd(folder, sizeof folder) != nullptr)
        setenv("LV_JOURNEY_SHOTS", folder, 1);
    // A photographer's desktop in US English (twelve-hour times) on UTC.
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    setenv("TZ", "UTC", 1);
    for (const std::string& name : phases)
    {
        const journey::Phase* phase = journey::FindPhase(name);
        ASSERT_NE(phase, nullptr) << name;
        ASSERT_NO_THROW(phase->prepare(program.Home().Path())) << "preparing " << name;
        const pid_t xvfb = program.Start({"--journey=" + name});
        ASSERT_GT(xvfb, 0) << "xvfb-run for " << name;
        ASSERT_EQ(lvtest::ProgramDriver::Wait(xvfb, kPhaseSeconds), 0) << "the phase " << name << " failed";
    }
}
}

// Runs a phase in the program that the helper starts: a private install
// prefix holds links to the helper and to this program as bin/LumiVane (so
// each finds the other as installed), and its share folder; the helper runs
// under Xvfb with the virtual camera's folder in its environment, and the
// phase's status comes back in a file.
void RunJourneyStartedByHelper(const std::string& name)
{
    const journey::Phase* phase = journey::FindPhase(name);
    ASSERT_NE(phase, nullptr) << name;
    const std::string program = ThisProgram();
    const std::string tree = program.substr(0, program.rfind("/Application/"));
    // In the build tree, on the programs' own file system, so that links
    // are hard links: a process started through one runs under its path.
    char made[] = "journey-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string prefix = tree + "/Application/" + made;
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { lvtest::TempFolder::Remove(path); }
    } cleanup{prefix};
    ASSERT_TRUE(FPlatformFolders::MakeFolders(prefix + "/bin", 0700));
    ASSERT_TRUE(FPlatformFolders::MakeFolders(prefix + "/libexec/lumivane", 0700));
    const std::string helper = prefix + "/libexec/lumivane/LumiVaneHelper";
    ASSERT_EQ(link((tree + "/libexec/lumivane/LumiVaneHelper").c_str(), helper.c_str()), 0) << strerror(errno);
    ASSERT_EQ(link(program.c_str(), (prefix + "/bin/LumiVane").c_str()), 0) << strerror(errno);
    ASSERT_EQ(symlink((tree + "/share").c_str(), (prefix + "/share").c_str()), 0);

    const lvtest::ScopedEnv homes("TMPDIR", JourneyHomes());
    lvtest::XvfbProgram xvfb;
    const std::string home = xvfb.Home().Path();
    char folder[PATH_MAX] = {};
    if (getcwd(folder, sizeof folder) != nullptr)
        setenv("LV_JOURNEY_SHOTS", folder, 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    setenv("TZ", "UTC", 1);
    const std::string result = home + "/journey.status";
    lvtest::ScopedEnv camera("LUMIVANE_FAKE_CAMERA_DIR", (home + "/cam").c_str());
    lvtest::ScopedEnv started("LV_JOURNEY_PHASE", name.c_str());
    lvtest::ScopedEnv status("LV_JOURNEY_RESULT", result.c_str());
    ASSERT_NO_THROW(phase->prepare(home)) << "preparing " << name;

    // The screen lives until the phase has its status; the helper is
    // stopped then (LumiVane stops and starts it again meanwhile).
    const pid_t screen = xvfb.StartUnderXvfb(
        {"/bin/sh", "-c", "\"$0\" & while [ ! -e \"$1\" ]; do sleep 0.2; done", helper, result});
    ASSERT_GT(screen, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPhaseSeconds);
    struct stat info{};
    while (stat(result.c_str(), &info) != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FPlatformProcess::StopProcesses(helper, 2000);
    FPlatformProcess::StopProcesses(prefix + "/bin/LumiVane", 2000);
    lvtest::ProgramDriver::Wait(screen, 30);
    std::ifstream in(result);
    int code = -1;
    in >> code;
    std::ifstream log(result + ".log");
    const std::string messages((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << "the phase " << name << (in ? " failed" : " did not end (or the helper never started it)")
                       << ":\n" << messages;
}

TEST(Journeys, FirstStart)
{
    RunJourney({"first-start-declined", "first-start-accepted"});
}

TEST(Journeys, Browse)
{
    RunJourney({"browse"});
}

TEST(Journeys, Develop)
{
    RunJourney({"develop"});
}

TEST(Journeys, Batch)
{
    RunJourney({"batch", "batch-cancel"});
}

TEST(Journeys, Commands)
{
    RunJourney({"commands"});
}

TEST(Journeys, DropsAndKeys)
{
    RunJourney({"drops-and-keys"});
}

TEST(Journeys, InformationPanel)
{
    RunJourney({"info-panel"});
}

TEST(Journeys, Print)
{
    RunJourney({"print"});
}

TEST(Journeys, SlideShow)
{
    RunJourney({"slide-show"});
}

TEST(Journeys, Portrait)
{
    RunJourney({"portrait"});
}

TEST(Journeys, LongWork)
{
    RunJourney({"long-work"});
}

TEST(Journeys, Import)
{
    RunJourney({"import"});
}

TEST(Journeys, CameraStartedByTheHelper)
{
    RunJourneyStartedByHelper("camera");
}

TEST(Journeys, WindowsAndKeyboard)
{
    RunJourney({"grid-sizes", "review-windows", "saving-windows"});
}

TEST(Journeys, LiveFolders)
{
    RunJourney({"live-folders"});
}
