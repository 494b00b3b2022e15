#include "FThreadedPixCrewScope.h"

namespace FPixelProc2
{
namespace
{
// The scope whose crew runs the passes of this thread, if any.
thread_local FThreadedPixCrewScope* tInstalledCrewScope = nullptr;

// Puts the thread's scope back once a pass of its crew has ended, however it
// ends.
struct ReinstallCrewScope
{
    FThreadedPixCrewScope* scope;
    ~ReinstallCrewScope() { tInstalledCrewScope = scope; }
};
} // namespace

FThreadedPixCrewScope::FThreadedPixCrewScope() noexcept : m_pPrevious(tInstalledCrewScope)
{
    CPU_ZERO(&m_Cores);
    tInstalledCrewScope = this;
}

FThreadedPixCrewScope::~FThreadedPixCrewScope()
{
    tInstalledCrewScope = m_pPrevious;
    // The crew's destructor ends and joins its threads.
}

unsigned int FThreadedPixCrewScope::StartedThreads() const
{
    return m_pCrew != nullptr ? m_pCrew->StartedThreads() : 0;
}

bool FThreadedPixCrewScope::IsInstalled()
{
    return tInstalledCrewScope != nullptr;
}

bool FThreadedPixCrewScope::RunOnInstalled(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows,
                                           void* extra, unsigned int threads)
{
    FThreadedPixCrewScope* scope = tInstalledCrewScope;
    if (scope == nullptr)
        return false;
    // While the crew runs this pass, a band on this thread that starts a
    // pass of its own gets plain threads: waiting for the busy crew would
    // never end.
    tInstalledCrewScope = nullptr;
    const ReinstallCrewScope reinstall{scope};
    scope->priRun(function, arg1, arg2, rows, extra, threads);
    return true;
}

void FThreadedPixCrewScope::priRun(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows,
                                   void* extra, unsigned int threads)
{
    // A thread keeps the cores it was started with, and the crew counts its
    // threads from the mask of the thread that runs the pass. A crew made
    // under one mask would hold its bands to that mask's cores after the
    // installing thread's mask has changed (a process moved from one core to
    // all, as develop_bench --compare-cores does, then had band threads still
    // on the one core): when the mask is not the one the crew was made
    // under, a new crew is made, whose threads start with the new mask.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const bool known = sched_getaffinity(0, sizeof cores, &cores) == 0;
    if (m_pCrew == nullptr || (known && !CPU_EQUAL(&cores, &m_Cores)))
    {
        // The old crew's threads are joined when it is replaced.
        m_pCrew = std::make_unique<FThreadedPixCrew>();
        m_Cores = cores;
    }
    m_pCrew->Run(function, arg1, arg2, rows, extra, threads);
}
} // namespace FPixelProc2
