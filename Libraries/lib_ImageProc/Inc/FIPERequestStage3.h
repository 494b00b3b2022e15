// Engine request of kind 2: crops, scales and rotates the stage-2 image and
// its local-tone plane to the requested view, and makes the high-passed
// luminance plane of the result.
#pragma once

#include "ColorTypes.h"
#include "FIPERequest.h"
#include "FPixmap.h"

class FCamdata;

class FIPERequestStage3 : public FIPERequest
{
public:
    int32_t Type() const override { return kStage3; }

    const FPixmapTemplate<FPixelClass48SRGB>* m_pStage2Image = nullptr;      // in
    const FPixmapTemplate<FPixelClass16SMono>* m_pStage2ImageRtnx = nullptr; // in: local-tone plane
    FSize m_OutSize;             // in: output width and height
    FRect m_CropRect;            // in: crop in the oriented full image
    uint32_t m_uiRotation = 0;   // in: 0, 90, 180 or 270 degrees
    double m_fISO = 0.0;         // in: the capture's ISO value
    FSize m_InSize;              // in: stage-2 size in output orientation
    FCamdata* m_pCambData = nullptr;                                   // in
    FPixmapTemplate<FPixelClass48SRGB>* m_pTempData = nullptr;         // in: work buffer, required
    FPixmapTemplate<FPixelClass48SRGB>* m_pOutImage = nullptr;         // in: receives the colour image
    FPixmapTemplate<FPixelClass16SMono>* m_pOutImageL = nullptr;       // in: receives the luminance
    FPixmapTemplate<FPixelClass16SMono>* m_pOutImageRtnx = nullptr;    // in: receives the local-tone plane
    bool m_bROMMSpace = false;   // in: the stage-2 image is ROMM RGB (else sRGB); carried
    uint32_t m_uiPipeFlags = 0;  // in: carried
};
