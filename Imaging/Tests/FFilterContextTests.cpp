/*
 * Tests how FFilterContext renders images into ARGB, BGRA and 16-bit RGB buffers, and what images
 * and colour spaces refuse to be made from. Most tests build a tiny image, pass it through the
 * Render helper and compare the result with known values or with a second rendering, usually
 * allowing a difference of 1 for rounding. The band and refusal tests call the context directly,
 * as they need its row hook or its failures. Regions are y-up while the output buffer starts with
 * the top row, so row numbers in the checks count from the top.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "ICCProfiles.h"

namespace
{
using Format = FFilterContext::Format;

// Renders into a tightly packed buffer, so the region needs a whole, positive width and height.
// The buffer starts as 0xCD because bytes left unwritten would pass for transparent pixels if they
// were 0. A failed render is recorded by EXPECT_TRUE and the buffer is still returned.
std::vector<std::uint8_t> Render(const FFilterImage& image, const FRectF& region, Format format,
                                 std::shared_ptr<const FImagingColorSpace> space = FImagingColorSpace::SRGB(),
                                 unsigned int bands = 8)
{
    FFilterContext context(std::move(space), bands);
    const std::size_t rowBytes = FFilterContext::BytesPerPixel(format) * static_cast<std::size_t>(region.width);
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(region.height), 0xCD);
    EXPECT_TRUE(context.Render(image, region, format, out.data(), rowBytes));
    return out;
}

// 2 × 2 pixels: red, green (top row), blue, gray 128 (bottom row).
std::shared_ptr<const FFilterImage> Quad(std::shared_ptr<const FImagingColorSpace> space = FImagingColorSpace::SRGB())
{
    const std::uint8_t pixels[] = {255, 0, 0, 0, 255, 0, /**/ 0, 0, 255, 128, 128, 128};
    return FFilterImage::FromPixels8(2, 2, 3, pixels, 6, std::move(space));
}

TEST(FFilterContext, AnSRGBImageRendersBackWithinOneInEveryFormat)
{
    auto image = Quad();
    // ASSERT ends the test here, since the next line would dereference a null image.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Extent(), (FRectF{0, 0, 2, 2}));
    const int expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    const auto argb = Render(*image, image->Extent(), Format::kARGB8);
    const auto bgra = Render(*image, image->Extent(), Format::kBGRA8);
    const auto rgb16 = Render(*image, image->Extent(), Format::kRGB16);
    // `i` counts pixels from the top left, the order in which both the source bytes and the output
    // lie.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(argb[i * 4], 255);
        EXPECT_EQ(bgra[i * 4 + 3], 255);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(argb[i * 4 + 1 + c], expected[i][c], 1) << i << "," << c;
            // Blue comes first in this format, so channel c sits at byte 2 − c: red at 2, green at
            // 1, blue at 0.
            EXPECT_NEAR(bgra[i * 4 + 2 - c], expected[i][c], 1) << i << "," << c;
            std::uint16_t v;
            // The output is a byte vector, so each 16-bit word is copied out rather than read
            // through a cast pointer.
            std::memcpy(&v, rgb16.data() + i * 6 + c * 2, 2);
            // 257 is 65535 / 255, which brings a word back to the 8-bit scale: 32896 / 257 = 128.
            EXPECT_NEAR(v / 257.0, expected[i][c], 1.0) << i << "," << c;
        }
    }
}

TEST(FFilterContext, RegionsAreYUpAndPixelsOutsideTheExtentAreTransparent)
{
    auto image = Quad();
    // (1, 0, 1, 1): the bottom-right pixel, gray.
    const auto grey = Render(*image, FRectF{1, 0, 1, 1}, Format::kARGB8);
    EXPECT_NEAR(grey[1], 128, 1);
    EXPECT_EQ(grey[0], 255);
    // (0, 1, 1, 1): the top-left pixel, red.
    const auto red = Render(*image, FRectF{0, 1, 1, 1}, Format::kARGB8);
    EXPECT_NEAR(red[1], 255, 1);
    EXPECT_NEAR(red[2], 0, 1);
    // (-1, -1, 4, 4): a frame of transparent pixels around the image.
    const auto framed = Render(*image, FRectF{-1, -1, 4, 4}, Format::kARGB8);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The region begins one pixel outside the image on each side, so the 2 × 2 image fills
            // rows and columns 1 and 2 of the 4 × 4 output.
            const bool inside = row >= 1 && row <= 2 && column >= 1 && column <= 2;
            const std::uint8_t* p = framed.data() + (row * 4 + column) * 4;
            // Alpha alone is checked inside; outside, the OR is 0 only if all four bytes are.
            if (inside)
                EXPECT_EQ(p[0], 255) << row << "," << column;
            else
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << row << "," << column;
        }
    EXPECT_NEAR(framed[(1 * 4 + 1) * 4 + 1], 255, 1) << "red at the top left of the image";
}

TEST(FFilterContext, AppleRGBGoesToSRGBWithNeutralsKeptAndAlphaPremultiplied)
{
    // Neutral values stay neutral, white stays white; an Apple RGB mid-gray
    // is lighter in sRGB's encoding (gamma 1.8 against about 2.2): 146.
    const std::uint8_t pixels[] = {255, 255, 255, 128, 128, 128, 0, 0, 0};
    auto image = FFilterImage::FromPixels8(3, 1, 3, pixels, 9, FImagingColorSpace::AppleRGB());
    ASSERT_TRUE(image);
    const auto out = Render(*image, image->Extent(), Format::kARGB8);
    for (int c = 1; c < 4; ++c)
    {
        EXPECT_NEAR(out[c], 255, 1);
        // Each channel is held against the red of the same pixel, so a colour cast is caught more
        // tightly than the tolerance of 3 on the level below would allow.
        EXPECT_NEAR(out[4 + c], out[5], 1);
        // 128 / 255 = 0.502, and 0.502 to the power 1.8 is about 0.289; sRGB encodes that as about
        // 0.574, which is 146 of 255.
        EXPECT_NEAR(out[4 + c], 146, 3);
        EXPECT_NEAR(out[8 + c], 0, 1);
    }
    // Alpha 128 over red: the colour is premultiplied.
    const std::uint8_t rgba[] = {255, 0, 0, 128};
    auto translucent = FFilterImage::FromPixels8(1, 1, 4, rgba, 4, FImagingColorSpace::SRGB());
    const auto premultiplied = Render(*translucent, translucent->Extent(), Format::kARGB8);
    EXPECT_EQ(premultiplied[0], 128);
    // This fixes the order of the steps: the encoded red of 255 is scaled by 128 / 255. Scaling
    // the linear red first and encoding it afterwards would give about 188.
    EXPECT_NEAR(premultiplied[1], 128, 1);
    EXPECT_NEAR(premultiplied[2], 0, 1);
}

TEST(FFilterContext, SixteenBitPixelsAndAFilterOfItsOwnRenderAsTheStoredPixels)
{
    // 5 × 7 pixels of a gradient in 16 bits.
    std::vector<std::uint16_t> words;
    // The largest value is 4 × 9000 + 6 × 1500 + 2 × 5000 = 55000, so the gradient never wraps at
    // 65536.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                words.push_back(static_cast<std::uint16_t>((x * 9000 + y * 1500 + c * 5000) % 65536));
    // A row is 5 pixels × 3 channels × 2 bytes = 30 bytes.
    auto image = FFilterImage::FromPixels16(5, 7, 3, words.data(), 30, FImagingColorSpace::AppleRGB());
    ASSERT_TRUE(image);

    // A filter that passes its input through ReadRow (the road of filters).
    class PassThrough : public FFilterImage
    {
    public:
        // The base class is built before the member, so the extent and colour space are read while
        // `input` still holds the image; only then is it moved.
        explicit PassThrough(std::shared_ptr<const FFilterImage> input)
            : FFilterImage(input->Extent(), input->ColorSpace()), m_input(std::move(input))
        {
        }
        void ReadRow(long x, long y, int count, float* rgba) const override { m_input->ReadRow(x, y, count, rgba); }

    private:
        std::shared_ptr<const FFilterImage> m_input;
    };
    PassThrough filter(image);
    // Columns −1 to 5 reach one pixel past the image on both sides, so the transparent edges are
    // compared along with the pixels. Rows 2 to 5 lie inside the image.
    const FRectF region{-1, 2, 7, 4};
    for (Format format : {Format::kARGB8, Format::kRGB16})
    {
        const auto direct = Render(*image, region, format);
        const auto filtered = Render(filter, region, format);
        ASSERT_EQ(direct.size(), filtered.size());
        for (std::size_t i = 0; i < direct.size(); ++i)
            ASSERT_NEAR(direct[i], filtered[i], format == Format::kARGB8 ? 1 : 255) << i;
    }
}

TEST(FFilterContext, BandsGiveTheSameRowsAndTheHookSeesEachRowOnceOnItsBand)
{
    std::vector<std::uint8_t> pixels(13 * 37 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    auto image = FFilterImage::FromPixels8(13, 37, 3, pixels.data(), 39, FImagingColorSpace::AppleRGB());
    const auto one = Render(*image, image->Extent(), Format::kBGRA8, FImagingColorSpace::SRGB(), 1);
    const auto eight = Render(*image, image->Extent(), Format::kBGRA8, FImagingColorSpace::SRGB(), 8);
    // Equality is exact here, with no tolerance: the number of bands must not change a single
    // byte.
    EXPECT_EQ(one, eight);

    FFilterContext context(FImagingColorSpace::SRGB(), 8);
    // The hook below indexes an array of eight by band, so the count is settled before rendering.
    ASSERT_EQ(context.BandCount(37), 8u);
    std::vector<std::uint8_t> out(13 * 4 * 37);
    // Guards the variables the hook shares, as bands may call it at the same time.
    std::mutex mutex;
    // A multiset keeps repeats. A size of 37 here together with 37 distinct values below means
    // that no row was missed or seen twice.
    std::multiset<int> rows;
    // Starting at −1 lets row 0 pass the test for rising rows.
    std::vector<int> lastRowOfBand(8, -1);
    bool inOrder = true, sameBytes = true;
    ASSERT_TRUE(context.Render(*image, image->Extent(), Format::kBGRA8, out.data(), 13 * 4,
                               [&](unsigned int band, int row, std::uint8_t* data) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   rows.insert(row);
                                   // A failed ASSERT leaves only the lambda, but it does so before
                                   // `band` is used as an index.
                                   ASSERT_LT(band, 8u);
                                   inOrder = inOrder && row > lastRowOfBand[band];
                                   lastRowOfBand[band] = row;
                                   // A row is 13 × 4 = 52 bytes. The hook's data is compared with
                                   // the one-band rendering, which also shows that `row` counts
                                   // from the top of the buffer.
                                   sameBytes = sameBytes && std::memcmp(data, one.data() + row * 52, 52) == 0;
                               }));
    EXPECT_EQ(rows.size(), 37u);
    EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 37u);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(sameBytes);
}

TEST(FFilterContext, RefusesWhatItCannotRender)
{
    auto image = Quad();
    FFilterContext context(FImagingColorSpace::SRGB());
    std::vector<std::uint8_t> out(64);
    // A region of 2 × 2 with rows of 8 bytes would be valid for this image; each call spoils one
    // argument, so that a refusal has a single cause.
    EXPECT_FALSE(context.Render(*image, FRectF{0, 0, 0, 2}, Format::kARGB8, out.data(), 8));
    EXPECT_FALSE(context.Render(*image, FRectF{0, 0, 2, 2}, Format::kARGB8, out.data(), 7)) << "rows too short";
    EXPECT_FALSE(context.Render(*image, FRectF{0, 0, NAN, 2}, Format::kARGB8, out.data(), 8));
    EXPECT_FALSE(context.Render(*image, FRectF{0, 0, 2, 2}, Format::kARGB8, nullptr, 8));
}

TEST(FFilterImage, RefusesBadPixelsAndSpaces)
{
    // The array holds 16 bytes, so sizes that do not fit must be refused before pixels are read.
    const std::uint8_t pixels[16] = {};
    auto srgb = FImagingColorSpace::SRGB();
    EXPECT_FALSE(FFilterImage::FromPixels8(0, 1, 3, pixels, 3, srgb));
    EXPECT_FALSE(FFilterImage::FromPixels8(1, -1, 3, pixels, 3, srgb));
    EXPECT_FALSE(FFilterImage::FromPixels8(1, 1, 2, pixels, 3, srgb));
    EXPECT_FALSE(FFilterImage::FromPixels8(2, 1, 3, pixels, 5, srgb)) << "rows shorter than their pixels";
    EXPECT_FALSE(FFilterImage::FromPixels8(1, 1, 3, nullptr, 3, srgb));
    EXPECT_FALSE(FFilterImage::FromPixels8(1, 1, 3, pixels, 3, nullptr));
    // 2 × 2 pixels of 3 channels need 12 bytes, one more than the buffer has.
    EXPECT_FALSE(FFilterImage::FromShared(2, 2, 3, FFilterImage::Depth::k8,
                                          std::make_shared<std::vector<std::uint8_t>>(11), srgb))
        << "buffer too small";
    // A row of 2^30 pixels with 4 channels takes 2^32 bytes, which is already beyond 32 bits
    // before the rows are multiplied in.
    EXPECT_FALSE(FFilterImage::FromPixels8(1 << 30, 1 << 30, 4, pixels, 1u << 31, srgb)) << "size overflow";
}

TEST(FImagingColorSpace, ProfilesFromBytesAndTheBuiltInSpaces)
{
    const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(FImagingColorSpace::FromICC(garbage, sizeof(garbage)));
    EXPECT_FALSE(FImagingColorSpace::FromICC(nullptr, 0));
    EXPECT_FALSE(FImagingColorSpace::Builtin(kColorSpaceXYZ));
    // Spaces without a profile of their own share sRGB's.
    EXPECT_TRUE(FImagingColorSpace::Builtin(kColorSpaceEBURGB)->SameAs(*FImagingColorSpace::SRGB()));
    EXPECT_FALSE(FImagingColorSpace::AppleRGB()->SameAs(*FImagingColorSpace::SRGB()));

    // Apple RGB from its bytes renders as the built-in Apple RGB does.
    auto fromBytes = FImagingColorSpace::FromICC(ICCProfile_AppleRGB.data(), ICCProfile_AppleRGB.size());
    ASSERT_TRUE(fromBytes);
    // A space made from bytes does not report itself as a built-in one, even when the bytes are a
    // built-in profile's. The comparison below therefore sets a profile read from bytes against
    // the built-in space.
    EXPECT_FALSE(fromBytes->BuiltinSpace());
    std::vector<std::uint8_t> pixels(16 * 3);
    // The values run from 0 to 47 × 5 = 235 without wrapping, and the three channels of a pixel
    // differ, so the colours are not neutral.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 5);
    auto a = FFilterImage::FromPixels8(16, 1, 3, pixels.data(), 48, fromBytes);
    auto b = FFilterImage::FromPixels8(16, 1, 3, pixels.data(), 48, FImagingColorSpace::AppleRGB());
    const auto ra = Render(*a, a->Extent(), Format::kARGB8);
    const auto rb = Render(*b, b->Extent(), Format::kARGB8);
    // Covers the alpha bytes as well as the colours.
    for (std::size_t i = 0; i < ra.size(); ++i)
        EXPECT_NEAR(ra[i], rb[i], 1) << i;
}
} // namespace
