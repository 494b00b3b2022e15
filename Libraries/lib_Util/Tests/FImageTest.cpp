/*
 * Checks how images are created, sized, shared and released, with the allocator's use count as the
 * witness that nothing is left behind. An image starts with one reference and is destroyed when
 * RemoveRef() returns 0, so images are made with new and given up through RemoveRef(). The counts
 * expected here are absolute, so a test that kept an image alive would upset the ones after it.
 * Objects on the stack appear only where the constructor has to throw.
 */
#include "FException.h"
#include "FImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
// Writes every byte of the image's buffer, so that a buffer shorter than the
// rows claim is caught by the address sanitizer.
void FillAllRows(FImage& image)
{
    // The whole row is written, including the alignment bytes behind the last pixel, because they
    // belong to the buffer as well.
    FPixmap* pixmap = image.GetPixmap();
    for (int r = 0; r < image.GetRows(); ++r)
        std::memset(pixmap->GetRow(r), 0x5A, static_cast<size_t>(pixmap->GetRowBytes()));
}
}  // namespace

TEST(FImage, RowBytesFollowTypeAndAlignment)
{
    struct Case
    {
        int cols;
        int rows;
        FPixmap::Type type;
        int align;
        int rowBytes;
    };
    // Columns times bytes per pixel is rounded up to the alignment: 3 pixels of 3 bytes make 9,
    // and 12 with alignment 4. Alignments of 1, 0 and below leave the 9 as it is.
    const Case cases[] = {
        {3, 2, 7, 4, 12}, {3, 2, 7, 1, 9},     {3, 2, 7, 0, 9},    {3, 2, 7, -4, 9}, {5, 3, 15, 4, 32},
        {1, 1, 1, 4, 4},  {8, 1, 1, 4, 8},     {7, 2, 2, 16, 16},  {2, 2, 5, 4, 8},  {4, 4, 6, 4, 12},
        {1, 1, 17, 8, 8}, {10, 10, 11, 4, 40}, {1, 1, 16, 64, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " type " << c.type << " align " << c.align);
        FImage* image = new FImage(c.cols, c.rows, c.type, c.align);
        EXPECT_EQ(image->GetCols(), c.cols);
        EXPECT_EQ(image->GetRows(), c.rows);
        EXPECT_EQ(image->GetPixelType(), c.type);
        EXPECT_EQ(image->GetRowBytes(), c.rowBytes);
        EXPECT_EQ(image->GetPixmap()->GetBuffer(), image->GetPixmap()->GetRow(0));
        FillAllRows(*image);
        EXPECT_EQ(image->RemoveRef(), 0);
    }
}

TEST(FImage, EveryTypeGetsItsPixmapClass)
{
    // The arrays are indexed by type. Types start at 1, so the entry at index 0 is never read.
    const int bytes[18] = {0, 1, 2, 2, 2, 4, 3, 3, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6};
    const int bits[18] = {0, 8, 12, 16, 16, 12, 8, 8, 11, 11, 11, 8, 8, 8, 8, 16, 16, 16};
    for (FPixmap::Type type = 1; type <= 17; ++type)
    {
        SCOPED_TRACE(type);
        FImage* image = new FImage(3, 2, type, 4);
        EXPECT_EQ(image->GetPixelType(), type);
        EXPECT_EQ(image->GetPixmap()->GetPixelType(), type);
        EXPECT_EQ(image->GetBytesPerPixel(), bytes[type]);
        EXPECT_EQ(image->GetBitsPerChannel(), bits[type]);
        // The comparison works both ways: type 11 must give the display class, and no other type
        // may.
        EXPECT_EQ(dynamic_cast<FPixmap_Display*>(image->GetPixmap()) != nullptr, type == 11);
        FillAllRows(*image);
        image->RemoveRef();
    }
    FImage* rgb = new FImage(2, 2, 7, 4);
    EXPECT_NE(dynamic_cast<FPixmapTemplate<FPixelClass24RGB>*>(rgb->GetPixmap()), nullptr);
    rgb->RemoveRef();
}

TEST(FImage, UnknownTypeThrowsAndAllocatesNothing)
{
    // 18 and 0 lie directly outside the range of 1 to 17.
    const FPixmap::Type types[] = {18, 0, -1, 20, 1000};
    for (FPixmap::Type type : types)
    {
        try
        {
            FImage image(10, 10, type, 4);
            FAIL() << "no exception for type " << type;
        }
        catch (const FExceptionPixmap& e)
        {
            // The handler catches the base class, so typeid is needed to see that the more
            // specific exception was thrown.
            EXPECT_EQ(typeid(e), typeid(FExceptionUnknownPixelType));
            EXPECT_STREQ(e.What(), "Unknown pixel type");
            EXPECT_STREQ(e.Why(), "FImage::GetBytesPerPixel()");
        }
        // The destructor doesn't run when a constructor throws, so a use of the allocator taken
        // before the type check would never be given back.
        EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
    }
}

TEST(FImage, SizesOutOfRangeThrowInsteadOfAllocating)
{
    struct Case
    {
        int cols;
        int rows;
        FPixmap::Type type;
        int align;
    };
    // Some of these pass a careless check: the product of two negative sizes is positive, and
    // 65536 * 65537 wraps to 65536 in 32 bits. Each factor and the full product therefore have to
    // be checked.
    const Case cases[] = {
        {70000, 70000, 15, 4},       // 29 GB
        {0, 10, 7, 4},               {10, 0, 7, 4},        {-1, 10, 7, 4}, {10, -5, 7, 4},
        {INT_MIN, INT_MIN, 1, 4},    {INT_MAX, 1, 15, 4},  // row bytes beyond the pixmap's range
        {INT_MAX, 1, 1, 4},          // INT_MAX rounded up to 4 passes INT_MAX
        {1, INT_MAX, 1, INT_MAX},    // one huge aligned row times many rows
        {65536, 65537, 1, 1},        // just above the cap
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " type " << c.type);
        try
        {
            FImage image(c.cols, c.rows, c.type, c.align);
            FAIL() << "no exception";
        }
        catch (const FExceptionPixmap& e)
        {
            EXPECT_EQ(typeid(e), typeid(FExceptionPixmap));
            EXPECT_STREQ(e.What(), "Pixmap exception");
            // Just the 16 characters of the function name are compared, so the rest of the message
            // may differ from case to case.
            EXPECT_EQ(std::strncmp(e.Why(), "FImage::FImage()", 16), 0) << e.Why();
        }
        EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
    }
}

TEST(FImage, EachImageHoldsOneUseOfTheAllocator)
{
    FImage* a = new FImage(4, 4, 1, 4);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u);
    FImage* b = new FImage(4, 4, 15, 4);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 2u);
    a->RemoveRef();
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u);
    b->RemoveRef();
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}

TEST(FImage, ReferencesKeepTheImageAlive)
{
    FImage* image = new FImage(8, 8, 11, 4);
    EXPECT_EQ(image->AddRef(), 2);
    // RemoveRef() returns the number of references left, and after a 0 the pointer must not be
    // used again.
    EXPECT_EQ(image->RemoveRef(), 1);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u) << "the image survives";
    FillAllRows(*image);
    EXPECT_EQ(image->RemoveRef(), 0);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}

TEST(FImage, CompatibleMeansSameSizeAndType)
{
    struct Case
    {
        int cols, rows;
        FPixmap::Type type;
        bool compatible;
    };
    const Case cases[] = {
        {30, 20, 7, true},
        {30, 20, 15, false},  // same size, other type
        {20, 30, 7, false},   // columns and rows exchanged
        {30, 21, 7, false},
    };
    FImage* reference = new FImage(30, 20, 7, 4);
    for (const Case& c : cases)
    {
        // The alignment differs from the reference on purpose. At 30 columns of type 7 the rows
        // have 90 and 92 bytes, and the images must still count as compatible.
        FImage* other = new FImage(c.cols, c.rows, c.type, 1);
        EXPECT_EQ(reference->IsCompatible(*other), c.compatible) << c.cols << "x" << c.rows << " " << c.type;
        EXPECT_EQ(other->IsCompatible(*reference), c.compatible);
        other->RemoveRef();
    }
    reference->RemoveRef();
}

TEST(FImage, CarriesATagSet)
{
    FImage* image = new FImage(2, 2, 7, 4);
    image->AddProperty("ISO", 200.0);
    image->AddProperty("CAMMODEL", "K7");
    EXPECT_EQ(image->GetCount(), 2);
    EXPECT_EQ(image->GetProperty("ISO", 0.0), 200.0);
    // The text property is read through the base class, so both ways to reach the tags are
    // covered.
    FHasProperties& tags = *image;
    EXPECT_STREQ(tags.GetProperty("CAMMODEL", ""), "K7");
    image->RemoveRef();
}

TEST(FImageConcurrency, ImagesMadeAndReleasedOnManyThreads)
{
    FImage* shared = new FImage(16, 16, 16, 4);
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The reference is taken before the thread starts, so the shared image can't go away while
        // the thread is still being set up. The thread gives it back at its end.
        shared->AddRef();
        threads.emplace_back([shared, t] {
            for (int i = 0; i < 200; ++i)
            {
                FImage* own = new FImage(8 + t, 4, 1 + (i % 17), 4);
                shared->AddRef();
                // The thread's own reference and that of the main thread are still held here, so
                // the count can't reach 0.
                EXPECT_GE(shared->RemoveRef(), 1);
                own->RemoveRef();
            }
            shared->RemoveRef();
        });
    }
    for (std::thread& t : threads)
        t.join();
    // After the joins just the shared image is left; any other number means that a count was lost
    // between threads.
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u);
    EXPECT_EQ(shared->RemoveRef(), 0);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}
