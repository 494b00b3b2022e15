// Engine stages on a 5472 x 3648 raw image, against their floors in the same
// run:
// - a stage-1 request (linearisation through 16384-entry curves, dark
//   subtraction with column offsets, levels of the shield area) through the
//   engine's worker: the target is at most 3 times the memcpy floor of the
//   48-bit image;
// - stage-2 step 0, the row correction with a neutral polynomial (flare,
//   row offsets from the shields, column filter and its square, segment
//   boundaries, drift and a 33-column spatial gain table): at most 4 times
//   the memcpy floor;
// - stage-2 step 4, the despeckle on 8 bands: at most 0.65 times the same
//   despeckle on one band (with 2 or more cores);
// - stage-2 step 10, the colour transform into RIMM with its copy of the
//   image before the matrix for the FIR step: at most 5 times the memcpy
//   floor.
// The stage-2 steps are timed by the stage's own step clock, without the
// set-up; "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "BenchFloors.h"
#include "Despeckle.h"
#include "FCamdata.h"
#include "FColorMatrixUtils.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage2.h"
#include "FIPEngine2.h"
#include "FStage2Process.h"
#include "Support/CamdataBuilder.h"
#include "Stage2Harness.h"

namespace
{
using namespace benchfloors;

constexpr int kCurveEntries = 16384;

std::vector<uint8_t> Stage1Calibration()
{
    lvtest::CamdataBuilder b;
    std::vector<double> curves;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < kCurveEntries; ++v)
            curves.push_back(v * (2.0 + 0.1 * c) / 4.0);
    b.Matrix("LinLUTs", lvtest::CamElem::Int16, {3, kCurveEntries}, curves);
    b.Matrix("RawOffsetSourceRows", lvtest::CamElem::UInt32, {3}, {0, 99, 1});
    b.Scalar("RawOffsetFilterShift", lvtest::CamElem::UInt32, 4);
    b.Matrix("RawSaturationLevel", lvtest::CamElem::Int16, {3}, {16000, 16000, 16000});
    b.Matrix("DarkShieldTop", lvtest::CamElem::Int32, {4}, {0, 0, kImageCols - 1, 99});
    return b.BuildFile(lvtest::CamOrder::Little);
}

void BM_Stage1Request(benchmark::State& state)
{
    // Sensor counts below the curves' size; a dark frame of small values.
    std::vector<uint16_t> raw = MakeImage48(kImageCols, kImageRows);
    std::vector<uint16_t> dark(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        raw[i] = uint16_t(raw[i] >> 2);
        dark[i] = uint16_t(64 + (i * 7) % 31);
    }
    std::vector<FPixelClass48SRGB> out(std::size_t(kImageCols) * kImageRows);
    const FPixmapTemplate<FPixelClass48RGB> rawMap(raw.data(), kImageCols, kImageRows, 0);
    const FPixmapTemplate<FPixelClass48RGB> darkMap(dark.data(), kImageCols, kImageRows, 0);
    FPixmapTemplate<FPixelClass48SRGB> outMap(out.data(), kImageCols, kImageRows, 0);
    const std::vector<uint8_t> calibration = Stage1Calibration();
    FCamdata camdata(calibration.data(), calibration.size());
    FIPEngine2 engine;

    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        FIPERequestStage1 r;
        r.m_pRawImage = &rawMap;
        r.m_pDarkImage = &darkMap;
        r.m_pOutImage = &outMap;
        r.m_pCambData = &camdata;
        engine.Request(&r);
        while (r.m_Async.m_eState.load() == FAsync::kStateWorking)
            engine.Idle();
        if (r.m_Async.m_eState.load() != FAsync::kStateDone)
            state.SkipWithError("stage 1 failed");
    });
}
BENCHMARK(BM_Stage1Request)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Step `step` of stage 2 alone on the source pixels: its seconds by the
// stage's clock, or -1 when it did not run.
double RunStep(lvtest::Stage2Harness& h, const std::vector<FPixelClass48SRGB>& source, uint32_t step)
{
    h.Image() = source;
    FIPERequestStage2& r = h.Request();
    r.m_Async.m_eState.store(FAsync::kStateWorking);
    r.m_StageResume[0] = FIPERequest::kStage2ResumeTag;
    r.m_StageResume[1] = step;
    r.m_StageResume[2] = 0;
    const auto process = h.Run(FStage2Process::NextStep(step, false));
    return (process->StepsRun() & (1u << step)) != 0 ? process->StepSeconds()[step] : -1.0;
}

// Reports the median of the times that `step` returns against the floor.
template <class Step>
void StepAgainstFloor(benchmark::State& state, double floorSeconds, Step&& step)
{
    std::vector<double> times;
    for (auto _ : state)
    {
        const double seconds = step();
        if (seconds < 0.0)
        {
            state.SkipWithError("the step did not run");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    ReportAgainstFloor(state, times, floorSeconds);
}

lvtest::CamdataBuilder Stage2Calibration()
{
    lvtest::CamdataBuilder b;
    const auto rect = [&](const char* name, double l, double t, double r, double bo) {
        b.Matrix(name, lvtest::CamElem::Int32, {4}, {l, t, r - 1, bo - 1});
    };
    rect("ActiveImageArea", 32, 16, kImageCols - 32, kImageRows - 16);
    rect("DarkShieldTop", 0, 0, kImageCols, 12);
    rect("DarkShieldBottom", 0, kImageRows - 12, kImageCols, kImageRows);
    b.Matrix("DarkShieldColRange", lvtest::CamElem::UInt32, {2, 2}, {2, 20, kImageCols - 21, kImageCols - 3});
    b.Matrix("ColumnFilterRGB", lvtest::CamElem::Float32, {3}, {0.02, 0.015, 0.02});
    b.Matrix("ColumnFilterSquareRGB", lvtest::CamElem::Float32, {3}, {0.001, 0.001, 0.001});
    b.Scalar("SegmentCapacitance", lvtest::CamElem::Float32, 0.01);
    b.Scalar("SegmentChargeFeedThrough", lvtest::CamElem::Float32, 0.5);
    b.Scalar("SegmentBoundaryInterval", lvtest::CamElem::Int32, 16);
    b.Matrix("FlareFactor", lvtest::CamElem::Float32, {3}, {0.001, 0.001, 0.002});
    std::vector<double> gains;
    for (int i = 0; i < 3 * 33; ++i)
        gains.insert(gains.end(), {1.0 + 0.01 * (i % 5), 1.0, 1.02 - 0.005 * (i % 3)});
    b.Matrix("SpatialGain", lvtest::CamElem::Float32, {3, 33, 3}, gains);
    return b;
}

void BM_Stage2CorrectionProcess(benchmark::State& state)
{
    const std::vector<FPixelClass48SRGB> source = MakeWorkingImage(kImageCols, kImageRows);
    lvtest::Stage2Harness h(kImageCols, kImageRows, Stage2Calibration(), {{"SHUTTER", "0.01"}});
    StepAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] { return RunStep(h, source, 0); });
}
BENCHMARK(BM_Stage2CorrectionProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_Stage2Despeckle(benchmark::State& state)
{
    // The floor starts from the same pixels as the step each time.
    const std::vector<FPixelClass48SRGB> source = MakeWorkingImage(kImageCols, kImageRows);
    std::vector<FPixelClass48SRGB> copy = source;
    FPixmapTemplate<FPixelClass48SRGB> single(copy.data(), kImageCols, kImageRows, 0);
    std::vector<double> floorTimes;
    for (int run = 0; run < 5; ++run)
    {
        copy = source;
        const auto start = std::chrono::steady_clock::now();
        FPixelProc2::DespeckleThreaded(&single, false, 1);
        floorTimes.push_back(SecondsSince(start));
    }
    const double oneBand = Median(floorTimes);
    lvtest::Stage2Harness h(kImageCols, kImageRows, Stage2Calibration(), {{"SHUTTER", "0.01"}});
    StepAgainstFloor(state, oneBand, [&] { return RunStep(h, source, 4); });
    state.counters["bands"] = double(FPixelProc2::kThreadedPixBands);
    state.counters["cores"] = double(Cores());
}
BENCHMARK(BM_Stage2Despeckle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_Stage2ColorTransform(benchmark::State& state)
{
    // A linear-sRGB camera with a neutral of its own; the FIR step on, so
    // the step keeps its copy before the matrix.
    const FColorMatrix camera = FColorMatrixUtils::CalculateInverse(
        FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65));
    lvtest::CamdataBuilder b;
    std::vector<double> elements;
    for (const auto& row : camera.m)
        elements.insert(elements.end(), row, row + 3);
    b.Matrix("CamToXYZ", lvtest::CamElem::Float32, {3, 3}, elements);
    b.Matrix("RGBNeutral", lvtest::CamElem::Float32, {3}, {0.8, 1.0, 0.7});
    const std::vector<FPixelClass48SRGB> source = MakeWorkingImage(kImageCols, kImageRows);
    lvtest::Stage2Harness h(kImageCols, kImageRows, b, {{"WB_DESC", "Daylight"}});
    StepAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] { return RunStep(h, source, 10); });
}
BENCHMARK(BM_Stage2ColorTransform)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

const int gContext = (ReportMachine(), 0);
} // namespace
