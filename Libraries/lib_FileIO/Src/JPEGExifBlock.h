// JPEGExifBlock: the payload of the APP1 marker the JPEG writer stores.
//
// Layout (offsets from the payload start; every stored offset counts from
// the TIFF header at 6; numbers little-endian):
//   0    "Exif" or "Jfif" and two zero bytes
//   6    "II", 42, 8 (IFD0 follows the header)
//   14   IFD0: 7 to 10 entries (Make, Model, Orientation, X/YResolution,
//        ResolutionUnit, Software, DateTime, YCbCrPositioning, EXIF
//        pointer); Make, Model and Software ("CAMMANUF", "CAMMODEL",
//        "rpSoftware") only when they hold more than blanks; the
//        orientation is the properties' "rpOrientation" (1 to 8), else 1
//   then the next-IFD offset: IFD1's with a thumbnail, else 0
//   then, with a thumbnail: IFD1, 7 entries (Compression 6, X/YResolution,
//        ResolutionUnit, JPEGInterchangeFormat and its length,
//        YCbCrPositioning), then 0 as next-IFD offset
//   then the data area (TIFF offset 134 with all ten IFD0 entries, or 224
//   with a thumbnail; 12 less for each text left out): the Make and Model
//   texts, the two IFD0 rationals, the Software text, the date;
//   with a thumbnail its stream and the 16 bytes of IFD1's rationals; then
//   the EXIF sub-IFD (AppendExifIfdData). Every value longer than four
//   bytes, the thumbnail and the sub-IFD start at an even TIFF offset, as
//   TIFF wants: a zero byte pads the value before where needed.
//
// The payload never exceeds kJPEGMaxMarkerPayload bytes: a thumbnail that
// would push it over is left out, and when it is still too long the Make,
// Model and Software texts are shortened, the longest first, to what fits.
#pragma once

#include <cstddef>
#include <ctime>
#include <vector>

class FPropList;

// The most payload bytes one marker can carry.
constexpr std::size_t kJPEGMaxMarkerPayload = 65533;

// `exifIdentifier` chooses "Exif" over "Jfif"; `width` and `height` are the
// image's pixel dimensions; `thumbnail` a JPEG stream or empty; `now` the
// local time written as DateTime. Throws FExceptionJPEG when the block
// cannot be assembled.
std::vector<unsigned char> BuildJPEGExifBlock(bool exifIdentifier, FPropList& props, int width, int height,
                                              const std::vector<unsigned char>& thumbnail, const tm& now);
