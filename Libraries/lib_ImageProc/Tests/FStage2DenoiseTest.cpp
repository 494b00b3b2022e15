// Step 6 of stage 2 through the stage-2 harness: the completion of the noise
// tuning from the request's chroma and luma settings and the noise models,
// the colour step with its reduction for cameras 6 and 8, the daylight blend
// of the camera matrix under warm light, the plain transform of skip bit 23,
// and the noise reduction on a flat and on a noisy field.
#include "FStage2Process.h"

#include "BlackOffset.h"
#include "CambUtils.h"
#include "ColorTransform.h"
#include "FCamdata.h"
#include "FColorMatrixUtils.h"
#include "FIPERequestStage2.h"
#include "Support/FileTestSupport.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
using Props = std::vector<std::pair<std::string, std::string>>;
using FPixelProc2::NoiseParams;

// These values are used both as request settings and as stored calibration keys, so the tests can
// tell a finite value outside 0 to 1, which is clamped and reported, from one that is not finite,
// which falls back to a default without a report.
const double kDenoiseNaN = std::numeric_limits<double>::quiet_NaN();
const double kDenoiseInf = std::numeric_limits<double>::infinity();

// The 3 x 3 matrices are flattened row by row. The same vectors go into the calibration and,
// through DenoiseMatrixOf, into the expected values, so both sides have to read them in this
// order.
const std::vector<double> kDenoiseSRGB = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                   0.0721750, 0.0193339, 0.1191920, 0.9503041};
const std::vector<double> kDenoiseCamA = {0.55, 0.30, 0.10, 0.28, 0.66, 0.06, 0.02, 0.13, 0.75};
const std::vector<double> kDenoiseDaylightFix = {1.05, -0.03, 0.01, 0.02, 0.97, 0.01, -0.01, 0.04, 1.10};
const std::vector<double> kSunlightFix = {0.95, 0.02, 0.0, 0.0, 1.02, -0.02, 0.03, 0.0, 0.90};
const std::vector<double> kDenoiseIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Used in two ways: as a bit test on the noise steps applied, and compared whole with the steps
// run, where any further step would make the comparison fail.
constexpr uint32_t kStep6 = StepMask({6});

// A calibration block parsed from the builder's bytes, kept alive together.
class Calibration
{
public:
    explicit Calibration(const CamdataBuilder& b)
        : m_Bytes(b.BuildFile(CamOrder::Little)), m_Camdata(static_cast<const void*>(m_Bytes.data()), m_Bytes.size())
    {
    }
    const FCamdata* operator->() const { return &m_Camdata; }
    const FCamdata* Get() const { return &m_Camdata; }

private:
    // The order of these two members matters. Members are initialised in declaration order, so the
    // bytes exist before the FCamdata constructor receives their address and size, and on
    // destruction the parsed block goes first.
    std::vector<uint8_t> m_Bytes;
    FCamdata m_Camdata;
};

// Reads elements 0 to 8 without a range check, so the vector must hold at least nine; the empty
// vectors in the table of the daylight test must not reach it. Index 5, for example, lands in row
// 1, column 2. The cast to float gives the values the precision of the Float32 entries made from
// the same vectors.
FColorMatrix DenoiseMatrixOf(const std::vector<double>& v)
{
    FColorMatrix m;
    for (int i = 0; i < 9; ++i)
        m.m[i / 3][i % 3] = static_cast<float>(v[std::size_t(i)]);
    return m;
}

// The tolerance is absolute and applies to each element. A tolerance of 0 demands exact equality,
// which the check of skip bit 18 uses.
void ExpectDenoiseMatrixNear(const FColorMatrix& a, const FColorMatrix& b, double tolerance, const std::string& what)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

// The set-up values of the gains that the completion reads, filled as the
// set-up fills them.
FStage2Setup GainSetup(double analog, double sensor, const FColorFloat& gains, bool warm)
{
    // The squares are held beside the gains and have to agree with them. They are multiplied in
    // double and narrowed once: an analog gain of 2 and a sensor gain of 1.5 give 4 and 2.25.
    FStage2Setup s;
    s.m_fAnalogGain = analog;
    s.m_fSensorGain = sensor;
    s.m_cfChannelGains = gains;
    s.m_bWarm = warm;
    s.m_fAnalogGainSquared = static_cast<float>(analog * analog);
    s.m_fSensorGainSquared = static_cast<float>(sensor * sensor);
    s.m_cfChannelGainsSquared = FColorFloat32{static_cast<float>(gains.R * gains.R),
                                              static_cast<float>(gains.G * gains.G),
                                              static_cast<float>(gains.B * gains.B)};
    return s;
}

// A record as the set-up leaves it for a cool ISO 400 image (factor 2).
NoiseParams BaseParams()
{
    // Value initialisation gives the fields not set below their default values. The three scales
    // are powers of two, so multiplying them by a float factor adds no rounding and many of the
    // tests can compare exactly.
    NoiseParams p{};
    p.m_iDownSampleFactor = 2;
    p.m_fNoiseScaling = 0.5f;
    p.m_fResidualAnisoDiffScaleNM = 0.25f;
    p.m_fResidualScaling = 1.0f;
    return p;
}

// Runs the completion alone, without a harness or an image. The record is passed by value and
// changed as a local copy, and a default argument is built anew on each call, so no case sees the
// result of another. The default gains are all 1 under cool light, which leaves the settings and
// the keys as the only influences.
NoiseParams Completed(const CamdataBuilder& b, double chroma, double luma, NoiseParams p = BaseParams(),
                      const FStage2Setup& s = GainSetup(1.0, 1.0, FColorFloat{1.0, 1.0, 1.0}, false))
{
    const Calibration calibration(b);
    FStage2Process::CompleteNoiseParams(p, s, calibration.Get(), chroma, luma);
    return p;
}

// A 16-bit pseudo-random value in -amplitude .. amplitude, the same on every
// run.
int NoiseSample(uint32_t& state, int amplitude)
{
    // A linear congruential generator: the unsigned product wraps modulo 2^32, which is well
    // defined. The shift drops the lowest bits, which repeat after short periods. With an
    // amplitude of 120 the remainder is 0 to 240, and the subtraction makes it -120 to 120. The
    // state is advanced in place, so the sequence depends on the order of the calls.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % uint32_t(2 * amplitude + 1)) - amplitude;
}

// The calibration of a linear camera with a neutral of (1, 1, 1): the sensor
// steps leave a picture as it is.
CamdataBuilder PlainDenoiseCamdata()
{
    // A test adds its own keys to the returned builder. The neutral of (1, 1, 1) favours no
    // channel, so a change in the picture can be put down to step 6.
    CamdataBuilder b = Stage2Harness::PlainCalibration();
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
    return b;
}

// The vector must not be empty, as the sum is divided by its size; 0 / 0 would give NaN.
double MeanValue(const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x;
    return sum / double(v.size());
}

// The deviation of the whole population: the squares are divided by n, not by n - 1. Both fields
// compared with it have the same number of samples.
double Deviation(const std::vector<double>& v)
{
    const double mean = MeanValue(v);
    double sum = 0.0;
    for (const double x : v)
        sum += (x - mean) * (x - mean);
    return std::sqrt(sum / double(v.size()));
}
}  // namespace

// --- Completion of the tuning -----------------------------------------------------------

TEST(FStage2Denoise, ChromaSettingScalesTheSteepnessAndChoosesTheFactor)
{
    struct Case
    {
        double setting;
        float factor;  // of the steepness, with the default keys
        int downSample;
        int badLines;
    };
    // The factor runs in two straight pieces that meet at 1 for the setting 0.5. At 0.25 it is
    // halfway from the minimum key 4 to 1, so 2.5; at 0.75 it is halfway from 1 to the maximum key
    // 0.02, so 0.51. The pair 0.751 and 0.752 encloses the point where the reduction changes from
    // 2 to 4. Finite settings outside the range act as the nearer end and are reported; values
    // that are not finite act as 0.5 without a report.
    const Case cases[] = {
        {0.0, 4.0f, 2, 0},       {0.25, 2.5f, 2, 0}, {0.5, 1.0f, 2, 0},  {0.75, 0.51f, 2, 0},
        {0.751, 0.50804f, 2, 0}, {0.752, 0.50608f, 4, 0}, {1.0, 0.02f, 4, 0}, {-0.1, 4.0f, 2, 1},
        {1.3, 0.02f, 4, 1},      {kDenoiseNaN, 1.0f, 2, 0},  {kDenoiseInf, 1.0f, 2, 0},  {-kDenoiseInf, 1.0f, 2, 0},
    };
    for (const Case& c : cases)
    {
        // The capture has to exist before the completion runs, and a new one for each case keeps
        // the lines of earlier cases out of the count.
        DebugCapture debug;
        const NoiseParams p = Completed(CamdataBuilder(), c.setting, 0.5);
        const std::string name = "chroma " + std::to_string(c.setting);
        EXPECT_NEAR(p.m_fNoiseScaling, 0.5f * c.factor, 1e-6) << name;
        EXPECT_EQ(p.m_iDownSampleFactor, c.downSample) << name;
        const auto bad = debug.LinesStartingWith("BAD ChromaNoiseSetting");
        ASSERT_EQ(bad.size(), std::size_t(c.badLines)) << name;
        if (c.badLines == 1)
        {
            // The message quotes the setting as it was requested, not the end of the range that is
            // used in its place.
            EXPECT_EQ(bad[0], c.setting < 0 ? "BAD ChromaNoiseSetting = -0.1; Should be between 0 and 1\n"
                                             : "BAD ChromaNoiseSetting = 1.3; Should be between 0 and 1\n");
        }
        EXPECT_TRUE(debug.LinesStartingWith("BAD LumaNoiseSetting").empty()) << name;
        // The luma fields stay as they were at the middle setting.
        EXPECT_EQ(p.m_fResidualAnisoDiffScaleNM, 0.25f) << name;
        EXPECT_EQ(p.m_fResidualScaling, 1.0f) << name;
    }

    // The factor is rounded to single precision before it multiplies.
    const NoiseParams exact = Completed(CamdataBuilder(), 0.3, 0.5);
    // For 0.3 the weight of the middle is 2 x 0.3 = 0.6, which gives 0.4 x 4 + 0.6 = 2.2 and a
    // steepness of 1.1. The comparison is exact, so a completion that multiplied in double and
    // rounded only at the end could fail here.
    EXPECT_EQ(exact.m_fNoiseScaling, 0.5f * static_cast<float>((1.0 - 0.6) * 4.0 + 0.6));

    // A factor 1 stays whatever the keys say at the middle setting; the keys
    // give the ends.
    CamdataBuilder keys;
    // Both keys differ from their defaults and are powers of two, so the ends come out exactly:
    // 0.5 x 8 = 4 and 0.5 x 0.125 = 0.0625.
    keys.Scalar("MinNoiseScalingFactor", CamElem::Float32, 8.0);
    keys.Scalar("MaxNoiseScalingFactor", CamElem::Float32, 0.125);
    EXPECT_EQ(Completed(keys, 0.5, 0.5).m_fNoiseScaling, 0.5f);
    EXPECT_EQ(Completed(keys, 0.0, 0.5).m_fNoiseScaling, 4.0f);
    EXPECT_EQ(Completed(keys, 1.0, 0.5).m_fNoiseScaling, 0.0625f);

    // A stored steepness near the float limit saturates instead of becoming
    // infinite.
    NoiseParams steep = BaseParams();
    // At setting 0 the factor is 4, and 3.0e38 x 4 = 1.2e39 lies beyond the largest float, about
    // 3.4e38.
    steep.m_fNoiseScaling = 3.0e38f;
    const float scaled = Completed(CamdataBuilder(), 0.0, 0.5, steep).m_fNoiseScaling;
    EXPECT_EQ(scaled, std::numeric_limits<float>::max());
}

TEST(FStage2Denoise, LumaSettingScalesTheDiffusionResidualAndIntensityModel)
{
    struct Case
    {
        double setting;
        float diffusion;  // factor of the diffusion scale
        float residual;   // factor of the residual scaling
        int badLines;
    };
    // The diffusion factor goes from 0.5 through 1 to 2: at 0.25 it is 0.75, at 0.75 it is 1.5.
    // The residual factor has a default of 1 at the low end, so it stays flat up to the middle and
    // falls only above it, to 0.875 at 0.75 and to 0.75 at 1.
    const Case cases[] = {
        {0.0, 0.5f, 1.0f, 0},  {0.25, 0.75f, 1.0f, 0}, {0.5, 1.0f, 1.0f, 0},   {0.75, 1.5f, 0.875f, 0},
        {1.0, 2.0f, 0.75f, 0}, {-0.2, 0.5f, 1.0f, 1},  {1.5, 2.0f, 0.75f, 1},  {kDenoiseNaN, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        DebugCapture debug;
        const NoiseParams p = Completed(CamdataBuilder(), 0.5, c.setting);
        const std::string name = "luma " + std::to_string(c.setting);
        // The expected model uses the scale after the luma factor, not the 0.25 of the base
        // record. For luma 1 the scale is 0.25 x 2 = 0.5, so the first value of the model is
        // 9.2094 x 0.5 = 4.6047.
        const float scale = 0.25f * c.diffusion;
        EXPECT_FLOAT_EQ(p.m_fResidualAnisoDiffScaleNM, scale) << name;
        EXPECT_FLOAT_EQ(p.m_fResidualScaling, c.residual) << name;
        // The intensity model at the scale just made (default model).
        EXPECT_FLOAT_EQ(p.m_cfIntensityNoiseModel.R, static_cast<float>(9.2094 * scale)) << name;
        EXPECT_FLOAT_EQ(p.m_cfIntensityNoiseModel.G, static_cast<float>(0.0075 * scale)) << name;
        EXPECT_EQ(p.m_cfIntensityNoiseModel.B, 0.0f) << name;
        // One line for the diffusion factor, none for the residual factor.
        const auto bad = debug.LinesStartingWith("BAD LumaNoiseSetting");
        ASSERT_EQ(bad.size(), std::size_t(c.badLines)) << name;
        if (c.setting == -0.2)
        {
            EXPECT_EQ(bad[0], "BAD LumaNoiseSetting = -0.2; Should be between 0 and 1\n");
        }
        EXPECT_TRUE(debug.LinesStartingWith("BAD ChromaNoiseSetting").empty()) << name;
        // The chroma setting is 0.5 in every case, so the steepness must keep its base value; a
        // luma setting that reached it would show here.
        EXPECT_EQ(p.m_fNoiseScaling, 0.5f) << name;
    }
}

TEST(FStage2Denoise, CompletionKeysThatAreNotFiniteTakeTheirDefaults)
{
    struct Case
    {
        const char* key;
        double chroma, luma;  // settings at which the key is the factor
        // A pointer to member lets one loop check three different fields of the record, each with
        // its own base value.
        float NoiseParams::*field;
        float base;
        float defaultFactor;
    };
    // Each row puts one setting at an end of its range, where the named key alone is the factor,
    // and leaves the other setting at 0.5, where its factor is 1. A wrong result therefore points
    // to the key of that row.
    const Case cases[] = {
        {"MinNoiseScalingFactor", 0.0, 0.5, &NoiseParams::m_fNoiseScaling, 0.5f, 4.0f},
        {"MaxNoiseScalingFactor", 1.0, 0.5, &NoiseParams::m_fNoiseScaling, 0.5f, 0.02f},
        {"MinAnisoDiffScaleNMFactor", 0.5, 0.0, &NoiseParams::m_fResidualAnisoDiffScaleNM, 0.25f, 0.5f},
        {"MaxAnisoDiffScaleNMFactor", 0.5, 1.0, &NoiseParams::m_fResidualAnisoDiffScaleNM, 0.25f, 2.0f},
        {"MinResidualScalingFactor", 0.5, 0.0, &NoiseParams::m_fResidualScaling, 1.0f, 1.0f},
        {"MaxResidualScalingFactor", 0.5, 1.0, &NoiseParams::m_fResidualScaling, 1.0f, 0.75f},
    };
    // The finite value 3 is the control: it shows that the key is read at all. Without it, a
    // completion that ignored the key would pass the other three values.
    for (const Case& c : cases)
        for (const double stored : {3.0, kDenoiseNaN, kDenoiseInf, -kDenoiseInf})
        {
            CamdataBuilder b;
            b.Scalar(c.key, CamElem::Float32, stored);
            const float factor = std::isfinite(stored) ? static_cast<float>(stored) : c.defaultFactor;
            EXPECT_FLOAT_EQ(Completed(b, c.chroma, c.luma).*c.field, c.base * factor) << c.key << " " << stored;
        }
    // The same keys stored as 16-bit integers count as absent.
    CamdataBuilder b;
    b.Scalar("MinNoiseScalingFactor", CamElem::Int16, 3);
    // The default 4 gives 0.5 x 4 = 2, whereas accepting the stored 3 would give 1.5, so the
    // result tells the two apart.
    EXPECT_EQ(Completed(b, 0.0, 0.5).m_fNoiseScaling, 2.0f);
}

TEST(FStage2Denoise, ColourNoiseModelScaledByTheGains)
{
    // The nine values form three triples of R, G and B: first the offsets, then the slopes, then a
    // triple that is passed on without scaling. The custom model has a non-zero third triple, so
    // that passing it on can be told from writing zeros.
    const float defaults[9] = {6.3861f, 5.1706f, 5.3139f, 0.0046f, 0.0044f, 0.004f, 0.0f, 0.0f, 0.0f};
    const float custom[9] = {2.0f, 3.0f, 4.0f, 0.5f, 0.25f, 0.125f, 7.0f, 8.0f, 9.0f};
    struct Case
    {
        std::string name;
        std::function<void(CamdataBuilder&)> store;
        const float* expected;
    };
    // A model is taken or refused as a whole. It needs Float32 elements, at least nine of them and
    // no NaN among the values read; with twelve the first nine are used. In the last row a single
    // NaN sends all nine values back to the defaults, not just the one slope it stands in.
    const Case cases[] = {
        {"absent", [](CamdataBuilder&) {}, defaults},
        {"float 3 x 3", [](CamdataBuilder& b) { b.Matrix("ColorNoiseModel", CamElem::Float32, {3, 3},
                                                         {2, 3, 4, 0.5, 0.25, 0.125, 7, 8, 9}); }, custom},
        {"float 12", [](CamdataBuilder& b) { b.Matrix("ColorNoiseModel", CamElem::Float32, {12},
                                                      {2, 3, 4, 0.5, 0.25, 0.125, 7, 8, 9, 10, 11, 12}); }, custom},
        {"float 8", [](CamdataBuilder& b) { b.Matrix("ColorNoiseModel", CamElem::Float32, {8},
                                                     {2, 3, 4, 0.5, 0.25, 0.125, 7, 8}); }, defaults},
        {"16-bit", [](CamdataBuilder& b) { b.Matrix("ColorNoiseModel", CamElem::Int16, {3, 3},
                                                    {2, 3, 4, 1, 1, 1, 7, 8, 9}); }, defaults},
        {"not finite", [](CamdataBuilder& b) { b.Matrix("ColorNoiseModel", CamElem::Float32, {3, 3},
                                                        {2, 3, 4, 0.5, kDenoiseNaN, 0.125, 7, 8, 9}); }, defaults},
    };
    // The gains of R and B differ from 1 and from each other, so a gain that is left out or
    // applied to the wrong channel changes the result.
    const FColorFloat gains{2.0, 1.0, 1.5};
    for (const Case& c : cases)
        for (const bool warm : {false, true})
        {
            // With the custom model, the red offset 2 becomes 2 x 4 x 2.25 x 4 = 72 under cool
            // light and 18 under warm light. The red slope 0.5 becomes 0.5 x 2 x 1.5 x 2 = 3 and
            // 1.5.
            CamdataBuilder b;
            c.store(b);
            const NoiseParams p = Completed(b, 0.5, 0.5, BaseParams(), GainSetup(2.0, 1.5, gains, warm));
            const std::string name = c.name + (warm ? " warm" : " cool");
            // Offsets grow with the squares of the analog and sensor gains,
            // slopes with the gains; under warm light the channel gains stay
            // out. The third triple is kept.
            const double channel[3] = {gains.R, gains.G, gains.B};
            // The index k steps from the address of R on to G and B, which relies on the three
            // being neighbouring floats in this order.
            for (int k = 0; k < 3; ++k)
            {
                const double g = warm ? 1.0 : channel[k];
                EXPECT_FLOAT_EQ((&p.m_cfColorNoiseModel[0].R)[k], c.expected[k] * 4.0f * 2.25f * float(g * g))
                    << name << " offset " << k;
                EXPECT_FLOAT_EQ((&p.m_cfColorNoiseModel[1].R)[k], c.expected[k + 3] * 2.0f * 1.5f * float(g))
                    << name << " slope " << k;
                EXPECT_EQ((&p.m_cfColorNoiseModel[2].R)[k], c.expected[k + 6]) << name << " third " << k;
            }
        }
}

TEST(FStage2Denoise, IntensityNoiseModelFromTheCalibration)
{
    struct Case
    {
        std::string name;
        CamElem type;
        std::vector<double> stored;
        FColorFloat expected;
    };
    const FColorFloat defaults{9.2094, 0.0075, 0.0};
    // The same rule as for the colour model, with three values: wrong type, too few values or one
    // infinity bring back the whole default triple. The accepted row becomes 2, 0.25 and 1.5 after
    // the factor 0.5.
    const Case cases[] = {
        {"float", CamElem::Float32, {4.0, 0.5, 3.0}, FColorFloat{4.0, 0.5, 3.0}},
        {"16-bit", CamElem::Int16, {4, 1, 3}, defaults},
        {"two values", CamElem::Float32, {4.0, 0.5}, defaults},
        {"not finite", CamElem::Float32, {4.0, kDenoiseInf, 3.0}, defaults},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b;
        // The dimension follows from the number of stored values, so the short row describes a
        // well-formed matrix of two elements rather than a damaged entry.
        b.Matrix("IntensityNoiseModel", c.type, {uint32_t(c.stored.size())}, c.stored);
        // Luma 1: the diffusion scale doubles to 0.5 before it scales the model.
        const NoiseParams p = Completed(b, 0.5, 1.0);
        EXPECT_FLOAT_EQ(p.m_cfIntensityNoiseModel.R, static_cast<float>(c.expected.R * 0.5)) << c.name;
        EXPECT_FLOAT_EQ(p.m_cfIntensityNoiseModel.G, static_cast<float>(c.expected.G * 0.5)) << c.name;
        EXPECT_FLOAT_EQ(p.m_cfIntensityNoiseModel.B, static_cast<float>(c.expected.B * 0.5)) << c.name;
    }
}

TEST(FStage2Denoise, StepSixCompletesTheSetUpRecordFromTheRequest)
{
    // The mixing and the sensor sensitivity are stored so that both can be followed from the
    // calibration through the set-up into the record of step 6. The request uses opposite ends for
    // chroma and luma, so exchanged arguments would be noticed.
    CamdataBuilder b = PlainDenoiseCamdata();
    b.Scalar("MatrixMixing", CamElem::Float32, 0.3);
    b.Scalar("SensorISO", CamElem::Float32, 200.0);
    Stage2Harness h(16, 16, b, {{"CAMMODEL", "VN7"}});
    h.Request().m_fISO = 800;
    h.Request().m_fChromaNoise = 1.0;
    h.Request().m_fLumaNoise = 0.0;
    const auto process = h.Run();
    ASSERT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone);
    const FStage2Setup& s = process->Setup();
    // The set-up's record, completed with the request's settings.
    NoiseParams expected = s.m_NoiseParams;
    const Calibration calibration(b);
    FStage2Process::CompleteNoiseParams(expected, s, calibration.Get(), 1.0, 0.0);
    const NoiseParams& p = process->DenoiseParams();
    EXPECT_EQ(p.m_iDownSampleFactor, 4);
    EXPECT_FLOAT_EQ(p.m_fNoiseScaling, s.m_NoiseParams.m_fNoiseScaling * 0.02f);
    EXPECT_FLOAT_EQ(p.m_fResidualAnisoDiffScaleNM, s.m_NoiseParams.m_fResidualAnisoDiffScaleNM * 0.5f);
    EXPECT_EQ(p.m_fMatrixMixing, 0.3f);
    EXPECT_EQ(p.m_fNoiseScaling, expected.m_fNoiseScaling);
    EXPECT_EQ(p.m_cfColorNoiseModel[0].R, expected.m_cfColorNoiseModel[0].R);
    EXPECT_EQ(p.m_cfColorNoiseModel[1].B, expected.m_cfColorNoiseModel[1].B);
    EXPECT_EQ(p.m_cfIntensityNoiseModel.R, expected.m_cfIntensityNoiseModel.R);
    // The sensor gain 2 enters the model squared.
    EXPECT_EQ(s.m_fSensorGain, 2.0);
    // The equalities above would also hold if both records had been left at zero; this value shows
    // that the model was filled in.
    EXPECT_NE(p.m_cfColorNoiseModel[0].G, 0.0f);
    EXPECT_TRUE(process->NoiseStepsApplied() & kStep6);

    // ISO 100 takes the other road: no completion, no noise reduction.
    Stage2Harness low(16, 16, b, {{"CAMMODEL", "VN7"}});
    // The calibration and the camera stay the same, so the ISO decides the road. The reduction
    // factor of 0 shows that the record was not taken over from the set-up, where this test would
    // expect a non-zero factor.
    low.Request().m_fISO = 100;
    const auto lowProcess = low.Run();
    EXPECT_EQ(lowProcess->NoiseStepsApplied() & kStep6, 0u);
    EXPECT_EQ(lowProcess->DenoiseParams().m_iDownSampleFactor, 0);
}

// --- The colour step ---------------------------------------------------------------------

TEST(FStage2Denoise, ColourStepFromTheCalibrationAndTheGains)
{
    struct Case
    {
        const char* model;
        double iso;
        double factor;
    };
    // Cameras 6 ("VN8") and 8 ("VN8R") lower the step above a total gain
    // (ISO gain x sensor gain) of 10 and 20; other cameras never do.
    const Case cases[] = {
        {"VN8", 1000, 1.0},  {"VN8", 1001, 0.5},  {"VN8", 2000, 0.5},  {"VN8", 2001, 0.25},
        {"VN8R", 800, 1.0},  {"VN8R", 1600, 0.5}, {"VN8R", 3200, 0.25}, {"VN7", 3200, 1.0},
        {"TORVA KR24", 6400, 1.0},
    };
    for (const Case& c : cases)
    {
        // A sensor gain moves part of the amplification out of the analog gain, but the total
        // stays ISO / 100. Both passes must therefore give the same camera factor, although the
        // analog gain in the expected value may differ.
        for (const bool sensor : {false, true})
        {
            CamdataBuilder b = PlainDenoiseCamdata();
            // Three different values make an exchange of channels visible.
            b.Matrix("ColorDQCamRGB", CamElem::Float32, {3}, {1.0, 2.0, 3.0});
            if (sensor)
                b.Scalar("SensorISO", CamElem::Float32, 400.0);
            Stage2Harness h(16, 16, b, {{"CAMMODEL", c.model}});
            h.Request().m_fISO = c.iso;
            // The set-up is copied, so the checks below do not depend on how long the process
            // returned by Run lives.
            const FStage2Setup s = h.Run(6)->Setup();
            const std::string name = std::string(c.model) + " " + std::to_string(c.iso) + (sensor ? " sensor" : "");
            EXPECT_NEAR(s.m_fTotalGain, c.iso / 100.0, 1e-9) << name;
            const Calibration calibration(b);
            const FColorFloat dq = FStage2Process::DenoiseNoise(
                s, FPixelProc2::GetFColorFloatFromCamfile("ColorDQCamRGB", calibration.Get()));
            // Linear scale 1 on this path: the analog gain times the channel
            // gain.
            const FColorFloat& g = s.m_cfChannelGains;
            EXPECT_NEAR(dq.R, 1.0 * g.R * s.m_fAnalogGain * c.factor, 1e-9) << name;
            EXPECT_NEAR(dq.G, 2.0 * g.G * s.m_fAnalogGain * c.factor, 1e-9) << name;
            EXPECT_NEAR(dq.B, 3.0 * g.B * s.m_fAnalogGain * c.factor, 1e-9) << name;
        }
    }

    // Absent, or not finite: 0.
    FStage2Setup s;
    // Only the combined gains are set here. Without a camera that lowers the step, the result is
    // the plain product of these gains and the stored step.
    s.m_cfLinearAnalogChannelGains = FColorFloat{2.0, 1.0, 3.0};
    // A step without values is the zero colour and stays zero. In the next two checks one
    // component that is not finite clears all three, so no half-valid step goes on to the noise
    // reduction.
    EXPECT_EQ(FStage2Process::DenoiseNoise(s, FColorFloat{}), (FColorFloat{0.0, 0.0, 0.0}));
    EXPECT_EQ(FStage2Process::DenoiseNoise(s, FColorFloat{1.0, kDenoiseNaN, 1.0}), (FColorFloat{0.0, 0.0, 0.0}));
    EXPECT_EQ(FStage2Process::DenoiseNoise(s, FColorFloat{kDenoiseInf, 1.0, 1.0}), (FColorFloat{0.0, 0.0, 0.0}));
    // The linear scale of the colour-correction path counts too.
    s.m_cfLinearAnalogChannelGains = FColorFloat{2.6, 1.3, 3.9};
    // The blue value 2 x 3.9 is a doubling, which adds no rounding, so the exact comparison with
    // 7.8 holds.
    EXPECT_EQ(FStage2Process::DenoiseNoise(s, FColorFloat{1.0, 1.0, 2.0}), (FColorFloat{2.6, 1.3, 7.8}));
}

// --- The daylight blend ------------------------------------------------------------------

namespace
{
// The illuminant way with a daylight correction: tungsten and automatic
// balance take their own matrices.
CamdataBuilder DenoiseIlluminantCalibration(const std::vector<std::pair<std::string, std::string>>& corrections)
{
    CamdataBuilder b;
    b.Props("WhiteBalanceIlluminants", {{"Auto", "CamToXYZ_Daylight"},
                                        {"Daylight", "CamToXYZ_Daylight"},
                                        {"Tungsten", "CamToXYZ_Tungsten"}});
    b.Matrix("CamToXYZ_Daylight", CamElem::Float32, {3, 3}, kDenoiseSRGB);
    b.Matrix("CamToXYZ_Tungsten", CamElem::Float32, {3, 3}, kDenoiseCamA);
    b.Matrix("AutoRGBNeutral", CamElem::Float32, {3}, {0.6, 1.0, 0.9});
    // An empty list leaves the key out altogether, which is the state that the case without a
    // correction list needs.
    if (!corrections.empty())
        b.Props("WhiteBalanceCorrections", corrections);
    // The correction matrices are stored whatever the list says. A case thus chooses among them by
    // the names in its list alone.
    b.Matrix("WBC_Day", CamElem::Float32, {3, 3}, kDenoiseDaylightFix);
    b.Matrix("WBC_Sun", CamElem::Float32, {3, 3}, kSunlightFix);
    // The first two rows are equal, so the determinant is 0 and any product with this matrix has
    // no inverse.
    b.Matrix("WBC_Flat", CamElem::Float32, {3, 3}, {1, 0, 0, 1, 0, 0, 0, 0, 1});
    return b;
}

// D := K x I with its own neutral in it.
FColorMatrix DaylightOf(const std::vector<double>& correction, const std::vector<double>& illuminant)
{
    const FColorMatrix d = DenoiseMatrixOf(correction) * DenoiseMatrixOf(illuminant);
    // The neutral is the camera colour that D maps to the D65 white. After division by its largest
    // component, it scales the columns of D, so that camera (1, 1, 1) maps to a multiple of that
    // white. D has to be invertible, so the singular case must not come here.
    FColorFloat n = FColorMatrixUtils::CalculateInverse(d) * cfWHITE_XYZ_D65;
    n = n / std::max({n.R, n.G, n.B});
    return d * FColorMatrix::Diagonal(n.R, n.G, n.B);
}

// The weight m belongs to the camera matrix: a mixing of 0.25 takes a quarter of it and three
// quarters of the daylight matrix, element by element.
FColorMatrix Blend(const FColorMatrix& camera, const FColorMatrix& daylight, double m)
{
    FColorMatrix out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m * camera.m[i][j] + (1.0 - m) * daylight.m[i][j];
    return out;
}
}  // namespace

TEST(FStage2Denoise, DaylightBlendOfTheIlluminantWay)
{
    struct Case
    {
        std::string name;
        std::string wb;
        double iso;
        std::vector<std::pair<std::string, std::string>> corrections;
        bool blended;
        std::vector<double> correction;  // of the daylight matrix
        std::vector<double> illuminant;
    };
    const std::vector<std::pair<std::string, std::string>> day = {{"Daylight", "WBC_Day"}, {"Sunlight", "WBC_Sun"}};
    // The first three rows blend; with both entries in the list, "Daylight" wins over "Sunlight".
    // Each later row takes away one condition: the high ISO, the warm light, the illuminant entry,
    // the daylight or sunlight entry, the list itself, an invertible product, or the matrix that
    // the entry names. The camera matrix must then come back unchanged.
    const Case cases[] = {
        {"tungsten", "Tungsten", 800, day, true, kDenoiseDaylightFix, kDenoiseCamA},
        {"auto", "Auto", 800, day, true, kDenoiseDaylightFix, kDenoiseSRGB},
        {"sunlight stands in", "Tungsten", 1600, {{"Sunlight", "WBC_Sun"}}, true, kSunlightFix, kDenoiseCamA},
        {"low ISO", "Tungsten", 200, day, false, {}, {}},
        {"cool light", "Daylight", 800, day, false, {}, {}},
        {"no illuminant entry", "Incandescent", 800, day, false, {}, {}},
        {"no daylight entry", "Tungsten", 800, {{"Tungsten", "WBC_Day"}}, false, {}, {}},
        {"no correction list", "Tungsten", 800, {}, false, {}, {}},
        {"singular", "Tungsten", 800, {{"Daylight", "WBC_Flat"}}, false, {}, {}},
        {"missing matrix", "Tungsten", 800, {{"Daylight", "WBC_None"}}, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        const CamdataBuilder b = DenoiseIlluminantCalibration(c.corrections);
        Stage2Harness h(16, 16, b, {{"CAMMODEL", "VN7"}, {"WB_DESC", c.wb}});
        h.Request().m_fISO = c.iso;
        const FStage2Setup s = h.Run(6)->Setup();
        // Even the row whose balance has no illuminant entry has to take this path; otherwise it
        // would pass for a different reason than the one it is meant to show.
        ASSERT_TRUE(s.m_bIlluminantPath) << c.name;
        const Calibration calibration(b);
        const FColorMatrix m = FStage2Process::DenoiseCameraMatrix(s, calibration.Get(), 0.25f);
        // Only the chosen branch of the conditional is evaluated. The rows without a blend have
        // empty vectors, which DaylightOf would index out of range. The mixing 0.25 is exact in
        // float and in double, so both sides use the same weight.
        const FColorMatrix expected =
            c.blended ? Blend(s.m_CameraMatrix, DaylightOf(c.correction, c.illuminant), 0.25) : s.m_CameraMatrix;
        ExpectDenoiseMatrixNear(m, expected, 1e-6, c.name);
        if (c.blended)
        {
            FColorMatrix daylight;
            // Checks the daylight matrix by itself, so a failure can be traced to that matrix or
            // to the mixing.
            ASSERT_TRUE(FStage2Process::DaylightMatrix(s, calibration.Get(), daylight)) << c.name;
            ExpectDenoiseMatrixNear(daylight, DaylightOf(c.correction, c.illuminant), 1e-6, c.name + " daylight");
        }
        // A mixing of 1 keeps the camera matrix.
        ExpectDenoiseMatrixNear(FStage2Process::DenoiseCameraMatrix(s, calibration.Get(), 1.0f), s.m_CameraMatrix, 1e-12,
                         c.name + " m 1");
    }
}

TEST(FStage2Denoise, DaylightBlendOfTheColourCorrectionWayAndSkipBit18)
{
    auto calibration = [](bool daylightEntry, uint32_t skip) {
        CamdataBuilder b;
        b.Scalar("CCMatrix_Flag", CamElem::Int32, 1);
        std::vector<std::pair<std::string, std::string>> corrections = {{"Tungsten", "CC_Tungsten"}};
        // Only the list entry is left out; the matrix CC_Day is stored in both cases. The test
        // thus shows that the entry, not the presence of the matrix, decides on the blend.
        if (daylightEntry)
            corrections.emplace_back("Daylight", "CC_Day");
        b.Props("WhiteBalanceColorCorrections", corrections);
        b.Props("WhiteBalanceGains", {{"Tungsten", "Gain_Tungsten"}});
        b.Matrix("CC_Tungsten", CamElem::Float32, {3, 3}, kDenoiseCamA);
        b.Matrix("CC_Day", CamElem::Float32, {3, 3}, kDenoiseDaylightFix);
        b.Matrix("Gain_Tungsten", CamElem::Float32, {3}, {1.2, 1.0, 2.2});
        if (skip != 0)
            b.Scalar("SkipStepFlags", CamElem::UInt32, skip);
        return b;
    };
    for (const bool entry : {true, false})
    {
        const CamdataBuilder b = calibration(entry, 0);
        Stage2Harness h(16, 16, b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}});
        h.Request().m_fISO = 800;
        const FStage2Setup s = h.Run(6)->Setup();
        ASSERT_TRUE(s.m_bColorCorrectionPath);
        const Calibration parsed(b);
        const FColorMatrix m = FStage2Process::DenoiseCameraMatrix(s, parsed.Get(), 0.6f);
        // 0.6 has no exact float form, so the expected blend starts from the float value widened
        // to double. The double 0.6 would differ by about 2.4e-8 and break the tolerance of 1e-12.
        ExpectDenoiseMatrixNear(m, entry ? Blend(s.m_CameraMatrix, s.m_DaylightMatrix, double(0.6f)) : s.m_CameraMatrix,
                         1e-12, entry ? "daylight entry" : "no daylight entry");
    }
    // Skip bit 18: the identity, blended or not.
    const CamdataBuilder b = calibration(true, FStage2Process::kSkipCameraMatrix);
    // The daylight entry, the warm balance and the ISO are those of the blended case above, so
    // only the skip bit can account for the identity.
    Stage2Harness h(16, 16, b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}});
    h.Request().m_fISO = 800;
    const FStage2Setup s = h.Run(6)->Setup();
    const Calibration parsed(b);
    ExpectDenoiseMatrixNear(FStage2Process::DenoiseCameraMatrix(s, parsed.Get(), 0.6f), FColorMatrix::Identity(), 0.0,
                     "skip bit 18");
}

// --- Step 6 on images -------------------------------------------------------------------

TEST(FStage2Denoise, SkipBit23GivesThePlainTransformWithSaturatedStores)
{
    constexpr int kCols = 24, kRows = 20;
    CamdataBuilder b = PlainDenoiseCamdata();
    b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipDenoise);
    b.Matrix("ColorDQCamRGB", CamElem::Float32, {3}, {2.0, 2.0, 2.0});
    Stage2Harness h(kCols, kRows, b, {{"CAMMODEL", "VN7"}});
    // ISO 3200: a residual gain of 16 drives the bright and the negative
    // pixels past the 16-bit range.
    h.Request().m_fISO = 3200;
    uint32_t state = 7;
    // Red runs from about -3000 to 26900, which fits 16 bits before the step but passes both ends
    // once multiplied by 16. The elements of a braced list are evaluated from left to right, so
    // the noise values reach the channels in a fixed order.
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x)
            h.Pixel(x, y) = FPixelClass48SRGB{int16_t(x * 1300 - 3000 + NoiseSample(state, 40)),
                                              int16_t(y * 700 + NoiseSample(state, 40)), int16_t(200 + NoiseSample(state, 200))};
    // This call leaves the image as step 6 will receive it, and the second call runs that step
    // alone, as the check of the steps run confirms. The copy has to be made between the two,
    // because the step writes its result into the harness's image.
    h.Run(6);
    std::vector<FPixelClass48SRGB> input = h.Image();
    const auto process = h.Run(15);
    const FStage2Setup& s = process->Setup();
    EXPECT_EQ(process->StepsRun(), kStep6);
    EXPECT_EQ(process->NoiseStepsApplied(), 0u);
    EXPECT_EQ(s.m_fResidualGain, 16.0);

    // o from the image before the step and the colour step; T with the
    // residual gain; every value T (v - d) + 0.5, its integer part saturated.
    FPixmapTemplate<FPixelClass48SRGB> before(input.data(), kCols, kRows, kCols * 6);
    const Calibration calibration(b);
    const FColorFloat dq =
        FStage2Process::DenoiseNoise(s, FPixelProc2::GetFColorFloatFromCamfile("ColorDQCamRGB", calibration.Get()));
    const FColorFloat o = FPixelProc2::EstimateBlackOffsetF(&before, dq, FColorInt{});
    // Only the colour part of the offset is removed. Green counts twice in the mean, so the same
    // weighted sum of the differences is 0. An offset of (8, 4, 0) has the mean 4 and gives the
    // differences (4, 0, -4).
    const double mean = (o.R + 2.0 * o.G + o.B) / 4.0;
    const double d[3] = {o.R - mean, o.G - mean, o.B - mean};
    const FColorMatrix t = FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, s.m_cfCameraNeutral, 16.0, 0.0);
    int high = 0, low = 0;
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        const double v[3] = {input[i].R - d[0], input[i].G - d[1], input[i].B - d[2]};
        const int16_t out[3] = {h.Image()[i].R, h.Image()[i].G, h.Image()[i].B};
        for (int c = 0; c < 3; ++c)
        {
            // Half is added and the fraction is then cut towards zero: 2.7 becomes 3, but -2.7
            // becomes -2, so an ordinary rounding function would not match. The clamp must come
            // before the cast, as converting a double outside the 16-bit range is undefined.
            const double w = std::trunc(t.m[c][0] * v[0] + t.m[c][1] * v[1] + t.m[c][2] * v[2] + 0.5);
            ASSERT_EQ(out[c], int16_t(std::clamp(w, -32768.0, 32767.0))) << i << " channel " << c;
            high += out[c] == 32767;
            low += out[c] == -32768;
        }
    }
    // Both limits must have been reached at least once; otherwise the comparison above would say
    // nothing about saturation.
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

TEST(FStage2Denoise, AFlatFieldLeavesTheNoiseReductionAsThePlainTransformGivesIt)
{
    // Cool light at ISO 800 (residual gain 4); a flat colour well above the
    // dark levels and below the output limit after the gains. Both
    // roads of step 6 make the same colour of it (within the rounding of the
    // reduction by 4).
    std::vector<FPixelClass48SRGB> results[2];
    // The first pass, stored at index 0, reduces noise; the second, at index 1, sets the skip bit.
    // Everything else is the same in both.
    for (const bool plain : {false, true})
    {
        CamdataBuilder b = PlainDenoiseCamdata();
        if (plain)
            b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipDenoise);
        Stage2Harness h(32, 24, b, {{"CAMMODEL", "VN7"}});
        h.Request().m_fISO = 800;
        std::fill(h.Image().begin(), h.Image().end(), FPixelClass48SRGB{800, 640, 400});
        const auto process = h.Run();
        ASSERT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone);
        // Makes sure that the two passes really took different roads. If both took the same one,
        // the comparison below would hold trivially.
        EXPECT_EQ((process->NoiseStepsApplied() & kStep6) != 0, !plain);
        results[plain ? 1 : 0] = h.Image();
    }
    const FPixelClass48SRGB first = results[1][0];
    for (std::size_t i = 0; i < results[0].size(); ++i)
    {
        // The plain transform treats each pixel alike, so a flat field must stay exactly flat. Its
        // first pixel can then serve as the reference for the whole reduced image, which is
        // allowed 3 levels of difference.
        ASSERT_TRUE(results[1][i].R == first.R && results[1][i].G == first.G && results[1][i].B == first.B) << i;
        EXPECT_NEAR(results[0][i].R, first.R, 3) << i;
        EXPECT_NEAR(results[0][i].G, first.G, 3) << i;
        EXPECT_NEAR(results[0][i].B, first.B, 3) << i;
    }
}

TEST(FStage2Denoise, ANoisyFieldComesOutSmootherThanThePlainTransformGivesIt)
{
    constexpr int kCols = 64, kRows = 48;
    std::vector<double> green[2];
    for (const bool plain : {false, true})
    {
        CamdataBuilder b = PlainDenoiseCamdata();
        b.Matrix("ColorDQCamRGB", CamElem::Float32, {3}, {4.0, 4.0, 4.0});
        if (plain)
            b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipDenoise);
        Stage2Harness h(kCols, kRows, b, {{"CAMMODEL", "VN7"}});
        h.Request().m_fISO = 800;
        // The seed is set again in each pass, so both roads receive the same noisy picture and any
        // difference in the deviation comes from step 6.
        uint32_t state = 1234;
        for (auto& p : h.Image())
            p = FPixelClass48SRGB{int16_t(800 + NoiseSample(state, 120)), int16_t(640 + NoiseSample(state, 120)),
                                  int16_t(400 + NoiseSample(state, 120))};
        h.Run();
        ASSERT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone);
        // The inner field, away from the border.
        for (int y = 8; y < kRows - 8; ++y)
            for (int x = 8; x < kCols - 8; ++x)
                green[plain ? 1 : 0].push_back(h.Pixel(x, y).G);
    }
    // Smoothing may take away the variation but not shift the level: the means have to agree
    // within 2 percent while the deviation falls below half.
    EXPECT_NEAR(MeanValue(green[0]), MeanValue(green[1]), 0.02 * MeanValue(green[1]));
    EXPECT_LT(Deviation(green[0]), 0.5 * Deviation(green[1]));
    // Shows that the plain road still carries strong noise. Input noise spread evenly over -120 to
    // 120 has a deviation of about 70, and the gain raises it; without this floor, the ratio above
    // could be met by two nearly flat results.
    EXPECT_GT(Deviation(green[1]), 100.0);
}
}  // namespace lvtest
