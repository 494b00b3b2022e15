// The colour conversions are instantiated for every pair of the twelve
// colour classes; the run-time dispatch picks the instance once per row, so
// the per-pixel work is one inline widen and one inline narrow.
#include "TiffPixelRows.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "FPixmapConvertLineShiftBits.h"

namespace
{
// Three channels in 32-bit fields: colours on a 16-bit scale between Widen and Narrow, or sums and
// averages at a class's own scale in ReducePixels, where the spare bits hold the total.
struct Channels16
{
    std::uint32_t r, g, b;
};

// Classes with one member per channel, 8 or 16 bits each.
template <class C>
    requires requires(C c) { c.R + c.G + c.B; }
// An 8-bit channel moves to the high byte, 0xFF to 0xFF00, so Narrow gets the same byte back. A
// 16-bit one passes through uint16_t, so that a negative value would keep its 16 bits instead of
// being sign-extended.
inline Channels16 Widen(const C& p)
{
    if constexpr (sizeof(p.R) == 1)
        return {std::uint32_t(p.R) << 8, std::uint32_t(p.G) << 8, std::uint32_t(p.B) << 8};
    else
        return {std::uint16_t(p.R), std::uint16_t(p.G), std::uint16_t(p.B)};
}

template <class C>
    requires requires(C c) { c.R + c.G + c.B; }
inline void Narrow(C& p, Channels16 c)
{
    using T = std::remove_cvref_t<decltype(p.R)>;
    if constexpr (sizeof(T) == 1)
    {
        p.R = static_cast<T>(c.r >> 8);
        p.G = static_cast<T>(c.g >> 8);
        p.B = static_cast<T>(c.b >> 8);
    }
    else
    {
        p.R = static_cast<T>(c.r);
        p.G = static_cast<T>(c.g);
        p.B = static_cast<T>(c.b);
    }
    // Widen carries no alpha, so a class that has one is made opaque.
    if constexpr (requires { p.A; })
        p.A = 255;
}

// The low byte of 30RGBL and 30BGRL: red[7:5], green[7:5], blue[7:6].
inline std::uint32_t LowBits(Channels16 c)
{
    // Each channel gives the top bits of its low byte: low bytes of 0xE0, 0xE0 and 0xC0 pack to
    // 0xE0, 0x1C and 0x03, together 0xFF.
    return (c.r & 0xE0u) | ((c.g >> 3) & 0x1Cu) | ((c.b >> 6) & 0x03u);
}

// Undoes the packing of LowBits; only the places of the red and blue high bytes differ between the
// two classes. With `hiRed` 24 and `hiBlue` 8, 0x123456E5 gives red 0x12E0, green 0x3420 and blue
// 0x5640.
inline Channels16 WidenWord(std::uint32_t w, std::uint32_t hiRed, std::uint32_t hiBlue)
{
    return {(((w >> hiRed) & 0xFFu) << 8) | (w & 0xE0u), (((w >> 16) & 0xFFu) << 8) | ((w << 3) & 0xE0u),
            (((w >> hiBlue) & 0xFFu) << 8) | ((w << 6) & 0xC0u)};
}

inline Channels16 Widen(const FPixelClass30RGBL& p)
{
    return WidenWord(p.W, 24, 8);
}

inline Channels16 Widen(const FPixelClass30BGRL& p)
{
    return WidenWord(p.W, 8, 24);
}

inline Channels16 Widen(const FPixelClass30RGB& p)
{
    // Put together byte by byte, highest first, so the result does not depend on the machine's
    // byte order. Blue holds the top 10 bits, green the next 11 and red the lowest 11; a red of
    // 0x7FF widens to 0xFFE0.
    const std::uint32_t w = (std::uint32_t(p.Byte[0]) << 24) | (std::uint32_t(p.Byte[1]) << 16) |
                            (std::uint32_t(p.Byte[2]) << 8) | p.Byte[3];
    return {(w & 0x7FFu) << 5, ((w >> 11) & 0x7FFu) << 5, (w >> 22) << 6};
}

inline void Narrow(FPixelClass30RGBL& p, Channels16 c)
{
    // No masks are applied to the high bytes, so the channels must not exceed 0xFFFF or they would
    // spill into their neighbours.
    p.W = ((c.r >> 8) << 24) | ((c.g >> 8) << 16) | ((c.b >> 8) << 8) | LowBits(c);
}

inline void Narrow(FPixelClass30BGRL& p, Channels16 c)
{
    p.W = ((c.b >> 8) << 24) | ((c.g >> 8) << 16) | ((c.r >> 8) << 8) | LowBits(c);
}

inline void Narrow(FPixelClass30RGB& p, Channels16 c)
{
    // Red and green lose their lowest 5 bits and blue its lowest 6: 0xFFFF becomes 0x7FF or 0x3FF.
    const std::uint32_t w = ((c.b >> 6) << 22) | ((c.g >> 5) << 11) | (c.r >> 5);
    p.Byte[0] = static_cast<std::uint8_t>(w >> 24);
    p.Byte[1] = static_cast<std::uint8_t>(w >> 16);
    p.Byte[2] = static_cast<std::uint8_t>(w >> 8);
    p.Byte[3] = static_cast<std::uint8_t>(w);
}

// Picks one of three routes at compile time: a plain copy for equal classes, which also keeps
// alpha and needs rows that do not overlap; the shift-bits routine for pairs it accepts; and Widen
// with Narrow for the rest.
template <class Src, class Dst>
void ConvertColor(const void* src, void* dst, int count)
{
    const auto* s = static_cast<const Src*>(src);
    auto* d = static_cast<Dst*>(dst);
    if constexpr (std::is_same_v<Src, Dst>)
        std::memcpy(d, s, static_cast<std::size_t>(count) * sizeof(Src));
    else if constexpr (FPixmapLineConvertible<Src, Dst>)
        FPixmapConvertLineShiftBits(count, s, d);
    else
        for (int i = 0; i < count; ++i)
            Narrow(d[i], Widen(s[i]));
}

template <class... C>
struct ColorClasses
{
};

using AllColorClasses =
    ColorClasses<FPixelClass24BGR, FPixelClass24RGB, FPixelClass30RGBL, FPixelClass30BGRL, FPixelClass30RGB,
                 FPixelClass32ARGB, FPixelClass32ABGR, FPixelClass32BGRA, FPixelClass32RGBA, FPixelClass48RGB,
                 FPixelClass48SRGB, FPixelClass48BGR>;

using ColorConverter = void (*)(const void*, void*, int);

// The converter from Src into the class numbered `to`, or null.
template <class Src, class... Dst>
ColorConverter PickDestination(FPixmap::Type to, ColorClasses<Dst...>)
{
    // The fold stops at the first class whose number matches, as the comma expression then yields
    // true; with no match the pointer stays null.
    ColorConverter picked = nullptr;
    ((Dst::Type() == to ? (picked = &ConvertColor<Src, Dst>, true) : false) || ...);
    return picked;
}

template <class... Src>
ColorConverter PickConverter(FPixmap::Type from, FPixmap::Type to, ColorClasses<Src...>)
{
    // Fixes the source class, then has PickDestination fix the other, so null comes back when
    // either number is not a colour class.
    ColorConverter picked = nullptr;
    ((Src::Type() == from ? (picked = PickDestination<Src>(to, AllColorClasses{}), true) : false) || ...);
    return picked;
}

// Pixel i of the row becomes the average of pixels i * scale to
// i * scale + scale - 1: `unpack` gives a pixel's channels as numbers,
// `pack` stores the averages.
template <class P, class Unpack, class Pack>
void ReducePixels(void* row, int outCount, int scale, Unpack unpack, Pack pack)
{
    auto* pixels = static_cast<P*>(row);
    for (int i = 0; i < outCount; ++i)
    {
        // Working in place is possible because group i starts at or after pixel i, so storing
        // pixel i never touches a later group. At scale 4, pixel 2 averages pixels 8 to 11.
        const P* from = pixels + static_cast<std::ptrdiff_t>(i) * scale;
        Channels16 sum{0, 0, 0};
        for (int k = 0; k < scale; ++k)
        {
            const Channels16 c = unpack(from[k]);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
        // Divides without rounding, so 10 and 11 give 10; `scale` must be at least 1. The 32-bit
        // sums have room for 65537 channels of 0xFFFF.
        pack(pixels[i], Channels16{sum.r / scale, sum.g / scale, sum.b / scale});
    }
}

template <class P>
void ReduceSeparateChannels(void* row, int outCount, int scale)
{
    using T = std::remove_cvref_t<decltype(P::R)>;
    // Channels are averaged at their own width; an average never exceeds the largest input, so the
    // cast back loses nothing.
    ReducePixels<P>(
        row, outCount, scale, [](const P& p) { return Channels16{p.R, p.G, p.B}; },
        [](P& p, Channels16 c) {
            p.R = static_cast<T>(c.r);
            p.G = static_cast<T>(c.g);
            p.B = static_cast<T>(c.b);
        });
}

template <class P>
void ReduceMono(void* row, int outCount, int scale)
{
    using T = std::remove_cvref_t<decltype(P::V)>;
    ReducePixels<P>(
        row, outCount, scale, [](const P& p) { return Channels16{p.V, 0, 0}; },
        [](P& p, Channels16 c) { p.V = static_cast<T>(c.r); });
}

// 30RGBL words as 11-bit channels: red and green the high byte and 3 low
// bits, blue the high byte and 2 low bits with a 0 below.
void Reduce30RGBL(void* row, int outCount, int scale)
{
    ReducePixels<FPixelClass30RGBL>(
        row, outCount, scale,
        [](const FPixelClass30RGBL& p) {
            // Each channel's bits are split over two places, so they are joined before averaging:
            // 0x123456E5 gives 0x97, 0x1A1 and 0x2B2.
            const std::uint32_t w = p.W;
            return Channels16{((w >> 21) & 0x7F8u) | ((w >> 5) & 7u), ((w >> 13) & 0x7F8u) | ((w >> 2) & 7u),
                              ((w >> 5) & 0x7F8u) | ((w & 3u) << 1)};
        },
        [](FPixelClass30RGBL& p, Channels16 c) {
            // Splits the averages again; the shift drops the lowest blue bit, which averaging can
            // set but the word cannot store.
            p.W = ((c.r >> 3) << 24) | ((c.g >> 3) << 16) | ((c.b >> 3) << 8) | ((c.r & 7u) << 5) |
                  ((c.g & 7u) << 2) | ((c.b >> 1) & 3u);
        });
}
// Calls convert.template operator()<P>(shift) for the grey class P numbered
// `type`, with the shift between its values and 16 bits (12-bit and 32-bit
// grey hold 12 significant bits); false for other types.
template <class Convert>
bool WithGreyClass(FPixmap::Type type, Convert convert)
{
    // The shift brings the top significant bit to bit 15: a 12-bit 0xFFF becomes 0xFFF0, and an
    // 8-bit 0xFF becomes 0xFF00.
    switch (type)
    {
    case FPixelClass8Mono::Type():
        convert.template operator()<FPixelClass8Mono>(8);
        return true;
    case FPixelClass12Mono::Type():
        convert.template operator()<FPixelClass12Mono>(4);
        return true;
    case FPixelClass16Mono::Type():
        convert.template operator()<FPixelClass16Mono>(0);
        return true;
    case FPixelClass16SMono::Type():
        convert.template operator()<FPixelClass16SMono>(0);
        return true;
    case FPixelClass32Mono::Type():
        convert.template operator()<FPixelClass32Mono>(4);
        return true;
    default:
        return false;
    }
}
} // namespace

int TiffBytesPerPixel(FPixmap::Type type)
{
    // TiffConvertGreyRow steps through its rows with these sizes, so they must match the pixel
    // classes; 0 marks an unknown type.
    switch (type)
    {
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return 2;
    case 6:
    case 7:
        return 3;
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return 4;
    case 15:
    case 16:
    case 17:
        return 6;
    default:
        return 0;
    }
}

bool TiffIsColorType(FPixmap::Type type)
{
    return type >= 6 && type <= 17;
}

bool TiffConvertColorRow(FPixmap::Type from, const void* src, FPixmap::Type to, void* dst, int count)
{
    const ColorConverter convert = PickConverter(from, to, AllColorClasses{});
    if (convert == nullptr)
        return false;
    // An empty row still reports whether the pair is supported, without touching either pointer.
    if (count > 0)
        convert(src, dst, count);
    return true;
}

bool TiffConvertToMono16Row(FPixmap::Type from, const void* src, std::uint16_t* dst, int count)
{
    return WithGreyClass(from, [&]<class P>(int shift) {
        const auto* pixels = static_cast<const P*>(src);
        for (int i = 0; i < count; ++i)
            dst[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pixels[i].V) << shift);
    });
}

bool TiffConvertFromMono16Row(const std::uint16_t* src, FPixmap::Type to, void* dst, int count)
{
    // Reverses TiffConvertToMono16Row; the bits shifted out are lost, so 0x12FF becomes 0x12 in 8
    // bits.
    return WithGreyClass(to, [&]<class P>(int shift) {
        auto* pixels = static_cast<P*>(dst);
        for (int i = 0; i < count; ++i)
            pixels[i].V = static_cast<decltype(P::V)>(src[i] >> shift);
    });
}

bool TiffConvertGreyRow(FPixmap::Type from, const void* src, FPixmap::Type to, void* dst, int count)
{
    if (from != FPixelClass8Mono::Type() && from != FPixelClass16Mono::Type())
        return false;
    const bool toGrey = to >= FPixelClass8Mono::Type() && to <= FPixelClass32Mono::Type();
    // Looked up once for the row, not per piece; null for a grey or unknown `to`, which `toGrey`
    // tells apart.
    const ColorConverter toColor = PickDestination<FPixelClass48RGB>(to, AllColorClasses{});
    if (!toGrey && toColor == nullptr)
        return false;
    // Pieces of a few hundred pixels on the stack: no allocation per row.
    constexpr int kPiece = 256;
    std::uint16_t grey[kPiece];
    FPixelClass48RGB rgb[kPiece];
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    const std::size_t inBytes = static_cast<std::size_t>(TiffBytesPerPixel(from));
    const std::size_t outBytes = static_cast<std::size_t>(TiffBytesPerPixel(to));
    for (int done = 0; done < count;)
    {
        // A row of 600 pixels goes in pieces of 256, 256 and 88.
        const int n = std::min(kPiece, count - done);
        TiffConvertToMono16Row(from, in + inBytes * static_cast<std::size_t>(done), grey, n);
        void* piece = out + outBytes * static_cast<std::size_t>(done);
        // For colour, the grey is first spread over three equal 16-bit channels and converted from
        // there.
        if (toColor != nullptr)
        {
            for (int i = 0; i < n; ++i)
                rgb[i] = FPixelClass48RGB{grey[i], grey[i], grey[i]};
            toColor(rgb, piece, n);
        }
        else
            TiffConvertFromMono16Row(grey, to, piece, n);
        done += n;
    }
    return true;
}

// Only the types listed can be averaged; for any other the row is left untouched and the result is
// false.
bool TiffReduceRow(FPixmap::Type type, void* row, int outCount, int scale)
{
    switch (type)
    {
    case FPixelClass8Mono::Type():
        ReduceMono<FPixelClass8Mono>(row, outCount, scale);
        return true;
    case FPixelClass16Mono::Type():
        ReduceMono<FPixelClass16Mono>(row, outCount, scale);
        return true;
    case FPixelClass24RGB::Type():
        ReduceSeparateChannels<FPixelClass24RGB>(row, outCount, scale);
        return true;
    case FPixelClass30RGBL::Type():
        Reduce30RGBL(row, outCount, scale);
        return true;
    case FPixelClass48RGB::Type():
        ReduceSeparateChannels<FPixelClass48RGB>(row, outCount, scale);
        return true;
    default:
        return false;
    }
}
