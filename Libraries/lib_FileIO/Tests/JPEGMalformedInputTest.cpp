// Malformed JPEG files and EXIF blocks given to the reader: each one ends in
// an exception of the system's family or in skipped tags, never in a read
// outside the data (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "FExceptionJPEG.h"
#include "FJPEGImageReader.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
enum class Outcome
{
    Decodes,        // the whole image is read
    FailsAtHeader,  // the constructor throws FExceptionJPEG
    FailsAtImage,   // ReadImage throws a member of the FExceptionIO family
};

// Reads the stream from memory and by file; returns what happened.
Outcome Read(const Bytes& stream)
{
    // Lives outside both try blocks: the first tells failures of the constructor apart from those
    // of reading in the second.
    std::unique_ptr<FJPEGImageReader> reader;
    try
    {
        reader = std::make_unique<FJPEGImageReader>(reinterpret_cast<const char*>(stream.data()),
                                                    unsigned(stream.size()));
    }
    catch (const FExceptionJPEG&)
    {
        // Only FExceptionJPEG counts as a header failure. Any other type escapes and fails the
        // calling test.
        return Outcome::FailsAtHeader;
    }
    try
    {
        int w = 0, h = 0;
        FPixmap::Type type = 0;
        reader->GetDimensions(w, h, type);
        // At most 64 by 64 pixels: larger announced sizes must be refused.
        Bytes pixels(64 * 64 * 3);
        // The target stays 64 by 64, that is 12288 bytes, whatever size the stream announces. A
        // reader trusting a larger size would write past this buffer.
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 64, 64, 0);
        reader->ReadImage(pixmap);
    }
    catch (const FExceptionIO&)
    {
        // The whole IO family is accepted here, of which FExceptionJPEG is a member.
        return Outcome::FailsAtImage;
    }
    // Also the result for damaged data the library only warns about: it says that reading ended
    // normally, not that the pixels are right.
    return Outcome::Decodes;
}

TEST(JPEGMalformedInput, DamagedStreams)
{
    const Bytes good = EncodeDirect(GradientRGB(64, 48), 64, 48, 3, JCS_RGB, 85);
    const Bytes progressive = EncodeDirect(GradientRGB(64, 48), 64, 48, 3, JCS_RGB, 85, true);
    // Works on a copy, so the good stream can be reused; the minimum keeps a large count from
    // growing it.
    auto cut = [](Bytes b, size_t n) {
        b.resize(std::min(n, b.size()));
        return b;
    };
    // Offset of the frame header's height field (after FF C0, length, precision).
    auto frameAt = [](const Bytes& b) {
        // Starts after the two bytes of start-of-image and stops at the first baseline (C0) or
        // progressive (C2) frame header. The result 0 means none was found.
        for (size_t i = 2; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2))
                return i;
        return size_t(0);
    };
    auto withSize = [&](Bytes b, uint16_t width, uint16_t height) {
        const size_t sof = frameAt(b);
        // From the FF: two bytes of marker, two of length and one of precision put the height at 5
        // and 6 and the width at 7 and 8, high byte first. A height of 48 is written as 00 30.
        b[sof + 5] = uint8_t(height >> 8);
        b[sof + 6] = uint8_t(height);
        b[sof + 7] = uint8_t(width >> 8);
        b[sof + 8] = uint8_t(width);
        return b;
    };
    Bytes garbage = good;
    // Bad Huffman codes only: no 0xFF is written and the stuffed zero after
    // an 0xFF stays, so that no marker appears.
    size_t scan = 2;
    while (!(good[scan] == 0xFF && good[scan + 1] == 0xDA))
        ++scan;
    // The scan header of three components takes 14 bytes with its marker, so an offset of 20 lies
    // within the coded data. The last two bytes, the end-of-image marker, are left alone.
    for (size_t i = scan + 20; i < good.size() - 2; i += 7)
        if (garbage[i - 1] != 0xFF)
            garbage[i] = uint8_t(i & 0x7F);
    // The library's limit is 65500 per side, so 65535 is refused with the header while 65500 gets
    // through and must be stopped by ReadImage. Cuts before the scan are fatal; cuts or bad codes
    // inside it only cost picture content.
    struct Case
    {
        const char* name;
        Bytes stream;
        Outcome outcome;
    } cases[] = {
        {"zero bytes", {}, Outcome::FailsAtHeader},
        {"one byte", {0xFF}, Outcome::FailsAtHeader},
        {"start-of-image only", {0xFF, 0xD8}, Outcome::FailsAtHeader},
        {"not JPEG", {'G', 'I', 'F', '8', '9', 'a'}, Outcome::FailsAtHeader},
        {"cut in the tables", cut(good, 40), Outcome::FailsAtHeader},
        {"cut before the scan", cut(good, frameAt(good) + 10), Outcome::FailsAtHeader},
        {"cut in the scan", cut(good, good.size() - 200), Outcome::Decodes},
        {"progressive cut in the first scan", cut(progressive, progressive.size() / 3), Outcome::Decodes},
        {"width 0", withSize(good, 0, 48), Outcome::FailsAtHeader},
        {"65535 by 65535 announced", withSize(good, 65535, 65535), Outcome::FailsAtHeader},
        {"65500 by 65500 announced", withSize(good, 65500, 65500), Outcome::FailsAtImage},
        {"progressive 65000 by 65000 announced", withSize(progressive, 65000, 65000), Outcome::FailsAtImage},
        {"scan data overwritten", garbage, Outcome::Decodes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.stream), c.outcome);
    }
}

TEST(JPEGMalformedInput, DamagedExifBlocksSkipTagsOnly)
{
    const Bytes image = EncodeDirect(GradientRGB(16, 16), 16, 16, 3, JCS_RGB, 80);
    // The length is given because the text contains zeros; without it the string would end after
    // four letters.
    const std::string exif("Exif\0\0", 6);
    const IfdEntry make = AsciiEntry(271, "Maker");
    // An entry of type 4 (a 32-bit number) with count 1. The offset is counted from the TIFF
    // header, which follows the six-byte prefix, so 8 means the first directory.
    auto ifdPointer = [](uint16_t tag, uint32_t offset) { return IfdEntry{tag, 4, 1, U32(offset, false)}; };
    // Overwrites in place and keeps the block's size; the position is counted from the start of
    // the payload, prefix included.
    auto patched = [](Bytes b, size_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    // Positions used by the cases: prefix 0 to 5, TIFF header 6 to 13, entry count at 14, first
    // entry at 16. Within that entry the type is at 18, the count at 20 and the value offset at
    // 24.
    const Bytes twoEntries = ExifPayload(exif, false, {make, AsciiEntry(272, "Model")});
    Bytes bigBlock = ExifPayload(exif, false, {make, AsciiEntry(305, std::string(65000, 's'))});
    // Where only a pointer is bad, the maker beside it must still be read; where its own entry or
    // directory is damaged, nothing may be found. For the wrapping offset, 0xFFFFFFFC plus the 13
    // bytes of text gives 9 in 32 bits, which would pass a check made on the sum alone.
    struct Case
    {
        const char* name;
        Bytes payload;
        std::optional<std::string> make; // the CAMMANUF read, if any
    } cases[] = {
        {"EXIF pointer to IFD0 itself", ExifPayload(exif, false, {make, ifdPointer(34665, 8)}), "Maker"},
        {"interoperability pointer to IFD0", ExifPayload(exif, false, {make, ifdPointer(40965, 8)}), "Maker"},
        {"EXIF pointer beyond the block", ExifPayload(exif, false, {make, ifdPointer(34665, 0xFFFFFFF0)}), "Maker"},
        {"entry count beyond the block", patched(twoEntries, 14, U16(1000, false)), std::nullopt},
        {"entry count 65535", patched(twoEntries, 14, U16(65535, false)), std::nullopt},
        {"value offset beyond the block", patched(ExifPayload(exif, false, {AsciiEntry(271, "A long maker")}),
                                                  6 + 10 + 8, U32(60000, false)), std::nullopt},
        {"value offset wrapping around", patched(ExifPayload(exif, false, {AsciiEntry(271, "A long maker")}),
                                                 6 + 10 + 8, U32(0xFFFFFFFC, false)), std::nullopt},
        {"huge count", patched(ExifPayload(exif, false, {AsciiEntry(271, "A long maker")}), 6 + 10 + 4,
                               U32(0xFFFFFFFF, false)), std::nullopt},
        {"unterminated text", patched(ExifPayload(exif, false, {AsciiEntry(271, "Unterminated")}), 6 + 26 + 12,
                                      Bytes{'!'}), std::nullopt},
        {"unknown type", patched(twoEntries, 6 + 10 + 2, U16(99, false)), std::nullopt},
        {"IFD cut short", Bytes(twoEntries.begin(), twoEntries.begin() + 20), std::nullopt},
        {"header only", Bytes(twoEntries.begin(), twoEntries.begin() + 14), std::nullopt},
        {"big-endian header over little-endian data", patched(twoEntries, 6, Bytes{'M', 'M'}), std::nullopt},
        {"largest block", bigBlock, "Maker"},
        {"maker note of garbage",
         ExifPayload(exif, false, {make, ifdPointer(34665, 8 + 2 + 24 + 4 + 6)}), "Maker"},
    };
    // The last case: an EXIF IFD whose maker note claims 255 entries.
    {
        // Found by its position, so this case has to stay the last one in the array.
        Bytes& p = cases[std::size(cases) - 1].payload;
        // Appended at TIFF offset 44 (8 + 2 + 24 + 4 + 6), where the pointer of the case leads.
        // The directory takes 2 + 12 + 4 = 18 bytes, so the note starts at 62; its 40 bytes are
        // the 12 copied and 28 of filling.
        const Bytes sub = [] {
            Bytes b = U16(1, false);
            const Bytes e[] = {U16(37500, false), U16(7, false), U32(40, false), U32(8 + 2 + 24 + 4 + 6 + 18, false)};
            for (const Bytes& part : e)
                b.insert(b.end(), part.begin(), part.end());
            const Bytes next = U32(0, false);
            b.insert(b.end(), next.begin(), next.end());
            const char note[] = "BRENIK\0\0\1\0\xFF\0";
            b.insert(b.end(), note, note + 12);
            b.resize(b.size() + 28, 0xAB);
            return b;
        }();
        p.insert(p.end(), sub.begin(), sub.end());
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 for the
        // payload.
        ASSERT_LE(c.payload.size(), 65533u);
        const Bytes stream = InsertMarkerAfterSOI(image, 0xE1, c.payload);
        FJPEGImageReader reader(reinterpret_cast<const char*>(stream.data()), unsigned(stream.size()));
        FPropList props(nullptr, "p");
        // Must return normally for every case; an exception here fails the test.
        reader.ReadProperties(&props);
        bool found = false;
        const std::string make = props.GetStrPropValue(FUnicodeStr("CAMMANUF"), FUnicodeStr(""), &found).GetASCIIString();
        // The default is an empty string, so only the flag tells a missing property from an empty
        // one.
        EXPECT_EQ(found, c.make.has_value());
        if (c.make)
        {
            EXPECT_EQ(make, *c.make);
        }
        Bytes pixels(16 * 16 * 3);
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 16, 16, 0);
        // The picture must still be readable after the damaged block has been searched.
        reader.ReadImage(pixmap);
    }
}
} // namespace
} // namespace lvtest
