// FPlatformOrientation: the orientation a picture is stored in (the TIFF and
// EXIF field 274, values 1 to 8) and the turn or mirror that shows it
// upright. The file-format readers do not report the field, so it is read
// here: from the IFD0 of a JPEG file's EXIF block, or from a TIFF file's own
// first directory through libtiff.
//
// Values outside 1 to 8 count as absent (0). Nothing here throws; the
// functions keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FPlatformOrientation
{
public:
    // The orientation in IFD0 of an EXIF block that starts at its TIFF
    // header ("II" or "MM", 42, offset of IFD0), `length` bytes long; 0 when
    // the block is broken or the field is absent or out of range.
    static int FromExifBlock(const std::uint8_t* tiffHeader, std::size_t length);
    // The orientation field of the first directory of the TIFF file at the
    // native path; 0 when the file does not open or has no valid field.
    static int FromTiffFile(const std::string& nativePath);

    // Whether the upright picture has its width and height swapped against
    // the stored one (5 to 8).
    static bool SwapsSides(int orientation);
    // Turns or mirrors `pixels` (`columns` by `rows` 32-bit words, row after
    // row) upright for the orientation; the sides swap for 5 to 8 (the
    // caller reads the new ones from SwapsSides). 0, 1 and values out of
    // range leave the pixels as they are.
    static void MakeUpright(std::vector<std::uint32_t>& pixels, std::uint32_t& columns, std::uint32_t& rows,
                            int orientation);
};
