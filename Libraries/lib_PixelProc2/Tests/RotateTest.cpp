// Free rotation: right angles land every pixel where it belongs for each
// pixel class, other angles leave the uncovered pixels alone, coordinates of
// wide images do not overflow, and foreign types are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "Rotate.h"

namespace RotateTestSupport
{
using FPixelProc2::Rotate;

// A pixmap of class C over its own buffer, rows padded so that row bytes
// matter; every byte starts as `fill`.
template <class C, class P = FPixmapTemplate<C>>
struct Canvas
{
    Canvas(int cols, int rows, uint8_t fill = 0)
        : buffer(size_t(cols * int(sizeof(C)) + 5) * size_t(rows), fill),
          pixmap(buffer.data(), cols, rows, cols * int(sizeof(C)) + 5)
    {
    }
    C& At(int x, int y) { return pixmap.GetPixelRow(y)[x]; }

    std::vector<uint8_t> buffer;
    P pixmap;
};

// A pixel of class C that tells (x, y) apart for images below 256 x 256.
template <class C>
C Mark(int x, int y)
{
    C c;
    std::memset(&c, 0, sizeof c);
    reinterpret_cast<uint8_t*>(&c)[0] = uint8_t(x + 1);
    reinterpret_cast<uint8_t*>(&c)[sizeof(C) - 1] = uint8_t(y + 1);
    return c;
}

template <class C>
bool Same(const C& a, const C& b)
{
    return std::memcmp(&a, &b, sizeof(C)) == 0;
}

// Rotates a W x H image by a multiple of 90 degrees and checks that every
// source pixel (x, y) arrived at where(x, y).
template <class C, class P = FPixmapTemplate<C>, class Where>
void CheckRightAngle(double degrees, int outCols, int outRows, Where where)
{
    constexpr int kW = 5, kH = 3;
    Canvas<C> src(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            src.At(x, y) = Mark<C>(x, y);
    Canvas<C, P> dst(outCols, outRows);
    Rotate(src.pixmap, dst.pixmap, degrees);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const auto [X, Y] = where(x, y, kW, kH);
            EXPECT_TRUE(Same(dst.At(X, Y), Mark<C>(x, y)))
                << degrees << " degrees, type " << C::Type() << ": (" << x << ", " << y << ")";
        }
}

template <class C, class P = FPixmapTemplate<C>>
void CheckAllRightAngles()
{
    struct XY
    {
        int x, y;
    };
    CheckRightAngle<C, P>(0, 5, 3, [](int x, int y, int, int) { return XY{x, y}; });
    CheckRightAngle<C, P>(90, 3, 5, [](int x, int y, int, int h) { return XY{h - 1 - y, x}; });
    CheckRightAngle<C, P>(180, 5, 3, [](int x, int y, int w, int h) { return XY{w - 1 - x, h - 1 - y}; });
    CheckRightAngle<C, P>(270, 3, 5, [](int x, int y, int w, int) { return XY{y, w - 1 - x}; });
    CheckRightAngle<C, P>(-90, 3, 5, [](int x, int y, int w, int) { return XY{y, w - 1 - x}; });
}
} // namespace RotateTestSupport

using namespace RotateTestSupport;

TEST(RotateTest, RightAnglesMoveEveryPixelOfEveryClass)
{
    CheckAllRightAngles<FPixelClass24RGB>();
    CheckAllRightAngles<FPixelClass32ARGB>();
    CheckAllRightAngles<FPixelClass32ARGB, FPixmap_Display>();
    CheckAllRightAngles<FPixelClass32BGRA>();
    CheckAllRightAngles<FPixelClass48RGB>();
}

TEST(RotateTest, OtherAnglesLeaveUncoveredPixelsAlone)
{
    // A 10 x 10 white square turned by 45 degrees into a 15 x 15 destination
    // filled with 7: the corners stay 7 and the inside turns white. With
    // c = s = 46340 the bounding box moves right by 6, so the last source
    // pixel (9, 9), copied last, lands at (6 - 7 + 6, 6 + 6) = (5, 12).
    Canvas<FPixelClass24RGB> src(10, 10, 255);
    src.At(9, 9) = {1, 2, 3};
    Canvas<FPixelClass24RGB> dst(15, 15, 7);
    Rotate(src.pixmap, dst.pixmap, 45);
    EXPECT_TRUE(Same(dst.At(5, 12), FPixelClass24RGB{1, 2, 3}));
    EXPECT_TRUE(Same(dst.At(7, 6), FPixelClass24RGB{255, 255, 255}));
    for (const auto& [x, y] : {std::pair{0, 0}, {14, 0}, {0, 14}, {14, 14}})
        EXPECT_TRUE(Same(dst.At(x, y), FPixelClass24RGB{7, 7, 7})) << x << ", " << y;
    // The row padding is never written.
    for (int y = 0; y < 15; ++y)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dst.buffer[size_t(y) * 50 + 45 + size_t(i)], 7);
}

TEST(RotateTest, PixelsOutsideTheDestinationAreDropped)
{
    // Turned by 90 degrees into a destination that is too small, a 4 x 2
    // image keeps only what fits.
    Canvas<FPixelClass32BGRA> src(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            src.At(x, y) = Mark<FPixelClass32BGRA>(x, y);
    Canvas<FPixelClass32BGRA> dst(1, 1, 9);
    Rotate(src.pixmap, dst.pixmap, 90);
    EXPECT_TRUE(Same(dst.At(0, 0), Mark<FPixelClass32BGRA>(0, 1)));
    EXPECT_EQ(dst.buffer[4], 9);
}

TEST(RotateTest, CoordinatesOfWideImagesDoNotOverflow)
{
    // 40000 · 65536 does not fit 32 bits: a single-row image of 40000 pixels
    // turned by 180 degrees and a single column turned by 90 must still land
    // mirrored.
    constexpr int kLength = 40000;
    Canvas<FPixelClass24RGB> row(kLength, 1);
    Canvas<FPixelClass24RGB> column(1, kLength);
    for (int i = 0; i < kLength; ++i)
    {
        const FPixelClass24RGB p{uint8_t(i), uint8_t(i >> 8), 1};
        row.At(i, 0) = p;
        column.At(0, i) = p;
    }
    Canvas<FPixelClass24RGB> turnedRow(kLength, 1);
    Rotate(row.pixmap, turnedRow.pixmap, 180);
    Canvas<FPixelClass24RGB> turnedColumn(kLength, 1);
    Rotate(column.pixmap, turnedColumn.pixmap, 90);
    for (int i = 0; i < kLength; ++i)
    {
        const FPixelClass24RGB p{uint8_t(i), uint8_t(i >> 8), 1};
        ASSERT_TRUE(Same(turnedRow.At(kLength - 1 - i, 0), p)) << i;
        ASSERT_TRUE(Same(turnedColumn.At(kLength - 1 - i, 0), p)) << i;
    }
}

TEST(RotateTest, ForeignTypesAreRefused)
{
    Canvas<FPixelClass24RGB> rgb(2, 2, 5);
    Canvas<FPixelClass16Mono> mono(2, 2, 5);
    Canvas<FPixelClass48SRGB> signedRgb(2, 2, 5);
    Canvas<FPixelClass32ARGB> argb(2, 2, 5);
    struct Case
    {
        const FPixmap& src;
        FPixmap& dst;
        const char* text;
    };
    const char* kNotDisplay = "Rotate: output image buffer is not display, 24 RGB, or 48 RGB";
    const Case cases[] = {
        {rgb.pixmap, mono.pixmap, kNotDisplay},
        {rgb.pixmap, signedRgb.pixmap, kNotDisplay},
        {rgb.pixmap, argb.pixmap, "Rotate: input image buffer is not of the output image's pixel type"},
        {mono.pixmap, rgb.pixmap, "Rotate: input image buffer is not of the output image's pixel type"},
    };
    for (const Case& c : cases)
    {
        try
        {
            Rotate(c.src, c.dst, 90);
            ADD_FAILURE() << "nothing thrown: " << c.text;
        }
        catch (const FExceptionPpUnknownPixelType& e)
        {
            EXPECT_STREQ(e.Why(), c.text);
        }
    }
    for (const auto* canvas : {&mono.buffer, &signedRgb.buffer, &argb.buffer, &rgb.buffer})
        EXPECT_EQ(*canvas, std::vector<uint8_t>(canvas->size(), 5));
}
