// Engine request of kind 1: stage 2 of the raw development. It works in place
// on the stage-1 image: sensor corrections, noise reduction, colour transform
// into ROMM RGB, the local-tone luminance image and the automatic adjustment
// values. It records its step in m_StageResume after every step, so that a
// cancelled stage 2 submitted again goes on at the recorded step.
#pragma once

#include "ColorTypes.h"
#include "FColorSpace.h"
#include "FIPERequest.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

#include <cstdint>
#include <functional>

class FCamdata;
class FICacheObject;
class FPropList;

class FIPERequestStage2 : public FIPERequest
{
public:
    int32_t Type() const override { return kStage2; }
    // Releases m_pRtnxObject and m_pPreMatObject when no one took them over.
    ~FIPERequestStage2() override;

    // The rows that the work pixmap (m_pTempData, as wide as the image, row
    // bytes columns x 6) must have for an image of `cols` x `rows`: enough
    // for the reduced image of the large chroma blur ((cols + 3) / 4 x
    // (rows + 3) / 4 pixels) after two scratch rows, for the five-row ring
    // of the red sharpening, for one 24-byte row offset per image row after
    // two rows (with 8 bytes more, so that the offsets can start at an
    // address fit for doubles), and for three pixel rows followed by eight
    // rows of one flag byte per column. Stage 2 refuses a smaller work
    // pixmap.
    static uint32_t WorkPixmapRows(uint32_t cols, uint32_t rows)
    {
        const uint64_t c = cols == 0 ? 1 : cols;
        const uint64_t rowBytes = 6 * c;
        const uint64_t reduced = (c - 1 + ((c + 3) / 4) * ((uint64_t{rows} + 3) / 4)) / c + 2;
        const uint64_t offsets = 2 + (24 * uint64_t{rows} + 8 + rowBytes - 1) / rowBytes;
        const uint64_t flags = (3 * rowBytes + 8 * c + rowBytes - 1) / rowBytes;
        uint64_t needed = 5;
        for (uint64_t n : {reduced, offsets, flags})
            needed = n > needed ? n : needed;
        return needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
    }

    // The working image: the stage-1 result, processed in place.
    FPixmapTemplate<FPixelClass48SRGB>* m_pStage1Image = nullptr;
    // Same size; receives the image before the colour matrix, which the FIR
    // noise filter reads: the caller's, or, when null, the one that
    // m_MakePreMatImage makes when the colour transform first writes it, so
    // that its memory is not taken on the roads that never write it (high
    // ISO, the filter turned off) nor before the colour transform.
    FPixmapTemplate<FPixelClass48SRGB>* m_pStage2PreMatImage = nullptr;
    // Makes an image of the working image's size, on the engine's thread;
    // null when the memory cannot be had (stage 2 then fails with
    // kErrOutOfMemory). Like m_MakeRtnxImage, it may leave the cache block
    // that holds the image in m_pPreMatObject. Empty: the colour transform
    // keeps no copy and the filter is skipped.
    std::function<FPixmapTemplate<FPixelClass48SRGB>*()> m_MakePreMatImage;
    FICacheObject* m_pPreMatObject = nullptr;
    FPropList* m_pCaptureProps = nullptr;     // the raw file's capture properties
    int32_t m_iExpTime = 0;                   // microseconds ("EXPTIME")
    double m_fAperture = 0.0;                 // f-number ("APERTURE")
    FCamdata* m_pCambData = nullptr;          // camera calibration data
    FPixmapTemplate<FPixelClass48SRGB>* m_pTempData = nullptr;  // work pixmap
    double m_fISO = 100.0;                    // "ISO"
    FColorFloat m_cfWBGains;                  // caller's camera neutral; green <= 0: none
    // The local-tone image, out: the caller's, or, when null, the one that
    // m_MakeRtnxImage makes when the local-tone step first writes it, so that
    // its memory is not taken while the noise filters run, the peak of the
    // stage.
    FPixmapTemplate<FPixelClass16SMono>* m_pRtnxImage = nullptr;
    // Makes a local-tone image of the working image's size, on the engine's
    // thread; null when the memory cannot be had (stage 2 then fails with
    // kErrOutOfMemory). It may leave the cache block that holds the image
    // in m_pRtnxObject, whose reference the request keeps until the caller
    // takes it over.
    std::function<FPixmapTemplate<FPixelClass16SMono>*()> m_MakeRtnxImage;
    FICacheObject* m_pRtnxObject = nullptr;
    double m_fAutoExposure = 0.0;             // out
    double m_fAutoBlackness = 0.0;            // out
    double m_fAutoContrast = 0.0;             // out
    double m_fAutoHighlight = 0.0;            // out
    double m_fAutoSaturation = 0.0;           // out
    double m_fRetinexGain = 0.0;              // out
    FColorFloat m_cfAutoColorAdjust{1.0, 1.0, 1.0};  // out
    FColorSpace m_eOutColorSpace = kColorSpaceSRGB;  // carried, not read
    FUnicodeStr m_usWBDesc;                   // user's white balance; empty: the file's
    FColorInt m_iSaturationLevel;             // from stage 1
    FColorInt m_iDarkShieldLevel;             // from stage 1
    bool m_bROMMSpace = false;                // out: the result is ROMM RGB
    double m_fChromaNoise = 0.0;              // 0 to 1
    double m_fLumaNoise = 0.0;                // 0 to 1
    uint32_t m_uiPipeFlags = 0;               // carried, not read
};
