// Engine stages on a 5472 x 3648 raw image, against their floors in the same
// run:
// - a stage-1 request (linearisation through 16384-entry curves, dark
//   subtraction with column offsets, levels of the shield area) through the
//   engine's worker: the target is at most 3 times the memcpy floor of the
//   48-bit image.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchFloors.h"
#include "FCamdata.h"
#include "FIPERequestStage1.h"
#include "FIPEngine2.h"
#include "Support/CamdataBuilder.h"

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

const int gContext = (ReportMachine(), 0);
} // namespace
