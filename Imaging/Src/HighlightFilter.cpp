#include "HighlightFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFilterPointImage.h"
#include "FFilterRegistry.h"
#include "FSRGBTransfer.h"
#include "PixelSimd.h"

namespace
{
// Luminance of linear sRGB.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

// The curve's gains Y'/Y over q = sqrt(Y) in steps of 1 / kSteps (the
// square root spreads the dark tones, where the gain changes fastest), read
// with linear interpolation.
constexpr int kSteps = 1024;

// The kernel: what every instance shares, made on the first instance of the
// process. It turns the two inputs into the table of gains.
class HighlightKernel
{
public:
    static const HighlightKernel& Shared()
    {
        static const HighlightKernel kernel;
        return kernel;
    }

    std::vector<float> Gains(double shadow, double highlight) const
    {
        std::vector<float> gains(kSteps + 2);
        // At Y → 0 the gain tends to (1 + 0.9 s)^2.2.
        gains[0] = static_cast<float>(std::pow(1.0 + 0.9 * shadow, 2.2));
        for (int i = 1; i <= kSteps + 1; ++i)
        {
            const double q = std::min(static_cast<double>(i) / kSteps, 1.0);
            const double y = q * q;
            gains[static_cast<std::size_t>(i)] = static_cast<float>(HighlightFilter::MapLuminance(y, shadow, highlight) / y);
        }
        return gains;
    }
};

// The pixel loop, without branches so that the compiler turns it into
// vector instructions (the table read as a gather): pixels of alpha 0 and
// luminances outside 0 .. 1 keep a gain of 1. The options hold for these
// functions alone: no program here watches for floating-point exceptions or
// reads errno after a square root.
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math", "no-math-errno")
[[gnu::always_inline]] inline void ApplyGains(const float* gains, float* rgba, int count)
{
    for (int i = 0; i < count; ++i)
    {
        float* p = rgba + static_cast<std::ptrdiff_t>(i) * 4;
        const float a = p[3];
        const float y = (kLumaR * p[0] + kLumaG * p[1] + kLumaB * p[2]) / (a > 0.0f ? a : 1.0f);
        const bool inside = a > 0.0f && y > 0.0f && y < 1.0f;
        const float position = __builtin_sqrtf(inside ? y : 0.0f) * kSteps;
        const int k = static_cast<int>(position);
        const float interpolated = gains[k] + (gains[k + 1] - gains[k]) * (position - static_cast<float>(k));
        const float gain = inside ? interpolated : 1.0f;
        p[0] *= gain;
        p[1] *= gain;
        p[2] *= gain;
    }
}

void ApplyGainsPlain(const float* gains, float* rgba, int count)
{
    ApplyGains(gains, rgba, count);
}

#if LV_PIXEL_AVX2
__attribute__((target("avx2,fma"))) void ApplyGainsAvx2(const float* gains, float* rgba, int count)
{
    ApplyGains(gains, rgba, count);
}
#endif
#pragma GCC pop_options

class HighlightOp final : public FFilterPointOp
{
public:
    explicit HighlightOp(std::vector<float> gains) : m_Gains(std::move(gains)) {}

    void Apply(float* rgba, int count) const override
    {
#if LV_PIXEL_AVX2
        if (FSRGBTransfer::VectorFormsInUse())
            return ApplyGainsAvx2(m_Gains.data(), rgba, count);
#endif
        ApplyGainsPlain(m_Gains.data(), rgba, count);
    }

private:
    std::vector<float> m_Gains;
};

std::shared_ptr<const FFilterAttributes> MakeAttributes()
{
    auto a = std::make_shared<FFilterAttributes>();
    a->displayName = "VBN Highlight";
    a->categories = {FFilterCategory::kColorAdjustment, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                     FFilterCategory::kInterlaced, FFilterCategory::kNonSquarePixels};
    a->inputs = {FFilterInputAttributes::ImageInput(),
                 FFilterInputAttributes::Number("inputShadow", FFilterInputType::kScalar, -1.0, 1.0, -1.0, 1.0, 0.0,
                                                0.0),
                 FFilterInputAttributes::Number("inputHighlight", FFilterInputType::kScalar, -1.0, 1.0, -1.0, 1.0,
                                                0.0, 0.0)};
    return a;
}
} // namespace

std::shared_ptr<const FFilterAttributes> HighlightFilter::attributes()
{
    static const std::shared_ptr<const FFilterAttributes> attributes = MakeAttributes();
    return attributes;
}

bool HighlightFilter::registerInto(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return filterWithName(kName); }, attributes());
    return registry.IsRegistered(kName);
}

bool HighlightFilter::initialize()
{
    static const bool registered = registerInto(FFilterRegistry::Shared());
    return registered;
}

std::unique_ptr<FFilter> HighlightFilter::filterWithName(std::string_view)
{
    return std::make_unique<HighlightFilter>();
}

HighlightFilter::HighlightFilter() : FFilter(kName, attributes())
{
    HighlightKernel::Shared();
}

double HighlightFilter::MapLuminance(double y, double shadow, double highlight)
{
    if (!(y > 0.0) || !(y < 1.0))
        return y;
    const double p = std::pow(y, 1.0 / 2.2);
    const double q = 1.0 - p;
    const double mapped = p + 0.9 * shadow * p * q * q * q + 0.9 * highlight * q * p * p * p;
    return std::pow(std::max(mapped, 0.0), 2.2);
}

std::shared_ptr<const FFilterImage> HighlightFilter::outputImage() const
{
    std::shared_ptr<const FFilterImage> input = Image();
    if (!input)
        return nullptr;
    const double shadow = Number("inputShadow");
    const double highlight = Number("inputHighlight");
    if ((shadow == 0.0 && highlight == 0.0) || !std::isfinite(shadow) || !std::isfinite(highlight))
        return input;
    return FFilterPointImage::Make(std::move(input),
                                   std::make_shared<HighlightOp>(HighlightKernel::Shared().Gains(shadow, highlight)));
}
