// The noise reduction as a whole: argument refusals before the image is
// written, the reduction factors, the output pass's coring, ratio and
// limits, and the noise it removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ColorTransform.h"
#include "Denoise.h"
#include "FExceptionPixelProc2.h"
#include "GlobalLUTs.h"
#include "PixelSimd.h"
#include "Support/DenoiseFixtures.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

const FColorFloat32 kUnitGains{1.0f, 1.0f, 1.0f};

// Parameters under which the chroma image is the input itself: no
// reduction, a bilateral window of one pixel, no local mean, no dark
// neutralisation of positive pixels; and the detail ratio off (k = 0).
NoiseParams PassThroughParams()
{
    NoiseParams p = lvtest::TypicalNoiseParams(1);
    p.m_iBilateralDiameter = 1;
    p.m_iLocalMeanIters = 0;
    p.m_iDarkNeutralizeLow = 0;
    p.m_iDarkNeutralizeHigh = 0;
    p.m_fResidualScaling = 0.0f;
    return p;
}

// The output of one pixel from its chroma image value P (no black offset)
// and its ratio, through the matrix of gain g and the coring table of
// limits dq·coringGain.
FPixelClass48SRGB ExpectedOutput(const FPixelClass48SRGB& in, double ratio, double k, float g, double dq,
                                 double coringGain)
{
    const FColorMatrix m =
        CalculateCAM2RIMMMatrix(lvtest::IdentityRimmCamera(), FColorFloat{1.0, 1.0, 1.0}, g, 0.0);
    const FCLUT& t = *GetTanhLUT(FColorFloat{dq * coringGain, dq * coringGain, dq * coringGain},
                                 FColorFloat{0.8, 0.8, 0.8});
    const long half = t.GetSize() / 2 - 1;
    const short* table[3] = {t.m_pRed, t.m_pGreen, t.m_pBlue};
    const auto core = [&](int c, long i) { return table[c][std::clamp(i, -half, half) & t.GetMask()]; };
    const float p[3] = {float(in.R), float(in.G), float(in.B)};
    double v[3];
    long whole[3], diff[3];
    for (int c = 0; c < 3; ++c)
    {
        v[c] = m.m[c][0] * p[0] + m.m[c][1] * p[1] + m.m[c][2] * p[2];
        whole[c] = static_cast<long>(std::trunc(v[c]));
        diff[c] = whole[c] - core(c, whole[c]);
    }
    const long mean = (diff[0] + 2 * diff[1] + diff[2]) >> 2;
    int16_t out[3];
    for (int c = 0; c < 3; ++c)
    {
        const double y = (1.0 + k * (ratio - 1.0)) * (v[c] - core(c, whole[c]) - core(c, diff[c] - mean));
        out[c] = y > 24000.0 ? 24000 : static_cast<int16_t>(std::max(std::trunc(y + 0.5), -32768.0));
    }
    return Px(out[0], out[1], out[2]);
}

void RunDenoise(Image48S& image, const NoiseParams& p, float g = 1.0f, double dq = 0.0, float a = 1.0f,
                const FColorFloat32& n = kUnitGains)
{
    Denoise(image.Pixmap(), &p, lvtest::IdentityRimmCamera(), FColorFloat{dq, dq, dq}, a, g, n);
}

double RmsError(const Image48S& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.Rows(); ++y)
        for (int x = 0; x < image.Cols(); ++x)
        {
            const double v = lvtest::CleanScene(x, y);
            const FPixelClass48SRGB& p = image.At(x, y);
            sum += (p.R - v) * (p.R - v) + (p.G - v) * (p.G - v) + (p.B - v) * (p.B - v);
        }
    return std::sqrt(sum / (3.0 * image.Cols() * image.Rows()));
}

TEST(DenoiseTest, RefusesItsArgumentsBeforeTheImageIsWritten)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const NoiseParams typical = lvtest::TypicalNoiseParams(2);
    const FColorMatrix camera = lvtest::IdentityRimmCamera();
    const struct
    {
        const char* name;
        float a, g;
        FColorFloat32 n;
        double dq;
        bool noParams;
    } cases[] = {
        {"analog gain 0", 0.0f, 1.0f, kUnitGains, 1.0, false},
        {"negative analog gain", -1.0f, 1.0f, kUnitGains, 1.0, false},
        {"analog gain NaN", nan, 1.0f, kUnitGains, 1.0, false},
        {"analog gain infinite", inf, 1.0f, kUnitGains, 1.0, false},
        {"red gain 0", 1.0f, 1.0f, {0.0f, 1.0f, 1.0f}, 1.0, false},
        {"negative green gain", 1.0f, 1.0f, {1.0f, -2.0f, 1.0f}, 1.0, false},
        {"blue gain infinite", 1.0f, 1.0f, {1.0f, 1.0f, inf}, 1.0, false},
        {"residual gain NaN", 1.0f, nan, kUnitGains, 1.0, false},
        {"dq infinite", 1.0f, 1.0f, kUnitGains, double(inf), false},
        {"no parameters", 1.0f, 1.0f, kUnitGains, 1.0, true},
    };
    for (const auto& c : cases)
    {
        Image48S image = lvtest::NoisyScene(16, 12, 50.0, 1);
        const Image48S before(image);
        EXPECT_THROW(Denoise(image.Pixmap(), c.noParams ? nullptr : &typical, camera, FColorFloat{c.dq, c.dq, c.dq},
                             c.a, c.g, c.n),
                     FExceptionPixelProc2)
            << c.name;
        EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), before.Pixels())) << c.name;
    }
    EXPECT_THROW(Denoise(nullptr, &typical, camera, FColorFloat{}, 1.0f, 1.0f, kUnitGains), FExceptionPixelProc2);
}

TEST(DenoiseTest, ImageWithASideShorterThanTheFactorIsRefused)
{
    const struct
    {
        int factor, cols, rows;
    } cases[] = {{2, 1, 9}, {2, 9, 1}, {4, 3, 9}, {3, 9, 3}, {0, 12, 2}};
    for (const auto& c : cases)
    {
        Image48S image(c.cols, c.rows, Px(100, 200, 300));
        NoiseParams p = lvtest::TypicalNoiseParams(c.factor);
        EXPECT_THROW(RunDenoise(image, p), FExceptionPixelProc2) << c.factor << " " << c.cols << "x" << c.rows;
        for (const FPixelClass48SRGB& px : image.Pixels())
            ASSERT_TRUE(lvtest::SamePixel(px, Px(100, 200, 300)));
    }
    // The smallest images that reduce.
    for (const int f : {1, 2, 4})
    {
        Image48S image(f, f, Px(1000, 1000, 1000));
        EXPECT_NO_THROW(RunDenoise(image, lvtest::TypicalNoiseParams(f))) << f;
    }
}

TEST(DenoiseTest, FactorsOtherThanOneTwoOrFourWorkAsFour)
{
    const Image48S input = lvtest::NoisyScene(37, 29, 40.0, 2);
    Image48S four(input);
    RunDenoise(four, lvtest::TypicalNoiseParams(4), 1.0f, 10.0);
    for (const int f : {3, 0, -2, 8})
    {
        Image48S other(input);
        RunDenoise(other, lvtest::TypicalNoiseParams(f), 1.0f, 10.0);
        EXPECT_TRUE(lvtest::SamePixels(other.Pixels(), four.Pixels())) << f;
    }
    Image48S two(input);
    RunDenoise(two, lvtest::TypicalNoiseParams(2), 1.0f, 10.0);
    EXPECT_FALSE(lvtest::SamePixels(two.Pixels(), four.Pixels()));
}

TEST(DenoiseTest, FactorOneSkipsTheReduction)
{
    // With a one-pixel bilateral window and no local mean the chroma image
    // is the input: each output pixel is the transform of its input pixel.
    Image48S image(11, 9);
    lvtest::FillRandom(image, 1, 20000, 3);
    const Image48S input(image);
    RunDenoise(image, PassThroughParams(), 1.25f);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_TRUE(lvtest::SamePixel(image.At(x, y), ExpectedOutput(input.At(x, y), 1.0, 0.0, 1.25f, 0.0, 1.0)))
                << x << "," << y;
}

TEST(DenoiseTest, WithoutTheLumaRatioTheOutputIsTheChromaImageAlone)
{
    // k = 0: the luma path's settings change nothing; k = 1 they do.
    const Image48S input = lvtest::NoisyScene(24, 20, 60.0, 4);
    for (const float k : {0.0f, 1.0f})
    {
        NoiseParams a = lvtest::TypicalNoiseParams(2);
        a.m_fResidualScaling = k;
        NoiseParams b = a;
        b.m_iResidualAnisoDiffIters2 = 3;
        b.m_fAnisoLambda = 0.1f;
        b.m_fResidualEpsilon = 50.0f;
        b.m_cfIntensityNoiseModel = {100.0f, 0.05f, 0.0f};
        Image48S first(input), second(input);
        RunDenoise(first, a, 1.0f, 10.0);
        RunDenoise(second, b, 1.0f, 10.0);
        EXPECT_EQ(lvtest::SamePixels(first.Pixels(), second.Pixels()), k == 0.0f) << k;
    }
}

TEST(DenoiseTest, OutputStopsAt24000AndSaturatesBelow)
{
    const struct
    {
        int value;
        float g;
        int expected;
    } cases[] = {
        {30000, 1.0f, 24000},
        {20000, 1.19998f, 24000},  // 23999.6: rounds to 24000
        {20000, 1.19997f, 23999},  // 23999.4
        {24000, 1.0f, 24000},
        {-30000, 1.5f, -32768},    // −45000 saturates
        {-100, 1.0f, -99},  // trunc(−100 + 0.5)
    };
    for (const auto& c : cases)
    {
        Image48S image(6, 2, Px(c.value, c.value, c.value));
        RunDenoise(image, PassThroughParams(), c.g);
        for (const FPixelClass48SRGB& p : image.Pixels())
            ASSERT_TRUE(lvtest::SamePixel(p, Px(c.expected, c.expected, c.expected)))
                << c.value << " × " << c.g << ": " << p.R << " " << p.G << " " << p.B;
    }
}

TEST(DenoiseTest, ResidualGainAboveEightCoresWithLimitsOfDqTimesEight)
{
    // A grey of 1500 times 10 lies where the tables of limits 8·dq and
    // 10·dq differ.
    const FPixelClass48SRGB grey = Px(1500, 1500, 1500);
    const FPixelClass48SRGB withEight = ExpectedOutput(grey, 1.0, 0.0, 10.0f, 50.0, 8.0);
    const FPixelClass48SRGB withTen = ExpectedOutput(grey, 1.0, 0.0, 10.0f, 50.0, 10.0);
    ASSERT_FALSE(lvtest::SamePixel(withEight, withTen));
    Image48S image(4, 4, grey);
    RunDenoise(image, PassThroughParams(), 10.0f, 50.0);
    for (const FPixelClass48SRGB& p : image.Pixels())
        ASSERT_TRUE(lvtest::SamePixel(p, withEight)) << p.R << " " << withEight.R << " " << withTen.R;
}

TEST(DenoiseTest, ChromaImageLumaOfZeroOrLessKeepsTheRatioFinite)
{
    // Luma −100 over max(0, −100) + ε: the ratio is (5 − 100) / 5 = −19,
    // s = −19, and −100 becomes 1900.
    NoiseParams p = PassThroughParams();
    p.m_fResidualScaling = 1.0f;
    Image48S image(5, 4, Px(-100, -100, -100));
    RunDenoise(image, p);
    for (const FPixelClass48SRGB& px : image.Pixels())
        ASSERT_TRUE(lvtest::SamePixel(px, Px(1900, 1900, 1900))) << px.R;

    // Zero luma: the ratio is (ε + 0) / ε.
    Image48S zero(5, 4, Px(0, 0, 0));
    RunDenoise(zero, p);
    for (const FPixelClass48SRGB& px : zero.Pixels())
        ASSERT_TRUE(lvtest::SamePixel(px, Px(0, 0, 0)));
}

TEST(DenoiseTest, RemovesNoiseAtEveryFactor)
{
    // A colour noise model matched to the noise (a level of σ² = 400).
    for (const int f : {1, 2, 4})
    {
        NoiseParams p = lvtest::TypicalNoiseParams(f);
        p.m_cfColorNoiseModel[0] = {400.0f, 400.0f, 400.0f};
        p.m_cfColorNoiseModel[1] = {0.0f, 0.0f, 0.0f};
        Image48S image = lvtest::NoisyScene(61, 47, 20.0, 5);
        const double before = RmsError(image);
        RunDenoise(image, p, 1.0f, 20.0);
        const double after = RmsError(image);
        EXPECT_LT(after, 0.65 * before) << f << ": " << before << " -> " << after;
    }
}

TEST(DenoiseTest, LumaWeighsTheChannelsByTheInverseOfTheAnalogAndWhiteBalanceGains)
{
    // Weights 1 / (a·n·3): an analog gain of 2 with unit white balance
    // weighs like white-balance gains of 2 with an analog gain of 1, and
    // unlike unit gains (the luma edge map and the ratio's ε see the scale).
    const Image48S input = lvtest::NoisyScene(30, 26, 60.0, 6);
    Image48S analog(input), balance(input), unit(input);
    const NoiseParams p = lvtest::TypicalNoiseParams(2);
    RunDenoise(analog, p, 1.0f, 10.0, 2.0f, kUnitGains);
    RunDenoise(balance, p, 1.0f, 10.0, 1.0f, FColorFloat32{2.0f, 2.0f, 2.0f});
    RunDenoise(unit, p, 1.0f, 10.0, 1.0f, kUnitGains);
    EXPECT_TRUE(lvtest::SamePixels(analog.Pixels(), balance.Pixels()));
    EXPECT_FALSE(lvtest::SamePixels(analog.Pixels(), unit.Pixels()));
}
TEST(DenoiseTest, CountsLevelsAndDiameterBelowZeroMeanNone)
{
    // Calibration keys of −1 never wrap into huge unsigned counts or levels:
    // they work as 0 (and a diameter as 1).
    NoiseParams minus = lvtest::TypicalNoiseParams(2);
    minus.m_iBilateralDiameter = -1;
    minus.m_iLocalMeanIters = -1;
    minus.m_iDarkNeutralizeLow = -1;
    minus.m_iDarkNeutralizeHigh = -1;
    minus.m_iResidualAnisoDiffIters2 = -1;
    minus.m_iAnisoDiffNMIters = -1;
    minus.m_iResidualAnisoDiffK2 = -1;
    NoiseParams zero = minus;
    zero.m_iBilateralDiameter = 1;
    zero.m_iLocalMeanIters = 0;
    zero.m_iDarkNeutralizeLow = 0;
    zero.m_iDarkNeutralizeHigh = 0;
    zero.m_iResidualAnisoDiffIters2 = 0;
    zero.m_iAnisoDiffNMIters = 0;
    const Image48S input = lvtest::NoisyScene(20, 18, 40.0, 7);
    Image48S a(input), b(input);
    RunDenoise(a, minus, 1.0f, 10.0);
    RunDenoise(b, zero, 1.0f, 10.0);
    EXPECT_TRUE(lvtest::SamePixels(a.Pixels(), b.Pixels()));
}
TEST(DenoiseTest, VectorFormsGiveTheScalarResults)
{
    // Values over the whole 16-bit range, large gains and coring, detail
    // ratios of every sign; widths that leave pixels for the scalar form.
    for (const int cols : {37, 40})
    {
        Image48S input(cols, 23);
        lvtest::FillRandom(input, -32768, 32767, 29);
        for (const float g : {1.0f, 3.0f})
        {
            NoiseParams p = lvtest::TypicalNoiseParams(2);
            p.m_fResidualScaling = 1.5f;
            Image48S vectors(input), scalar(input);
            const bool before = SetAvx2KernelsAllowed(true);
            RunDenoise(vectors, p, g, 40.0);
            SetAvx2KernelsAllowed(false);
            RunDenoise(scalar, p, g, 40.0);
            SetAvx2KernelsAllowed(before);
            EXPECT_TRUE(lvtest::SamePixels(vectors.Pixels(), scalar.Pixels())) << cols << " " << g;
        }
    }
}
} // namespace
