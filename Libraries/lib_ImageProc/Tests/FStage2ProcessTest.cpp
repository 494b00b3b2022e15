// The frame of stage 2: the progress table and step order, camera ids, the
// ISO and exposure values of the set-up, the resume record and the cancel
// flag, the work pixmap check, and the rules of the automatic results.
#include "FStage2Process.h"

#include "FDebug.h"
#include "FIPERequestStage2.h"
#include "Support/FileTestSupport.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
// Packs step numbers into one word with step n at bit n, the form in which StepsRun() is compared
// below: Mask({0, 1, 4}) is 1 + 2 + 16 = 19. A repeated step changes nothing, and a step must stay
// below 32 for the shift to be valid.
constexpr uint32_t Mask(std::initializer_list<uint32_t> steps)
{
    uint32_t mask = 0;
    for (uint32_t step : steps)
        mask |= 1u << step;
    return mask;
}

// The calibration of a linear camera without further keys.
CamdataBuilder Plain()
{
    return Stage2Harness::PlainCalibration();
}

// Both roads share steps 0 to 4 and 15 to 17. This one goes on from 4 to 8 and leaves out 5, 6, 7
// and 14.
const uint32_t kLowISORoad = Mask({0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 15, 16, 17});
// After step 4 this road takes step 6 alone and then joins the other at 15, so the steps 8 to 13
// do not run.
const uint32_t kHighISORoad = Mask({0, 1, 2, 3, 4, 6, 15, 16, 17});
}  // namespace

TEST(FStage2Process, ProgressTableStepNamesAndOrder)
{
    const auto& c = FStage2Process::ProgressTable();
    double total = 0.0;
    for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
        total += FStage2Process::StepWeight(step);
    // StepWeight gives relative costs, not fractions; the table divides their running sum by this
    // total.
    EXPECT_NEAR(total, 25.84, 1e-9);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_DOUBLE_EQ(c[1], 1.502 / total);
    // Entry k is the progress at the start of step k, so entry 11 holds the weights of steps 0 to
    // 10: 11.759 / 25.84, about 0.455.
    EXPECT_DOUBLE_EQ(c[11], (1.502 + 0.001 + 0.255 + 0.25 + 0.584 + 5.0 + 1.5 + 2.214 + 0.453) / total);
    EXPECT_DOUBLE_EQ(c[18], 1.0);
    // The last turn reads c[18], so the table needs one entry more than there are steps. Equal
    // neighbours are allowed because a step may weigh nothing.
    for (uint32_t k = 0; k < FStage2Process::kStepCount; ++k)
        EXPECT_LE(c[k], c[k + 1]) << k;

    // An empty name does not mean that a step is passed over: 13 and 17 have none and still run on
    // the low-ISO road.
    const char* names[] = {"CorrectionProcess", "ReplaceBadPixels", "SharpenRed", "NeutralizeHighlight",
                           "Despeckle1",        "",                 "NewDenoise", "",
                           "ChromaBlurSmall",   "ChromaBlur1",      "ColorTransform", "FIRNoiseRemoval",
                           "ChromaBlurBig",     "",                 "",           "RetinexGain",
                           "AutoAdjust",        ""};
    for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
        EXPECT_STREQ(FStage2Process::StepName(step), names[step]) << step;
    // Past the table the name is a null pointer, which a caller can tell from the empty name of a
    // step inside it.
    EXPECT_EQ(FStage2Process::StepName(18), nullptr);

    // The flag selects the high-ISO road, and it matters at the fork after step 4. Step 6 leads to
    // 15 even with false, and step 10 to 11 even with true.
    EXPECT_EQ(FStage2Process::NextStep(4, true), 6u);
    EXPECT_EQ(FStage2Process::NextStep(4, false), 8u);
    EXPECT_EQ(FStage2Process::NextStep(6, false), 15u);
    EXPECT_EQ(FStage2Process::NextStep(10, true), 11u);
}

TEST(FStage2Process, CameraIdsByModelText)
{
    // The text is found anywhere in the model and in either case. The longer text has to win, or
    // "KR20" would come out as "KR2" (1 instead of 3) and "VN7Q" as "VN7" (5 instead of 7). With
    // two matches the KR text wins wherever it stands, as the last two cases show.
    const std::pair<const char*, int> cases[] = {
        {"TORVA KR24", 4}, {"kr20 body", 3}, {"TORVA KR25", 10}, {"KR2", 1},     {"Verdo One", 1},
        {"VN7Q", 7},       {"VN8R", 8},      {"VN7", 5},         {"VN8", 6},     {"VNQ", 9},
        {"QM71", 2},       {"KR2 VN7", 1},   {"VN7 KR20", 3},
    };
    for (const auto& [model, id] : cases)
    {
        // Starts as the opposite of the expected answer, so that a CameraId that never writes the
        // flag is caught.
        bool known = false;
        EXPECT_EQ(FStage2Process::CameraId(FUnicodeStr(model), &known), id) << model;
        EXPECT_TRUE(known) << model;
    }
    // An unknown model falls back to id 1, which "KR2" has too, so only the flag tells the two
    // apart.
    for (const char* model : {"", "Other 5"})
    {
        bool known = true;
        EXPECT_EQ(FStage2Process::CameraId(FUnicodeStr(model), &known), 1) << model;
        EXPECT_FALSE(known) << model;
    }

    // The set-up says so once for an unknown model.
    DebugCapture capture;
    Stage2Harness harness(16, 16, Plain(), {{"CAMMODEL", "Other 5"}});
    // Run(n) stops before step n, so Run(0) does the set-up and no step. The tests of set-up
    // values below rely on this.
    EXPECT_EQ(harness.Run(0)->Setup().m_iCameraId, 1);
    EXPECT_EQ(capture.LinesStartingWith("This here be an unknown camera Image!").size(), 1u);
}

TEST(FStage2Process, ISOAndGains)
{
    // One line of input and expected set-up. The ISO is the calibration's capture ISO if usable,
    // else the request's, else 100. The ISO gain is that ISO over the sensor ISO (100 if absent),
    // and the sensor gain is the sensor ISO over 100: 400 with a sensor ISO of 200 gives 2 and 2.
    struct Case
    {
        double requestISO;
        double captureISO;  // calibration key, 0: absent
        double sensorISO;   // calibration key, 0: absent
        int bulbFrames;
        // Analog times residual gain makes up the ISO gain: 3.2 splits into 2.0 and 1.6.
        double iso, isoGain, analog, residual, sensorGain;
        // Follows the ISO itself and not the gain: 400 over a sensor ISO of 200 has a gain of only
        // 2 and is still high.
        bool high;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100, 0, 0, 0, 100, 1.0, 1.0, 1.0, 1.0, false},
        {100, 320, 0, 0, 320, 3.2, 2.0, 1.6, 1.0, false},
        {100, 320, 0, 2, 320, 3.2, 3.2, 1.0, 1.0, false},  // a bulb exposure keeps all the gain analog
        {100, 320, 0, 1, 320, 3.2, 2.0, 1.6, 1.0, false},  // one frame is no bulb
        {400, 0, 0, 0, 400, 4.0, 2.0, 2.0, 1.0, true},
        {399, 0, 0, 0, 399, 3.99, 2.0, 1.995, 1.0, false},
        {100, 400, 200, 0, 400, 2.0, 2.0, 1.0, 2.0, true},
        // An ISO that is not a positive number counts as absent.
        {0, 0, 0, 0, 100, 1.0, 1.0, 1.0, 1.0, false},
        {-5, 0, 0, 0, 100, 1.0, 1.0, 1.0, 1.0, false},
        {nan, 0, 0, 0, 100, 1.0, 1.0, 1.0, 1.0, false},
        {200, nan, 0, 0, 200, 2.0, 2.0, 1.0, 1.0, false},
        {200, 0, -100, 0, 200, 2.0, 2.0, 1.0, 1.0, false},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b = Plain();
        // NaN differs from 0, so the NaN case does write the key; it checks a stored value that is
        // unusable, not an absent one.
        if (c.captureISO != 0)
            b.Scalar("CaptureISO", CamElem::Float32, c.captureISO);
        if (c.sensorISO != 0)
            b.Scalar("SensorISO", CamElem::Float32, c.sensorISO);
        if (c.bulbFrames != 0)
            b.Scalar("BulbFrameCount", CamElem::Int32, c.bulbFrames);
        Stage2Harness harness(16, 16, b);
        harness.Request().m_fISO = c.requestISO;
        const FStage2Setup s = harness.Run(0)->Setup();
        const std::string name = std::to_string(c.requestISO) + "/" + std::to_string(c.captureISO);
        EXPECT_DOUBLE_EQ(s.m_fCaptureISO, c.iso) << name;
        EXPECT_NEAR(s.m_fISOGain, c.isoGain, 1e-6) << name;
        EXPECT_NEAR(s.m_fAnalogGain, c.analog, 1e-6) << name;
        EXPECT_NEAR(s.m_fResidualGain, c.residual, 1e-6) << name;
        EXPECT_NEAR(s.m_fSensorGain, c.sensorGain, 1e-6) << name;
        EXPECT_EQ(s.m_bHighISO, c.high) << name;
        EXPECT_EQ(s.m_bBulb, c.bulbFrames > 1) << name;
        // A bulb exposure counts as long by itself; no exposure time is given here.
        EXPECT_EQ(s.m_bLongExposure, c.bulbFrames > 1) << name;
        // The tenths are cut off, not rounded: a gain of 3.99 gives 39.
        EXPECT_EQ(s.m_iISOGainTenths, static_cast<int>(10 * c.isoGain)) << name;
    }
}

TEST(FStage2Process, ShutterAndBrightness)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> props;
        // In microseconds, like the EXPTIME property: 10000 stands for 0.01 s.
        int expTime;
        double shutter;
        double bv;
    };
    // log10(5.6^2 / 0.01) * 3.322 - log2(100 / 3.125) at ISO 100.
    const double bv = std::log10(5.6 * 5.6 / 0.01) * 3.322 - 5.0;
    // With these numbers bv is log10(3136) * 3.322 - 5, about 6.615. The first three cases give
    // the same time through three different sources. In the last one the negative shutter time is
    // kept as it is and only the brightness falls back to 0.
    const Case cases[] = {
        {{{"SHUTTER", "0.01"}, {"APERTURE", "5.6"}}, 0, 0.01, bv},
        {{{"EXPTIME", "10000"}, {"APERTURE", "5.6"}}, 0, 0.01, bv},
        {{{"APERTURE", "5.6"}}, 10000, 0.01, bv},
        {{{"SHUTTER", "0.01"}, {"APERTURE", "5.6"}, {"EXPCOMP", "-1"}}, 0, 0.01, bv - 1.0},
        // Without a usable aperture or shutter time the brightness is 0.
        {{{"SHUTTER", "0.01"}, {"APERTURE", "0.4"}}, 0, 0.01, 0.0},
        {{{"APERTURE", "5.6"}}, 0, 0.0, 0.0},
        {{{"SHUTTER", "-1"}, {"APERTURE", "5.6"}}, 0, -1.0, 0.0},
    };
    for (const Case& c : cases)
    {
        Stage2Harness harness(16, 16, Plain(), c.props);
        harness.Request().m_iExpTime = c.expTime;
        const FStage2Setup s = harness.Run(0)->Setup();
        EXPECT_NEAR(s.m_fShutter, c.shutter, 1e-12) << c.props.size();
        EXPECT_NEAR(s.m_fBv, c.bv, 1e-9) << c.props.size();
    }
}

TEST(FStage2Process, WhiteBalanceNameFlagsAndSwitches)
{
    {
        Stage2Harness harness(16, 16, Plain(), {{"WB_DESC", "Daylight"}, {"CAMMANUF", "torva.co"}, {"ISO", "800"}});
        harness.Request().m_fISO = 800;
        // The request's description overrides the WB_DESC property, which says "Daylight".
        harness.Request().m_usWBDesc = "tungsten";
        const FStage2Setup s = harness.Run(0)->Setup();
        EXPECT_EQ(std::string(s.m_usWBName.GetASCIIString()), "tungsten");
        EXPECT_TRUE(s.m_bWarm);
        EXPECT_FALSE(s.m_bAutoWB);
        // Needs both a warm white balance and a high ISO, hence the 800 above.
        EXPECT_TRUE(s.m_bHighISOWarm);
        EXPECT_TRUE(s.m_bMaker);
        // Without calibration keys the maker, found in "torva.co" despite the lower case, turns
        // colour averaging off and the drift slope on.
        EXPECT_FALSE(s.m_bColorAverageRowOffset);
        EXPECT_TRUE(s.m_bUseSlopeInDrift);
        EXPECT_TRUE(harness.Request().m_bROMMSpace);
    }
    {
        CamdataBuilder b = Plain();
        // Without this key a camera of another maker would average, so the 0 has to override that
        // default.
        b.Scalar("UseColorAverageRowOffset", CamElem::UInt16, 0);
        b.Scalar("FIR_DisableStep", CamElem::UInt16, 1);
        b.Scalar("MaxConstrainTime", CamElem::Float32, 0.005);
        b.Scalar("DespeckleExpTimeThresh", CamElem::Int32, 5000);
        Stage2Harness harness(16, 16, b,
                              {{"WB_DESC", "AUTO"}, {"SHUTTER", "0.01"}, {"FLASH", "ON"}, {"FLASHEXPCOMP", "-0.5"}});
        harness.Request().m_iExpTime = 10000;
        // The message is written during the set-up, so the capture has to exist before Run.
        DebugCapture capture;
        const FStage2Setup s = harness.Run(0)->Setup();
        EXPECT_TRUE(s.m_bAutoWB);
        EXPECT_FALSE(s.m_bHighISOWarm);  // not a high ISO
        EXPECT_FALSE(s.m_bMaker);
        EXPECT_FALSE(s.m_bColorAverageRowOffset);  // the key, not the maker, decides
        EXPECT_TRUE(s.m_bFIRDisabled);
        EXPECT_EQ(capture.LinesStartingWith("SKIPPING FIR NOISE REDUCTION!").size(), 1u);
        // A flash compensation of -0.5 still counts as flash, while -0.6 in the next block does
        // not.
        EXPECT_TRUE(s.m_bFlash);
        EXPECT_FALSE(s.m_bShortExposure);  // 0.01 s is above 0.005 s
        EXPECT_TRUE(s.m_bLongExposure);    // 10000 us is above 5000 us
    }
    {
        CamdataBuilder b = Plain();
        // The flag word can disable FIR just as its own key does. Skipping the camera matrix
        // leaves the identity, on which the neutral, gains and matrix expected below rest.
        b.Scalar("SkipStepFlags", CamElem::UInt32, FStage2Process::kSkipFIR | FStage2Process::kSkipCameraMatrix);
        Stage2Harness harness(16, 16, b, {{"FLASH", "ON"}, {"FLASHEXPCOMP", "-0.6"}, {"SHUTTER", "0.5"}});
        const FStage2Setup s = harness.Run(0)->Setup();
        EXPECT_TRUE(s.m_bFIRDisabled);
        EXPECT_FALSE(s.m_bFlash);
        EXPECT_TRUE(s.m_bShortExposure);  // up to 0.5 s without the key
        // Stays off although SHUTTER is 0.5 s: this block sets no m_iExpTime, the value that the
        // threshold in the block before was compared with.
        EXPECT_FALSE(s.m_bLongExposure);
        EXPECT_FALSE(s.m_bSingular);
        // The identity's neutral is the white point: gains that bring it to
        // blue's level, and the neutral in the matrix.
        EXPECT_EQ(s.m_cfCameraNeutral, (FColorFloat{1.0, 1.0, 1.0}));
        // Each gain is the largest white point component over the channel's own, so red gets
        // 0.3583 / 0.3127, about 1.146, and blue exactly 1. The matrix diagonal holds the inverse,
        // about 0.873 for red.
        EXPECT_NEAR(s.m_cfChannelGains.R, 0.3583 / 0.3127, 1e-12);
        EXPECT_NEAR(s.m_cfChannelGains.G, 0.3583 / 0.3290, 1e-12);
        EXPECT_NEAR(s.m_cfChannelGains.B, 1.0, 1e-12);
        EXPECT_NEAR(s.m_CameraMatrix.m[0][0], 0.3127 / 0.3583, 1e-12);
        EXPECT_EQ(s.m_CameraMatrix.m[0][1], 0.0);
        EXPECT_EQ(s.m_NoiseParams.m_iDownSampleFactor, 2);
        EXPECT_EQ(s.m_fHighlightRamp, 1.0);
    }
}

TEST(FStage2Process, StepRoadsForkOnTheCaptureISO)
{
    // 400 and 399 lie on the two sides of the fork; the others show that nothing changes further
    // away.
    for (const double iso : {400.0, 399.0, 100.0, 3200.0})
    {
        Stage2Harness harness(16, 16, Plain());
        harness.Request().m_fISO = iso;
        const auto process = harness.Run();
        EXPECT_EQ(process->StepsRun(), iso >= 400.0 ? kHighISORoad : kLowISORoad) << iso;
        EXPECT_EQ(harness.Request().m_Async.m_eState.load(), FAsync::kStateDone) << iso;
        EXPECT_EQ(harness.Request().m_Async.m_fProgress.load(), 1.0) << iso;
        EXPECT_EQ(harness.Request().m_StageResume[0], FIPERequest::kStage2ResumeTag);
        // A finished request keeps its tag and points at the end step; the record is not cleared.
        EXPECT_EQ(harness.Request().m_StageResume[1], FStage2Process::kEndStep);
    }
}

// Word 0 of the record is the tag that makes it valid, word 1 the step to run next, and words 2 to
// 4 the position inside that step.
TEST(FStage2Process, ResumeRecordAndCancel)
{
    // A cancel seen before the first step: the set-up has run, no step has.
    {
        Stage2Harness harness(16, 16, Plain(), {{"CAMMODEL", "TORVA KR20"}});
        harness.Request().m_Async.m_bCancel.store(true);
        const auto process = harness.Run();
        EXPECT_EQ(harness.Request().m_Async.m_eState.load(), FAsync::kStateCancelled);
        EXPECT_EQ(process->StepsRun(), 0u);
        EXPECT_EQ(process->Setup().m_iCameraId, 3);
        // The record is already valid at this point, so a later run can take up the request at
        // step 0.
        EXPECT_EQ(harness.Request().m_StageResume[0], FIPERequest::kStage2ResumeTag);
        EXPECT_EQ(harness.Request().m_StageResume[1], 0u);
        EXPECT_EQ(harness.Request().m_Async.m_fProgress.load(), 0.0);
    }
    // A record at step 10 runs steps 10 to 17 only; words 2 to 4 start each
    // later step at 0.
    {
        Stage2Harness harness(16, 16, Plain());
        uint32_t* resume = harness.Request().m_StageResume;
        resume[0] = FIPERequest::kStage2ResumeTag;
        resume[1] = 10;
        // Leftovers from inside step 10. They must be cleared when that step ends, or step 11
        // would begin part of the way through.
        resume[2] = 7;
        resume[4] = 9;
        const auto process = harness.Run();
        EXPECT_EQ(process->StepsRun(), Mask({10, 11, 12, 13, 15, 16, 17}));
        EXPECT_EQ(resume[2], 0u);
        EXPECT_EQ(resume[4], 0u);
    }
    // A record without the tag starts over; steps 5 and 7 are passed over.
    {
        Stage2Harness harness(16, 16, Plain());
        harness.Request().m_StageResume[1] = 12;
        EXPECT_EQ(harness.Run()->StepsRun(), kLowISORoad);
        Stage2Harness five(16, 16, Plain());
        five.Request().m_StageResume[0] = FIPERequest::kStage2ResumeTag;
        five.Request().m_StageResume[1] = 5;
        // The record decides where to go on, not the ISO: this low-ISO request enters at 5, passes
        // to 6 and follows the high-ISO road from there.
        EXPECT_EQ(five.Run()->StepsRun(), Mask({6, 15, 16, 17}));
    }
    // Stopping before a step leaves the request working at that step.
    {
        Stage2Harness harness(16, 16, Plain());
        const auto process = harness.Run(9);
        EXPECT_EQ(process->StepsRun(), Mask({0, 1, 2, 3, 4, 8}));
        EXPECT_EQ(harness.Request().m_StageResume[1], 9u);
        EXPECT_EQ(harness.Request().m_Async.m_eState.load(), FAsync::kStateWorking);
        // Progress counts the weights of all steps before 9 in the table, whether or not they ran.
        EXPECT_DOUBLE_EQ(harness.Request().m_Async.m_fProgress.load(), FStage2Process::ProgressTable()[9]);
    }
    // A step outside the table is an internal error.
    {
        Stage2Harness harness(16, 16, Plain());
        harness.Request().m_StageResume[0] = FIPERequest::kStage2ResumeTag;
        // Steps are numbered 0 to 17, so 18 is the first one outside.
        harness.Request().m_StageResume[1] = 18;
        try
        {
            harness.Run();
            // Reached only if Run returns. ADD_FAILURE records the failure without throwing, so
            // the handler below does not hide it.
            ADD_FAILURE() << "no assertion";
        }
        catch (const FException& e)
        {
            EXPECT_NE(std::string(e.Why()).find("Test:  0"), std::string::npos) << e.Why();
        }
    }
}

TEST(FStage2Process, WorkPixmapSize)
{
    // The rows for the reduced image, the row offsets, the red ring and the
    // flags of the highlight step.
    EXPECT_EQ(FIPERequestStage2::WorkPixmapRows(336, 256), (335u + 84u * 64u) / 336u + 2u);
    // The reduced image alone would take (3999 + 1000 * 1) / 4000 + 2 = 3 rows. The larger need
    // decides the size; the needs are not added up.
    EXPECT_EQ(FIPERequestStage2::WorkPixmapRows(4000, 4), 5u);  // the red ring and the flag rows
    EXPECT_EQ(FIPERequestStage2::WorkPixmapRows(5472, 3648), (5471u + 1368u * 912u) / 5472u + 2u);
    // 24 bytes of row offset per image row, and 8 to align them.
    EXPECT_EQ(FIPERequestStage2::WorkPixmapRows(16, 240), 2u + 61u);
    // A row of one pixel has 6 bytes, and the offsets need 24 + 8 = 32 bytes: 6 rows, plus 2.
    EXPECT_EQ(FIPERequestStage2::WorkPixmapRows(1, 1), 8u);

    // One row too few must be refused, and exactly the required number must pass.
    for (const int shortBy : {1, 0})
    {
        Stage2Harness harness(64, 64, Plain());
        FPixmapTemplate<FPixelClass48SRGB>& work = *harness.Request().m_pTempData;
        const int rows = work.GetRows();
        // Backs both pixmaps below, which only point into it, so it has to outlive every run that
        // uses them.
        std::vector<FPixelClass48SRGB> small(std::size_t(64) * rows);
        FPixmapTemplate<FPixelClass48SRGB> smaller(small.data(), 64, rows - shortBy, 64 * 6);
        // Has enough rows but one column too few, so it is refused in both rounds.
        FPixmapTemplate<FPixelClass48SRGB> narrower(small.data(), 63, rows, 64 * 6);
        for (FPixmapTemplate<FPixelClass48SRGB>* candidate : {&smaller, &narrower})
        {
            Stage2Harness h(64, 64, Plain());
            h.Request().m_pTempData = candidate;
            h.Pixel(3, 3) = FPixelClass48SRGB{100, 200, 300};
            const auto process = h.Run();
            const bool refused = candidate == &narrower || shortBy > 0;
            EXPECT_EQ(h.Request().m_Async.m_eState.load(), refused ? FAsync::kStateFailed : FAsync::kStateDone);
            if (refused)
            {
                EXPECT_EQ(h.Request().m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
                EXPECT_EQ(std::string(h.Request().m_Async.m_sErrorStr.GetASCIIString()),
                          "FIPEngine2::priProcessStage2 temporary buffer is the wrong size");
                // The size check comes before the record is written, unlike a cancel, which leaves
                // a valid tag behind.
                EXPECT_EQ(h.Request().m_StageResume[0], 0u);  // nothing changed
                EXPECT_EQ(process->StepsRun(), 0u);
            }
        }
    }
}

TEST(FStage2Process, APlainCalibrationKeepsASmoothPictureThroughTheSensorSteps)
{
    // No correction keys, no defects, no specks, a neutral of (1, 1, 1):
    // steps 0 to 4 leave the picture as it is.
    CamdataBuilder b = Plain();
    // Keeps the channel gains at 1; other gains would scale the pixels in step 0.
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
    Stage2Harness harness(24, 20, b);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            harness.Pixel(x, y) = FPixelClass48SRGB{int16_t(x * 100), int16_t(y * 100), int16_t(-x)};
    // Has to be a copy, because the run changes the harness's image in place.
    const std::vector<FPixelClass48SRGB> before = harness.Image();
    // On the low-ISO road step 8 follows step 4, so stopping before 8 ends right after the
    // despeckle.
    EXPECT_EQ(harness.Run(8)->StepsRun(), Mask({0, 1, 2, 3, 4}));
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_TRUE(before[i].R == harness.Image()[i].R && before[i].G == harness.Image()[i].G &&
                    before[i].B == harness.Image()[i].B)
            << i;
}

TEST(FStage2Process, AutomaticResultRules)
{
    // An aperture of 1 leaves the shutter time as the only variable in the brightness.
    Stage2Harness harness(16, 16, Plain(), {{"APERTURE", "1"}});
    auto process = harness.Run(0);
    // Bv = log10(1 / t) * 3.322 - 5 at ISO 100.
    auto withBv = [&](double bv) {
        // The brightness formula solved for t: a Bv of 1 needs 10^(-6 / 3.322), about 0.015627 s.
        // The text keeps six decimals, hence the tolerance of 1e-3 below.
        const double t = std::pow(10.0, -(bv + 5.0) / 3.322);
        harness.Props().SetStrPropValue(FUnicodeStr("SHUTTER"), FUnicodeStr(std::to_string(t).c_str()));
        // Without the tag the next run starts over instead of resuming.
        harness.Request().m_StageResume[0] = 0;
        // Replaces the outer process, so the StoreAutoAdjust calls that follow use the set-up with
        // the new brightness.
        process = harness.Run(0);
        EXPECT_NEAR(process->Setup().m_fBv, bv, 1e-3);
    };
    withBv(1.0);
    process->StoreAutoAdjust(0.5, -0.2, 0.3, 0.1, -3.0, FColorFloat{1.1, 1.0, 0.9});
    // The saturation of -3.0 is dropped at a Bv of 1, while the other four values are stored
    // unchanged.
    EXPECT_EQ(harness.Request().m_fAutoSaturation, 0.0);
    EXPECT_EQ(harness.Request().m_fAutoExposure, 0.5);
    EXPECT_EQ(harness.Request().m_fAutoBlackness, -0.2);
    EXPECT_EQ(harness.Request().m_fAutoContrast, 0.3);
    EXPECT_EQ(harness.Request().m_fAutoHighlight, 0.1);
    // Without the automatic colour flag the colour is (1, 1, 1).
    EXPECT_EQ(harness.Request().m_cfAutoColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
    withBv(2.0);
    process->StoreAutoAdjust(0.0, 0.0, 0.0, 0.0, -3.0, FColorFloat{1.1, 1.0, 0.9});
    // The same -3.0 is kept at a Bv of 2, so the brightness decides, and the limit lies between
    // the two.
    EXPECT_EQ(harness.Request().m_fAutoSaturation, -3.0);
    process->StoreAutoAdjust(0.0, 0.0, 0.0, 0.0, 0.4, FColorFloat{1.1, 1.0, 0.9});
    EXPECT_EQ(harness.Request().m_fAutoSaturation, 0.4);
}
}  // namespace lvtest
