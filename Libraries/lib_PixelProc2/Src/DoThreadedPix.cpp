#include "DoThreadedPix.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "FIThread.h"
#include "FThreadedPixCrewScope.h"
#include "ThreadedPixStarter.h"

namespace FPixelProc2
{
// The pass types have a name of their own rather than none: the crew's
// state, a class of the header, holds a pointer to a pass.
namespace ThreadedPixPass
{
// One band with the slot where its thread leaves an exception.
struct BandSlot
{
    FThreadedPixBand band;
    std::exception_ptr failure;
};

// The bands of a pass, taken in band order by whichever of its threads is
// free: a thread that another process holds up leaves its bands to the
// others instead of keeping the pass waiting for bands nobody else may take.
// Once the pass is abandoned no band begins.
struct Pass
{
    BandSlot* slots;
    unsigned int count;
    std::atomic<unsigned int> next{0};
    std::atomic<bool> abandoned{false};
};
} // namespace ThreadedPixPass

namespace
{
using ThreadedPixPass::BandSlot;
using ThreadedPixPass::Pass;

// Band threads are recorded with this priority (the priority is not applied).
constexpr FIThread::Priority kBandPriority = 4;

std::atomic<FThreadStarter> gStarter{&FIThread::Create};
std::atomic<unsigned int> gCores{0};

// The bands the calling thread is running, one within another.
thread_local unsigned int tBandDepth = 0;

void RunBand(BandSlot& slot)
{
    ++tBandDepth;
    try
    {
        DoThread(&slot.band);
    }
    catch (...)
    {
        slot.failure = std::current_exception();
    }
    --tBandDepth;
}

void RunBands(Pass& pass)
{
    while (!pass.abandoned.load(std::memory_order_relaxed))
    {
        const unsigned int i = pass.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= pass.count)
            return;
        RunBand(pass.slots[i]);
    }
}

int PassThread(void* argument)
{
    RunBands(*static_cast<Pass*>(argument));
    return 0;
}

// Joins and releases every started thread.
void JoinAll(std::vector<FIThread*>& threads)
{
    for (FIThread*& thread : threads)
        FIThread::Destroy(thread);
    threads.clear();
}

// The `count` bands of a pass over `rows` rows, cut as the band count asks.
std::unique_ptr<BandSlot[]> MakeBandSlots(unsigned int count, FThreadedPixFunction function, void* arg1, void* arg2,
                                          unsigned int rows, void* extra, unsigned int threads)
{
    std::unique_ptr<BandSlot[]> slots(new BandSlot[count]);
    for (unsigned int i = 0; i < count; ++i)
    {
        FThreadedPixBand& band = slots[i].band;
        band.m_pFunction = function;
        band.m_pArg1 = arg1;
        band.m_pArg2 = arg2;
        band.m_pExtra = extra;
        GetThreadedPixBandRows(rows, threads, i, band.m_uiFirstRow, band.m_uiLastRow);
    }
    return slots;
}
} // namespace

FThreadStarter SetThreadedPixStarter(FThreadStarter starter)
{
    return gStarter.exchange(starter != nullptr ? starter : &FIThread::Create);
}

unsigned int SetThreadedPixCores(unsigned int cores)
{
    return gCores.exchange(cores);
}

unsigned int UsableCores()
{
    if (const unsigned int cores = gCores.load())
        return cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned int>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned int CountThreadedPixThreads(unsigned int rows, unsigned int threads)
{
    return std::min(CountThreadedPixBands(rows, threads), UsableCores());
}

unsigned int CountThreadedPixBands(unsigned int rows, unsigned int threads)
{
    return std::min(rows, std::max(threads, 1u));
}

void GetThreadedPixBandRows(unsigned int rows, unsigned int threads, unsigned int band, unsigned int& firstRow,
                            unsigned int& lastRow)
{
    const unsigned int count = CountThreadedPixBands(rows, threads);
    const unsigned int height = count != 0 ? rows / count : 0;
    if (threads == kFineBands && count != 0)
    {
        // The first rows % count bands take one row more: a pass taken in
        // band order then ends with a band no longer than the others.
        const unsigned int longer = rows % count;
        firstRow = band * height + std::min(band, longer);
        lastRow = firstRow + height - (band < longer ? 0 : 1);
        return;
    }
    firstRow = band * height;
    lastRow = band + 1 == count ? rows - 1 : firstRow + height - 1;
}

unsigned int GetThreadedPixBandOf(unsigned int rows, unsigned int threads, unsigned int firstRow)
{
    const unsigned int count = CountThreadedPixBands(rows, threads);
    if (count == 0)
        return 0;
    const unsigned int height = rows / count;
    if (threads == kFineBands)
    {
        // The longer bands come first.
        const unsigned int longer = rows % count;
        const unsigned int longerRows = longer * (height + 1);
        return firstRow < longerRows ? firstRow / (height + 1) : longer + (firstRow - longerRows) / height;
    }
    return std::min(firstRow / height, count - 1);
}

bool InThreadedPixBand()
{
    return tBandDepth != 0;
}

int DoThread(FThreadedPixBand* band)
{
    band->m_pFunction(band);
    return 0;
}

void DoThreadedPix(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                   unsigned int threads)
{
    // A thread with kept band threads runs its passes on them.
    if (FThreadedPixCrewScope::RunOnInstalled(function, arg1, arg2, rows, extra, threads))
        return;
    const unsigned int count = CountThreadedPixBands(rows, threads);
    if (count == 0)
        return;

    std::unique_ptr<BandSlot[]> slots = MakeBandSlots(count, function, arg1, arg2, rows, extra, threads);
    Pass pass{slots.get(), count};

    // The calling thread takes bands too, once it has started the others.
    const unsigned int workers = std::min(count, UsableCores());
    if (workers > 1)
    {
        std::vector<FIThread*> started;
        started.reserve(workers - 1);
        const FThreadStarter start = gStarter.load();
        bool startFailed = false;
        for (unsigned int k = 1; k < workers && !startFailed; ++k)
        {
            try
            {
                FIThread* thread = start(&PassThread, &pass, kBandPriority);
                if (thread == nullptr)
                    startFailed = true;
                else
                    started.push_back(thread);
            }
            catch (...)
            {
                startFailed = true;
            }
        }
        if (startFailed)
            pass.abandoned.store(true);
        else
            RunBands(pass);
        // Joining is the wait: every thread has returned afterwards.
        JoinAll(started);
        if (startFailed)
            throw FExceptionPixelProc2("DoThreadedPix: a band thread could not be started.");
    }
    else
    {
        RunBands(pass);
    }

    for (unsigned int i = 0; i < count; ++i)
        if (slots[i].failure)
            std::rethrow_exception(slots[i].failure);
}

// The crew's threads wait for a new pass (a new generation), take its bands
// with the caller when the pass has a seat for them, and report back.
struct FThreadedPixCrew::State
{
    std::mutex runMutex;  // one pass at a time
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    unsigned long generation = 0;
    bool stopping = false;
    Pass* pass = nullptr;      // the pass in progress
    unsigned int workers = 0;  // threads of the pass in progress, the caller's among them
    unsigned int pending = 0;  // crew threads still taking its bands
    std::vector<FIThread*> threads;
    // What each thread runs by, kept apart from the vector that grows.
    struct Seat
    {
        State* state;
        unsigned int index;        // takes bands of a pass with at least index + 1 threads
        unsigned long generation;  // the last pass before it started
    };
    std::vector<std::unique_ptr<Seat>> seats;
};

namespace
{
int CrewThread(void* argument)
{
    const auto* seat = static_cast<const FThreadedPixCrew::State::Seat*>(argument);
    FThreadedPixCrew::State& state = *seat->state;
    const unsigned int index = seat->index;
    // The pass that starts the thread comes after this generation, however
    // late the thread first runs.
    unsigned long seen = seat->generation;
    for (;;)
    {
        Pass* pass = nullptr;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.wake.wait(lock, [&] { return state.stopping || state.generation != seen; });
            if (state.stopping)
                return 0;
            seen = state.generation;
            if (index >= state.workers)
                continue;
            pass = state.pass;
        }
        RunBands(*pass);
        std::lock_guard<std::mutex> lock(state.mutex);
        if (--state.pending == 0)
            state.done.notify_all();
    }
}
} // namespace

FThreadedPixCrew::FThreadedPixCrew() : m_pState(std::make_unique<State>())
{
}

FThreadedPixCrew::~FThreadedPixCrew()
{
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->stopping = true;
    }
    m_pState->wake.notify_all();
    JoinAll(m_pState->threads);
}

unsigned int FThreadedPixCrew::StartedThreads() const
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return static_cast<unsigned int>(m_pState->threads.size());
}

void FThreadedPixCrew::Run(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                           unsigned int threads)
{
    const unsigned int count = CountThreadedPixBands(rows, threads);
    if (count == 0)
        return;
    State& state = *m_pState;
    std::lock_guard<std::mutex> run(state.runMutex);

    std::unique_ptr<BandSlot[]> slots = MakeBandSlots(count, function, arg1, arg2, rows, extra, threads);
    const unsigned int workers = std::min(count, UsableCores());
    Pass pass{slots.get(), count};

    // Crew threads 0 .. workers − 2 take bands with the calling thread.
    const FThreadStarter start = gStarter.load();
    while (state.threads.size() + 1 < workers)
    {
        const auto index = static_cast<unsigned int>(state.threads.size() + 1);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.seats.push_back(std::make_unique<State::Seat>(State::Seat{&state, index, state.generation}));
        }
        FIThread* thread = nullptr;
        try
        {
            thread = start(&CrewThread, state.seats.back().get(), kBandPriority);
        }
        catch (...)
        {
            thread = nullptr;
        }
        if (thread == nullptr)
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.seats.pop_back();
            throw FExceptionPixelProc2("FThreadedPixCrew: a band thread could not be started.");
        }
        std::lock_guard<std::mutex> lock(state.mutex);
        state.threads.push_back(thread);
    }
    if (workers > 1)
    {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.pass = &pass;
            state.workers = workers;
            state.pending = workers - 1;
            ++state.generation;
        }
        state.wake.notify_all();
    }
    RunBands(pass);
    if (workers > 1)
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.done.wait(lock, [&] { return state.pending == 0; });
        state.pass = nullptr;
        state.workers = 0;
    }
    for (unsigned int i = 0; i < count; ++i)
        if (slots[i].failure)
            std::rethrow_exception(slots[i].failure);
}
} // namespace FPixelProc2
