// Seeds of the thumbnail pictures: JPEG streams of the program's writer with
// and without an EXIF thumbnail, one with its orientation patched to 6, TIFF
// files of grey and colour pixels, and files written by libtiff directly in
// the layouts other programs make: grey of 8 and 16 bits (also white as 0),
// a palette, separate planes, tiles, alpha, CMYK and YCbCr.
#include <algorithm>
#include <cstdio>

#include "SeedFiles.h"
#include "Seeds.h"
#include "Support/FileTestSupport.h"
#include "Support/TiffTestSupport.h"

LV_FUZZ_SEEDS(platform_thumbnail)
{
    seeds.Add("jpeg-with-thumbnail", lvfuzz::WriteOwnJpeg(64, 40, 7, 9, true, true));
    seeds.Add("jpeg-grey-without-thumbnail", lvfuzz::WriteOwnJpeg(48, 48, 1, 5, true, false));
    lvfuzz::Bytes turned = lvfuzz::WriteOwnJpeg(64, 40, 7, 9, true, true);
    const lvfuzz::Bytes entry = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto at = std::search(turned.begin(), turned.end(), entry.begin(), entry.end());
    if (at != turned.end())
        *(at + 8) = 6;
    seeds.Add("jpeg-orientation-6", turned);
    seeds.Add("tiff-colour", lvfuzz::WriteOwnTiff(50, 30, 7, 1));
    seeds.Add("tiff-grey", lvfuzz::WriteOwnTiff(30, 50, 1, 1));

    struct Foreign
    {
        const char* name;
        tifftest::ForeignTiff layout;
    };
    std::vector<Foreign> foreign;
    const auto add = [&](const char* name, auto change) {
        tifftest::ForeignTiff layout;
        layout.width = 40;
        layout.height = 24;
        layout.rowsPerStrip = 8;
        change(layout);
        foreign.push_back({name, layout});
    };
    const auto grey = [](tifftest::ForeignTiff& t) { t.samples = 1; t.photometric = PHOTOMETRIC_MINISBLACK; };
    add("grey8", grey);
    add("grey16", [&](auto& t) { grey(t); t.bits = 16; });
    add("grey8-white-is-zero", [&](auto& t) { grey(t); t.photometric = PHOTOMETRIC_MINISWHITE; });
    add("palette8", [](auto& t) { t.samples = 1; t.photometric = PHOTOMETRIC_PALETTE; });
    add("rgb-planar", [](auto& t) { t.planar = PLANARCONFIG_SEPARATE; });
    add("rgb16-planar", [](auto& t) { t.planar = PLANARCONFIG_SEPARATE; t.bits = 16; });
    add("rgb-tiled", [](auto& t) { t.tiled = true; t.width = 48; t.height = 32; });
    add("rgba-associated", [](auto& t) { t.samples = 4; t.extraSamples = {EXTRASAMPLE_ASSOCALPHA}; });
    add("rgba16-unassociated", [](auto& t) { t.samples = 4; t.bits = 16; t.extraSamples = {EXTRASAMPLE_UNASSALPHA}; });
    add("grey-alpha", [&](auto& t) { grey(t); t.samples = 2; t.extraSamples = {EXTRASAMPLE_UNASSALPHA}; });
    add("cmyk", [](auto& t) { t.samples = 4; t.photometric = PHOTOMETRIC_SEPARATED; });
    add("ycbcr", [](auto& t) { t.photometric = PHOTOMETRIC_YCBCR; t.ycbcrSubsampling = 1; });
    add("lzw-rgb-predictor", [](auto& t) { t.compression = COMPRESSION_LZW; t.predictor = PREDICTOR_HORIZONTAL; });

    lvtest::TempFolder folder;
    for (const Foreign& f : foreign)
    {
        const std::string path = folder / (std::string(f.name) + ".tif");
        if (tifftest::WriteForeignTiff(path, f.layout))
            seeds.Add(std::string("libtiff-") + f.name, lvtest::ReadFileBytes(path));
        else
            std::fprintf(stderr, "fuzz_seeds: libtiff refused the layout %s\n", f.name);
    }
}
