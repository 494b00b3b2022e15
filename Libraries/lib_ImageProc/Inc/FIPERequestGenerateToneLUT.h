// Engine request of kind 4: builds the three final tone curves from the
// user's settings.
#pragma once

#include "ColorTypes.h"
#include "FIPERequest.h"
#include "FPixmap.h"

class FIPERequestGenerateToneLUT : public FIPERequest
{
public:
    int32_t Type() const override { return kGenerateToneLUT; }

    double m_fExposure = 0.0;              // in
    double m_fBlackness = 0.0;             // in
    double m_fContrast = 0.0;              // in
    double m_fHighlight = 0.0;             // in
    FColorFloat m_cfColorGain;             // in
    double m_fContrastCompensation = 0.0;  // in: added to the contrast
    double m_fISO = 0.0;                   // in
    bool m_bNeutralMode = false;           // in
    short* m_pToneLUT = nullptr;           // in: receives three curves of 65536 entries
    FPixmapTemplate<FPixelClass48SRGB>* m_pStage3Image = nullptr;  // in: carried, not used
    uint32_t m_uiPipeFlags = 0;            // in: carried
};
