// A reference-counted image that owns its pixel memory (taken from the
// process-wide image-memory allocator), one pixmap over it, and a tag set.
#pragma once

#include "FHasProperties.h"
#include "FIMemoryAllocator.h"
#include "FPixmap.h"
#include "FRefCountable.h"

#include <cstddef>

class FImage : public FHasProperties, public FRefCountable
{
public:
    // The largest pixel buffer an image takes. Sizes come from files, so a
    // larger one is refused rather than attempted.
    static constexpr std::size_t kMaxImageBytes = std::size_t{1} << 32;

    // An image of `cols` x `rows` pixels of `type` (1 to 17) with rows padded
    // to a multiple of `rowAlign` bytes when it is above 1; the pixels are not
    // cleared and the count starts at 1. An unknown type throws
    // FExceptionUnknownPixelType; columns or rows below 1, or rows above the
    // pixmap's or kMaxImageBytes' limits, throw FExceptionPixmap. Nothing is
    // allocated when it throws.
    FImage(int cols, int rows, FPixmap::Type type, int rowAlign);
    // Frees the pixels and the pixmap. Normally reached through RemoveRef.
    ~FImage() override;

    virtual bool IsCompatible(const FImage& other) const;

    int GetCols() const { return m_pPixmap->GetCols(); }
    int GetRows() const { return m_pPixmap->GetRows(); }
    FPixmap::Type GetPixelType() const { return m_pPixmap->GetPixelType(); }
    // 1, 2, 4, 3, 4 or 6 by type; an unknown type throws
    // FExceptionUnknownPixelType ("FImage::GetBytesPerPixel()").
    int GetBytesPerPixel() const;
    // The pixel class's significant bits per channel; an unknown type throws
    // FExceptionUnknownPixelType ("FImage::GetBitsPerChannel()").
    int GetBitsPerChannel() const;

    // The pixmap over the image's pixels, for reading and writing them.
    FPixmap* GetPixmap() const { return m_pPixmap; }
    int GetRowBytes() const { return m_pPixmap->GetRowBytes(); }

private:
    FIMemoryAllocator* m_pAllocator;
    FPixmap* m_pPixmap;
    FPixmap::Type m_eType;
};
