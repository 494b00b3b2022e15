/*
 * Runs stage 2 on one request as a chain of numbered steps driven by a table of functions and
 * weights. Run checks the work pixmap, opens or continues the resume record in the request, fills
 * m_Setup and then enters the step loop. The set-up is computed again on a resumed run too,
 * because its values live in this object while the position lives in the request. Steps report
 * back through their return value, the request's state and the row word of the record. Progress
 * comes from the same weights, so the table governs both order and reporting.
 */
#include "FStage2Process.h"

#include "CambUtils.h"
#include "DoThreadedPix.h"
#include "EngineUtil.h"
#include "FCamdata.h"
#include "FColorMatrixUtils.h"
#include "FDebug.h"
#include "FHiResTimer.h"
#include "FIPERequestStage2.h"
#include "FMutex.h"
#include "FPropList.h"
#include "SetUpNoiseParams.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace
{
using EngineUtil::PositiveFinite;
using EngineUtil::TruncToInt;

// The camera ids by model text, in the order they are tested: a text that
// contains another one of the table is tested first.
struct ModelId
{
    // Searched for inside the upper-cased model text, so an entry with a lower-case letter would
    // never match.
    const char* text;
    int id;
};
// The first hit wins: "KR24" gives 4 only because it stands before "KR2", which would give 1, and
// "VN7Q" must likewise stand before "VN7".
constexpr ModelId kModels[] = {
    {"KR24", 4}, {"KR20", 3}, {"KR25", 10}, {"KR2", 1}, {"VERDO", 1}, {"VN7Q", 7},
    {"VN8R", 8}, {"VN7", 5},  {"VN8", 6},   {"VNQ", 9}, {"QM71", 2},
};

// The process-wide turn of stage 2.
FMutex& Stage2Lock()
{
    // Built on first use and shared by all Turn objects, which is what makes the turn
    // process-wide.
    static FMutex lock;
    return lock;
}

// The processor time of the process so far (std::clock counts every thread).
double ProcessCpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

constexpr double kHighISO = 400.0;
constexpr double kAnalogGainLimit = 2.0;
constexpr double kSingularDeterminant = 0.0001;
constexpr double kFlashCompensationMin = -0.5;
constexpr double kDefaultMaxConstrainTime = 0.5;
// In the unit of the request's exposure time, microseconds: 0.15 s.
constexpr int32_t kDefaultDespeckleExpTime = 150000;
}  // namespace

FStage2Process::Turn::~Turn()
{
    // A Wait that ended on the cancel flag took no lock, and unlocking then would release another
    // run's turn.
    if (m_bHeld)
        Stage2Lock().Unlock();
}

bool FStage2Process::Turn::Wait(const std::atomic<bool>& cancel)
{
    FASSERT(!m_bHeld);
    // The flag is looked at only after a timed-out attempt, so a free lock is taken even when
    // cancel is already set; the step loop then ends the run.
    while (!Stage2Lock().Lock(kTurnPollMs))
        if (cancel.load())
            return false;
    m_bHeld = true;
    return true;
}

// The position in the table is the step number, so entries without work keep their place; removing
// one would shift the later steps and break resume records and NextStep.
const std::array<FStage2Process::StepEntry, FStage2Process::kStepCount>& FStage2Process::priSteps()
{
    static const std::array<StepEntry, kStepCount> steps = {{
        {"CorrectionProcess", 1.502, &FStage2Process::priCorrectionProcess},
        {"ReplaceBadPixels", 0.001, &FStage2Process::priReplaceBadPixels},
        {"SharpenRed", 0.255, &FStage2Process::priSharpenRed},
        {"NeutralizeHighlight", 0.25, &FStage2Process::priNeutralizeHighlight},
        {"Despeckle1", 0.584, &FStage2Process::priDespeckle1},
        {"", 0.0, nullptr},
        {"NewDenoise", 5.0, &FStage2Process::priNewDenoise},
        {"", 0.0, nullptr},
        {"ChromaBlurSmall", 1.5, &FStage2Process::priChromaBlurSmall},
        {"ChromaBlur1", 2.214, &FStage2Process::priChromaBlur1},
        {"ColorTransform", 0.453, &FStage2Process::priColorTransform},
        {"FIRNoiseRemoval", 10.0, &FStage2Process::priFIRNoiseRemoval},
        {"ChromaBlurBig", 1.709, &FStage2Process::priChromaBlurBig},
        {"", 2.225, &FStage2Process::priStep13},
        {"", 0.0, nullptr},
        {"RetinexGain", 0.075, &FStage2Process::priRetinexGain},
        {"AutoAdjust", 0.071, &FStage2Process::priAutoAdjust},
        {"", 0.001, nullptr},
    }};
    return steps;
}

const char* FStage2Process::StepName(uint32_t step)
{
    return step < kStepCount ? priSteps()[step].name : nullptr;
}

double FStage2Process::StepWeight(uint32_t step)
{
    return step < kStepCount ? priSteps()[step].weight : 0.0;
}

const std::array<double, FStage2Process::kStepCount + 1>& FStage2Process::ProgressTable()
{
    static const std::array<double, kStepCount + 1> table = [] {
        std::array<double, kStepCount + 1> c{};
        // Entry k + 1 is the end of step k and the start of the next. The weights add up to 25.84,
        // so step 11 runs from 11.759 / 25.84 = 0.455 to 21.759 / 25.84 = 0.842.
        for (uint32_t k = 0; k < kStepCount; ++k)
            c[k + 1] = c[k] + priSteps()[k].weight;
        // Copied out first, because the loop also divides the last entry, which becomes exactly
        // 1.0.
        const double total = c[kStepCount];
        for (double& entry : c)
            entry /= total;
        return c;
    }();
    return table;
}

// The forks only go forward, so progress jumps but never falls: at a low ISO from 0.100 after step
// 4 to 0.294 at step 8, at a high ISO from 0.294 after step 6 to 0.994 at step 15.
uint32_t FStage2Process::NextStep(uint32_t step, bool highISO)
{
    if (step == 4)
        return highISO ? 6 : 8;
    if (step == 6)
        return 15;
    return step + 1;
}

int FStage2Process::CameraId(const FUnicodeStr& model, bool* known)
{
    FUnicodeStr upper(model);
    upper.ToUpper();
    for (const ModelId& entry : kModels)
        if (upper.StrStr(FUnicodeStr(entry.text)) != nullptr)
        {
            if (known != nullptr)
                *known = true;
            return entry.id;
        }
    if (known != nullptr)
        *known = false;
    // The same id as "KR2" and "VERDO", so only `known` tells an unknown camera apart.
    return 1;
}

// Lets the constructor test the pointer before the reference member is bound to it; a check in the
// constructor's body would come too late.
FIPERequestStage2& FStage2Process::priChecked(FIPERequestStage2* request)
{
    FASSERT(request != nullptr);
    return *request;
}

FStage2Process::FStage2Process(FIPERequestStage2* request)
    : m_r(priChecked(request)), m_pCamdata(m_r.m_pCambData)
{
    FASSERT(m_pCamdata != nullptr);
    FASSERT(m_r.m_pStage1Image != nullptr);
    // The local-tone image may be absent only when the request brings the means to make one.
    FASSERT(m_r.m_pRtnxImage != nullptr || m_r.m_MakeRtnxImage);
    FASSERT(m_r.m_pTempData != nullptr);
    FASSERT(m_r.m_pCaptureProps != nullptr);
    // The images that the steps write beside the working image have its size.
    const FPixmap& image = *m_r.m_pStage1Image;
    FASSERT(m_r.m_pRtnxImage == nullptr ||
            (m_r.m_pRtnxImage->GetCols() == image.GetCols() && m_r.m_pRtnxImage->GetRows() == image.GetRows()));
    FASSERT(m_r.m_pStage2PreMatImage == nullptr || (m_r.m_pStage2PreMatImage->GetCols() == image.GetCols() &&
                                                    m_r.m_pStage2PreMatImage->GetRows() == image.GetRows()));
}

void FStage2Process::Run(uint32_t stopAt)
{
    // Comes before the record is touched, so a refused request keeps its resume position.
    if (!priCheckWorkPixmap())
    {
        m_r.m_Async.Fail(FAsync::kErrInvalidParameters, kWorkPixmapText);
        return;
    }
    uint32_t* resume = m_r.m_StageResume;
    // Has to be known before the set-up runs, since the set-up must not take the black level off
    // an image a second time.
    m_bResumed = resume[0] == FIPERequest::kStage2ResumeTag;
    if (!m_bResumed)
    {
        resume[0] = FIPERequest::kStage2ResumeTag;
        resume[1] = 0;
        resume[2] = 0;
        resume[3] = 0;
        m_r.m_Async.m_fProgress.store(ProgressTable()[0]);
    }
    priSetup();
    priStepLoop(stopAt);
}

// Negative sizes are raised to 0 before the cast, as -1 would turn into 4294967295 rows. The row
// size is compared in 64 bits because columns times 6 can pass the 32-bit range.
bool FStage2Process::priCheckWorkPixmap()
{
    const FPixmap& image = *m_r.m_pStage1Image;
    const FPixmap& work = *m_r.m_pTempData;
    const auto cols = static_cast<uint32_t>(std::max(image.GetCols(), 0));
    const auto rows = static_cast<uint32_t>(std::max(image.GetRows(), 0));
    return work.GetCols() >= image.GetCols() && int64_t{work.GetRowBytes()} >= int64_t{work.GetCols()} * 6 &&
           static_cast<uint32_t>(std::max(work.GetRows(), 0)) >= FIPERequestStage2::WorkPixmapRows(cols, rows);
}

void FStage2Process::priStepLoop(uint32_t stopAt)
{
    uint32_t* resume = m_r.m_StageResume;
    const std::array<double, kStepCount + 1>& progress = ProgressTable();
    for (;;)
    {
        const uint32_t step = resume[1];
        // Tested before the cancel flag, so a run that reaches its stop step leaves the state
        // alone even when cancel is set.
        if (step == stopAt)
            return;
        // The record stays as it is, so a later run with the same request takes up this step at
        // its recorded row.
        if (m_r.m_Async.m_bCancel.load())
        {
            m_r.m_Async.m_eState.store(FAsync::kStateCancelled);
            return;
        }
        // The number comes from the request's record; above 17 it would index past the step table.
        if (step > kEndStep)
            FASSERT(0);
        m_r.m_Async.m_fProgress.store(progress[step]);
        if (step == kEndStep)
        {
            // The state is stored after the progress, so whoever sees the request done also finds
            // 1.0.
            m_uiStepsRun |= 1u << step;
            m_r.m_Async.m_fProgress.store(1.0);
            m_r.m_Async.m_eState.store(FAsync::kStateDone);
            return;
        }

        bool advance = true;
        // Steps without a function are neither timed nor marked as run, but still move the record
        // on below.
        if (const StepFunction run = priSteps()[step].run)
        {
            FHiResTimer timer;
            // Measures processor time beside the elapsed time: four threads busy for one second
            // can show about 4 s here against 1 s.
            FHiResTimer cpu(&ProcessCpuSeconds);
            timer.Start();
            cpu.Start();
            advance = (this->*run)();
            cpu.Stop();
            timer.Stop();
            m_StepSeconds[step] = timer.Elapsed();
            m_StepCpuSeconds[step] = cpu.Elapsed();
            m_uiStepsRun |= 1u << step;
        }
        if (!advance)
        {
            // A step that failed has said why; one that did not end stays
            // current, and the next pass sees the cancel flag.
            if (m_r.m_Async.m_eState.load() == FAsync::kStateFailed)
                return;
            // Without a failure or a cancel, a step returning false would be repeated for ever.
            FASSERT(m_r.m_Async.m_bCancel.load());
            continue;
        }
        m_r.m_Async.m_fProgress.store(progress[step + 1]);
        // The row word must be cleared along with the step change: a row left from the finished
        // step would make the next one skip its first rows.
        resume[1] = NextStep(step, m_Setup.m_bHighISO);
        resume[2] = 0;
        resume[3] = 0;
        resume[4] = 0;
    }
}

uint32_t FStage2Process::priFirstRow() const
{
    return m_r.m_StageResume[2];
}

// Rows have to be reported in order once they are finished, since a resumed run skips those before
// the recorded one. The record moves at each row, the progress only at rows 49, 99 and so on: row
// 49 of 3000 in step 11 gives 0.455 + 49 / 3000 x 0.387 = 0.461.
void FStage2Process::priRowDone(uint32_t row, uint32_t rows)
{
    m_r.m_StageResume[2] = row + 1;
    if (row % kProgressRows == kProgressRows - 1 && rows > 0)
    {
        const uint32_t step = m_r.m_StageResume[1];
        const std::array<double, kStepCount + 1>& c = ProgressTable();
        m_r.m_Async.m_fProgress.store(c[step] + double(row) / double(rows) * (c[step + 1] - c[step]));
    }
}

FUnicodeStr FStage2Process::priCaptureText(const char* key) const
{
    return EngineUtil::PropText(m_r.m_pCaptureProps, key);
}

double FStage2Process::priCaptureFloat(const char* key, double defaultValue) const
{
    const double value = m_r.m_pCaptureProps->GetFloatPropValue(FUnicodeStr(key), defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

// The order matters: exposure needs the ISO gain, the noise parameters need the ISO and the warm
// flag, the matrix override needs the skip flags, and the short-exposure test needs the shutter
// time.
void FStage2Process::priSetup()
{
    m_Setup = FStage2Setup{};
    priSetupMaker();
    priSetupGains();
    priSetupSaturationLevels();
    priSetupExposure();
    priSetupWhiteBalanceName();
    priSetupNoiseParams();
    priChooseColorMatrix();
    // Replaces the chosen matrix before the singular test, which the identity passes with a
    // determinant of 1.
    if ((m_Setup.m_uiSkipFlags & kSkipCameraMatrix) != 0)
        m_Setup.m_CameraMatrix = FColorMatrix::Identity();
    m_Setup.m_uiUsePreComputedDrift = FPixelProc2::GetUint32FromCamfile("UsePreComputedDrift", m_pCamdata);
    priSetupSingular();
    priCorrectCrosstalk();
    priSetupDriftAndDarkGain();
    priSetupCameraNeutral();
    priSetupImageAreasAndBlack();
    priSetupFlashAndShortExposure();
    priSearchPresets();
    priAutoWhiteBalance();
    m_Setup.m_bFIRDisabled = FPixelProc2::GetUint16FromCamfile("FIR_DisableStep", m_pCamdata, nullptr) != 0 ||
                             (m_Setup.m_uiSkipFlags & kSkipFIR) != 0;
    if (m_Setup.m_bFIRDisabled)
        FDebugPrintf("%s", kSkippingFIRText);
    priSetupChannelGains();
    priScaleSaturationLevels();
    int32_t despeckleTime = FPixelProc2::GetInt32FromCamfile("DespeckleExpTimeThresh", m_pCamdata);
    if (despeckleTime == 0)
        despeckleTime = kDefaultDespeckleExpTime;
    // The comparison is strict, so an exposure of exactly the threshold is not long; a bulb
    // picture is long whatever its time.
    m_Setup.m_bLongExposure = m_Setup.m_bBulb || m_r.m_iExpTime > despeckleTime;
    priColorModeCompensation();
    // Stays last, because it multiplies gains and scales that the items above may still change.
    priDeriveStepValues();
}

void FStage2Process::priSetupMaker()
{
    const FUnicodeStr maker = priCaptureText("CAMMANUF");
    m_Setup.m_bMaker = maker.StrICmp("TORVA") == 0 || maker.StrICmp("TORVA.CO") == 0;
    bool found = false;
    const unsigned short average = FPixelProc2::GetUint16FromCamfile("UseColorAverageRowOffset", m_pCamdata, &found);
    // A key in the calibration wins; without it the two defaults are opposites, the colour average
    // for other makers and the slope for this one.
    m_Setup.m_bColorAverageRowOffset = found ? average != 0 : !m_Setup.m_bMaker;
    const unsigned short slope = FPixelProc2::GetUint16FromCamfile("UseSlopeInDrift", m_pCamdata, &found);
    m_Setup.m_bUseSlopeInDrift = found ? slope != 0 : m_Setup.m_bMaker;
}

void FStage2Process::priSetupGains()
{
    // An ISO that is not a positive number counts as absent: first the
    // request's ISO, then 100. So does a sensor ISO that is not positive.
    double iso = FPixelProc2::GetFloatFromCamfile("CaptureISO", m_pCamdata);
    if (!PositiveFinite(iso))
        iso = m_r.m_fISO;
    if (!PositiveFinite(iso))
        iso = 100.0;
    double sensorISO = FPixelProc2::GetFloatFromCamfile("SensorISO", m_pCamdata);
    if (!PositiveFinite(sensorISO))
        sensorISO = 0.0;

    FStage2Setup& s = m_Setup;
    s.m_fCaptureISO = iso;
    s.m_bHighISO = iso >= kHighISO;
    s.m_fSensorISO = sensorISO;
    s.m_fSensorGain = sensorISO != 0.0 ? sensorISO / 100.0 : 1.0;
    // Sensor gain times ISO gain is ISO / 100 with or without a sensor ISO: ISO 800 on a sensor of
    // 200 gives 2 x 4 = 8, and without a sensor ISO 1 x 8 = 8.
    s.m_fISOGain = sensorISO != 0.0 ? iso / sensorISO : iso / 100.0;
    s.m_iBulbFrames = FPixelProc2::GetInt32FromCamfile("BulbFrameCount", m_pCamdata);
    s.m_bBulb = s.m_iBulbFrames > 1;
    // Splits the ISO gain so that both parts multiply back to it: a gain of 4 becomes 2 x 2, a
    // gain of 0.5 stays whole with a residual of 1. A bulb picture keeps everything in the analog
    // part.
    s.m_fAnalogGain = s.m_fISOGain < kAnalogGainLimit || s.m_bBulb ? s.m_fISOGain : kAnalogGainLimit;
    s.m_fResidualGain = s.m_fISOGain / s.m_fAnalogGain;
}

void FStage2Process::priSetupExposure()
{
    FStage2Setup& s = m_Setup;
    s.m_fShutter = priCaptureFloat("SHUTTER", 0.0);
    // Only a time of exactly 0 moves on to the next source; the two fallbacks are in microseconds.
    if (s.m_fShutter == 0.0)
        s.m_fShutter = priCaptureFloat("EXPTIME", 0.0) / 1000000.0;
    if (s.m_fShutter == 0.0)
        s.m_fShutter = m_r.m_iExpTime / 1000000.0;
    s.m_uiSkipFlags = FPixelProc2::GetUint32FromCamfile("SkipStepFlags", m_pCamdata);

    bool known = false;
    s.m_iCameraId = CameraId(priCaptureText("CAMMODEL"), &known);
    if (!known)
        FDebugPrintf("%s", kUnknownCameraText);

    // Without a usable aperture and shutter time the brightness is unknown:
    // 0, as for an average scene.
    const double aperture = priCaptureFloat("APERTURE", 0.0);
    s.m_fBv = 0.0;
    if (aperture >= 0.5 && s.m_fShutter > 0.0)
    {
        // 3.322 turns log10 into log2. Aperture 8 at 1/125 s with an ISO gain of 1 and no
        // compensation: log2(8000) - log2(32) = 12.97 - 5 = 7.97.
        const double bv = std::log10(aperture * aperture / s.m_fShutter) * 3.322 + priCaptureFloat("EXPCOMP", 0.0) -
                          std::log10(s.m_fISOGain * 100.0 / 3.125) / std::log10(2.0);
        s.m_fBv = std::isfinite(bv) ? bv : 0.0;
    }
    m_r.m_bROMMSpace = true;
}

void FStage2Process::priSetupWhiteBalanceName()
{
    FStage2Setup& s = m_Setup;
    // A description in the request overrides the one recorded at capture.
    s.m_usWBName = m_r.m_usWBDesc.IsEmpty() ? priCaptureText("WB_DESC") : FUnicodeStr(m_r.m_usWBDesc);
    s.m_bWarm = s.m_usWBName.StrICmp("Tungsten") == 0 || s.m_usWBName.StrICmp("Incandescent") == 0;
    s.m_bAutoWB = s.m_usWBName.StrICmp("Auto") == 0;
    s.m_bHighISOWarm = s.m_bHighISO && (s.m_bWarm || s.m_bAutoWB);
}

void FStage2Process::priSetupNoiseParams()
{
    m_Setup.m_NoiseParams = FPixelProc2::NoiseParams{};
    SetUpNoiseParams(m_Setup.m_NoiseParams, m_pCamdata, m_Setup.m_bWarm, static_cast<float>(m_Setup.m_fCaptureISO));
}

bool FStage2Process::IsSingularMatrix(const FColorMatrix& m)
{
    const double det = FColorMatrixUtils::CalculateDeterminant(m);
    // NaN compares false with any limit, so it needs its own test. A diagonal of three 0.04 gives
    // 0.000064 and is singular; three 0.05 give 0.000125 and are not.
    return !std::isfinite(det) || std::fabs(det) < kSingularDeterminant;
}

void FStage2Process::priSetupSingular()
{
    m_Setup.m_bSingular = IsSingularMatrix(m_Setup.m_CameraMatrix);
}

void FStage2Process::priSetupFlashAndShortExposure()
{
    FStage2Setup& s = m_Setup;
    // A missing compensation counts as 0 and passes; a flash turned down by more than half a stop
    // is treated as no flash.
    s.m_bFlash = priCaptureText("FLASH") == "ON" && priCaptureFloat("FLASHEXPCOMP", 0.0) >= kFlashCompensationMin;
    double limit = FPixelProc2::GetFloatFromCamfile("MaxConstrainTime", m_pCamdata);
    if (limit == 0.0 || !std::isfinite(limit))
        limit = kDefaultMaxConstrainTime;
    // A shutter time that stayed unknown is 0 and therefore counts as short.
    s.m_bShortExposure = s.m_fShutter <= limit;
}

void FStage2Process::priDeriveStepValues()
{
    FStage2Setup& s = m_Setup;
    const double aG = s.m_fAnalogGain;
    const double l = s.m_fLinearScale;
    const FColorFloat& g = s.m_cfChannelGains;
    s.m_cfAnalogChannelGains = FColorFloat{g.R * aG, g.G * aG, g.B * aG};
    s.m_cfLinearAnalogChannelGains = FColorFloat{g.R * aG * l, g.G * aG * l, g.B * aG * l};
    s.m_fLinearAnalogGain = l * aG;
    // Truncated, not rounded: an analog gain of 2 with a linear scale of 1.26 gives 25.
    s.m_iLinearAnalogGainTenths = TruncToInt(10.0 * aG * l);
    s.m_iISOGainTenths = TruncToInt(10.0 * s.m_fISOGain);
    s.m_fTwoThirdsISOGain = 2.0 * s.m_fISOGain / 3.0;
    s.m_bCameraId1Or3 = s.m_iCameraId == 1 || s.m_iCameraId == 3;
    s.m_bCameraId6Or8 = s.m_iCameraId == 6 || s.m_iCameraId == 8;
    s.m_fTotalGain = s.m_fISOGain * s.m_fSensorGain;
    s.m_fAnalogGainSquared = static_cast<float>(aG * aG);
    s.m_fSensorGainSquared = static_cast<float>(s.m_fSensorGain * s.m_fSensorGain);
    s.m_cfChannelGainsSquared = FColorFloat32{static_cast<float>(g.R * g.R), static_cast<float>(g.G * g.G),
                                              static_cast<float>(g.B * g.B)};
    // A linear scale of 1 gives 1 at any shutter time. With a scale of 2 the ramp is 2.4 at 0.1 s,
    // 1 at 1.5 s and below 1 for longer times.
    s.m_fHighlightRamp = 1.0 + (l - 1.0) * (1.5 - s.m_fShutter);
}

void FStage2Process::StoreAutoAdjust(double exposure, double shadow, double contrast, double highlight,
                                        double saturation, const FColorFloat& colour)
{
    m_r.m_fAutoExposure = exposure;
    m_r.m_fAutoBlackness = shadow;
    m_r.m_fAutoContrast = contrast;
    m_r.m_fAutoHighlight = highlight;
    if (m_Setup.m_bColorCorrectionPath)
        m_r.m_fAutoSaturation = 0.0;
    else
        m_r.m_fAutoSaturation = m_Setup.m_fBv < 1.25 ? std::max(saturation, 0.0) : saturation;
    m_r.m_cfAutoColorAdjust = m_Setup.m_bAutoColor ? colour : FColorFloat{1.0, 1.0, 1.0};
}

unsigned int FStage2Process::BandsFor(uint64_t samples)
{
    constexpr uint64_t kMinBandedSamples = uint64_t(1) << 16;
    // The limit itself is banded: 256 x 256 samples use the fine bands, 255 x 256 run as one.
    return samples >= kMinBandedSamples ? FPixelProc2::kFineBands : 1u;
}
