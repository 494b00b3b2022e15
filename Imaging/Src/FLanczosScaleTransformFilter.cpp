/*
 * Resizes an image with a three-lobed Lanczos kernel, applied separately across and along the
 * columns. OutputImage only works out the new extent and returns a LanczosImage, which holds the
 * weights for both axes. The pixels are computed when a LanczosReader is asked for a row: it
 * blends several input rows, each already resampled across. Those resampled rows stay in a small
 * cache, because neighbouring output rows need mostly the same ones. Beyond the input's border the
 * edge pixels are repeated.
 */
#include "FLanczosScaleTransformFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFilterRowImage.h"

namespace
{
constexpr double kLobes = 3.0;
// Scales outside this range are held at its ends: a tiny scale would read
// the whole image for every pixel, a huge one make an image beyond memory.
constexpr double kMinScale = 1.0 / 64.0;
constexpr double kMaxScale = 64.0;
constexpr double kPi = 3.14159265358979323846;

// Built once, on first use, and shared by the registry entry and the filter objects.
std::shared_ptr<const FFilterAttributes> LanczosAttributes()
{
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Lanczos Scale Transform";
        a->categories = {FFilterCategory::kGeometry, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kBuiltIn, FFilterCategory::kNonSquarePixels};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Number("inputScale", FFilterInputType::kScalar, 0.0, std::nullopt, 0.05,
                                                    1.5, 1.0, 1.0),
                     FFilterInputAttributes::Number("inputAspectRatio", FFilterInputType::kScalar, 0.0, std::nullopt,
                                                    0.05, 1.5, 1.0, 1.0)};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

double Sinc(double x)
{
    // The formula would be 0 / 0 here; 1 is its limit.
    if (x == 0.0)
        return 1.0;
    const double p = kPi * x;
    return std::sin(p) / p;
}

// A sinc faded out by a wider sinc, cut to zero from three lobes outward. Between one and two
// lobes it is negative, which keeps edges sharp.
double Lanczos(double x)
{
    return std::abs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0;
}

// The taps of one axis: for each output index the first input index
// (counted from the input's first pixel, before clamping) and the weights.
struct Taps
{
    int count = 0;                 // taps per output pixel
    std::vector<long> first;       // per output pixel
    std::vector<float> weights;    // count per output pixel, normalised

    // `outputs` pixels covering `inputs` input pixels.
    Taps(long inputs, long outputs)
    {
        // Taken from the rounded sizes rather than from the requested scale, so the output pixels
        // cover the input exactly: 100 pixels at 0.333 give 33, a ratio of 3.03.
        const double ratio = static_cast<double>(inputs) / static_cast<double>(outputs);
        // When shrinking, the kernel is stretched by the ratio so that all the input pixels are
        // weighed in, which prevents aliasing; when enlarging it keeps its own width. From 100 to
        // 50 pixels the support is 6 and the count 13; any enlargement has 3 and 7.
        const double widen = std::max(1.0, ratio);
        const double support = kLobes * widen;
        count = static_cast<int>(std::ceil(2.0 * support)) + 1;
        first.resize(static_cast<std::size_t>(outputs));
        weights.resize(static_cast<std::size_t>(outputs) * count);
        for (long o = 0; o < outputs; ++o)
        {
            // Pixel centres lie at half positions, hence the two halves. At ratio 2, output 0 is
            // centred at 0.5, between inputs 0 and 1; its taps start at floor(-5.5) + 1 = -5 and
            // run to 7, the last with weight zero.
            const double centre = (static_cast<double>(o) + 0.5) * ratio - 0.5;
            const long start = static_cast<long>(std::floor(centre - support)) + 1;
            first[static_cast<std::size_t>(o)] = start;
            float* w = &weights[static_cast<std::size_t>(o) * count];
            double sum = 0.0;
            for (int k = 0; k < count; ++k)
            {
                const double v = Lanczos((static_cast<double>(start + k) - centre) / widen);
                w[k] = static_cast<float>(v);
                sum += v;
            }
            // Makes the weights add up to one, so that a flat area keeps its value instead of
            // varying slightly from pixel to pixel.
            if (sum != 0.0)
                for (int k = 0; k < count; ++k)
                    w[k] = static_cast<float>(w[k] / sum);
        }
    }
};

// Holds the two weight tables, which do not change after construction, so several readers can use
// them together. Both output sides must be at least 1, since Taps divides by them.
class LanczosImage final : public FFilterRowImage
{
public:
    LanczosImage(std::shared_ptr<const FFilterImage> input, FRectF extent, long inX, long inY, long inW, long inH)
        : FFilterRowImage(extent), m_lInX(inX), m_lInY(inY), m_lInW(inW), m_lInH(inH),
          m_lOutX(static_cast<long>(extent.x)), m_lOutY(static_cast<long>(extent.y)),
          m_Columns(inW, static_cast<long>(extent.width)), m_Rows(inH, static_cast<long>(extent.height)),
          m_pInput(std::move(input))
    {
    }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

    const FFilterImage& Input() const { return *m_pInput; }
    // The input's origin and size in whole pixels; row and column numbers in the tables are
    // relative to this origin.
    long m_lInX, m_lInY, m_lInW, m_lInH;
    long m_lOutX, m_lOutY;
    Taps m_Columns;
    Taps m_Rows;

private:
    std::shared_ptr<const FFilterImage> m_pInput;
};

// Produces `count` output pixels from column x, one row at a time. Row changes the cache and the
// row buffer, so one reader must not be used by two threads at once.
class LanczosReader final : public FFilterRowImage::Reader
{
public:
    LanczosReader(const LanczosImage& image, long x, int count) : m_Image(image), m_Row(std::size_t(count) * 4)
    {
        const long outW = static_cast<long>(image.Extent().width);
        // The output columns inside the extent, relative to the output's origin.
        m_lFirst = std::max(0L, x - image.m_lOutX);
        const long last = std::min(outW, x - image.m_lOutX + count);
        // Where the valid columns begin in the returned row. For an output of 100 columns starting
        // at 10, a request for 20 from x 5 gives m_lFirst 0, offset 5 and 15 columns; the first
        // five pixels stay transparent.
        m_iOffset = static_cast<int>(image.m_lOutX + m_lFirst - x);
        m_iColumns = static_cast<int>(std::max(0L, last - m_lFirst));
        // Wholly outside the output: no input reader is made, and Row returns zeros before it
        // would need one.
        if (m_iColumns <= 0)
            return;
        const Taps& taps = image.m_Columns;
        // Start positions do not decrease from column to column, so the first column's first tap
        // and the last column's last tap bound all input columns needed. The input reader then
        // covers just this range.
        long lo = taps.first[std::size_t(m_lFirst)];
        long hi = taps.first[std::size_t(last - 1)] + taps.count - 1;
        lo = std::clamp(lo, 0L, image.m_lInW - 1);
        hi = std::clamp(hi, 0L, image.m_lInW - 1);
        m_lInFirst = lo;
        m_iInCount = static_cast<int>(hi - lo + 1);
        m_pInput = FFilterRowImage::ReaderOf(image.Input(), image.m_lInX + lo, m_iInCount);
        // Each tap's input column, clamped to the extent, relative to lo.
        m_Index.resize(std::size_t(m_iColumns) * taps.count);
        // Worked out once here, so the inner loop of Horizontal needs no clamping.
        for (int c = 0; c < m_iColumns; ++c)
        {
            const long start = taps.first[std::size_t(m_lFirst + c)];
            for (int k = 0; k < taps.count; ++k)
                m_Index[std::size_t(c) * taps.count + k] =
                    static_cast<int>(std::clamp(start + k, 0L, image.m_lInW - 1) - lo);
        }
        // Enough slots for all input rows of one output row and one more, so the rows shared with
        // the next output row are still there when it is asked for.
        const std::size_t slots = std::size_t(image.m_Rows.count) + 1;
        m_Slots.assign(slots * std::size_t(m_iColumns) * 4, 0.0f);
        // No row number is -1, as rows are clamped to 0 and up, so an unused slot cannot match.
        m_Tags.assign(slots, -1);
        m_Used.assign(slots, 0);
    }

    // The returned pointer refers to m_Row, which the next call overwrites. Pixels outside the
    // output's extent are zero. Negative weights can carry values slightly below or above the
    // input's range; they are not clamped here.
    float* Row(long y) override
    {
        std::fill(m_Row.begin(), m_Row.end(), 0.0f);
        const long j = y - m_Image.m_lOutY;
        if (m_iColumns <= 0 || j < 0 || j >= static_cast<long>(m_Image.Extent().height))
            return m_Row.data();
        const Taps& taps = m_Image.m_Rows;
        const long start = taps.first[std::size_t(j)];
        const float* w = &taps.weights[std::size_t(j) * taps.count];
        float* out = m_Row.data() + std::size_t(m_iOffset) * 4;
        const std::size_t floats = std::size_t(m_iColumns) * 4;
        // Counts the rows asked for; the cache uses it as the age of its slots.
        ++m_lClock;
        for (int k = 0; k < taps.count; ++k)
        {
            // Skipping these avoids reading an input row, and pushing another out of the cache,
            // for nothing.
            if (w[k] == 0.0f)
                continue;
            // Taps below or above the input fall on its edge row: -5 to -1 all become row 0, which
            // is resampled at most once for them.
            const long row = std::clamp(start + k, 0L, m_Image.m_lInH - 1);
            const float* in = Horizontal(row);
            const float wk = w[k];
            for (std::size_t i = 0; i < floats; ++i)
                out[i] += wk * in[i];
        }
        return m_Row.data();
    }

private:
    // The input row `row` (counted from the extent's bottom) resampled
    // across, from the cache of recent rows.
    const float* Horizontal(long row)
    {
        const std::size_t perSlot = std::size_t(m_iColumns) * 4;
        // One pass looks for the row and, in case it is missing, notes the slot used longest ago,
        // to be overwritten.
        std::size_t victim = 0;
        for (std::size_t s = 0; s < m_Tags.size(); ++s)
        {
            if (m_Tags[s] == row)
            {
                m_Used[s] = m_lClock;
                return &m_Slots[s * perSlot];
            }
            if (m_Used[s] < m_Used[victim])
                victim = s;
        }
        m_Tags[victim] = row;
        m_Used[victim] = m_lClock;
        float* slot = &m_Slots[victim * perSlot];
        const float* in = m_pInput->Row(m_Image.m_lInY + row);
        const Taps& taps = m_Image.m_Columns;
        const int n = taps.count;
        for (int c = 0; c < m_iColumns; ++c)
        {
            // The weights belong to the whole output width, so they are found from m_lFirst + c,
            // while m_Index covers only this reader's columns and is found from c.
            const float* w = &taps.weights[std::size_t(m_lFirst + c) * n];
            const int* index = &m_Index[std::size_t(c) * n];
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                const float* p = in + std::size_t(index[k]) * 4;
                const float wk = w[k];
                r += wk * p[0];
                g += wk * p[1];
                b += wk * p[2];
                a += wk * p[3];
            }
            float* o = slot + std::size_t(c) * 4;
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
        return slot;
    }

    // Only a reference, so the image must outlive its readers.
    const LanczosImage& m_Image;
    std::vector<float> m_Row;
    long m_lFirst = 0;
    int m_iOffset = 0;
    int m_iColumns = 0;
    long m_lInFirst = 0;
    int m_iInCount = 0;
    std::unique_ptr<FFilterRowImage::Reader> m_pInput;
    std::vector<int> m_Index;
    std::vector<float> m_Slots;
    // The input row held by each slot, with the clock of its last use in m_Used.
    std::vector<long> m_Tags;
    std::vector<long> m_Used;
    long m_lClock = 0;
};

std::unique_ptr<FFilterRowImage::Reader> LanczosImage::MakeReader(long x, int count) const
{
    // A count of zero or less is raised to one, so that the row buffer is not empty.
    return std::make_unique<LanczosReader>(*this, x, std::max(count, 1));
}
} // namespace

void FLanczosScaleTransformFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FLanczosScaleTransformFilter>(); }, LanczosAttributes());
}

FLanczosScaleTransformFilter::FLanczosScaleTransformFilter() : FFilter(kName, LanczosAttributes())
{
}

std::shared_ptr<const FFilterImage> FLanczosScaleTransformFilter::OutputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    double scale = Number("inputScale", 1.0);
    double aspect = Number("inputAspectRatio", 1.0);
    // Written with a negation so that NaN is refused along with zero and negative values.
    if (!(scale > 0.0) || !(aspect > 0.0))
        return nullptr;
    scale = std::clamp(scale, kMinScale, kMaxScale);
    // The aspect ratio stretches the width only. The product is clamped again because it can leave
    // the range even when scale does not: 32 times 4 is 128, held at 64.
    const double across = std::clamp(scale * aspect, kMinScale, kMaxScale);
    const FRectF& in = input->Extent();
    // Whole input pixels only; an image without any gives nothing.
    const double inX = std::floor(in.x), inY = std::floor(in.y);
    const double inW = std::floor(in.MaxX()) - inX, inH = std::floor(in.MaxY()) - inY;
    // Refuses NaN and infinite extents as well, and keeps the sizes within what a 32-bit long can
    // hold.
    if (!(inW >= 1.0 && inH >= 1.0 && inW < 1e9 && inH < 1e9))
        return nullptr;
    // Nothing to resample, so the input itself is returned, with any fractional extent it has.
    if (scale == 1.0 && aspect == 1.0)
        return input;
    const double outW = std::trunc(across * inW + 0.5);
    const double outH = std::trunc(scale * inH + 0.5);
    if (!(outW >= 1.0 && outH >= 1.0 && outW < 1e9 && outH < 1e9))
        return nullptr;
    // The origin is rounded to whole pixels, halves away from zero: -3 at scale 0.5 gives -1.5,
    // then -2. LanczosImage needs this, as it casts the origin to long.
    const FRectF extent{std::trunc(across * inX + (inX >= 0 ? 0.5 : -0.5)),
                        std::trunc(scale * inY + (inY >= 0 ? 0.5 : -0.5)), outW, outH};
    return std::make_shared<LanczosImage>(std::move(input), extent, static_cast<long>(inX), static_cast<long>(inY),
                                          static_cast<long>(inW), static_cast<long>(inH));
}
