// The sensor half of stage 2: the saturation levels, drift, dark gain,
// polynomial, image areas and black level of the set-up, and steps 0 to 4
// (row correction, defective pixels, red sharpening, highlight
// neutralisation, despeckle), through the stage-2 harness; hostile
// calibration keys through the harness and through a whole development.
#include "FStage2Process.h"

#include "BlackOffset.h"
#include "Despeckle.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestStage2.h"
#include "IPManager2.h"
#include "K7RCalibration.h"
#include "SensorCorrection.h"
#include "Support/DevelopHarness.h"
#include "Support/FileTestSupport.h"
#include "Support/SensorCalibration.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
using Props = std::vector<std::pair<std::string, std::string>>;

FPixelClass48SRGB SensorPx(int r, int g, int b)
{
    return FPixelClass48SRGB{int16_t(r), int16_t(g), int16_t(b)};
}

// A seeded pseudo-random value in 0 .. n - 1.
int SensorNoise(uint32_t& seed, int n)
{
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
}

void Fill(Stage2Harness& h, int cols, int rows, const std::function<FPixelClass48SRGB(int, int)>& f)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            h.Pixel(x, y) = f(x, y);
}

// The same pixels, the given calibration and properties, run up to
// (not including) `stopAt`.
std::vector<FPixelClass48SRGB> RunOn(const std::vector<FPixelClass48SRGB>& pixels, int cols, int rows,
                                     const CamdataBuilder& b, uint32_t stopAt, const Props& props = {},
                                     int32_t expTime = 0)
{
    Stage2Harness h(cols, rows, b, props);
    h.Image() = pixels;
    h.Request().m_iExpTime = expTime;
    h.Run(stopAt);
    return h.Image();
}

// A linear camera whose neutral is (1, 1, 1): the channel gains stay 1, so
// the row correction changes no value unless a test's keys ask it to.
CamdataBuilder PlainSensorCamdata()
{
    CamdataBuilder b = Stage2Harness::PlainCalibration();
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
    return b;
}

// A noisy picture at about 1000 with a dark band in the shield columns of
// a 2304-wide sensor (columns 5 to 15 and 2291 to 2301) whose level moves
// from row to row.
std::vector<FPixelClass48SRGB> ShieldedPicture(int cols, int rows)
{
    std::vector<FPixelClass48SRGB> p(std::size_t(cols) * rows);
    uint32_t seed = 7;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const bool shield = (x >= 5 && x <= 15) || (x >= cols - 13 && x <= cols - 3);
            const int spread = shield ? 40 : 9;
            const int base = shield ? 20 + (y % 5) * 6 : 1000 + (x % 7) * 20;
            p[std::size_t(y) * cols + x] =
                SensorPx(base + SensorNoise(seed, spread), base + SensorNoise(seed, spread) + 5, base + SensorNoise(seed, spread) - 3);
        }
    return p;
}
}  // namespace

// --- Set-up ----------------------------------------------------------------------

TEST(FStage2Sensor, SaturationLevels)
{
    struct Case
    {
        const char* name;
        FColorInt stage1, shield;
        double captureISO, sensorISO;
        int bulbFrames;
        FColorInt expected;
        double exposureScale;
    };
    const FColorInt levels{16000, 16000, 16000};
    const FColorInt key{12000, 13000, 14000};
    const Case cases[] = {
        {"stage-1 levels", levels, {200, 100, 300}, 0, 0, 0, {15800, 15900, 15700}, 1.0},
        {"no stage-1 levels", {}, {}, 0, 0, 0, key, 1.0},
        {"no shield level", levels, {}, 0, 0, 0, key, 1.0},
        {"analog gain 2", {}, {}, 320, 0, 0, {24000, 26000, 28000}, 1.0},
        {"sensor gain 2", {}, {}, 400, 200, 0, {48000, 52000, 56000}, 1.0},
        {"sensor gain below 1", {}, {}, 100, 50, 0, {24000, 26000, 28000}, 1.0},
        // Bulb: k = min(1.2, sqrt(frames - 1) / 2.5), the analog gain is all
        // of the ISO gain.
        {"bulb of 5", {}, {}, 0, 0, 5, {9600, 10400, 11200}, (std::sqrt(6.0) + 5.0 / 6.0) * std::sqrt(2.0)},
        {"bulb of 26 at ISO 300", {}, {}, 300, 0, 26, {43200, 46800, 50400}, std::sqrt(27.0) + 26.0 / 6.0},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        b.Matrix("SaturationLevel", CamElem::Int16, {3}, {double(key.R), double(key.G), double(key.B)});
        if (c.captureISO != 0)
            b.Scalar("CaptureISO", CamElem::Float32, c.captureISO);
        if (c.sensorISO != 0)
            b.Scalar("SensorISO", CamElem::Float32, c.sensorISO);
        if (c.bulbFrames != 0)
            b.Scalar("BulbFrameCount", CamElem::Int32, c.bulbFrames);
        Stage2Harness h(16, 16, b);
        h.Request().m_iSaturationLevel = c.stage1;
        h.Request().m_iDarkShieldLevel = c.shield;
        const FStage2Setup s = h.Run(0)->Setup();
        EXPECT_EQ(s.m_iSaturationLevel, c.expected) << c.name;
        EXPECT_NEAR(s.m_fExposureScale, c.exposureScale, 1e-12) << c.name;
    }
}

TEST(FStage2Sensor, DriftLevelsAndDarkGain)
{
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
        Props props;
        int32_t expTime;
        FColorFloat level;
        FColorFloat g;
    };
    const auto drift = [](CamdataBuilder& b) { SensorKeys::Drift(b, KeyForm::Normal); };
    const auto driftAndGain = [](CamdataBuilder& b) {
        SensorKeys::Drift(b, KeyForm::Normal);
        SensorKeys::DarkGain(b, KeyForm::Normal);
    };
    // "RawDrift": top offsets (12, 10, 14), bottom (16, 12, 15), bottom
    // slopes (1, 0.5, 0). Levels (14, 11, 14.5): deltas (1.25, -3.25, 2).
    // Dark gains (1.5, 1.25, 2) at 1 s against offsets (1, 0, -1).
    const Case cases[] = {
        {"mean of the lines", driftAndGain, {}, 1000000, {14, 11, 14.5},
         {1 + 0.25 * 1.5 / 4096, 1 - 3.25 * 1.25 / 4096, 1 + 3.0 * 2.0 / 4096}},
        {"maker: bottom line at mid-slope", drift, {{"CAMMANUF", "TORVA"}, {"CAMMODEL", "KR20"}}, 0,
         {16.5, 12.25, 15}, {1, 1, 1}},
        {"clamped", driftAndGain, {}, 2000000000, {14, 11, 14.5}, {1.01, 0.98, 1.04}},
        // Without keys: factor 1.25 and, for camera id 1, scale 2.5e-7.
        {"defaults of camera 1", drift, {}, 1000000, {14, 11, 14.5},
         {1 + 1.25 * 0.3125 / 4096, 1 - 3.25 * 0.3125 / 4096, 1 + 2 * 0.3125 / 4096}},
        {"no scale for camera 3", drift, {{"CAMMODEL", "KR20"}}, 1000000, {14, 11, 14.5}, {1, 1, 1}},
        // A bulb of 4 frames: (level - ((N - 4095) * 3 - (A - 4095))) / 4,
        // the gain is the factor, not clamped.
        {"bulb",
         [](CamdataBuilder& b) {
             SensorKeys::Drift(b, KeyForm::Normal);
             SensorKeys::DarkGain(b, KeyForm::Normal);
             SensorKeys::Bulb(b, KeyForm::Normal);
         },
         {}, 0, {(14 - (2 * 3 - 5)) / 4.0, (11 - (1 * 3 - 3)) / 4.0, (14.5 - (2 * 3 - 6)) / 4.0}, {0, 0, 0}},
        {"not numbers", [](CamdataBuilder& b) {
             SensorKeys::Drift(b, KeyForm::Hostile);
             SensorKeys::DarkGain(b, KeyForm::Hostile);
         },
         {}, 1000000, {std::nan(""), 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        c.keys(b);
        Stage2Harness h(16, 16, b, c.props);
        h.Request().m_iExpTime = c.expTime;
        const FStage2Setup s = h.Run(0)->Setup();
        FColorFloat g = c.g;
        if (std::string(c.name) == "bulb")
        {
            // g = 1 + (delta - offset) * factor / 4096 with the bulb's levels.
            const FColorFloat l = c.level;
            const FColorFloat delta{l.R - (l.G + l.B) / 2, l.G - (l.R + l.B) / 2, l.B - (l.R + l.G) / 2};
            g = FColorFloat{1 + (delta.R - 1) * 1.5 / 4096, 1 + delta.G * 1.25 / 4096, 1 + (delta.B + 1) * 1.0 / 4096};
        }
        if (!std::isnan(c.level.R))
        {
            EXPECT_NEAR(s.m_cfDriftLevel.R, c.level.R, 1e-9) << c.name;
            EXPECT_NEAR(s.m_cfDriftLevel.G, c.level.G, 1e-9) << c.name;
            EXPECT_NEAR(s.m_cfDriftLevel.B, c.level.B, 1e-9) << c.name;
        }
        EXPECT_NEAR(s.m_cfDarkGainCorrection.R, g.R, 1e-9) << c.name;
        EXPECT_NEAR(s.m_cfDarkGainCorrection.G, g.G, 1e-9) << c.name;
        EXPECT_NEAR(s.m_cfDarkGainCorrection.B, g.B, 1e-9) << c.name;
    }

    // The camera matrix takes g per camera channel (column): against the
    // same development without a dark gain (an exposure time of 0), with a
    // caller's neutral so that the colour set-up does not depend on g.
    const auto matrix = [](int32_t expTime, FColorFloat* g) {
        CamdataBuilder b = PlainSensorCamdata();
        SensorKeys::Drift(b, KeyForm::Normal);
        SensorKeys::DarkGain(b, KeyForm::Normal);
        Stage2Harness h(16, 16, b);
        h.Request().m_iExpTime = expTime;
        h.Request().m_cfWBGains = FColorFloat{0.5, 1.0, 0.8};
        const FStage2Setup s = h.Run(0)->Setup();
        if (g != nullptr)
            *g = s.m_cfDarkGainCorrection;
        return s.m_CameraMatrix;
    };
    FColorFloat g;
    FColorFloat none;
    const FColorMatrix with = matrix(1000000, &g);
    const FColorMatrix without = matrix(0, &none);
    EXPECT_EQ(none, (FColorFloat{1, 1, 1}));
    const FColorMatrix expected = without * FColorMatrix::Diagonal(g.R, g.G, g.B);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(with.m[i][j], expected.m[i][j], 1e-12) << i << "," << j;
}

TEST(FStage2Sensor, PolynomialAndBulbCurvature)
{
    struct Case
    {
        const char* name;
        int frames;
        double offset;  // "BulbCurvatureOffset"; NaN: absent
        double diagonal[3];
    };
    const double nan = std::nan("");
    // The curvature's g is 1 here: no drift keys, so no dark gain change
    // for a bulb exposure (factor 1.25 applies to a delta of 0).
    const Case cases[] = {
        {"no bulb", 0, nan, {0.01, 0.005, 0.01}},
        {"bulb, f / (frames - offset)", 4, 2.0, {0.001 / 2, 0.002 / 2, 0.001 / 2}},
        {"bulb without offset: 1 / (frames - 1)", 4, nan, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"bulb with a divisor of 0 keeps the stored terms", 4, 4.0, {0.01, 0.005, 0.01}},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        SensorKeys::PostPoly(b, KeyForm::Normal);
        if (c.frames != 0)
            b.Scalar("BulbFrameCount", CamElem::Int32, c.frames);
        if (!std::isnan(c.offset))
        {
            b.Scalar("BulbCurvatureOffset", CamElem::Float32, c.offset);
            b.Matrix("BulbCurvatureFactor", CamElem::Float32, {3}, {0.001, 0.002, 0.001});
        }
        Stage2Harness h(16, 16, b);
        const FStage2Setup s = h.Run(0)->Setup();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.m_PostPoly.m_fCoef[k][k], c.diagonal[k], 1e-7) << c.name << " " << k;
        EXPECT_FLOAT_EQ(s.m_PostPoly.m_fCoef[0][3], 0.0f) << c.name;
    }
}

TEST(FStage2Sensor, ImageAreasDarkDriftAndBlack)
{
    // A 24 x 20 working image cut from the sensor at (2, 1): shields of 4
    // rows at the top (100, 200, 300) and the bottom (120, 220, 320), the
    // picture at (1110, 2210, 3310).
    constexpr int kCols = 24;
    constexpr int kRows = 20;
    const auto picture = [](int, int y) {
        if (y < 4)
            return SensorPx(100, 200, 300);
        if (y >= kRows - 4)
            return SensorPx(120, 220, 320);
        return SensorPx(1110, 2210, 3310);
    };
    const auto calibration = [&](CamdataBuilder& b) {
        Rectangle(b, "KeepImageArea", 2, 1, 2 + kCols, 1 + kRows);
        Rectangle(b, "ActiveImageArea", 4, 6, 20, 16);
        Rectangle(b, "DarkShieldTop", 2, 1, 2 + kCols, 5);
        Rectangle(b, "DarkShieldBottom", 2, 1 + kRows - 4, 2 + kCols, 1 + kRows);
    };
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
        double top[3], bottom[3];
    };
    const Case cases[] = {
        {"measured", [](CamdataBuilder&) {}, {100, 200, 300}, {120, 220, 320}},
        // Reaching past the image on all sides: measured on its inside part.
        {"clipped top shield", [](CamdataBuilder& b) { Rectangle(b, "DarkShieldTop", INT_MIN, -40, 1.0 + INT_MAX, 5); },
         {100, 200, 300}, {120, 220, 320}},
        {"bottom shield outside", [](CamdataBuilder& b) { Rectangle(b, "DarkShieldBottom", 0, 500, 24, 510); },
         {0, 0, 0}, {0, 0, 0}},
        {"reversed bottom shield", [](CamdataBuilder& b) { Rectangle(b, "DarkShieldBottom", 2, 20, 26, 18); },
         {0, 0, 0}, {0, 0, 0}},
        {"precomputed drift",
         [](CamdataBuilder& b) {
             b.Scalar("UsePreComputedDrift", CamElem::UInt32, 1);
             SensorKeys::Drift(b, KeyForm::Normal);
         },
         {3, 2, 4}, {5, 4, 6}},
        {"precomputed drift with the movie correction",
         [](CamdataBuilder& b) {
             b.Scalar("UsePreComputedDrift", CamElem::UInt32, 1);
             b.Scalar("EnableMovieDriftCorrection", CamElem::UInt32, 1);
             SensorKeys::Drift(b, KeyForm::Normal);
         },
         {100, 200, 300}, {120, 220, 320}},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        calibration(b);
        c.keys(b);
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, picture);
        const FStage2Setup s = h.Run(0)->Setup();
        EXPECT_EQ(s.m_KeepArea, (FRect{2, 1, 2 + kCols, 1 + kRows})) << c.name;
        EXPECT_EQ(s.m_ActiveArea, (FRect{2, 5, 18, 15})) << c.name;
        const FPixelProc2::FDarkDrift& d = s.m_Drift;
        EXPECT_EQ(d.m_Top.m_Offset, (FColorFloat{c.top[0], c.top[1], c.top[2]})) << c.name;
        EXPECT_EQ(d.m_Bottom.m_Offset, (FColorFloat{c.bottom[0], c.bottom[1], c.bottom[2]})) << c.name;
        // The black level is the mean of the lines, out of every pixel.
        const FColorInt black{int((c.top[0] + c.bottom[0]) / 2), int((c.top[1] + c.bottom[1]) / 2),
                              int((c.top[2] + c.bottom[2]) / 2)};
        EXPECT_EQ(s.m_iBlack, black) << c.name;
        const FPixelClass48SRGB p = h.Pixel(10, 10);
        EXPECT_EQ(p.R, 1110 - black.R) << c.name;
        EXPECT_EQ(p.B, 3310 - black.B) << c.name;
    }

    // A top line whose red level exceeds 4000 (4000.5 here) is no drift.
    {
        CamdataBuilder b = PlainSensorCamdata();
        calibration(b);
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, [&](int x, int y) { return y < 4 ? SensorPx(4000 + x % 2, 200, 300) : picture(x, y); });
        const FStage2Setup s = h.Run(0)->Setup();
        EXPECT_EQ(s.m_Drift.m_Top.m_Offset, FColorFloat{});
        EXPECT_EQ(s.m_Drift.m_Bottom.m_Offset, FColorFloat{});
        Stage2Harness under(kCols, kRows, b);
        Fill(under, kCols, kRows, [&](int x, int y) { return y < 4 ? SensorPx(3999 + x % 2, 200, 300) : picture(x, y); });
        EXPECT_EQ(under.Run(0)->Setup().m_Drift.m_Top.m_Offset.R, 3999.5);
    }

    // Slopes are kept only where the drift slope is used (the maker's
    // default).
    for (const bool maker : {true, false})
    {
        CamdataBuilder b = PlainSensorCamdata();
        calibration(b);
        Stage2Harness h(kCols, kRows, b, maker ? Props{{"CAMMANUF", "TORVA"}} : Props{});
        Fill(h, kCols, kRows, [&](int x, int y) { return y < 4 ? SensorPx(100 + 4 * x, 200, 300) : picture(x, y); });
        const FStage2Setup s = h.Run(0)->Setup();
        EXPECT_EQ(s.m_Drift.m_Top.m_Slope.R != 0.0, maker);
        EXPECT_EQ(s.m_Drift.m_Bottom.m_Slope.R, 0.0);
    }
}

TEST(FStage2Sensor, BulbBlackOffsetFromTheDarkestPixels)
{
    // A bulb exposure moves both lines' offsets to the level plus three
    // quarters of the black offset's difference from its weighted mean.
    constexpr int kCols = 200;
    constexpr int kRows = 200;
    CamdataBuilder b = PlainSensorCamdata();
    b.Scalar("BulbFrameCount", CamElem::Int32, 4);
    Rectangle(b, "DarkShieldTop", 0, 0, kCols, 2);
    Rectangle(b, "DarkShieldBottom", 0, kRows - 2, kCols, kRows);
    Stage2Harness h(kCols, kRows, b);
    uint32_t seed = 3;
    Fill(h, kCols, kRows, [&](int, int y) {
        if (y < 2 || y >= kRows - 2)
            return SensorPx(50, 50, 50);
        return SensorPx(54 + SensorNoise(seed, 8), 50 + SensorNoise(seed, 6), 58 + SensorNoise(seed, 10));
    });
    const FPixmapTemplate<FPixelClass48SRGB> view(h.Image().data(), kCols, kRows, 0);
    const FColorInt o = FPixelProc2::EstimateBlackOffset(&view, FColorFloat{4, 4, 4}, FColorInt{50, 50, 50});
    ASSERT_NE(o, FColorInt{});
    const int m = (o.R + 2 * o.G + o.B) >> 3;
    const FStage2Setup s = h.Run(0)->Setup();
    const FColorFloat expected{50.0 + (3 * (o.R - m)) / 4, 50.0 + (3 * (o.G - m)) / 4, 50.0 + (3 * (o.B - m)) / 4};
    EXPECT_EQ(s.m_Drift.m_Top.m_Offset, expected);
    EXPECT_EQ(s.m_Drift.m_Bottom.m_Offset, expected);
}

TEST(FStage2Sensor, BlackSubtractionRescaleAndChannelMeans)
{
    // Shields of -1000 (black -1000) under a picture whose values after the
    // black level reach past the 16-bit range.
    constexpr int kCols = 16;
    constexpr int kRows = 12;
    const auto picture = [](int x, int y) {
        if (y < 2 || y >= kRows - 2)
            return SensorPx(-1000, -1000, -1000);
        return x == 0 ? SensorPx(32000, -32000, 0) : SensorPx(1000 + x, 2000, 3000 - y);
    };
    struct Case
    {
        const char* name;
        double factor;  // "LinLUT_ReductionFactor"; 1e9: absent
        double scale;   // what the pixels are multiplied by after the black
    };
    const Case cases[] = {
        {"absent", 1e9, 1.0}, {"1", 1.0, 1.0},    {"0", 0.0, 1.0},
        {"0.5", 0.5, 0.5},    {"2", 2.0, 2.0},    {"not a number", std::nan(""), 1.0},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        Rectangle(b, "DarkShieldTop", 0, 0, kCols, 2);
        Rectangle(b, "DarkShieldBottom", 0, kRows - 2, kCols, kRows);
        if (c.factor != 1e9)
            b.Scalar("LinLUT_ReductionFactor", CamElem::Float32, c.factor);
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, picture);
        const FStage2Setup s = h.Run(0)->Setup();
        EXPECT_EQ(s.m_iBlack, (FColorInt{-1000, -1000, -1000})) << c.name;
        double sums[3] = {0, 0, 0};
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                const FPixelClass48SRGB before = picture(x, y);
                const int64_t d[3] = {before.R + 1000, before.G + 1000, before.B + 1000};
                const FPixelClass48SRGB after = h.Pixel(x, y);
                const int16_t got[3] = {after.R, after.G, after.B};
                for (int k = 0; k < 3; ++k)
                {
                    const int64_t scaled = c.scale == 1.0 ? d[k] : (d[k] * int64_t(c.scale * 16384)) >> 14;
                    EXPECT_EQ(got[k], std::clamp<int64_t>(scaled, -32768, 32767)) << c.name << " " << x << "," << y;
                    sums[k] += double(d[k]) / kCols;
                }
            }
        // The means are of the differences, before the rescale and the
        // 16-bit range.
        EXPECT_NEAR(s.m_cfChannelMeans.R, sums[0] / kRows, 1e-9) << c.name;
        EXPECT_NEAR(s.m_cfChannelMeans.G, sums[1] / kRows, 1e-9) << c.name;
        EXPECT_NEAR(s.m_cfChannelMeans.B, sums[2] / kRows, 1e-9) << c.name;
    }

    // A resumed run finds the black level out already: it leaves the pixels
    // and measures the means as they are.
    CamdataBuilder b = PlainSensorCamdata();
    Rectangle(b, "DarkShieldTop", 0, 0, kCols, 2);
    Rectangle(b, "DarkShieldBottom", 0, kRows - 2, kCols, kRows);
    b.Scalar("LinLUT_ReductionFactor", CamElem::Float32, 0.5);
    Stage2Harness h(kCols, kRows, b);
    Fill(h, kCols, kRows, picture);
    h.Run(0);
    const std::vector<FPixelClass48SRGB> once = h.Image();
    const FStage2Setup again = h.Run(0)->Setup();
    EXPECT_TRUE(SameImage(h.Image(), once));
    double sumG = 0;
    for (const FPixelClass48SRGB& p : once)
        sumG += p.G;
    EXPECT_NEAR(again.m_cfChannelMeans.G, sumG / (kCols * kRows), 1e-9);
}

TEST(FStage2Sensor, BlackSubtractionOnBandsGivesTheMeansOfOnePassInRowOrder)
{
    // Large enough for bands, and 331 columns, so that the row means are
    // not exact in binary: adding them in any other order than row by row
    // would change their last bits.
    constexpr int kCols = 331;
    constexpr int kRows = 240;
    const auto picture = [](int x, int y) {
        if (y < 2 || y >= kRows - 2)
            return SensorPx(-1000, -1000, -1000);
        return SensorPx(1000 + (x * 7 + y * 13) % 97, 2000 + (x * y) % 89, 3000 - (x + 3 * y) % 101);
    };
    CamdataBuilder b = Stage2Harness::PlainCalibration();
    Rectangle(b, "DarkShieldTop", 0, 0, kCols, 2);
    Rectangle(b, "DarkShieldBottom", 0, kRows - 2, kCols, kRows);
    Stage2Harness h(kCols, kRows, b);
    Fill(h, kCols, kRows, picture);
    const FStage2Setup s = h.Run(0)->Setup();
    double means[3] = {0, 0, 0};
    for (int y = 0; y < kRows; ++y)
    {
        int64_t sums[3] = {0, 0, 0};
        for (int x = 0; x < kCols; ++x)
        {
            const FPixelClass48SRGB before = picture(x, y);
            const int64_t d[3] = {before.R + 1000, before.G + 1000, before.B + 1000};
            const FPixelClass48SRGB after = h.Pixel(x, y);
            const int64_t got[3] = {after.R, after.G, after.B};
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_EQ(got[k], d[k]) << x << "," << y;
                sums[k] += d[k];
            }
        }
        for (int k = 0; k < 3; ++k)
            means[k] += double(sums[k]) / kCols;
    }
    EXPECT_EQ(s.m_cfChannelMeans, (FColorFloat{means[0] / kRows, means[1] / kRows, means[2] / kRows}));
}

// --- Step 0 -------------------------------------------------------------------------

TEST(FStage2Sensor, RowCorrectionDefaultsActAsTheirValues)
{
    // Equal developments of one picture show that a default stands for the
    // values it names; different ones that the values matter.
    constexpr int kCols = 2304;
    constexpr int kRows = 24;
    const std::vector<FPixelClass48SRGB> picture = ShieldedPicture(kCols, kRows);
    const auto base = [&](CamdataBuilder& b) { Rectangle(b, "ActiveImageArea", 20, 2, kCols - 20, kRows - 2); };
    const auto withKeys = [&](const std::function<void(CamdataBuilder&)>& keys, const Props& props = {}) {
        CamdataBuilder b = PlainSensorCamdata();
        base(b);
        keys(b);
        return RunOn(picture, kCols, kRows, b, 1, props);
    };
    const auto columns = [](std::vector<double> range) {
        return [range](CamdataBuilder& b) { b.Matrix("DarkShieldColRange", CamElem::UInt32, {2, 2}, range); };
    };

    // A 2304-wide image without "DarkShieldColRange" uses 6-14 and 2292-2300.
    {
        DebugCapture capture;
        const auto byDefault = withKeys([](CamdataBuilder&) {});
        EXPECT_EQ(capture.LinesStartingWith("Camdata dark shield 'DarkShieldColRange' not found.").size(), 1u);
        EXPECT_TRUE(capture.LinesStartingWith("Dark shield columns").empty());
        EXPECT_TRUE(SameImage(byDefault, withKeys(columns({6, 14, 2292, 2300}))));
        EXPECT_FALSE(SameImage(byDefault, withKeys(columns({5, 13, 2292, 2300}))));
    }
    // Columns that the image cannot hold give no row offsets.
    {
        const auto none = withKeys(columns({0, 0, 0, 0}));
        DebugCapture capture;
        for (const std::vector<double>& bad : {std::vector<double>{0, 14, 2292, 2300}, {14, 6, 2292, 2300},
                                               {6, 14, 2292, 2304}, {6, 14, 4294967295.0, 2300}})
            EXPECT_TRUE(SameImage(withKeys(columns(bad)), none)) << bad[0] << " " << bad[1] << " " << bad[3];
        EXPECT_EQ(capture.LinesStartingWith("Dark shield columns").size(), 4u);
        EXPECT_FALSE(SameImage(none, withKeys(columns({6, 14, 2292, 2300}))));
    }
    // A scale of 12 with a gain within 0.01 of 0.8 is the default pair:
    // (0.9, 22), or (0.75, 13) with colour averaging; so is a scale of 0.
    {
        const double absent = std::nan("");
        const auto pair = [](int average, double gain, double scale) {
            return [=](CamdataBuilder& b) {
                if (average >= 0)
                    b.Scalar("UseColorAverageRowOffset", CamElem::UInt16, average);
                if (!std::isnan(scale))
                {
                    b.Scalar("RowCorrectionGain", CamElem::Float32, gain);
                    b.Scalar("RowCorrectionScale", CamElem::Float32, scale);
                }
            };
        };
        const auto plainPair = withKeys(pair(0, 0.9, 22));
        EXPECT_TRUE(SameImage(withKeys(pair(0, 0.8, 12)), plainPair));
        EXPECT_TRUE(SameImage(withKeys(pair(0, 0.805, 12)), plainPair));
        EXPECT_TRUE(SameImage(withKeys(pair(0, 0.3, 0)), plainPair));
        EXPECT_TRUE(SameImage(withKeys(pair(0, absent, absent)), plainPair));
        EXPECT_FALSE(SameImage(withKeys(pair(0, 0.82, 12)), plainPair));
        const auto averagedPair = withKeys(pair(1, 0.75, 13));
        EXPECT_TRUE(SameImage(withKeys(pair(1, 0.8, 12)), averagedPair));
        EXPECT_FALSE(SameImage(averagedPair, plainPair));
        // Without the key, the maker's cameras do not average, others do.
        EXPECT_TRUE(SameImage(withKeys(pair(-1, 0.8, 12), {{"CAMMANUF", "TORVA"}}), plainPair));
        EXPECT_TRUE(SameImage(withKeys(pair(-1, 0.8, 12)), averagedPair));
    }
    // The model "TORVA KR20" takes 0.94 of the green column filter when it
    // equals the red one, in the filter and in its square's default.
    {
        const auto filter = [](double r, double g, double bl) {
            return [=](CamdataBuilder& b) { b.Matrix("ColumnFilterRGB", CamElem::Float32, {3}, {r, g, bl}); };
        };
        const auto kr20 = withKeys(filter(0.1, 0.1, 0.05), {{"CAMMODEL", "TORVA KR20"}});
        EXPECT_TRUE(SameImage(kr20, withKeys(filter(0.1, float(0.1) * 0.94, 0.05), {{"CAMMODEL", "TORVA KR20X"}})));
        EXPECT_FALSE(SameImage(kr20, withKeys(filter(0.1, 0.1, 0.05), {{"CAMMODEL", "TORVA KR20X"}})));
        EXPECT_TRUE(SameImage(withKeys(filter(0.1, 0.12, 0.05), {{"CAMMODEL", "TORVA KR20"}}),
                              withKeys(filter(0.1, 0.12, 0.05), {{"CAMMODEL", "TORVA KR20X"}})));
    }
}

TEST(FStage2Sensor, SpatialGainTableChoice)
{
    // A flat picture of 1000 with no other correction: each pixel becomes
    // 1000 times its gain.
    constexpr int kCols = 32;
    constexpr int kRows = 16;
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
        const char* wb;
        double gain[3];
        std::vector<std::string> debugLines;
    };
    const auto tables = [](CamdataBuilder& b) {
        b.Props("SpatialGainTables", {{"Daylight", "SG_Day"}, {"Cloudy", ""}, {"Incandescent", ""}});
        GainTableBlock(b, "SG_Day", 3, 4, 2.0, 2.0, 2.0);
        GainTableBlock(b, "SpatialGain_Incandescent", 2, 2, 1.25, 1.25, 1.25);
        GainTableBlock(b, "SpatialGain", 2, 2, 1.5, 1.5, 1.5);
    };
    const Case cases[] = {
        {"no table at all", [](CamdataBuilder&) {}, "", {1, 1, 1},
         {"Table SpatialGain not found, using  SpatialGain\n", FStage2Process::kNoGainTableText}},
        {"\"SpatialGain\" without a list",
         [](CamdataBuilder& b) { GainTableBlock(b, "SpatialGain", 2, 3, 1.5, 1.2, 0.8); },
         "Daylight", {1.5, 1.2, 0.8}, {}},
        {"the list's table", tables, "Daylight", {2, 2, 2}, {}},
        {"an empty entry", tables, "Cloudy", {1.5, 1.5, 1.5}, {"Table  not found, using  SpatialGain\n"}},
        {"an empty entry for incandescent light", tables, "incandescent", {1.25, 1.25, 1.25}, {}},
        {"a name the list lacks", tables, "Flash", {1.5, 1.5, 1.5}, {"Table  not found, using  SpatialGain\n"}},
        {"shading",
         [](CamdataBuilder& b) {
             GainTableBlock(b, "SpatialGain", 2, 3, 1.5, 1.2, 0.8);
             GainTableBlock(b, "Shading", 2, 3, 1.0, 1.25, 1.5);
         },
         "", {1.5, 1.5, 1.2}, {}},
        {"skip bit 4",
         [](CamdataBuilder& b) {
             GainTableBlock(b, "SpatialGain", 2, 3, 1.5, 1.2, 0.8);
             b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipSpatialGain);
         },
         "", {1, 1, 1}, {}},
        {"a table wider than the image",
         [](CamdataBuilder& b) { GainTableBlock(b, "SpatialGain", 2, 100, 1.5, 1.5, 1.5); },
         "", {1.5, 1.5, 1.5}, {}},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        c.keys(b);
        Stage2Harness h(kCols, kRows, b, {{"WB_DESC", c.wb}});
        Fill(h, kCols, kRows, [](int, int) { return SensorPx(1000, 1000, 1000); });
        DebugCapture capture;
        h.Run(1);
        for (const std::string& line : c.debugLines)
            EXPECT_EQ(capture.LinesStartingWith(line).size(), 1u) << c.name << ": " << line;
        if (c.debugLines.empty())
        {
            EXPECT_TRUE(capture.LinesStartingWith("Table ").empty()) << c.name;
        }
        for (const FPixelClass48SRGB& p : h.Image())
        {
            ASSERT_NEAR(p.R, 1000 * c.gain[0], 1) << c.name;
            ASSERT_NEAR(p.G, 1000 * c.gain[1], 1) << c.name;
            ASSERT_NEAR(p.B, 1000 * c.gain[2], 1) << c.name;
        }
    }

    // A shading table of another size is an internal error.
    CamdataBuilder b = PlainSensorCamdata();
    GainTableBlock(b, "SpatialGain", 2, 3, 1.5, 1.2, 0.8);
    GainTableBlock(b, "Shading", 2, 4, 1.0, 1.0, 1.0);
    Stage2Harness h(kCols, kRows, b);
    const std::string why = WhyOf<FException>([&] { h.Run(1); });
    EXPECT_NE(why.find("uiSpatialGainCols == uiShadingCols"), std::string::npos) << why;
}

TEST(FStage2Sensor, FlareAndDriftSwitches)
{
    // Shields of 100 (the drift and the black) over a flat picture of 1100:
    // the set-up takes the black out, and the row correction takes the
    // drift once more unless skip bit 6 is set. The flare, a tenth of the
    // mean, comes off unless skip bit 7 is set.
    constexpr int kCols = 32;
    constexpr int kRows = 16;
    const auto run = [&](uint32_t skip, bool flare) {
        CamdataBuilder b = PlainSensorCamdata();
        Rectangle(b, "DarkShieldTop", 0, 0, kCols, 2);
        Rectangle(b, "DarkShieldBottom", 0, kRows - 2, kCols, kRows);
        if (flare)
            b.Matrix("FlareFactor", CamElem::Float32, {3}, {0.1, 0.1, 0.1});
        b.Scalar("SkipStepFlags", CamElem::UInt32, skip);
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, [&](int, int y) {
            return y < 2 || y >= kRows - 2 ? SensorPx(100, 100, 100) : SensorPx(1100, 1100, 1100);
        });
        h.Run(1);
        return h.Pixel(10, 8).G;
    };
    EXPECT_EQ(run(FStage2Process::kSkipDarkDrift, false), 1000);
    EXPECT_EQ(run(0, false), 900);
    // The flare of the black-subtracted picture: a tenth of the mean of
    // rows 2, 6, 10 and 14 (the last in the bottom shield, at 0).
    EXPECT_EQ(run(FStage2Process::kSkipDarkDrift, true), 1000 - 75);
    EXPECT_EQ(run(FStage2Process::kSkipDarkDrift | FStage2Process::kSkipFlare, true), 1000);
}

TEST(FStage2Sensor, RowCorrectionReachesEveryRowOnceOnBandsAndAlone)
{
    // A flat picture of 1000 under a gain table whose rows go from 1 to
    // (2, 1.5, 1.25): each row takes the gain of its own place, once, so a
    // row skipped, done twice or given another row's gain shows. The wide
    // picture runs on bands, the small one on the calling thread; a resume
    // row leaves the rows above it as they were.
    struct Case
    {
        int cols;
        int rows;
        uint32_t resumeRow;
    };
    const Case cases[] = {{2048, 40, 0}, {2048, 43, 5}, {32, 16, 0}, {32, 16, 3}};
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        b.Matrix("SpatialGain", CamElem::Float32, {2, 2, 3}, {1, 1, 1, 1, 1, 1, 2, 1.5, 1.25, 2, 1.5, 1.25});
        Stage2Harness h(c.cols, c.rows, b);
        Fill(h, c.cols, c.rows, [](int, int) { return SensorPx(1000, 1000, 1000); });
        uint32_t* resume = h.Request().m_StageResume;
        resume[0] = FIPERequest::kStage2ResumeTag;
        resume[1] = 0;
        resume[2] = c.resumeRow;
        const auto process = h.Run(1);
        ASSERT_EQ(process->StepsRun(), 1u) << c.cols << " x " << c.rows;
        for (int y = 0; y < c.rows; ++y)
        {
            const double t = y < int(c.resumeRow) ? 0.0 : double(y) / double(c.rows - 1);
            // Within 2 of the exact product (the pass works in fixed
            // point); neighbouring rows lie at least 5 apart.
            const double want[3] = {1000.0 * (1.0 + t), 1000.0 * (1.0 + 0.5 * t), 1000.0 * (1.0 + 0.25 * t)};
            for (int x = 0; x < c.cols; x += c.cols / 8)
            {
                const FPixelClass48SRGB& p = h.Pixel(x, y);
                const int got[3] = {p.R, p.G, p.B};
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(got[ch], want[ch], 2)
                        << c.cols << " x " << c.rows << " at " << x << ", " << y << " channel " << ch;
            }
        }
        EXPECT_EQ(resume[1], 1u);
        EXPECT_EQ(resume[2], 0u);
    }
}

// --- Steps 1 to 4 ----------------------------------------------------------------------

TEST(FStage2Sensor, BadPixelThresholdsFollowTheExposureTime)
{
    // Hot pixels in row 5 at columns 4, 8, ..., each listed (in sensor
    // coordinates, the kept area starting at (3, 2)) with a badness; a pixel
    // replaced takes the mean of its left and right neighbours.
    constexpr int kCols = 40;
    constexpr int kRows = 12;
    const int badness[] = {127, 128, 129, 30, 31, 79, 80};
    const auto word = [](uint32_t row, uint32_t column, uint32_t mask) {
        return double(FPixelProc2::FBadPixel::Make(row, column, mask).m_uiWord);
    };
    const auto setUp = [&](CamdataBuilder& b) {
        Rectangle(b, "KeepImageArea", 3, 2, 3 + kCols, 2 + kRows);
        std::vector<double> words;
        std::vector<double> levels;
        for (std::size_t i = 0; i < std::size(badness); ++i)
        {
            words.push_back(word(5 + 2, uint32_t(4 + 4 * i + 3), 24));
            levels.push_back(badness[i]);
        }
        b.Matrix("BadPixels", CamElem::UInt32, {uint32_t(words.size())}, words);
        b.Matrix("BPBadness", CamElem::UInt8, {uint32_t(levels.size())}, levels);
    };
    const auto picture = [](int x, int y) {
        return y == 5 && x % 4 == 0 ? SensorPx(9000, 9000, 9000) : SensorPx(1000, 1000, 1000);
    };
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
        int threshold;  // -1: every record; 256: none
    };
    const auto shutter = [](double microseconds) {
        return [=](CamdataBuilder& b) { b.Scalar("CaptureShutter", CamElem::Float32, microseconds); };
    };
    const Case cases[] = {
        {"2 s", shutter(2000000), 128},
        {"12 s", shutter(12000000), 30},
        {"6 s", shutter(6000000), 79},
        {"no time", [](CamdataBuilder&) {}, 128},
        {"own levels and times",
         [](CamdataBuilder& b) {
             b.Scalar("CaptureShutter", CamElem::Float32, 3000000);
             b.Matrix("BadPixThreshLevels", CamElem::UInt32, {2}, {100, 20});
             b.Matrix("BadPixThreshTimes", CamElem::Float32, {3}, {1, 5, 9});
         },
         60},
        {"equal times",
         [](CamdataBuilder& b) {
             b.Scalar("CaptureShutter", CamElem::Float32, 3000000);
             b.Matrix("BadPixThreshTimes", CamElem::Float32, {2}, {5, 5});
         },
         128},
        {"skip bit 9",
         [](CamdataBuilder& b) { b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipBadPixels); },
         256},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        setUp(b);
        c.keys(b);
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, picture);
        h.Run(2);
        for (std::size_t i = 0; i < std::size(badness); ++i)
        {
            const bool replaced = badness[i] > c.threshold;
            EXPECT_EQ(h.Pixel(int(4 + 4 * i), 5).G, replaced ? 1000 : 9000) << c.name << " badness " << badness[i];
        }
    }

    // Without badness every record is applied; a badness list of another
    // length is an internal error.
    {
        CamdataBuilder b = PlainSensorCamdata();
        b.Matrix("BadPixels", CamElem::UInt32, {2}, {word(5, 4, 24), word(5, 8, 24)});
        Stage2Harness h(kCols, kRows, b);
        Fill(h, kCols, kRows, picture);
        h.Run(2);
        EXPECT_EQ(h.Pixel(4, 5).R, 1000);
        EXPECT_EQ(h.Pixel(8, 5).R, 1000);
        EXPECT_EQ(h.Pixel(12, 5).R, 9000);

        b.Matrix("BPBadness", CamElem::UInt8, {3}, {255, 255, 255});
        Stage2Harness mismatch(kCols, kRows, b);
        const std::string why = WhyOf<FException>([&] { mismatch.Run(2); });
        EXPECT_NE(why.find("uiBPCount == uiBPBadnessCount"), std::string::npos) << why;
    }
}

TEST(FStage2Sensor, RedSharpeningAmountAndWeights)
{
    // Red stripes that the sharpening steepens: equal pictures show equal
    // amounts.
    constexpr int kCols = 24;
    constexpr int kRows = 10;
    std::vector<FPixelClass48SRGB> picture(std::size_t(kCols) * kRows);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x)
            picture[std::size_t(y) * kCols + x] = SensorPx((x / 3) % 2 ? 6000 : 2000 + 100 * y, 3000, 3000);
    const auto sharpened = [&](const std::function<void(CamdataBuilder&)>& keys) {
        CamdataBuilder b = PlainSensorCamdata();
        keys(b);
        return RunOn(picture, kCols, kRows, b, 3);
    };
    const auto red = [](double amount) {
        return [=](CamdataBuilder& b) { b.Scalar("RedSharpen", CamElem::Float32, amount); };
    };
    const auto none = sharpened([](CamdataBuilder&) {});
    EXPECT_TRUE(SameImage(none, picture));
    // 0.4 is amount 0, as are negative values and values that are not numbers.
    for (const double amount : {0.4, -3.0, std::nan("")})
        EXPECT_TRUE(SameImage(sharpened(red(amount)), none)) << amount;
    // 1.5 and 1.9 are amount 2; 2.5 is 4; 2048 and anything above is 4096.
    const auto two = sharpened(red(1.5));
    EXPECT_FALSE(SameImage(two, none));
    EXPECT_TRUE(SameImage(sharpened(red(1.9)), two));
    EXPECT_FALSE(SameImage(sharpened(red(2.5)), two));
    const auto most = sharpened(red(2048));
    EXPECT_TRUE(SameImage(sharpened(red(3000)), most));
    EXPECT_TRUE(SameImage(sharpened(red(1e30)), most));
    EXPECT_FALSE(SameImage(sharpened(red(2047)), most));
    // Weights of 0 and 0 stand for 2048 and 0.
    const auto weights = [&](double left, double right) {
        return [=](CamdataBuilder& b) {
            red(1.5)(b);
            b.Scalar("RedLeftWeight", CamElem::Int32, left);
            b.Scalar("RedRightWeight", CamElem::Int32, right);
        };
    };
    EXPECT_TRUE(SameImage(sharpened(weights(0, 0)), two));
    EXPECT_TRUE(SameImage(sharpened(weights(2048, 0)), two));
    EXPECT_FALSE(SameImage(sharpened(weights(0, 2048)), two));
    // Green and blue are left alone.
    for (std::size_t i = 0; i < two.size(); ++i)
        ASSERT_TRUE(two[i].G == 3000 && two[i].B == 3000) << i;
}

TEST(FStage2Sensor, NeutralizationLevelsByCamera)
{
    struct Case
    {
        const char* model;
        double captureISO;
        FColorInt level;
    };
    // From "SaturationLevel" (16000, 16000, 16000); ISO 50 halves them first
    // (analog gain 0.5).
    const Case cases[] = {
        {"TORVA KR25", 100, {12800, 12800, 12800}},
        {"TORVA KR2", 100, {15500, 18600, 18600}},
        {"TORVA KR20", 100, {16538, 18900, 18900}},
        {"VN8", 50, {10400, 10400, 10400}},
        {"VN8", 100, {16000, 16000, 16000}},
        {"TORVA KR24", 100, {16000, 16000, 16000}},
        {"VN7", 100, {16000, 16000, 16000}},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainSensorCamdata();
        b.Matrix("SaturationLevel", CamElem::Int16, {3}, {16000, 16000, 16000});
        b.Scalar("CaptureISO", CamElem::Float32, c.captureISO);
        Stage2Harness h(16, 16, b, {{"CAMMODEL", c.model}, {"SHUTTER", "0.01"}});
        DebugCapture capture;
        const auto process = h.Run(4);
        EXPECT_EQ(process->Setup().m_iSaturationLevel, c.level) << c.model << " " << c.captureISO;
        const bool kr25 = std::string(c.model) == "TORVA KR25";
        EXPECT_EQ(capture.LinesStartingWith("KR25 adjusted sat level = 12800 12800 12800\n").size(), kr25 ? 1u : 0u);
    }
    // Skip bit 11, or no green level: the step does nothing.
    CamdataBuilder b = PlainSensorCamdata();
    b.Matrix("SaturationLevel", CamElem::Int16, {3}, {16000, 16000, 16000});
    b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipNeutralize);
    Stage2Harness h(16, 16, b, {{"CAMMODEL", "TORVA KR25"}});
    EXPECT_EQ(h.Run(4)->Setup().m_iSaturationLevel, (FColorInt{16000, 16000, 16000}));
}

TEST(FStage2Sensor, NeutralizationReachesTheLastRowsOfTheRing)
{
    // Two clipped magenta spots in a grey field, one in the middle and one
    // in the third row from the bottom: the rows around both come out the
    // same, so the results that the last calls leave in the ring reach
    // their rows.
    constexpr int kCols = 16;
    constexpr int kRows = 20;
    CamdataBuilder b = PlainSensorCamdata();
    b.Matrix("SaturationLevel", CamElem::Int16, {3}, {8000, 8000, 8000});
    Stage2Harness h(kCols, kRows, b);
    Fill(h, kCols, kRows, [](int x, int y) {
        return x == 7 && (y == 5 || y == kRows - 3) ? SensorPx(14000, 9000, 14000) : SensorPx(3000, 3000, 3000);
    });
    h.Run(4);
    const FPixelClass48SRGB spot = h.Pixel(7, 5);
    EXPECT_EQ(spot.R, spot.G);
    EXPECT_EQ(spot.B, spot.G);
    bool changed = false;
    for (int dy = -1; dy <= 0; ++dy)
        for (int x = 0; x < kCols; ++x)
        {
            const FPixelClass48SRGB a = h.Pixel(x, 5 + dy);
            const FPixelClass48SRGB c = h.Pixel(x, kRows - 3 + dy);
            EXPECT_TRUE(a.R == c.R && a.G == c.G && a.B == c.B) << x << "," << dy;
            changed = changed || (x != 7 && a.G != 3000);
        }
    EXPECT_TRUE(changed);  // the window means reached the spot's neighbours
}

TEST(FStage2Sensor, DespeckleFormAndSmallImages)
{
    // Specks of one channel: the older form treats channels alone, the
    // newer one whole pixels; a long exposure takes the older form.
    constexpr int kCols = 20;
    constexpr int kRows = 18;
    std::vector<FPixelClass48SRGB> picture(std::size_t(kCols) * kRows, SensorPx(2000, 2000, 2000));
    uint32_t seed = 11;
    for (FPixelClass48SRGB& p : picture)
        p = SensorPx(2000 + SensorNoise(seed, 50), 2000 + SensorNoise(seed, 50), 2000 + SensorNoise(seed, 50));
    picture[5 * kCols + 5] = SensorPx(9000, 2000, 2000);
    picture[9 * kCols + 12] = SensorPx(2000, 200, 2000);
    const auto expected = [&](bool old) {
        std::vector<FPixelClass48SRGB> copy = picture;
        FPixmapTemplate<FPixelClass48SRGB> image(copy.data(), kCols, kRows, 0);
        FPixelProc2::DespeckleThreaded(&image, old);
        return copy;
    };
    ASSERT_FALSE(SameImage(expected(true), expected(false)));

    EXPECT_TRUE(SameImage(RunOn(picture, kCols, kRows, PlainSensorCamdata(), 8, {}, 1000), expected(false)));
    EXPECT_TRUE(SameImage(RunOn(picture, kCols, kRows, PlainSensorCamdata(), 8, {}, 200000), expected(true)));
    CamdataBuilder skip = PlainSensorCamdata();
    skip.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipDespeckle);
    EXPECT_TRUE(SameImage(RunOn(picture, kCols, kRows, skip, 8), picture));

    // Two columns or rows are too few, unless the despeckle is skipped.
    for (const auto& [cols, rows] : {std::pair{2, 16}, std::pair{16, 2}})
    {
        Stage2Harness h(cols, rows, PlainSensorCamdata());
        EXPECT_EQ(WhyOf<FExceptionPixelProc2>([&] { h.Run(8); }), FStage2Process::kDespeckleTooSmallText);
        Stage2Harness skipped(cols, rows, skip);
        skipped.Run(8);
        EXPECT_EQ(skipped.Request().m_StageResume[1], 8u);
    }
}

// --- Hostile calibration -----------------------------------------------------------

TEST(FStage2Sensor, HostileKeysDevelop)
{
    constexpr int kCols = 40;
    constexpr int kRows = 48;
    struct Case
    {
        const char* name;
        std::function<void(CamdataBuilder&)> keys;
    };
    const Case cases[] = {
        {"drift", [](CamdataBuilder& b) { SensorKeys::Drift(b, KeyForm::Hostile); }},
        {"precomputed drift",
         [](CamdataBuilder& b) {
             SensorKeys::Drift(b, KeyForm::Hostile);
             b.Scalar("UsePreComputedDrift", CamElem::UInt32, 1);
         }},
        {"dark gain", [](CamdataBuilder& b) { SensorKeys::DarkGain(b, KeyForm::Hostile); }},
        {"bulb", [](CamdataBuilder& b) { SensorKeys::Bulb(b, KeyForm::Hostile); }},
        {"polynomial", [](CamdataBuilder& b) { SensorKeys::PostPoly(b, KeyForm::Hostile); }},
        {"spatial gain", [](CamdataBuilder& b) { SensorKeys::SpatialGain(b, KeyForm::Hostile); }},
        {"shields", [](CamdataBuilder& b) { SensorKeys::Shields(b, KeyForm::Hostile, kCols, kRows); }},
        {"row correction", [](CamdataBuilder& b) { SensorKeys::RowCorrection(b, KeyForm::Hostile); }},
        {"bad pixels", [](CamdataBuilder& b) { SensorKeys::BadPixels(b, KeyForm::Hostile, kCols, kRows); }},
        {"red sharpening", [](CamdataBuilder& b) { SensorKeys::RedSharpen(b, KeyForm::Hostile); }},
        {"areas",
         [](CamdataBuilder& b) {
             Rectangle(b, "KeepImageArea", INT_MIN, INT_MAX - 1, -5, INT_MAX);
             Rectangle(b, "ActiveImageArea", -100, 30, 1e6, 1e6);
             b.Matrix("SaturationLevel", CamElem::Int16, {3}, {-32768, 32767, 0});
             b.Scalar("LinLUT_ReductionFactor", CamElem::Float32, std::numeric_limits<double>::infinity());
         }},
        {"everything", [](CamdataBuilder& b) { SensorKeys::All(b, KeyForm::Hostile, kCols, kRows); }},
        {"everything normal", [](CamdataBuilder& b) { SensorKeys::All(b, KeyForm::Normal, kCols, kRows); }},
    };
    for (const Case& c : cases)
    {
        for (const int32_t expTime : {10000, 5000000})
        {
            CamdataBuilder b = PlainSensorCamdata();
            c.keys(b);
            Stage2Harness h(kCols, kRows, b, {{"WB_DESC", "Daylight"}, {"CAMMODEL", "TORVA KR20"}});
            uint32_t seed = 5;
            Fill(h, kCols, kRows, [&](int, int) {
                return SensorPx(SensorNoise(seed, 30000) - 1000, SensorNoise(seed, 30000), SensorNoise(seed, 33000) - 500);
            });
            h.Request().m_iExpTime = expTime;
            h.Request().m_iSaturationLevel = FColorInt{INT_MAX, INT_MIN, 4000};
            h.Request().m_iDarkShieldLevel = FColorInt{INT_MIN, INT_MAX, -4000};
            h.Run();
            EXPECT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone) << c.name;
            EXPECT_TRUE(std::isfinite(h.Request().m_fAutoExposure)) << c.name;
        }
    }
}

class FStage2SensorDevelop : public DevelopTest
{
};

TEST_F(FStage2SensorDevelop, HostileCalibrationDevelopsToAnImage)
{
    for (const KeyForm form : {KeyForm::Normal, KeyForm::Hostile})
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.calibrationPayload = [form](const K7RRecipe& r) {
            CamdataBuilder b = K7RCalibration::Minimal(r);
            SensorKeys::All(b, form, int(r.rawSize.columns), int(r.rawSize.rows));
            return b.BuildFile(CamOrder::Little);
        };
        const std::string name = form == KeyForm::Normal ? "normal.k7r" : "hostile.k7r";
        const FUnicodeStr url = MakeK7R(recipe, name);
        IPManager2 manager;
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        manager.Request(&r);
        ASSERT_TRUE(RunToCompletion(manager, r, 60.0));
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone)
            << name << ": " << r.m_Async.m_sErrorStr.GetASCIIString();
        EXPECT_FALSE(ResultBytes(r).empty()) << name;
    }
}
}  // namespace lvtest
