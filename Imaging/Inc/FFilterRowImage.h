// The images that filters make. Filters compute in linear light with the
// primaries of sRGB (the working space), alpha premultiplied, in floats
// that may leave 0 .. 1 between filters. A rendering pulls rows through a
// reader per band: each filter's reader pulls the rows it needs from the
// reader of its input, so point filters run one after the other on a row
// while it is in the cache and neighbourhood filters keep the few input
// rows they need. Sources are linearised from their colour space as their
// rows are pulled.
#pragma once

#include <cstdint>
#include <memory>

#include "FFilterImage.h"

class FFilterRowImage : public FFilterImage
{
public:
    // The rows of one image over fixed columns, for one thread.
    class Reader
    {
    public:
        virtual ~Reader() = default;
        // The pixels of the y-up row `y` over the reader's columns: linear
        // RGBA floats, premultiplied, 0 outside the image's extent. The
        // caller may change them; they are valid until the next call.
        virtual float* Row(long y) = 0;
    };

    // Linear light with sRGB's primaries and white point.
    static std::shared_ptr<const FImagingColorSpace> WorkingSpace();

    // A reader of `count` columns from `x` of any image: this class's
    // images read through their own readers, stored pixels and other
    // images are linearised from their colour space.
    static std::unique_ptr<Reader> ReaderOf(const FFilterImage& image, long x, int count);

    // The rows of one image over fixed columns as 8-bit sRGB bytes, for
    // one thread: the quick road of 8-bit renderings, which skips the linear
    // pass.
    class Reader8
    {
    public:
        virtual ~Reader8() = default;
        // The pixels of the y-up row `y` over the reader's columns: bytes
        // red, green, blue, alpha, sRGB-encoded, colour premultiplied by
        // alpha, 0 outside the image's extent. Valid until the next call;
        // the caller only reads them.
        virtual const std::uint8_t* Row(long y) = 0;
    };

    // A reader of `count` (at least 1) columns from `x`.
    virtual std::unique_ptr<Reader> MakeReader(long x, int count) const = 0;
    // An 8-bit reader of `count` (at least 1) columns from `x`, or null for
    // images that only compute in linear light (the default). Images that
    // give one may compute in sRGB-encoded values there (blends of the
    // encoded bytes), so their frames in between may differ slightly in
    // tone from the linear road's; both give their inputs unchanged.
    virtual std::unique_ptr<Reader8> MakeReader8(long x, int count) const;

    // Images that only move stored pixels (quarter turns) give the layout of
    // those pixels, and contexts then render their rows without the linear
    // pass; null for the others.
    virtual const Pixels* MovedLayout() const { return nullptr; }
    // With a moved layout: copies `count` pixels of the y-up row `y` from
    // column `x` on in that layout into `out`; pixels outside the extent
    // are zero bytes.
    virtual void ReadMovedRow(long x, long y, int count, std::uint8_t* out) const;

    // Through a reader, in the working space, alpha not premultiplied.
    void ReadRow(long x, long y, int count, float* rgba) const override;

protected:
    explicit FFilterRowImage(FRectF extent, std::shared_ptr<const FImagingColorSpace> space = WorkingSpace())
        : FFilterImage(extent, std::move(space))
    {
    }
};
