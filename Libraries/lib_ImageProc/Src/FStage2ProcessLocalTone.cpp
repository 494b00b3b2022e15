// The local tone (step 15) and the automatic adjustment (step 16) of
// stage 2. Not built yet: the local-tone image is flat (log gain 0 in every
// pixel, so the fill light changes nothing) and the automatic values are
// neutral.
#include "FStage2Process.h"

#include "FIPERequestStage2.h"

#include <cstring>

bool FStage2Process::priRetinexGain()
{
    FPixmapTemplate<FPixelClass16SMono>& tone = *m_r.m_pRtnxImage;
    const std::size_t rowBytes = static_cast<std::size_t>(tone.GetCols()) * sizeof(FPixelClass16SMono);
    for (int y = 0; y < tone.GetRows(); ++y)
        std::memset(tone.GetRow(y), 0, rowBytes);
    m_r.m_fRetinexGain = 0.0;
    return true;
}

bool FStage2Process::priAutoAdjust()
{
    StoreAutoAdjust(0.0, 0.0, 0.0, 0.0, 0.0, FColorFloat{1.0, 1.0, 1.0});
    return true;
}
