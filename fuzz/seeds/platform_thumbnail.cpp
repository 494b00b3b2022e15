// Seeds of the thumbnail pictures: JPEG streams of the program's writer with
// and without an EXIF thumbnail, one with its orientation patched to 6, and
// TIFF files of grey and colour pixels.
#include <algorithm>

#include "SeedFiles.h"
#include "Seeds.h"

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
}
