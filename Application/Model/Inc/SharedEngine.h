// SharedEngine: what the program's windows share of the engine. The main
// manager (folder properties, thumbnails, and the writes of marks, turns,
// white balance and colour mode into raw files) and the request slot through
// which the windows that develop and save images take turns:
//   1. The slot is null when made; the owner never fills it.
//   2. A window about to submit a development or a save reads the slot;
//      while it holds another caller's request in state 1 (working), the
//      window keeps its own loop turning and reads it again.
//   3. Otherwise the window stores its request in the slot and submits it.
//   4. A window that goes away clears the slot when it holds its request.
// The slot is only a courtesy: each manager is driven by one thread at a
// time, so two callers that submit at once work on different managers.
//
// The main window's controller makes the program's one and keeps it for its
// life; it hands it to the windows it makes, and a window it does not hand
// it to (the print dialog) finds it as the current one. Tests make their own.
#pragma once

#include "RequestSlot.h"

class FIPManager;
class FIPManagerRequest;

class SharedEngine
{
public:
    SharedEngine() = default;
    // Destroys the main manager it made; no longer current.
    ~SharedEngine();
    SharedEngine(const SharedEngine&) = delete;
    SharedEngine& operator=(const SharedEngine&) = delete;

    // The program's one while it is current, else null.
    static SharedEngine* Current();
    // Makes this the current one until it is destroyed or another is made
    // current.
    void makeCurrent();

    // Makes the main manager through MainManagerFactory (once).
    void makeMainManager();
    // The main manager; null before it is made or when none could be.
    FIPManager* mainManager() const { return m_mainManager; }
    // Tests: another main manager in its place (the one made is still
    // destroyed with this); returns the one it replaces.
    FIPManager* setMainManagerForTesting(FIPManager* manager);

    // The slot itself, with its line of waiters.
    RequestSlot& requestSlot() { return m_slot; }
    // The record whose development was last submitted, or null.
    FIPManagerRequest* curIPReq() const { return m_slot.Current(); }
    void setCurIPReq(FIPManagerRequest* request) { m_slot.Set(request); }

private:
    RequestSlot m_slot;
    FIPManager* m_mainManager = nullptr;
    FIPManager* m_madeManager = nullptr;
};
