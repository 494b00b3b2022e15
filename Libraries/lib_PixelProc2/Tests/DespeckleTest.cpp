// Despeckle: the row step on bright and dark specks, the older per-channel
// form, the band rules and errors; the banded pass against a sequential
// reference (the Concurrency suite also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Despeckle.h"
#include "FExceptionPixelProc2.h"
#include "PixelSimd.h"
#include "Support/FileTestSupport.h"
#include "Support/PixelWhyOf.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

// A 3 x 3 block of `fill` with `centre` in the middle, despeckled with the
// row step; returns the new centre.
FPixelClass48SRGB Centre(FPixelClass48SRGB fill, FPixelClass48SRGB centre,
                         const std::function<void(std::vector<FPixelClass48SRGB>*)>& edit = {})
{
    std::vector<FPixelClass48SRGB> rows[3] = {std::vector(3, fill), std::vector(3, fill), std::vector(3, fill)};
    rows[1][1] = centre;
    if (edit)
        edit(rows);
    DespeckleRow(rows[0].data(), rows[1].data(), rows[2].data(), 3);
    return rows[1][1];
}

TEST(DespeckleTest, BrightSpeckTakesItsBrightestNeighbourAdjusted)
{
    // A red speck among greys: the first of left, right, up with the
    // largest Y (all equal: the left one).
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(3000, 100, 100)), Px(100, 100, 100)));

    // The brightest neighbour is the left one, greener than the speck:
    // green then blue are moved toward the speck.
    const auto greenLeft = [](std::vector<FPixelClass48SRGB>* rows) { rows[1][0] = Px(200, 800, 200); };
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(3000, 500, 100), greenLeft), Px(413, 713, 163)));

    // A brighter diagonal than any direct neighbour supplies the colour:
    // (150, 150, 150) with green, then blue, moved toward the speck.
    const auto brightDiagonal = [](std::vector<FPixelClass48SRGB>* rows) { rows[2][0] = Px(150, 150, 150); };
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(3000, 100, 100), brightDiagonal), Px(194, 144, 119)));
}

TEST(DespeckleTest, GreySpeckMustBeMoreThanTwiceAsBright)
{
    // Y of the neighbours 400: Y 804 is replaced, Y 800 is not.
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(201, 201, 201)), Px(100, 100, 100)));
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(200, 200, 200)), Px(200, 200, 200)));
    // The diagonals count too.
    const auto brightCorner = [](std::vector<FPixelClass48SRGB>* rows) { rows[0][2] = Px(101, 101, 101); };
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(100, 100, 100), Px(201, 201, 201), brightCorner), Px(201, 201, 201)));
}

TEST(DespeckleTest, DarkSpeckTakesItsDarkestNeighbourAdjusted)
{
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(400, 400, 400), Px(500, 100, 500)), Px(444, 344, 469)));
    // A diagonal as dark as the speck keeps it.
    const auto darkCorner = [](std::vector<FPixelClass48SRGB>* rows) { rows[2][2] = Px(300, 300, 300); };
    EXPECT_TRUE(lvtest::SamePixel(Centre(Px(400, 400, 400), Px(500, 100, 500), darkCorner), Px(500, 100, 500)));
}

TEST(DespeckleTest, RowStepReadsTheRowAsItWasBeforeTheStep)
{
    // Each pixel of a noisy row comes out as it does from a row of three:
    // its own original neighbours, nothing the step already changed.
    Image48S image(40, 3);
    lvtest::FillRandom(image, 0, 6000, 99);
    std::vector<FPixelClass48SRGB> row(image.Row(1), image.Row(1) + 40);
    DespeckleRow(image.Row(0), row.data(), image.Row(2), 40);
    int changed = 0;
    for (int x = 1; x < 39; ++x)
    {
        std::vector<FPixelClass48SRGB> three(image.Row(1) + x - 1, image.Row(1) + x + 2);
        DespeckleRow(image.Row(0) + x - 1, three.data(), image.Row(2) + x - 1, 3);
        EXPECT_TRUE(lvtest::SamePixel(three[1], row[x])) << x;
        changed += lvtest::SamePixel(row[x], image.At(x, 1)) ? 0 : 1;
    }
    EXPECT_GT(changed, 2);
    EXPECT_TRUE(lvtest::SamePixel(row[0], image.At(0, 1)));
    EXPECT_TRUE(lvtest::SamePixel(row[39], image.At(39, 1)));
}

TEST(DespeckleTest, VectorFormGivesTheScalarBytes)
{
    // The band finds and replaces its specks eight pixels at a time where
    // the processor allows, each row's lumas made once for the band: widths
    // below, at and across eight and across the 256-pixel pieces, noise of
    // the working range and of the full scale, and a few levels a thousand
    // apart (whose neighbours often share their luma, so that the first of
    // them is taken), with grey and coloured, bright and dark specks set in.
    const bool before = SetAvx2KernelsAllowed(true);
    for (int cols : {3, 9, 10, 17, 258, 600})
        for (const auto& [lo, hi] : {std::pair{0, 6000}, std::pair{-32768, 32767}, std::pair{0, 6}})
        {
            SCOPED_TRACE(testing::Message() << cols << " columns, " << lo << " .. " << hi);
            Image48S image(cols, 6);
            lvtest::FillRandom(image, lo, hi, unsigned(cols + lo + hi));
            if (hi == 6)
                for (FPixelClass48SRGB& p : image.Pixels())
                    p = Px(p.R * 1000, p.G * 1000, p.B * 1000);
            for (int x = 1; x + 1 < cols; x += 7)
                image.At(x, 1 + x % 4) = x % 3 == 0   ? Px(30000, 30000, 30000)
                                         : x % 3 == 1 ? Px(20000, -3000, 9000)
                                                      : Px(-20000, -20000, 100);
            // Specks side by side across an eight and above one another: a
            // replaced speck is the neighbour of the next pixel's and the
            // next row's tests.
            if (cols > 10)
                for (const auto& [x, y] : {std::pair{8, 2}, std::pair{9, 2}, std::pair{8, 3}, std::pair{9, 4}})
                    image.At(x, y) = Px(29000, 31000, 28000);
            Image48S vector(image), scalar(image);
            SetAvx2KernelsAllowed(true);
            Despeckle(vector.Pixmap(), 0, 5, nullptr);
            SetAvx2KernelsAllowed(false);
            Despeckle(scalar.Pixmap(), 0, 5, nullptr);
            EXPECT_TRUE(lvtest::SamePixels(vector.Pixels(), scalar.Pixels()));
            EXPECT_FALSE(lvtest::SamePixels(scalar.Pixels(), image.Pixels()));
        }
    SetAvx2KernelsAllowed(before);
}

TEST(DespeckleTest, OldFormReplacesEachChannelByItsNeighbours)
{
    Image48S image(5, 5, Px(100, 100, 100));
    image.At(2, 2) = Px(900, 10, 100);
    image.At(1, 1) = Px(120, 90, 100);  // the largest red and smallest green neighbour
    DespeckleOld(image.Pixmap(), 2, 2);
    EXPECT_TRUE(lvtest::SamePixel(image.At(2, 2), Px(120, 90, 100)));
}

TEST(DespeckleTest, BandsSkipTheImageEdgesAndRefuseSmallImages)
{
    Image48S image(6, 6, Px(100, 100, 100));
    image.At(3, 0) = Px(5000, 5000, 5000);
    image.At(3, 5) = Px(5000, 5000, 5000);
    image.At(0, 3) = Px(5000, 5000, 5000);
    image.At(3, 3) = Px(5000, 5000, 5000);
    const Image48S before = image;
    Despeckle(image.Pixmap(), -10, 100);
    EXPECT_TRUE(lvtest::SamePixel(image.At(3, 0), before.At(3, 0)));
    EXPECT_TRUE(lvtest::SamePixel(image.At(3, 5), before.At(3, 5)));
    EXPECT_TRUE(lvtest::SamePixel(image.At(0, 3), before.At(0, 3)));
    EXPECT_TRUE(lvtest::SamePixel(image.At(3, 3), Px(100, 100, 100)));

    Image48S twoRows(10, 2), twoCols(2, 10);
    for (auto* form : {&Despeckle, &DespeckleOld})
    {
        EXPECT_EQ(PixelWhyOf([&] { form(nullptr, 0, 5, nullptr); }), "Despeckle: input image ptr is NULL");
        EXPECT_EQ(PixelWhyOf([&] { form(twoRows.Pixmap(), 0, 1, nullptr); }), "Despeckle: input image too small");
        EXPECT_EQ(PixelWhyOf([&] { form(twoCols.Pixmap(), 0, 9, nullptr); }), "Despeckle: input image too small");
    }
    EXPECT_EQ(PixelWhyOf([&] { DespeckleThreaded(twoRows.Pixmap(), false); }), "Despeckle: input image too small");
    EXPECT_EQ(PixelWhyOf([&] { DespeckleThreaded(nullptr, true); }), "Despeckle: input image ptr is NULL");
}

// The banded pass computed one band after another: each band despeckled on
// a small image of its rows between the rows just outside it as they were
// before the pass.
Image48S SequentialBands(const Image48S& original, bool old, unsigned threads)
{
    Image48S work = original;
    const unsigned rows = static_cast<unsigned>(original.Rows());
    const int cols = original.Cols();
    for (unsigned band = 0; band < CountThreadedPixBands(rows, threads); ++band)
    {
        unsigned first = 0, last = 0;
        GetThreadedPixBandRows(rows, threads, band, first, last);
        const int top = std::max(static_cast<int>(first), 1) - 1;
        const int bottom = std::min(static_cast<int>(last), original.Rows() - 2) + 1;
        if (bottom - top < 2)
            continue;
        Image48S piece(cols, bottom - top + 1);
        for (int y = top; y <= bottom; ++y)
        {
            const Image48S& from = (y == top || y == bottom) ? original : work;
            std::copy_n(from.Row(y), cols, piece.Row(y - top));
        }
        (old ? DespeckleOld : Despeckle)(piece.Pixmap(), 1, piece.Rows() - 2, nullptr);
        for (int y = top + 1; y < bottom; ++y)
            std::copy_n(piece.Row(y - top), cols, work.Row(y));
    }
    return work;
}

TEST(DespeckleConcurrencyTest, EightBandsEqualTheSequentialBandsRunAfterRun)
{
    Image48S noisy(48, 1003);
    lvtest::FillRandom(noisy, 0, 4000, 1234);
    for (const bool old : {false, true})
    {
        const Image48S expected = SequentialBands(noisy, old, 8);
        for (int run = 0; run < 3; ++run)
        {
            Image48S image = noisy;
            DespeckleThreaded(image.Pixmap(), old);
            EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), expected.Pixels())) << "old " << old << " run " << run;
        }
        // The seams matter: one band, reading the row above each seam
        // despeckled, gives another image.
        Image48S single = noisy;
        DespeckleThreaded(single.Pixmap(), old, 1);
        if (!old)
        {
            EXPECT_FALSE(lvtest::SamePixels(single.Pixels(), expected.Pixels()));
        }
        EXPECT_TRUE(lvtest::SamePixels(single.Pixels(), SequentialBands(noisy, old, 1).Pixels()));
    }
}

TEST(DespeckleConcurrencyTest, ImagesWithFewerRowsThanBandsRunEveryRowOnce)
{
    for (const int rows : {3, 4, 7, 9})
    {
        Image48S image(12, rows);
        lvtest::FillRandom(image, 0, 3000, 77 + rows);
        const Image48S expected = SequentialBands(image, false, 8);
        DespeckleThreaded(image.Pixmap(), false);
        EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), expected.Pixels())) << rows;
    }
}
} // namespace
