#include "RemoveNoiseFIR.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "DoThreadedPix.h"
#include "FExceptionPixelProc2.h"
#include "FPixelClassFlt32.h"
#include "FString.h"
#include "FWorkBuffer.h"
#include "RemoveNoiseFIRStages.h"

namespace FPixelProc2
{
namespace NoiseFIR
{
namespace
{
// Buffers in image memory: the large ones are whole pages, taken from the
// blocks that earlier passes and images freed where one is held. They are not
// cleared: every pass writes each pixel before any pass reads it.
template <class T>
using Buffer = FWorkBuffer<T>;

template <class T>
Buffer<T> Allocate(std::size_t count)
{
    return Buffer<T>(count);
}

// The working state of the filter: one set for the whole process, made at
// the start of a call and released at its end. gFIRMutex keeps calls apart.
// The images are made as a phase first needs them and given back as soon as
// the last phase that reads them is done, and the float RGB images of the
// passes along the rows are held one section of columns at a time: with
// four sections about 8 bytes a pixel are in use at once (the two mono
// maps while the steering map is made; the steering map with a section of
// the probability and of the log ratio smoothed along the rows; or the
// local mean's probability map with a section of the local mean half done,
// whose blocks are smoothed down the columns one at a time), where the
// whole transposed float RGB image and two mono maps would take 20.
template <class Px>
struct WorkImage
{
    Buffer<Px> buffer;
    std::optional<FPixmapTemplate<Px>> map;

    FPixmapTemplate<Px>* Make(unsigned int cols, unsigned int rows)
    {
        buffer = Allocate<Px>(std::size_t(cols) * rows);
        map.emplace(buffer.get(), static_cast<int>(cols), static_cast<int>(rows), 0);
        return &*map;
    }
    void Drop()
    {
        map.reset();
        buffer.Reset();
    }
};

struct FIRState
{
    unsigned int uiCols = 0;
    unsigned int uiRows = 0;
    int iImgScale = 0;

    // width × height: the gradient of the local mean.
    WorkImage<FPixelClassFlt32Mono> intr;
    // width × height: the steering map.
    WorkImage<FPixelClassFlt32Mono> edgeRef;

    Buffer<float> fLogTbl;
    Buffer<float> fPowTbl;
    // The probability tables of the edge maps; then, once they are given
    // back, the estimates of the final blend.
    Buffer<ExpTblEntry> fExpTbl;
    // The local mean's probability table, which the powered reference's
    // map reads as it takes the larger probability.
    Buffer<ExpTblEntry> fMeanTbl;
    Buffer<uint16_t> fEstimateTbl;

    // The scratch area: the caller's, or one of our own when the caller's
    // is too small.
    Buffer<float> ownScratch;
    float* pfScratchRowBufMono1 = nullptr;
    float* pfScratchRowBufMono2 = nullptr;
    float* pfScratchRowBufMono3 = nullptr;

    void Release() { *this = FIRState(); }
};

std::mutex gFIRMutex;
FIRState gFIR;

// Releases the state however the call ends.
struct StateRelease
{
    ~StateRelease() { gFIR.Release(); }
};

class PhaseClock
{
public:
    explicit PhaseClock(FNoiseFIRPhaseTimes* times) : m_pTimes(times) { Restart(); }
    // Adds the time since the last mark to `slot` and restarts.
    void Mark(double FNoiseFIRPhaseTimes::*slot)
    {
        if (m_pTimes == nullptr)
            return;
        const auto now = std::chrono::steady_clock::now();
        m_pTimes->*slot += std::chrono::duration<double, std::milli>(now - m_Start).count();
        m_Start = now;
    }

private:
    void Restart()
    {
        if (m_pTimes != nullptr)
            m_Start = std::chrono::steady_clock::now();
    }
    FNoiseFIRPhaseTimes* m_pTimes;
    std::chrono::steady_clock::time_point m_Start;
};

void CheckParameters(const Image48* working, const Image48* reference, float p1, float p2, float p3, float locality,
                     float sigmoidOffset, float steepnessRef, float steepnessMean, float edgeMapExponent, float g1,
                     float g2)
{
    if (working == nullptr || reference == nullptr)
        throw FExceptionPixelProc2("RemoveNoiseFIREdgeC1: an image is missing.");
    if (working->GetCols() != reference->GetCols() || working->GetRows() != reference->GetRows())
        throw FExceptionPixelProc2(FString("RemoveNoiseFIREdgeC1: the working image (%d x %d) and the reference "
                                           "(%d x %d) differ in size.",
                                           working->GetCols(), working->GetRows(), reference->GetCols(),
                                           reference->GetRows()));
    if (reference->GetCols() < 3 || reference->GetRows() < 3)
        throw FExceptionPixelProc2(FString("RemoveNoiseFIREdgeC1: the image (%d x %d) is smaller than 3 x 3.",
                                           reference->GetCols(), reference->GetRows()));
    const float all[] = {p1, p2, p3, locality, sigmoidOffset, steepnessRef, steepnessMean, edgeMapExponent, g1, g2};
    for (float v : all)
        if (!std::isfinite(v))
            throw FExceptionPixelProc2("RemoveNoiseFIREdgeC1: a parameter is not a finite number.");
    if (!(p1 > 0.0f && p2 > 0.0f && p3 > 0.0f && locality > 0.0f))
        throw FExceptionPixelProc2("RemoveNoiseFIREdgeC1: the proportions and the locality must be above 0.");
    if (!(g2 > 0.0f))
        throw FExceptionPixelProc2("RemoveNoiseFIREdgeC1: the second output gain must be above 0.");
    if (ImgScale(g2) < 2)
        throw FExceptionPixelProc2(
            FString("RemoveNoiseFIREdgeC1: the second output gain %g leaves a value scale below 2.", double(g2)));
}

// Points the three row buffers into the caller's scratch area, or into one
// of our own when the caller's is missing, misaligned or smaller than the
// three regions (forward sums, backward sums and weights of the plain
// filter's normalisation).
void SetUpScratch(void* scratch, unsigned int scratchBytes)
{
    const std::size_t longer = std::max(gFIR.uiCols, gFIR.uiRows);
    const std::size_t regionBytes = kScratchRegionBytes * longer;
    float* area = static_cast<float*>(scratch);
    if (scratch == nullptr || scratchBytes < kScratchRegions * regionBytes ||
        reinterpret_cast<std::uintptr_t>(scratch) % alignof(float) != 0)
    {
        gFIR.ownScratch = Allocate<float>(kScratchRegions * regionBytes / sizeof(float));
        area = gFIR.ownScratch.get();
    }
    const std::size_t regionFloats = regionBytes / sizeof(float);
    gFIR.pfScratchRowBufMono1 = area;
    gFIR.pfScratchRowBufMono2 = area + regionFloats;
    gFIR.pfScratchRowBufMono3 = area + 2 * regionFloats;
}

void AllocateTables()
{
    gFIR.fLogTbl = Allocate<float>(static_cast<std::size_t>(gFIR.iImgScale));
    gFIR.fPowTbl = Allocate<float>(uiNumPowTblEntries);
    gFIR.fExpTbl = Allocate<ExpTblEntry>(uiNumExpTblEntries);
}
} // namespace
} // namespace NoiseFIR

void RemoveNoiseFIREdgeC1(FPixmapTemplate<FPixelClass48SRGB>* working, FPixmapTemplate<FPixelClass48SRGB>* reference,
                          float p1, float p2, float p3, float locality, float sigmoidOffset, float steepnessRef,
                          float steepnessMean, float edgeMapExponent, unsigned int iterations, float g1, float g2,
                          void* scratch, unsigned int scratchBytes)
{
    RemoveNoiseFIREdgeC1(working, reference, p1, p2, p3, locality, sigmoidOffset, steepnessRef, steepnessMean,
                         edgeMapExponent, iterations, g1, g2, scratch, scratchBytes, FNoiseFIRRun{});
}

void RemoveNoiseFIREdgeC1(FPixmapTemplate<FPixelClass48SRGB>* working, FPixmapTemplate<FPixelClass48SRGB>* reference,
                          float p1, float p2, float p3, float locality, float sigmoidOffset, float steepnessRef,
                          float steepnessMean, float edgeMapExponent, unsigned int, float g1, float g2,
                          void* scratch, unsigned int scratchBytes, const FNoiseFIRRun& run)
{
    using namespace NoiseFIR;
    CheckParameters(working, reference, p1, p2, p3, locality, sigmoidOffset, steepnessRef, steepnessMean,
                    edgeMapExponent, g1, g2);
    const unsigned int bands = run.m_uiBands;

    std::lock_guard<std::mutex> lock(gFIRMutex);
    StateRelease release;
    PhaseClock clock(run.m_pTimes);

    // The state and the scratch rows.
    gFIR.uiCols = static_cast<unsigned int>(reference->GetCols());
    gFIR.uiRows = static_cast<unsigned int>(reference->GetRows());
    gFIR.iImgScale = ImgScale(g2);
    AllocateTables();
    SetUpScratch(scratch, scratchBytes);
    const unsigned int cols = gFIR.uiCols;
    const unsigned int rows = gFIR.uiRows;
    float* weights = gFIR.pfScratchRowBufMono3;
    float* forward = gFIR.pfScratchRowBufMono1;
    float* backward = gFIR.pfScratchRowBufMono2;

    // The power table.
    FillPowTable(gFIR.fPowTbl.get(), gFIR.iImgScale, static_cast<double>(edgeMapExponent));
    clock.Mark(&FNoiseFIRPhaseTimes::m_dSetupMs);


    // The no-edge probabilities of the local mean of the powered reference
    // and of the powered reference; the steering map is the larger of both.
    // The local mean is made section by section of columns: its first pass
    // reads the reference through the power table instead of from an image
    // of its own, along the rows, and its second pass, down the columns,
    // follows it section by section, whose gradients are taken before the
    // next section is made. The powered reference's gradient powers the
    // reference's rows as it reads them, three rows at a time. The row
    // weights stay in the weight row; the column weights follow them in its
    // scratch region, which holds 36 floats a pixel of the longer side.
    const float a1 = Decay(p1, cols, rows);
    float* columnWeights = weights + std::max(cols, rows);
    MakeBook(weights, cols, a1, forward, backward);
    MakeBook(columnWeights, rows, a1, forward, backward);
    // The local mean's map is left as gradients with their probability
    // table, which the powered reference's map looks them up in as it
    // takes the larger probability: one pass over the local mean's map
    // fewer.
    MonoMap* intr = gFIR.intr.Make(cols, rows);
    gFIR.fMeanTbl = Allocate<ExpTblEntry>(uiNumExpTblEntries);
    // It clamps both images as it first reads them.
    MakeLocalMeanEdgeMap(intr, PowerSource{reference, gFIR.fPowTbl.get()}, weights, columnWeights, a1, locality,
                         steepnessMean, sigmoidOffset, gFIR.fMeanTbl.get(), bands, run.m_uiSections,
                         BindImages{{working, reference}, gFIR.iImgScale}, true);
    clock.Mark(&FNoiseFIRPhaseTimes::m_dLocalMeanMs);
    MonoMap* edgeRef = gFIR.edgeRef.Make(cols, rows);
    MakeEdgeMap(edgeRef, PowerSource{reference, gFIR.fPowTbl.get()}, locality, steepnessRef, sigmoidOffset,
                gFIR.fExpTbl.get(), bands, intr, gFIR.fMeanTbl.get());
    gFIR.intr.Drop();
    gFIR.fMeanTbl.Reset();
    clock.Mark(&FNoiseFIRPhaseTimes::m_dEdgeMapsMs);

    // The weights of the probability's smoothing along the rows and down
    // the columns, which the steered passes make section by section with
    // them (the steering map smoothed along the rows, then down the columns
    // block by block where it lies), in the weight row and after it.
    const float a2 = Decay(p2, cols, rows);
    MakeBook(weights, cols, a2, forward, backward);
    MakeBook(columnWeights, rows, a2, forward, backward);
    clock.Mark(&FNoiseFIRPhaseTimes::m_dProbabilityMs);

    // The final tables: the power table is filled again, and the estimates
    // take a table of 16-bit entries of their own, half the size of the
    // probability table, which has no reader left.
    gFIR.fExpTbl.Reset();
    gFIR.fEstimateTbl = Allocate<uint16_t>(uiNumExpTblEntries);
    FillFinalTables(gFIR.fPowTbl.get(), gFIR.fEstimateTbl.get(), gFIR.iImgScale);
    clock.Mark(&FNoiseFIRPhaseTimes::m_dFinalMs);

    // The log ratio of working to reference, smoothed steered by the
    // steering map along the rows, then down the columns, where each
    // smoothed block is blended into the working image with the
    // probability smoothed down the same columns: section by section of
    // columns.
    FillLogTable(gFIR.fLogTbl.get(), gFIR.iImgScale);
    const float a3 = Decay(p3, cols, rows);
    FIR_RGB_Final(working, reference, edgeRef, a3, a2, weights, columnWeights,
                  FinalTables{gFIR.fLogTbl.get(), gFIR.fPowTbl.get(), gFIR.fEstimateTbl.get()}, g1, g2, bands,
                  run.m_uiSections);
    clock.Mark(&FNoiseFIRPhaseTimes::m_dSteeredMs);
    // StateRelease frees everything.
}
} // namespace FPixelProc2
