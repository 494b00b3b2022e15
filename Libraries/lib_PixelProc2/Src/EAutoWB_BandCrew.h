// The band threads of one white-balance estimate, started once and kept for
// all of its passes.
//
// An estimate makes a dozen passes over its working image, several of them
// waiting on the results of the one before; starting a set of band threads
// for each pass would cost more than many of the passes themselves. The crew
// runs on one DoThreadedPix call instead: the first band thread to start
// becomes the controller and runs the estimate's own steps; for each pass it
// publishes a number of tasks, which every band thread (the controller
// included) claims one at a time until none is left, and it goes on when
// all have finished.
//
// A pass's tasks are fixed by the pass, never by the threads: each task
// writes only its own results, so an estimate's results do not depend on
// how many threads take part or which thread runs which task. A task may
// also use the slot of the thread running it (0 .. Slots() − 1) for data
// that are merged in any order, such as counts. When a band thread cannot
// be started, the threads that did start do its share and DoThreadedPix
// then reports the failed start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace FPixelProc2
{
class EAutoWB_BandCrew
{
public:
    // task(index, slot) for one task of a pass.
    using Task = std::function<void(unsigned int, unsigned int)>;

    // Runs controller(crew) on a crew of `threads` band threads (1 or less:
    // on the calling thread alone) and returns when it has returned; passes
    // on its exception, or FExceptionPixelProc2 when a band thread could not
    // be started.
    static void Run(unsigned int threads, const std::function<void(EAutoWB_BandCrew&)>& controller);

    // From the controller: runs task(i, slot) for i from 0 to count − 1 on
    // the crew and returns when every task has finished; then passes on the
    // exception of the first task (in task order) that threw.
    void Pass(unsigned int count, const Task& task);

    // The number of slots: the band threads of the crew.
    unsigned int Slots() const { return m_uiSlots; }

    EAutoWB_BandCrew(const EAutoWB_BandCrew&) = delete;
    EAutoWB_BandCrew& operator=(const EAutoWB_BandCrew&) = delete;

private:
    explicit EAutoWB_BandCrew(unsigned int slots) : m_uiSlots(slots) {}
    static void priBand(EAutoWB_BandCrew& crew, const std::function<void(EAutoWB_BandCrew&)>& controller,
                        unsigned int slot);
    void priServe(unsigned int slot);
    void priClaim(uint64_t pass, unsigned int count, const Task& task, unsigned int slot);
    void priFinish();

    const unsigned int m_uiSlots;
    unsigned int m_uiControllerSlot = 0;
    std::mutex m_Mutex;
    std::condition_variable m_PassPublished;
    std::condition_variable m_PassDone;
    // Guarded by m_Mutex: the current pass and whether the crew is done.
    uint64_t m_uiPass = 0;
    unsigned int m_uiCount = 0;
    const Task* m_pTask = nullptr;
    bool m_bFinished = false;
    // The pass number (high 32 bits) and next unclaimed task (low 32 bits):
    // a thread still leaving an earlier pass can never claim a task of the
    // current one.
    std::atomic<uint64_t> m_uiNext{0};
    std::atomic<unsigned int> m_uiDone{0};
    std::atomic<bool> m_bControllerTaken{false};
    // Copies of the pass number and the finished flag for threads that look
    // before they sleep.
    std::atomic<uint64_t> m_uiPublished{0};
    std::atomic<bool> m_bFinishedFlag{false};
    std::vector<std::exception_ptr> m_Failures;
};
} // namespace FPixelProc2
