/*
 * Sharpens an image by an unsharp mask on luminance alone. The filter wraps its input in a lazy
 * row image, whose readers do the work as rows are asked for. The Gaussian blur is split in two:
 * Prepare blurs a source row's luminance sideways into its slot, and Row then blurs down the slots
 * around the wanted row. The difference between a pixel's own luminance and the blurred one, times
 * the sharpness, is added to its colours.
 */
#include "FSharpenLuminanceFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFilterRowWindow.h"

namespace
{
// The unsharp mask's Gaussian, in pixels.
constexpr double kSigma = 1.0;
// Luminance of linear sRGB.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;
// A slot: the row's pixels as read (4 floats each), then its luminance
// blurred along the row (1 float each).
constexpr int kSlotFloats = 5;

std::shared_ptr<const FFilterAttributes> SharpenLuminanceAttributes()
{
    // Built on the first call and shared from then on by the registration and each filter made.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Sharpen Luminance";
        a->categories = {FFilterCategory::kSharpen, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kBuiltIn};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Number("inputSharpness", FFilterInputType::kScalar, 0.0, std::nullopt,
                                                    0.0, 2.0, 0.4, 0.0)};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

class SharpenImage final : public FFilterRowImage
{
public:
    // The base class reads the extent before m_pInput takes the pointer over, since bases are
    // initialised first.
    SharpenImage(std::shared_ptr<const FFilterImage> input, float sharpness)
        : FFilterRowImage(input->Extent()), m_pInput(std::move(input)), m_fSharpness(sharpness),
          m_Weights(FFilterRowWindow::GaussianWeights(kSigma))
    {
    }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

    const FFilterImage& Input() const { return *m_pInput; }
    float Sharpness() const { return m_fSharpness; }
    const std::vector<float>& Weights() const { return m_Weights; }

private:
    std::shared_ptr<const FFilterImage> m_pInput;
    float m_fSharpness;
    std::vector<float> m_Weights;
};

class SharpenReader final : public FFilterRowImage::Reader
{
public:
    // Prepare uses m_Window and m_Luma, so the window may call it only once the reader is fully
    // built. The radius is half the number of weights, rounded down: 7 weights give 3. The count
    // of weights has to be odd for the loops from -radius to +radius to match them.
    SharpenReader(const SharpenImage& image, long x, int count)
        : m_Weights(image.Weights()), m_iRadius(static_cast<int>(image.Weights().size() / 2)),
          m_fSharpness(image.Sharpness()),
          m_Window(image.Input(), x, count, m_iRadius, kSlotFloats,
                   [this](const float* padded, float* slot) { Prepare(padded, slot); }),
          m_Row(static_cast<std::size_t>(count) * 4), m_Rows(m_Weights.size())
    {
    }

    // The result points into m_Row, which the next call overwrites.
    float* Row(long y) override
    {
        // Columns outside the window and pixels skipped below rely on this clearing to come out as
        // transparent black.
        std::fill(m_Row.begin(), m_Row.end(), 0.0f);
        if (m_Window.Empty() || !m_Window.HasRow(y))
            return m_Row.data();
        // All these slots are read together below, so fetching one must not displace another.
        for (int j = -m_iRadius; j <= m_iRadius; ++j)
            m_Rows[static_cast<std::size_t>(j + m_iRadius)] = m_Window.Slot(y + j);
        const int columns = m_Window.Columns();
        m_Blurred.assign(static_cast<std::size_t>(columns), 0.0f);
        for (std::size_t j = 0; j < m_Rows.size(); ++j)
        {
            const float w = m_Weights[j];
            const float* luma = m_Rows[j] + static_cast<std::size_t>(columns) * 4;
            for (int i = 0; i < columns; ++i)
                m_Blurred[static_cast<std::size_t>(i)] += w * luma[i];
        }
        const float* centre = m_Rows[static_cast<std::size_t>(m_iRadius)];
        float* out = m_Row.data() + static_cast<std::size_t>(m_Window.Offset()) * 4;
        for (int i = 0; i < columns; ++i, out += 4)
        {
            const float* p = centre + static_cast<std::size_t>(i) * 4;
            // Written as a negation so that a NaN alpha is skipped too.
            if (!(p[3] > 0.0f))
                continue;
            const float luma = kLumaR * p[0] + kLumaG * p[1] + kLumaB * p[2];
            // With sharpness 0.4, luminance 0.5 and a blurred 0.4, detail is 0.04. The same amount
            // goes to red, green and blue, which keeps their differences; the sums are not clamped
            // and can leave 0 to 1.
            const float detail = m_fSharpness * (luma - m_Blurred[static_cast<std::size_t>(i)]);
            out[0] = p[0] + detail;
            out[1] = p[1] + detail;
            out[2] = p[2] + detail;
            out[3] = p[3];
        }
        return m_Row.data();
    }

private:
    void Prepare(const float* padded, float* slot)
    {
        const int columns = m_Window.Columns();
        // The padded row has a radius of extra pixels on both sides, so the sums below need no
        // edge checks.
        const std::size_t paddedColumns = static_cast<std::size_t>(columns) + 2 * static_cast<std::size_t>(m_iRadius);
        m_Luma.resize(paddedColumns);
        for (std::size_t i = 0; i < paddedColumns; ++i)
            m_Luma[i] = kLumaR * padded[i * 4] + kLumaG * padded[i * 4 + 1] + kLumaB * padded[i * 4 + 2];
        std::copy_n(padded + static_cast<std::size_t>(m_iRadius) * 4, static_cast<std::size_t>(columns) * 4, slot);
        float* blurred = slot + static_cast<std::size_t>(columns) * 4;
        std::fill_n(blurred, columns, 0.0f);
        for (std::size_t j = 0; j < m_Weights.size(); ++j)
        {
            // Weight j applies to the luminance j places on from the left end of the padding. With
            // radius 3, blurred[0] sums entries 0 to 6, centred on entry 3, the first pixel copied
            // to the slot.
            const float w = m_Weights[j];
            const float* luma = m_Luma.data() + j;
            for (int i = 0; i < columns; ++i)
                blurred[i] += w * luma[i];
        }
    }

    // Refers to the image's own weights, so the image must outlive its readers.
    const std::vector<float>& m_Weights;
    int m_iRadius;
    float m_fSharpness;
    FFilterRowWindow m_Window;
    std::vector<float> m_Row;
    std::vector<const float*> m_Rows;
    std::vector<float> m_Luma;
    std::vector<float> m_Blurred;
};

std::unique_ptr<FFilterRowImage::Reader> SharpenImage::MakeReader(long x, int count) const
{
    // A count of zero or less becomes 1, so the row buffer is never empty or sized from a negative
    // number.
    return std::make_unique<SharpenReader>(*this, x, std::max(count, 1));
}
} // namespace

void FSharpenLuminanceFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FSharpenLuminanceFilter>(); }, SharpenLuminanceAttributes());
}

FSharpenLuminanceFilter::FSharpenLuminanceFilter() : FFilter(kName, SharpenLuminanceAttributes())
{
}

std::shared_ptr<const FFilterImage> FSharpenLuminanceFilter::OutputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    const double sharpness = Number("inputSharpness");
    // Zero would add nothing, and an infinite or NaN sharpness would spoil the pixels, so the
    // input itself is handed back.
    if (sharpness == 0.0 || !std::isfinite(sharpness))
        return input;
    return std::make_shared<SharpenImage>(std::move(input), static_cast<float>(sharpness));
}
