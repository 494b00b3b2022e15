// FIPManagerPool: the manager shared by the windows that own none (loupe,
// information panel, slide show, printing, batch saving, the camera's image
// list). It hands each request to the first idle manager it has, makes a new
// one while it has fewer than gpPoolMaxSize, and otherwise queues the request
// first in, first out. A served request carries its manager in m_pOwner.
//
// Threads: the pool may be driven from several threads, and several threads
// drive its managers at the same time, each a different one. Its lock guards
// the managers' list, the cursor, the queue and the mark of each manager
// that a thread is driving; it is let go while a manager works on a turn
// (its Request or Idle), so that the turns of different managers overlap. A
// marked manager is left alone by every other thread, neither asked IsBusy
// nor given a request nor driven, until its turn ends: no manager is driven
// by two threads at once. An Idle that finds every busy manager marked
// waits for one of those turns to end (at most kTurnWaitSeconds), as it
// would have waited for the lock, instead of spinning.
//
// Whom a waiting thread drives: Idle names no request, so it goes round
// every manager, which a window that polls the pool without naming its
// request relies on. A thread that waits for one request (IdleFor, as
// FIPRequestWait does) drives the manager serving it and no other that a
// waiter of its own drives: a turn of a manager may block on that manager's
// workers (the engine's wait, a retriever's poll), and a thread in another
// request's turn would hold up its own request's next step while the other
// request's waiter held up that one's, each working on the other's
// request. Progress still comes to every request: a queued request's waiter goes round like
// Idle, since any busy manager's end frees one for it; and a busy manager
// that nobody has named for kUnattendedSeconds (its waiter gave up, or its
// request ended with clean-up left, or its caller drives it by Idle) is
// driven by whichever thread comes to the pool next, as a data load that
// another manager's request joined ends only under its own manager's turns.
#pragma once

#include "FIPManager.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

    // `unattendedSeconds`: see kUnattendedSeconds (tests give others).
    explicit FIPManagerPool(ManagerFactory factory = ManagerFactory(), double unattendedSeconds = kUnattendedSeconds);
    // Destroys the managers (FIPManager::Destroy) and fails every queued
    // request with state 4 and kErrBusy. No thread may be inside the pool's
    // Request or Idle then.
    ~FIPManagerPool() override;

    FIPManagerPool(const FIPManagerPool&) = delete;
    FIPManagerPool& operator=(const FIPManagerPool&) = delete;

    // Always false: callers never wait on the pool as a whole.
    bool IsBusy() override;
    // Goes once round the managers from the cursor and drives the first busy
    // one (at most one per call); idle ones passed on the way take queued
    // requests, and managers in another thread's turn are passed over.
    void Idle() override;
    // A turn of the manager serving `r` when no other thread is in one (else
    // waits for a turn to end, at most kTurnWaitSeconds), then of one busy
    // manager left unattended; Idle when `r` is queued or no manager of the
    // pool holds it.
    void IdleFor(FIPManagerRequest& r) override;
    // Hands `r` to the first idle manager that no other thread is driving,
    // to a new one, or to the queue (state 1, no owner).
    void Request(FIPManagerRequest* r) override;

    static constexpr const char* kNoManagerText = "FIPManagerPool: no manager could be made.";
    // The longest an Idle that found nothing to drive waits for another
    // thread's turn to end.
    static constexpr double kTurnWaitSeconds = 0.002;
    // A busy manager that no IdleFor has named for this long is left
    // unattended: any thread that comes to the pool may drive it.
    static constexpr double kUnattendedSeconds = 0.05;

    // The process-wide pool (gpIPManagerPool), made on first use.
    static FIPManager* ProcessPool();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kNoSlot = static_cast<size_t>(-1);

    struct Slot
    {
        FIPManager* manager;
        bool driven;              // a thread is in a turn of this manager
        Clock::time_point named;  // when a request was last handed to it or waited for on it
    };
    // A turn of the manager in slot `index` outside the lock: marks it,
    // lets the lock go, and on leaving takes the lock again and unmarks it.
    class Turn;

    // Queued requests whose caller set the cancel flag end in state 3.
    void priDropCancelled();
    // Drives one busy manager that no thread drives and none has named
    // for kUnattendedSeconds, going round from the cursor.
    void priDriveUnattended(std::unique_lock<std::mutex>& lock);
    // The slot of `manager`, or kNoSlot.
    size_t priSlotOf(const FIPManager* manager) const;
    // Hands `r` to the manager in slot `index` in a turn of its own.
    void priHandOver(std::unique_lock<std::mutex>& lock, size_t index, FIPManagerRequest* r);
    // A new manager from the factory, or null when it fails.
    FIPManager* priMakeManager();

    std::mutex m_Mutex;
    std::condition_variable m_TurnEnded;      // a turn ended
    ManagerFactory m_Factory;
    std::vector<Slot> m_Managers;             // in order of creation; addressed by index, as it grows
    size_t m_uiCursor;                        // where the next Idle starts
    Clock::duration m_Unattended;             // kUnattendedSeconds or the constructor's
    std::deque<FIPManagerRequest*> m_Queue;   // oldest first; not owned
};

// The process-wide pool; null until first use.
extern FIPManager* gpIPManagerPool;
// The largest number of managers the pool makes.
extern uint32_t gpPoolMaxSize;
