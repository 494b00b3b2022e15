/*
 * Moves an image by quarter turns, mirrorings and whole-pixel shifts, so each output pixel inside
 * the input is one input pixel and nothing is interpolated. OutputImage checks the transform and
 * wraps the input in a QuarterTurnImage; no pixel is read until rows are asked for. Every read
 * path maps output to input through Source and then walks by a fixed step. For inputs with stored
 * pixels the reader moves the bytes and makes them linear afterwards; other inputs are made linear
 * whole, once, and that copy is shared by the image's readers.
 */
#include "FAffineTransformFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "FFilterLinearizer.h"
#include "FFilterRowImage.h"

namespace
{
std::shared_ptr<const FFilterAttributes> AffineTransformAttributes()
{
    // Built on the first call and shared by the registration and every filter made afterwards; the
    // initialisation of a function-local static is thread-safe.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Affine Transform";
        a->categories = {FFilterCategory::kGeometry, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kBuiltIn};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Of("inputTransform", FFilterAttributeClass::kTransform,
                                                FAffineTransformF{})};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

// -1, 0 or 1 when `v` is one of them, else 2.
int Unit(double v)
{
    if (v == 0.0)
        return 0;
    if (v == 1.0)
        return 1;
    if (v == -1.0)
        return -1;
    return 2;
}

bool IsWhole(double v)
{
    // The bound keeps the later casts to long exact and in range even where long has 32 bits.
    // Infinities and NaN fail, so an unbounded extent is refused too.
    return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9;
}

// An image moved by a signed permutation of its axes and a whole-pixel
// translation: the output pixel (X, Y) is the input pixel
// (a(X − tx) + b(Y − ty) + ex, c(X − tx) + d(Y − ty) + ey), where ex and ey
// (0 or −1) keep the pixel centres on pixel centres.
class QuarterTurnImage final : public FFilterRowImage
{
public:
    // The base class is initialised before the members, so `input` is still set when its colour
    // space is read; after m_pInput has taken it, only m_pInput may be used. The casts of the
    // extent rely on OutputImage having checked that it is whole.
    QuarterTurnImage(std::shared_ptr<const FFilterImage> input, const int m[4], long tx, long ty, FRectF extent)
        : FFilterRowImage(extent, input->StoredPixels() != nullptr ? input->ColorSpace() : WorkingSpace()),
          m_pInput(std::move(input)), m_iA(m[0]), m_iB(m[1]), m_iC(m[2]), m_iD(m[3]), m_lTx(tx), m_lTy(ty)
    {
        // A reversed axis maps the centre X + 0.5 to −X − 0.5, which lies in pixel −X − 1, hence
        // the −1. For a 4 × 3 input at the origin with (a, b, c, d) = (0, 1, −1, 0) and tx = 3,
        // output pixel (0, 0) reads ix = 0 and iy = 3 − 1 = 2; without the −1 it would read row 3,
        // outside the input.
        m_iEx = m_iA + m_iB < 0 ? -1 : 0;
        m_iEy = m_iC + m_iD < 0 ? -1 : 0;
        const FRectF& in = m_pInput->Extent();
        m_lInX = static_cast<long>(in.x);
        m_lInY = static_cast<long>(in.y);
        m_lInW = static_cast<long>(in.width);
        m_lInH = static_cast<long>(in.height);
    }

    // Null tells the reader to take the linear copy instead. Only the channels and depth describe
    // the moved bytes; columns and rows are still those of the unturned input.
    const Pixels* MovedLayout() const override { return m_pInput->StoredPixels(); }

    void ReadMovedRow(long x, long y, int count, std::uint8_t* out) const override
    {
        const Pixels* pixels = m_pInput->StoredPixels();
        if (pixels == nullptr || count <= 0)
            return;
        const std::size_t pixelBytes =
            static_cast<std::size_t>(pixels->channels) * (pixels->depth == Depth::k8 ? 1 : 2);
        long ix = 0;
        long iy = 0;
        // Source is worked out once for the first pixel. One step right in the output then adds
        // (a, c) in the input, so a quarter turn walks along an input column.
        Source(x, y, ix, iy);
        for (int i = 0; i < count; ++i, ix += m_iA, iy += m_iC)
        {
            std::uint8_t* target = out + static_cast<std::size_t>(i) * pixelBytes;
            if (ix < 0 || ix >= pixels->columns || iy < 0 || iy >= pixels->rows)
                std::memset(target, 0, pixelBytes);
            else
                std::memcpy(target, pixels->Row(pixels->rows - 1 - static_cast<int>(iy)) + ix * pixelBytes,
                            pixelBytes);
        }
    }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

    void ReadRow(long x, long y, int count, float* rgba) const override
    {
        // Inputs without stored pixels go through the base class; the others are read one pixel at
        // a time, because neighbours in an output row may lie in different input rows.
        if (m_pInput->StoredPixels() == nullptr)
        {
            FFilterRowImage::ReadRow(x, y, count, rgba);
            return;
        }
        long ix = 0;
        long iy = 0;
        Source(x, y, ix, iy);
        for (int i = 0; i < count; ++i, ix += m_iA, iy += m_iC)
            m_pInput->ReadRow(ix, iy, 1, rgba + static_cast<std::size_t>(i) * 4);
    }

    // The input pixel of the output pixel (x, y).
    void Source(long x, long y, long& ix, long& iy) const
    {
        ix = m_iA * (x - m_lTx) + m_iB * (y - m_lTy) + m_iEx;
        iy = m_iC * (x - m_lTx) + m_iD * (y - m_lTy) + m_iEy;
    }
    bool InInput(long ix, long iy) const
    {
        return ix >= m_lInX && ix < m_lInX + m_lInW && iy >= m_lInY && iy < m_lInY + m_lInH;
    }
    int StepX() const { return m_iA; }
    int StepY() const { return m_iC; }

    // The input made linear once, for inputs that are not stored pixels.
    const std::vector<float>& Linear() const
    {
        // A quarter turn needs a different input row for each output pixel, so the whole input is
        // kept, at 16 bytes per pixel, rather than read again for every pixel. Readers on other
        // threads wait here until the copy is complete. If reading throws, the flag stays unset
        // and the next call starts afresh.
        std::call_once(m_LinearOnce, [this] {
            m_Linear.assign(static_cast<std::size_t>(m_lInW) * static_cast<std::size_t>(m_lInH) * 4, 0.0f);
            auto reader = ReaderOf(*m_pInput, m_lInX, static_cast<int>(m_lInW));
            for (long row = 0; row < m_lInH; ++row)
            {
                const float* values = reader->Row(m_lInY + row);
                std::copy(values, values + m_lInW * 4, m_Linear.begin() + row * m_lInW * 4);
            }
        });
        return m_Linear;
    }
    long InX() const { return m_lInX; }
    long InY() const { return m_lInY; }
    long InW() const { return m_lInW; }
    const std::shared_ptr<const FFilterImage>& Input() const { return m_pInput; }

private:
    std::shared_ptr<const FFilterImage> m_pInput;
    int m_iA, m_iB, m_iC, m_iD;
    long m_lTx, m_lTy;
    int m_iEx = 0;
    int m_iEy = 0;
    long m_lInX = 0, m_lInY = 0, m_lInW = 0, m_lInH = 0;
    // Mutable because the copy is made on demand from const reads; m_Linear may be read only after
    // the call_once in Linear has returned.
    mutable std::once_flag m_LinearOnce;
    mutable std::vector<float> m_Linear;
};

// Gives linear RGBA rows of a QuarterTurnImage. It keeps only a reference, so the image must
// outlive it. Each reader has its own buffers, and the pointer Row returns is overwritten by the
// next call.
class QuarterTurnReader final : public FFilterRowImage::Reader
{
public:
    QuarterTurnReader(const QuarterTurnImage& image, long x, int count)
        : m_Image(image), m_lX(x), m_iCount(count), m_Row(static_cast<std::size_t>(count) * 4)
    {
        if (const FFilterImage::Pixels* pixels = image.MovedLayout())
        {
            // Moving the stored bytes first means that only the requested pixels are made linear,
            // not the whole input.
            m_pLinearizer = std::make_unique<FFilterLinearizer>(*pixels, image.Input()->ColorSpace());
            m_Bytes.resize(static_cast<std::size_t>(count) * pixels->channels *
                           (pixels->depth == FFilterImage::Depth::k8 ? 1 : 2));
        }
    }

    float* Row(long y) override
    {
        if (m_pLinearizer)
        {
            m_Image.ReadMovedRow(m_lX, y, m_iCount, m_Bytes.data());
            m_pLinearizer->Run(m_Bytes.data(), m_iCount, m_Row.data());
            // Zero bytes outside the input are black but opaque for inputs
            // without alpha: outside stays transparent.
            long ix = 0;
            long iy = 0;
            m_Image.Source(m_lX, y, ix, iy);
            for (int i = 0; i < m_iCount; ++i, ix += m_Image.StepX(), iy += m_Image.StepY())
                if (!m_Image.InInput(ix, iy))
                    std::fill_n(m_Row.data() + static_cast<std::size_t>(i) * 4, 4, 0.0f);
            return m_Row.data();
        }
        // The copy starts at the input's lower left corner, so the input's origin is taken off
        // before indexing. The InInput test must come first, since an outside position would index
        // beyond the copy.
        const std::vector<float>& linear = m_Image.Linear();
        long ix = 0;
        long iy = 0;
        m_Image.Source(m_lX, y, ix, iy);
        for (int i = 0; i < m_iCount; ++i, ix += m_Image.StepX(), iy += m_Image.StepY())
        {
            float* out = m_Row.data() + static_cast<std::size_t>(i) * 4;
            if (!m_Image.InInput(ix, iy))
                std::fill_n(out, 4, 0.0f);
            else
                std::copy_n(linear.data() +
                                ((iy - m_Image.InY()) * m_Image.InW() + (ix - m_Image.InX())) * 4,
                            4, out);
        }
        return m_Row.data();
    }

private:
    const QuarterTurnImage& m_Image;
    long m_lX;
    int m_iCount;
    std::vector<float> m_Row;
    std::unique_ptr<FFilterLinearizer> m_pLinearizer;
    std::vector<std::uint8_t> m_Bytes;
};

// Defined here because it needs the complete reader class, which in turn uses the members of the
// image class. A count below 1 is raised to 1, so the reader's buffers are never empty.
std::unique_ptr<FFilterRowImage::Reader> QuarterTurnImage::MakeReader(long x, int count) const
{
    return std::make_unique<QuarterTurnReader>(*this, x, std::max(count, 1));
}
} // namespace

void FAffineTransformFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FAffineTransformFilter>(); }, AffineTransformAttributes());
}

FAffineTransformFilter::FAffineTransformFilter() : FFilter(kName, AffineTransformAttributes())
{
}

// Returns null without an input and for any transform or extent that would need resampling, such
// as a scale by 2 or a shift by half a pixel. Callers must be ready for null even when an image is
// set.
std::shared_ptr<const FFilterImage> FAffineTransformFilter::OutputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    const FAffineTransformF t = Transform("inputTransform");
    // The fourth sum, |c| + |d|, needs no test: it follows from the other three.
    const int m[4] = {Unit(t.a), Unit(t.b), Unit(t.c), Unit(t.d)};
    // A signed permutation: one unit in each row and column.
    const bool permutation = m[0] != 2 && m[1] != 2 && m[2] != 2 && m[3] != 2 &&
                             std::abs(m[0]) + std::abs(m[2]) == 1 && std::abs(m[1]) + std::abs(m[3]) == 1 &&
                             std::abs(m[0]) + std::abs(m[1]) == 1;
    const FRectF& in = input->Extent();
    if (!permutation || !IsWhole(t.tx) || !IsWhole(t.ty) || !IsWhole(in.x) || !IsWhole(in.y) ||
        !IsWhole(in.width) || !IsWhole(in.height))
        return nullptr;
    // With a and d both 1, the permutation test has already forced b and c to 0, so this is the
    // identity and the input itself is shared.
    if (m[0] == 1 && m[3] == 1 && t.tx == 0.0 && t.ty == 0.0)
        return input;
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    // The first corner seeds all four bounds; starting from the zeros would stretch the extent of
    // a shifted image to the origin. The 4 × 3 input turned with tx = 3 spans x 0 to 3 and y 0 to
    // 4, an extent of 3 × 4.
    bool first = true;
    for (const double cx : {in.x, in.MaxX()})
        for (const double cy : {in.y, in.MaxY()})
        {
            const double x = t.MapX(cx, cy);
            const double y = t.MapY(cx, cy);
            left = first ? x : std::min(left, x);
            right = first ? x : std::max(right, x);
            bottom = first ? y : std::min(bottom, y);
            top = first ? y : std::max(top, y);
            first = false;
        }
    // Inverse of a signed permutation: its transpose (x = a·x' + b·y', ...).
    const int inverse[4] = {m[0], m[1], m[2], m[3]};
    // The coefficients keep their order because Source already applies them transposed, with b in
    // the x equation and c in the y equation. Transposing them here as well would turn the picture
    // the wrong way.
    return std::make_shared<QuarterTurnImage>(std::move(input), inverse, static_cast<long>(t.tx),
                                              static_cast<long>(t.ty), FRectF{left, bottom, right - left, top - bottom});
}
