/*
 * Draws one frame of a transition between a source and a target picture, row by row, at a given
 * time from 0 to 1. Make checks the inputs and sets the frame, the constructor prepares what does
 * not depend on the row, and MakeReader creates a TransitionRowReader for a span of columns. Its
 * Row picks the effect by kind and fills a buffer of its own. Most effects blend matching source
 * and target rows; the push shifts its readers, and the page curl samples the source at displaced
 * points.
 */
#include "FTransitionImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kTransitionPi = 3.14159265358979323846;
constexpr int kBarCount = 12;
constexpr float kBarDelay = 0.04f;  // each bar starts this much later than the one above

float Clamp01(float v)
{
    // NaN fails the first comparison and gives 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// a + (b − a) m, four floats.
void Mix(const float* a, const float* b, float m, float* out)
{
    out[0] = a[0] + (b[0] - a[0]) * m;
    out[1] = a[1] + (b[1] - a[1]) * m;
    out[2] = a[2] + (b[2] - a[2]) * m;
    out[3] = a[3] + (b[3] - a[3]) * m;
}

// Linear luminance of a premultiplied pixel, alpha taken out.
float Luminance(const float* p)
{
    const float y = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    return p[3] > 0.0f ? y / p[3] : 0.0f;
}

// The light of the shading image along its middle row at `u` (0 .. 1) of its
// width, or `fallback` without one.
float ShadingAt(const FTransitionSampler* shading, float u, float fallback)
{
    if (shading == nullptr || !shading->HasImage())
        return fallback;
    const FRectF& e = shading->Extent();
    float p[4];
    // Stopping at 0.999 keeps the sample inside the right edge: on an image 100 wide the last
    // position is 99.9.
    shading->Sample(e.x + std::clamp(u, 0.0f, 0.999f) * e.width, e.MidY(), p);
    return Luminance(p);
}

// Reads one span of columns for one frame. Row returns the same buffer each time, so a row must be
// used or copied before the next call. The image is held by reference and has to outlive the
// reader.
class TransitionRowReader final : public FFilterRowImage::Reader
{
public:
    TransitionRowReader(const FTransitionImage& image, long x, int count)
        : m_Image(image), m_Params(image.Parameters()), m_lX(x), m_iCount(count),
          m_Out(static_cast<std::size_t>(count) * 4)
    {
        const FTransitionImage::Inputs& in = image.InputImages();
        const FRectF& e = m_Params.extent;
        // Make does not check the time, so it is limited here; NaN becomes 0.
        m_fTime = Clamp01(static_cast<float>(m_Params.time));
        if (m_Params.kind == FTransitionImage::Kind::kPush)
        {
            // The source leaves to the left by whole pixels, the target follows it.
            const long width = std::lround(e.width);
            // With an extent from 0 to 400 and time 0.25 the shift is 100: output column x reads
            // source column x + 100 and target column x - 300, so the target's column 0 appears at
            // 300.
            m_lShift = std::lround(m_fTime * static_cast<double>(width));
            m_pSource = FFilterRowImage::ReaderOf(*in.source, x + m_lShift, count);
            m_pTarget = FFilterRowImage::ReaderOf(*in.target, x + m_lShift - width, count);
            return;
        }
        // The page curl needs source pixels from other rows and columns and goes through the
        // source sampler instead.
        if (m_Params.kind != FTransitionImage::Kind::kPageCurl)
            m_pSource = FFilterRowImage::ReaderOf(*in.source, x, count);
        m_pTarget = FFilterRowImage::ReaderOf(*in.target, x, count);
        // Without a mask image the reader stays null, which Mask tests for.
        if (m_Params.kind == FTransitionImage::Kind::kMask && in.mask)
            m_pMask = FFilterRowImage::ReaderOf(*in.mask, x, count);
    }

    float* Row(long y) override
    {
        switch (m_Params.kind)
        {
        case FTransitionImage::Kind::kDissolve:
            Dissolve(y);
            break;
        case FTransitionImage::Kind::kWipe:
        case FTransitionImage::Kind::kBars:
            Wipe(y);
            break;
        case FTransitionImage::Kind::kPush:
            Push(y);
            break;
        case FTransitionImage::Kind::kIris:
        case FTransitionImage::Kind::kFlash:
        case FTransitionImage::Kind::kRipple:
            Radial(y);
            break;
        case FTransitionImage::Kind::kMask:
            Mask(y);
            break;
        case FTransitionImage::Kind::kPageCurl:
            PageCurl(y);
            break;
        }
        return m_Out.data();
    }

private:
    void Dissolve(long y)
    {
        const float* s = m_pSource->Row(y);
        const float* t = m_pTarget->Row(y);
        const float m = m_fTime;
        float* out = m_Out.data();
        const std::size_t n = static_cast<std::size_t>(m_iCount) * 4;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = s[i] + (t[i] - s[i]) * m;
    }

    // A soft edge crossing the extent from left to right; the bars cross it
    // in twelve rows, one after the other and turn about.
    void Wipe(long y)
    {
        const float* s = m_pSource->Row(y);
        const float* t = m_pTarget->Row(y);
        const FRectF& e = m_Params.extent;
        const float width = static_cast<float>(e.width);
        const float soft = std::max(1.0f, 0.05f * width);
        float time = m_fTime;
        bool fromRight = false;
        if (m_Params.kind == FTransitionImage::Kind::kBars)
        {
            const double barHeight = e.height / kBarCount;
            // Counts bars from the top. On an extent 120 high each bar takes 10 rows, and y = 119
            // gives 0.5 / 10, bar 0. The clamp puts rows above or below the extent into the first
            // or last bar.
            const int bar = std::clamp(static_cast<int>(std::floor((e.MaxY() - (y + 0.5)) / barHeight)), 0,
                                       kBarCount - 1);
            // Each bar runs for 1 - 11 × 0.04 = 0.56 of the time. Bar 0 is done at 0.56, while bar
            // 11 starts at 0.44 and finishes exactly at 1.
            time = Clamp01((m_fTime - bar * kBarDelay) / (1.0f - (kBarCount - 1) * kBarDelay));
            fromRight = (bar % 2) == 1;
        }
        // The extra soft width lets the ramp clear the far edge at time 1. For a width of 200,
        // soft is 10 and reach at time 0.5 is 105, so a pixel at 100.5 shows 45 percent of the
        // target.
        const float reach = time * (width + soft);
        for (int i = 0; i < m_iCount; ++i)
        {
            const float px = static_cast<float>(m_lX + i - e.x) + 0.5f;
            const float u = fromRight ? width - px : px;
            Mix(s + i * 4, t + i * 4, Clamp01((reach - u) / soft), m_Out.data() + i * 4);
        }
    }

    void Push(long y)
    {
        const float* s = m_pSource->Row(y);
        const float* t = m_pTarget->Row(y);
        const double right = m_Params.extent.MaxX();
        for (int i = 0; i < m_iCount; ++i)
        {
            // The source is shown until its shifted column reaches the extent's right edge; from
            // there on the target's row takes over.
            const bool source = static_cast<double>(m_lX + i + m_lShift) < right;
            std::copy_n((source ? s : t) + i * 4, 4, m_Out.data() + i * 4);
        }
    }

    // The iris opens a circle of the target from the centre; the flash
    // lights the picture from the centre while the source fades into the
    // target; the ripple sends a lit ring out from the centre, the target
    // inside it.
    void Radial(long y)
    {
        const float* s = m_pSource->Row(y);
        const float* t = m_pTarget->Row(y);
        const float farthest = static_cast<float>(m_Image.FarthestCorner());
        const float dy = static_cast<float>(y + 0.5 - m_Params.center.y);
        const float time = m_fTime;
        const FTransitionImage::Kind kind = m_Params.kind;
        // The lower limits keep the divisions by soft and ring valid on very small extents.
        const float soft = std::max(1.0f, 0.03f * farthest);
        const float ring = std::max(4.0f, 0.08f * farthest);
        // Practically zero at both ends and 1 at half time, so the flash and the ripple begin and
        // end without added light.
        const float pulse = static_cast<float>(std::sin(kTransitionPi * time));
        // Eases in and out: time 0.25 gives 0.156, time 0.5 gives 0.5.
        const float fade = time * time * (3.0f - 2.0f * time);
        for (int i = 0; i < m_iCount; ++i)
        {
            const float dx = static_cast<float>(m_lX + i + 0.5 - m_Params.center.x);
            const float distance = std::sqrt(dx * dx + dy * dy);
            float* out = m_Out.data() + i * 4;
            if (kind == FTransitionImage::Kind::kIris)
            {
                // The radius runs on to farthest + soft, so at time 1 even the farthest corner
                // shows only the target.
                Mix(s + i * 4, t + i * 4, Clamp01((time * (farthest + soft) - distance) / soft), out);
                continue;
            }
            if (kind == FTransitionImage::Kind::kFlash)
            {
                Mix(s + i * 4, t + i * 4, fade, out);
                const float fall = distance / (0.4f * std::max(farthest, 1.0f));
                const float light = 1.5f * pulse * pulse / (1.0f + fall * fall);
                // Colour is premultiplied, so the light is scaled by alpha and a transparent pixel
                // receives none.
                out[0] += light * out[3];
                out[1] += light * out[3];
                out[2] += light * out[3];
                continue;
            }
            // The front travels from -ring to farthest + ring. At time 0 the blend below is 0 even
            // at the centre, and at time 1 it is 1 at the farthest corner.
            const float front = time * (farthest + 2.0f * ring) - ring;
            Mix(s + i * 4, t + i * 4, Clamp01((front - distance) / (2.0f * ring) + 0.5f), out);
            const float u = (distance - front) / ring;
            // u is -1 at the ring's inner edge and 1 at its outer edge. The cosine falls to zero
            // at both, so the ring has no hard border, and the same range mapped to 0 .. 1 picks
            // the place in the shading image.
            if (u > -1.0f && u < 1.0f)
            {
                const float bump = pulse * std::cos(u * static_cast<float>(kTransitionPi) / 2.0f);
                const float light = 0.8f * bump * ShadingAt(m_Image.ShadingSampler(), (u + 1.0f) / 2.0f, 0.5f);
                out[0] += light * out[3];
                out[1] += light * out[3];
                out[2] += light * out[3];
            }
        }
    }

    // The target shows where the mask is darker than the time.
    void Mask(long y)
    {
        const float* s = m_pSource->Row(y);
        const float* t = m_pTarget->Row(y);
        const float* mask = m_pMask ? m_pMask->Row(y) : nullptr;
        constexpr float soft = 0.08f;
        // The extra 0.08 lets a fully white mask reach 1 at time 1. At time 0.5 reach is 0.54, so
        // a mask luminance of 0.5 gives an even mix.
        const float reach = m_fTime * (1.0f + soft);
        for (int i = 0; i < m_iCount; ++i)
        {
            // Without a mask the picture dissolves.
            const float m = mask != nullptr ? Clamp01((reach - Luminance(mask + i * 4)) / soft) : m_fTime;
            Mix(s + i * 4, t + i * 4, m, m_Out.data() + i * 4);
        }
    }

    // The source is a page folded over a cylinder of the radius, the fold
    // line moving against the angle's direction across the extent; the
    // target lies under it.
    void PageCurl(long y)
    {
        const float* t = m_pTarget->Row(y);
        const FTransitionSampler& page = *m_Image.SourceSampler();
        const FTransitionSampler* back = m_Image.BacksideSampler();
        const FTransitionSampler* shading = m_Image.ShadingSampler();
        // At least one pixel, since d is divided by r below.
        const double r = std::max(1.0, m_Params.radius);
        const double nx = std::cos(m_Params.angle);
        const double ny = std::sin(m_Params.angle);
        const FRectF& e = m_Params.extent;
        // The extent's corners along the direction: the fold starts just past
        // the farthest (the folded part then lies beyond it too) and ends a
        // radius past the nearest.
        double lowest = 0.0, highest = 0.0;
        bool first = true;
        for (const double cx : {e.x, e.MaxX()})
            for (const double cy : {e.y, e.MaxY()})
            {
                // The corner's position along the fold direction. For angle 0, an extent from 0 to
                // 100 and radius 10 the fold runs from 101 to -11 and stands at 45 at half time.
                const double p = cx * nx + cy * ny;
                lowest = first ? p : std::min(lowest, p);
                highest = first ? p : std::max(highest, p);
                first = false;
            }
        const double start = highest + 1.0;
        const double end = lowest - r - 1.0;
        const double fold = start + (end - start) * m_fTime;
        const double py = y + 0.5;
        float sample[4];
        for (int i = 0; i < m_iCount; ++i)
        {
            const double px = m_lX + i + 0.5;
            // Signed distance of the pixel from the fold line. Past the radius only the target is
            // visible, from 0 to the radius the pixel lies under the cylinder, and below 0 the
            // page is still flat.
            const double d = px * nx + py * ny - fold;
            float* out = m_Out.data() + i * 4;
            if (d > r)
            {
                std::copy_n(t + i * 4, 4, out);
                continue;
            }
            if (d >= 0.0)
            {
                // The angle at which the cylinder's surface stands over this pixel. The paper's
                // length along the curve, less d, is how far away the visible page point lies when
                // flat. For r = 10 and d = 5 theta is 0.524, so the front point is 0.24 further on
                // and the back point 21.2.
                const double theta = std::asin(std::min(1.0, d / r));
                // The back of the page over the top of the cylinder, else its
                // front under it.
                const double upper = r * (kTransitionPi - theta) - d;
                if (page.Contains(px + nx * upper, py + ny * upper))
                {
                    Back(back, page, px + nx * upper, py + ny * upper,
                         ShadingAt(shading, static_cast<float>(0.5 + 0.5 * std::cos(theta)),
                                   static_cast<float>(0.5 + 0.5 * std::cos(theta))),
                         out);
                    continue;
                }
                // Reached when the page has no paper at the top of the cylinder here, so the front
                // is seen, darkened from full light at the fold to 0.7 at the cylinder's edge.
                const double lower = r * theta - d;
                if (page.Contains(px + nx * lower, py + ny * lower))
                {
                    page.Sample(px + nx * lower, py + ny * lower, sample);
                    const float shade = static_cast<float>(0.7 + 0.3 * std::cos(theta));
                    for (int c = 0; c < 3; ++c)
                        out[c] = sample[c] * shade;
                    out[3] = sample[3];
                    continue;
                }
                std::copy_n(t + i * 4, 4, out);
                continue;
            }
            // Before the fold: the page lies flat, under its folded-back part.
            const double over = kTransitionPi * r - 2.0 * d;
            if (page.Contains(px + nx * over, py + ny * over))
            {
                Back(back, page, px + nx * over, py + ny * over, ShadingAt(shading, 0.0f, 1.0f), out);
                continue;
            }
            // Outside the page there is no paper, and the target shows.
            if (page.Contains(px, py))
                page.Sample(px, py, out);
            else
                std::copy_n(t + i * 4, 4, out);
        }
    }

    // The back of the page at (x, y) of the page, lit by `light` (0 .. 1):
    // the back-side image, or the page's own picture dimmed without one.
    static void Back(const FTransitionSampler* back, const FTransitionSampler& page, double x, double y, float light,
                     float* out)
    {
        float p[4];
        const bool own = back == nullptr || !back->HasImage();
        (own ? page : *back).Sample(x, y, p);
        // The page's own picture is held to a gain of 0.75 at full light so that it reads as a
        // reverse side; a back-side image reaches 1.0. The sheen is added even to black.
        const float gain = (own ? 0.35f : 0.6f) + 0.4f * light;
        const float sheen = 0.12f * light;
        // The back counts as opaque whatever alpha was sampled.
        out[3] = 1.0f;
        for (int c = 0; c < 3; ++c)
            out[c] = p[c] * gain + sheen;
    }

    const FTransitionImage& m_Image;
    const FTransitionImage::Params& m_Params;
    long m_lX;
    int m_iCount;
    float m_fTime = 0.0f;
    long m_lShift = 0;
    std::vector<float> m_Out;
    std::unique_ptr<FFilterRowImage::Reader> m_pSource;
    std::unique_ptr<FFilterRowImage::Reader> m_pTarget;
    std::unique_ptr<FFilterRowImage::Reader> m_pMask;
};
} // namespace

std::shared_ptr<const FFilterImage> FTransitionImage::Make(Inputs inputs, const Params& params)
{
    // Both pictures are required; the mask, back side and shading may be absent, as the effects
    // have fallbacks for them.
    if (!inputs.source || !inputs.target)
        return nullptr;
    const FRectF& e = params.extent;
    // Non-finite or huge values would spoil the conversions to long and float in the reader, so no
    // image is made for them.
    if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.width) || !std::isfinite(e.height) ||
        e.IsEmpty() || e.width > 1e6 || e.height > 1e6 || std::fabs(e.x) > 1e9 || std::fabs(e.y) > 1e9 ||
        !std::isfinite(params.center.x) || !std::isfinite(params.center.y) || !std::isfinite(params.radius) ||
        !std::isfinite(params.angle))
        return nullptr;
    // The frame covers both pictures.
    const FRectF& a = inputs.source->Extent();
    const FRectF& b = inputs.target->Extent();
    // This union is the image's own extent, while params.extent stays the area the effect is laid
    // out on. It is worked out before inputs is moved from.
    const double left = std::min(a.x, b.x);
    const double bottom = std::min(a.y, b.y);
    const FRectF extent{left, bottom, std::max(a.MaxX(), b.MaxX()) - left, std::max(a.MaxY(), b.MaxY()) - bottom};
    return std::make_shared<FTransitionImage>(std::move(inputs), params, extent);
}

FTransitionImage::FTransitionImage(Inputs inputs, const Params& params, FRectF extent)
    : FFilterRowImage(extent), m_Inputs(std::move(inputs)), m_Params(params)
{
    const FRectF& e = m_Params.extent;
    for (const double cx : {e.x, e.MaxX()})
        for (const double cy : {e.y, e.MaxY()})
            m_dFarthest = std::max(m_dFarthest, std::hypot(cx - m_Params.center.x, cy - m_Params.center.y));
    if (m_Params.kind == Kind::kPageCurl)
    {
        // Samplers are made once per frame and shared by its readers. Other kinds leave them
        // unset, and ShadingAt accepts a null sampler.
        m_pSource = std::make_unique<FTransitionSampler>(m_Inputs.source);
        m_pBackside = std::make_unique<FTransitionSampler>(m_Inputs.backside);
    }
    if (m_Params.kind == Kind::kPageCurl || m_Params.kind == Kind::kRipple)
        m_pShading = std::make_unique<FTransitionSampler>(m_Inputs.shading);
}

std::unique_ptr<FFilterRowImage::Reader> FTransitionImage::MakeReader(long x, int count) const
{
    // A count below 1 still gets a buffer of one pixel.
    return std::make_unique<TransitionRowReader>(*this, x, std::max(count, 1));
}
