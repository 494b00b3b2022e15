// Engine request of kind 3: applies the tone, local-tone and output curves,
// saturation and sharpening to the stage-3 image and renders it into the
// output colour space.
#pragma once

#include "FColorSpace.h"
#include "FIPERequest.h"
#include "FPixmap.h"

class FCamdata;

class FIPERequestStage4 : public FIPERequest
{
public:
    int32_t Type() const override { return kStage4; }

    const FPixmapTemplate<FPixelClass48SRGB>* m_pStage3Image = nullptr;       // in
    const FPixmapTemplate<FPixelClass16SMono>* m_pStage3ImageL = nullptr;     // in
    const FPixmapTemplate<FPixelClass16SMono>* m_pStage3ImageRtnx = nullptr;  // in
    FCamdata* m_pCambData = nullptr;               // in; not used by stage 4
    const short* m_pToneLUT = nullptr;             // in: red, green, blue curves of 65536 entries
    const short* m_pRtnxLUT = nullptr;             // in: local-tone curve of 65536 entries
    const unsigned short* m_pGammaLUT = nullptr;   // in: output curve of 65536 entries
    FColorSpace m_eOutColorSpace = kColorSpaceSRGB;  // in
    double m_fSharpness = 0.0;                     // in
    double m_fSaturation = 0.0;                    // in
    FPixmap* m_pOutImage = nullptr;                // in: receives the rendered result
    bool m_bROMMSpace = false;                     // in
    uint32_t m_uiPipeFlags = 0;                    // in: carried
};
