// Band threading: the one place where the pixel library starts threads. A
// pixel pass is cut into row bands, each run by a band function, and the
// caller waits until every band has finished.
//
// The bands of a pass run on as many threads as the process may use cores
// (its affinity mask), at most one per band: the calling thread and t − 1
// started threads each take the next band not yet taken, in band order,
// until none is left, so that a thread slowed by other processes leaves its
// share to the others. The split into bands depends only on the rows and
// the threads asked for, never on the cores, so a pass gives the same
// result on any machine; eight bands on a process pinned to two cores run
// on two threads instead of contending for them. A pass whose result does
// not depend on its split asks for kFineBands: every count of cores up to
// eight then gets an even share of them.
//
// Band split for `rows` rows on `threads` threads: with h = rows / threads,
// band i covers rows i·h to i·h + h − 1 and the last band ends at rows − 1,
// taking the remainder. A pass asking for kFineBands is cut evenly instead:
// the first rows % kFineBands bands take h + 1 rows, the others h, so the
// band taken last is no longer than the rest (the remainder of 500 rows
// would otherwise make it three times as long as the others). Bands never
// hold no rows: with fewer rows than threads every row is a band of its
// own, and 0 rows run nothing.
//
// A band function writes only the rows of its own band, and reads rows
// outside it only from data that no band writes during the pass. Calls of
// DoThreadedPix are independent of one another; a caller whose band
// functions keep state in shared variables runs one pass at a time.
#pragma once

#include <memory>

struct FThreadedPixBand;

// A band function: reads the arguments and the row range of its record.
using FThreadedPixFunction = void (*)(FThreadedPixBand* band);

// What one band receives.
struct FThreadedPixBand
{
    FThreadedPixFunction m_pFunction = nullptr;
    void* m_pArg1 = nullptr;
    void* m_pArg2 = nullptr;
    unsigned int m_uiFirstRow = 0;
    unsigned int m_uiLastRow = 0;  // inclusive
    void* m_pExtra = nullptr;
};

namespace FPixelProc2
{
// The passes of the raw engine use this many bands.
inline constexpr unsigned int kThreadedPixBands = 8;
// Passes whose result is the same however their rows are cut use this many:
// a multiple of 1, 2, 3, 4, 6 and 8 usable cores, and small enough that a
// band's own set-up stays a small part of its work.
inline constexpr unsigned int kFineBands = 48;

// The cores the calling thread may run on (its affinity mask; the machine's
// count where the mask cannot be read), at least 1.
unsigned int UsableCores();
// The threads a pass of `rows` rows cut for `threads` runs on: the bands,
// at most the usable cores.
unsigned int CountThreadedPixThreads(unsigned int rows, unsigned int threads);

// The number of bands of a pass: min(rows, threads), at least 1 thread.
unsigned int CountThreadedPixBands(unsigned int rows, unsigned int threads);
// The rows of band `band` (0 .. count − 1) of a pass, as DoThreadedPix
// splits it.
void GetThreadedPixBandRows(unsigned int rows, unsigned int threads, unsigned int band,
                            unsigned int& firstRow, unsigned int& lastRow);
// The band (0 .. count − 1) whose first row is `firstRow`, of a pass of
// `rows` rows cut for `threads` as DoThreadedPix cuts it.
unsigned int GetThreadedPixBandOf(unsigned int rows, unsigned int threads, unsigned int firstRow);

// Runs `function` once per band and returns when every band has finished.
// A threads count of 0 counts as 1. A single band, or a process with one
// usable core, runs every band on the calling thread. The band threads are
// started for the pass and joined at its end, unless an
// FThreadedPixCrewScope is installed on the calling thread: the pass then
// runs on the scope's kept threads, with the crew's failure rules.
//
// Failures: when a thread cannot be started, no band begins afterwards,
// the bands already begun by the threads started are waited for (the
// calling thread begins none) and FExceptionPixelProc2 is thrown. An exception thrown by a band function is
// passed on to the caller once every band has finished (the first one, in
// band order).
void DoThreadedPix(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                   unsigned int threads);

// The body of one band: calls the band record's function. Returns 0.
int DoThread(FThreadedPixBand* band);

// True while the calling thread runs a band of a pass (its own pass's or
// another thread's).
bool InThreadedPixBand();

// Band threads kept between passes, for callers that run many short passes
// (a frame 30 times a second), where starting and ending the threads of
// every pass would cost more than its bands. Run cuts and runs a pass
// exactly as DoThreadedPix does, on the same number of threads, but its
// threads are started at the first pass that needs them and then wait for
// the next pass until the crew is destroyed, which ends and joins them.
// One pass at a time: Run waits for a pass running from another thread.
//
// Failures as DoThreadedPix's: when a thread cannot be started, the pass
// runs no band and FExceptionPixelProc2 is thrown (the threads started
// stay in the crew); a band function's exception reaches the caller once
// every band has finished.
class FThreadedPixCrew
{
public:
    FThreadedPixCrew();
    ~FThreadedPixCrew();
    FThreadedPixCrew(const FThreadedPixCrew&) = delete;
    FThreadedPixCrew& operator=(const FThreadedPixCrew&) = delete;

    void Run(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
             unsigned int threads);
    // The threads started so far (besides the caller's).
    unsigned int StartedThreads() const;

    struct State;  // of the source file

private:
    std::unique_ptr<State> m_pState;
};
} // namespace FPixelProc2
