#include "DoThreadedPix.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "FIThread.h"
#include "ThreadedPixStarter.h"

namespace FPixelProc2
{
namespace
{
// Band threads are recorded with this priority (the priority is not applied).
constexpr FIThread::Priority kBandPriority = 4;

std::atomic<FThreadStarter> gStarter{&FIThread::Create};

// One band with the slot where its thread leaves an exception.
struct BandSlot
{
    FThreadedPixBand band;
    std::exception_ptr failure;
};

void RunBand(BandSlot& slot)
{
    try
    {
        DoThread(&slot.band);
    }
    catch (...)
    {
        slot.failure = std::current_exception();
    }
}

int BandThread(void* argument)
{
    RunBand(*static_cast<BandSlot*>(argument));
    return 0;
}

// Joins and releases every started thread.
void JoinAll(std::vector<FIThread*>& threads)
{
    for (FIThread*& thread : threads)
        FIThread::Destroy(thread);
    threads.clear();
}
} // namespace

FThreadStarter SetThreadedPixStarter(FThreadStarter starter)
{
    return gStarter.exchange(starter != nullptr ? starter : &FIThread::Create);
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
    firstRow = band * height;
    lastRow = band + 1 == count ? rows - 1 : firstRow + height - 1;
}

int DoThread(FThreadedPixBand* band)
{
    band->m_pFunction(band);
    return 0;
}

void DoThreadedPix(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                   unsigned int threads)
{
    const unsigned int count = CountThreadedPixBands(rows, threads);
    if (count == 0)
        return;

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

    if (count == 1)
    {
        RunBand(slots[0]);
    }
    else
    {
        std::vector<FIThread*> started;
        started.reserve(count);
        const FThreadStarter start = gStarter.load();
        bool startFailed = false;
        for (unsigned int i = 0; i < count && !startFailed; ++i)
        {
            try
            {
                FIThread* thread = start(&BandThread, &slots[i], kBandPriority);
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
        // Joining is the wait: every band's thread has returned afterwards.
        JoinAll(started);
        if (startFailed)
            throw FExceptionPixelProc2("DoThreadedPix: a band thread could not be started.");
    }

    for (unsigned int i = 0; i < count; ++i)
        if (slots[i].failure)
            std::rethrow_exception(slots[i].failure);
}
} // namespace FPixelProc2
