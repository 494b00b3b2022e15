// The journeys' test program. Run by CTest it is a GoogleTest program whose
// tests each start it again under Xvfb with --journey=<phase> in a private
// home; so started it is the program itself (LumiVaneMain, as it ships)
// with the phase's steps driving it from a thread of their own.
#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "Journey.h"
#include "LumiVaneMain.h"
#include "Plans.h"

namespace
{
const journey::Phase* g_phase = nullptr;
std::unique_ptr<journey::Journey> g_journey;
std::thread g_steps;
bool g_passed = false;

// Where a failed phase leaves its picture of the screen.
std::string FailureShot(const std::string& phase)
{
    const char* folder = std::getenv("LV_JOURNEY_SHOTS");
    return std::string(folder != nullptr && folder[0] != '\0' ? folder : ".") + "/" + phase + "-failure.png";
}

// Where a phase started by another program leaves its status (see
// HostStartedPhase); empty otherwise.
std::string g_statusFile;

void WriteStatus(int status)
{
    if (g_statusFile.empty())
        return;
    const std::string partial = g_statusFile + ".partial";
    if (FILE* out = std::fopen(partial.c_str(), "w"))
    {
        std::fprintf(out, "%d\n", status);
        if (std::fclose(out) == 0)
            std::rename(partial.c_str(), g_statusFile.c_str());
    }
}

void RunSteps()
{
    journey::Journey& journey = *g_journey;
    try
    {
        g_phase->run(journey);
        if (!journey.HasProgramEnded())
        {
            journey.Step("quit");
            journey.Quit();
            journey.WaitForProgramEnd();
        }
        g_passed = true;
        return;
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "JOURNEY %s FAILED at step \"%s\": %s\n", journey.Name().c_str(),
                     journey.CurrentStep().c_str(), failure.what());
    }
    try
    {
        const std::string shot = FailureShot(journey.Name());
        if (journey.Grab(QRect(0, 0, journey.Screen().Width(), journey.Screen().Height()))
                .save(QString::fromStdString(shot)))
            std::fprintf(stderr, "the screen then: %s\n", shot.c_str());
    }
    catch (const std::exception&)
    {
    }
    std::fflush(stderr);
    std::fflush(stdout);
    WriteStatus(1);
    _exit(1);
}

// Called as the program makes its application object (on the main thread,
// after the program took its quit signals, which the steps' thread then
// keeps blocked too): the steps start.
void ApplicationStarted()
{
    if (g_journey == nullptr || g_steps.joinable())
        return;
    journey::Journey::SetApplication(QCoreApplication::instance());
    qAddPostRoutine([] { journey::Journey::SetApplication(nullptr); });
    g_steps = std::thread(RunSteps);
}
Q_COREAPP_STARTUP_FUNCTION(ApplicationStarted)

int HostPhase(const std::string& name, char* program)
{
    g_phase = journey::FindPhase(name);
    if (g_phase == nullptr)
    {
        std::fprintf(stderr, "no journey phase \"%s\"\n", name.c_str());
        return 2;
    }
    const char* home = std::getenv("HOME");
    try
    {
        g_journey = std::make_unique<journey::Journey>(name, home != nullptr ? home : "");
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "JOURNEY %s cannot start: %s\n", name.c_str(), error.what());
        return 1;
    }
    std::shared_ptr<void> outside;
    try
    {
        if (g_phase->outside)
            outside = g_phase->outside(g_journey->Home());
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "JOURNEY %s cannot set up: %s\n", name.c_str(), error.what());
        return 1;
    }
    char* arguments[] = {program, nullptr};
    const int status = LumiVaneMain(1, arguments);
    g_journey->ProgramEnded(status);
    if (g_steps.joinable())
        g_steps.join();
    else
        std::fprintf(stderr, "JOURNEY %s: the program ended (status %d) before it made its application\n",
                     name.c_str(), status);
    return g_passed ? 0 : 1;
}

// Prepares $HOME for a phase, as its test does: for running a phase by
// hand (under a debugger, say).
int PreparePhase(const std::string& name)
{
    const journey::Phase* phase = journey::FindPhase(name);
    const char* home = std::getenv("HOME");
    if (phase == nullptr || home == nullptr)
    {
        std::fprintf(stderr, "no journey phase \"%s\", or no HOME\n", name.c_str());
        return 2;
    }
    for (const char* folder : {"tmp", "runtime", "config", "data", "cache"})
        mkdir((std::string(home) + "/" + folder).c_str(), 0700);
    phase->prepare(home);
    return 0;
}

// A phase started by another program (the helper starts the program with
// no arguments): LV_JOURNEY_PHASE names it, and its status and messages go
// to the file LV_JOURNEY_RESULT and that name + ".log", since a program so
// started writes to /dev/null.
int HostStartedPhase(const char* name, char* program)
{
    const char* result = std::getenv("LV_JOURNEY_RESULT");
    const std::string log = std::string(result != nullptr ? result : "journey-result") + ".log";
    if (std::freopen(log.c_str(), "w", stderr) == nullptr)
        return 1;
    if (result != nullptr)
        g_statusFile = result;
    const int status = HostPhase(name, program);
    WriteStatus(status);
    return status;
}
}

int main(int argc, char** argv)
{
    if (const char* started = std::getenv("LV_JOURNEY_PHASE"); started != nullptr && argc == 1)
        return HostStartedPhase(started, argv[0]);
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--journey=", 10) == 0)
            return HostPhase(argv[i] + 10, argv[0]);
        if (std::strncmp(argv[i], "--prepare=", 10) == 0)
            return PreparePhase(argv[i] + 10);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
