// Test helper: keeps a test that may wait on a named pipe from hanging.
// Unless Done() is called within the time limit, every pipe named gets a
// writer that opens and closes it at once, and again every tenth of a
// second until Done(): a reader blocked in open() or read() then returns,
// however often it opens the pipe again, and the test fails instead of
// hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lvtest
{
class PipeWatchdog
{
public:
    explicit PipeWatchdog(std::vector<std::string> pipes, std::chrono::seconds limit = std::chrono::seconds(10))
        : m_pipes(std::move(pipes))
    {
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_lock);
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
            while (!m_done.wait_for(lock, wait, [this] { return m_finished; }))
            {
                m_fired = true;
                for (const std::string& pipe : m_pipes)
                    if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                        close(fd);
                wait = std::chrono::milliseconds(100);
            }
        });
    }
    ~PipeWatchdog()
    {
        if (m_thread.joinable())
            Done();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // True when the work ended in time.
    bool Done()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        return !m_fired;
    }

private:
    std::vector<std::string> m_pipes;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};
}
