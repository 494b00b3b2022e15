// Files made by the program's own writers for the seed corpora: JPEG streams
// with EXIF data and thumbnails, TIFF files of each stored layout with their
// metadata, and the metadata they share.
#pragma once

#include <string>

#include "FHasProperties.h"
#include "FPixmap.h"
#include "Seeds.h"

class FPropList;

namespace lvfuzz
{
// Shooting data and development settings of a raw file, as the writers take
// them; the caller owns the list (FPropList::DeleteFPropList).
FPropList* MakeShootingProperties();
// Descriptive fields and tag-record values of a saved image.
FHasProperties MakeImageTags();

// A JPEG stream of the line writer: `type` 1 (grey) or 7 (colour), with
// EXIF data ("Exif" or "Jfif" APP1) and optionally a thumbnail.
Bytes WriteOwnJpeg(int cols, int rows, FPixmap::Type type, int qualityLevel, bool exif, bool thumbnail);
// The EXIF block of a stream's first APP1 marker, from its TIFF header on.
Bytes ExifBlockOf(const Bytes& jpeg);

// A TIFF file of the line writer in the stored layout `type` (1, 3, 7, 8 or
// 15), with tags, properties, a thumbnail, and `directories` images.
Bytes WriteOwnTiff(int cols, int rows, FPixmap::Type type, int directories);
} // namespace lvfuzz
