// The colour half of stage 2 through the stage-2 harness: the camera matrix
// of the colour-correction and illuminant ways, the neutral and its
// fallbacks, crosstalk, the white-balance presets, the automatic white
// balance, channel gains, the colour-mode compensation, and step 10 (the
// colour transform with its copy before the matrix).
#include "FStage2Process.h"

#include "ColorTransform.h"
#include "FColorMatrixUtils.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestStage2.h"
#include "Support/FileTestSupport.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
using Props = std::vector<std::pair<std::string, std::string>>;

// Camera matrices (camera RGB to XYZ), row-major.
const std::vector<double> kSRGB = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                   0.0721750, 0.0193339, 0.1191920, 0.9503041};
const std::vector<double> kCamA = {0.55, 0.30, 0.10, 0.28, 0.66, 0.06, 0.02, 0.13, 0.75};
const std::vector<double> kCamB = {0.48, 0.38, 0.12, 0.20, 0.75, 0.05, 0.05, 0.09, 0.95};
const std::vector<double> kCorrection = {1.02, 0.01, -0.02, 0.0, 0.98, 0.02, 0.01, -0.01, 1.05};
const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Camera 5: no crosstalk correction and no dark gain.
const Props kCamera5 = {{"CAMMODEL", "VN7"}};

// A matrix as the calibration stores it (float32 elements).
FColorMatrix MatrixOf(const std::vector<double>& v)
{
    FColorMatrix m;
    for (int i = 0; i < 9; ++i)
        m.m[i / 3][i % 3] = static_cast<float>(v[std::size_t(i)]);
    return m;
}

FColorMatrix Inverse(const FColorMatrix& m)
{
    return FColorMatrixUtils::CalculateInverse(m);
}

FColorMatrix TimesDiagonal(const FColorMatrix& m, const FColorFloat& d)
{
    return m * FColorMatrix::Diagonal(d.R, d.G, d.B);
}

double Largest(const FColorFloat& c)
{
    return std::max({c.R, c.G, c.B});
}

// The neutral of a camera matrix: the camera colour of the white point,
// largest component 1.
FColorFloat NeutralOf(const FColorMatrix& m)
{
    const FColorFloat n = Inverse(m) * cfWHITE_XYZ_D65;
    return n / Largest(n);
}

void ExpectMatrixNear(const FColorMatrix& a, const FColorMatrix& b, double tolerance, const std::string& what)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

void ExpectColourNear(const FColorFloat& a, const FColorFloat& b, double tolerance, const std::string& what)
{
    EXPECT_NEAR(a.R, b.R, tolerance) << what;
    EXPECT_NEAR(a.G, b.G, tolerance) << what;
    EXPECT_NEAR(a.B, b.B, tolerance) << what;
}

// The final camera matrix maps (1, 1, 1) onto the white point (the neutral
// lives in it).
void ExpectWhiteMapsToD65(const FStage2Setup& s, const std::string& what)
{
    const FColorFloat w = s.m_CameraMatrix * FColorFloat{1.0, 1.0, 1.0};
    EXPECT_NEAR(w.R / w.G, cfWHITE_XYZ_D65.R / cfWHITE_XYZ_D65.G, 1e-9) << what;
    EXPECT_NEAR(w.B / w.G, cfWHITE_XYZ_D65.B / cfWHITE_XYZ_D65.G, 1e-9) << what;
    EXPECT_EQ(s.m_cfCameraNeutral, (FColorFloat{1.0, 1.0, 1.0})) << what;
}

void ExpectFiniteSetup(const FStage2Setup& s, const std::string& what)
{
    for (const auto& row : s.m_CameraMatrix.m)
        for (const double v : row)
            EXPECT_TRUE(std::isfinite(v)) << what;
    for (const double v : {s.m_cfChannelGains.R, s.m_cfChannelGains.G, s.m_cfChannelGains.B, s.m_cfWBGains.R,
                           s.m_cfWBGains.G, s.m_cfWBGains.B})
    {
        EXPECT_TRUE(std::isfinite(v)) << what;
        EXPECT_GT(v, 0.0) << what;
    }
}

// The set-up of a 16 x 16 image with the calibration and properties, after
// `edit` has changed the request.
FStage2Setup SetupOf(const CamdataBuilder& b, const Props& props = kCamera5,
                     const std::function<void(FIPERequestStage2&)>& edit = {})
{
    Stage2Harness h(16, 16, b, props);
    if (edit)
        edit(h.Request());
    return h.Run(0)->Setup();
}

Props WithWB(const std::string& name, Props props = kCamera5)
{
    props.emplace_back("WB_DESC", name);
    return props;
}

CamdataBuilder PlainCamera(const std::vector<double>& matrix = kCamA)
{
    CamdataBuilder b;
    b.Matrix("CamToXYZ", CamElem::Float32, {3, 3}, matrix);
    return b;
}

// The illuminant way: a matrix per illuminant, neutrals of the automatic
// and custom balance, a correction for tungsten, colour modes.
CamdataBuilder IlluminantCalibration(bool flashMatrix = true)
{
    CamdataBuilder b;
    b.Props("WhiteBalanceIlluminants", {{"Auto", "CamToXYZ_Daylight"},
                                        {"Daylight", "CamToXYZ_Daylight"},
                                        {"Tungsten", "CamToXYZ_Tungsten"},
                                        {"Flash", "CamToXYZ_Flash"},
                                        {"Custom", "CamToXYZ_Daylight"},
                                        {"Cloudy", "CamToXYZ_Daylight"}});
    b.Matrix("CamToXYZ_Daylight", CamElem::Float32, {3, 3}, kSRGB);
    b.Matrix("CamToXYZ_Tungsten", CamElem::Float32, {3, 3}, kCamA);
    if (flashMatrix)
        b.Matrix("CamToXYZ_Flash", CamElem::Float32, {3, 3}, kCamB);
    b.Matrix("AutoRGBNeutral", CamElem::Float32, {3}, {0.6, 1.0, 0.9});
    b.Matrix("CustomRGBNeutral", CamElem::Float32, {3}, {0.7, 1.0, 0.5});
    b.Props("WhiteBalanceCorrections", {{"Tungsten", "WBC_Tungsten"}});
    b.Matrix("WBC_Tungsten", CamElem::Float32, {3, 3}, kCorrection);
    b.Props("ColorModeCompensations", {{"Standard", "CM_Standard"}, {"Vivid", "CM_Vivid"}, {"Flat", "CM_Flat"}});
    b.Matrix("CM_Standard", CamElem::Float32, {3, 3}, kIdentity);
    b.Matrix("CM_Vivid", CamElem::Float32, {3, 3}, kCorrection);
    b.Matrix("CM_Flat", CamElem::Float32, {3, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 1});
    return b;
}

// The colour-correction way: corrections and gains by name, the flag of
// the given type.
CamdataBuilder CorrectionCalibration(CamElem flagType = CamElem::Int32, double flag = 1)
{
    CamdataBuilder b;
    b.Scalar("CCMatrix_Flag", flagType, flag);
    b.Props("VN7_WhiteBalanceColorCorrections",
            {{"Sunlight", "CC_Sun"}, {"Tungsten", "CC_Tungsten"}, {"Auto", "CC_Auto"}, {"Custom", "CC_Auto"}});
    b.Props("WhiteBalanceGains", {{"Sunlight", "Gain_Sun"},
                                  {"Daylight", "Gain_Day"},
                                  {"Tungsten", "Gain_Tungsten"},
                                  {"Auto", "Gain_Auto"},
                                  {"Custom", "Gain_Auto"}});
    b.Matrix("CC_Sun", CamElem::Float32, {3, 3}, kCamA);
    b.Matrix("CC_Tungsten", CamElem::Float32, {3, 3}, kCamB);
    b.Matrix("CC_Auto", CamElem::Float32, {3, 3}, kCamA);
    b.Matrix("Gain_Sun", CamElem::Float32, {3}, {1.8, 1.0, 1.4});
    b.Matrix("Gain_Day", CamElem::Float32, {3}, {2.0, 1.0, 1.3});
    b.Matrix("Gain_Tungsten", CamElem::Float32, {3}, {1.2, 1.0, 2.2});
    b.Matrix("Gain_Auto", CamElem::Float32, {3}, {1.6, 1.0, 1.5});
    b.Matrix("CamToXYZ", CamElem::Float32, {3, 3}, kSRGB);
    return b;
}

// RGB to XYZ of an output space (D65).
FColorMatrix SpaceToXYZ(FColorSpace space)
{
    return Inverse(FColorMatrixUtils::CreateColorSpaceWhitePoint(space, kWhitePointD65));
}

// The camera matrix of the colour-correction way with all its factors.
FColorMatrix CorrectionMatrix(const std::vector<double>& cc, const FColorFloat& gain,
                              FColorSpace space = kColorSpaceSRGB)
{
    const FColorMatrix m = TimesDiagonal(SpaceToXYZ(space) * MatrixOf(cc), gain);
    return TimesDiagonal(m, NeutralOf(m));
}
}  // namespace

TEST(FStage2Colour, OneCameraMatrixAndItsNeutral)
{
    // Neither colour correction nor illuminants: "CamToXYZ" with
    // "RGBNeutral" as gains; no automatic colour.
    CamdataBuilder b = PlainCamera();
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {0.5, 1.0, 0.8});
    const FStage2Setup s = SetupOf(b);
    EXPECT_FALSE(s.m_bColorCorrectionPath);
    EXPECT_FALSE(s.m_bIlluminantPath);
    EXPECT_FALSE(s.m_bAutoColor);
    EXPECT_FALSE(s.m_bSingular);
    EXPECT_EQ(s.m_fLinearScale, 1.0);
    ExpectColourNear(s.m_cfChannelGains, FColorFloat{2.0, 1.0, 1.25}, 1e-6, "gains");
    ExpectColourNear(s.m_cfWBGains, FColorFloat{2.0, 1.0, 1.25}, 1e-6, "white-balance gains");
    ExpectMatrixNear(s.m_CameraMatrix, TimesDiagonal(MatrixOf(kCamA), FColorFloat{0.5, 1.0, 0.8}), 1e-7, "matrix");
    EXPECT_EQ(s.m_cfCameraNeutral, (FColorFloat{1.0, 1.0, 1.0}));

    // "CamToXYZ" starting with 0 gives way to "CamToXYZ_Flash".
    CamdataBuilder flash = PlainCamera({0, 0.3, 0.1, 0.3, 0.6, 0.1, 0.0, 0.1, 0.9});
    flash.Matrix("CamToXYZ_Flash", CamElem::Float32, {3, 3}, kCamB);
    const FStage2Setup f = SetupOf(flash);
    ExpectMatrixNear(f.m_CameraMatrix, TimesDiagonal(MatrixOf(kCamB), NeutralOf(MatrixOf(kCamB))), 1e-7, "flash");
    ExpectWhiteMapsToD65(f, "flash");
}

TEST(FStage2Colour, NeutralsAreUsedOnlyWhenPositive)
{
    const FColorFloat fromMatrix = NeutralOf(MatrixOf(kCamA));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::string what;
        std::vector<double> rgbNeutral;  // empty: absent
        FColorFloat caller;
        FColorFloat neutral;             // before scaling to its largest
    };
    const Case cases[] = {
        {"RGBNeutral", {0.5, 1.0, 0.8}, {0, 0, 0}, {0.5, 1.0, 0.8}},
        {"absent", {}, {0, 0, 0}, fromMatrix},
        {"red 0", {0.0, 1.0, 0.8}, {0, 0, 0}, fromMatrix},
        {"red -1", {-1.0, 1.0, 0.8}, {0, 0, 0}, fromMatrix},
        {"not a number", {nan, 1.0, 0.8}, {0, 0, 0}, fromMatrix},
        {"caller", {0.5, 1.0, 0.8}, {2.0, 1.0, 0.5}, {2.0, 1.0, 0.5}},
        {"caller, green 0", {0.5, 1.0, 0.8}, {2.0, 0.0, 0.5}, {0.5, 1.0, 0.8}},
        {"caller, red 0", {0.5, 1.0, 0.8}, {0.0, 1.0, 0.5}, fromMatrix},
        {"caller, red -1", {0.5, 1.0, 0.8}, {-1.0, 1.0, 0.5}, fromMatrix},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainCamera();
        if (!c.rgbNeutral.empty())
            b.Matrix("RGBNeutral", CamElem::Float32, {3}, c.rgbNeutral);
        const FStage2Setup s = SetupOf(b, kCamera5, [&](FIPERequestStage2& r) { r.m_cfWBGains = c.caller; });
        const FColorFloat n = c.neutral / Largest(c.neutral);
        ExpectColourNear(s.m_cfChannelGains, FColorFloat{1.0 / n.R, 1.0 / n.G, 1.0 / n.B}, 1e-6, c.what);
        ExpectFiniteSetup(s, c.what);
    }

    // A singular matrix has the neutral (1, 1, 1).
    CamdataBuilder singular = PlainCamera({0.4, 0.3, 0.2, 0.8, 0.6, 0.4, 0.1, 0.1, 0.9});
    const FStage2Setup s = SetupOf(singular);
    EXPECT_TRUE(s.m_bSingular);
    EXPECT_EQ(s.m_cfChannelGains, (FColorFloat{1.0, 1.0, 1.0}));
    ExpectFiniteSetup(s, "singular");
}

TEST(FStage2Colour, IlluminantWay)
{
    const CamdataBuilder b = IlluminantCalibration();
    // An illuminant of the list, with its correction; a preset name asks
    // for the automatic colour.
    {
        const FStage2Setup s = SetupOf(b, WithWB("Tungsten"));
        EXPECT_TRUE(s.m_bIlluminantPath);
        EXPECT_TRUE(s.m_bAutoColor);
        const FColorMatrix m = MatrixOf(kCorrection) * MatrixOf(kCamA);
        ExpectMatrixNear(s.m_CameraMatrix, TimesDiagonal(m, NeutralOf(m)), 1e-6, "tungsten");
        ExpectWhiteMapsToD65(s, "tungsten");
    }
    {
        const FStage2Setup s = SetupOf(b, WithWB("Cloudy"));
        ExpectMatrixNear(s.m_CameraMatrix, TimesDiagonal(MatrixOf(kSRGB), NeutralOf(MatrixOf(kSRGB))), 1e-6,
                         "cloudy");
    }
    // "Custom" takes its neutral and no automatic colour.
    {
        const FStage2Setup s = SetupOf(b, WithWB("Custom"));
        EXPECT_FALSE(s.m_bAutoColor);
        ExpectColourNear(s.m_cfChannelGains, FColorFloat{1.0 / 0.7, 1.0, 2.0}, 1e-6, "custom");
    }
    // A name without an illuminant: the flash matrix.
    {
        const FStage2Setup s = SetupOf(b, WithWB("Shade"));
        ExpectMatrixNear(s.m_CameraMatrix, TimesDiagonal(MatrixOf(kCamB), NeutralOf(MatrixOf(kCamB))), 1e-6,
                         "shade");
        EXPECT_TRUE(s.m_bAutoColor);
    }
}

TEST(FStage2Colour, MonochromeWeighsRedGreenAndBlueOneTwoOne)
{
    for (const bool flashMatrix : {true, false})
    {
        const FStage2Setup s = SetupOf(IlluminantCalibration(flashMatrix), WithWB("Monochrome", {}));
        const std::string what = flashMatrix ? "with the flash matrix" : "without it";
        EXPECT_TRUE(s.m_bSingular) << what;
        EXPECT_FALSE(s.m_bAutoColor) << what;
        EXPECT_EQ(s.m_cfChannelGains, (FColorFloat{1.0, 1.0, 1.0})) << what;
        for (const auto& row : s.m_CameraMatrix.m)
        {
            EXPECT_GT(row[0], 0.0) << what;
            EXPECT_DOUBLE_EQ(row[1], 2.0 * row[0]) << what;
            EXPECT_DOUBLE_EQ(row[2], row[0]) << what;
        }
        // The picture still develops.
        Stage2Harness h(16, 16, IlluminantCalibration(flashMatrix), WithWB("Monochrome", {}));
        for (FPixelClass48SRGB& p : h.Image())
            p = FPixelClass48SRGB{1000, 600, 300};
        h.Run();
        EXPECT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone) << what;
        const FPixelClass48SRGB p = h.Pixel(8, 8);
        EXPECT_GT(p.G, 0) << what;
        EXPECT_NEAR(p.R, p.G, 2) << what;
        EXPECT_NEAR(p.B, p.G, 2) << what;
    }
}

TEST(FStage2Colour, CrosstalkOfCameras1And3KeepsTheNeutral)
{
    struct Case
    {
        const char* model;
        double k;
    };
    const Case cases[] = {{"KR2", 0.06}, {"KR20", 0.02}, {"VN7", 0.0}};
    for (const Case& c : cases)
    {
        const FStage2Setup s = SetupOf(PlainCamera(), {{"CAMMODEL", c.model}});
        // X mixes a share k of red and green into blue; each row is then
        // scaled so that the camera's neutral stays on the white point.
        const FColorMatrix m = MatrixOf(kCamA);
        const FColorFloat n = Inverse(m) * cfWHITE_XYZ_D65;
        FColorMatrix x = FColorMatrix::Identity();
        x.m[2][0] = x.m[2][1] = c.k;
        x.m[2][2] = 1.0 - 2.0 * c.k;
        const FColorMatrix mixed = x * m;
        const FColorFloat mapped = mixed * n;
        const FColorMatrix corrected = FColorMatrix::Diagonal(cfWHITE_XYZ_D65.R / mapped.R,
                                                              cfWHITE_XYZ_D65.G / mapped.G,
                                                              cfWHITE_XYZ_D65.B / mapped.B) *
                                       mixed;
        ExpectMatrixNear(s.m_CameraMatrix, TimesDiagonal(corrected, n / Largest(n)), 1e-9, c.model);
        ExpectWhiteMapsToD65(s, c.model);
        if (c.k > 0.0)
        {
            EXPECT_GT(std::fabs(s.m_CameraMatrix.m[2][0] - TimesDiagonal(m, n / Largest(n)).m[2][0]), 1e-3)
                << c.model;
        }
    }
}

TEST(FStage2Colour, ColourCorrectionWay)
{
    // The flag as any of its three types.
    struct Flag
    {
        CamElem type;
        double value;
        bool taken;
    };
    const Flag flags[] = {{CamElem::Int32, 1, true},    {CamElem::UInt32, 1, true},  {CamElem::Float32, 1.0, true},
                          {CamElem::Float32, 1.7, true}, {CamElem::Float32, 0.9, false}, {CamElem::Int32, 2, false},
                          {CamElem::Int16, 1, false}};
    for (const Flag& f : flags)
    {
        const FStage2Setup s = SetupOf(CorrectionCalibration(f.type, f.value), WithWB("Tungsten"));
        EXPECT_EQ(s.m_bColorCorrectionPath, f.taken) << int(f.type) << " " << f.value;
        EXPECT_EQ(s.m_fLinearScale, f.taken ? 1.3 : 1.0);
        if (f.taken)
        {
            ExpectMatrixNear(s.m_CameraMatrix, CorrectionMatrix(kCamB, FColorFloat{1.2, 1.0, 2.2}), 1e-6, "cc");
            ExpectWhiteMapsToD65(s, "cc");
            EXPECT_FALSE(s.m_bIlluminantPath);
            EXPECT_FALSE(s.m_bHasDaylightMatrix);  // not a high ISO
        }
    }

    // Daylight without its own correction takes the sunlight entries, also
    // for the gain, and the name stays changed.
    {
        const FStage2Setup s = SetupOf(CorrectionCalibration(), WithWB("daylight"));
        ASSERT_TRUE(s.m_bColorCorrectionPath);
        EXPECT_EQ(std::string(s.m_usWBName.GetASCIIString()), "Sunlight");
        ExpectMatrixNear(s.m_CameraMatrix, CorrectionMatrix(kCamA, FColorFloat{1.8, 1.0, 1.4}), 1e-6, "daylight");
    }
    // And the reverse.
    {
        CamdataBuilder b;
        b.Scalar("CCMatrix_Flag", CamElem::UInt32, 1);
        b.Props("WhiteBalanceColorCorrections", {{"Daylight", "CC_Day"}});
        b.Props("VN7_WhiteBalanceGains", {{"Daylight", "VN7_Gain_Day"}});
        b.Props("WhiteBalanceGains", {{"Sunlight", "Gain_Sun"}});
        b.Matrix("CC_Day", CamElem::Float32, {3, 3}, kCamB);
        b.Matrix("VN7_Gain_Day", CamElem::Float32, {3}, {1.5, 1.0, 1.5});
        const FStage2Setup s = SetupOf(b, WithWB("Sunlight"));
        ASSERT_TRUE(s.m_bColorCorrectionPath);
        EXPECT_EQ(std::string(s.m_usWBName.GetASCIIString()), "Daylight");
        ExpectMatrixNear(s.m_CameraMatrix, CorrectionMatrix(kCamB, FColorFloat{1.5, 1.0, 1.5}), 1e-6, "sunlight");
    }

    // Without a correction matrix, a gain or a gain list the way is not
    // taken: the illuminant way (here "CamToXYZ") chooses.
    {
        CamdataBuilder noGain = CorrectionCalibration();
        noGain.Props("VN7_WhiteBalanceGains", {{"Flash", "Gain_Flash"}});
        const FStage2Setup a = SetupOf(noGain, WithWB("Tungsten"));  // the "VN7_" list wins, without tungsten
        const FStage2Setup b = SetupOf(CorrectionCalibration(), WithWB("Shade"));
        for (const FStage2Setup* s : {&a, &b})
        {
            EXPECT_FALSE(s->m_bColorCorrectionPath);
            EXPECT_EQ(s->m_fLinearScale, 1.0);
            ExpectMatrixNear(s->m_CameraMatrix, TimesDiagonal(MatrixOf(kSRGB), NeutralOf(MatrixOf(kSRGB))), 1e-6,
                             "given up");
        }
    }
}

TEST(FStage2Colour, OutputSpaceOfTheColourCorrection)
{
    struct Case
    {
        std::string property;    // "COLORSPACE"
        std::string text;        // "ColorspaceTestText"; empty: absent
        FColorSpace space;
    };
    const Case cases[] = {
        {"", "", kColorSpaceSRGB},
        {"adobergb", "", kColorSpaceAdobeRGB},
        {"sRGB", "Space is AdobeRGB!", kColorSpaceSRGB},  // the property wins
        {"", "Space is AdobeRGB!", kColorSpaceAdobeRGB},
        {"", "AdobeRGB!", kColorSpaceAdobeRGB},
        {"", "Space is AdobeRGB", kColorSpaceSRGB},  // no "!"
        {"", "AdobeRGB is not sRGB!", kColorSpaceSRGB},
        {"", "!", kColorSpaceSRGB},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = CorrectionCalibration();
        if (!c.text.empty())
            b.Text("ColorspaceTestText", c.text);
        Props props = WithWB("Tungsten");
        if (!c.property.empty())
            props.emplace_back("COLORSPACE", c.property);
        const FStage2Setup s = SetupOf(b, props);
        EXPECT_EQ(s.m_eCCOutputSpace, c.space) << c.property << "/" << c.text;
        ExpectMatrixNear(s.m_CameraMatrix, CorrectionMatrix(kCamB, FColorFloat{1.2, 1.0, 2.2}, c.space), 1e-6,
                         c.text);
    }
    // A text whose length runs past its block is refused by the parser
    // (with its section); the space is then sRGB.
    CamdataBuilder b = CorrectionCalibration();
    b.NewSection();
    b.Text("ColorspaceTestText", "Space is AdobeRGB!").knobs.length = 4000;
    const FStage2Setup s = SetupOf(b, WithWB("Tungsten"));
    EXPECT_TRUE(s.m_bColorCorrectionPath);
    EXPECT_EQ(s.m_eCCOutputSpace, kColorSpaceSRGB);
}

TEST(FStage2Colour, SingularCorrectionFallsBackWithoutNaN)
{
    CamdataBuilder b;
    b.Scalar("CCMatrix_Flag", CamElem::Int32, 1);
    b.Props("WhiteBalanceColorCorrections", {{"Tungsten", "CC_Flat"}});
    b.Props("WhiteBalanceGains", {{"Tungsten", "Gain_Tungsten"}});
    b.Matrix("CC_Flat", CamElem::Float32, {3, 3}, {0.4, 0.3, 0.2, 0.8, 0.6, 0.4, 0.1, 0.1, 0.9});
    b.Matrix("Gain_Tungsten", CamElem::Float32, {3}, {1.2, 1.0, 2.2});
    const FStage2Setup s = SetupOf(b, WithWB("Tungsten"));
    ASSERT_TRUE(s.m_bColorCorrectionPath);
    EXPECT_TRUE(s.m_bSingular);
    EXPECT_EQ(s.m_cfChannelGains, (FColorFloat{1.0, 1.0, 1.0}));
    ExpectFiniteSetup(s, "singular correction");

    Stage2Harness h(16, 16, b, WithWB("Tungsten"));
    for (FPixelClass48SRGB& p : h.Image())
        p = FPixelClass48SRGB{900, 1000, 1100};
    h.Run();
    EXPECT_EQ(h.Request().m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST(FStage2Colour, HighISOWarmKeepsTheDaylightMatrix)
{
    for (const char* name : {"Tungsten", "Auto"})
    {
        const FStage2Setup s =
            SetupOf(CorrectionCalibration(), WithWB(name), [](FIPERequestStage2& r) { r.m_fISO = 800; });
        ASSERT_TRUE(s.m_bHighISOWarm) << name;
        EXPECT_TRUE(s.m_bHasDaylightMatrix) << name;
        // No "Daylight" correction: the sunlight one.
        ExpectMatrixNear(s.m_DaylightMatrix, SpaceToXYZ(kColorSpaceSRGB) * MatrixOf(kCamA), 1e-9, name);
    }
}

TEST(FStage2Colour, WhiteBalancePresets)
{
    // The reference and the presets differ from it by growing amounts;
    // shade and overcast tie.
    const std::vector<double> reference = {0.5, 0.3, 0.1, 0.25, 0.7, 0.05, 0.02, 0.1, 0.85};
    auto plus = [&](double d) {
        std::vector<double> m = reference;
        for (double& v : m)
            v += d;
        return m;
    };
    auto presets = [&](CamdataBuilder& b, const std::vector<double>& shifts) {
        const char* names[] = {"Sunlight", "Shade", "Overcast", "Incandescent", "Fluorescent", "Flash"};
        for (int i = 0; i < 6; ++i)
        {
            b.Matrix(std::string(names[i]) + "CCMatrix", CamElem::Float32, {3, 3}, plus(shifts[std::size_t(i)]));
            b.Matrix(std::string(names[i]) + "WBGain", CamElem::Float32, {3}, {1.6, 1.0, 1.5});
        }
    };
    const std::vector<double> shifts = {0.3, 0.1, 0.1, 0.5, 0.2, 0.4};
    CamdataBuilder b = CorrectionCalibration();
    b.Matrix("AutoCCMatrix", CamElem::Float32, {3, 3}, reference);
    b.Matrix("AutoWBGain", CamElem::Float32, {3}, {1.6, 1.0, 1.5});
    b.Matrix("CustomCCMatrix", CamElem::Float32, {3, 3}, plus(0.47));
    b.Matrix("CustomWBGain", CamElem::Float32, {3}, {1.6, 1.0, 1.5});
    presets(b, shifts);
    // Bv 3 (f/1, shutter 10^(-8 / 3.322) at ISO 100).
    const Props bright = {{"CAMMODEL", "VN7"}, {"WB_DESC", "Auto"}, {"APERTURE", "1"},
                          {"SHUTTER", std::to_string(std::pow(10.0, -8.0 / 3.322))}};
    {
        const FStage2Setup s = SetupOf(b, bright);
        EXPECT_NEAR(s.m_fBv, 3.0, 1e-3);
        EXPECT_EQ(s.m_iPresetIndex1, 1);  // shade before the equally near overcast
        EXPECT_EQ(s.m_iPresetIndex2, 1);
        EXPECT_STREQ(FStage2Process::PresetSpatialGainTable(s.m_iPresetIndex2), "SpatialGain_Shade");
        // Camera 5: the shading compensation of the preset, by default.
        ExpectColourNear(s.m_cfShadingCompensation, FColorFloat{0.99381, 1.0, 0.9893}, 1e-12, "shading");
        EXPECT_EQ(s.m_iAutoWBEstimator, 0);  // the colour correction runs no automatic balance
        // The channel gains hold the shading compensation.
        const FColorFloat n = NeutralOf(TimesDiagonal(SpaceToXYZ(kColorSpaceSRGB) * MatrixOf(kCamA),
                                                      FColorFloat{1.6, 1.0, 1.5}));
        ExpectColourNear(s.m_cfChannelGains,
                         FColorFloat{0.99381 / n.R, 1.0 / n.G, 0.9893 / n.B}, 1e-6, "gains");
        ExpectColourNear(s.m_cfWBGains, FColorFloat{1.0 / n.R, 1.0 / n.G, 1.0 / n.B}, 1e-6, "wb gains");
    }
    // A dim scene (Bv below "BVTHRESH") looks at fluorescent and flash only.
    {
        CamdataBuilder dim = b;
        dim.Scalar("BVTHRESH", CamElem::Float32, 3.5);
        const FStage2Setup s = SetupOf(dim, bright);
        EXPECT_EQ(s.m_iPresetIndex1, 4);
        EXPECT_EQ(s.m_iPresetIndex2, 4);
        // For camera 5 a threshold of 0 counts as 4.
        CamdataBuilder zero = b;
        zero.Scalar("BVTHRESH", CamElem::Float32, 0.0);
        EXPECT_EQ(SetupOf(zero, bright).m_iPresetIndex1, 4);
        Props other = bright;
        other[0].second = "KR24";
        EXPECT_EQ(SetupOf(zero, other).m_iPresetIndex1, 1);
    }
    // The "VN7_" keys win; the shading compensation of the key.
    {
        CamdataBuilder vn7 = b;
        vn7.Matrix("VN7_FlashCCMatrix", CamElem::Float32, {3, 3}, plus(0.01));
        vn7.Matrix("VN7_FlashWBGain", CamElem::Float32, {3}, {1.6, 1.0, 1.5});
        vn7.Matrix("ShadingCompensation_Flash", CamElem::Float32, {3}, {0.9, 1.0, 1.1});
        const FStage2Setup s = SetupOf(vn7, bright);
        EXPECT_EQ(s.m_iPresetIndex1, 5);
        ExpectColourNear(s.m_cfShadingCompensation, FColorFloat{0.9, 1.0, 1.1}, 1e-6, "shading key");
        // Another camera keeps no shading compensation.
        Props other = bright;
        other[0].second = "KR24";
        EXPECT_EQ(SetupOf(vn7, other).m_cfShadingCompensation, (FColorFloat{1.0, 1.0, 1.0}));
    }
    // "Custom" has its own reference; other names and skip bit 25 search
    // nothing.
    {
        Props custom = bright;
        custom[1].second = "Custom";
        EXPECT_EQ(SetupOf(b, custom).m_iPresetIndex1, 3);  // 0.5 is nearest to 0.47
        Props auto_ = bright;
        auto_[1].second = "AUTO";
        EXPECT_EQ(SetupOf(b, auto_).m_iPresetIndex1, FStage2Setup::kNoPreset);
        CamdataBuilder skip = b;
        skip.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipPresetSearch);
        const FStage2Setup s = SetupOf(skip, bright);
        EXPECT_EQ(s.m_iPresetIndex1, FStage2Setup::kNoPreset);
        EXPECT_EQ(s.m_iPresetIndex2, FStage2Setup::kNoPreset);
        EXPECT_EQ(FStage2Process::PresetSpatialGainTable(s.m_iPresetIndex2), nullptr);
    }
}

TEST(FStage2Colour, AutomaticWhiteBalanceOnTheIlluminantWay)
{
    // A scene lit blue-green over a calibration that clips at 4000: the
    // estimate pulls the neutral towards the light.
    auto run = [](const std::string& name, uint32_t skip) {
        CamdataBuilder b = IlluminantCalibration();
        b.Matrix("SaturationLevel", CamElem::Int16, {3}, {4000, 4000, 4000});
        if (skip != 0)
            b.Scalar("SkipStepFlags", CamElem::UInt32, skip);
        Stage2Harness h(64, 48, b, WithWB(name));
        uint32_t seed = 5;
        for (FPixelClass48SRGB& p : h.Image())
        {
            seed = seed * 1664525u + 1013904223u;
            const int v = 400 + int((seed >> 8) % 1800u);
            p = FPixelClass48SRGB{int16_t(v * 6 / 10), int16_t(v), int16_t(v * 9 / 10)};
        }
        return h.Run(0)->Setup();
    };
    const FStage2Setup plain = run("Auto", 0);
    EXPECT_EQ(plain.m_iAutoWBEstimator, 2);
    EXPECT_GT(plain.m_cfChannelGains.R, 1.2);  // red is raised towards grey
    EXPECT_GE(plain.m_fAutoWBSeconds, 0.0);
    const FStage2Setup first = run("Auto", FStage2Process::kSkipAutoWB2);
    EXPECT_EQ(first.m_iAutoWBEstimator, 1);
    EXPECT_GT(first.m_cfChannelGains.R, 1.2);

    // "AUTO" (not in the list: the flash matrix) runs the estimate but keeps
    // the neutral of its matrix, unless skip bit 25 says otherwise.
    const FStage2Setup upper = run("AUTO", 0);
    EXPECT_EQ(upper.m_iAutoWBEstimator, 2);
    const FColorFloat n = NeutralOf(MatrixOf(kCamB));
    ExpectColourNear(upper.m_cfChannelGains, FColorFloat{1.0 / n.R, 1.0 / n.G, 1.0 / n.B}, 1e-6, "AUTO");
    const FStage2Setup used = run("AUTO", FStage2Process::kSkipPresetSearch);
    EXPECT_GT(used.m_cfChannelGains.R, upper.m_cfChannelGains.R + 0.1);
    // Other names run no estimate.
    EXPECT_EQ(run("Daylight", 0).m_iAutoWBEstimator, 0);
}

TEST(FStage2Colour, ChannelGainFactorsAndTheHighISOWarmBlend)
{
    CamdataBuilder b = PlainCamera(kSRGB);
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {0.5, 1.0, 0.8});
    b.Matrix("FnumberGainFact", CamElem::Float32, {3}, {1.1, 1.0, 0.9});
    b.Matrix("TempGainFact", CamElem::Float32, {3}, {1.0, 1.05, 1.0});
    const FStage2Setup s = SetupOf(b);
    ExpectColourNear(s.m_cfWBGains, FColorFloat{2.2, 1.0, 1.125}, 1e-6, "white-balance gains");
    ExpectColourNear(s.m_cfChannelGains, FColorFloat{2.2, 1.05, 1.125}, 1e-6, "channel gains");

    // High ISO under tungsten: half way ("WBMixing" 0.5 by default) to the
    // gains that equalise the channel means of the image.
    auto warm = [](const std::string& name, int r, int g, int bl) {
        CamdataBuilder c = PlainCamera(kSRGB);
        c.Matrix("RGBNeutral", CamElem::Float32, {3}, {0.5, 1.0, 0.8});
        Stage2Harness h(16, 16, c, WithWB(name));
        h.Request().m_fISO = 800;
        for (FPixelClass48SRGB& p : h.Image())
            p = FPixelClass48SRGB{int16_t(r), int16_t(g), int16_t(bl)};
        return h.Run(0)->Setup();
    };
    const FStage2Setup t = warm("Tungsten", 500, 1000, 2000);
    ASSERT_TRUE(t.m_bHighISOWarm);
    ExpectColourNear(t.m_cfChannelMeans, FColorFloat{500, 1000, 2000}, 1e-9, "means");
    ExpectColourNear(t.m_cfChannelGains, FColorFloat{0.5 * 2.0 + 0.5 * 2.0, 1.0, 0.5 * 0.5 + 0.5 * 1.25}, 1e-6,
                     "tungsten");
    // "Auto" is high-ISO warm too, but mixes by 1: the gains stay.
    EXPECT_EQ(warm("Auto", 500, 1000, 2000).m_iAutoWBEstimator, 2);
    // A channel mean of 0 leaves the gains alone.
    ExpectColourNear(warm("Tungsten", 0, 1000, 2000).m_cfChannelGains, FColorFloat{2.0, 1.0, 1.25}, 1e-6,
                     "mean 0");
}

TEST(FStage2Colour, ColourModeCompensation)
{
    const CamdataBuilder b = IlluminantCalibration();
    const FStage2Setup standard = SetupOf(b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}, {"CM_DESC", "Standard"}});
    const FStage2Setup vivid = SetupOf(b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}, {"CM_DESC", "Vivid"}});
    const FStage2Setup flat = SetupOf(b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}, {"CM_DESC", "Flat"}});
    const FStage2Setup none = SetupOf(b, {{"CAMMODEL", "VN7"}, {"WB_DESC", "Tungsten"}});
    // On the right of the camera matrix (to the precision of the stored
    // floats).
    ExpectMatrixNear(vivid.m_CameraMatrix, standard.m_CameraMatrix * MatrixOf(kCorrection), 1e-7, "vivid");
    EXPECT_GT(std::fabs(vivid.m_CameraMatrix.m[0][0] - standard.m_CameraMatrix.m[0][0]), 1e-3);
    ExpectMatrixNear(flat.m_CameraMatrix, standard.m_CameraMatrix, 0.0, "a matrix starting with 0");
    ExpectMatrixNear(none.m_CameraMatrix, standard.m_CameraMatrix, 0.0, "no colour mode");
}

TEST(FStage2Colour, LinearScaleOfTheColourCorrectionRescalesTheImage)
{
    // "LinLUT_ReductionFactor" 0.5 times the linear scale 1.3: 0.65.
    CamdataBuilder b = CorrectionCalibration();
    b.Scalar("LinLUT_ReductionFactor", CamElem::Float32, 0.5);
    Stage2Harness h(16, 16, b, WithWB("Tungsten"));
    for (FPixelClass48SRGB& p : h.Image())
        p = FPixelClass48SRGB{1000, 2000, 3000};
    EXPECT_EQ(h.Run(0)->Setup().m_fLinearScale, 1.3);
    const int q = static_cast<int>(0.5 * 1.3 * 16384.0);
    EXPECT_EQ(h.Pixel(3, 3).R, (1000 * q) >> 14);
    EXPECT_EQ(h.Pixel(3, 3).B, (3000 * q) >> 14);
    EXPECT_NEAR(h.Pixel(3, 3).G, 1300, 1);
}

TEST(FStage2Colour, TransformShiftNoiseAndYNorm)
{
    // The residual gain picks the shift: below 2 14, up to 4 13, above 12.
    struct Case
    {
        double iso;
        int shift;
    };
    const Case cases[] = {{380, 14}, {400, 13}, {800, 13}, {900, 12}};
    for (const Case& c : cases)
    {
        CamdataBuilder b = PlainCamera(kSRGB);
        b.Scalar("CaptureISO", CamElem::Float32, c.iso);
        const FStage2Setup s = SetupOf(b);
        EXPECT_EQ(FStage2Process::ColorTransformMatrix(s).m_iShift, c.shift) << c.iso;
    }

    // The noise: "ColorDQCamRGB", or 4 / 8^(1/4) from an ISO gain of 16,
    // times the analog gain (2) and the channel gains.
    CamdataBuilder b = PlainCamera(kSRGB);
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1.0, 0.5, 1.0});
    b.Scalar("CaptureISO", CamElem::Float32, 1600);
    const FStage2Setup s = SetupOf(b);
    const double level = 4.0 / std::pow(8.0, 0.25);
    ExpectColourNear(FStage2Process::ColorTransformNoise(s, FColorFloat{}),
                     FColorFloat{level * 2.0, level * 2.0 * 2.0, level * 2.0}, 1e-12, "from the ISO");
    ExpectColourNear(FStage2Process::ColorTransformNoise(s, FColorFloat{10, 0, 3}), FColorFloat{20, 0, 6}, 1e-12,
                     "calibrated");
    FStage2Setup skipped = s;
    skipped.m_uiSkipFlags = FStage2Process::kSkipTransformNoise;
    EXPECT_EQ(FStage2Process::ColorTransformNoise(skipped, FColorFloat{10, 5, 3}), (FColorFloat{0, 0, 0}));

    // On the FIR road the green row of the fixed matrix sums to 1 (the Y
    // norm); without FIR it holds the residual gain.
    const FStage2Setup fir = SetupOf(PlainCamera(kSRGB));
    EXPECT_GT(fir.m_fYNorm, 0.0f);
    const FColorMatrixFix f = FStage2Process::ColorTransformMatrix(fir);
    EXPECT_NEAR(f.m_iCoef[3] + f.m_iCoef[4] + f.m_iCoef[5], 1 << 14, 2);
    CamdataBuilder noFIR = PlainCamera(kSRGB);
    noFIR.Scalar("FIR_DisableStep", CamElem::UInt16, 1);
    noFIR.Scalar("CaptureISO", CamElem::Float32, 300);
    const FStage2Setup off = SetupOf(noFIR);
    EXPECT_EQ(off.m_fYNorm, 1.0f);
    const FColorMatrixFix g = FStage2Process::ColorTransformMatrix(off);
    const FColorMatrix t = FPixelProc2::CalculateCAM2RIMMMatrix(off.m_CameraMatrix, off.m_cfCameraNeutral, 1.5, 0.0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(g.m_iCoef[i], static_cast<int32_t>(t.m[i / 3][i % 3] * 16384.0 + 0.5)) << i;
}

TEST(FStage2Colour, ColourTransformStep)
{
    // A grey picture of a linear-sRGB camera stays grey; the copy before the
    // matrix keeps the picture as it came (no noise terms with skip bit 17,
    // no black on so small an image).
    auto prepared = [](uint32_t skip) {
        CamdataBuilder b = PlainCamera(kSRGB);
        b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
        b.Scalar("SkipStepFlags", CamElem::UInt32, skip);
        auto h = std::make_unique<Stage2Harness>(40, 30, b, kCamera5);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const int16_t v = int16_t(200 + 50 * x + 20 * y);
                h->Pixel(x, y) = FPixelClass48SRGB{v, v, v};
            }
        uint32_t* resume = h->Request().m_StageResume;
        resume[0] = FIPERequest::kStage2ResumeTag;
        resume[1] = 10;
        return h;
    };
    {
        auto h = prepared(FStage2Process::kSkipTransformNoise);
        const std::vector<FPixelClass48SRGB> before = h->Image();
        const auto process = h->Run(11);
        EXPECT_EQ(process->StepsRun(), 1u << 10);
        const FPixmapTemplate<FPixelClass48SRGB>& copy = *h->Request().m_pStage2PreMatImage;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const FPixelClass48SRGB p = h->Pixel(x, y);
                const FPixelClass48SRGB c = copy.GetPixelRow(y)[x];
                const FPixelClass48SRGB o = before[std::size_t(y) * 40 + x];
                ASSERT_TRUE(c.R == o.R && c.G == o.G && c.B == o.B) << x << "," << y;
                ASSERT_NEAR(p.R, o.R, 1) << x << "," << y;
                ASSERT_NEAR(p.G, o.G, 1) << x << "," << y;
                ASSERT_NEAR(p.B, o.B, 1) << x << "," << y;
            }
        EXPECT_EQ(h->Request().m_StageResume[1], 11u);
    }
    // Without FIR nothing is copied.
    {
        auto h = prepared(FStage2Process::kSkipFIR);
        h->Run(11);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const FPixelClass48SRGB c = h->Request().m_pStage2PreMatImage->GetPixelRow(y)[x];
                ASSERT_TRUE(c.R == 0 && c.G == 0 && c.B == 0);
                const FPixelClass48SRGB p = h->Pixel(x, y);
                ASSERT_NEAR(p.R, p.G, 1);
                ASSERT_NEAR(p.B, p.G, 1);
            }
    }
}

TEST(FStage2Colour, AMatrixBeyondTheFixedPointRangeIsRefused)
{
    // Without FIR the transform keeps the camera matrix's scale, here far
    // beyond what 32 bits hold in Q14.
    std::vector<double> huge = kSRGB;
    for (double& v : huge)
        v *= 1e6;
    CamdataBuilder b = PlainCamera(huge);
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
    b.Scalar("FIR_DisableStep", CamElem::UInt16, 1);
    Stage2Harness h(16, 16, b, kCamera5);
    EXPECT_EQ(WhyOf<FExceptionPixelProc2>([&] { h.Run(); }), "ColorTransform: matrix element out of range");
    EXPECT_EQ(h.Request().m_StageResume[1], 10u);
}
}  // namespace lvtest
