/*
 * Adds up the time between Start() and Stop() pairs and counts the finished pairs, reading time
 * from a replaceable clock function. A repeated Start(), or a Stop() while nothing is running,
 * changes neither the total nor the count.
 */
#include "FHiResTimer.h"

#include "FHiResTimerClock.h"

struct FHiResTimer::State
{
    double start = 0.0;
    double stop = 0.0;
    double total = 0.0;
    unsigned int intervals = 0;
    bool running = false;
    Clock clock = nullptr;
};

FHiResTimer::FHiResTimer(Clock clock) : m_pState(new State)
{
    m_pState->clock = clock != nullptr ? clock : &FHiResTimerClockNow;
    Clear();
}

FHiResTimer::~FHiResTimer()
{
    delete m_pState;
}

// Resets the measurements but keeps the clock chosen at construction.
void FHiResTimer::Clear()
{
    m_pState->start = 0.0;
    m_pState->stop = 0.0;
    m_pState->total = 0.0;
    m_pState->intervals = 0;
    m_pState->running = false;
}

void FHiResTimer::Start()
{
    if (m_pState->running)
        return;
    m_pState->start = m_pState->clock();
    // Makes Interval() zero until the matching Stop().
    m_pState->stop = m_pState->start;
    m_pState->running = true;
}

void FHiResTimer::Stop()
{
    if (!m_pState->running)
        return;
    m_pState->stop = m_pState->clock();
    m_pState->running = false;
    ++m_pState->intervals;
    m_pState->total += m_pState->stop - m_pState->start;
}

double FHiResTimer::Elapsed() const
{
    return m_pState->clock() - m_pState->start;
}

double FHiResTimer::Interval() const
{
    return m_pState->stop - m_pState->start;
}

double FHiResTimer::Total() const
{
    return m_pState->running ? m_pState->total + Elapsed() : m_pState->total;
}

double FHiResTimer::ClickFreq() const
{
    const double total = Total();
    // Keeps the division below away from zero; 3 finished intervals totalling 1.5 give 2.
    if (m_pState->intervals == 0 || total == 0.0)
        return 0.0;
    return m_pState->intervals / total;
}

double FHiResTimer::Accuracy()
{
    return 0.001;
}
