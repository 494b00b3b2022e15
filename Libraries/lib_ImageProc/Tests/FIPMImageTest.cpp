/*
 * Checks the histogram on its own and then the image object that wraps a cache block. SetData
 * counts a 32-bit pixmap into three colour counts and one luma count per level, and the
 * large-picture test compares these with a plain loop. The image holds one reference to its block
 * for as long as it lives, and makes its histogram on demand from the block's pixels. Its last
 * release lets the cache discard the block, so the order of releases in that test matters.
 */
#include "FIPMCommonImage.h"

#include "FCacheObject.h"
#include "FICache.h"
#include "FIHistogram.h"
#include "FIPMCommon.h"
#include "FPropList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Reads the counter straight from the concrete class. The cast is unchecked, so it holds only for
// objects that really are an FCacheObject.
unsigned ImageRefCount(FICacheObject* object)
{
    return static_cast<FCacheObject*>(object)->m_uiRefCount;
}

// Fills the pixmap row by row from the list. The pixmap must be of the 32-bit layout and the list
// must hold at least rows * columns pixels, as neither is checked.
void FillImagePixels(FPixmap* pixmap, const std::vector<FPixelClass32ARGB>& pixels)
{
    auto* display = static_cast<FPixmapTemplate<FPixelClass32ARGB>*>(pixmap);
    std::size_t i = 0;
    for (int row = 0; row < display->GetRows(); ++row)
        for (int column = 0; column < display->GetCols(); ++column)
            display->GetPixelRow(row)[column] = pixels[i++];
}
}  // namespace

TEST(FIHistogram, SinglePixelAtFullLevel)
{
    // The initialiser order is alpha, red, green, blue. The luma weights 0.3, 0.55 and 0.15 add up
    // to 1, so full white lands in the last level, 255.
    FPixelClass32ARGB pixel{0, 255, 255, 255};
    FPixmap_Display pixmap(&pixel, 1, 1, 4);
    FIHistogram histogram;
    histogram.SetData(&pixmap);
    EXPECT_EQ(histogram.GetLumaCounts()[255], 1);
    EXPECT_EQ(histogram.GetPixelCount(), 1u);
    EXPECT_EQ(histogram.GetColorCounts()[255], (FColorInt{1, 1, 1}));
    int lumaTotal = 0;
    for (int level = 0; level < FIHistogram::kLevels; ++level)
        lumaTotal += histogram.GetLumaCounts()[level];
    // The total over all levels shows that the pixel was not counted a second time elsewhere.
    EXPECT_EQ(lumaTotal, 1);
}

TEST(FIHistogram, CountsChannelsAndLumaOverPaddedRows)
{
    // Two rows of three pixels; row bytes 16 leave one pixel of padding that
    // must not be counted.
    FPixelClass32ARGB buffer[8] = {
        {9, 10, 20, 40}, {0, 10, 0, 0}, {0, 0, 0, 255}, {77, 77, 77, 77},
        {0, 100, 100, 100}, {0, 0, 255, 0}, {0, 1, 1, 1}, {77, 77, 77, 77},
    };
    // Three pixels take 12 of the 16 row bytes; the fourth holds 77 in every channel, so counted
    // padding would show at level 77.
    FPixmap_Display pixmap(buffer, 3, 2, 16);
    FIHistogram histogram;
    histogram.SetData(&pixmap);
    EXPECT_EQ(histogram.GetPixelCount(), 6u);
    const FColorInt* colour = histogram.GetColorCounts();
    // The first two pixels have red 10. Alpha is not counted: the 9 of the first pixel appears in
    // none of the sums.
    EXPECT_EQ(colour[10].R, 2);
    EXPECT_EQ(colour[0].R, 2);
    EXPECT_EQ(colour[0].G, 2);
    EXPECT_EQ(colour[0].B, 2);
    EXPECT_EQ(colour[255].G, 1);
    EXPECT_EQ(colour[255].B, 1);
    EXPECT_EQ(colour[77], (FColorInt{}));  // padding
    const int32_t* luma = histogram.GetLumaCounts();
    EXPECT_EQ(luma[20], 1);   // 3 + 11 + 6 + 0.5
    EXPECT_EQ(luma[3], 1);    // 3.0 + 0.5
    EXPECT_EQ(luma[38], 1);   // 38.25 + 0.5
    EXPECT_EQ(luma[100], 1);
    EXPECT_EQ(luma[140], 1);  // 140.25 + 0.5
    EXPECT_EQ(luma[1], 1);

    // Counting again starts from zero.
    histogram.SetData(&pixmap);
    EXPECT_EQ(histogram.GetColorCounts()[10].R, 2);
    EXPECT_EQ(histogram.GetPixelCount(), 6u);
}

TEST(FIHistogram, LargePicturesCountedOnBandsAsRowByRow)
{
    // Heights around the band edges (one band below 128 rows, the last band
    // taking the remainder), padded rows; every pixel counted once.
    for (const int rows : {127, 128, 129, 1031})
    {
        const int columns = 37;
        // One spare pixel a row, again filled with 77, makes the row 38 * 4 = 152 bytes.
        std::vector<FPixelClass32ARGB> buffer(static_cast<std::size_t>(rows) * (columns + 1), {77, 77, 77, 77});
        std::vector<int32_t> r(256), g(256), b(256), luma(256);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
            {
                FPixelClass32ARGB& pixel = buffer[static_cast<std::size_t>(y) * (columns + 1) + x];
                // The casts keep the low eight bits, which spreads the values over the levels: at
                // y = 100, x = 10 red is 710 - 512 = 198, green 130 ^ 100 = 230 and blue 330 - 256
                // = 74.
                pixel = {0, static_cast<uint8_t>(y * 7 + x), static_cast<uint8_t>(x * 13 ^ y),
                         static_cast<uint8_t>((x + y) * 3)};
                ++r[pixel.R];
                ++g[pixel.G];
                ++b[pixel.B];
                // The reference adds 0.5 and truncates, which rounds to the nearest level, and
                // caps the result at 255 to stay inside the vector.
                ++luma[std::min(static_cast<int>(0.3 * pixel.R + 0.55 * pixel.G + 0.15 * pixel.B + 0.5), 255)];
            }
        FPixmap_Display pixmap(buffer.data(), columns, rows, (columns + 1) * 4);
        FIHistogram histogram;
        histogram.SetData(&pixmap);
        EXPECT_EQ(histogram.GetPixelCount(), static_cast<unsigned>(rows * columns)) << rows;
        for (int level = 0; level < 256; ++level)
        {
            ASSERT_EQ(histogram.GetColorCounts()[level], (FColorInt{r[level], g[level], b[level]}))
                << rows << " rows, level " << level;
            ASSERT_EQ(histogram.GetLumaCounts()[level], luma[level]) << rows << " rows, level " << level;
        }
    }
}

TEST(FIHistogram, OtherLayoutsAreNotRead)
{
    FPixelClass24RGB rgb[2] = {{1, 2, 3}, {4, 5, 6}};
    FPixmapTemplate<FPixelClass24RGB> pixmap(rgb, 2, 1, 6);
    FIHistogram histogram;
    // A pixmap of another pixel layout counts nothing and does not fail; a null pixmap below is
    // accepted in the same way.
    histogram.SetData(&pixmap);
    EXPECT_EQ(histogram.GetPixelCount(), 0u);
    EXPECT_EQ(histogram.GetColorCounts()[1], (FColorInt{}));
    histogram.SetData(nullptr);
    EXPECT_EQ(histogram.GetPixelCount(), 0u);
}

TEST(FIPMCommonImage, HoldsItsBlockAndMakesAHistogram)
{
    FUnicodeStr label("test-result-image");
    FICacheObject* object = FIPMCommon::GetCacheImage(label, 11, 2, 2);
    ASSERT_NE(object, nullptr);
    FIPMImage* image = new FIPMCommon::Image(object);
    // One reference is the caller's from GetCacheImage, the other was taken by the image.
    EXPECT_EQ(ImageRefCount(object), 2u);
    object->RemoveRef();  // the image's reference keeps the block

    FPixmap* pixmap = image->GetPixmapPtr();
    // The image hands out the block's own pixmap, so pixels written through it are the cached
    // ones.
    ASSERT_EQ(pixmap, FIPMCommon::GetImageBlock(object)->m_pPixmap);
    FillImagePixels(pixmap, {{0, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 255}});

    EXPECT_EQ(image->GetHistogram(), nullptr);
    image->SetHistogram();
    FIHistogram* histogram = image->GetHistogram();
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->GetPixelCount(), 4u);
    // Red is 255 in the first and third pixels. The second SetHistogram must give 2 again, not 4.
    EXPECT_EQ(histogram->GetColorCounts()[255].R, 2);
    image->SetHistogram();
    EXPECT_EQ(image->GetHistogram(), histogram);  // filled again, not made again
    EXPECT_EQ(histogram->GetColorCounts()[255].R, 2);

    EXPECT_EQ(image->GetPropList(), nullptr);
    // The image takes over the list, so the test never deletes it.
    image->SetPropList(new FPropList(nullptr, "first"));
    FPropList* second = new FPropList(nullptr, "second");
    image->SetPropList(second);  // the first is deleted (the leak checker watches)
    EXPECT_EQ(image->GetPropList(), second);
    image->SetPropList(second);  // setting the same list again keeps it
    EXPECT_EQ(image->GetPropList()->m_Name, "second");

    // While the image lives the cache cannot discard its block.
    FICache* cache = FICache::Create();
    const unsigned limit = cache->GetCacheMaxSize();
    // With a limit of zero only the image's reference keeps the block in the cache.
    cache->SetCacheMaxSize(0);
    EXPECT_TRUE(cache->Exists(label.GetUnicodeString(), 0));

    image->AddRef();
    image->RemoveRef();
    // The image has a count of its own: this extra pair leaves it alive, still holding its single
    // reference to the block.
    EXPECT_EQ(ImageRefCount(object), 1u);
    image->RemoveRef();  // the last reference: the block is released and, above the limit, discarded
    EXPECT_FALSE(cache->Exists(label.GetUnicodeString(), 0));
    cache->SetCacheMaxSize(limit);
}
