// "CILanczosScaleTransform": the output size, the image itself at scale 1,
// flat areas kept flat, an edge kept in place and the picture's top kept on
// top (rows are y-up inside the filter).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FImagingColorSpace.h"

namespace
{
using LanczosImagePtr = std::shared_ptr<const FFilterImage>;

// Builds an sRGB image from a function of column and row, with row 0 at the top. The function
// returns three ints that are narrowed to bytes, so they must lie within 0 to 255.
template <class Pixel>
LanczosImagePtr LanczosPicture(int w, int h, Pixel pixel)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::array<int, 3> p = pixel(x, y);
            for (int c = 0; c < 3; ++c)
                bytes[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(p[c]);
        }
    return FFilterImage::FromPixels8(w, h, 3, bytes.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::SRGB());
}

// Returns null both when the filter cannot be made and when the filter gives no output, as at
// scale 0. Callers that expect a picture must check the result before using it.
LanczosImagePtr LanczosScaled(LanczosImagePtr input, double scale)
{
    auto filter = FFilterRegistry::Shared().Make("CILanczosScaleTransform");
    EXPECT_TRUE(filter);
    // The expectation above only records the failure and goes on, so this check keeps the calls
    // below from using an empty filter.
    if (!filter)
        return nullptr;
    EXPECT_TRUE(filter->SetValue("inputImage", std::move(input)));
    EXPECT_TRUE(filter->SetValue("inputScale", scale));
    // An aspect ratio of 1 applies the same scale to both axes, which the expected heights depend
    // on.
    EXPECT_TRUE(filter->SetValue("inputAspectRatio", 1.0));
    return filter->OutputImage();
}

// RGB bytes of the rendering, top row first.
std::vector<std::uint8_t> LanczosRender(const FFilterImage& image, unsigned int bands = 3)
{
    FFilterContext context(FImagingColorSpace::SRGB(), bands);
    const FRectF extent = image.Extent();
    const std::size_t w = static_cast<std::size_t>(extent.width), h = static_cast<std::size_t>(extent.height);
    std::vector<std::uint8_t> argb(w * h * 4);
    EXPECT_TRUE(context.Render(image, extent, FFilterContext::Format::kARGB8, argb.data(), w * 4));
    std::vector<std::uint8_t> rgb(w * h * 3);
    // Each ARGB pixel starts with its alpha byte; the extra 1 skips it and leaves tightly packed
    // RGB.
    for (std::size_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = argb[i * 4 + 1 + c];
    return rgb;
}

TEST(FLanczosScaleTransformFilter, OutputSizeIsTheRoundedScaledSize)
{
    // Halves round up: 65 * 0.5 = 32.5 gives 33 and 49 * 0.5 = 24.5 gives 25, where rounding to
    // even would give 32 and 24. The last case, 5 * 0.1 = 0.5, still gives one pixel and not an
    // empty picture.
    const struct
    {
        int w, h;
        double scale;
        int outW, outH;
    } cases[] = {{64, 48, 2.0, 128, 96}, {65, 49, 0.5, 33, 25}, {200, 3, 0.5, 100, 2}, {5, 5, 0.1, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.scale);
        const LanczosImagePtr out = LanczosScaled(LanczosPicture(c.w, c.h, [](int, int) { return std::array<int, 3>{90, 90, 90}; }),
                                   c.scale);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Extent().x, 0.0);
        EXPECT_EQ(out->Extent().y, 0.0);
        EXPECT_EQ(out->Extent().width, c.outW);
        EXPECT_EQ(out->Extent().height, c.outH);
        // A flat picture stays flat, its edges too.
        for (std::uint8_t v : LanczosRender(*out))
            ASSERT_NEAR(v, 90, 1);
    }
    const LanczosImagePtr input = LanczosPicture(8, 8, [](int, int) { return std::array<int, 3>{1, 2, 3}; });
    // Compares the pointers, so an equal copy would not pass: at scale 1 the filter must hand back
    // its input.
    EXPECT_EQ(LanczosScaled(input, 1.0), input) << "scale 1 passes the image itself";
    EXPECT_FALSE(LanczosScaled(input, 0.0)) << "no picture at scale 0";
}

TEST(FLanczosScaleTransformFilter, AnEdgeStaysInPlaceAndTheTopStaysOnTop)
{
    // Black left of column 32, white from it; a red block in the top left.
    const auto picture = [](int x, int y) {
        if (x < 8 && y < 8)
            return std::array<int, 3>{255, 0, 0};
        return x < 32 ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255};
    };
    const LanczosImagePtr input = LanczosPicture(64, 48, picture);
    for (double scale : {0.5, 2.0})
    {
        SCOPED_TRACE(scale);
        const LanczosImagePtr out = LanczosScaled(input, scale);
        ASSERT_TRUE(out);
        const int w = static_cast<int>(out->Extent().width), h = static_cast<int>(out->Extent().height);
        // Bands cut the rows differently; the pixels do not change with them.
        const std::vector<std::uint8_t> rgb = LanczosRender(*out, 1);
        EXPECT_EQ(LanczosRender(*out, 7), rgb);
        const auto at = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; };
        // The boundary lands at output column 16 when halving and at 64 when doubling.
        const int edge = static_cast<int>(32 * scale);
        // The kernel reaches three input pixels, widened when shrinking.
        const int margin = static_cast<int>(3 * (scale > 1 ? scale : 1) + 1);
        // The middle row, 12 or 48, is well below the red block, which ends at row 4 or 16, so
        // only the black and white edge influences it.
        const int row = h / 2;
        for (int x = 0; x < w; ++x)
        {
            if (x < edge - margin)
            {
                EXPECT_LE(at(x, row)[1], 2) << "column " << x;
            }
            else if (x >= edge + margin)
            {
                EXPECT_GE(at(x, row)[1], 253) << "column " << x;
            }
        }
        // Mid-way across the edge the light is between.
        EXPECT_GT(at(edge, row)[1], 20);
        EXPECT_LT(at(edge - 1, row)[1], 235);
        // Column and row 1 or 4, which lie inside the scaled red block of 4 or 16 pixels.
        const int corner = static_cast<int>(2 * scale);
        EXPECT_GE(at(corner, corner)[0], 200) << "the red block is at the top";
        EXPECT_LE(at(corner, corner)[1], 30);
        // The mirrored row, 22 of 24 or 91 of 96, is black in the input at this column. Red here
        // would mean that the y-up rows were not turned back.
        EXPECT_LE(at(corner, h - 1 - corner)[0], 10) << "and not at the bottom";
    }
}
} // namespace
