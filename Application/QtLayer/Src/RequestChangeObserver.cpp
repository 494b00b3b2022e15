#include "RequestChangeObserver.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "FAsyncSignal.h"
#include "FMainQueue.h"

namespace
{
// Main thread only.
std::vector<RequestChangeObserver*>& Observers()
{
    static std::vector<RequestChangeObserver*> observers;
    return observers;
}

// Set while a delivery waits in the main queue: later changes join it.
std::atomic<bool> gDeliveryPosted{false};
} // namespace

RequestChangeObserver::RequestChangeObserver(std::function<void()> action) : m_Action(std::move(action))
{
    std::vector<RequestChangeObserver*>& observers = Observers();
    if (observers.empty())
    {
        // A delivery posted for earlier observers may never run (the main
        // queue it went to is gone): it holds up no later one.
        gDeliveryPosted.store(false);
        FAsyncSignal::SetListener([] {
            if (!gDeliveryPosted.exchange(true))
                FMainQueue::Post([] { priDeliver(); });
        });
    }
    observers.push_back(this);
}

RequestChangeObserver::~RequestChangeObserver()
{
    std::vector<RequestChangeObserver*>& observers = Observers();
    observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
    if (observers.empty())
        FAsyncSignal::SetListener({});
}

void RequestChangeObserver::priDeliver()
{
    gDeliveryPosted.store(false);
    // An action may add or remove observers (its own among them): each one
    // still registered when its turn comes is called once.
    const std::vector<RequestChangeObserver*> round = Observers();
    for (RequestChangeObserver* observer : round)
    {
        const std::vector<RequestChangeObserver*>& now = Observers();
        if (std::find(now.begin(), now.end(), observer) == now.end())
            continue;
        // A copy: the action may destroy its observer.
        const std::function<void()> action = observer->m_Action;
        if (action)
            action();
    }
}
