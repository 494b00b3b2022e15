// Band threads kept for every pass a thread runs while the scope is
// installed on it. A thread that runs many passes one after another (a
// development: a hundred passes of a picture, many of them a few
// milliseconds long) would otherwise start and join the threads of each
// pass; while a scope is installed, DoThreadedPix runs the calling thread's
// passes on the scope's crew (an FThreadedPixCrew), cut and run on the
// same number of threads as before, so that their results do not change.
// Threads without a scope, and the crew's own threads, run plain passes.
//
// A scope is installed on the thread that makes it and removed when it is
// destroyed, which ends and joins its crew's threads; scopes are destroyed
// on the thread that made them, the latest first. A band run by the
// installing thread during a pass of the crew runs a pass of its own as a
// plain one (the crew runs one pass at a time).
//
// Failures as FThreadedPixCrew's: when a band thread cannot be started the
// pass runs no band and FExceptionPixelProc2 is thrown; a band function's
// exception reaches the caller once every band has finished.
#pragma once

#include <sched.h>

#include <memory>

#include "DoThreadedPix.h"

namespace FPixelProc2
{
class FThreadedPixCrewScope
{
public:
    FThreadedPixCrewScope() noexcept;
    ~FThreadedPixCrewScope();
    FThreadedPixCrewScope(const FThreadedPixCrewScope&) = delete;
    FThreadedPixCrewScope& operator=(const FThreadedPixCrewScope&) = delete;

    // The threads its crew has started (besides the installing thread).
    unsigned int StartedThreads() const;

    // Runs a pass as DoThreadedPix cuts it on the crew of the scope
    // installed on the calling thread and returns true; returns false and
    // runs nothing when the thread has none.
    static bool RunOnInstalled(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows,
                               void* extra, unsigned int threads);
    // True when the calling thread has a scope installed (its passes run on
    // kept threads).
    static bool IsInstalled();

private:
    void priRun(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                unsigned int threads);

    FThreadedPixCrewScope* m_pPrevious;
    std::unique_ptr<FThreadedPixCrew> m_pCrew;  // made at the first pass
    cpu_set_t m_Cores;                          // the installing thread's mask when the crew was made
};
} // namespace FPixelProc2
