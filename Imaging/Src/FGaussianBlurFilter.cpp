/*
 * Blurs an image with a Gaussian split into a horizontal and a vertical pass. OutputImage only
 * builds a BlurImage holding the input and the weights; pixels are computed when a reader asks for
 * a row. The reader's window runs the horizontal pass once per input row it loads and keeps the
 * results, and Row adds those up vertically. The result has the same extent as the input, so the
 * blur doesn't spread beyond it.
 */
#include "FGaussianBlurFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFilterRowWindow.h"

namespace
{
// Larger radii are held at this: the reader keeps 2·3·radius + 1 rows.
constexpr double kMaxRadius = 100.0;

std::shared_ptr<const FFilterAttributes> GaussianBlurAttributes()
{
    // Built once and shared by the registry entry and the filters created from it.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Gaussian Blur";
        a->categories = {FFilterCategory::kBlur, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kBuiltIn};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Number("inputRadius", FFilterInputType::kDistance, 0.0, kMaxRadius, 0.0,
                                                    100.0, 10.0, 0.0)};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

class BlurImage final : public FFilterRowImage
{
public:
    BlurImage(std::shared_ptr<const FFilterImage> input, double sigma)
        : FFilterRowImage(input->Extent()), m_pInput(std::move(input)),
          m_Weights(FFilterRowWindow::GaussianWeights(sigma))
    {
    }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

    const FFilterImage& Input() const { return *m_pInput; }
    const std::vector<float>& Weights() const { return m_Weights; }

private:
    std::shared_ptr<const FFilterImage> m_pInput;
    std::vector<float> m_Weights;
};

class BlurReader final : public FFilterRowImage::Reader
{
public:
    // There are 2r + 1 weights, so halving the count gives the radius: 61 / 2 is 30. The callback
    // holds this, so a reader must stay at the address where it was built. m_iRadius has to be
    // declared before m_Window, which takes it as an argument.
    BlurReader(const BlurImage& image, long x, int count)
        : m_Weights(image.Weights()), m_iRadius(static_cast<int>(image.Weights().size() / 2)),
          m_Window(image.Input(), x, count, m_iRadius, 4,
                   [this](const float* padded, float* slot) { Horizontal(padded, slot); }),
          m_Row(static_cast<std::size_t>(count) * 4), m_Rows(m_Weights.size())
    {
    }

    float* Row(long y) override
    {
        std::fill(m_Row.begin(), m_Row.end(), 0.0f);
        if (m_Window.Empty() || !m_Window.HasRow(y))
            return m_Row.data();
        // All the pointers stay valid together because the ring has one slot for each weight.
        // Moving to the next row normally loads one new row; the others are already prepared. Near
        // the top and bottom, several entries point to the same edge row.
        for (int j = -m_iRadius; j <= m_iRadius; ++j)
            m_Rows[static_cast<std::size_t>(j + m_iRadius)] = m_Window.Slot(y + j);
        // Columns outside the input's extent keep the zeros from the fill above.
        float* out = m_Row.data() + static_cast<std::size_t>(m_Window.Offset()) * 4;
        const std::size_t floats = static_cast<std::size_t>(m_Window.Columns()) * 4;
        for (std::size_t j = 0; j < m_Rows.size(); ++j)
        {
            const float w = m_Weights[j];
            const float* row = m_Rows[j];
            for (std::size_t i = 0; i < floats; ++i)
                out[i] += w * row[i];
        }
        return m_Row.data();
    }

private:
    void Horizontal(const float* padded, float* slot) const
    {
        const std::size_t floats = static_cast<std::size_t>(m_Window.Columns()) * 4;
        std::fill_n(slot, floats, 0.0f);
        for (std::size_t j = 0; j < m_Weights.size(); ++j)
        {
            const float w = m_Weights[j];
            // Output pixel i sums padded pixels i to i + 2r, with its own column in the middle at
            // i + r. The window's padding of r pixels on each side keeps the last read inside the
            // buffer. Colours are premultiplied here, so transparent pixels add no colour of their
            // own.
            const float* in = padded + j * 4;
            for (std::size_t i = 0; i < floats; ++i)
                slot[i] += w * in[i];
        }
    }

    // The weights belong to the BlurImage, which has to outlive the reader.
    const std::vector<float>& m_Weights;
    int m_iRadius;
    FFilterRowWindow m_Window;
    std::vector<float> m_Row;
    std::vector<const float*> m_Rows;
};

std::unique_ptr<FFilterRowImage::Reader> BlurImage::MakeReader(long x, int count) const
{
    return std::make_unique<BlurReader>(*this, x, std::max(count, 1));
}
} // namespace

void FGaussianBlurFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FGaussianBlurFilter>(); }, GaussianBlurAttributes());
}

FGaussianBlurFilter::FGaussianBlurFilter() : FFilter(kName, GaussianBlurAttributes())
{
}

std::shared_ptr<const FFilterImage> FGaussianBlurFilter::OutputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    // The argument order matters: std::min returns its first argument when that is not a number,
    // so the test below still catches it.
    const double radius = std::min(Number("inputRadius"), kMaxRadius);
    // A radius of 0 (or less, or not a number) blurs nothing.
    if (!(radius > 0.0))
        return input;
    // The radius is used as sigma, so a radius of 10 reaches 30 pixels to each side and the
    // largest, 100, reaches 300.
    return std::make_shared<BlurImage>(std::move(input), radius);
}
