// The local tone (step 15) and the automatic adjustment (step 16) of
// stage 2: the log gain of the fill light over the exposed area, repeated
// at its edges into the rest of the local-tone image, and the automatic
// values proposed from the developed working image.
#include "FStage2Process.h"

#include "CalculateAutoAdjustSettings.h"
#include "EngineUtil.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestStage2.h"
#include "GlobalLUTs.h"
#include "RetinexLogGain.h"

#include <algorithm>
#include <cstring>

FRect FStage2Process::priExposedArea(int cols, int rows, int minSide) const
{
    const FRect& active = m_Setup.m_ActiveArea;
    const FRect area{std::clamp(active.left, 0, cols), std::clamp(active.top, 0, rows),
                     std::clamp(active.right, 0, cols), std::clamp(active.bottom, 0, rows)};
    if (area.right - area.left < minSide || area.bottom - area.top < minSide)
        return FRect{0, 0, cols, rows};
    return area;
}

bool FStage2Process::priRetinexGain()
{
    FPixmapTemplate<FPixelClass48SRGB>& image = *m_r.m_pStage1Image;
    const int cols = image.GetCols();
    const int rows = image.GetRows();
    if (cols <= 2 || rows <= 2)
        throw FExceptionPixelProc2(kRetinexTooSmallText);
    if (m_r.m_pRtnxImage == nullptr)
    {
        // Made only now: the noise filters before, the peak of the stage's
        // memory, run without it.
        FPixmapTemplate<FPixelClass16SMono>* made = m_r.m_MakeRtnxImage();
        if (made == nullptr || made->GetCols() != cols || made->GetRows() != rows)
        {
            m_r.m_Async.Fail(FAsync::kErrOutOfMemory, kRtnxMemoryText);
            return false;
        }
        m_r.m_pRtnxImage = made;
    }
    FPixmapTemplate<FPixelClass16SMono>& tone = *m_r.m_pRtnxImage;

    // Views of the exposed area in both images, over their own rows.
    // A local tone needs at least 2 columns and rows.
    const FRect area = priExposedArea(cols, rows, 2);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const FPixmapTemplate<FPixelClass48SRGB> colourView(image.GetPixelRow(area.top) + area.left, width, height,
                                                        image.GetRowBytes());
    FPixmapTemplate<FPixelClass16SMono> toneView(tone.GetPixelRow(area.top) + area.left, width, height,
                                                 tone.GetRowBytes());
    const double gain =
        FPixelProc2::GenerateRetinexLogGain(&colourView, &toneView, m_Setup.m_fShutter, m_r.m_fAperture,
                                            EngineUtil::TruncToInt(m_r.m_fISO), &m_r.m_Async.m_bCancel);
    // A cancelled pass leaves the step to run again.
    if (gain == 0.0 && m_r.m_Async.m_bCancel.load())
        return false;
    m_r.m_fRetinexGain = gain;

    // Outside the area each row repeats its edge values, and the rows above
    // and below repeat its first and last rows.
    for (int y = area.top; y < area.bottom; ++y)
    {
        FPixelClass16SMono* row = tone.GetPixelRow(y);
        std::fill(row, row + area.left, row[area.left]);
        std::fill(row + area.right, row + cols, row[area.right - 1]);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(cols) * sizeof(FPixelClass16SMono);
    for (int y = 0; y < area.top; ++y)
        std::memcpy(tone.GetRow(y), tone.GetRow(area.top), rowBytes);
    for (int y = area.bottom; y < rows; ++y)
        std::memcpy(tone.GetRow(y), tone.GetRow(area.bottom - 1), rowBytes);
    return true;
}

bool FStage2Process::priAutoAdjust()
{
    double exposure = 0.0;
    double contrast = 0.0;
    double shadow = 0.0;
    double highlight = 0.0;
    double saturation = 0.0;
    FColorFloat colour{1.0, 1.0, 1.0};
    FPixelProc2::CalculateAutoAdjustSettings(m_r.m_pStage1Image, *FPixelProc2::GetCubeRootLUT(),
                                             *FPixelProc2::GetCubeExpLUT(), m_r.m_fRetinexGain, exposure, contrast,
                                             shadow, highlight, saturation, colour);
    StoreAutoAdjust(exposure, shadow, contrast, highlight, saturation, colour);
    return true;
}
