// The noise-reduction tuning from the calibration block: defaults by ISO
// and light, keys of each kind, and the limits on values from the file.
#include "SetUpNoiseParams.h"

#include "FCamdata.h"
#include "Support/CamdataBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
// The tuning from a calibration block built by `b`.
FPixelProc2::NoiseParams TuningOf(const CamdataBuilder& b, bool warm, float iso)
{
    // Declared before the FCamdata, which is given a bare pointer into it, so the bytes are
    // destroyed last.
    const std::vector<uint8_t> bytes = b.BuildFile(CamOrder::Little);
    FCamdata camdata(static_cast<const void*>(bytes.data()), bytes.size());
    // The empty braces give the fields a known start; the check that the noise models stay at zero
    // relies on it.
    FPixelProc2::NoiseParams params{};
    SetUpNoiseParams(params, &camdata, warm, iso);
    return params;
}

// The 16-bit keys, each stored as one int16 value.
const char* const kInt16Keys[] = {"DownSampleFactor",        "BilateralFilterRadius", "SubSampleKernel",
                                  "LocalMeanIters",          "DarkNeutralizeLow",     "DarkNeutralizeHigh",
                                  "ResidualAnisoDiffIters2", "ResidualAnisoDiffK2"};
}  // namespace

// ISO 200 in cool light is the base case that the key tests below use too. The down-sample factor,
// the residual passes and the residual scale checked here hold for this light and ISO only; the
// next test covers how they change.
TEST(SetUpNoiseParams, DefaultsWithoutKeys)
{
    const FPixelProc2::NoiseParams p = TuningOf(CamdataBuilder(), false, 200.0f);
    EXPECT_EQ(p.m_iDownSampleFactor, 2);
    // A diameter, not a radius: by the 2r + 1 rule seen in the key cases, 11 stands for a radius
    // of 5.
    EXPECT_EQ(p.m_iBilateralDiameter, 11);
    EXPECT_TRUE(p.m_bSubSampleKernel);
    EXPECT_EQ(p.m_fNoiseScaling, 0.5f);
    EXPECT_EQ(p.m_fEdgeMapScale, 0.5f);
    EXPECT_EQ(p.m_fLocalMeanDecay, 0.9f);
    EXPECT_EQ(p.m_iLocalMeanIters, 1);
    EXPECT_EQ(p.m_iDarkNeutralizeLow, 2);
    EXPECT_EQ(p.m_iDarkNeutralizeHigh, 50);
    EXPECT_EQ(p.m_iResidualAnisoDiffIters2, 0);
    EXPECT_EQ(p.m_iAnisoDiffNMIters, 1);
    EXPECT_EQ(p.m_iResidualAnisoDiffK2, 2);
    EXPECT_EQ(p.m_fAnisoLambda, 0.25f);
    EXPECT_EQ(p.m_fResidualAnisoDiffScaleNM, 1.0f);
    EXPECT_EQ(p.m_fResidualEpsilon, 5.0f);
    EXPECT_EQ(p.m_fResidualScaling, 1.0f);
    EXPECT_EQ(p.m_fWBMixing, 0.5f);
    EXPECT_EQ(p.m_fMatrixMixing, 0.5f);
    // The noise models are left as they were.
    EXPECT_EQ(p.m_cfIntensityNoiseModel.R, 0.0f);
    EXPECT_EQ(p.m_cfColorNoiseModel[0].R, 0.0f);
    // A null block has no keys.
    FPixelProc2::NoiseParams none{};
    SetUpNoiseParams(none, nullptr, false, 200.0f);
    EXPECT_EQ(none.m_iBilateralDiameter, 11);
}

TEST(SetUpNoiseParams, DefaultsByISOAndLight)
{
    struct Case
    {
        float iso;
        bool warm;
        int factor, passes;
        float scale;
    };
    // In cool light, factor 2 and no passes last up to ISO 400, and 401 already gives 4 and 1;
    // warm light gives 4 and 1 even at 200. The smaller scales belong to exact ISO values, not
    // ranges: cool 400 gives 0.25 and cool 800 gives 0.75, but 401 gives 1.0.
    const Case cases[] = {
        {400, false, 2, 0, 0.25f}, {400, true, 4, 1, 0.75f}, {800, false, 4, 1, 0.75f}, {800, true, 4, 1, 1.0f},
        {1600, false, 4, 1, 1.0f}, {1600, true, 4, 1, 1.0f}, {200, true, 4, 1, 1.0f},   {401, false, 4, 1, 1.0f},
    };
    for (const Case& c : cases)
    {
        const FPixelProc2::NoiseParams p = TuningOf(CamdataBuilder(), c.warm, c.iso);
        const std::string name = std::to_string(c.iso) + (c.warm ? " warm" : " cool");
        EXPECT_EQ(p.m_iDownSampleFactor, c.factor) << name;
        EXPECT_EQ(p.m_iResidualAnisoDiffIters2, c.passes) << name;
        EXPECT_EQ(p.m_fResidualAnisoDiffScaleNM, c.scale) << name;
    }
}

TEST(SetUpNoiseParams, KeysAndTheirLimits)
{
    struct Case
    {
        std::string key;
        double stored;
        // Named apart from the key because a key can move a field other than its own, as
        // DarkNeutralizeLow does with the high level.
        int FPixelProc2::NoiseParams::*field;
        int expected;
    };
    using P = FPixelProc2::NoiseParams;
    // Each kind of key has its own rule. A radius r becomes 2r + 1, so 3 gives 7, and 32767 is
    // held to 31, giving 63. Pass counts stay within 0 to 64. For ResidualAnisoDiffK2 only zero is
    // replaced, by 1, while -1 passes through. A factor other than 1, 2 or 4 becomes 4, not the
    // default 2.
    const Case cases[] = {
        {"BilateralFilterRadius", 3, &P::m_iBilateralDiameter, 7},
        {"BilateralFilterRadius", -1, &P::m_iBilateralDiameter, 1},
        {"BilateralFilterRadius", 0, &P::m_iBilateralDiameter, 1},
        {"BilateralFilterRadius", 32767, &P::m_iBilateralDiameter, 63},
        {"LocalMeanIters", -1, &P::m_iLocalMeanIters, 0},
        {"LocalMeanIters", 0, &P::m_iLocalMeanIters, 0},
        {"LocalMeanIters", 32767, &P::m_iLocalMeanIters, 64},
        {"ResidualAnisoDiffIters2", -1, &P::m_iResidualAnisoDiffIters2, 0},
        {"ResidualAnisoDiffIters2", 32767, &P::m_iResidualAnisoDiffIters2, 64},
        {"ResidualAnisoDiffK2", 0, &P::m_iResidualAnisoDiffK2, 1},
        {"ResidualAnisoDiffK2", -1, &P::m_iResidualAnisoDiffK2, -1},
        {"ResidualAnisoDiffK2", 32767, &P::m_iResidualAnisoDiffK2, 32767},
        {"DarkNeutralizeLow", -1, &P::m_iDarkNeutralizeLow, 0},
        {"DarkNeutralizeLow", 32767, &P::m_iDarkNeutralizeLow, 32767},
        {"DarkNeutralizeLow", 32767, &P::m_iDarkNeutralizeHigh, 32767},  // the high level follows
        {"DarkNeutralizeHigh", -1, &P::m_iDarkNeutralizeHigh, 2},        // not below the low one
        {"DarkNeutralizeHigh", 0, &P::m_iDarkNeutralizeHigh, 2},
        {"DownSampleFactor", 1, &P::m_iDownSampleFactor, 1},
        {"DownSampleFactor", 2, &P::m_iDownSampleFactor, 2},
        {"DownSampleFactor", 4, &P::m_iDownSampleFactor, 4},
        {"DownSampleFactor", 3, &P::m_iDownSampleFactor, 4},
        {"DownSampleFactor", 0, &P::m_iDownSampleFactor, 4},
        {"DownSampleFactor", -1, &P::m_iDownSampleFactor, 4},
        {"DownSampleFactor", 32767, &P::m_iDownSampleFactor, 4},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b;
        // Each case gets a block with this key alone, so the other values are defaults: a high
        // level of -1 is raised to 2 because that is the default low level.
        b.Scalar(c.key, CamElem::Int16, c.stored);
        EXPECT_EQ(TuningOf(b, false, 200.0f).*c.field, c.expected) << c.key << " " << c.stored;
    }

    // With both levels stored the wrong way round, the low one wins: 50 is kept and the high level
    // is raised from 2 to 50, not swapped with it.
    CamdataBuilder levels;
    levels.Scalar("DarkNeutralizeLow", CamElem::Int16, 50);
    levels.Scalar("DarkNeutralizeHigh", CamElem::Int16, 2);
    const FPixelProc2::NoiseParams p = TuningOf(levels, false, 200.0f);
    EXPECT_EQ(p.m_iDarkNeutralizeLow, 50);
    EXPECT_EQ(p.m_iDarkNeutralizeHigh, 50);

    CamdataBuilder kernel;
    // The default is true, so a false result can only come from the stored zero.
    kernel.Scalar("SubSampleKernel", CamElem::Int16, 0);
    EXPECT_FALSE(TuningOf(kernel, false, 200.0f).m_bSubSampleKernel);
}

TEST(SetUpNoiseParams, KeysOfAnotherKindCountAsAbsent)
{
    // The 16-bit keys stored as floats, or with two elements, keep their
    // defaults; the float keys stored as 16-bit integers too.
    CamdataBuilder b;
    // 9 would show in the fields checked below if it were read: a radius of 9 would give a
    // diameter of 19, and a factor of 9 would give 4 instead of 2.
    for (const char* key : kInt16Keys)
        b.Scalar(key, CamElem::Float32, 9);
    b.Scalar("NoiseScaling", CamElem::Int16, 3);
    // Two elements under a key that should hold one: the result must be the default 0.5, not the
    // first element.
    b.Matrix("WBMixing", CamElem::Float32, {2}, {0.1, 0.2});
    const FPixelProc2::NoiseParams p = TuningOf(b, false, 200.0f);
    EXPECT_EQ(p.m_iDownSampleFactor, 2);
    EXPECT_EQ(p.m_iBilateralDiameter, 11);
    EXPECT_EQ(p.m_iLocalMeanIters, 1);
    EXPECT_EQ(p.m_iDarkNeutralizeLow, 2);
    EXPECT_EQ(p.m_iDarkNeutralizeHigh, 50);
    EXPECT_EQ(p.m_iResidualAnisoDiffK2, 2);
    EXPECT_EQ(p.m_fNoiseScaling, 0.5f);
    EXPECT_EQ(p.m_fWBMixing, 0.5f);
}

// Finite values of the float keys are taken as stored, with no range applied, so even -2.0 passes
// through; NaN and the infinities give the default.
TEST(SetUpNoiseParams, FloatKeys)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* key;
        float FPixelProc2::NoiseParams::*field;
        // The default at ISO 200 in cool light, which matters for ResidualAnisoDiffScaleNM, since
        // its default varies with ISO and light.
        float fallback;
    };
    using P = FPixelProc2::NoiseParams;
    const Case cases[] = {
        {"NoiseScaling", &P::m_fNoiseScaling, 0.5f},
        {"EdgeMapScale", &P::m_fEdgeMapScale, 0.5f},
        {"LocalMeanDecay", &P::m_fLocalMeanDecay, 0.9f},
        {"AnisoLambda", &P::m_fAnisoLambda, 0.25f},
        {"ResidualAnisoDiffScaleNM", &P::m_fResidualAnisoDiffScaleNM, 1.0f},
        {"ResidualEpsilon", &P::m_fResidualEpsilon, 5.0f},
        {"ResidualScaling", &P::m_fResidualScaling, 1.0f},
        {"WBMixing", &P::m_fWBMixing, 0.5f},
        {"MatrixMixing", &P::m_fMatrixMixing, 0.5f},
    };
    for (const Case& c : cases)
    {
        // 0.125 and -2.0 are exact as floats and equal none of the defaults, so a match proves
        // that the key was read.
        for (const double stored : {0.125, -2.0, nan, inf, -inf})
        {
            CamdataBuilder b;
            b.Scalar(c.key, CamElem::Float32, stored);
            // A NaN let through would fail the comparison below whatever was expected, since NaN
            // equals nothing, not even itself.
            const float expected = std::isfinite(stored) ? static_cast<float>(stored) : c.fallback;
            EXPECT_EQ(TuningOf(b, false, 200.0f).*c.field, expected) << c.key << " " << stored;
        }
    }
}
}  // namespace lvtest
