/*
 * Checks the pixel classes and the pixmap views laid over a caller's buffer: type numbers, sizes
 * and depths, channel order in memory, row addressing, and the lookup of a view class from a type
 * number. The helper templates read the same raw bytes as different pixel classes, so the expected
 * values show where each class keeps its channels.
 */
#include "FPixmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{
struct ClassInfo
{
    FPixmap::Type type;
    int bytes;
    int bits;
    FPixmap::Type viewType;  // what a 2-column view of the class reports
    int packedRowBytes;      // of that 2-column view
};

template <class C>
ClassInfo Info()
{
    unsigned char buffer[64] = {};
    // A row size of 0 makes the view work out a packed row, here 2 * sizeof(C). The largest class
    // needs 2 * 3 * 6 = 36 of the 64 bytes.
    FPixmapTemplate<C> view(buffer, 2, 3, 0);
    return ClassInfo{C::Type(), static_cast<int>(sizeof(C)), C::BitsPerChannel(), view.GetPixelType(),
                     view.m_iRowBytes};
}
}  // namespace

TEST(FPixmap, PixelClassTable)
{
    // The order of this list matters: entry i must report type i + 1, and the two tables below
    // follow the same order.
    const ClassInfo got[] = {
        Info<FPixelClass8Mono>(),  Info<FPixelClass12Mono>(), Info<FPixelClass16Mono>(),
        Info<FPixelClass16SMono>(), Info<FPixelClass32Mono>(), Info<FPixelClass24BGR>(),
        Info<FPixelClass24RGB>(),  Info<FPixelClass30RGBL>(), Info<FPixelClass30BGRL>(),
        Info<FPixelClass30RGB>(),  Info<FPixelClass32ARGB>(), Info<FPixelClass32ABGR>(),
        Info<FPixelClass32BGRA>(), Info<FPixelClass32RGBA>(), Info<FPixelClass48RGB>(),
        Info<FPixelClass48SRGB>(), Info<FPixelClass48BGR>(),
    };
    const int bytes[17] = {1, 2, 2, 2, 4, 3, 3, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6};
    // Depth does not follow from size: the three FPixelClass30 classes take 4 bytes and report 11
    // bits, and FPixelClass32Mono takes 4 and reports 12.
    const int bits[17] = {8, 12, 16, 16, 12, 8, 8, 11, 11, 11, 8, 8, 8, 8, 16, 16, 16};
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(got[i].type, i + 1);
        EXPECT_EQ(got[i].viewType, i + 1);
        EXPECT_EQ(got[i].bytes, bytes[i]);
        EXPECT_EQ(got[i].bits, bits[i]);
        EXPECT_EQ(got[i].packedRowBytes, 2 * bytes[i]);
    }
}

template <class C>
C FromBytes(const unsigned char* bytes)
{
    C pixel;
    // Copying the bytes avoids any demand on their alignment, which a cast to a pixel pointer
    // would make.
    std::memcpy(&pixel, bytes, sizeof(C));
    return pixel;
}

template <class C>
std::vector<long> Rgb(const unsigned char* bytes)
{
    const C p = FromBytes<C>(bytes);
    return {p.R, p.G, p.B};
}

template <class C>
std::vector<long> Argb(const unsigned char* bytes)
{
    const C p = FromBytes<C>(bytes);
    return {p.A, p.R, p.G, p.B};
}

TEST(FPixmap, ChannelsLieInMemoryOrder)
{
    // Each byte holds its own position counted from 1, so a result tells where a channel lies: for
    // FPixelClass32BGRA, A comes from byte 4 and B from byte 1.
    const unsigned char raw[6] = {1, 2, 3, 4, 5, 6};
    using V = std::vector<long>;
    EXPECT_EQ(Argb<FPixelClass32ARGB>(raw), (V{1, 2, 3, 4}));
    EXPECT_EQ(Argb<FPixelClass32ABGR>(raw), (V{1, 4, 3, 2}));
    EXPECT_EQ(Argb<FPixelClass32BGRA>(raw), (V{4, 3, 2, 1}));
    EXPECT_EQ(Argb<FPixelClass32RGBA>(raw), (V{4, 1, 2, 3}));
    EXPECT_EQ(Rgb<FPixelClass24RGB>(raw), (V{1, 2, 3}));
    EXPECT_EQ(Rgb<FPixelClass24BGR>(raw), (V{3, 2, 1}));

    // 16-bit channels are little-endian in memory.
    EXPECT_EQ(Rgb<FPixelClass48RGB>(raw), (V{0x0201, 0x0403, 0x0605}));
    EXPECT_EQ(Rgb<FPixelClass48BGR>(raw), (V{0x0605, 0x0403, 0x0201}));
    // Read low byte first, the pairs are 0xFFFF, which is -1 when signed, 0x8000, which is -32768,
    // and 1.
    const unsigned char neg[6] = {0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00};
    EXPECT_EQ(Rgb<FPixelClass48SRGB>(neg), (V{-1, -32768, 1}));
    EXPECT_EQ(FromBytes<FPixelClass16SMono>(neg).V, -1);
    EXPECT_EQ(FromBytes<FPixelClass16Mono>(neg).V, 0xFFFF);

    // The low byte of the packed words comes first in memory.
    EXPECT_EQ(FromBytes<FPixelClass30RGBL>(raw).W, 0x04030201u);
    EXPECT_EQ(FromBytes<FPixelClass32Mono>(raw).V, 0x04030201u);
}

TEST(FPixmap, RowBytesAndRowAddressing)
{
    std::vector<unsigned char> buffer(6000);
    FPixmapTemplate<FPixelClass48RGB> rgb48(buffer.data(), 100, 10, 0);
    EXPECT_EQ(rgb48.m_iRowBytes, 600);
    FPixmapTemplate<FPixelClass8Mono> mono(buffer.data(), 100, 10, 0);
    EXPECT_EQ(mono.m_iRowBytes, 100);
    EXPECT_EQ(mono.GetCols(), 100);
    EXPECT_EQ(mono.GetRows(), 10);
    EXPECT_EQ(mono.GetBuffer(), buffer.data());

    FPixmapTemplate<FPixelClass24RGB> padded(buffer.data(), 3, 4, 12);
    EXPECT_EQ(padded.GetRowBytes(), 12);
    // The given row size of 12 replaces the packed 3 * 3 = 9, so row 3 starts at 3 * 12 = 36.
    EXPECT_EQ(padded.GetRow(3), buffer.data() + 36);
    padded.GetPixelRow(2)[1].G = 77;
    EXPECT_EQ(buffer[2 * 12 + 1 * 3 + 1], 77);
}

TEST(FPixmap, RowAddressBeyondTwoGigabytesDoesNotWrap)
{
    // Only the address is computed; nothing is read or written there.
    FPixmapTemplate<FPixelClass48RGB> view(reinterpret_cast<void*>(std::uintptr_t{0x10000}), 40000, 20000, 0);
    // A packed row is 40000 * 6 = 240000 bytes, which puts the last row at 4,799,760,000, more
    // than 32 bits can hold. The product must therefore be formed in pointer width.
    const std::ptrdiff_t offset = view.GetRow(19999) - view.GetBuffer();
    EXPECT_EQ(offset, std::ptrdiff_t{19999} * 240000);
}

TEST(FPixmap, DisplayPixmapIsArgb)
{
    unsigned char buffer[32] = {};
    FPixmap_Display display(buffer, 2, 2, 0);
    const FPixmap& base = display;
    EXPECT_EQ(base.GetPixelType(), 11);
    EXPECT_EQ(display.m_iRowBytes, 8);
}

TEST(FPixmap, ClassForEachTypeNumber)
{
    for (FPixmap::Type type = 1; type <= 17; ++type)
    {
        unsigned char buffer[16] = {};
        FPixmap::Type reported = 0;
        std::size_t size = 0;
        // The tag serves only for its type, from which the lambda takes the view class; nothing is
        // read through the pointer.
        const bool known = FPixmapClassForType(type, [&](auto* tag) {
            using P = std::remove_pointer_t<decltype(tag)>;
            P view(buffer, 1, 1, 0);
            reported = view.GetPixelType();
            size = sizeof(P);
        });
        EXPECT_TRUE(known);
        EXPECT_EQ(reported, type);
        EXPECT_EQ(size, sizeof(FPixmap));
    }
    // Type 11 must lead to the very type FPixmap_Display, not merely to a class that reports the
    // same number.
    FPixmapClassForType(11, [](auto* tag) {
        EXPECT_TRUE((std::is_same_v<std::remove_pointer_t<decltype(tag)>, FPixmap_Display>));
    });
    int calls = 0;
    // 0 and 18 lie just outside the range 1 to 17. For an unknown number the answer is false and
    // the callback must not run.
    for (FPixmap::Type type : {0, 18, -1})
        EXPECT_FALSE(FPixmapClassForType(type, [&](auto*) { ++calls; }));
    EXPECT_EQ(calls, 0);
}
