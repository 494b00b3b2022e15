// FJobThread: one thread kept for jobs handed to it one at a time, for a
// caller that runs many short jobs in turn (a batch's files) and would
// otherwise start and join a thread for each. The thread starts with the
// first job and ends with the object.
//
// Threads: Run, Wait and Busy may be called from any thread but the job's
// own (a job that waits for itself never ends). A job's effects are seen by
// the thread that returns from a Wait after it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class FJobThread
{
public:
    FJobThread() = default;
    // Waits for the job in hand, then ends the thread.
    ~FJobThread();
    FJobThread(const FJobThread&) = delete;
    FJobThread& operator=(const FJobThread&) = delete;

    // Waits for the job in hand, then hands `job` to the thread (started on
    // first use; std::system_error when it cannot be). The job must not
    // throw.
    void Run(std::function<void()> job);
    // Returns once the job handed last has ended (at once with none).
    void Wait();
    // Whether a job is in hand.
    bool Busy();

private:
    void priLoop();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::function<void()> m_Job;   // handed over, not yet taken by the thread
    bool m_bBusy = false;          // from Run until the job has ended
    bool m_bStop = false;
    std::thread m_Thread;
};
