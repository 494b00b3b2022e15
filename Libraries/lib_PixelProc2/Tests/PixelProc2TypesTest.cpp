// The records, pixel classes and exceptions shared by the pixel library.
#include <gtest/gtest.h>

#include <cstring>

#include "FBadPixel.h"
#include "FCLUT.h"
#include "FExceptionPixelProc2.h"
#include "FLUTTemplate.h"
#include "FPixelClassFlt32.h"

namespace
{
using FPixelProc2::FBadPixel;
using FPixelProc2::FCLUT;
using FPixelProc2::FLUTTemplate;

TEST(PixelProc2TypesTest, FloatPixelClassesHaveTheirSizesAndTypes)
{
    // Room for 2 rows of 3 pixels with 3 channels, the largest of the three layouts.
    float buffer[2 * 3 * 3] = {};
    FPixmapTemplate<FPixelClassFlt32RGB> rgb(buffer, 3, 2, 0);
    FPixmapTemplate<FPixelClassFlt32Mono> mono(buffer, 3, 2, 0);
    FPixmapTemplate<FPixelClassFixed32RGB> fixed(buffer, 3, 2, 0);
    EXPECT_EQ(rgb.GetPixelType(), 18);
    EXPECT_EQ(mono.GetPixelType(), 19);
    EXPECT_EQ(fixed.GetPixelType(), 20);
    // Row bytes were given as 0, so they follow from the pixel size: 3 pixels of 3 channels of 4
    // bytes make 36, and one channel makes 12.
    EXPECT_EQ(rgb.GetRowBytes(), 36);
    EXPECT_EQ(mono.GetRowBytes(), 12);
    EXPECT_EQ(fixed.GetRowBytes(), 36);
}

TEST(PixelProc2TypesTest, ExceptionsCarryTheirTextsAndBases)
{
    try
    {
        throw FExceptionPpUnknownPixelType("rotate: type 3");
    }
    catch (const FExceptionPixelProc& e)
    {
        EXPECT_STREQ(e.What(), "Unknown Pixel Type");
        EXPECT_STREQ(e.Why(), "rotate: type 3");
    }
    const FExceptionPixelProc2 e("GetTanhLUT: bad slope");
    // Read through the base reference, the texts must still be those of the derived class.
    const FException& base = e;
    EXPECT_STREQ(base.What(), "Pixel processing2 exception");
    EXPECT_STREQ(base.Why(), "GetTanhLUT: bad slope");
    EXPECT_STREQ(FExceptionPixelProc("x").What(), "Pixel processing exception");
}

TEST(PixelProc2TypesTest, BadPixelWordNamesRowColumnAndNeighbours)
{
    // The row starts at bit 20, the column at bit 8, and the low 8 bits hold the neighbour flags:
    // 24 = 16 + 8, two flags set.
    const FBadPixel pixel{(300u << 20) + (1000u << 8) + 24u};
    EXPECT_EQ(pixel.Row(), 300u);
    EXPECT_EQ(pixel.Column(), 1000u);
    EXPECT_EQ(pixel.Neighbours(), FBadPixel::kLeft | FBadPixel::kRight);
    EXPECT_EQ(FBadPixel::Make(300, 1000, 24).m_uiWord, pixel.m_uiWord);
}

TEST(PixelProc2TypesTest, OwningCLUTKeepsItsChannelsInOneAllocationAndWrapsNegatives)
{
    FCLUT lut(16);
    EXPECT_TRUE(lut.m_bOwnsData);
    EXPECT_EQ(lut.GetSize(), 16u);
    EXPECT_EQ(lut.GetMask(), 15u);
    EXPECT_EQ(lut.m_pGreen, lut.m_pRed + 16);
    EXPECT_EQ(lut.m_pBlue, lut.m_pRed + 32);
    for (int i = 0; i < 16; ++i)
    {
        // Each channel gets its own range of values, so a read from the wrong channel shows.
        lut.m_pRed[i] = short(i);
        lut.m_pGreen[i] = short(100 + i);
        lut.m_pBlue[i] = short(200 + i);
    }
    EXPECT_EQ(lut.Red(3), 3);
    EXPECT_EQ(lut.Red(-1), 15);  // negative values read the upper half
    // Indices are masked with size - 1: -16 & 15 = 0 gives 100, and below 17 & 15 = 1 gives 201.
    EXPECT_EQ(lut.Green(-16), 100);
    EXPECT_EQ(lut.Blue(17), 201);
}

TEST(PixelProc2TypesTest, BorrowingTablesLeaveTheirEntries)
{
    short entries[3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    {
        // The inner scope destroys both tables before the entries are read again.
        FCLUT lut(entries, entries + 4, entries + 8, 4);
        EXPECT_FALSE(lut.m_bOwnsData);
        // -4 & 3 = 0, the first blue entry, which is entries[8].
        EXPECT_EQ(lut.Blue(-4), 9);
        FLUTTemplate<short> one(entries, 8);
        EXPECT_FALSE(one.m_bOwnsData);
        // This table spans 8 entries, so -1 & 7 = 7 reads entries[7].
        EXPECT_EQ(one[-1], 8);
    }
    EXPECT_EQ(entries[0], 1);  // still readable: nothing freed (ASan would object)
}

TEST(PixelProc2TypesTest, TablesRefuseCountsThatAreNotPowersOfTwo)
{
    short entries[12] = {};
    // Masking with count - 1 reaches every entry only for powers of two: with 12 the mask 11
    // (binary 1011) would skip entries 4 to 7. Zero needs its own refusal, as it passes the usual
    // n & (n - 1) test.
    for (unsigned count : {0u, 3u, 12u, 65535u})
    {
        EXPECT_THROW(FCLUT{count}, FExceptionPixelProc2) << count;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_THROW((FCLUT{entries, entries, entries, count}), FExceptionPixelProc2) << count;
        EXPECT_THROW(FLUTTemplate<unsigned short>{count}, FExceptionPixelProc2) << count;
    }
    FLUTTemplate<unsigned short> lut(65536);
    EXPECT_EQ(lut.GetSize(), 65536u);
    // Reads the last entry, 65535; a new table starts out zeroed.
    EXPECT_EQ(lut[-1], 0);
    EXPECT_THROW(lut.Allocate(100), FExceptionPixelProc2);
    EXPECT_EQ(lut.GetSize(), 65536u);  // a refused Allocate keeps the entries
}
} // namespace
