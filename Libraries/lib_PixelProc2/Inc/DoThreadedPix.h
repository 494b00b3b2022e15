// Band threading: the one place where the pixel library starts threads. A
// pixel pass is cut into row bands, each run on a thread of its own by a band
// function, and the caller waits until every band has finished.
//
// Band split for `rows` rows on `threads` threads: with h = rows / threads,
// band i covers rows i·h to i·h + h − 1 and the last band ends at rows − 1,
// taking the remainder. Bands never hold no rows: with fewer rows than
// threads every row is a band of its own, and 0 rows run nothing.
//
// A band function writes only the rows of its own band, and reads rows
// outside it only from data that no band writes during the pass. Calls of
// DoThreadedPix are independent of one another; a caller whose band
// functions keep state in shared variables runs one pass at a time.
#pragma once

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

// The number of bands of a pass: min(rows, threads), at least 1 thread.
unsigned int CountThreadedPixBands(unsigned int rows, unsigned int threads);
// The rows of band `band` (0 .. count − 1) of a pass, as DoThreadedPix
// splits it.
void GetThreadedPixBandRows(unsigned int rows, unsigned int threads, unsigned int band,
                            unsigned int& firstRow, unsigned int& lastRow);

// Runs `function` once per band and returns when every band has finished.
// A threads count of 0 counts as 1. A single band runs on the calling thread.
//
// Failures: when a thread cannot be started, the bands already started are
// waited for and FExceptionPixelProc2 is thrown. An exception thrown by a
// band function is passed on to the caller once every band has finished (the
// first one, in band order).
void DoThreadedPix(FThreadedPixFunction function, void* arg1, void* arg2, unsigned int rows, void* extra,
                   unsigned int threads);

// The body of one band: calls the band record's function. Returns 0.
int DoThread(FThreadedPixBand* band);
} // namespace FPixelProc2
