// The completion steps of the development state machine: they turn the
// cached results into the answer of the request: the developed image, the
// automatic settings, a gray balance, or the lists of illuminants and colour
// modes of the camera.
#include "IPManager2.h"

#include "CambUtils.h"
#include "EngineUtil.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FICacheObject.h"
#include "FIPMCommon.h"
#include "FIPMCommonImage.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "RawFileSettings.h"

#include <algorithm>
#include <cstdint>

namespace
{
using EngineUtil::Anonymise;
using EngineUtil::PropInt;
using EngineUtil::PropText;
using EngineUtil::Release;

// Empties every value of the list; removes the pairs named `key` when asked.
void EmptyValues(FPropList* list, const char* removeAuto, const char* removeCustom)
{
    FPropPair* pair = list->m_pPropPairs;
    while (pair != nullptr)
    {
        // The successor is read first because RemovePropPair may leave the current pair unusable.
        FPropPair* next = pair->m_pNextPair;
        // A null name switches its removal off, so with two nulls every pair stays and just its
        // value is emptied. What remains is a list of names for the caller to offer.
        if ((removeAuto != nullptr && pair->m_Key == removeAuto) ||
            (removeCustom != nullptr && pair->m_Key == removeCustom))
            list->RemovePropPair(pair);
        else
            pair->m_Value.Empty();
        pair = next;
    }
}

// Distance from the gray point to each edge of the rectangle: x = 100 gives the edges 96 and 104.
constexpr int kGrayHalfSide = 4;
}  // namespace

// Last step of a development. It can follow set-up directly when a valid stage-4 block is cached,
// so it relies on nothing but the request and the stage-4 object.
void IPManager2::priPackageFinal()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    FASSERT(m_pStage4OutImageObj != nullptr);
    FIPMImage* image = new FIPMCommon::Image(m_pStage4OutImageObj);
    // An image left in the request would lose its last pointer below, so its reference is given
    // back first.
    if (r->m_pResultImage != nullptr)
        r->m_pResultImage->RemoveRef();
    r->m_pResultImage = image;
    // The result image's reference alone keeps a block used once.
    if (r->m_bUsedOnce)
        Anonymise(m_pStage4OutImageObj);
    // The manager's own reference goes after Anonymise, which still needs the object.
    Release(m_pStage4OutImageObj);
    // The state is stored last: whoever polls it may read the result as soon as it says done.
    r->m_Async.m_eState.store(FAsync::kStateDone);
}

// Nothing is calculated here. The automatic values are kept in the stage-2 block itself, so a
// block found in the cache answers the request just as a newly made one does.
void IPManager2::priCompleteAutoAdjust()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    FASSERT(m_pStage2OutImageObj != nullptr && m_pCaptureProps != nullptr);
    const FIPMCommon::ImageBlock* block = FIPMCommon::GetImageBlock(m_pStage2OutImageObj);
    r->m_fExposure = block->m_fAutoExposure;
    r->m_fBlackness = block->m_fAutoBlackness;
    r->m_fContrast = block->m_fAutoContrast;
    r->m_fHighlight = block->m_fAutoHighlight;
    r->m_fSaturation = block->m_fAutoSaturation;
    r->m_fRetinex = block->m_fAutoRetinex;
    r->m_cfColorAdjust = block->m_cfAutoColor;
    // The noise settings come from the properties of the file, not from the block. Key and
    // fallback must name the same setting.
    r->m_fChromaNoise = m_pCaptureProps->GetFloatPropValue(FUnicodeStr(RawFileSettings::Key(RawFileSettings::kChromaNoise)),
                                                           RawFileSettings::Missing(RawFileSettings::kChromaNoise));
    r->m_fLumaNoise = m_pCaptureProps->GetFloatPropValue(FUnicodeStr(RawFileSettings::Key(RawFileSettings::kLumaNoise)),
                                                         RawFileSettings::Missing(RawFileSettings::kLumaNoise));
    r->m_Async.m_eState.store(FAsync::kStateDone);
}

// Sums the stage-2 pixels around the gray point and derives the channel gains that make them
// neutral. The rectangle passes through three systems: the rotated picture, the sensor's
// orientation, and the active area of the stage-2 image.
void IPManager2::priCompleteGrayBalance()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    FASSERT(m_pStage2OutImageObj != nullptr && m_pCaptureProps != nullptr && m_pCambData != nullptr);
    const int cols = PropInt(m_pCaptureProps, "COLS");
    const int rows = PropInt(m_pCaptureProps, "ROWS");
    const int rotation = PropInt(m_pCaptureProps, "ROTATION");
    // Both sizes are upper limits for std::clamp below, which is undefined when the upper limit
    // lies under the lower one.
    if (cols <= 0 || rows <= 0)
    {
        r->m_Async.Fail(FAsync::kErrDataNotAvailable, kGraySizeText);
        return;
    }

    // Nine by nine pixels around the gray point, turned into the sensor's
    // orientation.
    const int64_t x = r->m_GrayPoint.m_x;
    // In 64 bits the half side cannot overflow before the clamp. With x = 2 the edges are 0 and 6;
    // with x = -10 both become 0, and the empty rectangle is refused further down.
    const int64_t y = r->m_GrayPoint.m_y;
    FRect rect{static_cast<int>(std::clamp<int64_t>(x - kGrayHalfSide, 0, cols)),
               static_cast<int>(std::clamp<int64_t>(y - kGrayHalfSide, 0, rows)),
               static_cast<int>(std::clamp<int64_t>(x + kGrayHalfSide, 0, cols)),
               static_cast<int>(std::clamp<int64_t>(y + kGrayHalfSide, 0, rows))};
    FSize size{cols, rows};
    // The size goes through the rotation with the rectangle, because the scales below divide by
    // it.
    FIPMCommon::RotateRectSize(rect, size, -rotation);

    // Scaled into the active area of the stage-2 image; an image without an
    // active area is active everywhere.
    const FPixmapTemplate<FPixelClass48SRGB>& image =
        *static_cast<const FPixmapTemplate<FPixelClass48SRGB>*>(FIPMCommon::GetImageBlock(m_pStage2OutImageObj)->m_pPixmap);
    const int width = image.GetCols();
    const int height = image.GetRows();
    const unsigned int four = 4;
    FRect active{0, 0, width, height};
    if (m_pCambData->FindMatrix("ActiveImageArea", FCamMatrix::kInt32, 1, &four) != nullptr)
    {
        const FRect keep = FPixelProc2::GetRectFromCamfile("KeepImageArea", m_pCambData);
        active = FPixelProc2::GetRectFromCamfile("ActiveImageArea", m_pCambData);
        // The shift applies when the image has exactly the size of the keep area. With keep
        // 10,20,3010,2020 and a 3000x2000 image, an active area of 50,60,2950,1960 becomes
        // 40,40,2940,1940.
        if (int64_t{width} == int64_t{keep.right} - keep.left && int64_t{height} == int64_t{keep.bottom} - keep.top)
            active = FRect{active.left - keep.left, active.top - keep.top, active.right - keep.left,
                           active.bottom - keep.top};
    }
    // Active pixels per picture pixel: 2900 over 5800 gives 0.5. The lower limit of 1 prevents a
    // division by zero.
    const double sx = (double(active.right) - active.left) / std::max(size.m_h, 1);
    const double sy = (double(active.bottom) - active.top) / std::max(size.m_v, 1);
    // The scaled offset loses its fraction before the origin is added: origin 40, scale 0.5 and v
    // = 101 give 40 + 50 = 90. The clamp comes before the cast because converting an out-of-range
    // double to int is undefined.
    auto place = [](int origin, double scale, int v, int limit) {
        const double p = origin + static_cast<double>(static_cast<int64_t>(scale * v));
        return static_cast<int>(std::clamp(p, 0.0, double(limit)));
    };
    const int left = place(active.left, sx, rect.left, width);
    const int right = place(active.left, sx, rect.right, width);
    const int top = place(active.top, sy, rect.top, height);
    const int bottom = place(active.top, sy, rect.bottom, height);

    int64_t sum[3] = {0, 0, 0};
    for (int row = top; row < bottom; ++row)
    {
        const FPixelClass48SRGB* pixels = image.GetPixelRow(row);
        for (int col = left; col < right; ++col)
        {
            sum[0] += pixels[col].R;
            sum[1] += pixels[col].G;
            sum[2] += pixels[col].B;
        }
    }
    // An empty rectangle, or a channel without light, has no balance.
    if (left >= right || top >= bottom || sum[0] <= 0 || sum[1] <= 0 || sum[2] <= 0)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kGrayRectangleText);
        return;
    }
    // The weights add up to 1, so equal sums give gains of 1. Sums of 200, 100 and 100 give a
    // luminance of 130 and gains of 0.65, 1.3 and 1.3, which bring each channel to 130.
    const double luminance = 0.3 * double(sum[0]) + 0.55 * double(sum[1]) + 0.15 * double(sum[2]);
    r->m_cfColorAdjust = FColorFloat{1.0 / (double(sum[0]) / luminance), 1.0 / (double(sum[1]) / luminance),
                                     1.0 / (double(sum[2]) / luminance)};
    r->m_Async.m_eState.store(FAsync::kStateDone);
}

// Fills the caller's list with the names of the illuminants. Set-up sends this request straight to
// the calibration data, so the capture properties may still have to be read here.
void IPManager2::priCompleteGetIlluminants()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (r->m_pImageProps == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kIlluminantsNullText);
        return;
    }
    FASSERT(m_pCambData != nullptr);
    // "Custom" is offered for a file taken with a custom white balance.
    if (m_pCaptureProps == nullptr && !priGetCaptureProps(r))
        return;
    FPropList* list = r->m_pImageProps;
    m_pCambData->ReadPropList("WhiteBalanceIlluminants", list);
    // Calibration data without a list of illuminants is served from the names of its colour
    // corrections.
    if (list->m_pPropPairs == nullptr)
        m_pCambData->ReadPropList("WhiteBalanceColorCorrections", list);
    const bool autoNeutral = m_pCambData->FindMatrix("AutoRGBNeutral", FCamMatrix::kFloat32, 0, nullptr) != nullptr;
    const FUnicodeStr wb = PropText(m_pCaptureProps, "WB_DESC");
    const FUnicodeStr wbOriginal = PropText(m_pCaptureProps, "WB_DESC_ORIG");
    // Either description is enough, and case does not matter.
    const bool custom = wb.StrICmp("CUSTOM") == 0 || wbOriginal.StrICmp("CUSTOM") == 0;
    EmptyValues(list, autoNeutral ? nullptr : "Auto", custom ? nullptr : "Custom");
    r->m_Async.m_eState.store(FAsync::kStateDone);
}

// Works like the list of illuminants, but removes no entry and so needs no capture properties.
void IPManager2::priCompleteGetColorModeList()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (r->m_pImageProps == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kColorModesNullText);
        return;
    }
    FASSERT(m_pCambData != nullptr);
    m_pCambData->ReadPropList("ColorModeCompensations", r->m_pImageProps);
    EmptyValues(r->m_pImageProps, nullptr, nullptr);
    r->m_Async.m_eState.store(FAsync::kStateDone);
}
