/*
 * Keeps one process-wide record of whether the left mouse button is held and which left-button
 * event came last. Press, move and release calls update it, and the queries read it, answering
 * Other and Default while the button is up. A release also posts a block to FMainQueue that calls
 * the observers registered at that moment. The state has no lock.
 */
#include "FEventState.h"

#include <map>
#include <memory>
#include <vector>

#include "FMainQueue.h"

namespace
{
struct State
{
    FEventState::Kind kind = FEventState::Kind::Other;
    bool leftHeld = false;
    FEventState::ObserverId nextId = 1;
    // Shared with the posted release, which may outlive a removal.
    std::map<FEventState::ObserverId, std::shared_ptr<std::function<void()>>> observers;
};

State& TheState()
{
    static State state;
    return state;
}
} // namespace

FEventState::Kind FEventState::CurrentEventKind()
{
    return TheState().leftHeld ? TheState().kind : Kind::Other;
}

bool FEventState::IsLeftButtonHeld()
{
    return TheState().leftHeld;
}

FEventState::Mode FEventState::CurrentMode()
{
    return TheState().leftHeld ? Mode::Tracking : Mode::Default;
}

void FEventState::LeftButtonPressed()
{
    TheState().leftHeld = true;
    TheState().kind = Kind::LeftMouseDown;
}

void FEventState::MouseMoved()
{
    if (TheState().leftHeld)
        TheState().kind = Kind::LeftMouseDragged;
}

void FEventState::LeftButtonReleased()
{
    State& state = TheState();
    if (!state.leftHeld)
        return;
    state.leftHeld = false;
    state.kind = Kind::Other;
    // Weak pointers leave the map as the lasting owner, so a removal frees the callback even while
    // the posted block still waits.
    std::vector<std::pair<ObserverId, std::weak_ptr<std::function<void()>>>> observers;
    for (const auto& [id, observer] : state.observers)
        observers.emplace_back(id, observer);
    // Observers run from the queue, not inside this call; one added after the release waits for
    // the next.
    FMainQueue::Post([observers = std::move(observers)] {
        for (const auto& [id, weak] : observers)
        {
            // An observer removed before the call is not called.
            if (TheState().observers.count(id) == 0)
                continue;
            if (auto observer = weak.lock())
                (*observer)();
        }
    });
}

void FEventState::Reset()
{
    // Unlike a release, this posts nothing to the observers.
    TheState().leftHeld = false;
    TheState().kind = Kind::Other;
}

FEventState::ObserverId FEventState::AddReleaseObserver(std::function<void()> observer)
{
    State& state = TheState();
    // Ids start at 1, which leaves 0 free to mean no observer, as FModeTimer uses it.
    const ObserverId id = state.nextId++;
    state.observers.emplace(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void FEventState::RemoveReleaseObserver(ObserverId id)
{
    TheState().observers.erase(id);
}
