/*
 * Cuts an image to a rectangle of whole pixels. OutputImage works out the cut and wraps the input
 * in a CroppedImage, which copies no pixels; its readers fetch rows from the input on demand and
 * blank what lies outside. There is a float reader and an 8-bit one, the latter made when the
 * input can give 8-bit rows. Both work out the kept columns once, when made, and test the row
 * number on each call.
 */
#include "FCropFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFilterRowImage.h"

namespace
{
std::shared_ptr<const FFilterAttributes> CropAttributes()
{
    // Built once and shared by the registry entry and the filters.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Crop";
        a->categories = {FFilterCategory::kGeometry, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kBuiltIn};
        // The default rectangle is as good as none: it keeps any image whole.
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Of("inputRectangle", FFilterAttributeClass::kVector,
                                                FFilterVector(-8.0e15, -8.0e15, 1.6e16, 1.6e16))};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

// The input's rows inside the cut (whole pixels), nothing outside.
class CroppedImage final : public FFilterRowImage
{
public:
    // The cut goes to the base class as this image's extent, which is where the readers look it up
    // again.
    CroppedImage(std::shared_ptr<const FFilterImage> input, FRectF cut)
        : FFilterRowImage(cut), m_pInput(std::move(input))
    {
    }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;
    std::unique_ptr<Reader8> MakeReader8(long x, int count) const override;

    const FFilterImage& Input() const { return *m_pInput; }

private:
    std::shared_ptr<const FFilterImage> m_pInput;
};

// Holds a reference to the cropped image, so it must not outlive it. The input's reader is opened
// on the same x and count, which lets column indices match one for one.
class CroppedReader final : public FFilterRowImage::Reader
{
public:
    CroppedReader(const CroppedImage& image, long x, int count)
        : m_Image(image), m_lX(x), m_iCount(count), m_pInput(FFilterRowImage::ReaderOf(image.Input(), x, count)),
          m_Zero(static_cast<std::size_t>(count) * 4, 0.0f)
    {
        const FRectF& cut = image.Extent();
        // Kept columns are the half-open range from m_iFirst to m_iEnd, relative to x. A cut from
        // 10 to 30 read at x = 5 with count 10 gives 5 and 10. The clamp is done in double, before
        // the cast, so a far-off edge can't overflow int; a cut wholly to one side gives an empty
        // range.
        m_iFirst = static_cast<int>(std::clamp<double>(cut.x - static_cast<double>(x), 0.0, count));
        m_iEnd = static_cast<int>(std::clamp<double>(cut.MaxX() - static_cast<double>(x), 0.0, count));
    }

    float* Row(long y) override
    {
        const FRectF& cut = m_Image.Extent();
        if (static_cast<double>(y) < cut.y || static_cast<double>(y) >= cut.MaxY() || m_iFirst >= m_iEnd)
        {
            // Blanked again on each call, since the caller gets a writable pointer and may have
            // changed the row.
            std::fill(m_Zero.begin(), m_Zero.end(), 0.0f);
            return m_Zero.data();
        }
        float* row = m_pInput->Row(y);
        // The margins are cleared in the input reader's own buffer, which saves a copy.
        std::fill(row, row + static_cast<std::size_t>(m_iFirst) * 4, 0.0f);
        std::fill(row + static_cast<std::size_t>(m_iEnd) * 4, row + static_cast<std::size_t>(m_iCount) * 4, 0.0f);
        return row;
    }

private:
    const CroppedImage& m_Image;
    long m_lX;
    int m_iCount;
    std::unique_ptr<FFilterRowImage::Reader> m_pInput;
    std::vector<float> m_Zero;
    int m_iFirst = 0;
    int m_iEnd = 0;
};

// The 8-bit rows of an input that gives them, cut the same way.
class CroppedReader8 final : public FFilterRowImage::Reader8
{
public:
    // Here image is the cropped image, whose extent is the cut, while input must have been opened
    // on the same x and count.
    CroppedReader8(const FFilterImage& image, std::unique_ptr<FFilterRowImage::Reader8> input, long x, int count)
        : m_Image(image), m_iCount(count), m_pInput(std::move(input)), m_Row(static_cast<std::size_t>(count) * 4, 0)
    {
        const FRectF& cut = image.Extent();
        m_iFirst = static_cast<int>(std::clamp<double>(cut.x - static_cast<double>(x), 0.0, count));
        m_iEnd = static_cast<int>(std::clamp<double>(cut.MaxX() - static_cast<double>(x), 0.0, count));
    }

    const std::uint8_t* Row(long y) override
    {
        const FRectF& cut = m_Image.Extent();
        const bool inside = static_cast<double>(y) >= cut.y && static_cast<double>(y) < cut.MaxY() && m_iFirst < m_iEnd;
        // A window that lies wholly inside the cut passes the input's row through without a copy.
        if (inside && m_iFirst == 0 && m_iEnd == m_iCount)
            return m_pInput->Row(y);
        std::fill(m_Row.begin(), m_Row.end(), 0);
        if (!inside)
            return m_Row.data();
        // The input's row is const here, so the kept part is copied into the blanked row instead
        // of clearing the margins in place.
        const std::uint8_t* row = m_pInput->Row(y);
        std::copy(row + static_cast<std::size_t>(m_iFirst) * 4, row + static_cast<std::size_t>(m_iEnd) * 4,
                  m_Row.begin() + static_cast<std::ptrdiff_t>(m_iFirst) * 4);
        return m_Row.data();
    }

private:
    const FFilterImage& m_Image;
    int m_iCount;
    std::unique_ptr<FFilterRowImage::Reader8> m_pInput;
    std::vector<std::uint8_t> m_Row;
    int m_iFirst = 0;
    int m_iEnd = 0;
};

std::unique_ptr<FFilterRowImage::Reader> CroppedImage::MakeReader(long x, int count) const
{
    // At least one column, so that the buffer size and the clamp bounds stay valid for a zero or
    // negative count.
    return std::make_unique<CroppedReader>(*this, x, std::max(count, 1));
}

std::unique_ptr<FFilterRowImage::Reader8> CroppedImage::MakeReader8(long x, int count) const
{
    // Null tells the caller that there are no 8-bit rows, either because the input is no row image
    // or because it declines; the float reader is then the way to go.
    const auto* input = dynamic_cast<const FFilterRowImage*>(m_pInput.get());
    if (input == nullptr)
        return nullptr;
    count = std::max(count, 1);
    std::unique_ptr<Reader8> reader = input->MakeReader8(x, count);
    if (!reader)
        return nullptr;
    return std::make_unique<CroppedReader8>(*this, std::move(reader), x, count);
}
} // namespace

void FCropFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FCropFilter>(); }, CropAttributes());
}

FCropFilter::FCropFilter() : FFilter(kName, CropAttributes())
{
}

std::shared_ptr<const FFilterImage> FCropFilter::OutputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    const FRectF asked = Vector("inputRectangle").AsRect();
    // An infinite or NaN edge can't be rounded to a pixel, so it gives no output.
    if (!std::isfinite(asked.x) || !std::isfinite(asked.y) || !std::isfinite(asked.width) ||
        !std::isfinite(asked.height))
        return nullptr;
    // Whole pixels: the edges rounded outwards.
    const double left = std::floor(asked.x);
    const double bottom = std::floor(asked.y);
    // The size comes from the rounded edges, not from a rounded width: x = 0.5 with width 2 runs
    // to 2.5, so the cut goes from 0 to 3.
    const FRectF rounded{left, bottom, std::ceil(asked.MaxX()) - left, std::ceil(asked.MaxY()) - bottom};
    const FRectF cut = FRectF::Intersection(input->Extent(), rounded);
    // A cut that removes nothing returns the input itself, so its stored pixels remain directly
    // reachable for the renderer.
    if (cut == input->Extent())
        return input;
    return std::make_shared<CroppedImage>(std::move(input), cut);
}
