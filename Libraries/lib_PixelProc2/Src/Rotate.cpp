#include "Rotate.h"

#include "FExceptionPixelProc2.h"

#include <cmath>
#include <cstdint>

namespace FPixelProc2
{
template <class C>
void RotateTemplate(const FPixmapTemplate<C>& rSrc, FPixmapTemplate<C>& rDst, double fDegrees)
{
    // Radians with 3.14159265399 for pi, a shade above it: at the multiples
    // of 90 degrees the sines and cosines still truncate to 0 and ±65536.
    const double theta = fDegrees / 180.0 * 3.14159265399;
    const int64_t c = static_cast<int64_t>(std::cos(theta) * 65536.0);
    const int64_t s = static_cast<int64_t>(std::sin(theta) * 65536.0);
    const int64_t w = rSrc.GetCols();
    const int64_t h = rSrc.GetRows();

    // The offsets that move the turned image's bounding box to the origin.
    // Products are 64-bit: a 16.16 factor times a coordinate of a large
    // image does not fit 32 bits. Shifts of negative values are arithmetic.
    const int64_t offX = (c < 0 ? ((1 - w) * c) >> 16 : 0) + (-s < 0 ? ((1 - h) * -s) >> 16 : 0);
    const int64_t offY = (s < 0 ? ((1 - w) * s) >> 16 : 0) + (c < 0 ? ((1 - h) * c) >> 16 : 0);

    const int64_t dstCols = rDst.GetCols();
    const int64_t dstRows = rDst.GetRows();
    for (int64_t y = 0; y < h; ++y)
    {
        const C* src = rSrc.GetPixelRow(static_cast<int>(y));
        const int64_t rowX = ((-s * y) >> 16) + offX;
        const int64_t rowY = ((c * y) >> 16) + offY;
        // c·x and s·x, stepped exactly.
        int64_t cx = 0;
        int64_t sx = 0;
        for (int64_t x = 0; x < w; ++x, cx += c, sx += s)
        {
            const int64_t X = (cx >> 16) + rowX;
            const int64_t Y = (sx >> 16) + rowY;
            if (X >= 0 && X < dstCols && Y >= 0 && Y < dstRows)
                rDst.GetPixelRow(static_cast<int>(Y))[X] = src[x];
        }
    }
}

template void RotateTemplate<FPixelClass24RGB>(const FPixmapTemplate<FPixelClass24RGB>&,
                                               FPixmapTemplate<FPixelClass24RGB>&, double);
template void RotateTemplate<FPixelClass32ARGB>(const FPixmapTemplate<FPixelClass32ARGB>&,
                                                FPixmapTemplate<FPixelClass32ARGB>&, double);
template void RotateTemplate<FPixelClass32BGRA>(const FPixmapTemplate<FPixelClass32BGRA>&,
                                                FPixmapTemplate<FPixelClass32BGRA>&, double);
template void RotateTemplate<FPixelClass48RGB>(const FPixmapTemplate<FPixelClass48RGB>&,
                                               FPixmapTemplate<FPixelClass48RGB>&, double);

namespace RotateDetail
{
// Views of both pixmaps typed by class C, so that no pixmap object is cast.
template <class C>
void RotateAs(const FPixmap& rSrc, FPixmap& rDst, double fDegrees)
{
    if (rSrc.GetPixelType() != C::Type())
        throw FExceptionPpUnknownPixelType("Rotate: input image buffer is not of the output image's pixel type");
    const FPixmapTemplate<C> src(rSrc.GetBuffer(), rSrc.GetCols(), rSrc.GetRows(), rSrc.GetRowBytes());
    FPixmapTemplate<C> dst(rDst.GetBuffer(), rDst.GetCols(), rDst.GetRows(), rDst.GetRowBytes());
    RotateTemplate<C>(src, dst, fDegrees);
}
} // namespace RotateDetail

void Rotate(const FPixmap& rSrc, FPixmap& rDst, double fDegrees)
{
    switch (rDst.GetPixelType())
    {
    case FPixelClass24RGB::Type(): RotateDetail::RotateAs<FPixelClass24RGB>(rSrc, rDst, fDegrees); break;
    case FPixelClass32ARGB::Type(): RotateDetail::RotateAs<FPixelClass32ARGB>(rSrc, rDst, fDegrees); break;
    case FPixelClass32BGRA::Type(): RotateDetail::RotateAs<FPixelClass32BGRA>(rSrc, rDst, fDegrees); break;
    case FPixelClass48RGB::Type(): RotateDetail::RotateAs<FPixelClass48RGB>(rSrc, rDst, fDegrees); break;
    default: throw FExceptionPpUnknownPixelType("Rotate: output image buffer is not display, 24 RGB, or 48 RGB");
    }
}
} // namespace FPixelProc2
