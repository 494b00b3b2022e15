// The noise steps of stage 2. A high ISO takes step 6: the multi-scale noise
// reduction, which also transforms into RIMM, with its tuning completed from
// the request's chroma and luma settings (or, with skip bit 23, the colour
// transform alone). Any other ISO takes the chroma blurs of steps 8 and 9
// before the colour transform (step 10), the FIR noise removal of step 11
// after it, and the wide chroma blur of step 12. Step 13 has no work. The
// filters work on the exposed area alone, so that the sensor's dark margins
// around it never reach the picture's edges.
//
// Every tuning value comes from the calibration block, which is outside
// input: counts and thresholds are converted only from finite values and
// limited to their range, and float keys that are not finite take their
// defaults.
#include "FStage2Process.h"

#include "BlackOffset.h"
#include "CambUtils.h"
#include "ChromaBlur.h"
#include "ColorTransform.h"
#include "Denoise.h"
#include "DoThreadedPix.h"
#include "EngineUtil.h"
#include "FCamMatrix.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FIPERequestStage2.h"
#include "GlobalLUTs.h"
#include "RemoveNoiseFIR.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using EngineUtil::SaturateToFloat;
using EngineUtil::SaturateToInt16;
using FPixelProc2::GetFColorFloatFromCamfile;
using FPixelProc2::GetFloatFromCamfile;
using FPixelProc2::GetInt16FromCamfile;
using RGBPixmap = FPixmapTemplate<FPixelClass48SRGB>;

// A view of `area` of the image, over the image's rows.
RGBPixmap ViewOf(RGBPixmap& image, const FRect& area)
{
    return RGBPixmap(image.GetPixelRow(area.top) + area.left, area.right - area.left, area.bottom - area.top,
                     image.GetRowBytes());
}

constexpr FColorFloat kTanhSlopes{0.8, 0.8, 0.8};
constexpr int kDefaultChromaSumShift = 3;
// Step 12 runs above this strength.
constexpr uint32_t kBigBlurStrength = 100;
constexpr double kBigBlurRadius = 5.0;

// Cameras 6 and 8 lower the colour step of step 6 above these total gains.
constexpr double kQuarterNoiseGain = 20.0;
constexpr double kHalfNoiseGain = 10.0;

// The completion of the noise tuning.
constexpr float kDefaultColorNoiseModel[9] = {6.3861f, 5.1706f, 5.3139f, 0.0046f, 0.0044f, 0.004f, 0.0f, 0.0f, 0.0f};
const FColorFloat kDefaultIntensityNoiseModel{9.2094, 0.0075, 0.0};
constexpr double kFactor4ChromaSetting = 0.751;
constexpr const char* kBadChromaText = "BAD ChromaNoiseSetting = %g; Should be between 0 and 1\n";
constexpr const char* kBadLumaText = "BAD LumaNoiseSetting = %g; Should be between 0 and 1\n";

// The integer part of a value as a 32-bit unsigned integer, limited to 0 ..
// 4294967295; 0 for a value that is not finite.
uint32_t ToUnsigned(double value)
{
    if (!std::isfinite(value) || value <= 0.0)
        return 0;
    if (value >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// A float key, its default when absent or not finite.
float FiniteKey(const char* key, const FCamdata* calibration, float defaultValue)
{
    const float value = GetFloatFromCamfile(key, calibration, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

// An "FIR_" float key: absent, 0 or not finite give the default, and so does
// a value below 0 where the filter needs a positive one.
float FIRKey(const char* key, const FCamdata* calibration, float defaultValue, bool positive)
{
    const float value = GetFloatFromCamfile(key, calibration, 0.0f);
    if (!std::isfinite(value) || value == 0.0f || (positive && value < 0.0f))
        return defaultValue;
    return value;
}

// The chroma noise of the blurs: "ChromaDQ" (absent: 0), doubled for a
// singular matrix, times the exposure scale and the channel gains.
FColorFloat ChromaNoise(const FStage2Setup& s, const FCamdata* calibration)
{
    const FColorFloat dq = GetFColorFloatFromCamfile("ChromaDQ", calibration);
    const double k = (s.m_bSingular ? 2.0 : 1.0) * s.m_fExposureScale;
    const FColorFloat& g = s.m_cfChannelGains;
    return FColorFloat{dq.R * k * g.R, dq.G * k * g.G, dq.B * k * g.B};
}

// The factor of a noise setting s between the factors at 0 and at 1: Min at
// 0, 1 at 0.5, Max at 1, linear in between. A setting outside 0 .. 1 takes
// the nearer end and, when the item has a message, prints it.
double SettingFactor(double s, double minFactor, double maxFactor, const char* message)
{
    if (s < 0.0)
    {
        if (message != nullptr)
            FDebugPrintf(message, s);
        return minFactor;
    }
    if (s < 0.5)
        return (1.0 - 2.0 * s) * minFactor + 2.0 * s;
    if (s <= 1.0)
    {
        const double t = s - 0.5;
        return (1.0 - 2.0 * t) + 2.0 * t * maxFactor;
    }
    if (message != nullptr)
        FDebugPrintf(message, s);
    return maxFactor;
}

// The nine values of "ColorNoiseModel" when it holds at least nine finite
// float32 elements; false otherwise.
bool ReadColorNoiseModel(const FCamdata* calibration, float values[9])
{
    const FCamMatrix* model = calibration->FindMatrix("ColorNoiseModel");
    if (model == nullptr || model->GetType() != FCamMatrix::kFloat32 || model->GetData() == nullptr ||
        model->GetNumElements() < 9)
        return false;
    std::memcpy(values, model->GetData(), 9 * sizeof(float));
    return std::all_of(values, values + 9, [](float v) { return std::isfinite(v); });
}

bool IsFinite(const FColorFloat& c)
{
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B);
}
}  // namespace

// --- Values -------------------------------------------------------------------------

FStage2Process::ChromaBlurValues FStage2Process::ChromaBlurStepValues(uint32_t step, const FStage2Setup& s,
                                                                      const FCamdata* calibration)
{
    ChromaBlurValues v;
    v.strength = ToUnsigned(std::max(0.0f, GetFloatFromCamfile("ChromaBlur", calibration)));
    v.shift = static_cast<unsigned short>(GetInt16FromCamfile("ChromaSumShift", calibration, kDefaultChromaSumShift));
    const uint32_t spatial = ToUnsigned(GetFloatFromCamfile("SpatialDQ", calibration));
    const uint64_t scaled = ToUnsigned(s.m_fExposureScale * double(spatial));
    const FColorFloat chroma = ChromaNoise(s, calibration);
    const double mean = (chroma.R + chroma.G + chroma.B) / 3.0;
    const auto tenths = static_cast<uint64_t>(std::max(s.m_iLinearAnalogGainTenths, 0));
    switch (step)
    {
    case 8:
    {
        const double t = 2.0 * s.m_fLinearAnalogGain * mean;
        v.limits = FColorFloat{t, t, t};
        v.threshold = ToUnsigned(2.0 * double(tenths) * double(scaled));
        break;
    }
    case 9:
    {
        const double t = s.m_fLinearAnalogGain * mean;
        v.limits = FColorFloat{t, t, t};
        v.threshold = ToUnsigned(double(tenths) * double(scaled));
        break;
    }
    default:
    {
        const double k = s.m_fISOGain / 3.0;
        v.limits = FColorFloat{k * chroma.R, k * chroma.G, k * chroma.B};
        // Both factors fit 32 bits, so the product fits 64.
        const auto isoTenths = static_cast<uint64_t>(std::max(s.m_iISOGainTenths, 0));
        v.threshold = ToUnsigned(double((scaled * isoTenths) >> 1));
        break;
    }
    }
    return v;
}

FStage2Process::FIRValues FStage2Process::FIRStepValues(const FStage2Setup& s, const FCamdata* calibration)
{
    const double iso = s.m_fCaptureISO;
    FIRValues v;
    if (s.m_iCameraId == 1 || s.m_iCameraId == 3)
    {
        // These cameras take their table whatever the keys say.
        if (iso > 1200.0)
            v = FIRValues{0.000846f, 0.000846f, 0.008455f, 2.0f};
        else if (iso > 600.0)
            v = FIRValues{0.00093f, 0.000846f, 0.012682f, 1.5f};
        else
            v = FIRValues{0.00093f, 0.001606f, 0.016064f, 1.0f};
    }
    else
    {
        v.localMeanRef = FIRKey("FIR_ProportionLocalMeanRef", calibration,
                                iso > 2400.0 ? 0.008f : (iso > 1200.0 ? 0.001f : 0.0011f), true);
        v.localMeanEdgeRef = FIRKey("FIR_ProportionLocalMeanEdgeRef", calibration, iso > 600.0 ? 0.001f : 0.0019f, true);
        v.localMeanImgWithEdgeRef =
            FIRKey("FIR_ProportionLocalMeanImgWithEdgeRef", calibration,
                   iso > 2400.0 ? 0.015f : (iso > 1200.0 ? 0.01f : (iso > 600.0 ? 0.015f : 0.019f)), true);
        v.locality = FIRKey("FIR_Locality", calibration,
                            iso > 2400.0 ? 3.0f : (iso > 1200.0 ? 2.0f : (iso > 600.0 ? 1.5f : 1.0f)), true);
    }
    v.scaleFactorEdgeRef = FIRKey("FIR_ScaleFactorEdgeRef", calibration, 5.0f, false);
    v.scaleFactorLocalMeanEdgeRef = FIRKey("FIR_ScaleFactorLocalMeanEdgeRef", calibration, 7.0f, false);
    // A count of 0 passes 1; so does a negative one, which would otherwise
    // turn into a count of billions.
    const int iterations = GetInt16FromCamfile("FIR_Iterations", calibration, 0);
    v.iterations = iterations <= 0 ? 1u : static_cast<unsigned int>(iterations);
    v.sigmoidOffset = FIRKey("FIR_SigmoidOffset", calibration, 0.55f, false);
    v.edgeMapExponent = FIRKey("FIR_EdgeMapExponent", calibration, 0.7f, false);
    return v;
}

FColorFloat FStage2Process::DenoiseNoise(const FStage2Setup& s, const FColorFloat& calibrationNoise)
{
    // A calibration colour that is not finite counts as absent (0): the
    // noise reduction refuses a colour step that is not finite.
    if (!IsFinite(calibrationNoise))
        return FColorFloat{};
    const FColorFloat& g = s.m_cfLinearAnalogChannelGains;
    FColorFloat dq{calibrationNoise.R * g.R, calibrationNoise.G * g.G, calibrationNoise.B * g.B};
    if (s.m_bCameraId6Or8)
    {
        if (s.m_fTotalGain > kQuarterNoiseGain)
            dq /= 4.0;
        else if (s.m_fTotalGain > kHalfNoiseGain)
            dq /= 2.0;
    }
    return dq;
}

void FStage2Process::CompleteNoiseParams(FPixelProc2::NoiseParams& p, const FStage2Setup& s,
                                         const FCamdata* calibration, double chromaNoise, double lumaNoise)
{
    // 1. The colour noise model: offsets grow with the square of the gains,
    // slopes with the gains; under warm light the channel gains stay out.
    float c[9];
    if (!ReadColorNoiseModel(calibration, c))
        std::copy(std::begin(kDefaultColorNoiseModel), std::end(kDefaultColorNoiseModel), c);
    const auto analog = static_cast<float>(s.m_fAnalogGain);
    const auto sensor = static_cast<float>(s.m_fSensorGain);
    const FColorFloat32& squares = s.m_cfChannelGainsSquared;
    const float gains[3] = {static_cast<float>(s.m_cfChannelGains.R), static_cast<float>(s.m_cfChannelGains.G),
                            static_cast<float>(s.m_cfChannelGains.B)};
    const float gainSquares[3] = {squares.R, squares.G, squares.B};
    for (int k = 0; k < 3; ++k)
    {
        c[k] = c[k] * s.m_fAnalogGainSquared * s.m_fSensorGainSquared;
        c[k + 3] = c[k + 3] * analog * sensor;
        if (!s.m_bWarm)
        {
            c[k] *= gainSquares[k];
            c[k + 3] *= gains[k];
        }
    }
    p.m_cfColorNoiseModel[0] = FColorFloat32{c[0], c[1], c[2]};
    p.m_cfColorNoiseModel[1] = FColorFloat32{c[3], c[4], c[5]};
    p.m_cfColorNoiseModel[2] = FColorFloat32{c[6], c[7], c[8]};

    // 2. Chroma: the bilateral filter's steepness; a strong setting reduces
    // by 4.
    const double chroma = EngineUtil::NoiseSetting(chromaNoise);
    const double luma = EngineUtil::NoiseSetting(lumaNoise);
    const double chromaFactor =
        SettingFactor(chroma, FiniteKey("MinNoiseScalingFactor", calibration, 4.0f),
                      FiniteKey("MaxNoiseScalingFactor", calibration, 0.02f), kBadChromaText);
    // The product of two floats is exact in double: rounded once, it equals
    // the float product, but stays finite. An infinite steepness would make
    // the bilateral table's first weight exp(-inf x 0), not a number.
    p.m_fNoiseScaling = SaturateToFloat(double(p.m_fNoiseScaling) * double(SaturateToFloat(chromaFactor)));
    if (chroma > kFactor4ChromaSetting)
        p.m_iDownSampleFactor = 4;

    // 3 and 4. Luma: the diffusion scale and the residual strength.
    const double diffusionFactor =
        SettingFactor(luma, FiniteKey("MinAnisoDiffScaleNMFactor", calibration, 0.5f),
                      FiniteKey("MaxAnisoDiffScaleNMFactor", calibration, 2.0f), kBadLumaText);
    p.m_fResidualAnisoDiffScaleNM = SaturateToFloat(p.m_fResidualAnisoDiffScaleNM * diffusionFactor);
    const double residualFactor =
        SettingFactor(luma, FiniteKey("MinResidualScalingFactor", calibration, 1.0f),
                      FiniteKey("MaxResidualScalingFactor", calibration, 0.75f), nullptr);
    p.m_fResidualScaling = SaturateToFloat(p.m_fResidualScaling * residualFactor);

    // 5. The intensity noise model at the diffusion scale.
    FColorFloat intensity =
        GetFColorFloatFromCamfile("IntensityNoiseModel", calibration, kDefaultIntensityNoiseModel);
    if (!IsFinite(intensity))
        intensity = kDefaultIntensityNoiseModel;
    const double scale = p.m_fResidualAnisoDiffScaleNM;
    p.m_cfIntensityNoiseModel = FColorFloat32{SaturateToFloat(intensity.R * scale),
                                              SaturateToFloat(intensity.G * scale),
                                              SaturateToFloat(intensity.B * scale)};
}

FColorMatrix FStage2Process::DenoiseCameraMatrix(const FStage2Setup& s, const FCamdata* calibration, float mixing)
{
    FColorMatrix camera = s.m_CameraMatrix;
    FColorMatrix daylight;
    if (s.m_bHighISOWarm && DaylightMatrix(s, calibration, daylight))
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                camera.m[i][j] = mixing * camera.m[i][j] + (1.0 - mixing) * daylight.m[i][j];
    if ((s.m_uiSkipFlags & kSkipCameraMatrix) != 0)
        camera = FColorMatrix::Identity();
    return camera;
}

// --- Step 6 ---------------------------------------------------------------------------

bool FStage2Process::priNewDenoise()
{
    const FStage2Setup& s = m_Setup;
    const FColorFloat dq = DenoiseNoise(s, GetFColorFloatFromCamfile("ColorDQCamRGB", m_pCamdata));
    if ((s.m_uiSkipFlags & kSkipDenoise) != 0)
    {
        priPlainTransform(dq);
        return true;
    }
    m_DenoiseParams = s.m_NoiseParams;
    CompleteNoiseParams(m_DenoiseParams, s, m_pCamdata, m_r.m_fChromaNoise, m_r.m_fLumaNoise);
    const FColorMatrix camera = DenoiseCameraMatrix(s, m_pCamdata, m_DenoiseParams.m_fMatrixMixing);
    const FColorFloat& wb = s.m_cfWBGains;
    // The noise reduction smooths over neighbourhoods of the reduced image:
    // it works on the exposed area alone, whose edges it repeats as an
    // image's, so that the dark margins do not darken the picture's edges.
    // Its reduction by up to 4 needs at least 4 columns and rows.
    RGBPixmap& image = *m_r.m_pStage1Image;
    RGBPixmap view = ViewOf(image, priExposedArea(image.GetCols(), image.GetRows(), 4));
    FPixelProc2::Denoise(&view, &m_DenoiseParams, camera, dq, SaturateToFloat(s.m_fAnalogGain),
                         SaturateToFloat(s.m_fResidualGain),
                         FColorFloat32{SaturateToFloat(wb.R), SaturateToFloat(wb.G), SaturateToFloat(wb.B)});
    m_uiNoiseStepsApplied |= 1u << 6;
    return true;
}

void FStage2Process::priPlainTransform(const FColorFloat& noise)
{
    const FStage2Setup& s = m_Setup;
    RGBPixmap& image = *m_r.m_pStage1Image;
    const auto rows = static_cast<uint32_t>(std::max(image.GetRows(), 0));
    if (rows == 0 || image.GetCols() <= 0)
        return;

    // The black left in the image, less its luminance share.
    const FColorFloat o = FPixelProc2::EstimateBlackOffsetF(&image, noise, FColorInt{});
    const double m = (o.R + 2.0 * o.G + o.B) / 4.0;
    struct Job
    {
        RGBPixmap* image;
        FColorMatrix t;
        double d[3];
    } job{&image, FPixelProc2::CalculateCAM2RIMMMatrix(s.m_CameraMatrix, s.m_cfCameraNeutral, s.m_fResidualGain, 0.0),
          {o.R - m, o.G - m, o.B - m}};
    const FThreadedPixFunction band = [](FThreadedPixBand* b) {
        const Job& j = *static_cast<const Job*>(b->m_pArg1);
        const int cols = j.image->GetCols();
        for (uint32_t y = b->m_uiFirstRow; y <= b->m_uiLastRow; ++y)
        {
            FPixelClass48SRGB* row = j.image->GetPixelRow(static_cast<int>(y));
            for (int x = 0; x < cols; ++x)
            {
                const double v[3] = {row[x].R - j.d[0], row[x].G - j.d[1], row[x].B - j.d[2]};
                int16_t out[3];
                for (int i = 0; i < 3; ++i)
                {
                    const double w = j.t.m[i][0] * v[0] + j.t.m[i][1] * v[1] + j.t.m[i][2] * v[2] + 0.5;
                    // The integer part, saturated to the channel's range.
                    out[i] = std::isfinite(w) ? SaturateToInt16(static_cast<int64_t>(std::clamp(w, -65536.0, 65536.0)))
                                              : int16_t{0};
                }
                row[x] = FPixelClass48SRGB{out[0], out[1], out[2]};
            }
        }
    };
    const uint64_t samples = uint64_t{rows} * uint64_t(image.GetCols());
    FPixelProc2::DoThreadedPix(band, &job, nullptr, rows, nullptr,
                               BandsFor(samples));
}

// --- Steps 8, 9 and 12 ----------------------------------------------------------------

bool FStage2Process::priChromaBlur(uint32_t step)
{
    const FStage2Setup& s = m_Setup;
    RGBPixmap& image = *m_r.m_pStage1Image;
    const auto rows = static_cast<uint32_t>(std::max(image.GetRows(), 0));
    // A run resumed after the blur has nothing left to do.
    if (priFirstRow() >= rows)
        return true;
    const ChromaBlurValues v = ChromaBlurStepValues(step, s, m_pCamdata);
    const FPixelProc2::FCLUT* table = FPixelProc2::GetTanhLUT(v.limits, kTanhSlopes);
    // Each band of a blur fills its ring from copies of the rows above it,
    // so that the image equals one pass over it however it is cut: fine bands.
    const unsigned int bands = FPixelProc2::kFineBands;
    // The blurs compare each pixel with the mean around it: they work on the
    // exposed area alone, repeating its edges as they repeat an image's, so
    // that the dark margins do not darken the picture's edges. The 5 x 5
    // blur needs at least 4 columns.
    RGBPixmap view = ViewOf(image, priExposedArea(image.GetCols(), image.GetRows(), 4));
    if (step == 8)
        FPixelProc2::ChromaBlurImageSmall(&view, table, v.shift, bands);
    else if (step == 9)
        FPixelProc2::ChromaBlurImage(&view, v.threshold, table, v.shift, bands);
    else
        FPixelProc2::ChromaBlurImageBig(&view, kBigBlurRadius, kBigBlurRadius, v.threshold, table, v.shift, bands);
    m_uiNoiseStepsApplied |= 1u << step;
    priRowDone(rows - 1, rows);
    if (m_AfterRowsHook)
        m_AfterRowsHook(step);
    // Steps 9 and 12 stay current when a cancel came meanwhile; a resumed
    // run then finds the rows done.
    return step == 8 || !m_r.m_Async.m_bCancel.load();
}

bool FStage2Process::priChromaBlurSmall()
{
    const FStage2Setup& s = m_Setup;
    if ((s.m_uiSkipFlags & kSkipChromaBlurSmall) != 0 || ChromaBlurStepValues(8, s, m_pCamdata).strength == 0)
        return true;
    return priChromaBlur(8);
}

bool FStage2Process::priChromaBlur1()
{
    const FStage2Setup& s = m_Setup;
    if ((s.m_uiSkipFlags & kSkipChromaBlur1) != 0 || s.m_bSingular ||
        ChromaBlurStepValues(9, s, m_pCamdata).strength == 0)
        return true;
    return priChromaBlur(9);
}

bool FStage2Process::priChromaBlurBig()
{
    const FStage2Setup& s = m_Setup;
    if ((s.m_uiSkipFlags & kSkipChromaBlurBig) != 0 || s.m_bSingular ||
        ChromaBlurStepValues(12, s, m_pCamdata).strength <= kBigBlurStrength)
        return true;
    return priChromaBlur(12);
}

// --- Step 11 ---------------------------------------------------------------------------

bool FStage2Process::priFIRNoiseRemoval()
{
    const FStage2Setup& s = m_Setup;
    RGBPixmap* reference = m_r.m_pStage2PreMatImage;
    if (s.m_bFIRDisabled || s.m_bSingular || reference == nullptr)
        return true;
    const FIRValues v = FIRStepValues(s, m_pCamdata);
    // The filter's scratch rows: a local-tone image of the caller's, free
    // until step 15, or else the work pixmap, which no step after the
    // sensor corrections reads, so that the filter takes no block of image
    // memory of its own beside its maps at the peak of the stage. It takes
    // its own when the one lent is too small (a small image's work pixmap).
    const FPixmap* scratch =
        m_r.m_pRtnxImage != nullptr ? static_cast<const FPixmap*>(m_r.m_pRtnxImage) : m_r.m_pTempData;
    const int64_t lentBytes = int64_t{std::max(scratch->GetRows(), 0)} * int64_t{std::max(scratch->GetRowBytes(), 0)};
    const auto scratchBytes =
        static_cast<unsigned int>(std::min<int64_t>(lentBytes, std::numeric_limits<unsigned int>::max()));
    // The filter smooths ratios over long distances and weighs each pixel's
    // neighbours: it works on the exposed area alone, whose edges it handles
    // as the image's own, so that the dark margins (whose ratio is 1, their
    // values clamped alike in both images) never tint the picture's edges.
    // The filter needs at least 3 columns and rows.
    RGBPixmap& image = *m_r.m_pStage1Image;
    const FRect area = priExposedArea(image.GetCols(), image.GetRows(), 3);
    RGBPixmap imageView = ViewOf(image, area);
    RGBPixmap referenceView = ViewOf(*reference, area);
    FPixelProc2::RemoveNoiseFIREdgeC1(&imageView, &referenceView, v.localMeanRef, v.localMeanEdgeRef,
                                      v.localMeanImgWithEdgeRef, v.locality, v.sigmoidOffset, v.scaleFactorEdgeRef,
                                      v.scaleFactorLocalMeanEdgeRef, v.edgeMapExponent, v.iterations, s.m_fYNorm,
                                      SaturateToFloat(s.m_fResidualGain), scratch->GetBuffer(), scratchBytes);
    m_uiNoiseStepsApplied |= 1u << 11;
    return true;
}

bool FStage2Process::priStep13()
{
    return true;
}
