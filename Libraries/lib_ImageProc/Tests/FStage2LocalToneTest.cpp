// The local tone (step 15) and the automatic adjustment (step 16) of stage
// 2, run from step 15 through the stage-2 harness: the log gain over the
// exposed area with its edges repeated, the suggestion, the refusal of
// small images, and the automatic values with their brightness rule.
#include "FStage2Process.h"

#include "CalculateAutoAdjustSettings.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestStage2.h"
#include "GlobalLUTs.h"
#include "RetinexLogGain.h"
#include "Support/FileTestSupport.h"
#include "Support/SensorCalibration.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr int kCols = 64;
constexpr int kRows = 48;

// Bright and dark regions with soft edges.
FPixelClass48SRGB Scene(int x, int y)
{
    const double shade = 0.5 + 0.5 * std::sin(x / 7.0) * std::cos(y / 5.0);
    const int v = 300 + int(18000 * shade * (0.3 + 0.7 * y / double(kRows)));
    return FPixelClass48SRGB{int16_t(v), int16_t(v * 9 / 10), int16_t(v * 7 / 10)};
}

// A harness whose resume record starts at `step`.
void StartAt(Stage2Harness& h, uint32_t step)
{
    h.Request().m_StageResume[0] = FIPERequest::kStage2ResumeTag;
    h.Request().m_StageResume[1] = step;
}

// A harness holding the scene, taken at aperture 4 and `iso`, whose resume
// record starts at `step`.
void ShowScene(Stage2Harness& h, double iso, uint32_t step)
{
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x)
            h.Pixel(x, y) = Scene(x, y);
    h.Request().m_fAperture = 4.0;
    h.Request().m_fISO = iso;
    StartAt(h, step);
}

// The log gain and suggestion of a part of the scene, computed on a copy.
struct Direct
{
    std::vector<int16_t> tone;
    double suggestion;
};

Direct DirectGain(const FRect& area, double shutter, double aperture, int iso)
{
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    std::vector<FPixelClass48SRGB> pixels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            pixels.push_back(Scene(x, y));
    std::vector<FPixelClass16SMono> tone(pixels.size());
    const FPixmapTemplate<FPixelClass48SRGB> image(pixels.data(), w, h, 0);
    FPixmapTemplate<FPixelClass16SMono> gain(tone.data(), w, h, 0);
    Direct d;
    d.suggestion = FPixelProc2::GenerateRetinexLogGain(&image, &gain, shutter, aperture, iso, nullptr);
    for (const FPixelClass16SMono& t : tone)
        d.tone.push_back(t.V);
    return d;
}
}  // namespace

TEST(FStage2LocalTone, LogGainOverTheActiveAreaWithItsEdgesRepeated)
{
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
        FRect area;  // where the gain is computed, in the working image
    };
    const FRect whole{0, 0, kCols, kRows};
    const FRect inner{8, 6, 56, 40};
    const Case cases[] = {
        {"no active area", [](CamdataBuilder&) {}, whole},
        {"the whole image", [](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", 0, 0, kCols, kRows); }, whole},
        {"inside", [](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", 8, 6, 56, 40); }, inner},
        {"moved by the kept area",
         [](CamdataBuilder& b) {
             Rectangle(b, "KeepImageArea", 2, 3, 2 + kCols, 3 + kRows);
             Rectangle(b, "ActiveImageArea", 10, 9, 58, 43);
         },
         inner},
        {"past the sides", [](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", INT_MIN, 6, 1e6, 40); },
         FRect{0, 6, kCols, 40}},
        {"one column", [](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", 10, 6, 11, 40); }, whole},
        {"outside", [](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", 100, 100, 120, 120); }, whole},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = Stage2Harness::PlainCalibration();
        c.keys(b);
        Stage2Harness h(kCols, kRows, b, {{"SHUTTER", "0.01"}});
        ShowScene(h, 200.9, 15);
        h.Run();
        ASSERT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone) << c.name;

        const Direct d = DirectGain(c.area, 0.01, 4.0, 200);
        EXPECT_EQ(h.Request().m_fRetinexGain, d.suggestion) << c.name;
        const int w = c.area.right - c.area.left;
        const auto tone = [&](int x, int y) { return h.Tone()[std::size_t(y) * kCols + x].V; };
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                // Outside the area: the nearest value of the area's edge.
                const int ax = std::clamp(x, c.area.left, c.area.right - 1);
                const int ay = std::clamp(y, c.area.top, c.area.bottom - 1);
                const int16_t expected = d.tone[std::size_t(ay - c.area.top) * w + (ax - c.area.left)];
                ASSERT_EQ(tone(x, y), expected) << c.name << " " << x << "," << y;
            }
    }
}

TEST(FStage2LocalTone, SuggestionAndSmallImages)
{
    // ISO 800, or an exposure of 1 s, gives no suggestion.
    struct Case
    {
        double iso;
        const char* shutter;
    };
    for (const Case& c : {Case{800, "0.01"}, Case{200, "1"}, Case{200, "2.5"}})
    {
        Stage2Harness h(kCols, kRows, Stage2Harness::PlainCalibration(), {{"SHUTTER", c.shutter}});
        ShowScene(h, c.iso, 15);
        h.Request().m_fRetinexGain = 7.0;
        h.Run();
        EXPECT_EQ(h.Request().m_fRetinexGain, 0.0) << c.iso << " " << c.shutter;
    }

    // Two rows or columns are too few.
    for (const auto& [cols, rows] : {std::pair{2, 16}, std::pair{16, 2}, std::pair{1, 1}})
    {
        Stage2Harness h(cols, rows, Stage2Harness::PlainCalibration());
        StartAt(h, 15);
        EXPECT_EQ(WhyOf<FExceptionPixelProc2>([&] { h.Run(); }), FStage2Process::kRetinexTooSmallText);
    }
}

TEST(FStage2LocalTone, AutomaticValuesAndTheBrightnessRule)
{
    // A picture of strong, varied colours: a wide chroma spread, so a
    // negative saturation.
    constexpr int kSide = 160;
    std::vector<FPixelClass48SRGB> picture(std::size_t(kSide) * kSide);
    uint32_t seed = 17;
    for (FPixelClass48SRGB& p : picture)
    {
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % 4000u);
        };
        const int k = next() % 3;
        p = FPixelClass48SRGB{int16_t(k == 0 ? 3000 + next() : 100 + next() / 20),
                              int16_t(k == 1 ? 3000 + next() : 100 + next() / 20),
                              int16_t(k == 2 ? 3000 + next() : 100 + next() / 20)};
    }
    double exposure = 0;
    double contrast = 0;
    double shadow = 0;
    double highlight = 0;
    double saturation = 0;
    FColorFloat colour;
    const FPixmapTemplate<FPixelClass48SRGB> view(picture.data(), kSide, kSide, 0);
    FPixelProc2::CalculateAutoAdjustSettings(&view, *FPixelProc2::GetCubeRootLUT(), *FPixelProc2::GetCubeExpLUT(),
                                             0.3, exposure, contrast, shadow, highlight, saturation, colour);
    ASSERT_LT(saturation, 0.0);

    // Bv = log10(1 / t) * 3.322 - 5 at ISO 100 with an f-number of 1.
    for (const double bv : {1.0, 2.0})
    {
        const double t = std::pow(10.0, -(bv + 5.0) / 3.322);
        Stage2Harness h(kSide, kSide, Stage2Harness::PlainCalibration(),
                        {{"APERTURE", "1"}, {"SHUTTER", std::to_string(t)}});
        h.Image() = picture;
        h.Request().m_fRetinexGain = 0.3;  // the fill light of step 15
        StartAt(h, 16);
        const auto process = h.Run();
        EXPECT_NEAR(process->Setup().m_fBv, bv, 1e-3);
        const FIPERequestStage2& r = h.Request();
        EXPECT_EQ(r.m_fAutoExposure, exposure);
        EXPECT_EQ(r.m_fAutoContrast, contrast);
        EXPECT_EQ(r.m_fAutoBlackness, shadow);
        EXPECT_EQ(r.m_fAutoHighlight, highlight);
        EXPECT_EQ(r.m_fAutoSaturation, bv < 1.25 ? 0.0 : saturation) << bv;
        EXPECT_EQ(r.m_cfAutoColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
    }

    // A picture too small to judge gets the neutral proposal.
    Stage2Harness small(20, 20, Stage2Harness::PlainCalibration());
    for (FPixelClass48SRGB& p : small.Image())
        p = FPixelClass48SRGB{9000, 200, 200};
    FIPERequestStage2& r = small.Request();
    r.m_fAutoExposure = r.m_fAutoContrast = r.m_fAutoSaturation = 9.0;
    StartAt(small, 16);
    small.Run();
    EXPECT_EQ(r.m_fAutoExposure, 0.0);
    EXPECT_EQ(r.m_fAutoContrast, 0.0);
    EXPECT_EQ(r.m_fAutoSaturation, 0.0);
}

// Without an image of the caller's, the local-tone image is made when step 15
// first writes it, not during the noise filters before: the same results as
// with one given, and a failed request when none can be had.
TEST(FStage2LocalTone, ImageMadeWhenTheStepFirstWritesIt)
{
    Stage2Harness given(kCols, kRows, Stage2Harness::PlainCalibration(), {{"SHUTTER", "0.01"}});
    ShowScene(given, 100.0, 10);
    given.Run();
    ASSERT_EQ(given.Request().m_Async.m_eState.load(), FAsync::kStateDone);

    Stage2Harness made(kCols, kRows, Stage2Harness::PlainCalibration(), {{"SHUTTER", "0.01"}});
    ShowScene(made, 100.0, 10);
    std::vector<FPixelClass16SMono> tone(std::size_t(kCols) * kRows);
    FPixmapTemplate<FPixelClass16SMono> toneMap(tone.data(), kCols, kRows, kCols * 2);
    int calls = 0;
    made.Request().m_pRtnxImage = nullptr;
    made.Request().m_MakeRtnxImage = [&] {
        ++calls;
        return &toneMap;
    };
    const uint32_t filtered = made.Run(15)->NoiseStepsApplied();
    EXPECT_EQ(filtered & StepMask({11}), StepMask({11})) << "the noise filter ran without the image";
    EXPECT_EQ(calls, 0);
    made.Run();
    ASSERT_EQ(made.Request().m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(made.Request().m_pRtnxImage, &toneMap);
    EXPECT_TRUE(SameImage(made.Image(), given.Image()));
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(tone[i].V, given.Tone()[i].V) << i;
    EXPECT_EQ(made.Request().m_fRetinexGain, given.Request().m_fRetinexGain);

    // No memory for it: the request fails there, and no later step runs.
    Stage2Harness refused(kCols, kRows, Stage2Harness::PlainCalibration(), {{"SHUTTER", "0.01"}});
    ShowScene(refused, 100.0, 10);
    refused.Request().m_pRtnxImage = nullptr;
    refused.Request().m_MakeRtnxImage = [] { return nullptr; };
    const uint32_t run = refused.Run()->StepsRun();
    EXPECT_EQ(refused.Request().m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(refused.Request().m_Async.m_eError.load(), FAsync::kErrOutOfMemory);
    EXPECT_EQ(refused.Request().m_Async.m_sErrorStr, FUnicodeStr(FStage2Process::kRtnxMemoryText));
    EXPECT_EQ(run & StepMask({16, 17}), 0u);
}
}  // namespace lvtest
