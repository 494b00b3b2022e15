// The journeys' phases. A phase prepares the private home in the test
// process (pictures, the state of earlier sessions), then runs in a process
// of its own on an X screen, where the program starts as it ships and the
// phase's steps drive it. A journey is one phase or several in one home.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Journey.h"

namespace journey
{
struct Phase
{
    std::string name;
    // In the test process, before the program starts: `home` is the run's
    // private home folder.
    std::function<void(const std::string& home)> prepare;
    // In the program's process, on a thread of its own.
    std::function<void(Journey&)> run;
    // In the program's process before it starts (what stands in for the
    // world outside, such as a camera on the USB bus), kept while it runs.
    std::function<std::shared_ptr<void>(const std::string& home)> outside = {};
};

// Every phase; and one by name (null when there is none).
const std::vector<Phase>& Phases();
const Phase* FindPhase(const std::string& name);

// The phases, journey by journey (each in its own source file).
std::vector<Phase> FirstStartPhases();
std::vector<Phase> BrowsePhases();
std::vector<Phase> DevelopPhases();
std::vector<Phase> BatchPhases();
std::vector<Phase> CommandsPhases();
std::vector<Phase> DropsAndKeysPhases();
std::vector<Phase> InfoPanelPhases();
std::vector<Phase> PrintPhases();
std::vector<Phase> SlideShowPhases();
std::vector<Phase> LongWorkPhases();
std::vector<Phase> ImportPhases();
std::vector<Phase> PlacementPhases();
std::vector<Phase> PortraitPhases();
std::vector<Phase> CameraPhases();
std::vector<Phase> LiveFoldersPhases();
}  // namespace journey
