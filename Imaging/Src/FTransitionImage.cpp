/*
 * Draws one moment of a transition between two pictures, row by row, along two roads that compute
 * the same shapes. TransitionRowReader blends linear floats and can serve any input;
 * TransitionRowReader8 works on encoded bytes with integer weights and lookup tables, and is
 * offered when the pictures it reads have 8-bit planes. The FTransitionImage constructor prepares
 * what both share: the farthest corner, the shading profile, the fold and the light table. The
 * readers keep references to the image and read this state without changing it. A change to a
 * transition's formula has to be made in both readers, or the roads will differ.
 */
#include "FTransitionImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FSRGBTransfer.h"

namespace
{
constexpr double kTransitionPi = 3.14159265358979323846;
// With 12 bars and a delay of 0.04 the last bar starts at 11 × 0.04 = 0.44, which leaves each bar
// 0.56 of the time for its crossing.
constexpr int kBarCount = 12;
constexpr float kBarDelay = 0.04f;  // each bar starts this much later than the one above

// A NaN fails the first comparison and comes out as 0, so later casts to integers get a number in
// range.
float Clamp01(float v)
{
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
    // Dividing by alpha gives the colour's own luminance, so a half-transparent white still counts
    // as 1. A pixel without alpha gives 0 instead of a division by zero.
    const float y = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    return p[3] > 0.0f ? y / p[3] : 0.0f;
}

// The light of the shading image along its middle row at `u` (0 .. 1) of its
// width, or `fallback` without one.
float ShadingAt(const FTransitionSampler* shading, float u, float fallback)
{
    if (shading == nullptr || !shading->HasImage())
        return fallback;
    // The position stops at 0.999 of the width so that the sample stays inside the right edge.
    const FRectF& e = shading->Extent();
    float p[4];
    shading->Sample(e.x + std::clamp(u, 0.0f, 0.999f) * e.width, e.MidY(), p);
    return Luminance(p);
}

// The back of the folded page: its picture `p` (linear, premultiplied;
// the page's own when `own`, dimmed as paper seen through) under the
// shading's `light` (0 .. 1), with a sheen of that light, so that a black
// back side still shows where the light falls.
void TransitionLightBack(const float* p, bool own, float light, float* out)
{
    // The gain runs from 0.35 to 0.75 for the page's own picture and from 0.6 to 1 for a back
    // side. Under a light of 0.5 a black back still gets a sheen of 0.15. Alpha is set to 1
    // whatever the picture's alpha, so the back hides what lies below it.
    const float gain = (own ? 0.35f : 0.6f) + 0.4f * light;
    const float sheen = 0.3f * light;
    out[3] = 1.0f;
    for (int c = 0; c < 3; ++c)
        out[c] = p[c] * gain + sheen;
}

// The linear road: the constructor opens row readers on the inputs for one span of columns, and
// Row blends their rows into m_Out. It takes the geometry from the image on each row and keeps no
// state between rows except the buffer.
class TransitionRowReader final : public FFilterRowImage::Reader
{
public:
    TransitionRowReader(const FTransitionImage& image, long x, int count)
        : m_Image(image), m_Params(image.Parameters()), m_lX(x), m_iCount(count),
          m_Out(static_cast<std::size_t>(count) * 4)
    {
        const FTransitionImage::Inputs& in = image.InputImages();
        const FRectF& e = m_Params.extent;
        m_fTime = Clamp01(static_cast<float>(m_Params.time));
        // The readers are opened at shifted columns, so Push can use the same index for input and
        // output. With a width of 300 at time 0.5 the shift is 150: output column 100 reads source
        // column 250, and column 200 reads target column 50.
        if (m_Params.kind == FTransitionImage::Kind::kPush)
        {
            // The source leaves to the left by whole pixels, the target follows it.
            const long width = std::lround(e.width);
            m_lShift = std::lround(m_fTime * static_cast<double>(width));
            m_pSource = FFilterRowImage::ReaderOf(*in.source, x + m_lShift, count);
            m_pTarget = FFilterRowImage::ReaderOf(*in.target, x + m_lShift - width, count);
            return;
        }
        // The page curl reads the source at scattered points through a sampler, so a row reader
        // for it would be of no use; m_pSource stays null for that kind.
        if (m_Params.kind != FTransitionImage::Kind::kPageCurl)
            m_pSource = FFilterRowImage::ReaderOf(*in.source, x, count);
        m_pTarget = FFilterRowImage::ReaderOf(*in.target, x, count);
        if (m_Params.kind == FTransitionImage::Kind::kMask && in.mask)
            m_pMask = FFilterRowImage::ReaderOf(*in.mask, x, count);
    }

    // The returned pointer is to m_Out, which the next call overwrites, so a caller has to finish
    // with a row before asking for another.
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
        // The edge travels the width plus its own softness, so time 0 leaves the source whole and
        // time 1 the target whole. For a width of 300 the edge is 15 wide; at time 0.5 the reach
        // is 157.5, and a point at 150 gets the weight 7.5 / 15 = 0.5.
        const float width = static_cast<float>(e.width);
        const float soft = std::max(1.0f, 0.05f * width);
        float time = m_fTime;
        bool fromRight = false;
        if (m_Params.kind == FTransitionImage::Kind::kBars)
        {
            // Rows count upwards, so the distance from MaxY makes bar 0 the top one. In a height
            // of 300 a bar is 25 rows high. The clamp gives rows above or below the extent to the
            // first or last bar.
            const double barHeight = e.height / kBarCount;
            const int bar = std::clamp(static_cast<int>(std::floor((e.MaxY() - (y + 0.5)) / barHeight)), 0,
                                       kBarCount - 1);
            // The global time is stretched into the bar's own. Bar 11 stays at 0 until 0.44 and
            // reaches 1 exactly when the transition ends. Odd bars run from the right.
            time = Clamp01((m_fTime - bar * kBarDelay) / (1.0f - (kBarCount - 1) * kBarDelay));
            fromRight = (bar % 2) == 1;
        }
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
            // The column as read from the source, not the output column, is held against the right
            // edge: once it passes the edge the target takes over.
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
        // The soft edge and the ring scale with the distance to the farthest corner, with floors
        // that keep the divisors below above zero for tiny extents.
        const float soft = std::max(1.0f, 0.03f * farthest);
        const float ring = std::max(4.0f, 0.08f * farthest);
        // The pulse is 0 at both ends of the time and 1 in the middle, so the light of flash and
        // ripple is gone when the plain source or target should show. The fade starts and ends
        // with a slope of zero.
        const float pulse = static_cast<float>(std::sin(kTransitionPi * time));
        const float fade = time * time * (3.0f - 2.0f * time);
        for (int i = 0; i < m_iCount; ++i)
        {
            const float dx = static_cast<float>(m_lX + i + 0.5 - m_Params.center.x);
            const float distance = std::sqrt(dx * dx + dy * dy);
            float* out = m_Out.data() + i * 4;
            if (kind == FTransitionImage::Kind::kIris)
            {
                // The added softness lets the circle cover the farthest corner fully at time 1:
                // (farthest + soft − farthest) / soft = 1.
                Mix(s + i * 4, t + i * 4, Clamp01((time * (farthest + soft) - distance) / soft), out);
                continue;
            }
            if (kind == FTransitionImage::Kind::kFlash)
            {
                Mix(s + i * 4, t + i * 4, fade, out);
                // The light halves at 0.4 of the farthest distance, where fall is 1. It is
                // multiplied by alpha because the colour is premultiplied; a transparent pixel
                // stays dark.
                const float fall = distance / (0.4f * std::max(farthest, 1.0f));
                const float light = 1.5f * pulse * pulse / (1.0f + fall * fall);
                out[0] += light * out[3];
                out[1] += light * out[3];
                out[2] += light * out[3];
                continue;
            }
            // The front starts one ring inside the centre and ends one ring beyond the farthest
            // corner. At time 0 the centre's weight is −0.5 + 0.5 = 0, at time 1 the corner's is
            // 0.5 + 0.5 = 1, so both ends show a whole picture.
            const float front = time * (farthest + 2.0f * ring) - ring;
            Mix(s + i * 4, t + i * 4, Clamp01((front - distance) / (2.0f * ring) + 0.5f), out);
            const float u = (distance - front) / ring;
            if (u > -1.0f && u < 1.0f)
            {
                // The cosine is 1 on the front and falls to 0 at both edges of the ring, so the
                // light joins the unlit picture without a step.
                const float bump = pulse * std::cos(u * static_cast<float>(kTransitionPi) / 2.0f);
                const float light = 0.8f * bump * m_Image.RippleLightAt((u + 1.0f) / 2.0f);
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
        // The reach runs to 1.08 so that a mask of full white still changes over by time 1: (1.08
        // − 1) / 0.08 = 1. At time 0 even a black mask gives 0.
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
        const double py = y + 0.5;
        float sample[4];
        for (int i = 0; i < m_iCount; ++i)
        {
            // The geometry is worked out at pixel centres, and CurlAt answers with the layer on
            // top, the point of the page it shows and its light or shade.
            const FTransitionImage::CurlPoint c = m_Image.CurlAt(m_lX + i + 0.5, py);
            float* out = m_Out.data() + i * 4;
            switch (c.what)
            {
            case FTransitionImage::CurlPoint::What::kTarget:
                std::copy_n(t + i * 4, 4, out);
                break;
            case FTransitionImage::CurlPoint::What::kFlat:
                page.Sample(c.x, c.y, out);
                break;
            case FTransitionImage::CurlPoint::What::kFront:
                page.Sample(c.x, c.y, sample);
                // The shade dims the colour and leaves alpha as sampled, so the page keeps its own
                // transparency under the cylinder.
                for (int k = 0; k < 3; ++k)
                    out[k] = sample[k] * c.value;
                out[3] = sample[3];
                break;
            case FTransitionImage::CurlPoint::What::kBack:
                Back(back, page, c.x, c.y, c.value, out);
                break;
            }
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
        TransitionLightBack(p, own, light, out);
    }

    // A reference, not a share: the image has to outlive its readers.
    const FTransitionImage& m_Image;
    const FTransitionImage::Params& m_Params;
    long m_lX;
    int m_iCount;
    float m_fTime = 0.0f;
    // Stays 0 except for the push.
    long m_lShift = 0;
    std::vector<float> m_Out;
    std::unique_ptr<FFilterRowImage::Reader> m_pSource;
    std::unique_ptr<FFilterRowImage::Reader> m_pTarget;
    std::unique_ptr<FFilterRowImage::Reader> m_pMask;
};

// The quick road's arithmetic on pixels of four bytes, red, green, blue and
// alpha, colour premultiplied, sRGB-encoded.

// out = s + (t − s) · m / 256 for each byte, m from 0 (s) to 256 (t).
void TransitionBlend8(const std::uint8_t* s, const std::uint8_t* t, int m, std::uint8_t* out, std::size_t bytes)
{
    // The 128 rounds to the nearest byte. From 100 to 200 with m = 128 the sum is (12800 + 128) >>
    // 8 = 50, giving 150. Weights 0 and 256 return s and t exactly, also when t is the smaller.
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(s[i] + (((static_cast<int>(t[i]) - static_cast<int>(s[i])) * m + 128) >> 8));
}

// The same with a weight of its own for each pixel: runs of 0 copy the
// source, runs of 256 the target, the others blend.
void TransitionBlendEach8(const std::uint8_t* s, const std::uint8_t* t, const std::uint16_t* weights,
                          std::uint8_t* out, int count)
{
    int i = 0;
    while (i < count)
    {
        // Wipes, irises and masks tend to give long stretches of one picture, so equal weights at
        // either end are gathered and copied in one go. A blended pixel advances by one.
        const std::uint16_t w = weights[i];
        int end = i + 1;
        if (w == 0 || w == 256)
        {
            while (end < count && weights[end] == w)
                ++end;
            const std::size_t first = static_cast<std::size_t>(i) * 4;
            std::memcpy(out + first, (w == 0 ? s : t) + first, static_cast<std::size_t>(end - i) * 4);
            i = end;
            continue;
        }
        for (int c = 0; c < 4; ++c)
        {
            const int k = i * 4 + c;
            out[k] = static_cast<std::uint8_t>(s[k] + (((static_cast<int>(t[k]) - static_cast<int>(s[k])) * w + 128) >> 8));
        }
        i = end;
    }
}

std::uint16_t TransitionWeight8(float m)
{
    // The scale ends at 256, one more than a byte holds, which is why the weights are 16 bits
    // wide. 1 becomes 256 and 0.5 becomes 128.
    return static_cast<std::uint16_t>(Clamp01(m) * 256.0f + 0.5f);
}

// Linear premultiplied floats of a pixel's bytes.
void TransitionLinearOf8(const std::uint8_t* p, float* out)
{
    const float* decode = FSRGBTransfer::Decode8();
    const unsigned a = p[3];
    if (a == 255)
    {
        out[0] = decode[p[0]];
        out[1] = decode[p[1]];
        out[2] = decode[p[2]];
        out[3] = 1.0f;
        return;
    }
    // Alpha 0 has to be caught before the division below.
    if (a == 0)
    {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float alpha = static_cast<float>(a) * (1.0f / 255.0f);
    // The bytes were multiplied by alpha after encoding, so the colour is divided out, decoded and
    // multiplied again in linear light. Byte 64 under alpha 128 gives (16320 + 64) / 128 = 128 as
    // the table index. The minimum keeps a colour byte larger than its alpha inside the 256
    // entries.
    for (int c = 0; c < 3; ++c)
        out[c] = decode[std::min(255u, (p[c] * 255u + a / 2) / a)] * alpha;
    out[3] = alpha;
}

// A pixel's bytes of linear premultiplied floats, as the context encodes them.
void TransitionBytesOf8(const float* rgba, std::uint8_t* out)
{
    const std::uint8_t* table = FSRGBTransfer::Encode8();
    const float a = rgba[3];
    if (a >= 1.0f)
    {
        out[0] = FSRGBTransfer::EncodeTo8(table, rgba[0]);
        out[1] = FSRGBTransfer::EncodeTo8(table, rgba[1]);
        out[2] = FSRGBTransfer::EncodeTo8(table, rgba[2]);
        out[3] = 255;
        return;
    }
    // Written as a negation so that a NaN alpha ends here too, ahead of the division by alpha.
    if (!(a > 0.0f))
    {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const unsigned alpha = static_cast<unsigned>(a * 255.0f + 0.5f);
    const float unpremultiply = 1.0f / a;
    // The reverse order of TransitionLinearOf8: divide by alpha in linear light, encode, then
    // multiply the byte by alpha with rounding. An encoded 200 under alpha 128 gives (25600 + 127)
    // / 255 = 100.
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>((FSRGBTransfer::EncodeTo8(table, rgba[c] * unpremultiply) * alpha + 127) / 255);
    out[3] = static_cast<std::uint8_t>(alpha);
}

// Adds `light` (linear, times the pixel's alpha) to a pixel's colour.
void TransitionLight8(std::uint8_t* p, float light)
{
    // The way for pixels that are not opaque: the tables take a byte as the full colour, which
    // holds only when alpha is 255.
    float linear[4];
    TransitionLinearOf8(p, linear);
    for (int c = 0; c < 3; ++c)
        linear[c] += light * linear[3];
    TransitionBytesOf8(linear, p);
}

// Tables of opaque pixels' bytes under 256 levels of a change in linear
// light: entry level · 256 + byte.
using TransitionTable8 = std::vector<std::uint8_t>;

template <class Change>
TransitionTable8 MakeTransitionTable8(Change change)
{
    // One table serves red, green and blue, since the change is applied to a single channel's
    // value. It has 65536 entries, and the change receives its level as 0 to 1.
    const float* decode = FSRGBTransfer::Decode8();
    const std::uint8_t* encode = FSRGBTransfer::Encode8();
    TransitionTable8 table(256 * 256);
    for (int level = 0; level < 256; ++level)
        for (int byte = 0; byte < 256; ++byte)
            table[static_cast<std::size_t>(level) * 256 + byte] =
                FSRGBTransfer::EncodeTo8(encode, change(static_cast<float>(level) / 255.0f, decode[byte]));
    return table;
}

// Rounds to the nearest level, so 0.5 gives 128; values outside 0 to 1 land on the first or last
// row of the table.
int TransitionLevel8(float u)
{
    return static_cast<int>(Clamp01(u) * 255.0f + 0.5f);
}

// The back of the page under a light of level / 255, with a back side of
// its own (own = false) or the page's own picture.
const TransitionTable8& TransitionBackTable8(bool own)
{
    // Both tables are built on the first call and kept for the life of the program; the language
    // makes that first building happen once even with several threads. Reading out[0] is enough
    // because TransitionLightBack treats the three colours alike.
    static const TransitionTable8 back = MakeTransitionTable8([](float light, float v) {
        float p[4] = {v, v, v, 1.0f}, out[4];
        TransitionLightBack(p, false, light, out);
        return out[0];
    });
    static const TransitionTable8 page = MakeTransitionTable8([](float light, float v) {
        float p[4] = {v, v, v, 1.0f}, out[4];
        TransitionLightBack(p, true, light, out);
        return out[0];
    });
    return own ? page : back;
}

// The page's front under the cylinder, dimmed to 0.7 + 0.3 · level / 255.
const TransitionTable8& TransitionFrontTable8()
{
    // The shade follows the range CurlAt gives the front, 0.7 + 0.3 · cos θ. PageCurl turns that
    // shade back into a level, so the three places have to change together.
    static const TransitionTable8 front =
        MakeTransitionTable8([](float level, float v) { return v * (0.7f + 0.3f * level); });
    return front;
}

// The quick road: most kinds fill m_Weights for a row and let TransitionBlendEach8 mix the two
// spans. Dissolve and flash use a single weight, while push and page curl write their rows
// themselves. Light is added to the blended bytes afterwards.
class TransitionRowReader8 final : public FFilterRowImage::Reader8
{
public:
    TransitionRowReader8(const FTransitionImage& image, long x, int count)
        : m_Image(image), m_Params(image.Parameters()), m_lX(x), m_iCount(count),
          m_Out(static_cast<std::size_t>(count) * 4), m_Source(m_Out.size()), m_Target(m_Out.size()),
          m_Weights(static_cast<std::size_t>(count))
    {
        m_fTime = Clamp01(static_cast<float>(m_Params.time));
        if (m_Params.kind == FTransitionImage::Kind::kPush)
        {
            m_lWidth = std::lround(m_Params.extent.width);
            m_lShift = std::lround(m_fTime * static_cast<double>(m_lWidth));
        }
        // The ring, pulse and front depend on the time and the extent alone, so they are worked
        // out once here with the formulas of the linear road's Radial.
        const float farthest = static_cast<float>(m_Image.FarthestCorner());
        m_fRing = std::max(4.0f, 0.08f * farthest);
        m_fPulse = static_cast<float>(std::sin(kTransitionPi * m_fTime));
        m_fFront = m_fTime * (farthest + 2.0f * m_fRing) - m_fRing;
        if (m_Params.kind == FTransitionImage::Kind::kRipple)
        {
            // The ring's light across it, u from −1 to 1.
            m_RippleLight.resize(kRippleSteps + 1);
            // The ring's light is sampled at 513 points so that RippleLight needs no cosine per
            // pixel. Step 0 is the inner edge, step 256 the front and step 512 the outer edge.
            for (int k = 0; k <= kRippleSteps; ++k)
            {
                const float u = 2.0f * static_cast<float>(k) / kRippleSteps - 1.0f;
                const float bump = m_fPulse * std::cos(u * static_cast<float>(kTransitionPi) / 2.0f);
                m_RippleLight[static_cast<std::size_t>(k)] = 0.8f * bump * m_Image.RippleLightAt((u + 1.0f) / 2.0f);
            }
        }
    }

    // The result may be a span of an input plane, one of the scratch buffers or m_Out. It is for
    // reading, and should be used before the next call.
    const std::uint8_t* Row(long y) override
    {
        const FTransitionPlane& source = *m_Image.SourcePlane();
        const FTransitionPlane& target = *m_Image.TargetPlane();
        // Push goes first because it needs its spans at shifted columns, not at m_lX.
        if (m_Params.kind == FTransitionImage::Kind::kPush)
            return Push(source, target, y);
        const std::uint8_t* s = source.Span(m_lX, y, m_iCount, m_Source.data());
        const std::uint8_t* t = target.Span(m_lX, y, m_iCount, m_Target.data());
        if (m_Params.kind == FTransitionImage::Kind::kPageCurl)
            return PageCurl(source, s, t, y);
        switch (m_Params.kind)
        {
        case FTransitionImage::Kind::kDissolve:
        case FTransitionImage::Kind::kFlash:
        {
            const float time = m_Params.kind == FTransitionImage::Kind::kFlash
                                   ? m_fTime * m_fTime * (3.0f - 2.0f * m_fTime)
                                   : m_fTime;
            const int m = TransitionWeight8(time);
            // At the ends a dissolve is one of the pictures, so its span is handed on without
            // blending. A flash cannot take this way, since its light is written into m_Out.
            if (m_Params.kind == FTransitionImage::Kind::kDissolve && (m == 0 || m == 256))
                return m == 0 ? s : t;
            TransitionBlend8(s, t, m, m_Out.data(), m_Out.size());
            if (m_Params.kind == FTransitionImage::Kind::kFlash)
                FlashLight(y);
            return m_Out.data();
        }
        case FTransitionImage::Kind::kWipe:
        case FTransitionImage::Kind::kBars:
            WipeWeights(y);
            break;
        case FTransitionImage::Kind::kIris:
        case FTransitionImage::Kind::kRipple:
            RadialWeights(y);
            break;
        case FTransitionImage::Kind::kMask:
            MaskWeights(y);
            break;
        // Both kinds have returned above; they are listed so that the switch names every kind it
        // can meet.
        case FTransitionImage::Kind::kPush:
        case FTransitionImage::Kind::kPageCurl:
            break;
        }
        // The blend has to come before the ripple's light, which is added in place to the bytes in
        // m_Out.
        TransitionBlendEach8(s, t, m_Weights.data(), m_Out.data(), m_iCount);
        if (m_Params.kind == FTransitionImage::Kind::kRipple)
            RippleLight(y);
        return m_Out.data();
    }

private:
    // As the linear road's Wipe; the weights stay while the bar does.
    void WipeWeights(long y)
    {
        const FRectF& e = m_Params.extent;
        const float width = static_cast<float>(e.width);
        const float soft = std::max(1.0f, 0.05f * width);
        float time = m_fTime;
        bool fromRight = false;
        int bar = -1;
        if (m_Params.kind == FTransitionImage::Kind::kBars)
        {
            const double barHeight = e.height / kBarCount;
            bar = std::clamp(static_cast<int>(std::floor((e.MaxY() - (y + 0.5)) / barHeight)), 0, kBarCount - 1);
            time = Clamp01((m_fTime - bar * kBarDelay) / (1.0f - (kBarCount - 1) * kBarDelay));
            fromRight = (bar % 2) == 1;
        }
        // The weights depend on the columns and the bar, not on the row itself. A plain wipe keeps
        // bar at −1 and so computes them once per reader; the bars compute them again when the row
        // enters another bar. Nothing else writes m_Weights during these kinds.
        if (m_bWeightsMade && bar == m_iWeightsBar)
            return;
        m_bWeightsMade = true;
        m_iWeightsBar = bar;
        const float reach = time * (width + soft);
        for (int i = 0; i < m_iCount; ++i)
        {
            const float px = static_cast<float>(m_lX + i - e.x) + 0.5f;
            const float u = fromRight ? width - px : px;
            m_Weights[static_cast<std::size_t>(i)] = TransitionWeight8((reach - u) / soft);
        }
    }

    // The columns of row `y` nearer to the centre than `radius`: [first, end).
    void Within(long y, float radius, int& first, int& end) const
    {
        // Finds half the length of the chord that row y cuts through the circle, by Pythagoras, so
        // that whole stretches can be settled without a square root per pixel.
        const double dy = y + 0.5 - m_Params.center.y;
        const double span = static_cast<double>(radius) * radius - dy * dy;
        // The radius is tested by itself because its square would hide a negative one, which the
        // inner circle has early in the iris and ripple.
        if (!(radius > 0.0f) || span <= 0.0)
        {
            first = end = 0;
            return;
        }
        const double half = std::sqrt(span);
        // Pixel i's centre lies at m_lX + i + 0.5; a pixel beside the edge
        // is taken in, and computed exactly.
        const double left = m_Params.center.x - half - 0.5 - static_cast<double>(m_lX);
        // With m_lX = 0, the centre at 150 and a radius of 10 on the centre's own row, left is
        // 139.5 and right 159.5, which gives [139, 161): slightly wider than the circle, never
        // narrower.
        const double right = m_Params.center.x + half - 0.5 - static_cast<double>(m_lX);
        // The clamp works on doubles before the cast, so a circle far outside the span cannot
        // overflow an int and yields an empty range.
        first = static_cast<int>(std::clamp(std::floor(left), 0.0, static_cast<double>(m_iCount)));
        end = static_cast<int>(std::clamp(std::ceil(right) + 1.0, 0.0, static_cast<double>(m_iCount)));
    }

    // As the linear road's Radial: the iris's and the ripple's blends. Only
    // the pixels of the soft ring compute a distance; inside it the target
    // shows, outside it the source.
    void RadialWeights(long y)
    {
        const float farthest = static_cast<float>(m_Image.FarthestCorner());
        const bool iris = m_Params.kind == FTransitionImage::Kind::kIris;
        const float soft = std::max(1.0f, 0.03f * farthest);
        // Target within `inner`, source beyond `outer`.
        const float outer = iris ? m_fTime * (farthest + soft) : m_fFront + m_fRing;
        // For the iris the soft edge lies inside the outer circle; for the ripple the blend
        // spreads one ring to either side of the front. Outside these limits the clamped weight
        // would be 0 or 256 anyway.
        const float inner = iris ? outer - soft : m_fFront - m_fRing;
        int outerFirst = 0, outerEnd = 0, innerFirst = 0, innerEnd = 0;
        Within(y, outer, outerFirst, outerEnd);
        Within(y, inner, innerFirst, innerEnd);
        // Everything starts as source, so the loop need visit only the columns of the outer
        // circle.
        std::fill(m_Weights.begin(), m_Weights.end(), 0);
        const float dy = static_cast<float>(y + 0.5 - m_Params.center.y);
        for (int i = outerFirst; i < outerEnd; ++i)
        {
            // Well inside the inner circle: the target (its edge pixels computed).
            if (i > innerFirst && i + 1 < innerEnd)
            {
                // Within takes in a pixel beside the circle, so the first and last column of the
                // inner range are left to the exact formula. In the range [139, 161) the shortcut
                // covers 140 to 159.
                m_Weights[static_cast<std::size_t>(i)] = 256;
                continue;
            }
            const float dx = static_cast<float>(m_lX + i + 0.5 - m_Params.center.x);
            const float distance = std::sqrt(dx * dx + dy * dy);
            m_Weights[static_cast<std::size_t>(i)] =
                iris ? TransitionWeight8((outer - distance) / soft)
                     : TransitionWeight8((m_fFront - distance) / (2.0f * m_fRing) + 0.5f);
        }
    }

    // The flash's light from the centre over every pixel: the levels of
    // the row first (a loop without branches), then the table.
    void FlashLight(long y)
    {
        // The formula is that of the linear road with its square root cancelled: distance squared
        // times scale equals fall squared.
        const float farthest = static_cast<float>(m_Image.FarthestCorner());
        const float dy = static_cast<float>(y + 0.5 - m_Params.center.y);
        const float reach = 0.4f * std::max(farthest, 1.0f);
        const float scale = 1.0f / (reach * reach);
        const float peak = 1.5f * m_fPulse * m_fPulse;
        const TransitionTable8& table = m_Image.LightTable8();
        // Without light, as at time 0, the blended row is already finished.
        if (!(peak > 0.0f) || table.empty())
            return;
        const float low = m_Image.LightLow8();
        const float perStep = 1.0f / m_Image.LightStep8();
        const float left = static_cast<float>(m_lX + 0.5 - m_Params.center.x);
        const float dy2 = dy * dy;
        // m_Weights is free for the levels here, because the flash was blended with a single
        // weight.
        std::uint16_t* levels = m_Weights.data();
        for (int i = 0; i < m_iCount; ++i)
        {
            const float dx = left + static_cast<float>(i);
            const float light = peak / (1.0f + (dx * dx + dy2) * scale);
            // Levels count from the weakest light inside the extent. Pixels beyond the farthest
            // corner fall below it and are held at level 0; the upper limit keeps the index inside
            // the table.
            levels[i] = static_cast<std::uint16_t>(std::min(std::max((light - low) * perStep + 0.5f, 0.0f), 255.0f));
        }
        std::uint8_t* out = m_Out.data();
        for (int i = 0; i < m_iCount; ++i, out += 4)
        {
            // A pixel that is not opaque needs its light scaled by alpha, which the table cannot
            // do, so its light is computed again and added in linear form.
            if (out[3] != 255)
            {
                const float dx = left + static_cast<float>(i);
                TransitionLight8(out, peak / (1.0f + (dx * dx + dy2) * scale));
                continue;
            }
            const std::uint8_t* level = table.data() + static_cast<std::size_t>(levels[i]) * 256;
            out[0] = level[out[0]];
            out[1] = level[out[1]];
            out[2] = level[out[2]];
        }
    }

    // The ripple's lit ring.
    void RippleLight(long y)
    {
        // The range covers the whole outer circle, so columns inside the ring's inner edge also
        // come by and are dropped by the test on u.
        int outerFirst = 0, outerEnd = 0;
        Within(y, m_fFront + m_fRing, outerFirst, outerEnd);
        const float dy = static_cast<float>(y + 0.5 - m_Params.center.y);
        for (int i = outerFirst; i < outerEnd; ++i)
        {
            const float dx = static_cast<float>(m_lX + i + 0.5 - m_Params.center.x);
            const float distance = std::sqrt(dx * dx + dy * dy);
            const float u = (distance - m_fFront) / m_fRing;
            if (!(u > -1.0f && u < 1.0f))
                continue;
            // u lies strictly between −1 and 1, so the rounded index stays within 0 to 512, the
            // last entry of the table.
            const float light = m_RippleLight[static_cast<std::size_t>((u + 1.0f) * kRippleSteps / 2.0f + 0.5f)];
            if (!(light > 0.0f))
                continue;
            std::uint8_t* out = m_Out.data() + i * 4;
            const TransitionTable8& table = m_Image.LightTable8();
            if (out[3] != 255 || table.empty())
            {
                TransitionLight8(out, light);
                continue;
            }
            // The same step from light to level as in FlashLight; the half rounds to the nearest
            // row of the table.
            const float levelValue = (light - m_Image.LightLow8()) / m_Image.LightStep8() + 0.5f;
            const std::uint8_t* level =
                table.data() + static_cast<std::size_t>(std::min(std::max(levelValue, 0.0f), 255.0f)) * 256;
            out[0] = level[out[0]];
            out[1] = level[out[1]];
            out[2] = level[out[2]];
        }
    }

    // As the linear road's Mask, from the mask's luminance made once.
    void MaskWeights(long y)
    {
        const FTransitionPlane* mask = m_Image.MaskPlane();
        constexpr float soft = 0.08f;
        const float reach = m_fTime * (1.0f + soft);
        // Without a mask each pixel gets the time as its weight, which makes the row a dissolve as
        // on the linear road.
        if (mask == nullptr)
        {
            std::fill(m_Weights.begin(), m_Weights.end(), TransitionWeight8(m_fTime));
            return;
        }
        // The luminance is stored in 16 bits, so 65535 stands for 1. A null row lies outside the
        // mask and reads as 0, which lets the target in earliest.
        const std::uint16_t* luminance = mask->LuminanceRow(y);
        for (int i = 0; i < m_iCount; ++i)
        {
            const long x = m_lX + i;
            // Outside the mask its luminance is 0, as the linear road reads it.
            const float value = luminance != nullptr && x >= 0 && x < mask->Columns()
                                    ? static_cast<float>(luminance[x]) * (1.0f / 65535.0f)
                                    : 0.0f;
            m_Weights[static_cast<std::size_t>(i)] = TransitionWeight8((reach - value) / soft);
        }
    }

    const std::uint8_t* Push(const FTransitionPlane& source, const FTransitionPlane& target, long y)
    {
        // Pixel i shows the source while x + i + shift lies left of the
        // extent's right edge, the target after.
        const double right = m_Params.extent.MaxX();
        // The ceiling counts the columns whose shifted position is still left of the edge. With
        // m_lX = 0, a shift of 150 and a right edge of 300 the split is 150; at 300.5 it is 151,
        // because column 150 then reads position 300.
        const double edge = std::ceil(right - static_cast<double>(m_lX + m_lShift));
        const int split = static_cast<int>(std::clamp(edge, 0.0, static_cast<double>(m_iCount)));
        const std::uint8_t* s = source.Span(m_lX + m_lShift, y, m_iCount, m_Source.data());
        const std::uint8_t* t = target.Span(m_lX + m_lShift - m_lWidth, y, m_iCount, m_Target.data());
        // When the span lies wholly in one picture its bytes are returned without a copy.
        if (split == m_iCount)
            return s;
        if (split == 0)
            return t;
        std::memcpy(m_Out.data(), s, static_cast<std::size_t>(split) * 4);
        std::memcpy(m_Out.data() + static_cast<std::size_t>(split) * 4, t + static_cast<std::size_t>(split) * 4,
                    static_cast<std::size_t>(m_iCount - split) * 4);
        return m_Out.data();
    }

    // Sorts out the cheap cases, gone page and flat page, before calling CurlAt for the pixels
    // near or on the fold. The span s serves where the page lies flat; folded parts read the plane
    // at scattered points.
    const std::uint8_t* PageCurl(const FTransitionPlane& page, const std::uint8_t* s, const std::uint8_t* t, long y)
    {
        const FTransitionPlane* back = m_Image.BacksidePlane();
        const TransitionTable8& backTable = TransitionBackTable8(back == nullptr);
        const TransitionTable8& frontTable = TransitionFrontTable8();
        const double py = y + 0.5;
        static constexpr std::uint8_t kNothing[4] = {0, 0, 0, 0};
        // Takes the pixel that contains the point. Outside the plane it gives the address of
        // kNothing, a transparent pixel, which the back's code below recognises by that address.
        const auto at = [](const FTransitionPlane& plane, double x, double y) {
            const std::uint8_t* p =
                plane.Pixel(static_cast<long>(std::floor(x)), static_cast<long>(std::floor(y)));
            return p != nullptr ? p : kNothing;
        };
        float linear[4];
        float lit[4];
        for (int i = 0; i < m_iCount; ++i)
        {
            const double px = m_lX + i + 0.5;
            std::uint8_t* out = m_Out.data() + i * 4;
            // Where the page has gone, the target.
            const double d = m_Image.CurlDistance(px, py);
            // Past the cylinder's side nothing of the page is left, the same test that opens
            // CurlAt.
            if (d > m_Image.CurlRadius())
            {
                std::memcpy(out, t + i * 4, 4);
                continue;
            }
            // Before the fold and outside its folded-back part: the page
            // lies flat (as CurlAt finds, without its light).
            if (d < 0.0)
            {
                const double over = kTransitionPi * m_Image.CurlRadius() - 2.0 * d;
                // The flap's position uses the same formula as CurlAt and has to stay in step with
                // it. If the folded-back part does not reach this pixel, the page itself or the
                // target shows.
                if (!m_Image.OnPage(px + m_Image.CurlX() * over, py + m_Image.CurlY() * over))
                {
                    std::memcpy(out, (m_Image.OnPage(px, py) ? s : t) + i * 4, 4);
                    continue;
                }
            }
            const FTransitionImage::CurlPoint c = m_Image.CurlAt(px, py);
            switch (c.what)
            {
            case FTransitionImage::CurlPoint::What::kTarget:
                std::memcpy(out, t + i * 4, 4);
                break;
            case FTransitionImage::CurlPoint::What::kFlat:
                // Where the page lies flat, the source in its place.
                std::memcpy(out, s + i * 4, 4);
                break;
            case FTransitionImage::CurlPoint::What::kFront:
            {
                const std::uint8_t* p = at(page, c.x, c.y);
                if (p[3] == 255)
                {
                    // The shade from 0.7 to 1 as a level.
                    const std::size_t level = static_cast<std::size_t>(TransitionLevel8((c.value - 0.7f) / 0.3f)) * 256;
                    // Undoes 0.7 + 0.3 · cos θ to get the level: a shade of 0.7 gives row 0, a
                    // shade of 1 gives row 255.
                    out[0] = frontTable[level + p[0]];
                    out[1] = frontTable[level + p[1]];
                    out[2] = frontTable[level + p[2]];
                    out[3] = 255;
                    break;
                }
                // A translucent page pixel is dimmed in linear light, with its alpha kept.
                TransitionLinearOf8(p, linear);
                for (int k = 0; k < 3; ++k)
                    linear[k] *= c.value;
                TransitionBytesOf8(linear, out);
                break;
            }
            case FTransitionImage::CurlPoint::What::kBack:
            {
                const std::uint8_t* p = at(back != nullptr ? *back : page, c.x, c.y);
                // A back side of one colour is not read pixel by pixel.
                const std::uint8_t* uniform = back != nullptr ? back->UniformPixel() : nullptr;
                // The uniform colour replaces a pixel that was found, not one outside the back
                // side, so the back side keeps its edges.
                if (uniform != nullptr && p != kNothing)
                    p = uniform;
                if (p[3] == 255)
                {
                    const std::size_t level = static_cast<std::size_t>(TransitionLevel8(c.value)) * 256;
                    out[0] = backTable[level + p[0]];
                    out[1] = backTable[level + p[1]];
                    out[2] = backTable[level + p[2]];
                    out[3] = 255;
                    break;
                }
                // TransitionLightBack makes the result opaque, so a transparent pixel of the back
                // still shows the sheen.
                TransitionLinearOf8(p, linear);
                TransitionLightBack(linear, back == nullptr, c.value, lit);
                TransitionBytesOf8(lit, out);
                break;
            }
            }
        }
        return m_Out.data();
    }

    const FTransitionImage& m_Image;
    const FTransitionImage::Params& m_Params;
    long m_lX;
    int m_iCount;
    float m_fTime = 0.0f;
    long m_lShift = 0;
    long m_lWidth = 0;
    // Half the width of the ripple's band around m_fFront.
    float m_fRing = 4.0f;
    float m_fPulse = 0.0f;
    float m_fFront = 0.0f;
    // This flag and the bar below remember what m_Weights was filled for; WipeWeights alone uses
    // them.
    bool m_bWeightsMade = false;
    int m_iWeightsBar = -1;
    static constexpr int kRippleSteps = 512;
    // Filled for the ripple and empty for the other kinds.
    std::vector<float> m_RippleLight;
    std::vector<std::uint8_t> m_Out;
    std::vector<std::uint8_t> m_Source;
    std::vector<std::uint8_t> m_Target;
    // Blend weights from 0 to 256, or table levels from 0 to 255 during a flash.
    std::vector<std::uint16_t> m_Weights;
};
} // namespace

std::shared_ptr<const FFilterImage> FTransitionImage::Make(Inputs inputs, const Params& params)
{
    // Null is the answer to inputs that cannot be drawn. The time is not tested, since the clamp
    // in its users brings any value into 0 to 1.
    if (!inputs.source || !inputs.target)
        return nullptr;
    // The limits keep positions and shifts small enough to be rounded into a long, and finite
    // numbers keep the circles and the fold well defined. An empty extent would leave the wipes
    // and bars with nothing to divide by.
    const FRectF& e = params.extent;
    if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.width) || !std::isfinite(e.height) ||
        e.IsEmpty() || e.width > 1e6 || e.height > 1e6 || std::fabs(e.x) > 1e9 || std::fabs(e.y) > 1e9 ||
        !std::isfinite(params.center.x) || !std::isfinite(params.center.y) || !std::isfinite(params.radius) ||
        !std::isfinite(params.angle))
        return nullptr;
    // The frame covers both pictures.
    const FRectF& a = inputs.source->Extent();
    const FRectF& b = inputs.target->Extent();
    // The smallest rectangle around both extents. A source at 0, 0 of 300 × 300 and a target at
    // 100, 50 of the same size give 0, 0 with 400 × 350. It may differ from params.extent, which
    // steers the transition.
    const double left = std::min(a.x, b.x);
    const double bottom = std::min(a.y, b.y);
    const FRectF extent{left, bottom, std::max(a.MaxX(), b.MaxX()) - left, std::max(a.MaxY(), b.MaxY()) - bottom};
    return std::make_shared<FTransitionImage>(std::move(inputs), params, extent);
}

// Works out what stays the same for all rows and columns, so that readers can be made cheaply. The
// order matters: the shading profile and the farthest corner have to exist before the light table
// is sized, and the backside sampler before the choice of road.
FTransitionImage::FTransitionImage(Inputs inputs, const Params& params, FRectF extent)
    : FFilterRowImage(extent), m_Inputs(std::move(inputs)), m_Params(params)
{
    const FRectF& e = m_Params.extent;
    // The farthest corner tells how far a circle must grow to cover the extent. For 300 × 300
    // around 150, 150 it is about 212.1; a centre off the middle makes it larger.
    for (const double cx : {e.x, e.MaxX()})
        for (const double cy : {e.y, e.MaxY()})
            m_dFarthest = std::max(m_dFarthest, std::hypot(cx - m_Params.center.x, cy - m_Params.center.y));
    if (m_Params.kind == Kind::kPageCurl)
    {
        m_pSource = std::make_unique<FTransitionSampler>(m_Inputs.source);
        m_pBackside = std::make_unique<FTransitionSampler>(m_Inputs.backside);
    }
    if (m_Params.kind == Kind::kPageCurl || m_Params.kind == Kind::kRipple)
    {
        m_pShading = std::make_unique<FTransitionSampler>(m_Inputs.shading);
        if (m_pShading->HasImage())
        {
            // 257 entries give steps of 1/256 including both ends, so a position from 0 to 1
            // rounds to a valid index. Both roads read the profile, so the shading image's format
            // has no say in the choice of road.
            m_ShadingProfile.resize(257);
            for (std::size_t i = 0; i < m_ShadingProfile.size(); ++i)
                m_ShadingProfile[i] = ShadingAt(m_pShading.get(), static_cast<float>(i) / 256.0f, 0.0f);
        }
    }
    if (m_Params.kind == Kind::kPageCurl)
    {
        // The floor of 1 keeps the division by the radius in CurlAt defined.
        m_dCurlRadius = std::max(1.0, m_Params.radius);
        // Cosine and sine form a vector of length 1, so products with it are distances in pixels.
        m_dCurlX = std::cos(m_Params.angle);
        m_dCurlY = std::sin(m_Params.angle);
        // The extent's corners along the direction: the fold starts just past
        // the farthest (the folded part then lies beyond it too) and ends a
        // radius past the nearest.
        double lowest = 0.0, highest = 0.0;
        bool first = true;
        for (const double cx : {e.x, e.MaxX()})
            for (const double cy : {e.y, e.MaxY()})
            {
                // The corner's position along the direction of the fold; the two extremes bound
                // the whole extent for any angle.
                const double p = cx * m_dCurlX + cy * m_dCurlY;
                lowest = first ? p : std::min(lowest, p);
                highest = first ? p : std::max(highest, p);
                first = false;
            }
        const double start = highest + 1.0;
        const double end = lowest - m_dCurlRadius - 1.0;
        // For an extent from 0 to 300, angle 0 and radius 100, the fold goes from 301 to −101 and
        // stands at 100 at time 0.5. At the end the extent lies more than a radius past the fold,
        // so the target is all that shows in it.
        m_dFold = start + (end - start) * Clamp01(static_cast<float>(m_Params.time));
        m_PageExtent = m_pSource->Extent();
    }
    // The quick road, where every picture it reads is 8-bit sRGB.
    m_pSourcePlane = FTransitionPlane::Of(m_Inputs.source);
    m_pTargetPlane = m_pSourcePlane ? FTransitionPlane::Of(m_Inputs.target) : nullptr;
    // The target's plane is asked for only after the source has one, because a single missing
    // plane rules the quick road out.
    m_bQuick = m_pSourcePlane && m_pTargetPlane;
    // A mask counts for the mask transition alone, and a missing one does not hinder the quick
    // road, which then dissolves.
    if (m_bQuick && m_Params.kind == Kind::kMask && m_Inputs.mask)
    {
        m_pMaskPlane = FTransitionPlane::Of(m_Inputs.mask);
        m_bQuick = m_pMaskPlane != nullptr;
    }
    // m_pBackside is made for the page curl only, so the test of the kind has to stand before its
    // use.
    if (m_bQuick && m_Params.kind == Kind::kPageCurl && m_pBackside->HasImage())
    {
        m_pBacksidePlane = FTransitionPlane::Of(m_Inputs.backside);
        m_bQuick = m_pBacksidePlane != nullptr;
    }
    // The table spreads its 256 levels over just the range of light this moment can need, which
    // keeps the steps between them small.
    if (m_bQuick && (m_Params.kind == Kind::kFlash || m_Params.kind == Kind::kRipple))
    {
        const float farthest = static_cast<float>(m_dFarthest);
        const float pulse = static_cast<float>(std::sin(kTransitionPi * Clamp01(static_cast<float>(m_Params.time))));
        float low = 0.0f;
        float high = 0.0f;
        if (m_Params.kind == Kind::kFlash)
        {
            // From its peak at the centre to peak / (1 + (f / r)²) at the
            // farthest corner f.
            const float reach = 0.4f * std::max(farthest, 1.0f);
            high = 1.5f * pulse * pulse;
            // For an extent of ordinary size the ratio (f / r)² is 6.25, so a peak of 1.5 falls to
            // 1.5 / 7.25, about 0.207, at the corner. The 255 steps between are then about 0.005
            // each.
            low = high / (1.0f + farthest * farthest / (reach * reach));
        }
        else
        {
            // From none to the ring's crest under the shading's brightest.
            float brightest = m_ShadingProfile.empty() ? 0.5f : 0.0f;
            // Without a profile the value stays at 0.5, the light RippleLightAt gives in that
            // case, so the table still reaches the ring's crest.
            for (const float light : m_ShadingProfile)
                brightest = std::max(brightest, light);
            high = 0.8f * pulse * brightest;
        }
        m_fLightLow = low;
        m_fLightStep = (high - low) / 255.0f;
        // With no light to add the table stays empty, and the readers test for that before they
        // index it. The factor 255 turns the level from 0 to 1 back into a count of steps.
        if (high > 0.0f && m_fLightStep > 0.0f)
            m_LightTable8 = MakeTransitionTable8(
                [low, step = m_fLightStep](float level, float v) { return v + low + step * (level * 255.0f); });
    }
}

// Light across the page's back. Without a shading image it is a tent: 0 at both ends, 1 at 0.5 and
// 0.5 at 0.25.
float FTransitionImage::LightAt(float u) const
{
    const float clamped = Clamp01(u);
    if (!m_ShadingProfile.empty())
        return m_ShadingProfile[static_cast<std::size_t>(clamped * 256.0f + 0.5f)];
    return 1.0f - std::fabs(2.0f * clamped - 1.0f);
}

// Without a shading image the ring gets an even 0.5, unlike the tent of LightAt; its rounded shape
// comes from the cosine in the readers.
float FTransitionImage::RippleLightAt(float u) const
{
    if (m_ShadingProfile.empty())
        return 0.5f;
    return m_ShadingProfile[static_cast<std::size_t>(Clamp01(u) * 256.0f + 0.5f)];
}

// Looks down on the page wrapped around a cylinder and finds what is on top at a pixel. Each
// candidate layer is turned into a point of the unrolled page, and the first one that falls on the
// page wins, so the tests have to run from the top layer down: back, then front or flat page, then
// target.
FTransitionImage::CurlPoint FTransitionImage::CurlAt(double px, double py) const
{
    const double r = m_dCurlRadius;
    const double nx = m_dCurlX;
    const double ny = m_dCurlY;
    // The distance past the fold along its direction: negative where the page still lies flat, 0
    // to r over the cylinder, larger beyond it.
    const double d = px * nx + py * ny - m_dFold;
    const auto onPage = [this](double x, double y) { return OnPage(x, y); };
    // The light along the page's back: brightest where the back turns over
    // the cylinder's side, fading towards the back's far end.
    const auto backLight = [this, r](double fromSide) {
        // At the cylinder's side the position is 0.5, the middle of the shading. It sinks to 0.25
        // at a distance of four radii and nears 0 further out, so the lookup stays in range
        // however long the flap is.
        return LightAt(static_cast<float>(0.5 - 0.5 * fromSide / (fromSide + 4.0 * r)));
    };
    CurlPoint point;
    if (d > r)
        return point;
    if (d >= 0.0)
    {
        // A pixel at distance d lies over the angle θ with d = r sin θ. The page position is the
        // length of arc from the fold, and taking off d makes it an offset from the pixel. For r =
        // 100 and d = 50, θ is π/6, and the upper offset is 261.8 − 50 = 211.8. The minimum guards
        // asin against rounding above 1.
        const double theta = std::asin(std::min(1.0, d / r));
        // The back of the page over the top of the cylinder, else its front
        // under it.
        const double upper = r * (kTransitionPi - theta) - d;
        if (onPage(px + nx * upper, py + ny * upper))
            return CurlPoint{CurlPoint::What::kBack, px + nx * upper, py + ny * upper,
                             backLight(r * (kTransitionPi / 2.0 - theta))};
        // The lower layer has run through the arc r θ only: with the same numbers 52.4 − 50, about
        // 2.4. Its shade falls from 1 at the fold to 0.7 at the cylinder's side.
        const double lower = r * theta - d;
        if (onPage(px + nx * lower, py + ny * lower))
            return CurlPoint{CurlPoint::What::kFront, px + nx * lower, py + ny * lower,
                             static_cast<float>(0.7 + 0.3 * std::cos(theta))};
        return point;
    }
    // Before the fold: the page lies flat, under its folded-back part.
    const double over = kTransitionPi * r - 2.0 * d;
    // The flap has used half the circumference, π r, and then runs back by −d, so the offset from
    // the pixel is π r − 2d. For r = 100 and d = −20 that is 314.2 + 40 = 354.2.
    if (onPage(px + nx * over, py + ny * over))
        return CurlPoint{CurlPoint::What::kBack, px + nx * over, py + ny * over,
                         backLight(r * kTransitionPi / 2.0 - d)};
    if (onPage(px, py))
        return CurlPoint{CurlPoint::What::kFlat, px, py, 0.0f};
    return point;
}

// A count below 1 is raised to 1, so the reader's buffer is never empty and its data pointer is
// valid.
std::unique_ptr<FFilterRowImage::Reader> FTransitionImage::MakeReader(long x, int count) const
{
    return std::make_unique<TransitionRowReader>(*this, x, std::max(count, 1));
}

std::unique_ptr<FFilterRowImage::Reader8> FTransitionImage::MakeReader8(long x, int count) const
{
    // Null says that some picture this transition reads has no 8-bit plane; MakeReader works in
    // either case.
    if (!m_bQuick)
        return nullptr;
    return std::make_unique<TransitionRowReader8>(*this, x, std::max(count, 1));
}
