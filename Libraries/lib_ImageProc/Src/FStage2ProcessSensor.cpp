// The sensor half of stage 2: the saturation levels, dark drift, dark gain,
// polynomial correction, image areas and black level of the set-up, and
// steps 0 to 4 (the row correction, defective pixels, red sharpening,
// highlight neutralisation and despeckle).
//
// Every calibration value is outside input: rectangles are moved and clipped
// in 64-bit arithmetic, floats that are not finite take the neutral value of
// their use, and integer levels saturate. The rings of steps 0, 2 and 3 live
// in the work pixmap, each use checked against its size.
#include "FStage2Process.h"

#include "BlackOffset.h"
#include "CambUtils.h"
#include "Despeckle.h"
#include "DoThreadedPix.h"
#include "EngineUtil.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "FIPERequestStage2.h"
#include "FPropList.h"
#include "NeutralizeHighlights.h"
#include "ReplaceBadPixels.h"
#include "SensorCorrection.h"
#include "SharpenRedChannel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using EngineUtil::SaturateToFloat;
using EngineUtil::SaturateToInt;
using EngineUtil::TruncToInt;
using FPixelProc2::FDarkDrift;
using RGBPixmap = FPixmapTemplate<FPixelClass48SRGB>;
using GainTable = FPixelProc2::F2DTable<FColorFloat32>;

constexpr double kMaxBulbSaturationScale = 1.2;
constexpr double kDefaultDarkGainFactor = 1.25;
constexpr double kDarkGainScaleCamera1 = 0.00000025;
constexpr double kMaxDriftOffset = 4000.0;
constexpr float kBlackOffsetNoise = 4.0f;
constexpr double kKR20GreenFilter = 0.94;
constexpr int kDefaultBadPixelLevels[2] = {128, 30};
constexpr double kDefaultBadPixelTimes[2] = {2.0, 10.0};
constexpr double kMaxRedSharpen = 2048.0;
constexpr int kDefaultRedLeftWeight = 2048;
constexpr int kNeutralizeMinCols = 5;
constexpr int64_t kNeutralizeMinSpan = 19;

const char* const kShieldColumnsKey = "DarkShieldColRange";
// The shield columns (left first, left last, right first, right last) of the
// image widths that have defaults.
constexpr uint64_t kShieldColumns2304[4] = {6, 14, 2292, 2300};
constexpr uint64_t kShieldColumns1152[4] = {3, 7, 1146, 1150};
const char* const kDefaultGainTable = "SpatialGain";

double Channel(const FColorFloat& c, int k)
{
    return k == 0 ? c.R : (k == 1 ? c.G : c.B);
}

double& Channel(FColorFloat& c, int k)
{
    return k == 0 ? c.R : (k == 1 ? c.G : c.B);
}

int& Channel(FColorInt& c, int k)
{
    return k == 0 ? c.R : (k == 1 ? c.G : c.B);
}

int Channel(const FColorInt& c, int k)
{
    return k == 0 ? c.R : (k == 1 ? c.G : c.B);
}

// The levels times a factor per channel, the integer part saturated.
FColorInt ScaleLevels(const FColorInt& levels, double r, double g, double b)
{
    return FColorInt{TruncToInt(levels.R * r), TruncToInt(levels.G * g), TruncToInt(levels.B * b)};
}

// A calibration rectangle in working-image coordinates: moved by minus the
// kept area's corner.
FRect Moved(const FRect& area, const FRect& keep)
{
    return FRect{SaturateToInt(int64_t{area.left} - keep.left), SaturateToInt(int64_t{area.top} - keep.top),
                 SaturateToInt(int64_t{area.right} - keep.left), SaturateToInt(int64_t{area.bottom} - keep.top)};
}

// The rectangle clipped on all four sides to cols x rows.
FRect Clipped(const FRect& area, int cols, int rows)
{
    return FRect{std::clamp(area.left, 0, cols), std::clamp(area.top, 0, rows), std::clamp(area.right, 0, cols),
                 std::clamp(area.bottom, 0, rows)};
}

// The work pixmap as one run of bytes (its rows lie one after another at
// the row-byte distance), handed out in pieces for the rings of the steps.
class WorkBytes
{
public:
    // Rows `first` to the last (or `count` of them from `first`).
    explicit WorkBytes(const RGBPixmap& work, int first = 0, int count = -1)
    {
        const int rows = std::max(work.GetRows(), 0);
        first = std::clamp(first, 0, rows);
        count = count < 0 ? rows - first : std::min(count, rows - first);
        m_pBase = work.GetRow(first);
        m_uiSize = static_cast<std::size_t>(count) * static_cast<std::size_t>(std::max(work.GetRowBytes(), 0));
    }

    // Room for `count` objects of T from the first address fit for T at or
    // after byte `offset`; null when they do not fit.
    template <class T>
    T* Find(std::size_t offset, std::size_t count) const
    {
        const auto base = reinterpret_cast<uintptr_t>(m_pBase);
        const uintptr_t at = (base + offset + alignof(T) - 1) & ~uintptr_t{alignof(T) - 1};
        const std::size_t start = at - base;
        if (m_pBase == nullptr || start > m_uiSize || count > (m_uiSize - start) / sizeof(T))
            return nullptr;
        return reinterpret_cast<T*>(at);
    }

    // The same for a use that the work pixmap's size provides for.
    template <class T>
    T* At(std::size_t offset, std::size_t count) const
    {
        T* found = Find<T>(offset, count);
        FASSERT(found != nullptr);
        return found;
    }

private:
    unsigned char* m_pBase = nullptr;
    std::size_t m_uiSize = 0;
};

// The first two entries of a calibration vector, when it has them.
template <class T>
void FirstTwo(const T* values, unsigned int count, double& first, double& second)
{
    if (values == nullptr || count < 2)
        return;
    first = values[0];
    second = values[1];
}

// The threshold of the defect badness for a capture of `seconds`: the first
// level up to the first time, the second from the second time on, and the
// line between them in between.
int BadPixelThreshold(const FCamdata* camdata, double seconds)
{
    double l0 = kDefaultBadPixelLevels[0];
    double l1 = kDefaultBadPixelLevels[1];
    unsigned int levelCount = 0;
    const uint32_t* levels = FPixelProc2::GetVectorUINT32FromCamfile("BadPixThreshLevels", camdata, levelCount);
    FirstTwo(levels, levelCount, l0, l1);
    double t0 = kDefaultBadPixelTimes[0];
    double t1 = kDefaultBadPixelTimes[1];
    unsigned int timeCount = 0;
    const float* times = FPixelProc2::GetVectorFloatFromCamfile("BadPixThreshTimes", camdata, timeCount);
    FirstTwo(times, timeCount, t0, t1);
    double slope = 0.0;
    double intercept = 0.0;
    if (t0 != t1)
    {
        slope = (l1 - l0) / (t1 - t0);
        intercept = l0 - slope * t0;
    }
    if (seconds > t1)
        return TruncToInt(l1);
    if (seconds <= t0)
        return TruncToInt(l0);
    return TruncToInt(intercept + slope * seconds + 0.5);
}

// The spatial gain table of step 0: borrowed from the calibration block, or
// held here when the shading changed it or none was found.
struct SpatialGain
{
    std::unique_ptr<GainTable> borrowed;
    std::vector<FColorFloat32> entries;
    GainTable table;
};

// The table named for the white balance ("SpatialGainTables"), or the one
// of the preset that the colour set-up chose; "SpatialGain" when that one
// is missing, and a gain of 1 everywhere when there is none at all. The
// "Shading" table multiplies it entry by entry (the calibration block's
// entries stay as they are).
void ChooseSpatialGain(const FCamdata* camdata, const FStage2Setup& s, SpatialGain& gain)
{
    FUnicodeStr name(kDefaultGainTable);
    {
        FPropList list(nullptr, "SGTables");
        camdata->ReadPropList("SpatialGainTables", &list);
        if (list.m_pPropPairs != nullptr)
        {
            name = FUnicodeStr(list.GetStrPropValue(s.m_usWBName, FUnicodeStr()));
            if (name.IsEmpty() && s.m_usWBName.StrICmp("Incandescent") == 0)
                name = FUnicodeStr("SpatialGain_Incandescent");
        }
    }
    if (const char* preset = FStage2Process::PresetSpatialGainTable(s.m_iPresetIndex2))
        name = FUnicodeStr(preset);

    gain.borrowed = FPixelProc2::CreateSpatialGainFromCamfile(name.GetASCIIString(), camdata);
    if (gain.borrowed == nullptr)
    {
        gain.borrowed = FPixelProc2::CreateSpatialGainFromCamfile(kDefaultGainTable, camdata);
        FDebugPrintf("Table %s not found, using  %s\n", name.GetASCIIString(), kDefaultGainTable);
    }
    if (gain.borrowed == nullptr)
    {
        FDebugPrintf("%s", FStage2Process::kNoGainTableText);
        gain.entries.assign(1, FColorFloat32{1.0f, 1.0f, 1.0f});
        gain.table = GainTable{gain.entries.data(), 1, 1};
    }
    else
    {
        gain.table = *gain.borrowed;
    }

    const std::unique_ptr<GainTable> shading = FPixelProc2::CreateSpatialGainFromCamfile("Shading", camdata);
    if (shading == nullptr)
        return;
    const unsigned int uiSpatialGainCols = gain.table.m_uiCols;
    const unsigned int uiShadingCols = shading->m_uiCols;
    const unsigned int uiSpatialGainRows = gain.table.m_uiRows;
    const unsigned int uiShadingRows = shading->m_uiRows;
    FASSERT(uiSpatialGainCols == uiShadingCols);
    FASSERT(uiSpatialGainRows == uiShadingRows);
    const std::size_t count = std::size_t{uiSpatialGainCols} * uiSpatialGainRows;
    std::vector<FColorFloat32> product(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const FColorFloat32& t = gain.table.m_pData[i];
        const FColorFloat32& h = shading->m_pData[i];
        product[i] = FColorFloat32{t.R * h.R, t.G * h.G, t.B * h.B};
    }
    gain.entries = std::move(product);
    gain.table.m_pData = gain.entries.data();
}

// The first and last columns of the left and right dark shields.
struct ShieldColumns
{
    bool usable = false;
    int leftFirst = 0;
    int leftLast = 0;
    int rightFirst = 0;
    int rightLast = 0;
};

// The shield columns of "DarkShieldColRange", or the defaults of the image
// widths that have them. They are used only when both shields lie inside
// the image with a column left of them.
ShieldColumns FindShieldColumns(const FCamdata* camdata, int cols)
{
    uint64_t range[4] = {0, 0, 0, 0};
    const unsigned int sizes[2] = {2, 2};
    if (const FCamMatrix* m = camdata->FindMatrix(kShieldColumnsKey, FCamMatrix::kUInt32, 2, sizes))
    {
        const auto* values = static_cast<const uint32_t*>(m->GetData());
        std::copy(values, values + 4, range);
    }
    else
    {
        if (cols == 2304)
            std::copy(std::begin(kShieldColumns2304), std::end(kShieldColumns2304), range);
        else if (cols == 1152)
            std::copy(std::begin(kShieldColumns1152), std::end(kShieldColumns1152), range);
        FDebugPrintf("Camdata dark shield '%s' not found.\n", kShieldColumnsKey);
    }
    const auto fits = [cols](uint64_t first, uint64_t last) {
        return first >= 1 && first <= last && last < static_cast<uint64_t>(std::max(cols, 0));
    };
    ShieldColumns shields;
    shields.usable = fits(range[0], range[1]) && fits(range[2], range[3]);
    if (!shields.usable)
    {
        FDebugPrintf(FStage2Process::kShieldColumnsText, static_cast<unsigned long long>(range[0]),
                     static_cast<unsigned long long>(range[1]), static_cast<unsigned long long>(range[2]),
                     static_cast<unsigned long long>(range[3]), cols);
        return shields;
    }
    shields.leftFirst = static_cast<int>(range[0]);
    shields.leftLast = static_cast<int>(range[1]);
    shields.rightFirst = static_cast<int>(range[2]);
    shields.rightLast = static_cast<int>(range[3]);
    return shields;
}
}  // namespace

// --- Set-up ----------------------------------------------------------------------

void FStage2Process::priSetupSaturationLevels()
{
    FStage2Setup& s = m_Setup;
    const FColorInt& stage1 = m_r.m_iSaturationLevel;
    const FColorInt& shield = m_r.m_iDarkShieldLevel;
    if (stage1 != FColorInt{} && shield != FColorInt{})
        s.m_iSaturationLevel =
            FColorInt{SaturateToInt(int64_t{stage1.R} - shield.R), SaturateToInt(int64_t{stage1.G} - shield.G),
                      SaturateToInt(int64_t{stage1.B} - shield.B)};
    else
        s.m_iSaturationLevel = FPixelProc2::GetFColorInt16FromCamfile("SaturationLevel", m_pCamdata);

    s.m_fExposureScale = 1.0;
    if (!s.m_bBulb)
        return;
    const double frames = s.m_iBulbFrames;
    const double k = std::min(kMaxBulbSaturationScale, std::sqrt(frames - 1.0) / 2.5);
    s.m_iSaturationLevel = ScaleLevels(s.m_iSaturationLevel, k, k, k);
    s.m_fExposureScale = std::sqrt(frames + 1.0) + frames / 6.0;
    if (s.m_fISOGain < 2.0)
        s.m_fExposureScale *= std::sqrt(2.0);
}

void FStage2Process::priSetupDriftAndDarkGain()
{
    FStage2Setup& s = m_Setup;
    const double frames = s.m_iBulbFrames;

    // The dark level of each channel and its difference from the other two.
    const FDarkDrift raw = FPixelProc2::GetDarkDriftFromCamfile("RawDrift", m_pCamdata);
    const FColorInt accum = FPixelProc2::GetFColorInt32FromCamfile("BulbAccumOffset", m_pCamdata);
    const FColorInt accumN = FPixelProc2::GetFColorInt32FromCamfile("BulbAccumOffsetN", m_pCamdata);
    FColorFloat level;
    for (int c = 0; c < 3; ++c)
    {
        double v = s.m_uiUsePreComputedDrift == 0 && s.m_bMaker
                       ? Channel(raw.m_Bottom.m_Offset, c) + Channel(raw.m_Bottom.m_Slope, c) / 2.0
                       : (Channel(raw.m_Top.m_Offset, c) + Channel(raw.m_Bottom.m_Offset, c)) / 2.0;
        if (s.m_bBulb)
            v = (v - ((double(Channel(accumN, c)) - 4095.0) * (frames - 1.0) - (double(Channel(accum, c)) - 4095.0))) /
                frames;
        Channel(level, c) = v;
    }
    s.m_cfDriftLevel = level;
    s.m_cfDriftDelta = FColorFloat{level.R - (level.G + level.B) / 2.0, level.G - (level.R + level.B) / 2.0,
                                   level.B - (level.R + level.G) / 2.0};

    // The dark gain correction g, folded into the camera matrix.
    FColorFloat factor = FPixelProc2::GetFColorFloatFromCamfile("DarkGainFactor", m_pCamdata);
    if (factor == FColorFloat{})
        factor = FColorFloat{kDefaultDarkGainFactor, kDefaultDarkGainFactor, kDefaultDarkGainFactor};
    FColorFloat darkGain = factor;
    if (!s.m_bBulb)
    {
        const double d = s.m_iCameraId == 1 ? kDarkGainScaleCamera1 : 0.0;
        const FColorFloat scale =
            FPixelProc2::GetFColorFloatFromCamfile("DarkGainScale", m_pCamdata, FColorFloat{d, d, d});
        const double time = m_r.m_iExpTime;
        darkGain = FColorFloat{factor.R * time * scale.R, factor.G * time * scale.G, factor.B * time * scale.B};
    }
    const FColorFloat offset = FPixelProc2::GetFColorFloatFromCamfile("DarkNormalOffset", m_pCamdata);
    FColorFloat g;
    for (int c = 0; c < 3; ++c)
    {
        double v = 1.0 + (Channel(s.m_cfDriftDelta, c) - Channel(offset, c)) * Channel(darkGain, c) / 4096.0;
        if (!s.m_bBulb)
            v = std::clamp(v, 0.98, c == 2 ? 1.04 : 1.01);
        // A correction that is not a number (from calibration values that
        // are not) changes nothing.
        Channel(g, c) = std::isfinite(v) ? v : 1.0;
    }
    s.m_cfDarkGainCorrection = g;
    s.m_CameraMatrix = s.m_CameraMatrix * FColorMatrix::Diagonal(g.R, g.G, g.B);

    // The polynomial correction; a bulb exposure puts its curvature on the
    // diagonal (a divisor of 0 leaves it as stored).
    s.m_PostPoly = FPixelProc2::GetPostPolyFromCamfile("PostPolyMatrix", m_pCamdata);
    if (s.m_bBulb)
    {
        double off = FPixelProc2::GetFloatFromCamfile("BulbCurvatureOffset", m_pCamdata);
        FColorFloat f = FPixelProc2::GetFColorFloatFromCamfile("BulbCurvatureFactor", m_pCamdata);
        if (off == 0.0)
        {
            off = 1.0;
            f = FColorFloat{1.0, 1.0, 1.0};
        }
        const double divisor = frames - off;
        if (divisor != 0.0)
            for (int c = 0; c < 3; ++c)
                s.m_PostPoly.m_fCoef[c][c] = SaturateToFloat(Channel(f, c) * Channel(g, c) / divisor);
    }
}

void FStage2Process::priSetupImageAreasAndBlack()
{
    FStage2Setup& s = m_Setup;
    RGBPixmap& image = *m_r.m_pStage1Image;
    const int cols = image.GetCols();
    const int rows = image.GetRows();

    s.m_KeepArea = FPixelProc2::GetRectFromCamfile("KeepImageArea", m_pCamdata);
    s.m_ActiveArea = Moved(FPixelProc2::GetRectFromCamfile("ActiveImageArea", m_pCamdata), s.m_KeepArea);
    s.m_uiMovieDriftCorrection = FPixelProc2::GetUint32FromCamfile("EnableMovieDriftCorrection", m_pCamdata);

    // The dark drift, measured in the shields or taken from the calibration.
    // A shield reaching past the image is measured on its inside part.
    s.m_Drift = FDarkDrift{};
    if (s.m_uiUsePreComputedDrift == 0 || s.m_uiMovieDriftCorrection != 0)
    {
        const FRect top =
            Clipped(Moved(FPixelProc2::GetRectFromCamfile("DarkShieldTop", m_pCamdata), s.m_KeepArea), cols, rows);
        const FRect bottom =
            Clipped(Moved(FPixelProc2::GetRectFromCamfile("DarkShieldBottom", m_pCamdata), s.m_KeepArea), cols, rows);
        if (top.bottom > top.top && bottom.bottom > bottom.top)
            s.m_Drift = FPixelProc2::CalculateDarkDrift(&image, top, bottom);
        if (std::fabs(s.m_Drift.m_Top.m_Offset.R) > kMaxDriftOffset)
            s.m_Drift = FDarkDrift{};
    }
    else
    {
        s.m_Drift = FPixelProc2::GetDarkDriftFromCamfile("DarkDrift", m_pCamdata);
    }
    if (!s.m_bUseSlopeInDrift)
    {
        s.m_Drift.m_Top.m_Slope = FColorFloat{};
        s.m_Drift.m_Bottom.m_Slope = FColorFloat{};
    }

    // A bulb exposure takes its black level from the darkest pixels of the
    // picture, near the shields' level.
    if (s.m_bBulb)
    {
        FColorInt level;
        for (int c = 0; c < 3; ++c)
            Channel(level, c) =
                TruncToInt((Channel(s.m_Drift.m_Top.m_Offset, c) + Channel(s.m_Drift.m_Bottom.m_Offset, c)) / 2.0);
        const FColorInt o = FPixelProc2::EstimateBlackOffset(
            &image, FColorFloat{kBlackOffsetNoise, kBlackOffsetNoise, kBlackOffsetNoise}, level);
        const int64_t m = (int64_t{o.R} + 2 * int64_t{o.G} + o.B) >> 3;
        for (int c = 0; c < 3; ++c)
        {
            const double v = double(Channel(level, c)) + double((3 * (int64_t{Channel(o, c)} - m)) / 4);
            Channel(s.m_Drift.m_Top.m_Offset, c) = v;
            Channel(s.m_Drift.m_Bottom.m_Offset, c) = v;
        }
    }

    // The black level out of every pixel, rescaled by the reduction factor
    // and the linear scale, and the channel means after it. A resumed run
    // finds that done and only measures the means.
    double f = FPixelProc2::GetFloatFromCamfile("LinLUT_ReductionFactor", m_pCamdata, 1.0f);
    if (!std::isfinite(f))
        f = 1.0;
    const bool rescale = f != 0.0 && f != 1.0;
    FColorInt black;
    for (int c = 0; c < 3; ++c)
        Channel(black, c) =
            TruncToInt((Channel(s.m_Drift.m_Top.m_Offset, c) + Channel(s.m_Drift.m_Bottom.m_Offset, c)) / 2.0);
    s.m_iBlack = black;
    const int64_t q = TruncToInt(f * s.m_fLinearScale * 16384.0);
    const bool write = !m_bResumed;
    double means[3] = {0.0, 0.0, 0.0};
    if (rows > 0 && cols > 0)
    {
        // Each row on its own, on bands; its means are then added in row
        // order, as one pass over the rows adds them.
        struct Job
        {
            RGBPixmap* image;
            int64_t black[3];
            bool write;
            bool rescale;
            int64_t q;
            std::vector<std::array<double, 3>> rowMeans;
        } job{&image, {write ? black.R : 0, write ? black.G : 0, write ? black.B : 0}, write, rescale, q,
              std::vector<std::array<double, 3>>(static_cast<std::size_t>(rows))};
        const FThreadedPixFunction band = [](FThreadedPixBand* bandRows) {
            Job& j = *static_cast<Job*>(bandRows->m_pArg1);
            const int n = j.image->GetCols();
            for (uint32_t y = bandRows->m_uiFirstRow; y <= bandRows->m_uiLastRow; ++y)
            {
                int64_t sums[3] = {0, 0, 0};
                FPixelProc2::SubtractBlackRow(j.image->GetPixelRow(static_cast<int>(y)), n, j.black, j.write,
                                              j.rescale, j.q, sums);
                for (int c = 0; c < 3; ++c)
                    j.rowMeans[y][static_cast<std::size_t>(c)] = double(sums[c]) / n;
            }
        };
        const uint64_t samples = uint64_t(static_cast<uint32_t>(rows)) * uint64_t(static_cast<uint32_t>(cols));
        FPixelProc2::DoThreadedPix(band, &job, nullptr, static_cast<uint32_t>(rows), nullptr, BandsFor(samples));
        for (const std::array<double, 3>& rowMean : job.rowMeans)
            for (int c = 0; c < 3; ++c)
                means[c] += rowMean[static_cast<std::size_t>(c)];
    }
    s.m_cfChannelMeans =
        rows > 0 ? FColorFloat{means[0] / rows, means[1] / rows, means[2] / rows} : FColorFloat{};
}

void FStage2Process::priScaleSaturationLevels()
{
    FStage2Setup& s = m_Setup;
    const double sg = s.m_fSensorGain >= 1.0 ? s.m_fSensorGain : 1.0;
    const double k = s.m_fAnalogGain * sg;
    const FColorFloat& g = s.m_cfChannelGains;
    s.m_iSaturationLevel = ScaleLevels(s.m_iSaturationLevel, g.R * k, g.G * k, g.B * k);
}

// --- Step 0: the row correction ------------------------------------------------------

bool FStage2Process::priCorrectionProcess()
{
    const FStage2Setup& s = m_Setup;
    RGBPixmap& image = *m_r.m_pStage1Image;
    const int cols = image.GetCols();
    const int rows = image.GetRows();
    if (cols <= 0 || rows <= 0)
        return true;

    // 1. The flare level (none with skip bit 7 or for a bulb exposure).
    FColorFloat flare;
    if ((s.m_uiSkipFlags & kSkipFlare) == 0 && !s.m_bBulb)
        flare = FPixelProc2::CalculateFlare(&image, FPixelProc2::GetFColorFloatFromCamfile("FlareFactor", m_pCamdata));

    // 2. The column filter; one camera's green takes less of it.
    const double cf = FPixelProc2::GetFloatFromCamfile("ColumnFilter", m_pCamdata);
    FColorFloat filter = FPixelProc2::GetFColorFloatFromCamfile("ColumnFilterRGB", m_pCamdata, FColorFloat{cf, cf, cf});
    if (priCaptureText("CAMMODEL") == "TORVA KR20" && filter.G == filter.R)
        filter.G *= kKR20GreenFilter;
    const FColorFloat filterSquare =
        FPixelProc2::GetFColorFloatFromCamfile("ColumnFilterSquareRGB", m_pCamdata, s.m_bBulb ? FColorFloat{} : filter);

    // 3 and 4. The spatial gain table, times the shading.
    SpatialGain gain;
    ChooseSpatialGain(m_pCamdata, s, gain);

    // 5. The row-offset filter: gain and time constant.
    double rowGain = FPixelProc2::GetFloatFromCamfile("RowCorrectionGain", m_pCamdata);
    double rowScale = FPixelProc2::GetFloatFromCamfile("RowCorrectionScale", m_pCamdata);
    if (rowScale == 0.0 || (rowScale == 12.0 && std::fabs(rowGain - 0.8) <= 0.01))
    {
        rowGain = s.m_bColorAverageRowOffset ? 0.75 : 0.9;
        rowScale = s.m_bColorAverageRowOffset ? 13.0 : 22.0;
    }

    // 6 to 8. The row offsets from the shield columns, in the work pixmap
    // from row 2 on.
    const FDarkDrift drift = (s.m_uiSkipFlags & kSkipDarkDrift) != 0 ? FDarkDrift{} : s.m_Drift;
    FColorFloat* offsets = WorkBytes(*m_r.m_pTempData, 2).At<FColorFloat>(0, static_cast<std::size_t>(rows));
    const ShieldColumns shields = FindShieldColumns(m_pCamdata, cols);
    if (shields.usable)
        FPixelProc2::EstimateRowOffsets(offsets, &image, rows, shields.leftFirst, shields.leftLast, shields.rightFirst,
                                        shields.rightLast, filter, drift, rowGain, rowScale, s.m_ActiveArea,
                                        s.m_bColorAverageRowOffset);
    else
        std::fill(offsets, offsets + rows, FColorFloat{});

    // 9. The segment boundaries (the flare of a bulb exposure is 0, above).
    const double a = FPixelProc2::GetFloatFromCamfile("SegmentCapacitance", m_pCamdata);
    const double b = FPixelProc2::GetFloatFromCamfile("SegmentChargeFeedThrough", m_pCamdata);
    const int interval = FPixelProc2::GetInt32FromCamfile("SegmentBoundaryInterval", m_pCamdata);

    // 10. Row by row. The rows are independent of one another, so they run
    // on bands, each with a spatial-gain row of its own; the step is never
    // left half done, so the resume row moves to the end once all have run.
    const auto lines = static_cast<uint32_t>(rows);
    const uint32_t first = priFirstRow();
    if (first >= lines)
        return true;
    struct Job
    {
        RGBPixmap* image;
        uint32_t first;
        int rows;
        FColorFloat filter;
        FColorFloat filterSquare;
        FColorFloat segmentC;
        FColorFloat segmentD;
        int interval;
        FDarkDrift drift;
        const FColorFloat* offsets;
        FColorFloat flare;
        const FPixelProc2::FPostPolyMatrix* poly;
        const GainTable* gain;
        bool flatGain;
        FColorFloat channelGains;
    } job{&image,
          first,
          rows,
          filter,
          filterSquare,
          FColorFloat{a, a, a},
          FColorFloat{b, b, b},
          interval,
          drift,
          offsets,
          flare,
          &s.m_PostPoly,
          &gain.table,
          (s.m_uiSkipFlags & kSkipSpatialGain) != 0,
          s.m_cfAnalogChannelGains};
    const FThreadedPixFunction band = [](FThreadedPixBand* bandRows) {
        const Job& j = *static_cast<const Job*>(bandRows->m_pArg1);
        const int cols = j.image->GetCols();
        const unsigned int gainCols = j.gain->m_uiCols;
        std::vector<FColorFloat32> gainRow(gainCols);
        if (j.flatGain)
            std::fill(gainRow.begin(), gainRow.end(), FColorFloat32{1.0f, 1.0f, 1.0f});
        for (uint32_t k = bandRows->m_uiFirstRow; k <= bandRows->m_uiLastRow; ++k)
        {
            const uint32_t y = j.first + k;
            const int row = static_cast<int>(y);
            const FPixelProc2::FDriftLine line = FPixelProc2::GetInterpolatedDriftLine(j.drift, row, j.rows);
            if (!j.flatGain)
                FPixelProc2::GetInterpolatedSpatialGainRow(*j.gain, row, j.rows, gainRow.data());
            const FColorFloat offset{j.offsets[y].R + j.flare.R, j.offsets[y].G + j.flare.G,
                                     j.offsets[y].B + j.flare.B};
            FPixelProc2::CorrectionProcessRowWithPostPoly(j.image->GetPixelRow(row), cols, j.filter, j.filterSquare,
                                                          j.segmentC, j.segmentD, j.interval, line, offset, *j.poly,
                                                          gainRow.data(), gainCols, j.channelGains);
        }
    };
    const uint64_t samples = uint64_t{lines - first} * static_cast<uint64_t>(cols);
    FPixelProc2::DoThreadedPix(band, &job, nullptr, lines - first, nullptr,
                               BandsFor(samples));
    priRowDone(lines - 1, lines);
    return true;
}

// --- Steps 1 to 4 ----------------------------------------------------------------------

bool FStage2Process::priReplaceBadPixels()
{
    const FStage2Setup& s = m_Setup;
    if ((s.m_uiSkipFlags & kSkipBadPixels) != 0)
        return true;
    unsigned int uiBPCount = 0;
    const FPixelProc2::FBadPixel* records = FPixelProc2::GetBadPixelPtrFromCamfile("BadPixels", m_pCamdata, uiBPCount);
    if (records == nullptr)
        uiBPCount = 0;
    unsigned int uiBPBadnessCount = 0;
    const uint8_t* badness = FPixelProc2::GetVectorUINT8FromCamfile("BPBadness", m_pCamdata, uiBPBadnessCount);

    // With a badness per record, only the records above the threshold of
    // this exposure time.
    std::vector<FPixelProc2::FBadPixel> kept;
    if (badness != nullptr)
    {
        FASSERT(uiBPCount == uiBPBadnessCount);
        const double seconds = FPixelProc2::GetFloatFromCamfile("CaptureShutter", m_pCamdata) / 1000000.0;
        const int threshold = BadPixelThreshold(m_pCamdata, seconds);
        for (unsigned int i = 0; i < uiBPCount; ++i)
            if (int{badness[i]} > threshold)
                kept.push_back(records[i]);
        records = kept.data();
        uiBPCount = static_cast<unsigned int>(kept.size());
    }
    if (records != nullptr && uiBPCount > 0)
        FPixelProc2::ReplaceBadPixels(m_r.m_pStage1Image, records, uiBPCount,
                                      FPoint{SaturateToInt(-int64_t{s.m_KeepArea.left}),
                                             SaturateToInt(-int64_t{s.m_KeepArea.top})});
    return true;
}

bool FStage2Process::priSharpenRed()
{
    const FStage2Setup& s = m_Setup;
    double red = FPixelProc2::GetFloatFromCamfile("RedSharpen", m_pCamdata);
    red = std::isfinite(red) ? std::clamp(red, 0.0, kMaxRedSharpen) : 0.0;
    const unsigned int amount = 2 * static_cast<uint32_t>(red);
    RGBPixmap& image = *m_r.m_pStage1Image;
    const int cols = image.GetCols();
    const int rows = image.GetRows();
    if (amount == 0 || s.m_bSingular || cols <= 0 || rows <= 0)
        return true;
    int left = FPixelProc2::GetInt32FromCamfile("RedLeftWeight", m_pCamdata);
    int right = FPixelProc2::GetInt32FromCamfile("RedRightWeight", m_pCamdata);
    if (left == 0 && right == 0)
        left = kDefaultRedLeftWeight;

    // Five rows of red blurs, one 32-bit value per column each.
    const WorkBytes work(*m_r.m_pTempData);
    const auto n = static_cast<std::size_t>(cols);
    int32_t* buffers = work.At<int32_t>(0, 5 * n);
    int32_t* ring[5];
    for (std::size_t k = 0; k < 5; ++k)
        ring[k] = buffers + k * n;

    // Each input row is read before the rows two above it are written; the
    // last row is fed twice more.
    const auto last = static_cast<uint32_t>(rows) + 1;
    const FPixelClass48SRGB* input = nullptr;
    for (uint32_t y = priFirstRow(); y <= last; ++y)
    {
        if (y < static_cast<uint32_t>(rows))
            input = image.GetPixelRow(static_cast<int>(y));
        else if (input == nullptr)
            input = image.GetPixelRow(rows - 1);
        FPixelClass48SRGB* output = y >= 2 ? image.GetPixelRow(static_cast<int>(y - 2)) : nullptr;
        if (y == 2)
        {
            std::memcpy(ring[0], ring[2], n * sizeof(int32_t));
            std::memcpy(ring[1], ring[2], n * sizeof(int32_t));
        }
        FPixelProc2::SharpenRedChannelRow(input, output, amount, ring, cols, left, right);
        priRowDone(y, last + 1);
    }
    return true;
}

bool FStage2Process::priNeutralizeHighlight()
{
    FStage2Setup& s = m_Setup;
    FColorInt& level = s.m_iSaturationLevel;
    if (level.G <= 0 || s.m_bSingular || (s.m_uiSkipFlags & kSkipNeutralize) != 0)
        return true;

    // 1. The levels of some cameras, kept for the rest of the run.
    if (s.m_iCameraId == 1)
    {
        const int64_t r1 = int64_t{level.R} - level.R / 32;
        level.B = SaturateToInt(int64_t{level.B} - level.B / 32);
        level.G = SaturateToInt(int64_t{level.G} - (level.G >> 5));
        level.R = SaturateToInt(r1 - r1 / 6);
    }
    else if (s.m_iCameraId == 3)
    {
        const int64_t b1 = int64_t{level.B} - level.B / 64;
        const int64_t r1 = int64_t{level.R} - level.R / 64;
        const int64_t g1 = int64_t{level.G} - (level.G >> 6);
        const int64_t r2 = r1 - r1 / 8;
        const int64_t g2 = g1 - g1 / 16;
        level.R = SaturateToInt(std::min(r2, g2));
        level.G = SaturateToInt(g1);
        level.B = SaturateToInt(std::min(b1, g1 + g1 / 16));
    }
    double factor = 1.0;
    switch (s.m_iCameraId)
    {
    case 5:
        if (s.m_fShutter < 0.5)
            factor = s.m_fLinearScale;
        else if (s.m_fShutter < 1.5)
            factor = s.m_fHighlightRamp;
        break;
    case 1:
    case 3:
        factor = 1.2;
        break;
    case 6:
        if (s.m_fISOGain < 1.0)
            factor = 1.3;
        break;
    case 10:
        factor = 0.8;
        break;
    default:
        break;
    }
    if (factor != 1.0)
        level = FColorInt{TruncToInt(level.R * factor + 0.5), TruncToInt(level.G * factor + 0.5),
                          TruncToInt(level.B * factor + 0.5)};
    if (s.m_iCameraId == 10)
        FDebugPrintf("KR25 adjusted sat level = %d %d %d\n", level.R, level.G, level.B);

    // 2. Threshold, level and weights of the neutralisation.
    FColorInt threshold;
    FColorInt neutralLevel;
    FColorInt weights;
    FPixelProc2::CalculateNeutralizationValues(s.m_cfCameraNeutral, level, threshold, neutralLevel, weights,
                                               SaturateToFloat(s.m_fShutter), SaturateToFloat(s.m_fAnalogGain));

    // 3. Row by row, with three pixel rows and eight flag rows of the work
    // pixmap as rings.
    RGBPixmap& image = *m_r.m_pStage1Image;
    const int cols = image.GetCols();
    const int rows = image.GetRows();
    if (cols <= 0 || rows <= 0)
        return true;
    const RGBPixmap& workPixmap = *m_r.m_pTempData;
    const auto n = static_cast<std::size_t>(cols);
    FPixelClass48SRGB* out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = WorkBytes(workPixmap, k, 1).At<FPixelClass48SRGB>(0, n);
    uint8_t* flags = WorkBytes(workPixmap, 3).At<uint8_t>(0, 8 * n);
    uint8_t* flags3[3];
    uint8_t* flags5[5];
    for (std::size_t k = 0; k < 3; ++k)
        flags3[k] = flags + k * n;
    for (std::size_t k = 0; k < 5; ++k)
        flags5[k] = flags + (3 + k) * n;

    const uint32_t first = priFirstRow();
    const auto lines = static_cast<uint32_t>(rows);
    const auto rowAt = [&](uint32_t y, uint32_t k) -> FPixelClass48SRGB* {
        return y >= first + k ? image.GetPixelRow(static_cast<int>(y - k)) : nullptr;
    };
    // Each row's pull toward grey reads and writes that row alone, before
    // its call changes it: the rows are pulled on bands first, and each
    // call then flags the columns its row had fully neutralised.
    std::vector<std::vector<int>> full(lines);
    if (first < lines)
    {
        struct ToneJob
        {
            RGBPixmap* image;
            uint32_t first;
            FColorInt threshold;
            FColorInt level;
            FColorInt weights;
            std::vector<std::vector<int>>* full;
        } job{&image, first, threshold, neutralLevel, weights, &full};
        const FThreadedPixFunction band = [](FThreadedPixBand* bandRows) {
            const ToneJob& j = *static_cast<const ToneJob*>(bandRows->m_pArg1);
            for (uint32_t k = bandRows->m_uiFirstRow; k <= bandRows->m_uiLastRow; ++k)
            {
                const uint32_t y = j.first + k;
                FPixelProc2::NeutralizeHighlightsTone(j.image->GetPixelRow(static_cast<int>(y)), j.image->GetCols(),
                                                      j.threshold, j.level, j.weights, (*j.full)[y]);
            }
        };
        const uint64_t samples = uint64_t{lines - first} * static_cast<uint64_t>(cols);
        FPixelProc2::DoThreadedPix(band, &job, nullptr, lines - first, nullptr, BandsFor(samples));
    }
    // Rows that the calls leave as they are stay in place instead of going
    // through the ring and back.
    bool kept[3] = {false, false, false};
    for (uint32_t y = first; y < lines; ++y)
    {
        FPixelProc2::NeutralizeHighlightsRow(rowAt(y, 0), rowAt(y, 1), rowAt(y, 2), rowAt(y, 3), rowAt(y, 4), out,
                                             flags3, flags5, s.m_bBulb, cols, threshold, neutralLevel, weights,
                                             &full[y], kept);
        priRowDone(y, lines);
    }

    // The last two calls leave the final values of the rows above the last
    // two in the ring: they go into their rows as the calls would have put
    // them.
    if (cols < kNeutralizeMinCols || int64_t{neutralLevel.G} - threshold.G <= kNeutralizeMinSpan)
        return true;
    for (int k = 0; k < 2; ++k)
    {
        const int64_t row = int64_t{rows} - 3 - k;
        if (row < 0 || row < int64_t{first} || kept[k])
            continue;
        FPixelClass48SRGB* target = image.GetPixelRow(static_cast<int>(row));
        std::memcpy(target + 2, out[k] + 2, (n - 4) * sizeof(FPixelClass48SRGB));
    }
    return true;
}

bool FStage2Process::priDespeckle1()
{
    if ((m_Setup.m_uiSkipFlags & kSkipDespeckle) != 0)
        return true;
    RGBPixmap& image = *m_r.m_pStage1Image;
    if (image.GetCols() <= 2 || image.GetRows() <= 2)
        throw FExceptionPixelProc2(kDespeckleTooSmallText);
    FPixelProc2::DespeckleThreaded(&image, m_Setup.m_bLongExposure, FPixelProc2::kThreadedPixBands);
    return true;
}
