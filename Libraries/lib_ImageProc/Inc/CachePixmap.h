// Pixmaps laid over cache memory: a pixmap object (the header) built in place
// at the start of a block, followed by the pixels.
#pragma once

#include "FPixmap.h"

// The bytes of a pixmap header, the same for every pixel type.
inline constexpr unsigned kFPixmapHeaderBytes = sizeof(FPixmap);

// The header bytes and the row bytes (columns times the pixel's bytes,
// rounded up to a multiple of 4) of a pixmap of `type`. An unknown type throws
// FException("GetFPixmapSizes: unknown pixmap type."). Columns or rows whose
// row bytes do not fit a pixmap, or whose header and pixels together do not
// fit 32 bits, throw FExceptionPixmap("GetFPixmapSizes: pixmap too large.").
void GetFPixmapSizes(FPixmap::Type type, unsigned columns, unsigned rows, unsigned& headerBytes,
                     unsigned& rowBytes);

// Builds at `pixmap` (kFPixmapHeaderBytes of memory) the pixmap of the class
// for `type` (FPixmap_Display for 11) over `buffer`; a row bytes of 0 means
// columns times the pixel's bytes. An unknown type throws
// FException("MapFPixmapHeader: unknown pixmap type."); a count that does not
// fit a pixmap throws FExceptionPixmap("MapFPixmapHeader: pixmap too large.").
void MapFPixmapHeader(FPixmap* pixmap, FPixmap::Type type, unsigned columns, unsigned rows, unsigned rowBytes,
                      void* buffer);
