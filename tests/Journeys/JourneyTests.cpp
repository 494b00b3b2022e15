// The journeys, each run as a user would take it: the program started under
// Xvfb in a private home, one phase after another (see Plans.h).
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Plans.h"
#include "ProgramDriver.h"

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

// Runs the phases in one private home, each in a program of its own; a
// failed phase ends the journey.
void RunJourney(const std::vector<std::string>& phases)
{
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
    RunJourney({"batch"});
}

TEST(Journeys, Commands)
{
    RunJourney({"commands"});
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

TEST(Journeys, WindowsAndKeyboard)
{
    RunJourney({"grid-sizes", "review-windows", "saving-windows"});
}
