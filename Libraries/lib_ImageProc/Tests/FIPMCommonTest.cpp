/*
 * Checks how image and table blocks are laid out, found, moved and discarded in the process's
 * cache, and how a rectangle is turned together with its picture. A block is one piece of cache
 * memory: a header, then for images the pixmap object and its pixels, for tables the entries. The
 * header points into its own block, so a move has to set those pointers anew, while the lock and
 * the work pixmap are allocated apart and freed by the discard handlers. Labels stay in the cache
 * after release, so the tests use labels of their own and drop the references they take.
 */
#include "FIPMCommon.h"

#include "CachePixmap.h"
#include "FICache.h"
#include "FMutex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using FIPMCommon::ImageBlock;
using FIPMCommon::LUTBlock;

namespace
{
// A stand-in cache object over a buffer of its own, for calling the block
// handlers the way the cache would after moving a block.
class MovedObject : public FICacheObject
{
public:
    // Copies the whole block byte for byte, pointers included. Until a moved handler has run, the
    // copied header still points into the original's memory, and its lock is the original's.
    explicit MovedObject(FICacheObject* original)
        : m_Bytes(static_cast<unsigned char*>(original->GetPtr()),
                  static_cast<unsigned char*>(original->GetPtr()) + original->GetSize())
    {
    }
    ~MovedObject() override = default;

    // Counting does nothing because the object lives on the test's stack and ends with its scope.
    void AddRef() override {}
    void RemoveRef() override {}
    void* GetPtr() override { return m_Bytes.data(); }
    unsigned GetSize() override { return static_cast<unsigned>(m_Bytes.size()); }
    void SetPriority(unsigned) override {}
    FUnicodeStr GetLabel() override { return FUnicodeStr(); }
    void SetLabel(const unsigned short*) override {}
    void SetDiscardHandler(Handler) override {}
    void SetMemoryMovedHandler(Handler) override {}

    std::vector<unsigned char> m_Bytes;
};

unsigned char* BytesOf(void* p)
{
    return static_cast<unsigned char*>(p);
}
}  // namespace

// Type 7 takes three bytes a pixel here, so 101 columns need 303 bytes, padded to 304 a row. The
// odd width is what makes the padding show.
TEST(FIPMCommonBlocks, NewImageBlockLayout)
{
    FUnicodeStr label("test-image-101x5");
    FICacheObject* object = FIPMCommon::GetCacheImage(label, 7, 101, 5);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetLabel(), label);
    EXPECT_EQ(object->GetSize(), sizeof(ImageBlock) + sizeof(FPixmap) + 5 * 304);

    // A new block must start without results: the valid flag and resume words are clear and there
    // is no work pixmap, but the lock already exists.
    ImageBlock* block = FIPMCommon::GetImageBlock(object);
    EXPECT_EQ(block->m_CropRect, (FRect{}));
    EXPECT_EQ(block->m_OutSize, (FSize{}));
    EXPECT_EQ(block->m_fAutoExposure, 0.0);
    EXPECT_EQ(block->m_cfAutoColor, (FColorFloat{}));
    EXPECT_FALSE(block->m_bROMMSpace);
    EXPECT_EQ(block->m_pWorkPixmap, nullptr);
    EXPECT_FALSE(block->m_bValid);
    ASSERT_NE(block->m_pLock, nullptr);
    for (uint32_t word : block->m_StageResume)
        EXPECT_EQ(word, 0u);

    FPixmap* pixmap = block->m_pPixmap;
    ASSERT_EQ(BytesOf(pixmap), BytesOf(block) + sizeof(ImageBlock));
    EXPECT_EQ(pixmap->GetPixelType(), 7);
    EXPECT_EQ(pixmap->GetCols(), 101);
    EXPECT_EQ(pixmap->GetRows(), 5);
    EXPECT_EQ(pixmap->GetRowBytes(), 304);
    EXPECT_EQ(pixmap->GetBuffer(), BytesOf(pixmap) + sizeof(FPixmap));
    // Row 4 starts 4 * 304 = 1216 bytes into the pixels and ends at 1520, exactly the 5 * 304
    // counted in the block's size.
    std::memset(pixmap->GetRow(4), 0x7F, 304);  // the last row lies inside the block

    // The lock is only ever tried.
    EXPECT_TRUE(block->m_pLock->Lock(0));
    // The same thread holds the lock and is still refused, so the lock does not nest and one
    // Unlock frees it.
    EXPECT_FALSE(block->m_pLock->Lock(0));
    block->m_pLock->Unlock();
    object->RemoveRef();
}

TEST(FIPMCommonBlocks, ExistingLabelIsReturnedAsItIs)
{
    FUnicodeStr label("test-image-existing");
    FICacheObject* first = FIPMCommon::GetCacheImage(label, 11, 4, 4);
    ASSERT_NE(first, nullptr);
    // Marks the block, so that the second lookup would show if it had been cleared or built again.
    FIPMCommon::GetImageBlock(first)->m_bValid = true;

    // The label alone decides which block is found: the other type and size are ignored, and a
    // caller who needs them must check the pixmap.
    FICacheObject* again = FIPMCommon::GetCacheImage(label, 16, 50, 50);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(FIPMCommon::GetImageBlock(again)->m_bValid);
    EXPECT_EQ(FIPMCommon::GetImageBlock(again)->m_pPixmap->GetPixelType(), 11);
    // Each successful lookup took a reference of its own, so the one block is released twice.
    again->RemoveRef();
    first->RemoveRef();
}

TEST(FIPMCommonBlocks, RefusedImageBlocks)
{
    FUnicodeStr label("test-image-refused");
    // At four bytes a pixel this is 65536 * 16384 * 4 = 2^32 bytes, which would wrap to 0 in 32
    // bits. The next size, 8192 * 8192 * 4 = 2^28 bytes, fits in 32 bits but is refused all the
    // same.
    EXPECT_EQ(FIPMCommon::GetCacheImage(label, 11, 65536, 16384), nullptr);   // beyond 32 bits
    EXPECT_EQ(FIPMCommon::GetCacheImage(label, 11, 8192, 8192), nullptr);     // beyond the limit
    EXPECT_THROW(FIPMCommon::GetCacheImage(label, 21, 4, 4), FException);      // unknown type
    // None of the three refusals may leave an entry under the label, or a later lookup would find
    // it.
    EXPECT_FALSE(FICache::Create()->Exists(label.GetUnicodeString(), 0));
}

TEST(FIPMCommonBlocks, LUTBlocks)
{
    FUnicodeStr grey("test-lut-one");
    FUnicodeStr colour("test-lut-three");
    FICacheObject* one = FIPMCommon::GetCacheLUT(grey, false);
    FICacheObject* three = FIPMCommon::GetCacheLUT(colour, true);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(three, nullptr);
    // One table is 65536 entries of two bytes, 131072 in all; a colour block holds three such
    // tables, 393216 bytes.
    EXPECT_EQ(one->GetSize() - sizeof(LUTBlock), 131072u);
    EXPECT_EQ(three->GetSize() - sizeof(LUTBlock), 393216u);

    for (FICacheObject* object : {one, three})
    {
        LUTBlock* block = FIPMCommon::GetLUTBlock(object);
        EXPECT_EQ(BytesOf(block->m_pTable), BytesOf(block) + sizeof(LUTBlock));
        EXPECT_FALSE(block->m_bValid);
        EXPECT_NE(block->m_pLock, nullptr);
        EXPECT_EQ(block->m_StageResume[9], 0u);
        // For the single table this gives 131072 / 2 = 65536 entries, so the write below goes to
        // index 65535.
        const std::size_t entries = (object->GetSize() - sizeof(LUTBlock)) / sizeof(short);
        block->m_pTable[entries - 1] = -1;  // the last entry lies inside the block
    }
    EXPECT_FALSE(FIPMCommon::GetLUTBlock(one)->m_bColorLUT);
    EXPECT_TRUE(FIPMCommon::GetLUTBlock(three)->m_bColorLUT);
    EXPECT_EQ(FIPMCommon::GetCacheLUT(grey, true), one);  // found as it is
    // Released twice, since the lookup with the other colour flag returned this block again and
    // took a second reference.
    one->RemoveRef();
    one->RemoveRef();
    three->RemoveRef();
}

TEST(FIPMCommonBlocks, MovedHandlersRepointIntoTheNewMemory)
{
    FUnicodeStr label("test-image-moved");
    FICacheObject* object = FIPMCommon::GetCacheImage(label, 16, 5, 3);
    ASSERT_NE(object, nullptr);
    MovedObject moved(object);
    // Calls the handler directly on the copy, while the original still exists and keeps the shared
    // lock alive.
    FIPMImageObjectCacheMemoryMoved(&moved);
    ImageBlock* block = FIPMCommon::GetImageBlock(&moved);
    EXPECT_EQ(BytesOf(block->m_pPixmap), BytesOf(block) + sizeof(ImageBlock));
    EXPECT_EQ(block->m_pPixmap->GetBuffer(), BytesOf(block) + sizeof(ImageBlock) + sizeof(FPixmap));
    EXPECT_EQ(block->m_pPixmap->GetPixelType(), 16);
    EXPECT_EQ(block->m_pPixmap->GetCols(), 5);
    EXPECT_EQ(block->m_pPixmap->GetRows(), 3);
    // Five pixels of six bytes are 30 bytes, padded to 32; the shape has to survive the repointing
    // unchanged.
    EXPECT_EQ(block->m_pPixmap->GetRowBytes(), 32);
    block->m_pLock = nullptr;  // the copy must not delete the original's lock
    object->RemoveRef();

    FUnicodeStr lutLabel("test-lut-moved");
    FICacheObject* lut = FIPMCommon::GetCacheLUT(lutLabel, true);
    ASSERT_NE(lut, nullptr);
    MovedObject movedLut(lut);
    FIPMLUTObjectCacheMemoryMoved(&movedLut);
    EXPECT_EQ(BytesOf(FIPMCommon::GetLUTBlock(&movedLut)->m_pTable),
              BytesOf(movedLut.GetPtr()) + sizeof(LUTBlock));
    lut->RemoveRef();
}

TEST(FIPMCommonBlocks, DiscardHandlersFreeWhatTheBlockOwns)
{
    FUnicodeStr label("test-image-discard");
    FICacheObject* object = FIPMCommon::GetCacheImage(label, 16, 4, 4);
    ASSERT_NE(object, nullptr);
    ImageBlock* block = FIPMCommon::GetImageBlock(object);
    // Four columns of six bytes make 24 bytes a row, times five rows. The test deletes neither
    // this buffer nor the pixmap over it: both pass to the block, and the discard handler has to
    // free them.
    unsigned char* work = new unsigned char[4 * 6 * 5];
    block->m_pWorkPixmap = new FPixmapTemplate<FPixelClass48SRGB>(work, 4, 5, 24);

    FIPMImageCacheDiscard(object);  // the leak checker sees anything left behind
    EXPECT_EQ(block->m_pLock, nullptr);
    EXPECT_EQ(block->m_pWorkPixmap, nullptr);
    FIPMImageCacheDiscard(object);  // nothing left to free
    block->m_pLock = new FMutex;  // for the real discard at the end
    object->RemoveRef();

    // Through the cache: the discard of a released block frees its lock.
    FICache* cache = FICache::Create();
    // The released block stayed in the cache, so the label leads to the same object.
    FICacheObject* again = FIPMCommon::GetCacheImage(label, 16, 4, 4);
    ASSERT_EQ(again, object);
    again->RemoveRef();
    const unsigned limit = cache->GetCacheMaxSize();
    // A limit of zero makes the cache discard blocks that nobody references. The old limit is put
    // back afterwards because later tests use the same cache.
    cache->SetCacheMaxSize(0);
    EXPECT_FALSE(cache->Exists(label.GetUnicodeString(), 0));
    cache->SetCacheMaxSize(limit);

    FUnicodeStr lutLabel("test-lut-discard");
    FICacheObject* lut = FIPMCommon::GetCacheLUT(lutLabel, false);
    ASSERT_NE(lut, nullptr);
    FIPMLUTCacheDiscard(lut);
    EXPECT_EQ(FIPMCommon::GetLUTBlock(lut)->m_pLock, nullptr);
    lut->RemoveRef();
}

TEST(FIPMCommonRotate, RightAnglesAndIdentity)
{
    // Rectangles are left, top, right, bottom. At 90 degrees in a picture 50 high, top 0 and
    // bottom 20 become right 50 - 0 - 1 = 49 and left 50 - 20 - 1 = 29. At 0 degrees a rectangle
    // reaching outside its picture is not clipped, and -90 gives the same as 270.
    struct Case
    {
        int degrees;
        FRect rect;
        FSize size;
        FRect rotated;
        FSize rotatedSize;
    } cases[] = {
        {0, {0, 0, 10, 20}, {100, 50}, {0, 0, 10, 20}, {100, 50}},
        {0, {-5, 3, 7, 9}, {8, 6}, {-5, 3, 7, 9}, {8, 6}},
        // One column left of the exact mapping (30, 0, 50, 10), kept on purpose.
        {90, {0, 0, 10, 20}, {100, 50}, {29, 0, 49, 10}, {50, 100}},
        {180, {0, 0, 10, 20}, {100, 50}, {89, 29, 99, 49}, {100, 50}},
        {270, {0, 0, 10, 20}, {100, 50}, {0, 89, 20, 99}, {50, 100}},
        {-90, {0, 0, 10, 20}, {100, 50}, {0, 89, 20, 99}, {50, 100}},
        // Sides above 32767 need 64-bit products.
        {90, {0, 0, 40000, 30000}, {40000, 30000}, {-1, 0, 29999, 40000}, {30000, 40000}},
    };
    for (const Case& c : cases)
    {
        // RotateRectSize changes both arguments in place, so it works on copies and the table
        // keeps its input.
        FRect rect = c.rect;
        FSize size = c.size;
        FIPMCommon::RotateRectSize(rect, size, c.degrees);
        EXPECT_EQ(rect, c.rotated) << c.degrees;
        EXPECT_EQ(size, c.rotatedSize) << c.degrees;
    }
}
