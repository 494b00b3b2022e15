// Red sharpening: the streaming protocol against a direct computation of the
// blurs, the untouched channels and columns, the clamp and the amount limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SharpenRedChannel.h"
#include "Support/TestImages.h"

namespace
{
using FPixelProc2::SharpenRedChannelRow;
using lvtest::Image48S;
using lvtest::Px;

// Runs the streaming protocol of the raw engine over the whole image.
void Sharpen(Image48S& image, unsigned amount, int left, int right)
{
    const int cols = image.Cols();
    const int rows = image.Rows();
    std::vector<std::vector<int32_t>> buffers(5, std::vector<int32_t>(static_cast<std::size_t>(cols), 0));
    int32_t* ring[5];
    for (int k = 0; k < 5; ++k)
        ring[k] = buffers[k].data();
    // The input rows are read before they are rewritten: keep the originals.
    const Image48S original = image;
    for (int y = 0; y < rows + 2; ++y)
    {
        const FPixelClass48SRGB* input = original.Row(std::min(y, rows - 1));
        FPixelClass48SRGB* output = y >= 2 ? image.Row(y - 2) : nullptr;
        if (y == 2)
        {
            // The two slots before the first row repeat it.
            std::copy_n(ring[2], cols, ring[0]);
            std::copy_n(ring[2], cols, ring[1]);
        }
        SharpenRedChannelRow(input, output, amount, ring, cols, left, right);
    }
}

// The same computed directly from the definition.
Image48S Reference(const Image48S& image, unsigned amount, int left, int right)
{
    const int cols = image.Cols();
    const int rows = image.Rows();
    const auto red = [&](int x, int y) { return int64_t(image.At(std::clamp(x, 0, cols - 1), y).R); };
    const auto h = [&](int x, int y) {
        return (red(x - 2, y) + 4 * red(x - 1, y) + 6 * red(x, y) + 4 * red(x + 1, y) + red(x + 2, y) + 8) >> 4;
    };
    const auto v = [&](int x, int y) {
        if (x < 2)
            return h(x, y);
        const auto row = [&](int d) { return std::clamp(y + d, 0, rows - 1); };
        return (h(x, row(-2)) + 4 * h(x, row(-1)) + 6 * h(x, y) + 4 * h(x, row(1)) + h(x, row(2)) + 8) >> 4;
    };
    Image48S out = image;
    const int64_t factor = 2 * int64_t(std::min(amount, 4096u)) / 3;
    for (int y = 0; y < rows; ++y)
        for (int x = 1; x < cols - 1; ++x)
        {
            const int64_t blur = (v(x, y) * (16384 - left - right) + v(x - 1, y) * left + v(x + 1, y) * right) >> 14;
            const int64_t r = image.At(x, y).R;
            out.At(x, y).R = static_cast<int16_t>(std::clamp<int64_t>(r - (((blur - r) * factor) >> 9), -32768, 32000));
        }
    return out;
}

TEST(SharpenRedChannelTest, StreamingPassEqualsTheDirectComputation)
{
    for (const auto& [amount, left, right] : {std::tuple{2u, 2048, 0}, std::tuple{700u, 1000, 3000},
                                              std::tuple{4096u, 0, 0}, std::tuple{100000u, 2048, 512}})
    {
        Image48S image(23, 9);
        lvtest::FillRandom(image, -2000, 31000, 5 + amount);
        const Image48S expected = Reference(image, amount, left, right);
        Sharpen(image, amount, left, right);
        EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), expected.Pixels())) << amount;
    }
}

TEST(SharpenRedChannelTest, OnlyRedOfTheInnerColumnsChangesAndWhiteIsClamped)
{
    Image48S image(12, 8);
    lvtest::FillRandom(image, 0, 32767, 3);
    const Image48S before = image;
    Sharpen(image, 3000, 2048, 0);
    bool changed = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
        {
            EXPECT_EQ(image.At(x, y).G, before.At(x, y).G);
            EXPECT_EQ(image.At(x, y).B, before.At(x, y).B);
            if (x == 0 || x == 11)
            {
                EXPECT_EQ(image.At(x, y).R, before.At(x, y).R);
            }
            else
            {
                EXPECT_LE(image.At(x, y).R, 32000);
            }
            changed = changed || image.At(x, y).R != before.At(x, y).R;
        }
    EXPECT_TRUE(changed);

    // A flat red plane is its own blur; amount 0 or 1 changes nothing.
    Image48S flat(9, 6, Px(5000, 1, 2));
    Sharpen(flat, 4000, 1000, 500);
    EXPECT_TRUE(lvtest::SamePixels(flat.Pixels(), Image48S(9, 6, Px(5000, 1, 2)).Pixels()));
    // An amount of 1 sharpens by 2/3 = 0: only the white clamp applies.
    Image48S weak = before;
    Sharpen(weak, 1, 2048, 0);
    Image48S clamped = before;
    for (int y = 0; y < 8; ++y)
        for (int x = 1; x < 11; ++x)
            clamped.At(x, y).R = std::min<int16_t>(clamped.At(x, y).R, 32000);
    EXPECT_TRUE(lvtest::SamePixels(weak.Pixels(), clamped.Pixels()));
}

TEST(SharpenRedChannelTest, NarrowRowsOnlyFillTheRing)
{
    // Fewer than 5 columns: the blur is made, nothing is written.
    Image48S image(4, 6);
    lvtest::FillRandom(image, 0, 9000, 9);
    const Image48S before = image;
    Sharpen(image, 4096, 2048, 0);
    EXPECT_TRUE(lvtest::SamePixels(image.Pixels(), before.Pixels()));
}
} // namespace
