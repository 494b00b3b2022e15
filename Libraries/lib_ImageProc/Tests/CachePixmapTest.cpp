/*
 * Checks the size arithmetic for pixmaps and the building of pixmap headers in raw memory.
 * Expected byte counts are written out here, so they do not depend on the code under test.
 * Refusals are compared by their full text, and sizes are tried on both sides of the integer
 * limits.
 */
#include "CachePixmap.h"

#include "FException.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{
// Joins the exception's What and Why so that one comparison covers both. It takes a plain function
// pointer, so the lambdas passed in cannot capture and declare their own outputs. A call that does
// not throw yields a text that no test expects.
std::string WhyCallFails(void (*f)())
{
    try
    {
        f();
    }
    catch (const FException& e)
    {
        return std::string(e.What()) + ": " + e.Why();
    }
    return "nothing thrown";
}
}  // namespace

TEST(CachePixmap, SizesByType)
{
    // Indexed by type; entry 0 is a filler, since types start at 1.
    const unsigned pixelBytes[18] = {0, 1, 2, 2, 2, 4, 3, 3, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6};
    for (FPixmap::Type type = 1; type <= 17; ++type)
        for (unsigned columns : {0u, 1u, 3u, 101u})
        {
            unsigned header = 0;
            unsigned rowBytes = 0;
            GetFPixmapSizes(type, columns, 7, header, rowBytes);
            EXPECT_EQ(header, sizeof(FPixmap));
            EXPECT_EQ(rowBytes, (columns * pixelBytes[type] + 3) / 4 * 4) << type << " " << columns;
        }
    unsigned header = 0;
    unsigned rowBytes = 0;
    // 101 pixels of 3 bytes are 303 bytes, rounded up to 304.
    GetFPixmapSizes(7, 101, 1, header, rowBytes);
    EXPECT_EQ(rowBytes, 304u);
}

TEST(CachePixmap, RefusedSizes)
{
    EXPECT_EQ(WhyCallFails([] {
                  unsigned h, r;
                  GetFPixmapSizes(0, 1, 1, h, r);
              }),
              "Brenik exception: GetFPixmapSizes: unknown pixmap type.");
    EXPECT_EQ(WhyCallFails([] {
                  unsigned h, r;
                  GetFPixmapSizes(18, 1, 1, h, r);
              }),
              "Brenik exception: GetFPixmapSizes: unknown pixmap type.");
    const char* tooLarge = "Pixmap exception: GetFPixmapSizes: pixmap too large.";
    // Row bytes beyond a pixmap's int, and a total beyond 32 bits.
    EXPECT_EQ(WhyCallFails([] {
                  unsigned h, r;
                  // 0x20000000 columns of 6 bytes are 3221225472, above the int maximum of
                  // 2147483647.
                  GetFPixmapSizes(15, 0x20000000u, 1, h, r);
              }),
              tooLarge);
    EXPECT_EQ(WhyCallFails([] {
                  unsigned h, r;
                  // 65536 * 4 * 16384 is exactly 2 to the power of 32, one more than an unsigned
                  // can hold.
                  GetFPixmapSizes(11, 65536, 16384, h, r);
              }),
              tooLarge);
    EXPECT_EQ(WhyCallFails([] {
                  unsigned h, r;
                  // Rows of 4 bytes make 2 to the power of 33, which would wrap to 0.
                  GetFPixmapSizes(1, 1, 0x80000000u, h, r);
              }),
              tooLarge);
    // Just inside: 4 GiB minus the header.
    unsigned h = 0;
    unsigned r = 0;
    GetFPixmapSizes(1, 4, (0xFFFFFFFFu - sizeof(FPixmap)) / 4, h, r);
    EXPECT_EQ(r, 4u);
}

TEST(CachePixmap, HeaderOfEachType)
{
    alignas(FPixmap) unsigned char header[sizeof(FPixmap)];
    unsigned char pixels[64];
    for (FPixmap::Type type = 1; type <= 17; ++type)
    {
        // Leftover bytes make a field that the call does not set stand out.
        std::memset(header, 0xCD, sizeof header);
        FPixmap* pixmap = reinterpret_cast<FPixmap*>(header);
        MapFPixmapHeader(pixmap, type, 3, 2, 24, pixels);
        EXPECT_EQ(pixmap->GetPixelType(), type);
        EXPECT_EQ(pixmap->GetBuffer(), pixels);
        EXPECT_EQ(pixmap->GetCols(), 3);
        EXPECT_EQ(pixmap->GetRows(), 2);
        EXPECT_EQ(pixmap->GetRowBytes(), 24);
    }
    FPixmap* pixmap = reinterpret_cast<FPixmap*>(header);
    MapFPixmapHeader(pixmap, 11, 3, 2, 0, pixels);
    EXPECT_NE(dynamic_cast<FPixmap_Display*>(pixmap), nullptr);
    EXPECT_EQ(pixmap->GetRowBytes(), 12);  // packed, not rounded
    MapFPixmapHeader(pixmap, 7, 3, 2, 0, pixels);
    // 3 pixels of 3 bytes: 9, where rounding would give 12.
    EXPECT_EQ(pixmap->GetRowBytes(), 9);

    EXPECT_EQ(WhyCallFails([] {
                  alignas(FPixmap) unsigned char h[sizeof(FPixmap)];
                  MapFPixmapHeader(reinterpret_cast<FPixmap*>(h), 18, 1, 1, 0, nullptr);
              }),
              "Brenik exception: MapFPixmapHeader: unknown pixmap type.");
    EXPECT_EQ(WhyCallFails([] {
                  alignas(FPixmap) unsigned char h[sizeof(FPixmap)];
                  MapFPixmapHeader(reinterpret_cast<FPixmap*>(h), 15, 0x20000000u, 1, 0, nullptr);
              }),
              "Pixmap exception: MapFPixmapHeader: pixmap too large.");
}
