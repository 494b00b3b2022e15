/*
 * Keeps one set of threads alive across many short passes, so that a pass costs a publish and a
 * wake rather than thread starts. The first thread into priBand runs the controller while the
 * others loop in priServe. Pass publishes a count and a task under the mutex, and priClaim hands
 * out indices from one atomic counter until they run out. Passes must come one after another from
 * the controller's thread, because they reuse the same counters and failure slots.
 */
#include "EAutoWB_BandCrew.h"

#include <algorithm>
#include <chrono>

#include "DoThreadedPix.h"

namespace FPixelProc2
{
namespace
{
constexpr uint64_t kLowHalf = 0xFFFFFFFFu;

// How long a thread waiting for the next pass, or for the end of one, keeps
// looking before it sleeps: the gaps between passes are short, and waking a
// sleeping thread takes longer than many of them.
constexpr std::chrono::microseconds kSpinTime{100};

// Returns true as soon as ready() does, false when kSpinTime has passed.
template <class Ready>
bool SpinUntil(const Ready& ready)
{
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;)
    {
        // The clock is read once per 64 looks, so most looks cost only the test of ready().
        for (int i = 0; i < 64; ++i)
        {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

struct CrewContext
{
    EAutoWB_BandCrew* crew;
    const std::function<void(EAutoWB_BandCrew&)>* controller;
};
} // namespace

void EAutoWB_BandCrew::Run(unsigned int threads, const std::function<void(EAutoWB_BandCrew&)>& controller)
{
    const unsigned int slots = std::max(threads, 1u);
    EAutoWB_BandCrew crew(slots);
    if (slots == 1)
    {
        controller(crew);
        return;
    }
    CrewContext context{&crew, &controller};
    // One row per band: each band's first row is its slot.
    FThreadedPixFunction band = [](FThreadedPixBand* b) {
        const CrewContext& c = *static_cast<const CrewContext*>(b->m_pArg1);
        priBand(*c.crew, *c.controller, b->m_uiFirstRow);
    };
    DoThreadedPix(band, &context, nullptr, slots, nullptr, slots);
}

void EAutoWB_BandCrew::priBand(EAutoWB_BandCrew& crew, const std::function<void(EAutoWB_BandCrew&)>& controller,
                               unsigned int slot)
{
    // exchange returns the old value, so exactly one thread sees false and goes on as controller.
    if (crew.m_bControllerTaken.exchange(true))
    {
        crew.priServe(slot);
        return;
    }
    // However the controller leaves, the other threads are let go.
    struct Finish
    {
        EAutoWB_BandCrew& crew;
        ~Finish() { crew.priFinish(); }
    } finish{crew};
    crew.m_uiControllerSlot = slot;
    controller(crew);
}

void EAutoWB_BandCrew::priFinish()
{
    {
        // Taking the mutex keeps a server from missing the wake between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bFinished = true;
        m_bFinishedFlag.store(true, std::memory_order_release);
    }
    m_PassPublished.notify_all();
}

void EAutoWB_BandCrew::priServe(unsigned int slot)
{
    uint64_t seen = 0;
    for (;;)
    {
        unsigned int count = 0;
        const Task* task = nullptr;
        // The result is ignored: whether the spin succeeds or times out, the wait below decides
        // under the mutex.
        SpinUntil([&] {
            return m_bFinishedFlag.load(std::memory_order_acquire) ||
                   m_uiPublished.load(std::memory_order_acquire) != seen;
        });
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_PassPublished.wait(lock, [&] { return m_bFinished || m_uiPass != seen; });
            if (m_bFinished)
                return;
            seen = m_uiPass;
            count = m_uiCount;
            task = m_pTask;
        }
        priClaim(seen, count, *task, slot);
    }
}

void EAutoWB_BandCrew::priClaim(uint64_t pass, unsigned int count, const Task& task, unsigned int slot)
{
    const uint64_t tag = pass & kLowHalf;
    for (;;)
    {
        uint64_t next = m_uiNext.load(std::memory_order_acquire);
        do
        {
            // For pass 3 with count 5 the counter runs from 3 << 32 to (3 << 32) + 5; the low half
            // is then 5 and claiming stops. A thread arriving late leaves here without calling the
            // task.
            if ((next >> 32) != tag || (next & kLowHalf) >= count)
                return;
        } while (!m_uiNext.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel));
        const auto index = static_cast<unsigned int>(next & kLowHalf);
        try
        {
            task(index, slot);
        }
        catch (...)
        {
            m_Failures[index] = std::current_exception();
        }
        // fetch_add returns the old value: with count 5, the thread that gets 4 finished last. The
        // failure is stored before this step, so the controller sees it once it reads the full
        // count.
        if (m_uiDone.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_PassDone.notify_all();
        }
    }
}

void EAutoWB_BandCrew::Pass(unsigned int count, const Task& task)
{
    if (count == 0)
        return;
    // Every task of the previous pass has finished: nothing else touches
    // the failures or the counters now.
    m_Failures.assign(count, nullptr);
    uint64_t pass = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        pass = ++m_uiPass;
        m_uiCount = count;
        m_pTask = &task;
        // Reset before m_uiNext is released: a thread that claims from the new value also sees the
        // cleared count and failures.
        m_uiDone.store(0, std::memory_order_relaxed);
        m_uiNext.store((pass & kLowHalf) << 32, std::memory_order_release);
        m_uiPublished.store(pass, std::memory_order_release);
    }
    if (m_uiSlots > 1)
        m_PassPublished.notify_all();
    // The controller claims too, so the pass completes even if no other thread wakes in time.
    priClaim(pass, count, task, m_uiControllerSlot);
    if (!SpinUntil([&] { return m_uiDone.load(std::memory_order_acquire) == count; }))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_PassDone.wait(lock, [&] { return m_uiDone.load(std::memory_order_acquire) == count; });
    }
    for (const std::exception_ptr& failure : m_Failures)
        if (failure)
            std::rethrow_exception(failure);
}
} // namespace FPixelProc2
