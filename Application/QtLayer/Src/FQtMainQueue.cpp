/*
 * Runs posted work and timers on the thread of the application object, through Qt's event loop.
 * Calls from other threads are posted there, so the QTimer objects are created and cancelled on
 * that thread. The map from ids to timers sits in a shared state behind a mutex, which the timer
 * handlers hold on to as well. An id that has left the map stands for a timer that has ended or
 * was cancelled.
 */
#include "FQtMainQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "FDebug.h"

namespace
{
// Interval of a timer in whole milliseconds (QTimer's unit), rounded; a
// repeating timer fires at least 1 ms apart.
int TimerInterval(double seconds, bool repeats)
{
    // NaN and infinity become 0, and the clamp keeps the conversion to int in range. A repeating
    // 0.0004 s rounds to 0 and is raised to 1 ms.
    const double ms = std::isfinite(seconds) ? std::round(seconds * 1000.0) : 0.0;
    const double bounded = std::clamp(ms, repeats ? 1.0 : 0.0, 2147483647.0);
    return static_cast<int>(bounded);
}
}

FQtMainQueue::FQtMainQueue() : m_state(std::make_shared<State>())
{
    m_clock.start();
}

FQtMainQueue::~FQtMainQueue()
{
    std::map<FMainQueue::TimerId, QTimer*> timers;
    {
        // Emptying the map under the lock makes a repeating handler that still runs find its id
        // gone and skip its call.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        timers.swap(m_state->timers);
    }
    for (auto& [id, timer] : timers)
    {
        timer->stop();
        timer->deleteLater();
    }
}

void FQtMainQueue::Post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
    {
        FDebugPrintf("FQtMainQueue::Post: no application object; the work is dropped.\n");
        return;
    }
    // Queued even when called on the main thread, so the work runs in a later pass of the event
    // loop and not inside Post.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

FMainQueue::TimerId FQtMainQueue::StartTimer(double seconds, bool repeats, std::function<void()> fire)
{
    // The id is given out before the timer exists, so a caller on another thread has it at once. A
    // Cancel from that same thread is posted behind the start and finds the timer.
    FMainQueue::TimerId id;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        id = m_state->nextId++;
    }
    if (IsMainThread())
        StartOnMainThread(id, seconds, repeats, std::move(fire));
    else
        Post([self = weak_from_this(), id, seconds, repeats, fire = std::move(fire)]() mutable {
            // Nothing starts if the queue was destroyed before this event ran. The weak pointer
            // needs the queue to be owned by a shared_ptr.
            if (const auto backend = self.lock())
                backend->StartOnMainThread(id, seconds, repeats, std::move(fire));
        });
    return id;
}

void FQtMainQueue::StartOnMainThread(FMainQueue::TimerId id, double seconds, bool repeats, std::function<void()> fire)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
    {
        FDebugPrintf("FQtMainQueue::StartTimer: no application object; the timer is dropped.\n");
        return;
    }
    auto* timer = new QTimer(app);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(TimerInterval(seconds, repeats));
    auto call = std::make_shared<std::function<void()>>(std::move(fire));
    QObject::connect(timer, &QTimer::timeout, timer, [state = m_state, id, repeats, call, timer]() {
        if (!repeats)
        {
            // A one-shot timer has ended once it fires.
            std::lock_guard<std::mutex> lock(state->mutex);
            // Removed before the call, so that a Cancel from inside it finds nothing to do.
            state->timers.erase(id);
            timer->deleteLater();
        }
        else
        {
            // The lock ends with this block, before the call, which may therefore start or cancel
            // timers itself without a deadlock.
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->timers.find(id) == state->timers.end())
                return;
        }
        (*call)();
    });
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->timers.emplace(id, timer);
    }
    timer->start();
}

void FQtMainQueue::Cancel(FMainQueue::TimerId id)
{
    if (id == 0)
        return;
    if (IsMainThread())
        CancelOnMainThread(id);
    else
        Post([self = weak_from_this(), id]() {
            if (const auto backend = self.lock())
                backend->CancelOnMainThread(id);
        });
}

void FQtMainQueue::CancelOnMainThread(FMainQueue::TimerId id)
{
    QTimer* timer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const auto found = m_state->timers.find(id);
        // An id that has fired once, was cancelled before or is unknown is ignored.
        if (found == m_state->timers.end())
            return;
        timer = found->second;
        m_state->timers.erase(found);
    }
    timer->stop();
    // The timer may be cancelled from inside its own call.
    timer->deleteLater();
}

double FQtMainQueue::Now() const
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

bool FQtMainQueue::IsMainThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no thread counts as the main one; StartTimer then goes through
    // Post, which drops the work.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void FQtMainQueue::RunFor(double seconds)
{
    // A nested loop: posted work and other timers run while the caller waits here.
    QEventLoop loop;
    QTimer::singleShot(TimerInterval(seconds, false), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

std::size_t FQtMainQueue::TimerCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->timers.size();
}
