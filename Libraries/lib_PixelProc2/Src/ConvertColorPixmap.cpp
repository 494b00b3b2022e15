#include "ConvertColorPixmap.h"

#include "FException.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace FPixelProc2
{
namespace ConvertPixmapDetail
{
// A value of `from` significant bits at `to` bits: truncated or zero-filled.
template <int from, int to>
inline uint32_t Precision(uint32_t v)
{
    if constexpr (from > to)
        return v >> (from - to);
    else
        return v << (to - from);
}

// What a pixel class holds, as channel values at their own precision. Mono
// classes give one value for all three channels.
template <class C>
struct Channels;

template <class C, int bits, uint32_t mask>
struct MonoChannels
{
    static constexpr bool kMono = true;
    static constexpr int kR = bits, kG = bits, kB = bits;
    static void Read(const C& p, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        r = g = b = static_cast<uint32_t>(static_cast<std::make_unsigned_t<decltype(p.V)>>(p.V)) & mask;
    }
};

template <>
struct Channels<FPixelClass8Mono> : MonoChannels<FPixelClass8Mono, 8, 0xFF>
{
};
template <>
struct Channels<FPixelClass12Mono> : MonoChannels<FPixelClass12Mono, 12, 0xFFF>
{
};
template <>
struct Channels<FPixelClass16Mono> : MonoChannels<FPixelClass16Mono, 16, 0xFFFF>
{
};
template <>
struct Channels<FPixelClass16SMono> : MonoChannels<FPixelClass16SMono, 16, 0xFFFF>
{
};
// Only the low 12 bits of the low half are used.
template <>
struct Channels<FPixelClass32Mono> : MonoChannels<FPixelClass32Mono, 12, 0xFFF>
{
};

// Classes with members R, G, B of one width; alpha, where there is one, is
// never read. Signed channels keep their 16-bit pattern.
template <class C, int bits>
struct RGBChannels
{
    static constexpr bool kMono = false;
    static constexpr int kR = bits, kG = bits, kB = bits;
    using Channel = std::make_unsigned_t<decltype(C::R)>;
    static void Read(const C& p, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        r = static_cast<Channel>(p.R);
        g = static_cast<Channel>(p.G);
        b = static_cast<Channel>(p.B);
    }
    static void Write(C& p, uint32_t r, uint32_t g, uint32_t b)
    {
        p.R = static_cast<decltype(C::R)>(r);
        p.G = static_cast<decltype(C::G)>(g);
        p.B = static_cast<decltype(C::B)>(b);
        if constexpr (requires { p.A; })
            p.A = 255;
    }
};

template <>
struct Channels<FPixelClass24BGR> : RGBChannels<FPixelClass24BGR, 8>
{
};
template <>
struct Channels<FPixelClass24RGB> : RGBChannels<FPixelClass24RGB, 8>
{
};
template <>
struct Channels<FPixelClass32ARGB> : RGBChannels<FPixelClass32ARGB, 8>
{
};
template <>
struct Channels<FPixelClass32ABGR> : RGBChannels<FPixelClass32ABGR, 8>
{
};
template <>
struct Channels<FPixelClass32BGRA> : RGBChannels<FPixelClass32BGRA, 8>
{
};
template <>
struct Channels<FPixelClass32RGBA> : RGBChannels<FPixelClass32RGBA, 8>
{
};
template <>
struct Channels<FPixelClass48RGB> : RGBChannels<FPixelClass48RGB, 16>
{
};
template <>
struct Channels<FPixelClass48SRGB> : RGBChannels<FPixelClass48SRGB, 16>
{
};
template <>
struct Channels<FPixelClass48BGR> : RGBChannels<FPixelClass48BGR, 16>
{
};

// The 30-bit classes: red and green at 11 bits, blue at 10.
struct Channels30
{
    static constexpr bool kMono = false;
    static constexpr int kR = 11, kG = 11, kB = 10;
};

// Word bits 31-24 R >> 3, 23-16 G >> 3, 15-8 B >> 2, 7-5 R & 7, 4-2 G & 7,
// 1-0 B & 3.
template <>
struct Channels<FPixelClass30RGBL> : Channels30
{
    static void Read(const FPixelClass30RGBL& p, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t w = p.W;
        r = ((w >> 24) << 3) | ((w >> 5) & 7);
        g = (((w >> 16) & 0xFF) << 3) | ((w >> 2) & 7);
        b = (((w >> 8) & 0xFF) << 2) | (w & 3);
    }
    static void Write(FPixelClass30RGBL& p, uint32_t r, uint32_t g, uint32_t b)
    {
        p.W = ((r >> 3) << 24) | ((g >> 3) << 16) | ((b >> 2) << 8) | ((r & 7) << 5) | ((g & 7) << 2) | (b & 3);
    }
};

// Word bits 31-24 B >> 2, 23-16 G >> 3, 15-8 R >> 3; the low byte as above.
template <>
struct Channels<FPixelClass30BGRL> : Channels30
{
    static void Read(const FPixelClass30BGRL& p, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t w = p.W;
        r = (((w >> 8) & 0xFF) << 3) | ((w >> 5) & 7);
        g = (((w >> 16) & 0xFF) << 3) | ((w >> 2) & 7);
        b = ((w >> 24) << 2) | (w & 3);
    }
};

// A big-endian word: blue in bits 31-22, green 21-11, red 10-0.
template <>
struct Channels<FPixelClass30RGB> : Channels30
{
    static void Read(const FPixelClass30RGB& p, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t w = (uint32_t(p.Byte[0]) << 24) | (uint32_t(p.Byte[1]) << 16) | (uint32_t(p.Byte[2]) << 8) |
                           uint32_t(p.Byte[3]);
        r = w & 0x7FF;
        g = (w >> 11) & 0x7FF;
        b = w >> 22;
    }
    static void Write(FPixelClass30RGB& p, uint32_t r, uint32_t g, uint32_t b)
    {
        const uint32_t w = (b << 22) | (g << 11) | r;
        p.Byte[0] = static_cast<uint8_t>(w >> 24);
        p.Byte[1] = static_cast<uint8_t>(w >> 16);
        p.Byte[2] = static_cast<uint8_t>(w >> 8);
        p.Byte[3] = static_cast<uint8_t>(w);
    }
};

// The classes the converters write.
template <class D>
constexpr bool kIsDestination = D::Type() == 6 || D::Type() == 7 || D::Type() == 8 || D::Type() == 10 ||
                                D::Type() == 11 || D::Type() == 13 || D::Type() == 15 || D::Type() == 17;

[[noreturn]] void Throw(const char* message)
{
    throw FException(message);
}

constexpr const char* kUnknownSource = "Unknown source pixel type in ConvertColorPixmap";
constexpr const char* kUnknownDestination = "Unknown destination pixel type in ConvertColorPixmap";

// Converts `rows` source rows from `firstRow` and `firstCol` into destination
// rows 0 .. rows − 1, the destination's full width each.
template <class S, class D>
void ConvertRows(const FPixmap& src, const FPixmap& dst, int firstRow, int rows, int firstCol)
{
    using In = Channels<S>;
    using Out = Channels<D>;
    const int cols = dst.GetCols();
    for (int row = 0; row < rows; ++row)
    {
        if (src.GetPixelType() != S::Type())
            Throw(kUnknownSource);
        const S* s = reinterpret_cast<const S*>(src.GetRow(firstRow + row)) + firstCol;
        D* d = reinterpret_cast<D*>(dst.GetRow(row));
        int x = 0;
        if constexpr (std::is_same_v<S, FPixelClass24RGB> && std::is_same_v<D, FPixelClass32ARGB>)
        {
            // The display conversion of 8-bit images, one word per pixel: the
            // four bytes from R on, read as a little-endian word, shifted up
            // a byte, are B, G, R and alpha's place. The last pixel of a row
            // is left to the loop below so that no byte past the row is read.
            const uint8_t* in = reinterpret_cast<const uint8_t*>(s);
            uint8_t* out = reinterpret_cast<uint8_t*>(d);
            for (; x + 1 < cols; ++x)
            {
                uint32_t w;
                std::memcpy(&w, in + 3 * std::size_t(x), 4);
                w = (w << 8) | 0xFF;
                std::memcpy(out + 4 * std::size_t(x), &w, 4);
            }
        }
        for (; x < cols; ++x)
        {
            uint32_t r, g, b;
            In::Read(s[x], r, g, b);
            Out::Write(d[x], Precision<In::kR, Out::kR>(r), Precision<In::kG, Out::kG>(g),
                       Precision<In::kB, Out::kB>(b));
        }
    }
}

// Calls `f` with a null pointer of the pixel class of `type` when that class
// is one the converters write; returns false for every other type.
template <class F>
bool ForDestinationClass(FPixmap::Type type, F&& f)
{
    bool known = false;
    FPixmapClassForType(type, [&](auto* pixmap) {
        using D = typename std::remove_pointer_t<decltype(pixmap)>::PixelClass;
        if constexpr (kIsDestination<D>)
        {
            known = true;
            f(static_cast<D*>(nullptr));
        }
    });
    return known;
}

// The shared body of the two halves: checks the crop and the row counts,
// then converts with the loop of the (source, destination) pair. Sources of
// another kind than the half's (`mono`) are refused as unknown.
void Convert(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop, bool mono, const char* cropTooLarge)
{
    int firstRow = 0;
    int rows = pSrc->GetRows();
    int firstCol = 0;
    if (pCrop != nullptr)
    {
        if (pCrop->right - pCrop->left > pDst->GetCols() || pCrop->bottom - pCrop->top > pDst->GetRows())
            Throw(cropTooLarge);
        // Every row read must lie inside the source: from the crop's left
        // edge the destination's width of pixels is read.
        if (pCrop->left < 0 || pCrop->top < 0 || pCrop->right < pCrop->left || pCrop->bottom < pCrop->top ||
            pCrop->bottom > pSrc->GetRows() || pCrop->right > pSrc->GetCols() ||
            pDst->GetCols() > pSrc->GetCols() - pCrop->left)
            Throw("The crop region reaches outside the input pixmap: ConvertColorPixmap.");
        firstRow = pCrop->top;
        rows = pCrop->bottom - pCrop->top;
        firstCol = pCrop->left;
    }
    else if (pDst->GetRows() < rows)
    {
        Throw("The output pixmap has fewer rows than the input pixmap: ConvertColorPixmap.");
    }

    bool converted = false;
    const bool knownDestination = ForDestinationClass(pDst->GetPixelType(), [&](auto* dstClass) {
        using D = std::remove_pointer_t<decltype(dstClass)>;
        FPixmapClassForType(pSrc->GetPixelType(), [&](auto* srcPixmap) {
            using S = typename std::remove_pointer_t<decltype(srcPixmap)>::PixelClass;
            if (Channels<S>::kMono == mono)
            {
                ConvertRows<S, D>(*pSrc, *pDst, firstRow, rows, firstCol);
                converted = true;
            }
        });
    });
    if (!knownDestination)
        Throw(kUnknownDestination);
    if (!converted)
        Throw(kUnknownSource);
}
} // namespace ConvertPixmapDetail

void ConvertColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop)
{
    using ConvertPixmapDetail::Throw;
    if (pDst == nullptr)
        Throw("The output pixmap has not been initialized: ConvertColorPixmap");
    if (pSrc == nullptr)
        Throw("The input pixmap has not been initialized: ConvertColorPixmap");
    if (pDst->GetCols() > pSrc->GetCols() || pDst->GetRows() > pSrc->GetRows())
        Throw("The output pixmap is larger than the input pixmap: ConvertColorPixmap.");
    const FPixmap::Type type = pSrc->GetPixelType();
    if (type >= 1 && type <= 5)
        ConvertMonoToColorPixmap(pSrc, pDst, pCrop);
    else if (type >= 6 && type <= 17)
        ConvertColorToColorPixmap(pSrc, pDst, pCrop);
    else
        Throw(ConvertPixmapDetail::kUnknownSource);
}

void ConvertMonoToColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop)
{
    ConvertPixmapDetail::Convert(pSrc, pDst, pCrop, true,
                                 "The crop region is larger than the output pixmap: ConvertMonoPixmap.");
}

void ConvertColorToColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop)
{
    ConvertPixmapDetail::Convert(pSrc, pDst, pCrop, false,
                                 "The crop region is larger than the output pixmap: ConvertColorPixmap.");
}
} // namespace FPixelProc2
