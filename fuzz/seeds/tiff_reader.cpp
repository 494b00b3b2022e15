// Seeds of the TIFF reader: files of the program's own writer in each stored
// layout (one with two directories), and files written by libtiff directly
// for the layouts other programs make: compressions, big-endian order,
// strips of several rows, tiles, planar separation and extra samples.
#include "SeedFiles.h"
#include "Seeds.h"
#include "Support/TiffTestSupport.h"

LV_FUZZ_SEEDS(tiff_reader)
{
    for (const int type : {1, 3, 7, 8, 15})
        seeds.Add("own-stored-type-" + std::to_string(type), lvfuzz::WriteOwnTiff(9, 5, type, type == 7 ? 2 : 1));

    struct Foreign
    {
        const char* name;
        tifftest::ForeignTiff layout;
    };
    std::vector<Foreign> foreign;
    const auto add = [&](const char* name, auto change) {
        tifftest::ForeignTiff layout;
        layout.width = 13;
        layout.height = 7;
        layout.description = "seed";
        layout.make = "Maker";
        change(layout);
        foreign.push_back({name, layout});
    };
    add("lzw-rgb8", [](auto& t) { t.compression = COMPRESSION_LZW; });
    add("deflate-rgb16", [](auto& t) { t.compression = COMPRESSION_ADOBE_DEFLATE; t.bits = 16; });
    add("packbits-grey8", [](auto& t) { t.compression = COMPRESSION_PACKBITS; t.samples = 1;
                                        t.photometric = PHOTOMETRIC_MINISBLACK; });
    add("big-endian-grey16", [](auto& t) { t.bigEndian = true; t.bits = 16; t.samples = 1;
                                           t.photometric = PHOTOMETRIC_MINISBLACK; });
    add("rgba-unassociated", [](auto& t) { t.samples = 4; t.extraSamples = {EXTRASAMPLE_UNASSALPHA}; });
    add("rgb-extra-unspecified", [](auto& t) { t.samples = 4; t.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; });
    add("tiled", [](auto& t) { t.tiled = true; t.width = 32; t.height = 32; });
    add("planar-separate", [](auto& t) { t.planar = PLANARCONFIG_SEPARATE; });
    add("exif-ifd", [](auto& t) { t.iso = 200; t.exposureTime = 0.004; t.dateTime = "2024:01:02 03:04:05"; });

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
