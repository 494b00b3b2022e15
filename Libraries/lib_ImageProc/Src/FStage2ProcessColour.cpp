// The colour half of stage 2: the camera matrix and neutral, crosstalk,
// white-balance presets, automatic white balance, channel gains and the
// colour-mode compensation of the set-up, and step 10 (the colour
// transform).
//
// Two ways choose the camera matrix (camera RGB to XYZ). The colour-
// correction path, when the calibration asks for it ("CCMatrix_Flag" 1),
// takes a correction matrix and channel gains by white-balance name and
// renders into sRGB or Adobe RGB (1998); the illuminant path takes a matrix
// per illuminant, or the one "CamToXYZ". The neutral (camera RGB of white)
// then becomes per-channel gains that the row correction applies, and the
// rest of the white balance moves into the matrix.
//
// A matrix is inverted only when it passes the singular test; otherwise its
// neutral is (1, 1, 1). A neutral is used only when every component is
// finite and above 0.
#include "FStage2Process.h"

#include "BlackOffset.h"
#include "CambUtils.h"
#include "ColorTransform.h"
#include "ComputeAutoWB.h"
#include "DoThreadedPix.h"
#include "FCamMatrix.h"
#include "FCamdata.h"
#include "FColorMatrixUtils.h"
#include "FExceptionPixelProc2.h"
#include "FHiResTimer.h"
#include "FIPERequestStage2.h"
#include "FPropList.h"
#include "GlobalLUTs.h"
#include "SensorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
using FPixelProc2::GetColorMatrixFromCamfile;
using FPixelProc2::GetFColorFloatFromCamfile;
using FPixelProc2::IsUsableNeutral;
using FPixelProc2::ScaleNeutralToLargest;

constexpr double kColorCorrectionLinearScale = 1.3;
constexpr FColorFloat kUnitNeutral{1.0, 1.0, 1.0};
// The crosstalk of cameras 1 and 3: the share of red and green that the
// blue channel picks up.
constexpr double kCrosstalkCamera1 = 0.06;
constexpr double kCrosstalkCamera3 = 0.02;
// A preset distance starts here; a smaller one wins.
constexpr double kPresetDistanceStart = 100000.0;
constexpr float kDefaultBvThreshold = -1000.0f;
constexpr float kCamera5BvThreshold = 4.0f;

// The white-balance presets of the colour-correction path, with the
// shading compensation of camera 5 when its key is absent.
struct Preset
{
    const char* name;
    FColorFloat shading;
};
constexpr Preset kPresets[] = {
    {"Sunlight", {0.98437, 1.0, 1.00676}},     {"Shade", {0.99381, 1.0, 0.9893}},
    {"Overcast", {0.98253, 1.0, 0.98639}},     {"Incandescent", {0.985627, 1.0, 0.995364}},
    {"Fluorescent", {1.00494, 1.0, 0.98753}},  {"Flash", {1.0, 1.0, 1.0}},
};
constexpr int kPresetCount = 6;
constexpr int kDimScenePreset = 4;  // a dim scene considers Fluorescent and Flash only
const char* const kPresetSpatialGain[kPresetCount] = {"SpatialGain_Sunlight",     "SpatialGain_Shade",
                                                      "SpatialGain_Overcast",     "SpatialGain_Incandescent",
                                                      "SpatialGain_Fluorescent",  "SpatialGain_Flash"};

bool HasPairs(const FPropList& list)
{
    return list.m_pPropPairs != nullptr;
}

// A list's value for a key, as the 8-bit name of a calibration block.
std::string ListValue(const FPropList& list, const FUnicodeStr& key)
{
    return list.GetStrPropValue(key, FUnicodeStr()).GetASCIIString();
}

FColorMatrix MatrixNamed(const std::string& name, const FCamdata* calibration)
{
    return GetColorMatrixFromCamfile(name.c_str(), calibration);
}

FColorMatrix TimesDiagonal(const FColorMatrix& m, const FColorFloat& d)
{
    return m * FColorMatrix::Diagonal(d.R, d.G, d.B);
}

// inverse(m) x white point D65, or (1, 1, 1) for a singular matrix.
FColorFloat NeutralOf(const FColorMatrix& m)
{
    if (FStage2Process::IsSingularMatrix(m))
        return kUnitNeutral;
    return FColorMatrixUtils::CalculateInverse(m) * cfWHITE_XYZ_D65;
}

// "CCMatrix_Flag" as a 32-bit signed or unsigned integer, or a float
// converted to an unsigned one, equals 1.
bool ColorCorrectionFlag(const FCamdata* calibration)
{
    const FCamMatrix* flag = calibration->FindMatrix("CCMatrix_Flag");
    if (flag == nullptr || flag->GetData() == nullptr || flag->GetNumElements() < 1)
        return false;
    switch (flag->GetType())
    {
    case FCamMatrix::kInt32:
    {
        int32_t v = 0;
        std::memcpy(&v, flag->GetData(), sizeof v);
        return v == 1;
    }
    case FCamMatrix::kUInt32:
    {
        uint32_t v = 0;
        std::memcpy(&v, flag->GetData(), sizeof v);
        return v == 1;
    }
    case FCamMatrix::kFloat32:
    {
        float v = 0.0f;
        std::memcpy(&v, flag->GetData(), sizeof v);
        return v >= 1.0f && v < 2.0f;  // the values that convert to 1
    }
    default:
        return false;
    }
}

// The output space of the colour-correction path: the capture property,
// else the last word of a calibration text ending in "!".
FColorSpace ColorCorrectionSpace(const FUnicodeStr& captureSpace, const FCamdata* calibration)
{
    FUnicodeStr name(captureSpace);
    if (name.IsEmpty())
    {
        unsigned int length = 0;
        const char* text = FPixelProc2::GetTextFromCamfile("ColorspaceTestText", calibration, length);
        if (text != nullptr && length > 0 && text[length - 1] == '!')
        {
            const std::string words(text, length - 1);
            const std::size_t blank = words.find_last_of(' ');
            name = FUnicodeStr((blank == std::string::npos ? words : words.substr(blank + 1)).c_str());
        }
    }
    return name.StrICmp("AdobeRGB") == 0 ? kColorSpaceAdobeRGB : kColorSpaceSRGB;
}

// The matrix and gain keys of a preset, or of the reference "Auto" or
// "Custom": the "VN7_" forms, or the plain forms when the first element of
// the "VN7_" matrix is 0. The gain defaults to 0.
void PresetMatrixAndGain(const std::string& name, const FCamdata* calibration, FColorMatrix& matrix,
                         FColorFloat& gain)
{
    matrix = MatrixNamed("VN7_" + name + "CCMatrix", calibration);
    gain = GetFColorFloatFromCamfile(("VN7_" + name + "WBGain").c_str(), calibration, FColorFloat{});
    if (matrix.m[0][0] == 0.0)
    {
        matrix = MatrixNamed(name + "CCMatrix", calibration);
        gain = GetFColorFloatFromCamfile((name + "WBGain").c_str(), calibration, FColorFloat{});
    }
}

double SquaredDistance(const FColorMatrix& a, const FColorMatrix& b)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += (a.m[i][j] - b.m[i][j]) * (a.m[i][j] - b.m[i][j]);
    return sum;
}

// The fixed-point form of a transform: each element trunc(v x 2^shift +
// 0.5), which must lie in the 32-bit range.
FColorMatrixFix FixedTransform(const FColorMatrix& t, int shift)
{
    FColorMatrixFix fix;
    fix.m_iShift = shift;
    const double one = std::ldexp(1.0, shift);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const double v = t.m[i][j] * one + 0.5;
            if (!(v > double(INT32_MIN) - 1.0 && v < double(INT32_MAX) + 1.0))
                throw FExceptionPixelProc2("ColorTransform: matrix element out of range");
            fix.m_iCoef[3 * i + j] = static_cast<int32_t>(static_cast<int64_t>(v));
        }
    return fix;
}
}  // namespace

const char* FStage2Process::PresetName(int index)
{
    return index >= 0 && index < kPresetCount ? kPresets[index].name : nullptr;
}

const char* FStage2Process::PresetSpatialGainTable(int index)
{
    return index >= 0 && index < kPresetCount ? kPresetSpatialGain[index] : nullptr;
}

void FStage2Process::priChooseColorMatrix()
{
    FStage2Setup& s = m_Setup;
    // Item 7: the illuminant, correction and gain lists ("VN7_" keys first).
    FPropList illuminants(nullptr, "WBIlluminants");
    m_pCamdata->ReadPropList("WhiteBalanceIlluminants", &illuminants);
    FPropList corrections(nullptr, "VN7_WBColorCorrections");
    m_pCamdata->ReadPropList("VN7_WhiteBalanceColorCorrections", &corrections);
    if (!HasPairs(corrections))
        m_pCamdata->ReadPropList("WhiteBalanceColorCorrections", &corrections);
    FPropList gains(nullptr, "VN7_WBGains");
    m_pCamdata->ReadPropList("VN7_WhiteBalanceGains", &gains);
    if (!HasPairs(gains))
        m_pCamdata->ReadPropList("WhiteBalanceGains", &gains);

    // Item 8.
    s.m_cfCameraNeutral = m_r.m_cfWBGains;
    s.m_CameraMatrix = FColorMatrix{};
    s.m_bColorCorrectionPath = false;
    if (ColorCorrectionFlag(m_pCamdata) && HasPairs(corrections) && HasPairs(gains))
    {
        std::string correction = ListValue(corrections, s.m_usWBName);
        if (correction.empty())
        {
            // Daylight and sunlight stand in for each other from here on.
            if (s.m_usWBName.StrICmp("Daylight") == 0)
                s.m_usWBName = FUnicodeStr("Sunlight");
            else if (s.m_usWBName.StrICmp("Sunlight") == 0)
                s.m_usWBName = FUnicodeStr("Daylight");
            correction = ListValue(corrections, s.m_usWBName);
        }
        const FColorMatrix cc = MatrixNamed(correction, m_pCamdata);
        const FColorFloat g =
            GetFColorFloatFromCamfile(ListValue(gains, s.m_usWBName).c_str(), m_pCamdata, FColorFloat{});
        if (cc.m[0][0] != 0.0 && g.R != 0.0)
        {
            s.m_bColorCorrectionPath = true;
            s.m_eCCOutputSpace = ColorCorrectionSpace(priCaptureText("COLORSPACE"), m_pCamdata);
            const FColorMatrix rgbToXYZ = FColorMatrixUtils::CalculateInverse(
                FColorMatrixUtils::CreateColorSpaceWhitePoint(s.m_eCCOutputSpace, kWhitePointD65));
            s.m_CameraMatrix = rgbToXYZ * cc;
            if (s.m_bHighISOWarm)
            {
                std::string daylight = ListValue(corrections, FUnicodeStr("Daylight"));
                if (daylight.empty())
                    daylight = ListValue(corrections, FUnicodeStr("Sunlight"));
                s.m_DaylightMatrix = rgbToXYZ * MatrixNamed(daylight, m_pCamdata);
                s.m_bHasDaylightMatrix = true;
            }
            s.m_CameraMatrix = TimesDiagonal(s.m_CameraMatrix, g);
            s.m_cfCameraNeutral = ScaleNeutralToLargest(NeutralOf(s.m_CameraMatrix));
        }
    }
    s.m_fLinearScale = s.m_bColorCorrectionPath ? kColorCorrectionLinearScale : 1.0;
    if (s.m_bColorCorrectionPath)
        return;

    // The illuminant path.
    s.m_bIlluminantPath = HasPairs(illuminants);
    if (!s.m_bIlluminantPath)
    {
        s.m_CameraMatrix = GetColorMatrixFromCamfile("CamToXYZ", m_pCamdata);
        if (s.m_CameraMatrix.m[0][0] == 0.0)
            s.m_CameraMatrix = GetColorMatrixFromCamfile("CamToXYZ_Flash", m_pCamdata);
        return;
    }
    const std::string illuminant = ListValue(illuminants, s.m_usWBName);
    if (!illuminant.empty())
    {
        s.m_CameraMatrix = MatrixNamed(illuminant, m_pCamdata);
        FPropList wbCorrections(nullptr, "WBCorrections");
        m_pCamdata->ReadPropList("WhiteBalanceCorrections", &wbCorrections);
        if (HasPairs(wbCorrections))
        {
            const std::string correction = ListValue(wbCorrections, s.m_usWBName);
            if (!correction.empty())
                s.m_CameraMatrix = MatrixNamed(correction, m_pCamdata) * s.m_CameraMatrix;
        }
        return;
    }
    s.m_CameraMatrix = GetColorMatrixFromCamfile("CamToXYZ_Flash", m_pCamdata);
    if (s.m_usWBName == "Monochrome")
    {
        // Every XYZ row weighs red, green and blue 1 : 2 : 1, scaled by the
        // mean of the products that map the flash neutral (X + Y + Z over
        // 9). Without a usable flash matrix that scale would be 0 and the
        // image black: a third then stands in.
        const FColorFloat n = ScaleNeutralToLargest(NeutralOf(s.m_CameraMatrix));
        const FColorFloat xyz = s.m_CameraMatrix * n;
        double scale = (xyz.R + xyz.G + xyz.B) / 9.0;
        if (!std::isfinite(scale) || !(scale > 0.0))
            scale = 1.0 / 3.0;
        for (auto& row : s.m_CameraMatrix.m)
        {
            row[0] = scale;
            row[1] = 2.0 * scale;
            row[2] = scale;
        }
    }
}

void FStage2Process::priCorrectCrosstalk()
{
    FStage2Setup& s = m_Setup;
    if (s.m_bSingular || (s.m_iCameraId != 1 && s.m_iCameraId != 3))
        return;
    const double k = s.m_iCameraId == 1 ? kCrosstalkCamera1 : kCrosstalkCamera3;
    const FColorFloat n = FColorMatrixUtils::CalculateInverse(s.m_CameraMatrix) * cfWHITE_XYZ_D65;
    FColorMatrix x = FColorMatrix::Identity();
    x.m[2][0] = k;
    x.m[2][1] = k;
    x.m[2][2] = 1.0 - 2.0 * k;
    const FColorMatrix c = x * s.m_CameraMatrix;
    // Each row scaled so that the neutral still maps onto the white point.
    const FColorFloat mapped = c * n;
    const double rows[3] = {mapped.R, mapped.G, mapped.B};
    const double white[3] = {cfWHITE_XYZ_D65.R, cfWHITE_XYZ_D65.G, cfWHITE_XYZ_D65.B};
    double d[3];
    for (int i = 0; i < 3; ++i)
    {
        if (rows[i] == 0.0 || !std::isfinite(rows[i]))
            return;
        d[i] = white[i] / rows[i];
    }
    s.m_CameraMatrix = FColorMatrix::Diagonal(d[0], d[1], d[2]) * c;
}

void FStage2Process::priSetupCameraNeutral()
{
    FStage2Setup& s = m_Setup;
    // The caller's neutral, or the colour-correction path's.
    if (s.m_cfCameraNeutral.G > 0.0)
    {
        if (!IsUsableNeutral(s.m_cfCameraNeutral))
            s.m_cfCameraNeutral = NeutralOf(s.m_CameraMatrix);
        return;
    }
    FColorFloat neutral = s.m_cfCameraNeutral;
    if (!s.m_bIlluminantPath)
        neutral = GetFColorFloatFromCamfile("RGBNeutral", m_pCamdata);
    else if (s.m_usWBName == "Auto")
        neutral = GetFColorFloatFromCamfile("AutoRGBNeutral", m_pCamdata);
    else if (s.m_usWBName == "Custom")
        neutral = GetFColorFloatFromCamfile("CustomRGBNeutral", m_pCamdata);
    else if (s.m_usWBName == "Monochrome")
    {
        s.m_bAutoColor = false;
        neutral = kUnitNeutral;
        s.m_bSingular = true;
    }
    else
        s.m_bAutoColor = true;
    s.m_cfCameraNeutral = IsUsableNeutral(neutral) ? neutral : NeutralOf(s.m_CameraMatrix);
}

void FStage2Process::priSearchPresets()
{
    FStage2Setup& s = m_Setup;
    s.m_iPresetIndex1 = FStage2Setup::kNoPreset;
    s.m_iPresetIndex2 = FStage2Setup::kNoPreset;
    s.m_cfShadingCompensation = kUnitNeutral;
    const bool isAuto = s.m_usWBName == "Auto";
    const bool isCustom = s.m_usWBName == "Custom";
    if ((s.m_uiSkipFlags & kSkipPresetSearch) != 0 || !s.m_bColorCorrectionPath || !(isAuto || isCustom))
        return;

    // The reference: the automatic or custom correction with its gain.
    FColorMatrix reference;
    FColorFloat referenceGain;
    PresetMatrixAndGain(isAuto ? "Auto" : "Custom", m_pCamdata, reference, referenceGain);
    const FColorMatrix referenceBalanced = TimesDiagonal(reference, referenceGain);

    float threshold = FPixelProc2::GetFloatFromCamfile("BVTHRESH", m_pCamdata, kDefaultBvThreshold);
    if (s.m_iCameraId == 5 && threshold == 0.0f)
        threshold = kCamera5BvThreshold;
    double best1 = kPresetDistanceStart;
    double best2 = kPresetDistanceStart;
    for (int i = threshold > s.m_fBv ? kDimScenePreset : 0; i < kPresetCount; ++i)
    {
        FColorMatrix matrix;
        FColorFloat gain;
        PresetMatrixAndGain(kPresets[i].name, m_pCamdata, matrix, gain);
        const double d1 = SquaredDistance(matrix, reference);
        const double d2 = SquaredDistance(TimesDiagonal(matrix, gain), referenceBalanced);
        if (d1 < best1)
        {
            best1 = d1;
            s.m_iPresetIndex1 = i;
        }
        if (d2 < best2)
        {
            best2 = d2;
            s.m_iPresetIndex2 = i;
        }
    }
    if (s.m_iCameraId == 5 && s.m_iPresetIndex1 < kPresetCount)
    {
        const Preset& preset = kPresets[s.m_iPresetIndex1];
        s.m_cfShadingCompensation = GetFColorFloatFromCamfile(
            (std::string("ShadingCompensation_") + preset.name).c_str(), m_pCamdata, preset.shading);
    }
}

void FStage2Process::priAutoWhiteBalance()
{
    FStage2Setup& s = m_Setup;
    s.m_iAutoWBEstimator = 0;
    if (!s.m_bAutoWB || s.m_bColorCorrectionPath)
        return;
    const FPixmapTemplate<FPixelClass48SRGB>* image = m_r.m_pStage1Image;
    FHiResTimer timer;
    timer.Start();
    FColorFloat result;
    if ((s.m_uiSkipFlags & kSkipAutoWB2) != 0)
    {
        s.m_iAutoWBEstimator = 1;
        result = FPixelProc2::ComputeAutoWB(
            image, s.m_PostPoly, s.m_iSaturationLevel, priCaptureFloat("APERTURE", 0.0), s.m_fShutter,
            priCaptureFloat("EXPCOMP", 0.0),
            FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, FColorFloat{-1.0, -1.0, -1.0}, s.m_fISOGain, 0.0),
            s.m_fISOGain, s.m_Drift, s.m_bShortExposure);
    }
    else
    {
        s.m_iAutoWBEstimator = 2;
        const FColorFloat flare =
            FPixelProc2::CalculateFlare(image, GetFColorFloatFromCamfile("FlareFactor", m_pCamdata));
        const FColorFloat& top = s.m_Drift.m_Top.m_Offset;
        const FColorFloat& bottom = s.m_Drift.m_Bottom.m_Offset;
        const FColorFloat level{(top.R + bottom.R) / 2.0 + flare.R, (top.G + bottom.G) / 2.0 + flare.G,
                                (top.B + bottom.B) / 2.0 + flare.B};
        result = FPixelProc2::ComputeAutoWB2(image, s.m_iSaturationLevel, s.m_PostPoly, s.m_fBv, s.m_bFlash,
                                             s.m_CameraMatrix, s.m_fISOGain, level, s.m_bShortExposure);
    }
    timer.Stop();
    s.m_fAutoWBSeconds = timer.Total();
    if (((s.m_uiSkipFlags & kSkipPresetSearch) != 0 || s.m_usWBName == "Auto") && IsUsableNeutral(result))
        s.m_cfCameraNeutral = result;
}

void FStage2Process::priSetupChannelGains()
{
    FStage2Setup& s = m_Setup;
    FColorFloat neutral = ScaleNeutralToLargest(s.m_cfCameraNeutral);
    if (!IsUsableNeutral(neutral))
        neutral = kUnitNeutral;
    const FColorFloat fng = GetFColorFloatFromCamfile("FnumberGainFact", m_pCamdata, kUnitNeutral);
    const FColorFloat tgf = GetFColorFloatFromCamfile("TempGainFact", m_pCamdata, kUnitNeutral);
    const FColorFloat& shading = s.m_cfShadingCompensation;
    s.m_cfWBGains = FColorFloat{fng.R / neutral.R, fng.G / neutral.G, fng.B / neutral.B};
    FColorFloat& g = s.m_cfChannelGains;
    g = FColorFloat{s.m_cfWBGains.R * shading.R * tgf.R, s.m_cfWBGains.G * shading.G * tgf.G,
                    s.m_cfWBGains.B * shading.B * tgf.B};

    // High ISO under warm light: the gains move towards those that make the
    // image's channel means equal, by the noise tuning's mixing.
    const FColorFloat& mean = s.m_cfChannelMeans;
    if (s.m_bHighISOWarm && mean.R > 0.0 && mean.G > 0.0 && mean.B > 0.0)
    {
        const double f = s.m_bWarm ? s.m_NoiseParams.m_fWBMixing : 1.0;
        g.R = (1.0 - f) * mean.G / mean.R + f * g.R;
        g.G = (1.0 - f) + f * g.G;
        g.B = (1.0 - f) * mean.G / mean.B + f * g.B;
    }

    s.m_CameraMatrix = TimesDiagonal(s.m_CameraMatrix, neutral);
    s.m_cfCameraNeutral = kUnitNeutral;
}

void FStage2Process::priColorModeCompensation()
{
    FStage2Setup& s = m_Setup;
    FPropList compensations(nullptr, "ColorModeCompensations");
    m_pCamdata->ReadPropList("ColorModeCompensations", &compensations);
    if (HasPairs(compensations))
    {
        const FColorMatrix mode = MatrixNamed(ListValue(compensations, priCaptureText("CM_DESC")), m_pCamdata);
        if (mode.m[0][0] != 0.0)
            s.m_CameraMatrix = s.m_CameraMatrix * mode;
    }

    // Step 10's divisor, kept with the set-up so that step 11 has it also
    // when a run resumes after step 10.
    s.m_fYNorm = 1.0f;
    if (!s.m_bFIRDisabled && !s.m_bSingular)
    {
        const FColorMatrix t =
            FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, s.m_cfCameraNeutral, 1.0, 0.0);
        s.m_fYNorm = static_cast<float>(t.m[1][0] + t.m[1][1] + t.m[1][2]);
    }
}

bool FStage2Process::DaylightMatrix(const FStage2Setup& s, const FCamdata* calibration, FColorMatrix& daylight)
{
    if (s.m_bColorCorrectionPath)
    {
        if (!s.m_bHasDaylightMatrix)
            return false;
        daylight = s.m_DaylightMatrix;
    }
    else if (s.m_bIlluminantPath)
    {
        // The lists are read again: the set-up keeps neither.
        FPropList illuminants(nullptr, "WBIlluminants");
        calibration->ReadPropList("WhiteBalanceIlluminants", &illuminants);
        FPropList corrections(nullptr, "WBCorrections");
        calibration->ReadPropList("WhiteBalanceCorrections", &corrections);
        if (!HasPairs(illuminants) || !HasPairs(corrections))
            return false;
        const std::string illuminant = ListValue(illuminants, s.m_usWBName);
        std::string correction = ListValue(corrections, FUnicodeStr("Daylight"));
        if (correction.empty())
            correction = ListValue(corrections, FUnicodeStr("Sunlight"));
        if (illuminant.empty() || correction.empty())
            return false;
        daylight = MatrixNamed(correction, calibration) * MatrixNamed(illuminant, calibration);
        if (IsSingularMatrix(daylight))
            return false;
        daylight = TimesDiagonal(daylight, ScaleNeutralToLargest(NeutralOf(daylight)));
    }
    else
        return false;
    return !IsSingularMatrix(daylight);
}

FColorMatrixFix FStage2Process::ColorTransformMatrix(const FStage2Setup& s)
{
    // On the FIR road without the residual gain and with a green row summing
    // to 1 (the FIR step restores both), else with the residual gain.
    FColorMatrix t;
    if (!s.m_bFIRDisabled && !s.m_bSingular)
    {
        t = FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, s.m_cfCameraNeutral, 1.0, 0.0);
        for (auto& row : t.m)
            for (double& v : row)
                v /= s.m_fYNorm;
    }
    else
        t = FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, s.m_cfCameraNeutral, s.m_fResidualGain, 0.0);
    const int shift = s.m_fResidualGain < 2.0 ? 14 : (s.m_fResidualGain > 4.0 ? 12 : 13);
    return FixedTransform(t, shift);
}

FColorFloat FStage2Process::ColorTransformNoise(const FStage2Setup& s, const FColorFloat& calibrationNoise)
{
    FColorFloat dq = calibrationNoise;
    if (dq.R == 0.0 && dq.G == 0.0 && dq.B == 0.0)
    {
        const double x = s.m_fISOGain > 8.0 ? 8.0 : s.m_fISOGain;
        const double level = 4.0 / std::pow(x, 0.25);
        dq = FColorFloat{level, level, level};
    }
    if ((s.m_uiSkipFlags & kSkipTransformNoise) != 0)
        return FColorFloat{};
    const double scale = s.m_fExposureScale * s.m_fLinearScale * s.m_fAnalogGain;
    return FColorFloat{dq.R * scale * s.m_cfChannelGains.R, dq.G * scale * s.m_cfChannelGains.G,
                       dq.B * scale * s.m_cfChannelGains.B};
}

bool FStage2Process::priColorTransform()
{
    const FStage2Setup& s = m_Setup;
    FPixmapTemplate<FPixelClass48SRGB>& image = *m_r.m_pStage1Image;

    const FColorMatrixFix matrix = ColorTransformMatrix(s);
    const FColorFloat dq = ColorTransformNoise(s, GetFColorFloatFromCamfile("ColorDQCamRGB", m_pCamdata));
    const FPixelProc2::FCLUT& curves = *FPixelProc2::GetTanhLUT(dq, FColorFloat{0.8, 0.8, 0.8});

    // The black left in the image, less its luminance share.
    const FColorInt o = FPixelProc2::EstimateBlackOffset(&image, dq, FColorInt{});
    const int64_t m = (int64_t{o.R} + 2 * int64_t{o.G} + o.B) >> 2;
    const FColorInt black{static_cast<int>(o.R - m), static_cast<int>(o.G - m), static_cast<int>(o.B - m)};

    // The rows are independent: they run on bands (the step is never left
    // half done, so the resume row moves to the end once all have run).
    const auto rows = static_cast<uint32_t>(std::max(image.GetRows(), 0));
    const uint32_t first = priFirstRow();
    if (first >= rows)
        return true;
    if (!s.m_bFIRDisabled && m_r.m_pStage2PreMatImage == nullptr && m_r.m_MakePreMatImage)
    {
        // Made only now, for the filter of step 11: the roads without it,
        // and the steps before, run without its memory.
        FPixmapTemplate<FPixelClass48SRGB>* made = m_r.m_MakePreMatImage();
        if (made == nullptr || made->GetCols() != image.GetCols() || made->GetRows() != image.GetRows())
        {
            m_r.m_Async.Fail(FAsync::kErrOutOfMemory, kPreMatMemoryText);
            return false;
        }
        m_r.m_pStage2PreMatImage = made;
    }
    struct Job
    {
        FPixmapTemplate<FPixelClass48SRGB>* image;
        FPixmapTemplate<FPixelClass48SRGB>* copy;  // null: no copy before the matrix
        const FColorMatrixFix* matrix;
        const FPixelProc2::FCLUT* curves;
        FColorInt black;
        uint32_t first;
    } job{&image, s.m_bFIRDisabled ? nullptr : m_r.m_pStage2PreMatImage, &matrix, &curves, black, first};
    const FThreadedPixFunction band = [](FThreadedPixBand* b) {
        const Job& j = *static_cast<const Job*>(b->m_pArg1);
        const int cols = j.image->GetCols();
        for (uint32_t k = b->m_uiFirstRow; k <= b->m_uiLastRow; ++k)
        {
            const int y = static_cast<int>(j.first + k);
            FPixelClass48SRGB* row = j.image->GetPixelRow(y);
            if (j.copy == nullptr)
                FPixelProc2::ColorMatrixTransformRow(row, cols, *j.matrix, *j.curves, j.black);
            else
                FPixelProc2::ColorMatrixTransformRowWithK7Copy(row, j.copy->GetPixelRow(y), cols, *j.matrix,
                                                               *j.curves, j.black, -500, 24000);
        }
    };
    const uint64_t samples = uint64_t(rows - first) * uint64_t(std::max(image.GetCols(), 0));
    FPixelProc2::DoThreadedPix(band, &job, nullptr, rows - first, nullptr,
                               BandsFor(samples));
    priRowDone(rows - 1, rows);
    return true;
}
