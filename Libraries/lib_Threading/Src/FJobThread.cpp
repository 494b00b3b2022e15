/*
 * Hands one job at a time to a single worker thread, which the first Run starts. Run sets m_bBusy
 * under m_Mutex and priLoop clears it after the job; callers and worker wait on the same
 * m_Changed, hence notify_all. A job must not call Run or Wait on its own object, as m_bBusy stays
 * true until it has returned.
 */
#include "FJobThread.h"

#include <utility>

FJobThread::~FJobThread()
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return !m_bBusy; });
        m_bStop = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

void FJobThread::Run(std::function<void()> job)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return !m_bBusy; });
    // The new thread blocks on m_Mutex until the unlock below, so its first look finds the job in
    // place.
    if (!m_Thread.joinable())
        m_Thread = std::thread([this] { priLoop(); });
    m_Job = std::move(job);
    m_bBusy = true;
    lock.unlock();
    m_Changed.notify_all();
}

void FJobThread::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return !m_bBusy; });
}

bool FJobThread::Busy()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bBusy;
}

void FJobThread::priLoop()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Changed.wait(lock, [this] { return m_bStop || m_bBusy; });
        if (!m_bBusy)
            return;
        std::function<void()> job = std::move(m_Job);
        m_Job = nullptr;
        lock.unlock();
        if (job)
            job();
        // What the job holds goes before the job counts as ended.
        job = nullptr;
        lock.lock();
        m_bBusy = false;
        m_Changed.notify_all();
    }
}
