// Defective pixels: the records that apply, the mean of the flagged
// neighbours, the order of the records and the origin.
#include <gtest/gtest.h>

#include <vector>

#include "ReplaceBadPixels.h"
#include "Support/TestImages.h"

namespace
{
using FPixelProc2::FBadPixel;
using FPixelProc2::ReplaceBadPixels;
using lvtest::Image48S;
using lvtest::Px;

// 10 x 8, pixel value 100·row + column in red, its negative in green.
Image48S Numbered()
{
    Image48S image(10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            image.At(x, y) = Px(100 * y + x, -(100 * y + x), 7);
    return image;
}

TEST(ReplaceBadPixelsTest, RecordsThatDoNotApplyChangeNothing)
{
    struct Case
    {
        const char* name;
        FBadPixel record;
        FPoint origin;
    };
    const Case cases[] = {
        {"mask 0", FBadPixel::Make(4, 4, 0), {}},
        {"row 0", FBadPixel::Make(0, 4, 24), {}},
        {"row 1", FBadPixel::Make(1, 4, 24), {}},
        {"last row", FBadPixel::Make(7, 4, 24), {}},
        {"column 1", FBadPixel::Make(4, 1, 24), {}},
        {"last column", FBadPixel::Make(4, 9, 24), {}},
        {"row 4000 of 8", FBadPixel::Make(4000, 4, 255), {}},
        {"column 4000 of 10", FBadPixel::Make(4, 4000, 255), {}},
        {"shifted above the image", FBadPixel::Make(4, 4, 255), {0, -10}},
        {"shifted left of the image", FBadPixel::Make(4, 4, 255), {-4000, 0}},
        {"shifted below the image", FBadPixel::Make(4, 4, 255), {0, 4}},
    };
    // A record far below a 100-row image (read out of bounds, it would show
    // under AddressSanitizer).
    Image48S tall(10, 100, Px(5, 5, 5));
    const FBadPixel far = FBadPixel::Make(4000, 4, 255);
    ReplaceBadPixels(tall.Pixmap(), &far, 1);
    EXPECT_TRUE(lvtest::SamePixels(tall.Pixels(), Image48S(10, 100, Px(5, 5, 5)).Pixels()));

    for (const Case& c : cases)
    {
        Image48S image = Numbered();
        const Image48S before = image;
        ReplaceBadPixels(image.Pixmap(), &c.record, 1, c.origin);
        EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), before.Pixels())) << c.name;
    }
}

TEST(ReplaceBadPixelsTest, PixelTakesTheTruncatedMeanOfItsFlaggedNeighbours)
{
    Image48S image = Numbered();
    image.At(3, 3) = Px(-3, 5, 1);
    image.At(5, 3) = Px(0, 0, 2);
    const FBadPixel left_right = FBadPixel::Make(3, 4, FBadPixel::kLeft | FBadPixel::kRight);
    ReplaceBadPixels(image.Pixmap(), &left_right, 1);
    // (−3 + 0)/2 truncates toward zero: −1.
    EXPECT_TRUE(lvtest::SamePixel(image.At(4, 3), Px(-1, 2, 1)));

    // All eight: the mean of 100·y + x over the 3 x 3 block less the centre.
    Image48S all = Numbered();
    const FBadPixel ring = FBadPixel::Make(5, 6, 255);
    ReplaceBadPixels(all.Pixmap(), &ring, 1);
    EXPECT_TRUE(lvtest::SamePixel(all.At(6, 5), Px(506, -506, 7)));

    // The image's second and second-to-last rows and columns are inside.
    for (const FBadPixel& edge : {FBadPixel::Make(2, 2, FBadPixel::kUp), FBadPixel::Make(6, 8, FBadPixel::kDownRight)})
    {
        Image48S image2 = Numbered();
        ReplaceBadPixels(image2.Pixmap(), &edge, 1);
        const int y = static_cast<int>(edge.Row()), x = static_cast<int>(edge.Column());
        const int expected = edge.Neighbours() == FBadPixel::kUp ? 100 * (y - 1) + x : 100 * (y + 1) + x + 1;
        EXPECT_EQ(image2.At(x, y).R, expected);
    }
}

TEST(ReplaceBadPixelsTest, RecordsApplyInOrderAndShiftByTheOrigin)
{
    // The second record reads the first one's new value.
    Image48S image = Numbered();
    const FBadPixel records[] = {FBadPixel::Make(4, 4, FBadPixel::kUp), FBadPixel::Make(4, 5, FBadPixel::kLeft)};
    ReplaceBadPixels(image.Pixmap(), records, 2);
    EXPECT_EQ(image.At(4, 4).R, 304);
    EXPECT_EQ(image.At(5, 4).R, 304);

    // Records in sensor coordinates, shifted into the image by the origin.
    Image48S shifted = Numbered();
    const FBadPixel sensor = FBadPixel::Make(14, 25, FBadPixel::kDown);
    ReplaceBadPixels(shifted.Pixmap(), &sensor, 1, FPoint{-20, -10});
    EXPECT_EQ(shifted.At(5, 4).R, 505);
}
} // namespace
