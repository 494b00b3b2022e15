// Seeds of the EXIF reader: the blocks the JPEG writer makes (with and
// without a thumbnail), one turned into big-endian order, and hand-built
// directories of every value type in both byte orders, with a maker note.
#include "Exif.h"
#include "ExifTestBlock.h"
#include "SeedFiles.h"
#include "Seeds.h"

namespace
{
using namespace exif_test;

std::vector<TestEntry> EveryType()
{
    return {Short(274, 1),
            Long(40962, 640),
            Rational(33434, 1, 250),
            SRational(37380, -1, 3),
            Ascii(271, "Maker"),
            Numbers(37386, kExifRational, {50, 1}),
            Numbers(1, kExifSByte, {-3, 4}),
            Numbers(2, kExifSShort, {-300}),
            Numbers(3, kExifSLong, {-70000}),
            Numbers(4, kExifFloat, {0x3F800000}),
            Numbers(5, kExifDouble, {0x4000000000000000}),
            Raw(41728, kExifUndefined, 4, "abcd")};
}
} // namespace

LV_FUZZ_SEEDS(exif_reader)
{
    seeds.Add("jpeg-writer-with-thumbnail", lvfuzz::ExifBlockOf(lvfuzz::WriteOwnJpeg(24, 16, 7, 9, true, true)));
    seeds.Add("jpeg-writer-grey", lvfuzz::ExifBlockOf(lvfuzz::WriteOwnJpeg(16, 8, 1, 5, true, false)));

    // The writer's block turned big-endian, with the TIFF header to match.
    lvfuzz::Bytes big = lvfuzz::ExifBlockOf(lvfuzz::WriteOwnJpeg(16, 8, 7, 9, true, false));
    if (big.size() >= 8)
    {
        const uint32_t ifd0 = Get32u(big.data() + 4, false);
        ToBigEndian(big.data(), ifd0);
        big[0] = big[1] = 'M';
        big[2] = 0;
        big[3] = 42;
        big[4] = static_cast<uint8_t>(ifd0 >> 24);
        big[5] = static_cast<uint8_t>(ifd0 >> 16);
        big[6] = static_cast<uint8_t>(ifd0 >> 8);
        big[7] = static_cast<uint8_t>(ifd0);
        seeds.Add("jpeg-writer-big-endian", big);
    }

    // IFD0 pointing to an EXIF directory of every value type, whose maker
    // note follows it.
    for (const bool bigEndian : {false, true})
    {
        TestBlock block(bigEndian);
        const size_t ifd0 = block.Directory({Ascii(271, "Maker"), Long(34665, 0)});
        std::vector<TestEntry> entries = EveryType();
        entries.push_back(Raw(37500, kExifUndefined, 0, ""));
        const size_t exif = block.Directory(entries);
        const size_t note = block.Size();
        block.MakerNote("TORVA", 1, {Ascii(3, "Single"), Ascii(2, "SERIAL01"), Short(6, 2)});
        block.Patch(exif, static_cast<unsigned>(entries.size() - 1), static_cast<uint32_t>(block.Size() - note),
                    static_cast<uint32_t>(note));
        block.Patch(ifd0, 1, 1, static_cast<uint32_t>(exif));
        seeds.Add(bigEndian ? "every-type-big-endian" : "every-type-little-endian", block.Data());
    }
}
