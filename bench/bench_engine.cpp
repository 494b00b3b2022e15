// The cost of handing a request to the raw engine's worker and seeing it end:
// 1000 engine requests through a procedure that ends at once, each submitted
// and then polled with Idle, against the floor of a mutex and condition
// variable ping-pong between two threads. Each pass measures the mean of
// both, the floor first; reports the median pass's mean round trip of each in
// microseconds and their ratio (engine / floor).
#include <benchmark/benchmark.h>

#include "BenchFloors.h"
#include "FIPEngine2.h"
#include "FIPERequestRotate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kRequests = 1000;
using Clock = std::chrono::steady_clock;

// Mean seconds from Request to the state leaving 1, over kRequests requests;
// -1 when a request did not end in state 2.
double EngineRoundTrip(FIPEngine2& engine)
{
    FIPERequestRotate r;
    double total = 0.0;
    for (int i = 0; i < kRequests; ++i)
    {
        const Clock::time_point start = Clock::now();
        engine.Request(&r);
        while (r.m_Async.m_eState.load() == FAsync::kStateWorking)
            engine.Idle();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (r.m_Async.m_eState.load() != FAsync::kStateDone)
            return -1.0;
    }
    return total / kRequests;
}

// Two threads handing a turn back and forth under one mutex, with one
// condition variable for each direction (a single shared one adds wake-ups
// of the wrong thread and is no floor).
class PingPong
{
public:
    PingPong()
        : m_Partner([this] {
              for (;;)
              {
                  std::unique_lock<std::mutex> lock(m_Mutex);
                  m_ToPartner.wait(lock, [this] { return m_iTurn != 0; });
                  if (m_iTurn < 0)
                      return;
                  m_iTurn = 0;
                  lock.unlock();
                  m_ToCaller.notify_one();
              }
          })
    {
    }
    ~PingPong()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_iTurn = -1;
        }
        m_ToPartner.notify_one();
        m_Partner.join();
    }

    // Mean seconds of one round trip over kRequests.
    double RoundTrip()
    {
        double total = 0.0;
        for (int i = 0; i < kRequests; ++i)
        {
            const Clock::time_point start = Clock::now();
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_iTurn = 1;
            }
            m_ToPartner.notify_one();
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_ToCaller.wait(lock, [this] { return m_iTurn == 0; });
            }
            total += std::chrono::duration<double>(Clock::now() - start).count();
        }
        return total / kRequests;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_ToPartner;
    std::condition_variable m_ToCaller;
    int m_iTurn = 0;  // 1: the partner's turn, 0: ours, -1: stop
    std::thread m_Partner;
};

void BM_EngineRequest(benchmark::State& state)
{
    FIPEngine2 engine;
    engine.SetProcedure(FIPERequest::kRotate,
                        [](FIPERequest* r) { r->m_Async.m_eState.store(FAsync::kStateDone); });
    PingPong pingPong;
    // Warm both paths up before measuring.
    pingPong.RoundTrip();
    EngineRoundTrip(engine);

    // Each pass gives the mean of 1000 round trips of each; the median pass
    // keeps a pass that another process on the machine stalled from deciding
    // the figures.
    std::vector<double> floors;
    std::vector<double> engines;
    for (auto _ : state)
    {
        floors.push_back(pingPong.RoundTrip());
        engines.push_back(EngineRoundTrip(engine));
        if (engines.back() < 0.0)
        {
            state.SkipWithError("an engine request did not end in state 2");
            return;
        }
    }
    const double floor = benchfloors::Median(floors);
    const double engineTime = benchfloors::Median(engines);
    state.counters["engine_us"] = engineTime * 1e6;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["ratio"] = engineTime / floor;
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_EngineRequest)->Unit(benchmark::kMillisecond)->Iterations(21);
}  // namespace
