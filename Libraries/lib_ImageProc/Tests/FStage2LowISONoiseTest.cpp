// The low-ISO noise steps of stage 2 through the stage-2 harness: the
// values of the three chroma blurs (steps 8, 9 and 12) and of the FIR noise
// removal (step 11) from the calibration, which steps filter the image under
// which keys and skip bits, what the blurs do to colour noise and to grey,
// what step 11 hands to the filter, and a cancel seen after a blur's rows.
#include "FStage2Process.h"

#include "FCamdata.h"
#include "FIPERequestStage2.h"
#include "K7RCalibration.h"
#include "RemoveNoiseFIR.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
using Props = std::vector<std::pair<std::string, std::string>>;

constexpr int kLowISOCols = 48;
constexpr int kLowISORows = 40;
constexpr double kLowISONaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kUnsignedMax = std::numeric_limits<uint32_t>::max();

// Seeded noise of about -1 .. 1 per sample.
double LowISONoise(int x, int y, int c)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h & 0xffff) / 32767.5 - 1.0;
}

// A soft gradient with a vertical edge; `chroma` adds independent noise of
// that amplitude to each channel, `luma` the same noise to all three.
std::vector<FPixelClass48SRGB> LowISOScene(double chroma, double luma, int cols = kLowISOCols,
                                           int rows = kLowISORows)
{
    std::vector<FPixelClass48SRGB> image;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const double base = (x < cols / 2 ? 1200.0 : 2600.0) + 20.0 * (y % kLowISORows);
            const double shared = luma * LowISONoise(x, y, 3);
            int16_t v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = static_cast<int16_t>(std::lround(base + shared + chroma * LowISONoise(x, y, c)));
            image.push_back(FPixelClass48SRGB{v[0], v[1], v[2]});
        }
    return image;
}

// A harness whose resume record starts at `step`: the set-up leaves the
// image as it is and only the steps from `step` on run.
void StartLowISOAt(Stage2Harness& h, uint32_t step, const std::vector<FPixelClass48SRGB>& image)
{
    h.Image() = image;
    h.Request().m_StageResume[0] = FIPERequest::kStage2ResumeTag;
    h.Request().m_StageResume[1] = step;
}

// The spread of the colour differences R - G and B - G over the image.
double ChromaSpread(const std::vector<FPixelClass48SRGB>& image)
{
    double sum[2] = {}, squares[2] = {};
    for (const FPixelClass48SRGB& p : image)
    {
        const double d[2] = {double(p.R) - p.G, double(p.B) - p.G};
        for (int k = 0; k < 2; ++k)
        {
            sum[k] += d[k];
            squares[k] += d[k] * d[k];
        }
    }
    const double n = double(image.size());
    return squares[0] / n - (sum[0] / n) * (sum[0] / n) + squares[1] / n - (sum[1] / n) * (sum[1] / n);
}

// The builder without its blocks of the name.
void Remove(CamdataBuilder& b, const std::string& name)
{
    for (CamdataBuilder::Section& section : b.Sections())
        std::erase_if(section.blocks, [&name](const CamdataBuilder::Block& block) { return block.name == name; });
}

// The builder with the blocks that `more` adds in place of those of the same
// names.
CamdataBuilder With(CamdataBuilder b, const std::function<void(CamdataBuilder&)>& more)
{
    CamdataBuilder extra;
    more(extra);
    for (const CamdataBuilder::Block& block : extra.CurrentSection().blocks)
    {
        Remove(b, block.name);
        b.CurrentSection().blocks.push_back(block);
    }
    return b;
}

// A camera of linear sRGB primaries (its neutral is (1, 1, 1), so every
// channel gain is the same) with the chroma blurs of AddChromaBlur's values
// at `strength` ("ChromaBlur" left out unless `withKey`).
CamdataBuilder BlurCalibration(double strength, bool withKey = true)
{
    CamdataBuilder b;
    if (withKey)
        b.Scalar("ChromaBlur", CamElem::Float32, strength);
    b.Scalar("SpatialDQ", CamElem::Float32, 4.0);
    b.Matrix("ChromaDQ", CamElem::Float32, {3}, {30.0, 30.0, 30.0});
    b.Matrix("CamToXYZ", CamElem::Float32, {3, 3},
             {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920, 0.9503041});
    return b;
}

// --- Values of the chroma blurs ------------------------------------------------------

// A set-up with every value that the blurs read chosen by hand: exposure
// scale 1.5, channel gains (2, 1, 1.5), L x aG 2.6, ISO gain 3.2.
FStage2Setup KnownSetup(bool singular)
{
    FStage2Setup s;
    s.m_fExposureScale = 1.5;
    s.m_cfChannelGains = FColorFloat{2.0, 1.0, 1.5};
    s.m_fLinearAnalogGain = 2.6;
    s.m_iLinearAnalogGainTenths = 26;
    s.m_fISOGain = 3.2;
    s.m_iISOGainTenths = 32;
    s.m_bSingular = singular;
    return s;
}

struct BlurValuesCase
{
    const char* what;
    std::function<void(CamdataBuilder&)> keys;  // replacing the known calibration's
    bool singular;
    uint32_t step;
    uint32_t strength;
    FColorFloat limits;
    uint32_t threshold;
    unsigned short shift;
};

TEST(FStage2LowISONoise, ChromaBlurValuesFollowTheCalibrationAndStayInRange)
{
    // ChromaDQ x 1.5 x gains = (90, 36, 81), mean 69; SpatialDQ 4.7 counts
    // as 4, scaled by 1.5 to 6.
    auto none = [](CamdataBuilder&) {};
    auto key = [](const char* name, double value) {
        return [name, value](CamdataBuilder& b) {
            Remove(b, name);
            b.Scalar(name, CamElem::Float32, value);
        };
    };
    auto absent = [](const char* name) { return [name](CamdataBuilder& b) { Remove(b, name); }; };
    const BlurValuesCase cases[] = {
        {"step 8", none, false, 8, 150, {358.8, 358.8, 358.8}, 2 * 26 * 6, 2},
        {"step 9", none, false, 9, 150, {179.4, 179.4, 179.4}, 26 * 6, 2},
        {"step 12", none, false, 12, 150, {96.0, 38.4, 86.4}, (6 * 32) >> 1, 2},
        {"singular doubles the chroma noise", none, true, 8, 150, {717.6, 717.6, 717.6}, 312, 2},
        {"ChromaBlur NaN is absent", key("ChromaBlur", kLowISONaN), false, 9, 0, {179.4, 179.4, 179.4}, 156, 2},
        {"ChromaBlur below 0", key("ChromaBlur", -5.0), false, 9, 0, {179.4, 179.4, 179.4}, 156, 2},
        {"ChromaBlur truncated", key("ChromaBlur", 100.7), false, 12, 100, {96.0, 38.4, 86.4}, 96, 2},
        {"ChromaBlur too large", key("ChromaBlur", 1e10), false, 9, kUnsignedMax, {179.4, 179.4, 179.4}, 156, 2},
        {"SpatialDQ NaN", key("SpatialDQ", kLowISONaN), false, 8, 150, {358.8, 358.8, 358.8}, 0, 2},
        {"SpatialDQ below 0", key("SpatialDQ", -3.0), false, 12, 150, {96.0, 38.4, 86.4}, 0, 2},
        {"scaled SpatialDQ limited", key("SpatialDQ", 3e9), false, 9, 150, {179.4, 179.4, 179.4}, kUnsignedMax, 2},
        {"step 12's product limited", key("SpatialDQ", 3e9), false, 12, 150, {96.0, 38.4, 86.4}, kUnsignedMax, 2},
        {"step 8's product limited", key("SpatialDQ", 1e8), false, 8, 150, {358.8, 358.8, 358.8}, kUnsignedMax, 2},
        {"shift absent is 3", absent("ChromaSumShift"), false, 9, 150, {179.4, 179.4, 179.4}, 156, 3},
        {"ChromaDQ absent", absent("ChromaDQ"), false, 12, 150, {0.0, 0.0, 0.0}, 96, 2},
    };
    for (const BlurValuesCase& c : cases)
    {
        CamdataBuilder known;
        known.Scalar("ChromaBlur", CamElem::Float32, 150.0);
        known.Scalar("SpatialDQ", CamElem::Float32, 4.7);
        known.Matrix("ChromaDQ", CamElem::Float32, {3}, {30.0, 24.0, 36.0});
        known.Scalar("ChromaSumShift", CamElem::Int16, 2.0);
        c.keys(known);
        const std::vector<uint8_t> bytes = known.BuildFile(CamOrder::Little);
        const FCamdata calibration(static_cast<const void*>(bytes.data()), bytes.size());

        const auto v = FStage2Process::ChromaBlurStepValues(c.step, KnownSetup(c.singular), &calibration);
        EXPECT_EQ(v.strength, c.strength) << c.what;
        EXPECT_NEAR(v.limits.R, c.limits.R, 1e-9) << c.what;
        EXPECT_NEAR(v.limits.G, c.limits.G, 1e-9) << c.what;
        EXPECT_NEAR(v.limits.B, c.limits.B, 1e-9) << c.what;
        EXPECT_EQ(v.threshold, c.threshold) << c.what;
        EXPECT_EQ(v.shift, c.shift) << c.what;
    }
}

// --- Values of the FIR noise removal ------------------------------------------------

struct FIRExpect
{
    float p1, p2, p3, locality, offset, steepnessRef, steepnessMean, exponent;
    unsigned int iterations;
};

void ExpectFIRValues(const FStage2Process::FIRValues& v, const FIRExpect& e, const std::string& what)
{
    EXPECT_FLOAT_EQ(v.localMeanRef, e.p1) << what;
    EXPECT_FLOAT_EQ(v.localMeanEdgeRef, e.p2) << what;
    EXPECT_FLOAT_EQ(v.localMeanImgWithEdgeRef, e.p3) << what;
    EXPECT_FLOAT_EQ(v.locality, e.locality) << what;
    EXPECT_FLOAT_EQ(v.sigmoidOffset, e.offset) << what;
    EXPECT_FLOAT_EQ(v.scaleFactorEdgeRef, e.steepnessRef) << what;
    EXPECT_FLOAT_EQ(v.scaleFactorLocalMeanEdgeRef, e.steepnessMean) << what;
    EXPECT_FLOAT_EQ(v.edgeMapExponent, e.exponent) << what;
    EXPECT_EQ(v.iterations, e.iterations) << what;
}

struct FIRValuesCase
{
    const char* what;
    int camera;
    double iso;
    bool keys;  // every FIR key set to `value`, iterations to `iterations`
    double value;
    int iterations;
    FIRExpect expect;
};

TEST(FStage2LowISONoise, FIRValuesByCameraISOAndKeys)
{
    const FIRValuesCase cases[] = {
        // Cameras 1 and 3: the table by ISO whatever the keys say; the
        // other keys are read.
        {"camera 1 at 800", 1, 800, true, 0.25, 4, {0.00093f, 0.000846f, 0.012682f, 1.5f, 0.25f, 0.25f, 0.25f, 0.25f, 4}},
        {"camera 3 at 800", 3, 800, true, 0.25, 4, {0.00093f, 0.000846f, 0.012682f, 1.5f, 0.25f, 0.25f, 0.25f, 0.25f, 4}},
        {"camera 3 at 1201", 3, 1201, false, 0, 0, {0.000846f, 0.000846f, 0.008455f, 2.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"camera 1 at 1200", 1, 1200, false, 0, 0, {0.00093f, 0.000846f, 0.012682f, 1.5f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"camera 1 at 600", 1, 600, true, 0.25, 0, {0.00093f, 0.001606f, 0.016064f, 1.0f, 0.25f, 0.25f, 0.25f, 0.25f, 1}},
        // Other cameras: the keys, with defaults by ISO.
        {"camera 4 at 100", 4, 100, false, 0, 0, {0.0011f, 0.0019f, 0.019f, 1.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"camera 4 at 601", 4, 601, false, 0, 0, {0.0011f, 0.001f, 0.015f, 1.5f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"camera 4 at 1201", 4, 1201, false, 0, 0, {0.001f, 0.001f, 0.01f, 2.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"camera 4 at 2401", 4, 2401, false, 0, 0, {0.008f, 0.001f, 0.015f, 3.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"keys given", 5, 100, true, 0.004, 5, {0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 5}},
        {"keys of 0", 4, 100, true, 0.0, 0, {0.0011f, 0.0019f, 0.019f, 1.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"keys of NaN", 4, 100, true, kLowISONaN, 1, {0.0011f, 0.0019f, 0.019f, 1.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        {"keys of infinity", 4, 601, true, HUGE_VAL, 1, {0.0011f, 0.001f, 0.015f, 1.5f, 0.55f, 5.0f, 7.0f, 0.7f, 1}},
        // Proportions and locality must be above 0; the rest keep the sign.
        {"negative keys", 4, 100, true, -0.5, -3, {0.0011f, 0.0019f, 0.019f, 1.0f, -0.5f, -0.5f, -0.5f, -0.5f, 1}},
        {"most negative count", 4, 100, true, 0.004, -32768, {0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f,
                                                                0.004f, 1}},
        {"largest count", 4, 100, true, 0.004, 32767, {0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f,
                                                         32767}},
    };
    for (const FIRValuesCase& c : cases)
    {
        CamdataBuilder b;
        if (c.keys)
            K7RCalibration::AddFIRKeys(b, c.value, c.iterations);
        const std::vector<uint8_t> bytes = b.BuildFile(CamOrder::Little);
        const FCamdata calibration(static_cast<const void*>(bytes.data()), bytes.size());
        FStage2Setup s;
        s.m_iCameraId = c.camera;
        s.m_fCaptureISO = c.iso;
        ExpectFIRValues(FStage2Process::FIRStepValues(s, &calibration), c.expect, c.what);
    }
}

// --- Which steps filter -----------------------------------------------------------

struct StepsCase
{
    const char* what;
    CamdataBuilder calibration;
    uint32_t applied;  // noise steps that filtered the image
};


TEST(FStage2LowISONoise, ChromaBlurStrengthSkipBitsAndSingularChooseTheNoiseSteps)
{
    auto skip = [](uint32_t bits) {
        return [bits](CamdataBuilder& b) { b.Scalar("SkipStepFlags", CamElem::UInt32, double(bits)); };
    };
    const uint32_t all = StepMask({8, 9, 11, 12});
    StepsCase cases[] = {
        {"no ChromaBlur key", BlurCalibration(0.0, false), StepMask({11})},
        {"ChromaBlur 0", BlurCalibration(0.0), StepMask({11})},
        {"ChromaBlur NaN", BlurCalibration(kLowISONaN), StepMask({11})},
        {"ChromaBlur -20", BlurCalibration(-20.0), StepMask({11})},
        {"ChromaBlur 50", BlurCalibration(50.0), StepMask({8, 9, 11})},
        {"ChromaBlur 100", BlurCalibration(100.0), StepMask({8, 9, 11})},
        {"ChromaBlur 150", BlurCalibration(150.0), all},
        {"skip bit 15", With(BlurCalibration(150.0), skip(1u << 15)), StepMask({9, 11, 12})},
        {"skip bit 16", With(BlurCalibration(150.0), skip(1u << 16)), StepMask({8, 11, 12})},
        {"skip bit 21", With(BlurCalibration(150.0), skip(1u << 21)), StepMask({8, 9, 11})},
        {"skip bit 22", With(BlurCalibration(150.0), skip(1u << 22)), StepMask({8, 9, 12})},
        {"FIR_DisableStep", With(BlurCalibration(150.0),
                                 [](CamdataBuilder& b) { b.Scalar("FIR_DisableStep", CamElem::UInt16, 1.0); }),
         StepMask({8, 9, 12})},
        {"singular matrix", With(BlurCalibration(150.0),
                                 [](CamdataBuilder& b) {
                                     b.Matrix("CamToXYZ", CamElem::Float32, {3, 3},
                                              {0.4, 0.3, 0.2, 0.8, 0.6, 0.4, 0.1, 0.1, 0.9});
                                 }),
         StepMask({8})},
    };
    const std::vector<FPixelClass48SRGB> image = LowISOScene(40.0, 20.0);
    for (const StepsCase& c : cases)
    {
        Stage2Harness h(kLowISOCols, kLowISORows, c.calibration);
        h.Image() = image;
        const auto process = h.Run();
        ASSERT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone) << c.what;
        EXPECT_EQ(process->NoiseStepsApplied(), c.applied) << c.what;
        EXPECT_EQ(process->StepsRun() & StepMask({6}), 0u) << c.what;
        for (const FPixelClass48SRGB& p : h.Image())
        {
            ASSERT_GE(std::min({p.R, p.G, p.B}), -500) << c.what;
            ASSERT_LE(std::max({p.R, p.G, p.B}), 32000) << c.what;
        }
    }
}

// --- What the blurs do ------------------------------------------------------------

TEST(FStage2LowISONoise, EachBlurReducesColourNoiseAndKeepsGreyGrey)
{
    const std::vector<FPixelClass48SRGB> noisy = LowISOScene(40.0, 0.0);
    const std::vector<FPixelClass48SRGB> grey = LowISOScene(0.0, 60.0);
    for (const uint32_t step : {8u, 9u, 12u})
    {
        const std::string what = "step " + std::to_string(step);
        {
            Stage2Harness h(kLowISOCols, kLowISORows, BlurCalibration(150.0));
            StartLowISOAt(h, step, noisy);
            const auto process = h.Run(step + 1);
            EXPECT_EQ(process->NoiseStepsApplied(), 1u << step) << what;
            EXPECT_LT(ChromaSpread(h.Image()), 0.8 * ChromaSpread(noisy)) << what;
        }
        {
            Stage2Harness h(kLowISOCols, kLowISORows, BlurCalibration(150.0));
            StartLowISOAt(h, step, grey);
            const auto process = h.Run(step + 1);
            EXPECT_EQ(process->NoiseStepsApplied(), 1u << step) << what;
            for (const FPixelClass48SRGB& p : h.Image())
            {
                ASSERT_EQ(p.R, p.G) << what;
                ASSERT_EQ(p.B, p.G) << what;
            }
        }
    }
}

// --- A cancel after the rows ------------------------------------------------------

TEST(FStage2LowISONoise, CancelAfterABlursRowsKeepsSteps9And12CurrentWithoutASecondBlur)
{
    const std::vector<FPixelClass48SRGB> noisy = LowISOScene(40.0, 20.0);
    for (const uint32_t step : {8u, 9u, 12u})
    {
        const std::string what = "step " + std::to_string(step);
        Stage2Harness h(kLowISOCols, kLowISORows, BlurCalibration(150.0));
        StartLowISOAt(h, step, noisy);
        FIPERequestStage2& r = h.Request();
        {
            FStage2Process process(&r);
            process.SetAfterRowsHook([&r](uint32_t) { r.m_Async.m_bCancel.store(true); });
            process.Run();
            EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled) << what;
            EXPECT_EQ(process.NoiseStepsApplied(), 1u << step) << what;
            EXPECT_EQ(process.StepsRun(), 1u << step) << what;
        }
        if (step == 8)
        {
            // Step 8 ends normally; the cancel is seen before step 9.
            EXPECT_EQ(r.m_StageResume[1], 9u);
            EXPECT_EQ(r.m_StageResume[2], 0u);
            continue;
        }
        // The step stays current with its rows done.
        EXPECT_EQ(r.m_StageResume[1], step) << what;
        EXPECT_EQ(r.m_StageResume[2], uint32_t(kLowISORows)) << what;
        EXPECT_FALSE(SameImage(h.Image(), noisy)) << what;

        // Resumed, the step finds its rows done and moves on.
        const std::vector<FPixelClass48SRGB> blurred = h.Image();
        r.m_Async.m_bCancel.store(false);
        r.m_Async.m_eState.store(FAsync::kStateWorking);
        const auto resumed = h.Run(step + 1);
        EXPECT_EQ(resumed->StepsRun(), 1u << step) << what;
        EXPECT_EQ(resumed->NoiseStepsApplied(), 0u) << what;
        EXPECT_EQ(r.m_StageResume[1], step + 1) << what;
        EXPECT_TRUE(SameImage(h.Image(), blurred)) << what;
    }
}

// --- What step 11 hands to the filter ---------------------------------------------

// The image of ExpectStep11Passes, whether its step 11 has a local-tone
// image to lend the filter (the manager's stage 2 makes its own after the
// noise filters; the work pixmap is lent then) and, without one, whether
// the work pixmap is large enough to hold the filter's scratch rows.
struct Step11Image
{
    int cols = kLowISOCols;
    int rows = kLowISORows;
    bool tone = true;
    bool workLent = false;
};

// Runs step 10 alone on one harness and steps 10 and 11 on another with the
// same input, then the filter with the expected values on the first: both
// images agree.
std::vector<FPixelClass48SRGB> ExpectStep11Passes(const CamdataBuilder& calibration, const Props& props, double iso,
                                                  const FIRExpect& e, const std::string& what,
                                                  const Step11Image& image = {})
{
    const std::vector<FPixelClass48SRGB> input = LowISOScene(30.0, 30.0, image.cols, image.rows);
    Stage2Harness transformed(image.cols, image.rows, calibration, props);
    transformed.Request().m_fISO = iso;
    StartLowISOAt(transformed, 10, input);
    const auto before = transformed.Run(11);
    Stage2Harness filtered(image.cols, image.rows, calibration, props);
    filtered.Request().m_fISO = iso;
    // A work pixmap that the filter writes no longer starts with 0x5A.
    auto* const work = static_cast<unsigned char*>(filtered.Request().m_pTempData->GetBuffer());
    std::memset(work, 0x5A, sizeof(float));
    if (!image.tone)
    {
        filtered.Request().m_pRtnxImage = nullptr;
        filtered.Request().m_MakeRtnxImage = [] { return nullptr; };
    }
    StartLowISOAt(filtered, 10, input);
    const auto after = filtered.Run(12);
    float first = 0.0f;
    std::memcpy(&first, work, sizeof first);
    EXPECT_EQ(first == 1.0f, image.workLent) << what << ": the work pixmap starts with " << first;
    EXPECT_EQ(after->NoiseStepsApplied(), 1u << 11) << what;
    EXPECT_EQ(after->Setup().m_fCaptureISO, iso) << what;

    const FStage2Setup& s = before->Setup();
    FPixelProc2::RemoveNoiseFIREdgeC1(transformed.Request().m_pStage1Image, transformed.Request().m_pStage2PreMatImage,
                                      e.p1, e.p2, e.p3, e.locality, e.offset, e.steepnessRef, e.steepnessMean,
                                      e.exponent, e.iterations, s.m_fYNorm, static_cast<float>(s.m_fResidualGain),
                                      nullptr, 0);
    EXPECT_TRUE(SameImage(filtered.Image(), transformed.Image())) << what;
    return filtered.Image();
}

double MeanGreen(const std::vector<FPixelClass48SRGB>& image)
{
    double sum = 0.0;
    for (const FPixelClass48SRGB& p : image)
        sum += p.G;
    return sum / double(image.size());
}

TEST(FStage2LowISONoise, Step11HandsTheTableOfCameras1And3ToTheFilterWhateverTheKeys)
{
    CamdataBuilder b = Stage2Harness::PlainCalibration();
    K7RCalibration::AddFIRKeys(b, 0.3, 0);
    const FIRExpect table{0.00093f, 0.000846f, 0.012682f, 1.5f, 0.3f, 0.3f, 0.3f, 0.3f, 1};
    for (const char* model : {"TORVA KR20", "VERDO 1", "TORVA KR2"})
        ExpectStep11Passes(b, {{"CAMMODEL", model}}, 800.0, table, model);
}

TEST(FStage2LowISONoise, Step11LendsTheFilterTheWorkPixmapWithoutALocalToneImage)
{
    // Without a local-tone image the work pixmap holds the filter's scratch
    // rows where it is large enough: at 1184 x 1184 it has 76 rows of 7104
    // bytes, above the 432 bytes a pixel of the longer side that the filter
    // needs, and the filter writes there (its first row of sums starts with
    // 1) instead of taking memory of its own; at 48 x 40 it is too small and
    // the filter takes its own. Either way the image is the filter's.
    const Props camera4 = {{"CAMMODEL", "TORVA KR24"}};
    const FIRExpect defaults{0.0011f, 0.0019f, 0.019f, 1.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1};
    for (const Step11Image image :
         {Step11Image{1184, 1184, false, true}, Step11Image{kLowISOCols, kLowISORows, false, false}})
        ExpectStep11Passes(Stage2Harness::PlainCalibration(), camera4, 100.0, defaults,
                           std::to_string(image.cols) + " x " + std::to_string(image.rows), image);
}

TEST(FStage2LowISONoise, ImageBeforeTheMatrixMadeOnlyWhenTheColourTransformWritesIt)
{
    // Without an image of the caller's, the image before the colour matrix
    // is made when step 10 first writes it for the filter, and not at all
    // where nothing writes it (the high-ISO road, the filter turned off):
    // the same results as with one given, and a failed request when none
    // can be had.
    const Props camera4 = {{"CAMMODEL", "TORVA KR24"}};
    const CamdataBuilder firOff = With(Stage2Harness::PlainCalibration(), [](CamdataBuilder& b) {
        b.Scalar("FIR_DisableStep", CamElem::UInt16, 1.0);
    });
    struct RoadCase
    {
        const char* what;
        const CamdataBuilder& calibration;
        double iso;
        uint32_t start;
        int calls;
    };
    const RoadCase cases[] = {
        {"low ISO", Stage2Harness::PlainCalibration(), 100.0, 10, 1},
        {"high ISO", Stage2Harness::PlainCalibration(), 800.0, 6, 0},
        {"filter off", firOff, 100.0, 10, 0},
    };
    const std::vector<FPixelClass48SRGB> input = LowISOScene(30.0, 30.0);
    for (const RoadCase& c : cases)
    {
        Stage2Harness given(kLowISOCols, kLowISORows, c.calibration, camera4);
        given.Request().m_fISO = c.iso;
        StartLowISOAt(given, c.start, input);
        given.Run();
        ASSERT_EQ(given.Request().m_Async.m_eState.load(), FAsync::kStateDone) << c.what;

        Stage2Harness made(kLowISOCols, kLowISORows, c.calibration, camera4);
        made.Request().m_fISO = c.iso;
        StartLowISOAt(made, c.start, input);
        std::vector<FPixelClass48SRGB> copy(input.size());
        FPixmapTemplate<FPixelClass48SRGB> copyMap(copy.data(), kLowISOCols, kLowISORows, kLowISOCols * 6);
        int calls = 0;
        made.Request().m_pStage2PreMatImage = nullptr;
        made.Request().m_MakePreMatImage = [&] {
            ++calls;
            return &copyMap;
        };
        made.Run(10);
        EXPECT_EQ(calls, 0) << c.what << ": made before step 10";
        const uint32_t filtered = made.Run()->NoiseStepsApplied();
        ASSERT_EQ(made.Request().m_Async.m_eState.load(), FAsync::kStateDone) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ((filtered & (1u << 11)) != 0, c.calls == 1) << c.what;
        EXPECT_TRUE(SameImage(made.Image(), given.Image())) << c.what;
    }

    // No memory for it: the request fails at step 10, and the filter does
    // not run.
    Stage2Harness refused(kLowISOCols, kLowISORows, Stage2Harness::PlainCalibration(), camera4);
    StartLowISOAt(refused, 10, input);
    refused.Request().m_pStage2PreMatImage = nullptr;
    refused.Request().m_MakePreMatImage = [] { return nullptr; };
    const uint32_t run = refused.Run()->StepsRun();
    EXPECT_EQ(refused.Request().m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(refused.Request().m_Async.m_eError.load(), FAsync::kErrOutOfMemory);
    EXPECT_EQ(refused.Request().m_Async.m_sErrorStr, FUnicodeStr(FStage2Process::kPreMatMemoryText));
    EXPECT_EQ(run & (1u << 11), 0u);
}

TEST(FStage2LowISONoise, Step11TakesDefaultsForAbsentZeroOrNaNKeysAndNegativeOnesAsGiven)
{
    const Props camera4 = {{"CAMMODEL", "TORVA KR24"}};
    const FIRExpect defaults{0.0011f, 0.0019f, 0.019f, 1.0f, 0.55f, 5.0f, 7.0f, 0.7f, 1};
    const std::vector<FPixelClass48SRGB> plain =
        ExpectStep11Passes(Stage2Harness::PlainCalibration(), camera4, 100.0, defaults, "no keys");
    for (const double value : {0.0, kLowISONaN})
    {
        CamdataBuilder b = Stage2Harness::PlainCalibration();
        K7RCalibration::AddFIRKeys(b, value, 0);
        const std::string what = "keys of " + std::to_string(value);
        EXPECT_TRUE(SameImage(ExpectStep11Passes(b, camera4, 100.0, defaults, what), plain)) << what;
    }

    // Negative keys: the proportions and locality take their defaults, the
    // offset, steepnesses and exponent are used as given; the result is in
    // range and as bright as with the defaults.
    CamdataBuilder negative = Stage2Harness::PlainCalibration();
    K7RCalibration::AddFIRKeys(negative, -0.4, -2);
    const std::vector<FPixelClass48SRGB> result = ExpectStep11Passes(
        negative, camera4, 100.0, {0.0011f, 0.0019f, 0.019f, 1.0f, -0.4f, -0.4f, -0.4f, -0.4f, 1}, "negative keys");
    EXPECT_FALSE(SameImage(result, plain));
    for (const FPixelClass48SRGB& p : result)
    {
        ASSERT_GE(std::min({p.R, p.G, p.B}), -500);
        ASSERT_LE(std::max({p.R, p.G, p.B}), 24000);
    }
    EXPECT_NEAR(MeanGreen(result), MeanGreen(plain), 0.05 * MeanGreen(plain));
}
}  // namespace
}  // namespace lvtest
