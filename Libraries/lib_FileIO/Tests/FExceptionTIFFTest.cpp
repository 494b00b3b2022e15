/*
 * Throws four TIFF-related exceptions from a table, catches each as the general I/O exception, and
 * compares the fixed text of What() and the caller's detail of Why() with the table row.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "FExceptionTIFF.h"

TEST(FExceptionTIFFTest, FixedTextsMessagesAndFamily)
{
    struct Case
    {
        std::function<void()> raise;
        const char* what;
        const char* why;
    };
    const Case cases[] = {
        {[] { throw FExceptionTIFF("TiffLineWriter: while writing TIFFTAG_IMAGEWIDTH"); },
         "General TIFF I/O exception", "TiffLineWriter: while writing TIFFTAG_IMAGEWIDTH"},
        {[] { throw FExceptionPixmapTooSmall("ReadImage"); }, "Pixmap too small", "ReadImage"},
        {[] { throw FExceptionWriteUninitialized("TiffLineWriter"); },
         "SetDimensions() must be called before WriteLine().", "TiffLineWriter"},
        {[] { throw FExceptionThumbTooBig(""); }, "Thumbnail too big for Photoshop tag", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A handler for the general I/O exception receives every TIFF failure.
        try
        {
            // A raise that returns normally falls through to ADD_FAILURE, so a missing throw
            // cannot pass unnoticed.
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionIO& e)
        {
            EXPECT_STREQ(e.What(), c.what);
            EXPECT_STREQ(e.Why(), c.why);
            // Casting the address gives null on a mismatch instead of throwing. The handler must
            // catch by reference, or the object would be sliced to FExceptionIO and this cast
            // would fail.
            EXPECT_NE(dynamic_cast<const FExceptionTIFF*>(&e), nullptr);
            EXPECT_EQ(dynamic_cast<const FExceptionFileIO*>(&e), nullptr);
        }
    }
}
