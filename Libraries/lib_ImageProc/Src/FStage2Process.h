// FStage2Process: one run of stage 2 of the raw development on one
// FIPERequestStage2. It works in place on the stage-1 image: a set-up that
// computes every value the steps use (FStage2Setup), then the numbered steps
// from the one the request's resume record names, recording after each step
// how far it got, so that a run stopped on the cancel flag goes on at the
// recorded step when the request is submitted again.
//
// Resume record: word 0 the tag FIPERequest::kStage2ResumeTag, word 1 the
// next step (0 to 17), word 2 the first row that a row loop still has to
// process; words 3 and 4 are 0 at every step boundary. A record without the
// tag counts as new.
//
// Steps run in number order, except that step 4 goes on to step 6 for a high
// ISO (400 or more) and to step 8 otherwise, and step 6 goes on to step 15.
// Steps 5 and 7 do nothing and are passed over; step 17 ends the run.
//
// FIPEngine2::priProcessStage2 runs one at a time in the process (the noise
// filters keep process-wide state). Tests run the set-up and any number of
// steps directly (Run with a step to stop at) and read the working image and
// the set-up values.
//
// The set-up items and steps live in files by subject: this file's .cpp the
// frame (checks, set-up order, step loop, camera and ISO values),
// FStage2ProcessSensor.cpp the sensor corrections (set-up items S1 to S10,
// steps 0 to 4), FStage2ProcessColour.cpp the colour matrix and white
// balance (and step 10), FStage2ProcessNoise.cpp the noise steps (6, 8, 9,
// 11 to 13), FStage2ProcessLocalTone.cpp the local tone and the automatic
// adjustment (steps 15 and 16).
#pragma once

#include "FColorMatrixFix.h"
#include "FStage2Setup.h"
#include "NoiseParams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

class FCamdata;
class FIPERequestStage2;
class FUnicodeStr;

class FStage2Process
{
public:
    static constexpr uint32_t kStepCount = 18;  // steps 0 to 17
    static constexpr uint32_t kEndStep = 17;
    // Run: no step to stop at.
    static constexpr uint32_t kNoStop = UINT32_MAX;
    // Row loops report their progress every this many rows.
    static constexpr uint32_t kProgressRows = 50;
    // The bands of a row pass over this many samples whose rows are made
    // each on its own (so that its result is the same however the rows are
    // cut): fine bands, and passes over fewer than 65536 samples run on the
    // calling thread alone.
    static unsigned int BandsFor(uint64_t samples);

    static constexpr const char* kWorkPixmapText = "FIPEngine2::priProcessStage2 temporary buffer is the wrong size";
    static constexpr const char* kUnknownCameraText = "This here be an unknown camera Image!\n";
    static constexpr const char* kSkippingFIRText = "SKIPPING FIR NOISE REDUCTION!\n";
    static constexpr const char* kDespeckleTooSmallText = "Despeckle: input image too small";
    static constexpr const char* kRetinexTooSmallText = "Retinexing: input image too small";
    static constexpr const char* kRtnxMemoryText = "Stage 2: no memory for the local-tone image";
    static constexpr const char* kPreMatMemoryText = "Stage 2: no memory for the image before the colour matrix";
    // Debug lines of step 0: no spatial gain table at all, and shield
    // columns (left first, left last, right first, right last; width) that
    // the image cannot hold.
    static constexpr const char* kNoGainTableText = "No spatial gain table: a gain of 1.0 everywhere\n";
    static constexpr const char* kShieldColumnsText =
        "Dark shield columns %llu-%llu and %llu-%llu do not fit an image %d wide: no row offsets\n";

    // Bits of the calibration key "SkipStepFlags".
    enum SkipFlag : uint32_t
    {
        kSkipSpatialGain = 1u << 4,         // spatial gain rows of 1.0 (step 0)
        kSkipDarkDrift = 1u << 6,           // zero dark drift before the row correction (step 0)
        kSkipFlare = 1u << 7,               // zero flare (step 0)
        kSkipBadPixels = 1u << 9,           // step 1
        kSkipNeutralize = 1u << 11,         // step 3
        kSkipDespeckle = 1u << 14,          // the despeckle of step 4
        kSkipChromaBlurSmall = 1u << 15,    // step 8
        kSkipChromaBlur1 = 1u << 16,        // step 9
        kSkipTransformNoise = 1u << 17,     // noise terms of the colour transform (step 10)
        kSkipCameraMatrix = 1u << 18,       // identity camera matrix (set-up, step 6)
        kSkipChromaBlurBig = 1u << 21,      // step 12
        kSkipFIR = 1u << 22,                // FIR noise removal off (set-up, steps 10, 11)
        kSkipDenoise = 1u << 23,            // step 6 transforms only
        kSkipAutoWB2 = 1u << 24,            // the first automatic white balance instead (set-up)
        kSkipPresetSearch = 1u << 25,       // no preset search; automatic balance for any name (set-up)
    };

    // The step's name ("" for the steps without one) and its share of the
    // progress; null and 0 outside 0 to 17.
    static const char* StepName(uint32_t step);
    static double StepWeight(uint32_t step);
    // The progress at the start of step k (entry k) and at the end (entry
    // 18 = 1.0): the weights summed up to k over their total.
    static const std::array<double, kStepCount + 1>& ProgressTable();
    // The step after `step` (4 forks by the ISO, 6 goes to 15).
    static uint32_t NextStep(uint32_t step, bool highISO);
    // The camera id of a model text (substring tests in a fixed order, upper
    // case); 1 for an unknown one (`known` false).
    static int CameraId(const FUnicodeStr& model, bool* known = nullptr);
    // The singular test of the camera matrix: |determinant| below 0.0001, or
    // not finite. Only a matrix that passes it is inverted.
    static bool IsSingularMatrix(const FColorMatrix& m);
    // The white-balance presets of the colour-correction path, index 0 to 5
    // (Sunlight, Shade, Overcast, Incandescent, Fluorescent, Flash): the
    // preset's name and its spatial gain table for step 0; null for another
    // index (kNoPreset among them).
    static const char* PresetName(int index);
    static const char* PresetSpatialGainTable(int index);
    // Step 10's transform into RIMM in fixed point. On the FIR road (FIR on,
    // matrix not singular) it leaves the residual gain out and divides by
    // the Y norm; otherwise it holds the residual gain. Shift 14 for a
    // residual gain below 2, 12 above 4, else 13; each element trunc(v x
    // 2^shift + 0.5). Throws FExceptionPixelProc2 "ColorTransform: matrix
    // element out of range" for an element outside the 32-bit range.
    static FColorMatrixFix ColorTransformMatrix(const FStage2Setup& setup);
    // Step 10's noise level per channel: the calibration's "ColorDQCamRGB",
    // or 4 / x^(1/4) (x the ISO gain, at most 8) when all three are 0, times
    // the exposure scale, linear scale, analog gain and channel gain; 0 with
    // skip bit 17.
    static FColorFloat ColorTransformNoise(const FStage2Setup& setup, const FColorFloat& calibrationNoise);

    // The calibration values of a chroma blur (step 8, 9 or 12): the
    // strength "ChromaBlur" (0: no blur), the sum shift "ChromaSumShift"
    // (3 when absent), the limits of the tanh table (slopes 0.8) and the
    // threshold (the blur's regulariser). "ChromaBlur" and "SpatialDQ" count
    // only when finite; they and the scaled thresholds are limited to 0 ..
    // 4294967295.
    struct ChromaBlurValues
    {
        uint32_t strength = 0;
        unsigned short shift = 3;
        FColorFloat limits;
        uint32_t threshold = 0;
    };
    // For step 8, 9 or 12 (another step gives the values of step 12).
    static ChromaBlurValues ChromaBlurStepValues(uint32_t step, const FStage2Setup& setup, const FCamdata* calibration);

    // The tuning of step 11's FIR filter. Cameras 1 and 3 take their
    // proportions and locality from a table by ISO; other cameras from the
    // "FIR_" keys with defaults by ISO. A key that is absent, 0 or not
    // finite takes its default, and so do proportions and a locality below
    // 0; the other keys keep a negative value. Iterations of 0 or less pass
    // 1.
    struct FIRValues
    {
        float localMeanRef = 0.0f;
        float localMeanEdgeRef = 0.0f;
        float localMeanImgWithEdgeRef = 0.0f;
        float locality = 0.0f;
        float sigmoidOffset = 0.0f;
        float scaleFactorEdgeRef = 0.0f;
        float scaleFactorLocalMeanEdgeRef = 0.0f;
        float edgeMapExponent = 0.0f;
        unsigned int iterations = 1;
    };
    static FIRValues FIRStepValues(const FStage2Setup& setup, const FCamdata* calibration);

    // Step 6's colour step per channel: the calibration's "ColorDQCamRGB"
    // times the linear scale, analog gain and channel gain; for cameras 6
    // and 8 a quarter of it above a total gain of 20, half above 10. A
    // calibration colour that is not finite counts as absent: 0.
    static FColorFloat DenoiseNoise(const FStage2Setup& setup, const FColorFloat& calibrationNoise);
    // Step 6 completes the noise tuning before the noise reduction: the
    // colour noise model from "ColorNoiseModel" (nine float32 values, else
    // the defaults) scaled by the gains, the chroma and luma settings (0 to
    // 1; not finite: 0.5) applied through the "Min..."/"Max..." factors, and
    // the intensity noise model. A setting outside 0 .. 1 takes the nearer
    // end and prints a "BAD ..." line; a chroma setting above 0.751 reduces
    // by 4. Float keys that are not finite take their defaults.
    static void CompleteNoiseParams(FPixelProc2::NoiseParams& params, const FStage2Setup& setup,
                                    const FCamdata* calibration, double chromaNoise, double lumaNoise);
    // The camera matrix of daylight for step 6's blend under warm light at a
    // high ISO: the one the colour-correction path kept, or on the
    // illuminant path the lists' daylight correction times the matrix of
    // the white balance, with its own neutral in it. False (nothing to
    // blend) on neither path, when a list entry or matrix is missing, and
    // for a singular result.
    static bool DaylightMatrix(const FStage2Setup& setup, const FCamdata* calibration, FColorMatrix& daylight);
    // The camera matrix that step 6 hands to the noise reduction: under
    // warm light at a high ISO blended with the daylight matrix (mixing m:
    // m x camera + (1 - m) x daylight), the identity with skip bit 18.
    static FColorMatrix DenoiseCameraMatrix(const FStage2Setup& setup, const FCamdata* calibration, float mixing);

    // One stage 2 at a time in the process (its noise filters keep
    // process-wide state): the engine holds a turn for the whole run.
    class Turn
    {
    public:
        Turn() = default;
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Waits for the turn, looking at `cancel` every kTurnPollMs; false
        // (no turn) when it is set first.
        bool Wait(const std::atomic<bool>& cancel);

    private:
        bool m_bHeld = false;
    };
    static constexpr int kTurnPollMs = 50;

    // Asserts the request, its calibration block, working image, local-tone
    // image, work pixmap and capture properties.
    explicit FStage2Process(FIPERequestStage2* request);

    FStage2Process(const FStage2Process&) = delete;
    FStage2Process& operator=(const FStage2Process&) = delete;

    // Checks the work pixmap (a small one ends the request with state 4,
    // kErrInvalidParameters and kWorkPixmapText, changing nothing), starts a
    // new resume record when the request has none, runs the set-up and then
    // the steps, ending with state 2 (done, progress 1.0), 3 (cancelled
    // between steps) or 4 (kErrOutOfMemory and kRtnxMemoryText: no
    // local-tone image could be made at step 15; or kPreMatMemoryText: no
    // image before the colour matrix at step 10). With `stopAt` it returns before running that step,
    // leaving the state working. A step outside 0 to 17 is an internal error.
    void Run(uint32_t stopAt = kNoStop);

    // Step 16's results into the request: the saturation is 0 on the
    // colour-correction path and at least 0 when Bv is below 1.25; the colour
    // is reported only with the automatic colour flag, else (1, 1, 1).
    void StoreAutoAdjust(double exposure, double shadow, double contrast, double highlight, double saturation,
                         const FColorFloat& colour);

    const FStage2Setup& Setup() const { return m_Setup; }
    // Bit k is set once step k has run (17: the end was reached).
    uint32_t StepsRun() const { return m_uiStepsRun; }
    // Bit k is set once noise step k (6, 8, 9, 11 or 12) has filtered the
    // image; one with nothing to do leaves it clear.
    uint32_t NoiseStepsApplied() const { return m_uiNoiseStepsApplied; }
    // The tuning that step 6 handed to the noise reduction.
    const FPixelProc2::NoiseParams& DenoiseParams() const { return m_DenoiseParams; }
    // The last run time of each step, in seconds.
    const std::array<double, kStepCount>& StepSeconds() const { return m_StepSeconds; }
    // The processor time of the whole process (every thread) during the last
    // run of each step, in seconds: the step's own work on the band threads
    // and whatever else the process did meanwhile.
    const std::array<double, kStepCount>& StepCpuSeconds() const { return m_StepCpuSeconds; }
    // Called by the chroma blurs (steps 8, 9 and 12) with their step number
    // once their rows are done, before they look at the cancel flag: lets a
    // test cancel at that point.
    void SetAfterRowsHook(std::function<void(uint32_t step)> hook) { m_AfterRowsHook = std::move(hook); }

private:
    using StepFunction = bool (FStage2Process::*)();
    struct StepEntry
    {
        const char* name;
        double weight;
        StepFunction run;  // null: no work
    };
    static const std::array<StepEntry, kStepCount>& priSteps();
    static FIPERequestStage2& priChecked(FIPERequestStage2* request);

    bool priCheckWorkPixmap();
    void priStepLoop(uint32_t stopAt);

    // The picture's part of a working image of cols x rows: the active area
    // clipped to it, the whole image when there is no active area or too
    // little of it lies inside (fewer than `minSide` columns or rows). The
    // steps that weigh neighbours work on this part alone, so that the dark
    // margins around it never bleed into the picture's edges.
    FRect priExposedArea(int cols, int rows, int minSide) const;

    // Row loops: the first row to process (resume word 2), and the report of
    // a finished row: the resume row moves past it, and every 50th row the
    // progress moves to its share of the step.
    uint32_t priFirstRow() const;
    void priRowDone(uint32_t row, uint32_t rows);

    // Capture properties, copied out of the shared list.
    FUnicodeStr priCaptureText(const char* key) const;
    // A finite value, else the default.
    double priCaptureFloat(const char* key, double defaultValue) const;

    // The set-up, in its order.
    void priSetup();
    void priSetupMaker();                // 1
    void priSetupGains();                // 2
    void priSetupSaturationLevels();     // 3 (sensor: S1, S2)
    void priSetupExposure();             // 4
    void priSetupWhiteBalanceName();     // 5
    void priSetupNoiseParams();          // 6
    void priChooseColorMatrix();         // 7, 8 (colour)
    void priSetupSingular();             // 11
    void priCorrectCrosstalk();          // 12 (colour)
    void priSetupDriftAndDarkGain();     // 13 (sensor: S3 to S5)
    void priSetupCameraNeutral();        // 14 (colour)
    void priSetupImageAreasAndBlack();   // 15 (sensor: S6 to S9)
    void priSetupFlashAndShortExposure();  // 16
    void priSearchPresets();             // 17 (colour)
    void priAutoWhiteBalance();          // 18 (colour)
    void priSetupChannelGains();         // 20 (colour)
    void priScaleSaturationLevels();     // 20 (sensor: S10)
    void priColorModeCompensation();     // 22 (colour)
    void priDeriveStepValues();          // 23

    // The steps; each returns true when the next step may follow, false to
    // stay on this step (only when the cancel flag is set).
    bool priCorrectionProcess();     // 0
    bool priReplaceBadPixels();      // 1
    bool priSharpenRed();            // 2
    bool priNeutralizeHighlight();   // 3
    bool priDespeckle1();            // 4
    bool priNewDenoise();            // 6
    bool priChromaBlurSmall();       // 8
    bool priChromaBlur1();           // 9
    bool priColorTransform();        // 10
    bool priFIRNoiseRemoval();       // 11
    bool priChromaBlurBig();         // 12
    bool priStep13();                // 13
    bool priRetinexGain();           // 15
    bool priAutoAdjust();            // 16

    // Step 6 with skip bit 23: the colour transform alone, in floating
    // point.
    void priPlainTransform(const FColorFloat& noise);
    // Steps 8, 9 and 12: the blur of the step over the whole image, on row
    // bands; false when a cancel came during steps 9 and 12.
    bool priChromaBlur(uint32_t step);


    FIPERequestStage2& m_r;
    FCamdata* const m_pCamdata;
    FStage2Setup m_Setup;
    // The run continues a recorded one: the working image has already had
    // the black level subtracted and rescaled, which the set-up then leaves
    // alone.
    bool m_bResumed = false;
    uint32_t m_uiStepsRun = 0;
    uint32_t m_uiNoiseStepsApplied = 0;
    FPixelProc2::NoiseParams m_DenoiseParams{};
    std::array<double, kStepCount> m_StepSeconds{};
    std::array<double, kStepCount> m_StepCpuSeconds{};
    std::function<void(uint32_t)> m_AfterRowsHook;
};
