// FIPManagerPool: the manager shared by the windows that own none (loupe,
// information panel, slide show, printing, batch saving, the camera's image
// list). It hands each request to the first idle manager it has, makes a new
// one while it has fewer than gpPoolMaxSize, and otherwise queues the request
// first in, first out. A served request carries its manager in m_pOwner.
//
// Threads: the pool may be driven from several threads. Its lock is held
// across Request and Idle: it guards the managers, the cursor and the queue,
// and it keeps any of its managers from being driven by two threads at once.
#pragma once

#include "FIPManager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class FIPManagerPool : public FIPManager
{
public:
    // Makes the pool's managers; FIPManager::Create unless a test gives
    // another.
    using ManagerFactory = std::function<FIPManager*()>;

    explicit FIPManagerPool(ManagerFactory factory = ManagerFactory());
    // Destroys the managers (FIPManager::Destroy) and fails every queued
    // request with state 4 and kErrBusy.
    ~FIPManagerPool() override;

    FIPManagerPool(const FIPManagerPool&) = delete;
    FIPManagerPool& operator=(const FIPManagerPool&) = delete;

    // Always false: callers never wait on the pool as a whole.
    bool IsBusy() override;
    // Drives the managers from the cursor on: at most one busy one per call,
    // idle ones passed on the way take queued requests.
    void Idle() override;
    // Hands `r` to the first idle manager, to a new one, or to the queue
    // (state 1, no owner).
    void Request(FIPManagerRequest* r) override;

    static constexpr const char* kNoManagerText = "FIPManagerPool: no manager could be made.";

    // The process-wide pool (gpIPManagerPool), made on first use.
    static FIPManager* ProcessPool();

private:
    // Queued requests whose caller set the cancel flag end in state 3.
    void priDropCancelled();
    void priHandOver(FIPManager* manager, FIPManagerRequest* r);
    // A new manager from the factory, or null when it fails.
    FIPManager* priMakeManager();

    std::mutex m_Mutex;
    ManagerFactory m_Factory;
    std::vector<FIPManager*> m_Managers;      // in order of creation
    size_t m_uiCursor;                        // where the next Idle starts
    std::deque<FIPManagerRequest*> m_Queue;   // oldest first; not owned
};

// The process-wide pool; null until first use.
extern FIPManager* gpIPManagerPool;
// The largest number of managers the pool makes.
extern uint32_t gpPoolMaxSize;
