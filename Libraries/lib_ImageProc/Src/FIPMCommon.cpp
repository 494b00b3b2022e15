/*
 * Builds labelled cache blocks that hold either a pixmap or a lookup table, and works out how
 * rectangles and sizes change under rotation. A block is one allocation: a record, then the header
 * and pixels or the tables the record points into. The two getters look the label up first and
 * otherwise make the block through FindOrMakeBlock, whose callback fills the record and installs
 * the moved and discard handlers. Those handlers later repair the inner pointers when the memory
 * has moved, and free what the record owns outside the block.
 */
#include "FIPMCommon.h"

#include "CachePixmap.h"
#include "FException.h"
#include "FICache.h"
#include "FMutex.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace
{
using FIPMCommon::ImageBlock;
using FIPMCommon::LUTBlock;

// Computed from the block's own address and not from m_pPixmap, so it stays right after a move,
// when the stored pointer is still the old one.
FPixmap* HeaderBehind(ImageBlock* block)
{
    return reinterpret_cast<FPixmap*>(reinterpret_cast<unsigned char*>(block) + sizeof(ImageBlock));
}

short* TablesBehind(LUTBlock* block)
{
    return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(block) + sizeof(LUTBlock));
}

// Lays the pixmap header behind the record and points the record at it.
void LayHeader(ImageBlock* block, FPixmap::Type type, unsigned columns, unsigned rows)
{
    unsigned headerBytes = 0;
    unsigned rowBytes = 0;
    GetFPixmapSizes(type, columns, rows, headerBytes, rowBytes);
    FPixmap* header = HeaderBehind(block);
    // The pixels start headerBytes after the header, in the same block.
    MapFPixmapHeader(header, type, columns, rows, rowBytes, reinterpret_cast<unsigned char*>(header) + headerBytes);
    block->m_pPixmap = header;
}

// The block under `label`: the first object found with the label, or a new
// one of `bytes` that `initialise` lays out before any other thread can find
// it, so that of two managers asking at once for a block that does not exist
// yet, one makes it and the other finds it. Null when the block cannot be
// had.
FICacheObject* FindOrMakeBlock(const FUnicodeStr& label, std::uint64_t bytes,
                               const std::function<void(FICacheObject*)>& initialise)
{
    // The size is narrowed to unsigned below, so a larger one would be cut to a small block that
    // the layout then overruns.
    if (bytes > UINT32_MAX)
        return nullptr;
    bool created = false;
    return FICache::Create()->FindOrAlloc(label.GetUnicodeString(), static_cast<unsigned>(bytes), initialise, created);
}

// 16.16 fixed-point rotation of whole pixels; products are formed in 64 bits.
struct FixedRotation
{
    std::int64_t a, b, c, d, tx, ty;

    FixedRotation(int degrees, const FSize& size)
    {
        const double theta = degrees / 180.0 * 3.14159265399;
        // The cast drops the fraction, so at 90 degrees the tiny cosine left by rounding becomes
        // exactly 0 and b and c become -65536 and 65536.
        a = static_cast<std::int64_t>(std::cos(theta) * 65536.0);
        b = static_cast<std::int64_t>(-std::sin(theta) * 65536.0);
        c = static_cast<std::int64_t>(std::sin(theta) * 65536.0);
        d = static_cast<std::int64_t>(std::cos(theta) * 65536.0);
        // The shift uses the last pixel index, not the size. For 100 x 50 at 90 degrees, tx is 49
        // and ty is 0, so row 0 lands at x 49 and row 49 at x 0.
        const std::int64_t wMax = std::int64_t{size.m_h} - 1;
        const std::int64_t hMax = std::int64_t{size.m_v} - 1;
        tx = (a < 0 ? (-a * wMax) >> 16 : 0) + (b < 0 ? (-b * hMax) >> 16 : 0);
        ty = (c < 0 ? (-c * wMax) >> 16 : 0) + (d < 0 ? (-d * hMax) >> 16 : 0);
    }

    FRect Apply(const FRect& r) const
    {
        auto x = [&](std::int64_t px, std::int64_t py) {
            return static_cast<int>(((px * a) >> 16) + ((py * b) >> 16) + tx);
        };
        auto y = [&](std::int64_t px, std::int64_t py) {
            return static_cast<int>(((px * c) >> 16) + ((py * d) >> 16) + ty);
        };
        // Only two opposite corners are mapped, which fixes the whole result for multiples of 90
        // degrees.
        FRect out{x(r.left, r.top), y(r.left, r.top), x(r.right, r.bottom), y(r.right, r.bottom)};
        // A turn can exchange the corners' order: at 90 degrees the left edge of a 100 x 50
        // rectangle maps to 49 and its right edge to -1.
        if (out.left > out.right)
            std::swap(out.left, out.right);
        if (out.top > out.bottom)
            std::swap(out.top, out.bottom);
        return out;
    }
};
}  // namespace

FICacheObject* FIPMCommon::GetCacheImage(FUnicodeStr& label, FPixmap::Type type, unsigned columns, unsigned rows)
{
    // A block found here is returned as it is, without comparing type or dimensions, so a label
    // must stand for one layout.
    if (FICacheObject* found = FICache::Create()->Alloc(label.GetUnicodeString(), 0))
        return found;

    unsigned headerBytes = 0;
    unsigned rowBytes = 0;
    try
    {
        GetFPixmapSizes(type, columns, rows, headerBytes, rowBytes);
    }
    catch (const FExceptionPixmap&)
    {
        return nullptr;  // too large for a cache block
    }
    // Summed in 64 bits so that FindOrMakeBlock sees the true size: 50000 rows of 100000 bytes
    // make 5000000000, which would wrap to 705032704 in 32 bits.
    const std::uint64_t bytes = sizeof(ImageBlock) + std::uint64_t{headerBytes} + std::uint64_t{rows} * rowBytes;
    return FindOrMakeBlock(label, bytes, [=](FICacheObject* object) {
        // Held by the unique_ptr until the layout is done, since LayHeader may throw; only then
        // does the record own it.
        auto lock = std::make_unique<FMutex>();
        ImageBlock* block = new (object->GetPtr()) ImageBlock{};
        LayHeader(block, type, columns, rows);
        block->m_pLock = lock.release();
        object->SetMemoryMovedHandler(&FIPMImageObjectCacheMemoryMoved);
        object->SetDiscardHandler(&FIPMImageCacheDiscard);
    });
}

FICacheObject* FIPMCommon::GetCacheLUT(FUnicodeStr& label, bool colour)
{
    if (FICacheObject* found = FICache::Create()->Alloc(label.GetUnicodeString(), 0))
        return found;

    // A colour block has three tables one after another, any other block a single one.
    const std::uint64_t bytes = sizeof(LUTBlock) + (colour ? 3 : 1) * kLUTTableBytes;
    return FindOrMakeBlock(label, bytes, [=](FICacheObject* object) {
        auto lock = std::make_unique<FMutex>();
        LUTBlock* block = new (object->GetPtr()) LUTBlock{};
        block->m_pTable = TablesBehind(block);
        block->m_bColorLUT = colour;
        block->m_pLock = lock.release();
        object->SetMemoryMovedHandler(&FIPMLUTObjectCacheMemoryMoved);
        object->SetDiscardHandler(&FIPMLUTCacheDiscard);
    });
}

void FIPMCommon::RotateRectSize(FRect& rect, FSize& size, int degrees)
{
    // Built from the old size, before size is overwritten, so that rect and size turn by the same
    // mapping. At 90 degrees 100 x 50 becomes 50 x 100.
    const FixedRotation rotation(degrees, size);
    rect = rotation.Apply(rect);
    const FRect whole = rotation.Apply(FRect{0, 0, size.m_h, size.m_v});
    size = FSize{whole.right - whole.left, whole.bottom - whole.top};
}

void FIPMImageObjectCacheMemoryMoved(FICacheObject* object)
{
    ImageBlock* block = FIPMCommon::GetImageBlock(object);
    const FPixmap* header = HeaderBehind(block);
    // The type and dimensions are read from the header that came along with the block, and passed
    // by value before LayHeader writes over it.
    LayHeader(block, header->GetPixelType(), static_cast<unsigned>(header->GetCols()),
              static_cast<unsigned>(header->GetRows()));
}

void FIPMImageCacheDiscard(FICacheObject* object)
{
    ImageBlock* block = FIPMCommon::GetImageBlock(object);
    delete block->m_pLock;
    block->m_pLock = nullptr;
    if (block->m_pWorkPixmap != nullptr)
    {
        // The buffer is a separate array reached through the pixmap, so it goes first.
        delete[] block->m_pWorkPixmap->GetBuffer();
        delete block->m_pWorkPixmap;
        block->m_pWorkPixmap = nullptr;
    }
}

void FIPMLUTObjectCacheMemoryMoved(FICacheObject* object)
{
    LUTBlock* block = FIPMCommon::GetLUTBlock(object);
    // The table pointer is the only address into the block itself; the lock lives outside it and
    // stays valid.
    block->m_pTable = TablesBehind(block);
}

void FIPMLUTCacheDiscard(FICacheObject* object)
{
    LUTBlock* block = FIPMCommon::GetLUTBlock(object);
    delete block->m_pLock;
    block->m_pLock = nullptr;
}
