// A manager for tests: it takes any request into state 1 and keeps it there
// until the test finishes it, or until it has been driven by a given number
// of Idle calls (a slow manager). Counts its Request and Idle calls, and
// those that began while another of them was still running in another
// thread (a manager driven by two threads at once).
#pragma once

#include "CallOverlaps.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"

#include <atomic>
#include <vector>

class FakeManager : public FIPManager
{
public:
    // idlesToFinish 0: only Finish ends a request. `log`, when given,
    // receives every request taken, across all fakes that share it.
    explicit FakeManager(int idlesToFinish = 0, std::vector<FIPManagerRequest*>* log = nullptr)
        : m_iIdlesToFinish(idlesToFinish), m_pLog(log)
    {
    }

    bool IsBusy() override { return m_pRequest != nullptr; }

    void Idle() override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        m_iIdles.fetch_add(1);
        if (m_pRequest != nullptr && m_iIdlesToFinish > 0 && ++m_iIdlesThisRequest >= m_iIdlesToFinish)
            Finish();
    }

    void Request(FIPManagerRequest* r) override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        if (r == nullptr)
            return;
        m_Served.push_back(r);
        if (m_pRequest != nullptr)
        {
            r->m_Async.Fail(FAsync::kErrBusy, "FakeManager is busy.");
            return;
        }
        m_pRequest = r;
        if (m_pLog != nullptr)
            m_pLog->push_back(r);
        m_iIdlesThisRequest = 0;
        r->m_Async.m_eError.store(FAsync::kNoError);
        r->m_Async.m_eState.store(FAsync::kStateWorking);
    }

    // Ends the request in work with `state`.
    void Finish(FAsync::State state = FAsync::kStateDone)
    {
        if (m_pRequest == nullptr)
            return;
        FIPManagerRequest* r = m_pRequest;
        m_pRequest = nullptr;
        r->m_Async.m_eState.store(state);
    }

    FIPManagerRequest* Current() const { return m_pRequest; }
    int Idles() const { return m_iIdles.load(); }
    int Overlaps() const { return m_Overlaps.Count(); }
    const std::vector<FIPManagerRequest*>& Served() const { return m_Served; }

private:
    int m_iIdlesToFinish;
    std::vector<FIPManagerRequest*>* m_pLog;
    int m_iIdlesThisRequest = 0;
    std::atomic<int> m_iIdles{0};
    CallOverlaps m_Overlaps;
    FIPManagerRequest* m_pRequest = nullptr;
    std::vector<FIPManagerRequest*> m_Served;
};
