// Every conversion goes through one intermediate form, a pixel of three
// 16-bit channels: the source class is widened into it and the destination
// class is narrowed out of it. Both steps are inline shifts and masks, so
// each pair compiles to one simple loop over the row that the compiler can
// vectorise; identical classes are copied.
#include "FPixmapConvertLineShiftBits.h"

#include <cstdint>
#include <cstring>

namespace
{
struct Rgb16
{
    uint16_t r, g, b;
};

template <class C>
concept ChannelPixel = requires(C c) {
    c.R;
    c.G;
    c.B;
};

template <class C>
concept AlphaPixel = requires(C c) { c.A; };

template <class T>
constexpr uint16_t Widen(T value)
{
    if constexpr (sizeof(T) == 1)
        return static_cast<uint16_t>(value << 8);
    else
        return static_cast<uint16_t>(value);
}

template <class T>
constexpr T Narrow(uint16_t value)
{
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(value >> 8);
    else
        return static_cast<T>(value); // the signed class keeps the bit pattern
}

// Classes with one member per channel, 8 or 16 bits each.
template <ChannelPixel C>
inline Rgb16 Load(const C& p)
{
    return {Widen(p.R), Widen(p.G), Widen(p.B)};
}

template <ChannelPixel C>
inline void Store(C& p, Rgb16 c)
{
    using T = std::remove_cvref_t<decltype(p.R)>;
    p.R = Narrow<T>(c.r);
    p.G = Narrow<T>(c.g);
    p.B = Narrow<T>(c.b);
    if constexpr (AlphaPixel<C>)
        p.A = 255;
}

// The low byte shared by 30RGBL and 30BGRL: bits 7-5 red[7:5], 4-2 green[7:5],
// 1-0 blue[7:6].
inline uint32_t PackLowBits(Rgb16 c)
{
    return (uint32_t(c.r) & 0xE0u) | ((uint32_t(c.g) >> 3) & 0x1Cu) | ((uint32_t(c.b) >> 6) & 0x03u);
}

// 30RGBL: bits 31-24 red[15:8], 23-16 green[15:8], 15-8 blue[15:8].
inline Rgb16 Load(const FPixelClass30RGBL& p)
{
    const uint32_t w = p.W;
    return {static_cast<uint16_t>(((w >> 16) & 0xFF00u) | (w & 0xE0u)),
            static_cast<uint16_t>(((w >> 8) & 0xFF00u) | ((w << 3) & 0xE0u)),
            static_cast<uint16_t>((w & 0xFF00u) | ((w << 6) & 0xC0u))};
}

inline void Store(FPixelClass30RGBL& p, Rgb16 c)
{
    p.W = ((uint32_t(c.r) & 0xFF00u) << 16) | ((uint32_t(c.g) & 0xFF00u) << 8) | (uint32_t(c.b) & 0xFF00u) |
          PackLowBits(c);
}

// 30BGRL: bits 31-24 blue[15:8], 23-16 green[15:8], 15-8 red[15:8].
inline void Store(FPixelClass30BGRL& p, Rgb16 c)
{
    p.W = ((uint32_t(c.b) & 0xFF00u) << 16) | ((uint32_t(c.g) & 0xFF00u) << 8) | (uint32_t(c.r) & 0xFF00u) |
          PackLowBits(c);
}

// 30RGB: a big-endian word of blue[15:6] in bits 31-22, green[15:5] in 21-11
// and red[15:5] in 10-0.
inline void Store(FPixelClass30RGB& p, Rgb16 c)
{
    const uint32_t w = ((uint32_t(c.b) >> 6) << 22) | ((uint32_t(c.g) >> 5) << 11) | (uint32_t(c.r) >> 5);
    p.Byte[0] = static_cast<uint8_t>(w >> 24);
    p.Byte[1] = static_cast<uint8_t>(w >> 16);
    p.Byte[2] = static_cast<uint8_t>(w >> 8);
    p.Byte[3] = static_cast<uint8_t>(w);
}

template <class Src, class Dst>
inline void ConvertPixels(int count, const Src* __restrict src, Dst* __restrict dst)
{
    for (int i = 0; i < count; ++i)
        Store(dst[i], Load(src[i]));
}
} // namespace

template <class Src, class Dst>
    requires FPixmapLineConvertible<Src, Dst>
void FPixmapConvertLineShiftBits(int count, const Src* src, Dst* dst)
{
    if (count <= 0)
        return;
    if constexpr (std::is_same_v<Src, Dst>)
        std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(Src));
    else
        ConvertPixels(count, src, dst);
}

// The instances: one per pair of FPixmapLineConversions.
template void FPixmapConvertLineShiftBits(int, const FPixelClass24RGB*, FPixelClass48RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass24RGB*, FPixelClass24RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass48RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass24RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass32ARGB*, FPixelClass48RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass32ARGB*, FPixelClass24RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass30RGBL*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass32ARGB*, FPixelClass30RGBL*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass24RGB*, FPixelClass30RGBL*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass30RGBL*, FPixelClass32ARGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass30RGBL*, FPixelClass48RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass30RGBL*, FPixelClass30RGBL*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass30RGBL*, FPixelClass24RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass32RGBA*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass32ABGR*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass32ARGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass24RGB*, FPixelClass32ARGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass32BGRA*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass48BGR*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass48SRGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass24BGR*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass30RGB*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass48RGB*, FPixelClass30BGRL*);
template void FPixmapConvertLineShiftBits(int, const FPixelClass30RGBL*, FPixelClass48BGR*);
