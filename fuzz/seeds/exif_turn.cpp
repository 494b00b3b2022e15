// Seeds of the EXIF edit after a turn: streams of the JPEG writer (thumbnail
// inside the block, and none), and plain streams carrying a block in the
// cameras' layout (thumbnail last) in either byte order, with a mirrored
// orientation.
#include <algorithm>
#include <cstring>

#include "ExifTestBlock.h"
#include "SeedFiles.h"
#include "Seeds.h"
#include "Support/JPEGTestSupport.h"

LV_FUZZ_SEEDS(exif_turn)
{
    seeds.Add("jpeg-writer-with-thumbnail", lvfuzz::WriteOwnJpeg(24, 16, 7, 9, true, true));
    seeds.Add("jpeg-writer-jfif-without-thumbnail", lvfuzz::WriteOwnJpeg(16, 8, 1, 5, false, false));

    const lvfuzz::Bytes plain = lvtest::EncodeDirect(lvtest::GradientRGB(16, 16), 16, 16, 3, JCS_RGB, 80);
    const lvfuzz::Bytes thumbnail = lvtest::EncodeDirect(lvtest::GradientRGB(8, 8), 8, 8, 3, JCS_RGB, 60);
    for (const bool bigEndian : {false, true})
    {
        using namespace exif_test;
        TestBlock block(bigEndian);
        const std::size_t ifd0 = block.Directory({Ascii(271, "Maker"), Short(274, 5), Long(34665, 0)});
        const std::size_t exif = block.Directory({Rational(33434, 1, 250), Short(40962, 16), Long(40963, 16)});
        block.Patch(ifd0, 2, 1, static_cast<std::uint32_t>(exif));
        const std::size_t ifd1 = block.Directory({Short(259, 6), Long(513, 0),
                                                  Long(514, static_cast<std::int64_t>(thumbnail.size()))});
        block.Put32(ifd0 + 2 + 12 * 3, static_cast<std::uint32_t>(ifd1));
        block.Patch(ifd1, 1, 1, static_cast<std::uint32_t>(block.Size()));
        block.Data().insert(block.Data().end(), thumbnail.begin(), thumbnail.end());
        lvfuzz::Bytes payload(6 + block.Size(), 0);
        std::memcpy(payload.data(), "Exif", 4);
        std::copy(block.Data().begin(), block.Data().end(), payload.begin() + 6);
        seeds.Add(bigEndian ? "camera-layout-big-endian" : "camera-layout-little-endian",
                  lvtest::InsertMarkerAfterSOI(plain, 0xE1, payload));
    }
}
