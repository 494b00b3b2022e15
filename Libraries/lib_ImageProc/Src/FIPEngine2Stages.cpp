// The engine's procedures for stages 1, 3 and 4 and the tone curves, and
// free rotation. Each asserts the inputs its request must carry, reads its
// tuning by name from the calibration block (a default for each absent
// key), calls the pixel functions and ends by setting the request's state.
#include "FIPEngine2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "CambUtils.h"
#include "CropSizeRotate.h"
#include "DoThreadedPix.h"
#include "EngineUtil.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestRotate.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"
#include "FToneCurveSettings.h"
#include "GlobalLUTs.h"
#include "Linearize.h"
#include "ProcessToOutput.h"
#include "Rotate.h"
#include "ToneLUT.h"

using EngineUtil::FiniteOrZero;
using FPixelProc2::FCLUT;
using FPixelProc2::FLUTTemplate;

namespace
{
// One entry for each 16-bit value. A colour table holds three such runs back to back, so a
// caller's tone buffer must have room for 3 * 65536 = 196608 shorts.
constexpr unsigned int kTableEntries = 65536;

// Stage 1 reports its progress every this many rows.
constexpr unsigned int kProgressRows = 50;

// The state is stored last because the submitter may delete the request as soon as it sees an end
// state; nothing may touch the request after this call. A cancelled request keeps the progress it
// had reached.
void Finish(FIPERequest* r, FAsync::State state)
{
    if (state == FAsync::kStateDone)
        r->m_Async.m_fProgress.store(1.0);
    r->m_Async.m_eState.store(state);
}

// --- Stage 1 -------------------------------------------------------------------

struct Stage1Pass
{
    // The bands read raw and dark and write out at the same row and column, so the dark frame has
    // to cover every pixel of the output.
    const FPixmapTemplate<FPixelClass48RGB>* raw;
    const FPixmapTemplate<FPixelClass48RGB>* dark;
    FPixmapTemplate<FPixelClass48SRGB>* out;
    const FCLUT* curves;                // may be null
    const FPixelClass48SRGB* offsets;  // may be null
    unsigned int firstRow;              // of the pass
    unsigned int rows;                  // of the image
    std::atomic<unsigned int>* done;    // rows finished by all bands
    std::atomic<double>* progress;
};

// Adds finished rows and raises the progress to their share of the image.
void ReportRows(const Stage1Pass& pass, unsigned int rows)
{
    // fetch_add returns the count before the addition, so adding the rows again gives this band's
    // own total, even when other bands report at the same moment.
    const unsigned int done = pass.done->fetch_add(rows) + rows;
    const double progress = double(done) / double(pass.rows);
    double shown = pass.progress->load();
    // Progress only rises here. A failed exchange reloads the shown value, so a band that computed
    // 0.50 leaves the loop when another has already stored 0.55.
    while (shown < progress && !pass.progress->compare_exchange_weak(shown, progress))
    {
    }
}

// Band rows count from the start of the pass, not of the image: with firstRow 400, band row 0 is
// image row 400. The band's last row is inclusive.
void Stage1Band(FThreadedPixBand* band)
{
    const Stage1Pass& pass = *static_cast<const Stage1Pass*>(band->m_pArg1);
    const int cols = pass.out->GetCols();
    unsigned int unreported = 0;
    for (unsigned int i = band->m_uiFirstRow; i <= band->m_uiLastRow; ++i)
    {
        // The count goes up before the row is made, so a report is sent as the 50th row begins.
        // Fewer than 50 rows left at the end of a band go unreported; on a normal end Finish sets
        // the progress to 1.0.
        if (++unreported == kProgressRows)
        {
            ReportRows(pass, unreported);
            unreported = 0;
        }
        const int row = static_cast<int>(pass.firstRow + i);
        const FPixelClass48RGB* dark = pass.dark->GetPixelRow(row);
        const FPixelClass48RGB* raw = pass.raw->GetPixelRow(row);
        FPixelClass48SRGB* out = pass.out->GetPixelRow(row);
        if (pass.offsets != nullptr)
            FPixelProc2::LinearizeAndDarkSubtractRow(dark, raw, cols, pass.curves, out, pass.offsets);
        else
            FPixelProc2::LinearizeAndDarkSubtractRow(dark, raw, cols, pass.curves, out);
    }
}

// The dark column offsets when "RawOffsetSourceRows" names a valid range of
// rows (first, last, step): the last row inside the image, the first not
// after it, a step of at least 1. Otherwise none, with a diagnostic.
std::unique_ptr<FPixelClass48SRGB[]> DarkColumnOffsets(const FIPERequestStage1& r)
{
    static const char* const kKey = "RawOffsetSourceRows";
    const unsigned int three = 3;
    // When no matrix is found the function returns without a diagnostic; the message is kept for a
    // range that is present but invalid.
    const FCamMatrix* rows = r.m_pCambData->FindMatrix(kKey, FCamMatrix::kUInt32, 1, &three);
    if (rows == nullptr)
        return nullptr;
    const auto* values = static_cast<const uint32_t*>(rows->GetData());
    const uint32_t first = values[0];
    const uint32_t last = values[1];
    const uint32_t step = values[2];
    const auto imageRows = static_cast<uint32_t>(r.m_pOutImage->GetRows());
    // Checking last against the image and first against last bounds both. With 100 rows, {0, 99,
    // 1} passes while {0, 100, 1} and {5, 4, 1} are refused.
    if (last >= imageRows || first > last || step == 0)
    {
        FDebugPrintf("Camdata raw offset row parameters '%s' invalid.\n", kKey);
        return nullptr;
    }
    const unsigned int shift = FPixelProc2::GetUint32FromCamfile("RawOffsetFilterShift", r.m_pCambData);
    auto offsets = std::make_unique<FPixelClass48SRGB[]>(static_cast<std::size_t>(r.m_pOutImage->GetCols()));
    // Because last lies inside the image, a step as long as the image already leads past it from
    // any first row, so the cap loses no row and keeps the cast to int in range. The shift cap of
    // 62 stays below the width of a 64-bit integer.
    FPixelProc2::PrepareDarkColumnOffsets(r.m_pDarkImage, offsets.get(), static_cast<int>(first),
                                          static_cast<int>(last), static_cast<int>(std::min<uint32_t>(step, imageRows)),
                                          static_cast<int>(std::min(shift, 62u)));
    return offsets;
}

// The saturation level and the mean of the dark frame's shielded area,
// through the linearisation curves when there are any.
void Stage1Levels(FIPERequestStage1& r, const FCLUT* curves)
{
    // Both levels are cleared first, so each early return below leaves the pair at zero. They are
    // set together or not at all.
    r.m_iSaturationLevel = FColorInt{};
    r.m_iDarkShieldLevel = FColorInt{};
    const FColorInt saturation = FPixelProc2::GetFColorInt16FromCamfile("RawSaturationLevel", r.m_pCambData);
    if (saturation == FColorInt{})
        return;

    // The shield area in the coordinates of the kept image, clipped to it.
    const FRect keep = FPixelProc2::GetRectFromCamfile("KeepImageArea", r.m_pCambData);
    const FRect shield = FPixelProc2::GetRectFromCamfile("DarkShieldTop", r.m_pCambData);
    const FPixmapTemplate<FPixelClass48RGB>& dark = *r.m_pDarkImage;
    // The subtraction is done in 64 bits so that extreme calibration values cannot overflow an
    // int. With keep.left 100, a shield from 90 to 140 becomes columns 0 to 40; a shield wholly
    // outside the image collapses to an empty range.
    const auto clip = [](int64_t v, int64_t hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    const int left = clip(int64_t(shield.left) - keep.left, dark.GetCols());
    const int right = clip(int64_t(shield.right) - keep.left, dark.GetCols());
    const int top = clip(int64_t(shield.top) - keep.top, dark.GetRows());
    const int bottom = clip(int64_t(shield.bottom) - keep.top, dark.GetRows());

    FColorInt mean;
    // An empty area skips the averaging, which also keeps the pixel count n from being a zero
    // divisor.
    if (top < bottom && left < right)
    {
        int64_t sum[3] = {0, 0, 0};
        for (int y = top; y < bottom; ++y)
        {
            const FPixelClass48RGB* row = dark.GetPixelRow(y);
            for (int x = left; x < right; ++x)
            {
                sum[0] += row[x].R;
                sum[1] += row[x].G;
                sum[2] += row[x].B;
            }
        }
        const double n = double(right - left) * double(bottom - top);
        // Adding 0.5 before the cast rounds to the nearest integer, as the sums are never
        // negative: a mean of 1000.6 becomes 1001.
        mean = FColorInt{static_cast<int>(sum[0] / n + 0.5), static_cast<int>(sum[1] / n + 0.5),
                         static_cast<int>(sum[2] / n + 0.5)};
    }
    if (mean == FColorInt{})
        return;
    if (curves == nullptr)
    {
        r.m_iDarkShieldLevel = mean;
        r.m_iSaturationLevel = saturation;
        return;
    }
    // The levels must be on the same scale as the linearised pixels, so each channel's mean and
    // saturation are looked up in that channel's own curve.
    r.m_iDarkShieldLevel = FColorInt{curves->Red(mean.R), curves->Green(mean.G), curves->Blue(mean.B)};
    r.m_iSaturationLevel = FColorInt{curves->Red(saturation.R), curves->Green(saturation.G), curves->Blue(saturation.B)};
}

// --- Stage 3 -------------------------------------------------------------------

// The active area in the coordinates of the stage-2 image: the whole image
// when the calibration has none, else the area moved by the kept area's
// corner and clipped to the image. An empty area is refused.
FRect ActiveArea(const FIPERequestStage3& r)
{
    const FPixmap& image = *r.m_pStage2Image;
    const FRect whole{0, 0, image.GetCols(), image.GetRows()};
    const unsigned int four = 4;
    if (r.m_pCambData->FindMatrix("ActiveImageArea", FCamMatrix::kInt32, 1, &four) == nullptr)
        return whole;
    // With the kept corner at column 64, an active left edge of 80 becomes column 16 of the
    // stage-2 image. The differences are taken in 64 bits and then clipped, so an area reaching
    // outside the image is cut at its edge.
    const FRect keep = FPixelProc2::GetRectFromCamfile("KeepImageArea", r.m_pCambData);
    const FRect active = FPixelProc2::GetRectFromCamfile("ActiveImageArea", r.m_pCambData);
    const auto clip = [](int64_t v, int hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    const FRect area{clip(int64_t(active.left) - keep.left, whole.right),
                     clip(int64_t(active.top) - keep.top, whole.bottom),
                     clip(int64_t(active.right) - keep.left, whole.right),
                     clip(int64_t(active.bottom) - keep.top, whole.bottom)};
    // The throw reaches priHandleRequest, which ends the request with kErrInternalError.
    if (area.left >= area.right || area.top >= area.bottom)
        throw FExceptionPixelProc2("FIPEngine2::priProcessStage3: the active image area is empty.");
    return area;
}

constexpr double kDefaultGreenWeight = 0.001;
constexpr int kDefaultGreenHighLimit = 200;
constexpr int kDefaultGreenLowLimit = -120;
constexpr uint32_t kSkipGreenFilter = 2;  // bit 1 of "SkipStepFlags"
constexpr double kGreenFilterMaxISO = 3200.0;

// --- Stage 4 -------------------------------------------------------------------

// The saturation matrix: every row sums to 1, the diagonal 1 + s/3.
FColorMatrix SaturationMatrix(double s)
{
    // The off-diagonal pair takes away what the diagonal adds, so equal channels stay equal and
    // grey is kept. For s = 0.6 a row holds 1.2, -0.1 and -0.1; s = 0 gives the identity, and s =
    // -2 makes every entry 1/3, which averages the channels.
    FColorMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = i == j ? 1.0 + s / 3.0 : -s / 6.0;
    return m;
}
} // namespace

void FIPEngine2::priProcessStage1(FIPERequestStage1* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pCambData != nullptr);
    FASSERT(r->m_pDarkImage != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pRawImage != nullptr);

    r->m_Async.m_fProgress.store(0.0);
    uint32_t* resume = r->m_StageResume;
    // Without the stage-1 tag the record belongs to no earlier stage-1 run, and the work starts at
    // row 0. Entry 2 holds the next row to make.
    if (resume[0] != FIPERequest::kStage1ResumeTag)
    {
        resume[0] = FIPERequest::kStage1ResumeTag;
        resume[1] = 0;
        resume[2] = 0;
    }

    const std::unique_ptr<FCLUT> curves = FPixelProc2::CreateCLUTFromCamfile("LinLUTs", r->m_pCambData);
    FPixelProc2::PrepareLinearizeAndDarkSubtract(r->m_pDarkImage, r->m_pRawImage, curves.get(), r->m_pOutImage);
    const std::unique_ptr<FPixelClass48SRGB[]> offsets = DarkColumnOffsets(*r);

    // The rows from the one the resume record names, on bands; each band
    // reports every 50 of its rows.
    const auto rows = static_cast<unsigned int>(r->m_pOutImage->GetRows());
    // The test also keeps rows - resume[2] from wrapping below zero. The done count starts at the
    // resume row so that progress covers the whole image: resuming at row 400 of 1000, the first
    // report of 50 rows shows 0.45.
    if (resume[2] < rows)
    {
        std::atomic<unsigned int> done{resume[2]};
        Stage1Pass pass{r->m_pRawImage, r->m_pDarkImage, r->m_pOutImage, curves.get(), offsets.get(),
                        resume[2],     rows,           &done,          &r->m_Async.m_fProgress};
        // Each row is made on its own: fine bands.
        FPixelProc2::DoThreadedPix(&Stage1Band, &pass, nullptr, rows - resume[2], nullptr, FPixelProc2::kFineBands);
    }
    // The record moves on only after the whole pass; a pass left by an exception keeps its old
    // starting row.
    resume[2] = rows;

    Stage1Levels(*r, curves.get());
    // The cancel flag is read once, after the rows and levels are finished. A request that ends
    // cancelled therefore has a full resume record, and running it again skips the row pass and
    // only works out the levels.
    Finish(r, r->m_Async.m_bCancel.load() ? FAsync::kStateCancelled : FAsync::kStateDone);
}

void FIPEngine2::priProcessStage3(FIPERequestStage3* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pCambData != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pOutImageL != nullptr);
    FASSERT(r->m_pOutImageRtnx != nullptr);
    FASSERT(r->m_pStage2ImageRtnx != nullptr);
    FASSERT(r->m_pStage2Image != nullptr);
    FASSERT(r->m_pTempData != nullptr);

    const FLUTTemplate<short>* cubeRoot = FPixelProc2::GetCubeRootLUT();
    const FRect active = ActiveArea(*r);

    double weight = FPixelProc2::GetFloatFromCamfile("GreenWeight", r->m_pCambData);
    int highLimit = FPixelProc2::GetInt32FromCamfile("GreenHighLimit", r->m_pCambData);
    int lowLimit = FPixelProc2::GetInt32FromCamfile("GreenLowLimit", r->m_pCambData);
    // Only three zeros together count as unset. A calibration that gives any one of them keeps all
    // three as read, so a weight of 0 with a nonzero limit stays 0.
    if (highLimit == 0 && lowLimit == 0 && weight == 0.0)
    {
        weight = kDefaultGreenWeight;
        highLimit = kDefaultGreenHighLimit;
        lowLimit = kDefaultGreenLowLimit;
    }
    // This has to follow the defaults: a weight zeroed earlier could meet two zero limits and be
    // replaced by 0.001. An ISO of exactly 3200 already clears the weight.
    if ((FPixelProc2::GetUint32FromCamfile("SkipStepFlags", r->m_pCambData) & kSkipGreenFilter) != 0 ||
        r->m_fISO >= kGreenFilterMaxISO)
        weight = 0.0;

    // One call makes both the colour image and its L image, and returns the scale that the
    // high-pass filter below needs.
    const double scale =
        FPixelProc2::CropSizeRotateMore(r->m_pStage2Image, active, r->m_InSize, r->m_OutSize, r->m_CropRect,
                                        r->m_uiRotation, cubeRoot, r->m_pOutImage, r->m_pOutImageL, weight, highLimit,
                                        lowLimit);
    // The filter works in place on the L image, so it must run after the call above has filled it.
    FPixelProc2::HiPassFilterMono(r->m_pOutImageL, scale);
    // The Rtnx image gets the same active area, sizes, crop and rotation as the colour image, so
    // that the two line up when stage 4 combines them.
    FPixelProc2::CropSizeRotateMono(r->m_pStage2ImageRtnx, active, r->m_InSize, r->m_OutSize, r->m_CropRect,
                                    r->m_uiRotation, r->m_pOutImageRtnx);
    Finish(r, FAsync::kStateDone);
}

void FIPEngine2::priProcessStage4(FIPERequestStage4* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pStage3Image != nullptr);
    FASSERT(r->m_pStage3ImageL != nullptr);
    FASSERT(r->m_pStage3ImageRtnx != nullptr);
    FASSERT(r->m_pToneLUT != nullptr);
    FASSERT(r->m_pRtnxLUT != nullptr);
    FASSERT(r->m_pGammaLUT != nullptr);

    // Views over the caller's tables, read only.
    short* tone = const_cast<short*>(r->m_pToneLUT);
    // The channels lie one after another: red from entry 0, green from 65536, blue from 131072.
    // priProcessGenerateToneLUT fills its table in this same layout, and the two must change
    // together.
    const FCLUT toneView(tone, tone + kTableEntries, tone + 2 * kTableEntries, kTableEntries);
    const FLUTTemplate<short> gainView(const_cast<short*>(r->m_pRtnxLUT), kTableEntries);
    const FLUTTemplate<unsigned short> gammaView(const_cast<unsigned short*>(r->m_pGammaLUT), kTableEntries);

    // This chooses the space the stage-3 pixels are taken to be in; the space of the output is a
    // separate field of the request.
    const FColorSpace working = r->m_bROMMSpace ? kColorSpaceROMMRGB : kColorSpaceSRGB;
    FPixelProc2::ProcessToOutput(r->m_pStage3Image, r->m_pStage3ImageL, r->m_pStage3ImageRtnx,
                                 FiniteOrZero(r->m_fSharpness), &toneView, &gainView,
                                 SaturationMatrix(FiniteOrZero(r->m_fSaturation)), &gammaView, working,
                                 r->m_eOutColorSpace, r->m_pOutImage);
    Finish(r, FAsync::kStateDone);
}

void FIPEngine2::priProcessGenerateToneLUT(FIPERequestGenerateToneLUT* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pToneLUT != nullptr);

    const FLUTTemplate<short>* cubeExp = FPixelProc2::GetCubeExpLUT();
    short* tone = r->m_pToneLUT;
    // The view lies over the caller's buffer, so the curve generated below is written straight
    // into the request's table and nothing is copied back.
    FCLUT toneView(tone, tone + kTableEntries, tone + 2 * kTableEntries, kTableEntries);
    // The contrast compensation is used up here: it goes into Sanitize, and no later argument
    // carries it on its own.
    const FToneCurveSettings s = FToneCurveSettings::Sanitize(
        r->m_fExposure, r->m_fBlackness, r->m_fContrast, r->m_fContrastCompensation, r->m_fHighlight, r->m_cfColorGain);
    FDebugPrintf("priProcessGenerateToneLUT: Calling GenerateFinalToneCurve; ColorGain = %g %g %g\n",
                 s.m_cfColorGain.R, s.m_cfColorGain.G, s.m_cfColorGain.B);
    // The ISO comes straight from the request, not from the sanitised settings. The flag is true
    // up to and including 50, and false for a NaN, since that comparison fails.
    FPixelProc2::GenerateFinalToneCurve(s.m_fExposure, s.m_fShadow, s.m_fContrast, s.m_fHighlight, s.m_cfColorGain,
                                        *cubeExp, &toneView, r->m_fISO <= 50.0, r->m_bNeutralMode);
    Finish(r, FAsync::kStateDone);
}

void FIPEngine2::priProcessRotate(FIPERequestRotate* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pInImage != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    // Both images are passed by reference, so the assertions above have to stop a null pointer
    // before this call.
    FPixelProc2::Rotate(*r->m_pInImage, *r->m_pOutImage, static_cast<double>(r->m_iAngle));
    Finish(r, FAsync::kStateDone);
}
