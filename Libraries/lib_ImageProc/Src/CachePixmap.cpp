/*
 * Works out the memory a pixmap needs and builds the pixmap object in storage the caller supplies.
 * Both functions turn the run-time type into a class through FPixmapClassForType, and throw for an
 * unknown type or sizes beyond their limits.
 */
#include "CachePixmap.h"

#include "FException.h"

#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>

namespace
{
template <class P>
using PixmapClass = std::remove_pointer_t<P>;
}  // namespace

void GetFPixmapSizes(FPixmap::Type type, unsigned columns, unsigned rows, unsigned& headerBytes,
                     unsigned& rowBytes)
{
    std::uint64_t pixelBytes = 0;
    if (!FPixmapClassForType(type, [&](auto* tag) {
            pixelBytes = sizeof(typename PixmapClass<decltype(tag)>::PixelClass);
        }))
        throw FException("GetFPixmapSizes: unknown pixmap type.");

    // Rows are padded to a multiple of 4 bytes: 3 columns of 6 bytes make 18, stored as 20.
    const std::uint64_t row = (std::uint64_t{columns} * pixelBytes + 3) / 4 * 4;
    const std::uint64_t total = kFPixmapHeaderBytes + row * rows;
    // The row and rows limits also cover the product above: within them it stays below 2^62, so a
    // total that wrapped round cannot pass.
    if (columns > INT_MAX || rows > INT_MAX || row > INT_MAX || total > UINT32_MAX)
        throw FExceptionPixmap("GetFPixmapSizes: pixmap too large.");
    headerBytes = kFPixmapHeaderBytes;
    rowBytes = static_cast<unsigned>(row);
}

void MapFPixmapHeader(FPixmap* pixmap, FPixmap::Type type, unsigned columns, unsigned rows, unsigned rowBytes,
                      void* buffer)
{
    bool fits = columns <= INT_MAX && rows <= INT_MAX && rowBytes <= INT_MAX;
    const bool known = FPixmapClassForType(type, [&](auto* tag) {
        using P = PixmapClass<decltype(tag)>;
        static_assert(sizeof(P) == kFPixmapHeaderBytes, "every pixmap class has the header's size");
        // Without a given row length, the unpadded width in bytes must fit an int instead. If
        // anything fails, no object is constructed.
        fits = fits && (rowBytes != 0 || std::uint64_t{columns} * sizeof(typename P::PixelClass) <= INT_MAX);
        if (fits)
            new (static_cast<void*>(pixmap)) P(buffer, static_cast<int>(columns), static_cast<int>(rows),
                                                static_cast<int>(rowBytes));
    });
    if (!known)
        throw FException("MapFPixmapHeader: unknown pixmap type.");
    if (!fits)
        throw FExceptionPixmap("MapFPixmapHeader: pixmap too large.");
}
