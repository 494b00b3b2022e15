// The main queue on Qt's event loop: posted work is a queued call on the
// application object, timers are QTimers owned by it. Both run inside every
// event loop of the main thread, modal runs and mouse tracking included.
// Needs a QCoreApplication for as long as it is installed.
#pragma once

#include <QElapsedTimer>

#include <map>
#include <memory>
#include <mutex>

#include "FMainQueue.h"

class QTimer;

class FQtMainQueue : public FMainQueue::Backend, public std::enable_shared_from_this<FQtMainQueue>
{
public:
    FQtMainQueue();
    ~FQtMainQueue() override;

    void Post(std::function<void()> work) override;
    FMainQueue::TimerId StartTimer(double seconds, bool repeats, std::function<void()> fire) override;
    void Cancel(FMainQueue::TimerId id) override;
    double Now() const override;
    bool IsMainThread() const override;
    void RunFor(double seconds) override;

    // Timers started and not yet ended.
    std::size_t TimerCount() const;

private:
    void StartOnMainThread(FMainQueue::TimerId id, double seconds, bool repeats, std::function<void()> fire);
    void CancelOnMainThread(FMainQueue::TimerId id);

    // Shared with the queued calls, which may outlive the backend.
    struct State
    {
        std::mutex mutex;
        FMainQueue::TimerId nextId = 1;
        std::map<FMainQueue::TimerId, QTimer*> timers;
    };
    std::shared_ptr<State> m_state;
    QElapsedTimer m_clock;
};
