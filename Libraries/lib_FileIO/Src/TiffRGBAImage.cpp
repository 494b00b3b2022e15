#include "TiffRGBAImage.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// The tiles of the image, row of tiles by row of tiles, each handed to the
// interface's conversion (its put routine) at its place in the raster: the
// last tile of a row and the last row of tiles are cut to the image. The
// file's own orientation is asked for, so nothing is flipped.
int ReadTiles(TIFFRGBAImage& image, std::uint32_t* raster, std::uint32_t width, std::uint32_t height)
{
    TIFF* tif = image.tif;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0)
        return 0;
    // Planes: one tile each of colour (one for grey and palettes, three for
    // the others) and the extra plane the conversion takes as alpha (or a
    // CMYK file's black).
    int planes = 1;
    int colourPlanes = 1;
    if (!image.isContig)
    {
        colourPlanes = image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK ||
                               image.photometric == PHOTOMETRIC_PALETTE
                           ? 1
                           : 3;
        planes = colourPlanes + (image.alpha != 0 ? 1 : 0);
    }
    std::vector<unsigned char> buffer;
    try
    {
        buffer.resize(static_cast<std::size_t>(tileBytes) * static_cast<std::size_t>(planes));
    }
    catch (const std::bad_alloc&)
    {
        TIFFErrorExtR(tif, TIFFFileName(tif), "No space for the tile buffer");
        return 0;
    }
    unsigned char* plane[4] = {};
    for (int p = 0; p < planes; ++p)
        plane[p] = buffer.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(tileBytes);
    for (std::uint32_t row = 0; row < height; row += tileHeight)
    {
        const std::uint32_t rows = std::min(tileHeight, height - row);
        for (std::uint32_t column = 0; column < width; column += tileWidth)
        {
            const std::uint32_t columns = std::min(tileWidth, width - column);
            for (int p = 0; p < planes; ++p)
                if (TIFFReadTile(tif, plane[p], column, row, 0, static_cast<std::uint16_t>(p)) == -1 &&
                    image.stoponerr)
                    return 0;
            // The conversion steps over the tile's columns beyond the image
            // (fromskew) and on to the raster's next row (toskew).
            const std::int32_t fromSkew = static_cast<std::int32_t>(tileWidth - columns);
            const std::int32_t toSkew = static_cast<std::int32_t>(width - columns);
            std::uint32_t* to = raster + static_cast<std::size_t>(row) * width + column;
            if (image.isContig)
                image.put.contig(&image, to, column, row, columns, rows, fromSkew, toSkew, plane[0]);
            else
            {
                unsigned char* colour1 = colourPlanes == 3 ? plane[1] : plane[0];
                unsigned char* colour2 = colourPlanes == 3 ? plane[2] : plane[0];
                image.put.separate(&image, to, column, row, columns, rows, fromSkew, toSkew, plane[0], colour1,
                                   colour2, image.alpha != 0 ? plane[colourPlanes] : nullptr);
            }
        }
    }
    return 1;
}
} // namespace

int TiffReadRGBAImage(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint32_t* raster)
{
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message))
    {
        TIFFErrorExtR(tif, TIFFFileName(tif), "%s", message);
        return 0;
    }
    // Rows as stored: row 0 of the raster is the first stored row.
    image.req_orientation = image.orientation;
    const int read = TIFFIsTiled(tif) ? ReadTiles(image, raster, width, height)
                                      : TIFFRGBAImageGet(&image, raster, width, height);
    TIFFRGBAImageEnd(&image);
    return read;
}
