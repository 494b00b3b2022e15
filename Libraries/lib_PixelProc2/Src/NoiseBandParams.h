// The noise parameters a band of a noise pass reads from its extra argument.
#pragma once

#include "DoThreadedPix.h"
#include "NoiseParams.h"
#include "PixmapChecks.h"

namespace FPixelProc2
{
// The parameters of the band's NoiseBandArgs; refused when either is missing.
inline const NoiseParams& BandParams(const FThreadedPixBand* band, const char* function)
{
    const auto* args = static_cast<const NoiseBandArgs*>(band->m_pExtra);
    if (args == nullptr || args->m_pParams == nullptr)
        RefuseInput(function, "no noise parameters.");
    return *args->m_pParams;
}
} // namespace FPixelProc2
