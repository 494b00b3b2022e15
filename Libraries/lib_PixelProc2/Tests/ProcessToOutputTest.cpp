// Output rendering: the row step against its formulas (through the same
// conversion), the accuracy of the saved pixels, the three output formats, the refusals, the transform
// registry and the high-pass filter against a plain five-tap blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "FGlobalTransformClass.h"
#include "FMatrixShaper16.h"
#include "GlobalLUTs.h"
#include "LCMSTransform.h"
#include "PixelSimd.h"
#include "ProcessToOutput.h"
#include "Support/TestImages.h"
#include "ToneLUT.h"

namespace
{
using namespace FPixelProc2;

template <class C>
using Image = lvtest::TestImage<C>;

// The inputs of a rendering: a linear image with a detail and a gain image,
// the default tone curve, a gain table, a saturation matrix and the 16-bit
// gamma table of ROMM RGB.
struct Scene
{
    static constexpr int kCols = 16;
    static constexpr int kRows = 5;

    Scene() : image(kCols, kRows), detail(kCols, kRows), gain(kCols, kRows), tone(65536), gainLUT(65536), gamma(65536)
    {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                // Cube-root codes from black to beyond white, with strong
                // edges and negative values among them.
                const int v = -1500 + 900 * x + 650 * y;
                image.At(x, y) = FPixelClass48SRGB{int16_t(std::min(v, 32000)), int16_t(std::min(v / 2 + 2000, 32000)),
                                                   int16_t(std::max(-3000, 9000 - v))};
                detail.At(x, y).V = int16_t((x % 3 - 1) * 9000 * (y + 1));
                gain.At(x, y).V = int16_t((x * 131 + y * 977) % 4000 - 2000);
            }
        GenerateFinalToneCurve(0.3, 0.0, 0.5, 0.0, FColorFloat{1.1, 1.0, 0.9}, *GetCubeExpLUT(), &tone, false, false);
        for (int i = 0; i < 65536; ++i)
            gainLUT.m_pData[i] = static_cast<short>(256 + static_cast<short>(i) / 16);
        CreateGammaLUT(&gamma, kColorSpaceROMMRGB, 16);
        const double s = 3.0;  // the saturation matrix of stage 4
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                matrix.m[i][j] = i == j ? 1 + s / 3 : -s / 6;
    }

    Image<FPixelClass48SRGB> image;
    Image<FPixelClass16SMono> detail;
    Image<FPixelClass16SMono> gain;
    FCLUT tone;
    FLUTTemplate<short> gainLUT;
    FLUTTemplate<unsigned short> gamma;
    FColorMatrix matrix;
};

int Limit16(long long v)
{
    return static_cast<int>(std::clamp(v, -32768LL, 32767LL));
}

// The 16-bit RGB rows that the row step gives, by its formulas.
std::vector<uint16_t> ExpectedRows(Scene& s, double detailAmount, bool withGain)
{
    const FLUTTemplate<short>& exp = *GetCubeExpLUT();
    const FLUTTemplate<short>& root = *GetCubeRootLUT();
    const long long factor = static_cast<long long>((detailAmount + 1.0) * 16384.0);
    long long m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<long long>(s.matrix.m[i / 3][i % 3] * 4096.0 + 0.5);
    std::vector<uint16_t> rows;
    for (int y = 0; y < Scene::kRows; ++y)
        for (int x = 0; x < Scene::kCols; ++x)
        {
            const long long d = (s.detail.At(x, y).V * factor) >> 14;
            const FPixelClass48SRGB& p = s.image.At(x, y);
            const long long c[3] = {p.R + d, p.G + d, p.B + d};
            const short* channels[3] = {s.tone.m_pRed, s.tone.m_pGreen, s.tone.m_pBlue};
            long long t[3];
            for (int k = 0; k < 3; ++k)
            {
                int index = Limit16(c[k]) & 0xFFFF;
                if (withGain)
                {
                    const long long g = s.gainLUT.m_pData[s.gain.At(x, y).V & 0xFFFF];
                    const long long e = (exp.m_pData[index] * g) >> 8;
                    index = root.m_pData[Limit16(e) & 0xFFFF] & 0xFFFF;
                }
                t[k] = std::max<short>(channels[k][index], 0);
            }
            for (int k = 0; k < 3; ++k)
            {
                const long long o = (m[3 * k] * t[0] + m[3 * k + 1] * t[1] + m[3 * k + 2] * t[2] + 2048) >> 12;
                rows.push_back(s.gamma.m_pData[Limit16(o) & 0xFFFF]);
            }
        }
    return rows;
}

TEST(ProcessToOutputTest, RowStepFollowsItsFormulasThroughTheTransform)
{
    Scene s;
    for (bool withGain : {false, true})
        for (double amount : {0.0, 0.7})
        {
            SCOPED_TRACE(testing::Message() << "gain " << withGain << " amount " << amount);
            const std::vector<uint16_t> expected16 = ExpectedRows(s, amount, withGain);
            const FMatrixShaper16* shaper = FMatrixShaper16::Get(kColorSpaceROMMRGB, kColorSpaceSRGB);
            ASSERT_NE(shaper, nullptr);
            std::vector<uint16_t> expected(expected16.size());
            shaper->RowTo16(expected16.data(), static_cast<int>(expected16.size() / 3), expected.data());

            Image<FPixelClass48RGB> out(Scene::kCols, Scene::kRows);
            ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), withGain ? s.gain.Pixmap() : nullptr, amount, &s.tone,
                            &s.gainLUT, s.matrix, &s.gamma, kColorSpaceROMMRGB, kColorSpaceSRGB, out.Pixmap());
            for (std::size_t i = 0; i < out.Pixels().size(); ++i)
            {
                ASSERT_EQ(out.Pixels()[i].R, expected[3 * i]) << i;
                ASSERT_EQ(out.Pixels()[i].G, expected[3 * i + 1]) << i;
                ASSERT_EQ(out.Pixels()[i].B, expected[3 * i + 2]) << i;
            }
        }
}

TEST(ProcessToOutputTest, VectorFormGivesTheScalarRows)
{
    // The row step runs eight pixels at a time where the processor has AVX2
    // and its values fit 32-bit lanes, pixel by pixel elsewhere: the same
    // pixels either way, for rows that leave no pixel, a few or seven after
    // the last eight, over the whole 16-bit range of every input, with and
    // without a gain image, for a detail factor and a matrix too large for
    // the lanes, and for the unit matrix of no saturation, whose bytes come
    // from the tone tables composed with the gamma table, row by row in
    // runs of 256 pixels (rows of one whole run, and of two and a part, with
    // and without saturation),
    // also with tone tables whose channels differ and go below 0, for the
    // pixels after the last eight.
    Scene s;
    FColorMatrix strong;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            strong.m[i][j] = i == j ? 30000.0 : -0.5;
    const FColorMatrix unit = FColorMatrix::Identity();
    // Tone tables far apart from channel to channel, with negative entries
    // (taken as 0) among them.
    FCLUT distinct(65536);
    for (int i = 0; i < 65536; ++i)
    {
        distinct.m_pRed[i] = static_cast<short>((i * 7) % 30000 - 2000);
        distinct.m_pGreen[i] = static_cast<short>((i * 13) % 31000 - 1000);
        distinct.m_pBlue[i] = static_cast<short>(32767 - (i * 5) % 36000);
    }
    enum Matrix
    {
        kSaturated,
        kStrong,
        kUnit
    };
    struct Case
    {
        int cols;
        double amount;
        Matrix matrix;
        bool distinctTone = false;
    };
    for (const Case c : {Case{3, 0.7, kSaturated}, Case{8, 0.0, kSaturated}, Case{23, 0.7, kSaturated},
                         Case{40, 2.9, kSaturated}, Case{21, 4.0, kSaturated}, Case{17, 0.7, kStrong},
                         Case{43, 0.7, kUnit}, Case{8, 4.0, kUnit}, Case{531, 0.7, kUnit}, Case{256, 2.9, kUnit},
                         Case{47, 0.7, kUnit, true}, Case{263, 0.0, kUnit, true}, Case{531, 0.7, kSaturated},
                         Case{263, 2.9, kSaturated, true}})
        for (bool withGain : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.cols << " columns, amount " << c.amount << ", gain " << withGain
                                            << ", matrix " << int(c.matrix) << (c.distinctTone ? ", distinct tone" : ""));
            std::mt19937 random(unsigned(c.cols));
            std::uniform_int_distribution<int> any(-32768, 32767);
            Image<FPixelClass48SRGB> image(c.cols, 2);
            Image<FPixelClass16SMono> detail(c.cols, 2), gain(c.cols, 2);
            for (std::size_t i = 0; i < image.Pixels().size(); ++i)
            {
                image.Pixels()[i] = FPixelClass48SRGB{int16_t(any(random)), int16_t(any(random)), int16_t(any(random))};
                detail.Pixels()[i].V = int16_t(any(random) / (i % 2 == 0 ? 1 : 64));
                gain.Pixels()[i].V = int16_t(any(random));
            }
            const auto render = [&](FPixmap* out) {
                ProcessToOutput(image.Pixmap(), detail.Pixmap(), withGain ? gain.Pixmap() : nullptr, c.amount,
                                c.distinctTone ? &distinct : &s.tone, &s.gainLUT,
                                c.matrix == kStrong ? strong : c.matrix == kSaturated ? s.matrix : unit, &s.gamma,
                                kColorSpaceROMMRGB, kColorSpaceSRGB, out);
            };
            Image<FPixelClass48RGB> vector16(c.cols, 2), scalar16(c.cols, 2);
            Image<FPixelClass24RGB> vector8(c.cols, 2), scalar8(c.cols, 2);
            const bool allowed = SetAvx2KernelsAllowed(false);
            render(scalar16.Pixmap());
            render(scalar8.Pixmap());
            SetAvx2KernelsAllowed(true);
            render(vector16.Pixmap());
            render(vector8.Pixmap());
            SetAvx2KernelsAllowed(allowed);
            for (std::size_t i = 0; i < scalar16.Pixels().size(); ++i)
            {
                ASSERT_EQ(vector16.Pixels()[i].R, scalar16.Pixels()[i].R) << i;
                ASSERT_EQ(vector16.Pixels()[i].G, scalar16.Pixels()[i].G) << i;
                ASSERT_EQ(vector16.Pixels()[i].B, scalar16.Pixels()[i].B) << i;
                ASSERT_EQ(vector8.Pixels()[i].R, scalar8.Pixels()[i].R) << i;
                ASSERT_EQ(vector8.Pixels()[i].G, scalar8.Pixels()[i].G) << i;
                ASSERT_EQ(vector8.Pixels()[i].B, scalar8.Pixels()[i].B) << i;
            }
        }
}

TEST(ProcessToOutputTest, StrongEdgesStayInTheirHalfOfTheTables)
{
    // A bright pixel with a strong positive edge and a dark one with a
    // strong negative edge: beyond the 16-bit range they read the ends of
    // the tables, not the other half.
    Scene s;
    Image<FPixelClass48SRGB> image(2, 1);
    Image<FPixelClass16SMono> detail(2, 1);
    image.At(0, 0) = {30000, 30000, 30000};
    detail.At(0, 0).V = 20000;
    image.At(1, 0) = {-30000, -30000, -30000};
    detail.At(1, 0).V = -20000;
    Image<FPixelClass48RGB> out(2, 1);
    const FColorMatrix identity = FColorMatrix::Identity();
    ProcessToOutput(image.Pixmap(), detail.Pixmap(), nullptr, 0.0, &s.tone, nullptr, identity, &s.gamma,
                    kColorSpaceROMMRGB, kColorSpaceROMMRGB, out.Pixmap());
    EXPECT_GT(out.At(0, 0).G, 60000);  // white, not black
    EXPECT_LT(out.At(1, 0).G, 1000);   // black
}

TEST(ProcessToOutputTest, OutputFormatsAgreeAndArgbIsOpaque)
{
    Scene s;
    Image<FPixelClass24RGB> rgb8(Scene::kCols, Scene::kRows);
    Image<FPixelClass48RGB> rgb16(Scene::kCols, Scene::kRows);
    std::vector<FPixelClass32ARGB> argbPixels(Scene::kCols * Scene::kRows, FPixelClass32ARGB{0, 0, 0, 0});
    FPixmap_Display argb(argbPixels.data(), Scene::kCols, Scene::kRows, 0);
    for (FPixmap* out : std::initializer_list<FPixmap*>{rgb8.Pixmap(), rgb16.Pixmap(), &argb})
        ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), s.gain.Pixmap(), 0.4, &s.tone, &s.gainLUT, s.matrix,
                        &s.gamma, kColorSpaceROMMRGB, kColorSpaceAdobeRGB, out);
    for (std::size_t i = 0; i < rgb8.Pixels().size(); ++i)
    {
        const FPixelClass24RGB& a = rgb8.Pixels()[i];
        const FPixelClass48RGB& b = rgb16.Pixels()[i];
        const FPixelClass32ARGB& c = argbPixels[i];
        EXPECT_EQ(c.A, 255) << i;
        EXPECT_NEAR(a.R, b.R / 257.0, 1.0) << i;
        EXPECT_NEAR(a.G, b.G / 257.0, 1.0) << i;
        EXPECT_NEAR(a.B, b.B / 257.0, 1.0) << i;
        EXPECT_NEAR(c.R, a.R, 1) << i;
        EXPECT_NEAR(c.G, a.G, 1) << i;
        EXPECT_NEAR(c.B, a.B, 1) << i;
    }
}

// Saturated dark colours, where a precalculated grid lifts the dark channel
// most: one or two channels near black, the others anywhere. Identity tone,
// matrix and gain put each image value v through the gamma table as the
// ROMM RGB code 2v, so the files' pixels can be held against Little CMS's
// unoptimised conversion of the same codes in floating point: within 2
// levels of 255, in sRGB and Adobe RGB, 8- and 16-bit.
TEST(ProcessToOutputTest, SavedPixelsAreWithinTwoLevelsOfTheExactConversion)
{
    std::vector<std::array<int, 3>> codes;
    for (int high1 = 0; high1 <= 32; ++high1)
        for (int high2 = 0; high2 <= 32; ++high2)
            for (int low = 0; low <= 12; ++low)
            {
                const int a = std::min(32767, high1 * 1024), b = std::min(32767, high2 * 1024), c = low * low * 16;
                codes.push_back({a, b, c});
                codes.push_back({a, c, b});
                codes.push_back({c, a, b});
            }
    const int cols = int(codes.size());
    Image<FPixelClass48SRGB> image(cols, 1);
    Image<FPixelClass16SMono> detail(cols, 1);
    for (int x = 0; x < cols; ++x)
        image.At(x, 0) = FPixelClass48SRGB{int16_t(codes[x][0]), int16_t(codes[x][1]), int16_t(codes[x][2])};
    FCLUT tone(65536);
    FLUTTemplate<unsigned short> gamma(65536);
    for (int i = 0; i < 65536; ++i)
    {
        const short v = static_cast<short>(i);
        tone.m_pRed[i] = tone.m_pGreen[i] = tone.m_pBlue[i] = v;
        gamma.m_pData[i] = static_cast<unsigned short>(std::clamp(2 * int(v), 0, 65535));
    }
    std::vector<uint16_t> romm;
    for (const auto& c : codes)
        for (int k = 0; k < 3; ++k)
            romm.push_back(static_cast<uint16_t>(2 * c[k]));

    cmsHPROFILE rommProfile = FGlobalTransformClass::Instance().GetProfile(kColorSpaceROMMRGB);
    for (FColorSpace space : {kColorSpaceSRGB, kColorSpaceAdobeRGB})
    {
        SCOPED_TRACE(testing::Message() << "colour space " << space);
        cmsHTRANSFORM exact = cmsCreateTransform(rommProfile, TYPE_RGB_16, FGlobalTransformClass::Instance().GetProfile(space),
                                                 TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(exact, nullptr);
        std::vector<double> expected(romm.size());
        cmsDoTransform(exact, romm.data(), expected.data(), cmsUInt32Number(cols));
        cmsDeleteTransform(exact);

        Image<FPixelClass24RGB> rgb8(cols, 1);
        Image<FPixelClass48RGB> rgb16(cols, 1);
        ProcessToOutput(image.Pixmap(), detail.Pixmap(), nullptr, 0.0, &tone, nullptr, FColorMatrix::Identity(), &gamma,
                        kColorSpaceROMMRGB, space, rgb8.Pixmap());
        ProcessToOutput(image.Pixmap(), detail.Pixmap(), nullptr, 0.0, &tone, nullptr, FColorMatrix::Identity(), &gamma,
                        kColorSpaceROMMRGB, space, rgb16.Pixmap());
        double worst8 = 0.0, worst16 = 0.0;
        int worstAt = 0;
        for (int x = 0; x < cols; ++x)
        {
            const double got8[3] = {double(rgb8.At(x, 0).R), double(rgb8.At(x, 0).G), double(rgb8.At(x, 0).B)};
            const double got16[3] = {rgb16.At(x, 0).R / 257.0, rgb16.At(x, 0).G / 257.0, rgb16.At(x, 0).B / 257.0};
            for (int k = 0; k < 3; ++k)
            {
                const double want = std::clamp(expected[3 * x + k], 0.0, 1.0) * 255.0;
                if (std::abs(got8[k] - want) > worst8)
                    worstAt = x;
                worst8 = std::max(worst8, std::abs(got8[k] - want));
                worst16 = std::max(worst16, std::abs(got16[k] - want));
            }
        }
        EXPECT_LE(worst8, 2.0) << "8-bit, worst at ROMM RGB codes " << romm[3 * worstAt] << ", "
                               << romm[3 * worstAt + 1] << ", " << romm[3 * worstAt + 2];
        EXPECT_LE(worst16, 2.0) << "16-bit";
    }
}

TEST(ProcessToOutputTest, Refusals)
{
    Scene s;
    Image<FPixelClass24BGR> bgr(Scene::kCols, Scene::kRows);
    try
    {
        ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), nullptr, 0.0, &s.tone, nullptr, s.matrix, &s.gamma,
                        kColorSpaceROMMRGB, kColorSpaceSRGB, bgr.Pixmap());
        ADD_FAILURE();
    }
    catch (const FExceptionPixelProc2& e)
    {
        EXPECT_STREQ(e.Why(), "FPixelProc2::ProcessToOutput: unknown output pixel type.");
    }

    Image<FPixelClass24RGB> out(Scene::kCols, Scene::kRows);
    Image<FPixelClass16SMono> small(Scene::kCols - 1, Scene::kRows);
    const auto refuses = [&](auto&& call, const char* what) {
        try
        {
            call();
            ADD_FAILURE() << what;
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_EQ(std::string(e.Why()).rfind("FPixelProc2::ProcessToOutput: ", 0), 0u) << e.Why();
        }
    };
    refuses([&] { ProcessToOutput(s.image.Pixmap(), small.Pixmap(), nullptr, 0.0, &s.tone, nullptr, s.matrix, &s.gamma,
                                  kColorSpaceROMMRGB, kColorSpaceSRGB, out.Pixmap()); },
            "small detail image");
    refuses([&] { ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), s.gain.Pixmap(), 0.0, &s.tone, nullptr, s.matrix,
                                  &s.gamma, kColorSpaceROMMRGB, kColorSpaceSRGB, out.Pixmap()); },
            "gain image without its table");
    refuses([&] { ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), nullptr, 0.0, nullptr, nullptr, s.matrix,
                                  &s.gamma, kColorSpaceROMMRGB, kColorSpaceSRGB, out.Pixmap()); },
            "no tone table");
    // XYZ has no transform: a failure, not an assertion.
    refuses([&] { ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), nullptr, 0.0, &s.tone, nullptr, s.matrix,
                                  &s.gamma, kColorSpaceROMMRGB, kColorSpaceXYZ, out.Pixmap()); },
            "XYZ");
}

TEST(ProcessToOutputTest, NonFiniteDetailAmountCountsAsZero)
{
    Scene s;
    Image<FPixelClass48RGB> plain(Scene::kCols, Scene::kRows), odd(Scene::kCols, Scene::kRows);
    ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), nullptr, 0.0, &s.tone, nullptr, s.matrix, &s.gamma,
                    kColorSpaceROMMRGB, kColorSpaceSRGB, plain.Pixmap());
    ProcessToOutput(s.image.Pixmap(), s.detail.Pixmap(), nullptr, std::numeric_limits<double>::quiet_NaN(), &s.tone,
                    nullptr, s.matrix, &s.gamma, kColorSpaceROMMRGB, kColorSpaceSRGB, odd.Pixmap());
    for (std::size_t i = 0; i < plain.Pixels().size(); ++i)
        ASSERT_EQ(plain.Pixels()[i].G, odd.Pixels()[i].G) << i;
}

TEST(LCMSTransformTest, OneHandlePerKeyAndSharedProfiles)
{
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    cmsHTRANSFORM a = GetLCMSTransform(kColorSpaceROMMRGB, TYPE_RGB_16, kColorSpaceAppleRGB, TYPE_RGB_8);
    ASSERT_NE(a, nullptr);
    const std::size_t transforms = registry.CountTransforms();
    EXPECT_EQ(GetLCMSTransform(kColorSpaceROMMRGB, TYPE_RGB_16, kColorSpaceAppleRGB, TYPE_RGB_8), a);
    EXPECT_EQ(registry.CountTransforms(), transforms);
    EXPECT_NE(GetLCMSTransform(kColorSpaceROMMRGB, TYPE_RGB_16, kColorSpaceAppleRGB, TYPE_ARGB_8), a);
    // The unoptimised transform of the same keys is an entry of its own.
    cmsHTRANSFORM exact = GetExactLCMSTransform(kColorSpaceROMMRGB, TYPE_RGB_16, kColorSpaceAppleRGB, TYPE_RGB_8);
    ASSERT_NE(exact, nullptr);
    EXPECT_NE(exact, a);
    EXPECT_EQ(GetExactLCMSTransform(kColorSpaceROMMRGB, TYPE_RGB_16, kColorSpaceAppleRGB, TYPE_RGB_8), exact);

    // sRGB and SMPTE-C (and the other spaces without a profile of their
    // own) open one sRGB profile.
    cmsHPROFILE srgb = registry.GetProfile(kColorSpaceSRGB);
    ASSERT_NE(srgb, nullptr);
    for (FColorSpace space : {kColorSpaceSMPTECRGB, kColorSpaceIdentity, kColorSpaceWideGamutRGB,
                              static_cast<FColorSpace>(99)})
        EXPECT_EQ(registry.GetProfile(space), srgb) << space;
    const std::size_t profiles = registry.CountProfiles();
    for (FColorSpace space : {kColorSpaceAdobeRGB, kColorSpaceAppleRGB, kColorSpaceColorMatchRGB, kColorSpaceROMMRGB,
                              kColorSpaceRIMMLinear})
    {
        EXPECT_NE(registry.GetProfile(space), nullptr) << space;
        EXPECT_NE(registry.GetProfile(space), srgb) << space;
    }
    EXPECT_LE(registry.CountProfiles(), profiles + 5);
    EXPECT_EQ(GetLCMSTransform(kColorSpaceSRGB, TYPE_RGB_16, kColorSpaceAdobeRGB, TYPE_RGB_8),
              GetLCMSTransform(kColorSpaceSRGB, TYPE_RGB_16, kColorSpaceAdobeRGB, TYPE_RGB_8));
}

TEST(LCMSTransformTest, XYZAndRefusedTransformsAreNullAndNotDuplicated)
{
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    const std::size_t before = registry.CountTransforms();
    EXPECT_EQ(GetLCMSTransform(kColorSpaceXYZ, TYPE_RGB_16, kColorSpaceSRGB, TYPE_RGB_8), nullptr);
    EXPECT_EQ(GetLCMSTransform(kColorSpaceSRGB, TYPE_RGB_16, kColorSpaceXYZ, TYPE_RGB_8), nullptr);
    EXPECT_EQ(registry.GetProfile(kColorSpaceXYZ), nullptr);
    EXPECT_EQ(registry.CountTransforms(), before);

    // A format Little CMS refuses: null, asked again, still one entry.
    const cmsUInt32Number bad = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2);
    EXPECT_EQ(GetLCMSTransform(kColorSpaceSRGB, bad, kColorSpaceAdobeRGB, TYPE_RGB_8), nullptr);
    EXPECT_EQ(GetLCMSTransform(kColorSpaceSRGB, bad, kColorSpaceAdobeRGB, TYPE_RGB_8), nullptr);
    EXPECT_EQ(registry.CountTransforms(), before + 1);
}

// The high-pass by a plain reading of its definition: a copy of the image,
// clamped indices.
std::vector<int16_t> ReferenceHiPass(const std::vector<int16_t>& p, int cols, int rows, int a, int b)
{
    const int c = 4096 - 2 * (a + b);
    const auto at = [&](int x, int y) {
        return int(p[std::size_t(std::clamp(y, 0, rows - 1)) * cols + std::clamp(x, 0, cols - 1)]);
    };
    std::vector<int> v(std::size_t(cols) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            v[std::size_t(y) * cols + x] = ((at(x, y - 2) + at(x, y + 2)) * a + (at(x, y - 1) + at(x, y + 1)) * b +
                                            at(x, y) * c + 2048) >> 12;
    std::vector<int16_t> out(p.size());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const auto vv = [&](int k) { return v[std::size_t(y) * cols + std::clamp(k, 0, cols - 1)]; };
            const int blur = ((vv(x - 2) + vv(x + 2)) * a + (vv(x - 1) + vv(x + 1)) * b + vv(x) * c + 2048) >> 12;
            out[std::size_t(y) * cols + x] = int16_t(at(x, y) - blur);
        }
    return out;
}

TEST(HiPassFilterMonoTest, MatchesTheFiveTapBlurOfItsStrength)
{
    const struct
    {
        double strength;
        int a, b;
    } cases[] = {
        {0.0, 0, 0},
        {1.0, 256, 1024},    // s = 0.25
        {0.5, 64, 768},      // s = 0.125: a = trunc(64 + 0.5), b = 2 s (1 - 2 s) = 0.1875
        {2.0, 1024, 0},      // s = 0.5
        {2.5, 1024, 0},      // above 2: the kernel stays (1024, 0, 2048, 0, 1024)
        {40.0, 1024, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const auto& c : cases)
        // Also images of many rows: the filter runs on row bands of one,
        // two and more rows, a longer last one among them.
        for (auto [cols, rows] :
             {std::pair{9, 7}, std::pair{4, 1}, std::pair{1, 3}, std::pair{6, 97}, std::pair{11, 150}, std::pair{37, 9}})
        {
            std::vector<int16_t> pixels(std::size_t(cols) * rows);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = int16_t((i * 7919) % 8000 - 1000);
            const std::vector<int16_t> expected = ReferenceHiPass(pixels, cols, rows, c.a, c.b);
            FPixmapTemplate<FPixelClass16SMono> image(pixels.data(), cols, rows, 0);
            HiPassFilterMono(&image, c.strength);
            EXPECT_EQ(pixels, expected) << c.strength << " " << cols << "x" << rows;
            if (c.a == 0 && c.b == 0)
            {
                for (int16_t v : pixels)
                    ASSERT_EQ(v, 0) << c.strength;
            }
        }
}

TEST(HiPassFilterMonoTest, VectorFormGivesTheScalarResult)
{
    // Rows run eight values at a time where the processor has AVX2 and the
    // blur's sums fit 32 bits: the same values as the 64-bit pixel-by-pixel
    // form over the whole 16-bit range (differences that wrap included), for
    // rows with and without a tail, and for a negative strength whose
    // coefficients the lanes cannot hold.
    for (double strength : {1.0, 2.5, -6.0})
        for (auto [cols, rows] : {std::pair{26, 20}, std::pair{37, 9}, std::pair{10, 4}})
        {
            std::mt19937 random(unsigned(cols * rows));
            std::uniform_int_distribution<int> any(-32768, 32767);
            std::vector<int16_t> scalar(std::size_t(cols) * rows);
            for (int16_t& v : scalar)
                v = int16_t(any(random));
            std::vector<int16_t> vector = scalar;
            FPixmapTemplate<FPixelClass16SMono> scalarImage(scalar.data(), cols, rows, 0);
            FPixmapTemplate<FPixelClass16SMono> vectorImage(vector.data(), cols, rows, 0);
            const bool allowed = SetAvx2KernelsAllowed(false);
            HiPassFilterMono(&scalarImage, strength);
            SetAvx2KernelsAllowed(true);
            HiPassFilterMono(&vectorImage, strength);
            SetAvx2KernelsAllowed(allowed);
            EXPECT_EQ(vector, scalar) << strength << " " << cols << "x" << rows;
        }
}
} // namespace
