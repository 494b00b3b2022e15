/*
 * Forwards main-thread work, timers and clock queries to one replaceable backend, and creates an
 * FMainQueueLoop when none is installed. The mutex is held only while the shared pointer is
 * fetched or swapped, so backend calls run unlocked and the backend stays alive through a call
 * even if it is replaced meanwhile.
 */
#include "FMainQueue.h"

#include <condition_variable>
#include <mutex>

#include "FMainQueueLoop.h"

namespace
{
std::mutex& BackendMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<FMainQueue::Backend>& InstalledBackend()
{
    // Never destroyed, so that workers posting during static destruction
    // find a backend.
    static auto* backend = new std::shared_ptr<FMainQueue::Backend>;
    return *backend;
}
} // namespace

std::shared_ptr<FMainQueue::Backend> FMainQueue::SetBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> lock(BackendMutex());
    // Work and timers already given to the previous backend stay with it. The result is null if
    // there was none yet.
    std::shared_ptr<Backend> previous = InstalledBackend();
    InstalledBackend() = std::move(backend);
    return previous;
}

std::shared_ptr<FMainQueue::Backend> FMainQueue::CurrentBackend()
{
    std::lock_guard<std::mutex> lock(BackendMutex());
    std::shared_ptr<Backend>& backend = InstalledBackend();
    // The thread that gets here first counts as the main thread until a loop runs on another one.
    if (!backend)
        backend = std::make_shared<FMainQueueLoop>();
    return backend;
}

void FMainQueue::Post(std::function<void()> work)
{
    CurrentBackend()->Post(std::move(work));
}

void FMainQueue::PostAndWait(std::function<void()> work)
{
    std::shared_ptr<Backend> backend = CurrentBackend();
    // Waiting here would block the very thread that has to run the work, so it runs at once, ahead
    // of anything already posted.
    if (backend->IsMainThread())
    {
        work();
        return;
    }
    struct Done
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared, because the posted block may still be leaving its lock when the waiting thread
    // returns.
    auto done = std::make_shared<Done>();
    backend->Post([work = std::move(work), done] {
        // Signals the waiting thread also when the work throws.
        struct Signal
        {
            Done& d;
            ~Signal()
            {
                std::lock_guard<std::mutex> lock(d.mutex);
                d.done = true;
                d.cv.notify_all();
            }
        } signal{*done};
        work();
    });
    std::unique_lock<std::mutex> lock(done->mutex);
    // The flag covers a signal sent before the wait began, and spurious wakes.
    done->cv.wait(lock, [&] { return done->done; });
}

FMainQueue::TimerId FMainQueue::StartTimer(double seconds, bool repeats, std::function<void()> fire)
{
    return CurrentBackend()->StartTimer(seconds, repeats, std::move(fire));
}

void FMainQueue::Cancel(TimerId id)
{
    CurrentBackend()->Cancel(id);
}

double FMainQueue::Now()
{
    return CurrentBackend()->Now();
}

bool FMainQueue::IsMainThread()
{
    return CurrentBackend()->IsMainThread();
}

void FMainQueue::RunFor(double seconds)
{
    CurrentBackend()->RunFor(seconds);
}
