/*
 * Builds one list of phases from the journeys' own functions on first use and searches it by name.
 * The pointers FindPhase returns stay valid, as the static list is const and never grows
 * afterwards.
 */
#include "Plans.h"

namespace journey
{
const std::vector<Phase>& Phases()
{
    static const std::vector<Phase> phases = [] {
        std::vector<Phase> all;
        // A phase can be found only if its function stands here.
        for (auto make : {FirstStartPhases, BrowsePhases, DevelopPhases, BatchPhases, CommandsPhases, DropsAndKeysPhases, InfoPanelPhases, PrintPhases, SlideShowPhases, LongWorkPhases, ImportPhases, PlacementPhases, PortraitPhases, CameraPhases, LiveFoldersPhases})
            for (Phase& phase : make())
                all.push_back(std::move(phase));
        return all;
    }();
    return phases;
}

const Phase* FindPhase(const std::string& name)
{
    for (const Phase& phase : Phases())
        if (phase.name == name)
            return &phase;
    return nullptr;
}
}  // namespace journey
