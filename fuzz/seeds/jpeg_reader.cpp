// Seeds of the JPEG reader: streams of the program's own writer (colour and
// grey, "Exif" and "Jfif" APP1 blocks, thumbnails, ICC profiles, several
// quality levels) and, for layouts it does not write, streams of libjpeg
// (progressive, CMYK, odd sizes).
#include <cstdio>

#include <jpeglib.h>

#include "SeedFiles.h"
#include "Seeds.h"
#include "Support/JPEGTestSupport.h"

LV_FUZZ_SEEDS(jpeg_reader)
{
    seeds.Add("own-colour-exif-thumbnail", lvfuzz::WriteOwnJpeg(33, 17, 7, 9, true, true));
    seeds.Add("own-colour-jfif-subsampled", lvfuzz::WriteOwnJpeg(20, 12, 7, 3, false, false));
    seeds.Add("own-grey", lvfuzz::WriteOwnJpeg(9, 25, 1, 12, true, false));
    seeds.Add("libjpeg-progressive",
              lvtest::EncodeDirect(lvtest::GradientRGB(31, 15), 31, 15, 3, JCS_RGB, 80, true));
    seeds.Add("libjpeg-grey-progressive",
              lvtest::EncodeDirect(lvtest::GradientGray(17, 9), 17, 9, 1, JCS_GRAYSCALE, 60, true));
    lvtest::Bytes cmyk(8 * 8 * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = static_cast<uint8_t>(i * 9);
    seeds.Add("libjpeg-cmyk", lvtest::EncodeDirect(cmyk, 8, 8, 4, JCS_CMYK, 75));
    seeds.Add("libjpeg-noise", lvtest::EncodeDirect(lvtest::NoiseRGB(16, 16, 7), 16, 16, 3, JCS_RGB, 95));
}
