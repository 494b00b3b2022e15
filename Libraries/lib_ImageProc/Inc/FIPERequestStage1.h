// Engine request of kind 0: linearises the raw sensor image and subtracts the
// dark frame into the output image, and reports the linearised saturation and
// dark-shield levels.
#pragma once

#include "ColorTypes.h"
#include "FIPERequest.h"
#include "FPixmap.h"

class FCamdata;

class FIPERequestStage1 : public FIPERequest
{
public:
    int32_t Type() const override { return kStage1; }

    const FPixmapTemplate<FPixelClass48RGB>* m_pRawImage = nullptr;   // in: the raw sensor image
    const FPixmapTemplate<FPixelClass48RGB>* m_pDarkImage = nullptr;  // in: the dark frame, same size
    FCamdata* m_pCambData = nullptr;                                  // in: camera calibration data
    FPixmapTemplate<FPixelClass48SRGB>* m_pOutImage = nullptr;        // in: receives the result
    FColorInt m_iSaturationLevel;   // out: "RawSaturationLevel" through the linearisation curves
    FColorInt m_iDarkShieldLevel;   // out: mean of the shielded dark area, linearised
};
