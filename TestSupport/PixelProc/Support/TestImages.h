// Images owned by a test: a vector of pixels and a pixmap over it, with
// helpers to fill them from seeded random numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "FPixmap.h"

namespace lvtest
{
template <class C>
class TestImage
{
public:
    TestImage(int cols, int rows, C fill = C{})
        : m_Pixels(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), fill),
          m_Pixmap(m_Pixels.data(), cols, rows, 0)
    {
    }
    TestImage(const TestImage& other) : m_Pixels(other.m_Pixels), m_Pixmap(m_Pixels.data(), other.Cols(), other.Rows(), 0)
    {
    }
    TestImage& operator=(const TestImage&) = delete;

    FPixmapTemplate<C>* Pixmap() { return &m_Pixmap; }
    const FPixmapTemplate<C>* Pixmap() const { return &m_Pixmap; }
    int Cols() const { return m_Pixmap.GetCols(); }
    int Rows() const { return m_Pixmap.GetRows(); }
    C* Row(int y) { return m_Pixmap.GetPixelRow(y); }
    const C* Row(int y) const { return m_Pixmap.GetPixelRow(y); }
    C& At(int x, int y) { return Row(y)[x]; }
    const C& At(int x, int y) const { return Row(y)[x]; }
    // The pixels, for reading and writing in place (never resized: the
    // pixmap points into them).
    std::vector<C>& Pixels() { return m_Pixels; }
    const std::vector<C>& Pixels() const { return m_Pixels; }

private:
    std::vector<C> m_Pixels;
    FPixmapTemplate<C> m_Pixmap;
};

using Image48S = TestImage<FPixelClass48SRGB>;
using Image48 = TestImage<FPixelClass48RGB>;
using ImageMono = TestImage<FPixelClass16SMono>;

// The samples of a mono image in row order.
inline std::vector<int> MonoSamples(const ImageMono& image)
{
    std::vector<int> samples;
    samples.reserve(image.Pixels().size());
    for (const FPixelClass16SMono& p : image.Pixels())
        samples.push_back(p.V);
    return samples;
}

inline FPixelClass48SRGB Px(int r, int g, int b)
{
    return FPixelClass48SRGB{static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b)};
}

inline bool SamePixel(const FPixelClass48SRGB& a, const FPixelClass48SRGB& b)
{
    return a.R == b.R && a.G == b.G && a.B == b.B;
}

inline bool SamePixels(const std::vector<FPixelClass48SRGB>& a, const std::vector<FPixelClass48SRGB>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SamePixel(a[i], b[i]))
            return false;
    return true;
}

// `count` pixels, every channel uniform in lo .. hi, from `seed`.
inline std::vector<FPixelClass48SRGB> RandomPixels(std::size_t count, int lo, int hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(lo, hi);
    std::vector<FPixelClass48SRGB> pixels(count);
    for (FPixelClass48SRGB& p : pixels)
        p = Px(value(rng), value(rng), value(rng));
    return pixels;
}

// Every channel of the image uniform in lo .. hi, from `seed`.
inline void FillRandom(Image48S& image, int lo, int hi, unsigned seed)
{
    // Copied into the image's own buffer, which its pixmap points at.
    const std::vector<FPixelClass48SRGB> pixels = RandomPixels(image.Pixels().size(), lo, hi, seed);
    std::copy(pixels.begin(), pixels.end(), image.Pixels().begin());
}
} // namespace lvtest
