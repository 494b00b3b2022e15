// RequestChangeObserver: how a window on the main thread is woken by the
// requests instead of looking at them on a clock. While it lives, its action
// runs on the main thread after any request's state or the shared request
// slot changed (FAsyncSignal), at the next turn of the main loop; several
// changes before that turn make one call.
//
// Threads: made, called and destroyed on the main thread; the changes may
// come from any thread.
#pragma once

#include <functional>

class RequestChangeObserver
{
public:
    explicit RequestChangeObserver(std::function<void()> action);
    ~RequestChangeObserver();
    RequestChangeObserver(const RequestChangeObserver&) = delete;
    RequestChangeObserver& operator=(const RequestChangeObserver&) = delete;

private:
    static void priDeliver();

    std::function<void()> m_Action;
};
