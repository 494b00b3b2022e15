// The set-up values of one stage-2 run: computed once per call, in the order
// FStage2Process::priSetup gives, and read by the steps by these names.
// Every field holds its neutral value until the set-up item that computes it
// has run.
#pragma once

#include "ColorTypes.h"
#include "FColorFloat32.h"
#include "FColorMatrix.h"
#include "FColorSpace.h"
#include "FDriftCorrection.h"
#include "FPostPolyMatrix.h"
#include "FUnicodeStr.h"
#include "NoiseParams.h"

#include <cstdint>

struct FStage2Setup
{
    // Item 1: the camera's maker and the row-offset and drift options.
    bool m_bMaker = false;                   // "CAMMANUF" is "TORVA" or "TORVA.CO"
    bool m_bColorAverageRowOffset = false;   // "UseColorAverageRowOffset", else not the maker
    bool m_bUseSlopeInDrift = false;         // "UseSlopeInDrift", else the maker

    // Item 2: ISO and gains.
    double m_fCaptureISO = 100.0;   // "CaptureISO", else the request's ISO
    bool m_bHighISO = false;        // capture ISO of 400 or more
    double m_fSensorISO = 0.0;      // "SensorISO"; 0 when absent
    double m_fSensorGain = 1.0;     // "SensorISO" / 100, else 1
    double m_fISOGain = 1.0;        // capture ISO / "SensorISO", else / 100
    int32_t m_iBulbFrames = 0;      // "BulbFrameCount"
    bool m_bBulb = false;           // more than one bulb frame
    double m_fAnalogGain = 1.0;     // the ISO gain up to 2 (all of it for a bulb exposure)
    double m_fResidualGain = 1.0;   // ISO gain / analog gain

    // Item 3: the level above black at which each channel clips (scaled by
    // the channel gains at item 20, and per camera by step 3), and the
    // exposure scale of a bulb exposure.
    FColorInt m_iSaturationLevel;
    double m_fExposureScale = 1.0;

    // Item 4.
    double m_fShutter = 0.0;        // seconds
    uint32_t m_uiSkipFlags = 0;     // "SkipStepFlags"
    int m_iCameraId = 1;            // from "CAMMODEL"
    double m_fBv = 0.0;             // brightness value of the scene

    // Item 5: the white-balance name and what it says. On the colour-
    // correction path a name without a correction entry turns from
    // "Daylight" to "Sunlight" or back (item 8) for every later look-up.
    FUnicodeStr m_usWBName;
    bool m_bWarm = false;           // "Tungsten" or "Incandescent"
    bool m_bAutoWB = false;         // "Auto"
    bool m_bHighISOWarm = false;    // high ISO and (warm or auto)

    // Item 6.
    FPixelProc2::NoiseParams m_NoiseParams{};

    // Items 8, 9, 11, 12, 14, 17, 18, 20 and 22: the colour half. After
    // item 20 the camera matrix holds the white balance and the neutral is
    // (1, 1, 1).
    FColorMatrix m_CameraMatrix = FColorMatrix::Identity();  // camera RGB to XYZ, white balance included
    FColorFloat m_cfCameraNeutral{1.0, 1.0, 1.0};
    bool m_bColorCorrectionPath = false;
    bool m_bIlluminantPath = false;
    bool m_bAutoColor = false;      // step 16 reports the computed colour
    bool m_bSingular = false;       // |determinant of the camera matrix| below 0.0001
    double m_fLinearScale = 1.0;    // 1.3 on the colour-correction path
    FColorSpace m_eCCOutputSpace = kColorSpaceSRGB;  // colour-correction path: sRGB or Adobe RGB (1998)
    // Colour-correction path with high-ISO warm light: the camera matrix of
    // daylight, for the matrix blend of step 6 (zero otherwise).
    FColorMatrix m_DaylightMatrix{};
    bool m_bHasDaylightMatrix = false;
    int m_iPresetIndex1 = kNoPreset;
    int m_iPresetIndex2 = kNoPreset;  // chooses the spatial gain table of step 0
    FColorFloat m_cfShadingCompensation{1.0, 1.0, 1.0};
    int m_iAutoWBEstimator = 0;     // item 18: 0 none ran, 1 ComputeAutoWB, 2 ComputeAutoWB2
    double m_fAutoWBSeconds = 0.0;
    FColorFloat m_cfWBGains{1.0, 1.0, 1.0};       // 1 / neutral x "FnumberGainFact" (step 6's gains)
    FColorFloat m_cfChannelGains{1.0, 1.0, 1.0};  // applied by the row correction
    // Step 10's divisor of the FIR road (FIR on, matrix not singular): the
    // sum of the second row of the camera-to-RIMM matrix; 1 otherwise. Step
    // 11 scales back by it.
    float m_fYNorm = 1.0f;

    // Item 10.
    uint32_t m_uiUsePreComputedDrift = 0;

    // Item 13 (sensor): the dark level of the drift and its difference from
    // the other two channels, the dark gain correction g (the camera matrix
    // is multiplied by diag(g)) and the polynomial colour correction of the
    // row correction, with the bulb curvature on its diagonal.
    FColorFloat m_cfDriftLevel;
    FColorFloat m_cfDriftDelta;
    FColorFloat m_cfDarkGainCorrection{1.0, 1.0, 1.0};
    FPixelProc2::FPostPolyMatrix m_PostPoly;

    // Item 15 (sensor): the kept area of the sensor (the working image) and
    // the exposed area in working-image coordinates (moved by minus the kept
    // area's corner, not clipped); the dark drift of the shields; the black
    // level subtracted from every pixel and the channel means after it.
    FRect m_KeepArea;
    FRect m_ActiveArea;
    uint32_t m_uiMovieDriftCorrection = 0;  // "EnableMovieDriftCorrection"
    FPixelProc2::FDriftCorrection<FColorFloat> m_Drift;
    FColorInt m_iBlack;
    FColorFloat m_cfChannelMeans;

    // Item 16.
    bool m_bFlash = false;          // "FLASH" is "ON" with "FLASHEXPCOMP" of -0.5 or more
    bool m_bShortExposure = false;  // shutter up to "MaxConstrainTime" (0.5 s)

    // Item 19.
    bool m_bFIRDisabled = false;    // "FIR_DisableStep" or skip bit 22

    // Item 21.
    bool m_bLongExposure = false;   // bulb, or longer than "DespeckleExpTimeThresh"

    // Item 23: values derived for the steps (aG analog gain, L linear scale).
    FColorFloat m_cfAnalogChannelGains{1.0, 1.0, 1.0};        // channel gains x aG
    FColorFloat m_cfLinearAnalogChannelGains{1.0, 1.0, 1.0};  // channel gains x aG x L
    double m_fLinearAnalogGain = 1.0;      // L x aG
    int m_iLinearAnalogGainTenths = 10;    // integer part of 10 x aG x L
    int m_iISOGainTenths = 10;             // integer part of 10 x ISO gain
    double m_fTwoThirdsISOGain = 2.0 / 3.0;
    bool m_bCameraId1Or3 = true;
    bool m_bCameraId6Or8 = false;
    double m_fTotalGain = 1.0;             // ISO gain x sensor gain
    float m_fAnalogGainSquared = 1.0f;
    float m_fSensorGainSquared = 1.0f;
    FColorFloat32 m_cfChannelGainsSquared{1.0f, 1.0f, 1.0f};
    double m_fHighlightRamp = 1.0;         // 1 + (L - 1) x (1.5 - shutter)

    static constexpr int kNoPreset = 100;
};
