// Gamma encodings, the final tone curve and the gamma tables, against
// the values of their defining formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "FGammaSpec.h"
#include "FinalMap.h"
#include "GlobalLUTs.h"
#include "ToneLUT.h"

namespace
{
using namespace FPixelProc2;

// Pins numbers at three levels that build on each other: the constants and curves of FGammaSpec,
// single FinalMap evaluations, and whole 65536-entry tables. The tone tests recompute the curve's
// parameters by hand, feed them to FinalMap and then hold the generated table to FinalMap's
// results. ToneTable and GammaTable build a table in a local object and return copies in vectors,
// so whole tables can be compared with ==. Tables are indexed by a 16-bit code whose upper half,
// from 32768, stands for negative inputs. The refusal tests put a marker in entry 0 and require it
// to survive the exception.
TEST(FGammaSpecTest, ColourSpacesHaveTheirEncodings)
{
    // The toe is the line m_fToeSlope * x + m_fToeOffset, and the pinned numbers must agree with
    // each other. For sRGB, 9 * 0.0056260 + 0.016218 = 0.06685, which is also the power curve's
    // value at the toe limit.
    const FGammaSpec srgb(kColorSpaceSRGB);
    EXPECT_NEAR(srgb.m_fGamma, 1 / 2.4, 1e-12);
    EXPECT_NEAR(srgb.m_fOffset, 0.052133, 5e-7);
    EXPECT_NEAR(srgb.m_fLinearSlope, 12.9231, 5e-5);
    EXPECT_NEAR(srgb.m_fToeLimit, 0.0056260, 5e-8);
    EXPECT_NEAR(srgb.m_fToeOffset, 0.016218, 5e-7);
    EXPECT_EQ(srgb.m_fToeSlope, 9.0);

    for (FColorSpace space : {kColorSpaceLCD, kColorSpaceAdobeRGB, kColorSpaceEBURGB, kColorSpaceSMPTECRGB,
                              kColorSpaceWideGamutRGB, kColorSpaceBruceRGB})
    {
        const FGammaSpec g(space);
        EXPECT_NEAR(g.m_fGamma, 1 / 2.2, 1e-12) << space;
        EXPECT_EQ(g.m_fOffset, 0.0);
        EXPECT_EQ(g.m_fLinearSlope, 1.0);
        EXPECT_NEAR(g.m_fToeLimit, 0.0041955, 5e-8);
        EXPECT_NEAR(g.m_fToeOffset, 0.045311, 5e-7);
    }
    for (FColorSpace space : {kColorSpaceAppleRGB, kColorSpaceCorbisRGB, kColorSpaceColorMatchRGB, kColorSpaceROMMRGB})
    {
        const FGammaSpec g(space);
        EXPECT_NEAR(g.m_fGamma, 1 / 1.8, 1e-12) << space;
        EXPECT_NEAR(g.m_fToeLimit, 0.0018993, 5e-8);
        EXPECT_NEAR(g.m_fToeOffset, 0.013675, 5e-7);
    }
    // A toe limit and toe offset of 0 with slope 1 leave identity without a lifted black, unlike
    // the spaces above.
    const FGammaSpec identity(kColorSpaceIdentity);
    EXPECT_EQ(identity.m_fGamma, 1.0);
    EXPECT_EQ(identity.m_fOffset, 0.0);
    EXPECT_EQ(identity.m_fLinearSlope, 1.0);
    EXPECT_EQ(identity.m_fToeLimit, 0.0);
    EXPECT_EQ(identity.m_fToeOffset, 0.0);
    EXPECT_EQ(identity.m_fToeSlope, 1.0);
}

TEST(FGammaSpecTest, SpacesWithoutGammaThrow)
{
    for (int space : {12, 13, 14, -1})
    {
        // The try block, rather than EXPECT_THROW, lets the message be checked too; ADD_FAILURE
        // marks the case where the constructor returns normally.
        try
        {
            FGammaSpec g(static_cast<FColorSpace>(space));
            ADD_FAILURE() << space;
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_STREQ(e.Why(), "Unknown Color Space");
        }
    }
}

TEST(FGammaSpecTest, CompressAndExpandAreInverse)
{
    for (FColorSpace space : {kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceROMMRGB, kColorSpaceIdentity})
    {
        const FGammaSpec g(space);
        // The inputs cover both sRGB segments: at 0.00304 the linear and the power part both give
        // about 0.0393, so a mismatch at the join would show there. 2.0 checks that values above 1
        // are not clipped.
        for (double x : {0.0, 0.001, 0.00304, 0.01, 0.18, 0.5, 1.0, 2.0})
            EXPECT_NEAR(g.GammaExpand(g.GammaCompress(x)), x, 1e-12) << space << " " << x;
    }
    const FGammaSpec srgb(kColorSpaceSRGB);
    EXPECT_DOUBLE_EQ(srgb.GammaCompress(0.002), 0.002 * srgb.m_fLinearSlope);
    EXPECT_NEAR(srgb.GammaCompress(1.0), 1.0, 1e-12);
}

TEST(FGammaSpecTest, Compress2IsContinuousAtTheToeAndNearlySoAtTheShoulder)
{
    for (FColorSpace space : {kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceROMMRGB})
    {
        const FGammaSpec g(space);
        const double t = g.m_fToeLimit;
        // t and t + 1e-12 lie on either side of the limit, so this compares the toe line with the
        // power curve; the next check fixes the value they share.
        EXPECT_NEAR(g.GammaCompress2(t), g.GammaCompress2(t + 1e-12), 1e-9) << space;
        EXPECT_NEAR(g.GammaCompress2(t), (std::pow(t, g.m_fGamma) - g.m_fOffset) / (1 - g.m_fOffset), 1e-12);
    }
    const FGammaSpec romm(kColorSpaceROMMRGB);
    // 0.4 passes unchanged, a little above becomes about 0.3995.
    const double x04 = std::pow(0.4, 1.8);
    EXPECT_NEAR(romm.GammaCompress2(x04), 0.4, 1e-12);
    EXPECT_NEAR(romm.GammaCompress2(x04 * (1 + 1e-9)), 0.3995, 5e-5);
    // The shoulder pulls 1.0 below full scale, which is why the gamma tables reach their top code
    // only for inputs above 1.0.
    EXPECT_NEAR(romm.GammaCompress2(1.0), 0.956, 5e-4);
    EXPECT_EQ(romm.GammaCompress2(0.0), romm.m_fToeOffset);
}

TEST(ToneLUTTest, FinalMapOfTheDefaultSettings)
{
    FGammaSpec spec;
    spec.SetGammaSpec(fGAMMA, fGAMMAXBREAK);
    const double c = 1.289375;
    const double h = 0.5;
    // This gain keeps mid grey fixed under the contrast power: 0.18^c * 0.18^(1 - c) = 0.18.
    const double grayGain = std::pow(0.18, 1 - c);
    EXPECT_NEAR(grayGain, 1.64250, 5e-6);
    const double g = c / 2.4;
    const double a = (1 - g) * fBLACKPOINTFACTOR;
    EXPECT_NEAR(a, 0.027766, 5e-7);
    const double o = spec.m_fOffset;
    // Closed-form end of the straight shadow segment; it depends on contrast through g as well as
    // through the power of 0.18, so a changed c needs a new t, slope and a together.
    const double t = std::pow((a + o) * std::pow(0.18, (c - 1) / 2.4) / ((o + 1) * (1 - g)), 1 / g);
    EXPECT_NEAR(t, 0.023545, 5e-7);
    // The segment's limit, slope and intercept are passed as 0 because the slope is still unknown:
    // it is derived from this very value.
    const double v = FinalMap(t, 1, 0, c, h, 0, 0, 0, grayGain, spec, 0);
    // Makes the line from a meet the encoded curve at t: 0.027766 + 3.83432 * 0.023545 is about
    // 0.11805.
    const double slope = (spec.GammaCompress(v) - a) / t;
    EXPECT_NEAR(slope, 3.83432, 5e-6);

    const struct
    {
        double in;
        // Outputs may exceed 1, as 4.0 shows; the cap at 16384 (4.0 * 4096) belongs to the table,
        // not to FinalMap.
        double out;
    } samples[] = {{0.0, 0.00067}, {0.18, 0.16528}, {1.0, 0.82555}, {4.0, 1.43320}};
    for (const auto& s : samples)
        EXPECT_NEAR(FinalMap(s.in, 1, 0, c, h, t, slope, a, grayGain, spec, BLACK_OFFSET), s.out, 5e-6) << s.in;
}

// The tone table of the settings, with the process's cube-exp table.
std::vector<std::vector<short>> ToneTable(double exposure, double shadow, double contrast, double highlight,
                                          FColorFloat adjust, bool highlightBoost, bool toneBoost)
{
    FCLUT lut(kToneLUTEntries);
    GenerateFinalToneCurve(exposure, shadow, contrast, highlight, adjust, *GetCubeExpLUT(), &lut, highlightBoost,
                           toneBoost);
    // Copies the three channels out because lut, a local, is destroyed on return.
    return {std::vector<short>(lut.m_pRed, lut.m_pRed + 65536), std::vector<short>(lut.m_pGreen, lut.m_pGreen + 65536),
            std::vector<short>(lut.m_pBlue, lut.m_pBlue + 65536)};
}

TEST(ToneLUTTest, DefaultToneCurveFollowsFinalMapBetweenItsSamples)
{
    const auto table = ToneTable(0, 0, 0, 0, FColorFloat{1, 1, 1}, false, false);
    FGammaSpec spec;
    spec.SetGammaSpec(fGAMMA, fGAMMAXBREAK);
    const double c = 1.289375;
    const double grayGain = std::pow(0.18, 1 - c);
    const double t = 0.0235452, a = 0.0277656;
    // Recomputed from the rounded t and a rather than copied as a constant, so that the line still
    // meets the curve at this t.
    const double slope = (spec.GammaCompress(FinalMap(t, 1, 0, c, 0.5, 0, 0, 0, grayGain, spec, 0)) - a) / t;
    const FLUTTemplate<short>& exp = *GetCubeExpLUT();
    // The curve is compared at every 32nd index, 256 points from 0 to 8160; entries between them
    // are covered only by the monotonic check below.
    for (int i = 0; i <= 8160; i += 32)
    {
        const double v = FinalMap(exp[i] / 4096.0, 1, 0, c, 0.5, t, slope, a, grayGain, spec, BLACK_OFFSET);
        // Values are stored times 4096 and rounded: 0.16528 becomes 677. One code of difference is
        // allowed.
        ASSERT_NEAR(table[0][i], std::min(std::trunc(v * 4096 + 0.5), 16384.0), 1) << i;
    }
    for (int ch = 0; ch < 3; ++ch)
    {
        EXPECT_EQ(table[ch], table[0]);  // gains of 1 give one curve
        for (int i = 0; i < 65536; ++i)
        {
            ASSERT_LE(table[ch][i], 16384) << i;
            // Past the last sample the curve holds its final value up to the end of the positive
            // half.
            if (i > 8160 && i < 32768)
            {
                ASSERT_EQ(table[ch][i], table[ch][8160]) << i;
            }
            if (i >= 32768)
            {
                ASSERT_EQ(table[ch][i], 0) << i;
            }
        }
        // Monotonic over the sampled range.
        for (int i = 1; i <= 8160; ++i)
            ASSERT_GE(table[ch][i], table[ch][i - 1]) << i;
    }
    // Input 0.18 (cube-root code of 0.18) lands near 0.165 × 4096.
    EXPECT_NEAR(table[0][(*GetCubeRootLUT())[int(0.18 * 4096)]], 0.165 * 4096, 20);
}

TEST(ToneLUTTest, ToneBoostWinsOverHighlightBoost)
{
    const FColorFloat adjust{1.2, 1.0, 0.8};
    const auto plain = ToneTable(0.3, 0.5, -0.5, 0.25, adjust, false, false);
    const auto both = ToneTable(0.3, 0.5, -0.5, 0.25, adjust, true, true);
    EXPECT_EQ(both, ToneTable(0.3, 0.5, -0.5, 0.25, adjust, false, true));
    // Spells out what the tone boost adds to each setting. The sums are left unevaluated so the
    // doubles match and the tables can be compared exactly.
    EXPECT_EQ(both, ToneTable(0.3 + 0.6, 0.5 - 0.2, -0.5 + 0.4, 0.25 + 0.2, adjust, false, false));
    EXPECT_EQ(ToneTable(0.3, 0.5, -0.5, 0.25, adjust, true, false),
              ToneTable(0.3, 0.5, -0.5, 0.25 + 0.8, adjust, false, false));
    // Guards against the equalities above holding merely because the flags have no effect.
    EXPECT_NE(both, plain);
}

TEST(ToneLUTTest, ColourAdjustScalesTheChannels)
{
    const auto table = ToneTable(0, 0, 0, 0, FColorFloat{2.0, 1.0, 0.5}, false, false);
    const int mid = (*GetCubeRootLUT())[int(0.1 * 4096)];
    EXPECT_GT(table[0][mid], table[1][mid]);
    EXPECT_GT(table[1][mid], table[2][mid]);
    // A grey adjustment is normalised away.
    EXPECT_EQ(ToneTable(0, 0, 0, 0, FColorFloat{3, 3, 3}, false, false),
              ToneTable(0, 0, 0, 0, FColorFloat{1, 1, 1}, false, false));
}

TEST(ToneLUTTest, ToneCurveRefusesASmallTableBeforeWriting)
{
    FCLUT small(32768);
    small.m_pRed[0] = 77;
    EXPECT_THROW(GenerateFinalToneCurve(0, 0, 0, 0, FColorFloat{1, 1, 1}, *GetCubeExpLUT(), &small, false, false),
                 FException);
    // The marker shows that the size is checked before the first write.
    EXPECT_EQ(small.m_pRed[0], 77);
    try
    {
        GenerateFinalToneCurve(0, 0, 0, 0, FColorFloat{1, 1, 1}, *GetCubeExpLUT(), nullptr, false, false);
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        // A null table is reported through the same size condition as a short one, so the text is
        // matched as a part of the message.
        EXPECT_NE(std::string(e.Why()).find("OutToneLUT->GetSize() >= 65536"), std::string::npos);
    }
}

std::vector<unsigned short> GammaTable(FColorSpace space, unsigned bits)
{
    FLUTTemplate<unsigned short> lut(kToneLUTEntries);
    CreateGammaLUT(&lut, space, bits);
    return std::vector<unsigned short>(lut.m_pData, lut.m_pData + 65536);
}

// Searches the positive half only and gives -1 when the value is absent, which then fails the
// caller's comparison.
int FirstIndexOf(const std::vector<unsigned short>& table, unsigned short value)
{
    for (int i = 0; i < 32768; ++i)
        if (table[i] == value)
            return i;
    return -1;
}

TEST(ToneLUTTest, RommSixteenBitGammaTable)
{
    const auto table = GammaTable(kColorSpaceROMMRGB, 16);
    // The toe in 16-bit codes: the offset 0.013675 * 65535 gives 896, and each input step adds 9 *
    // 65535 / 4096, about 144.
    const unsigned short start[] = {896, 1040, 1184, 1328, 1472, 1616};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(table[i], start[i]) << i;
    EXPECT_EQ(FirstIndexOf(table, 65535), 4523);
    for (int i = 4523; i < 32768; ++i)
        ASSERT_EQ(table[i], 65535) << i;
    for (int i = 1; i < 4523; ++i)
        ASSERT_GE(table[i], table[i - 1]) << i;
    for (int i = 32768; i < 65530; ++i)
        ASSERT_EQ(table[i], 0) << i;
    // Index 65535 is input -1 and continues the toe line downwards: 896 - 144 = 752. At -6 it
    // gives 32, and from -7 down the result would be negative and is held at 0.
    EXPECT_EQ(table[65530], 32);
    EXPECT_EQ(table[65535], 752);
    for (int i = 65531; i < 65536; ++i)
        EXPECT_GT(table[i], table[i - 1]) << i;
}

TEST(ToneLUTTest, SrgbAndIdentityGammaTables)
{
    const auto srgb = GammaTable(kColorSpaceSRGB, 8);
    // Black is lifted here too: 0.016218 * 255 is about 4.1, stored as 4.
    EXPECT_EQ(srgb[0], 4);
    EXPECT_EQ(FirstIndexOf(srgb, 255), 4618);

    const auto identity = GammaTable(kColorSpaceIdentity, 12);
    for (int i = 32768; i < 65536; ++i)
        ASSERT_EQ(identity[i], 0) << i;
    // Input x codes round(x × 4095) up to the sample before the shoulder at
    // 0.4.
    for (int x = 0; x <= int(0.39 * 4096); x += 13)
        EXPECT_EQ(identity[x], std::round(x / 4096.0 * 4095.0)) << x;

    // One bit is the smallest depth accepted, leaving only the codes 0 and 1.
    const auto one = GammaTable(kColorSpaceAdobeRGB, 1);
    for (int i = 0; i < 32768; ++i)
        ASSERT_LE(one[i], 1);
    EXPECT_EQ(one[32767], 1);
}

TEST(ToneLUTTest, GammaTableRefusalsLeaveTheTable)
{
    FLUTTemplate<unsigned short> lut(kToneLUTEntries);
    lut.m_pData[0] = 4242;
    // Just outside the accepted range of 1 to 16 bits on both sides, plus a far larger value.
    for (unsigned bits : {0u, 17u, 32u})
        EXPECT_THROW(CreateGammaLUT(&lut, kColorSpaceSRGB, bits), FExceptionPixelProc2) << bits;
    for (int space : {12, 13, 99})
    {
        try
        {
            CreateGammaLUT(&lut, static_cast<FColorSpace>(space), 8);
            ADD_FAILURE() << space;
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_STREQ(e.Why(), "Unknown Color Space");
        }
    }
    // Checked once after all the refused calls, so a write to entry 0 by any of them would show.
    EXPECT_EQ(lut.m_pData[0], 4242);
    FLUTTemplate<unsigned short> small(1024);
    EXPECT_THROW(CreateGammaLUT(&small, kColorSpaceSRGB, 8), FExceptionPixelProc2);
    EXPECT_THROW(CreateGammaLUT(nullptr, kColorSpaceSRGB, 8), FExceptionPixelProc2);
}
} // namespace
