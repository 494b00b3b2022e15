#include "FPlatformOrientation.h"

#include <tiffio.h>

#include <utility>

#include "Exif.h"

namespace
{
constexpr unsigned int kOrientationTag = 274;
constexpr unsigned int kShortType = 3;

int Valid(long value)
{
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
}
}

int FPlatformOrientation::FromExifBlock(const std::uint8_t* header, std::size_t length)
{
    if (header == nullptr || length < 8)
        return 0;
    bool bigEndian;
    if (header[0] == 'I' && header[1] == 'I')
        bigEndian = false;
    else if (header[0] == 'M' && header[1] == 'M')
        bigEndian = true;
    else
        return 0;
    if (Get16u(header + 2, bigEndian) != 42)
        return 0;
    const std::uint64_t ifd = Get32u(header + 4, bigEndian);
    if (ifd < 8 || ifd + 2 > length)
        return 0;
    const unsigned int entries = Get16u(header + ifd, bigEndian);
    for (unsigned int i = 0; i < entries; ++i)
    {
        const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
        if (at + 12 > length)
            return 0;
        const std::uint8_t* entry = header + at;
        if (Get16u(entry, bigEndian) != kOrientationTag)
            continue;
        // One SHORT, stored in the first two bytes of the value field.
        if (Get16u(entry + 2, bigEndian) != kShortType || Get32u(entry + 4, bigEndian) < 1)
            return 0;
        return Valid(Get16u(entry + 8, bigEndian));
    }
    return 0;
}

int FPlatformOrientation::FromTiffFile(const std::string& nativePath)
{
    // "m": no memory mapping, so a file cut short while it is read gives
    // an error, not a signal.
    TIFF* tiff = TIFFOpen(nativePath.c_str(), "rm");
    if (tiff == nullptr)
        return 0;
    std::uint16_t value = 0;
    const int found = TIFFGetField(tiff, TIFFTAG_ORIENTATION, &value);
    TIFFClose(tiff);
    return found ? Valid(value) : 0;
}

bool FPlatformOrientation::SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

void FPlatformOrientation::MakeUpright(std::vector<std::uint32_t>& pixels, std::uint32_t& columns,
                                       std::uint32_t& rows, int orientation)
{
    if (orientation < 2 || orientation > 8 || pixels.size() != std::size_t{columns} * rows)
        return;
    const std::uint32_t W = columns;
    const std::uint32_t H = rows;
    const bool swap = SwapsSides(orientation);
    const std::uint32_t outW = swap ? H : W;
    const std::uint32_t outH = swap ? W : H;
    std::vector<std::uint32_t> out(pixels.size());
    for (std::uint32_t sy = 0; sy < H; ++sy)
    {
        const std::uint32_t* row = pixels.data() + std::size_t{sy} * W;
        for (std::uint32_t sx = 0; sx < W; ++sx)
        {
            // Where the stored pixel (sx, sy) lies in the upright picture.
            std::uint32_t ox = sx, oy = sy;
            switch (orientation)
            {
            case 2: ox = W - 1 - sx; oy = sy; break;          // mirrored left to right
            case 3: ox = W - 1 - sx; oy = H - 1 - sy; break;  // turned by 180 degrees
            case 4: ox = sx; oy = H - 1 - sy; break;          // mirrored top to bottom
            case 5: ox = sy; oy = sx; break;                  // rows are the left-hand columns
            case 6: ox = H - 1 - sy; oy = sx; break;          // turned a quarter clockwise
            case 7: ox = H - 1 - sy; oy = W - 1 - sx; break;  // rows are the right-hand columns, reversed
            case 8: ox = sy; oy = W - 1 - sx; break;          // turned a quarter counter-clockwise
            default: break;
            }
            out[std::size_t{oy} * outW + ox] = row[sx];
        }
    }
    pixels = std::move(out);
    columns = outW;
    rows = outH;
}
