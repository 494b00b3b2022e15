// The raw-file writer: new files read back through FBrkbImageReader (header,
// images of every accepted pixel class, cam-file blocks, properties); exact
// bytes of sections; the 4 GiB limit; in-place setters that change only
// their own bytes and keep the file position; refused versions and labels;
// write failures that surface.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BrkbFormat.h"
#include "BrkbReaderTestFiles.h"
#include "FBrkbImageReader.h"
#include "FBrkbImageWriter.h"
#include "FPropList.h"
#include "FPropPair.h"
#include "Support/K7RDecodeCanvas.h"
#include "Support/K7RFixtureBuilder.h"
#include "Support/K7RMemoryStorage.h"

namespace lvtest
{
namespace
{
using B = K7RFixtureBuilder;

// One storage serves the whole program and finds files by path, so the tests keep to paths of
// their own. URL() turns a path into what the writer opens, while File() and Put() take the bare
// path.
K7RMemoryStorage& MemoryStorage()
{
    return K7RMemoryStorage::Instance();
}

// File words are little-endian: the bytes 0E 01 00 00 read as 270. Nothing here checks the range,
// so four bytes must exist from `at` on.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return BrkbGetU32(bytes.data() + at);
}

// Follows the linked list from its head and keeps order, duplicates and empty values, so a
// comparison with the result also checks the order in which the pairs were stored.
std::vector<std::pair<std::string, std::string>> WriterPairs(const FPropList& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const FPropPair* p = list.m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        out.emplace_back(p->m_Key.GetASCIIString(), p->m_Value.GetASCIIString());
    return out;
}

// A pixmap of `type` with rows of `rowBytes`, every byte set from a sequence.
struct TestPixmap
{
    // The canvas must be built first, since the loop runs over its buffer. The fill covers row
    // padding as well as pixels. Values wrap at 256: seed 1 gives 1, 8, 15 and so on, and because
    // 7 is odd no value repeats within 256 bytes, so shifted or swapped bytes show up in a
    // comparison.
    TestPixmap(FPixmap::Type type, int cols, int rows, int rowBytes, uint8_t seed) : canvas(type, cols, rows, rowBytes)
    {
        for (size_t i = 0; i < canvas.Bytes().size(); ++i)
            canvas.Bytes()[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    K7RDecodeCanvas canvas;
};

// --- new files ------------------------------------------------------------------

TEST(FBrkbImageWriterTest, NewFileReadsBackThroughTheReader)
{
    const FUnicodeStr url = K7RMemoryStorage::URL("new/roundtrip.k7r");
    // Taken before the writer exists and again after it is done; the two times bound the clock
    // value that goes into the unique identifier.
    const time_t before = time(nullptr);
    std::vector<uint8_t> plain(10), secret(100);
    for (size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(200 + i);
    // 48RGB rows of 30 bytes are stored in 32; 24RGB rows of 15 in 16.
    TestPixmap rgb48(FPixelClass48RGB::Type(), 5, 3, 30, 1);
    TestPixmap rgb24(FPixelClass24RGB::Type(), 5, 2, 15, 2);
    {
        // The last argument selects the mode: false starts a new file with the given expected
        // image size, true opens an existing one for patching. The scope ends the writer before
        // the reader opens the same URL.
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{5, 3}, false);
        writer.WriteImage(rgb48.canvas.Pixmap(), 1);
        // The setter writes into the header at the front of the file, between two appended
        // sections. If it left the position there, the next image would overwrite the header.
        writer.SetRotation(90); // patches between sections keep the position
        writer.WriteImage(rgb24.canvas.Pixmap(), 2);
        writer.WriteCamFile(plain.data(), static_cast<unsigned>(plain.size()), BRKB_CAMFILE_CAMB);
        writer.SetMarkBits(5);
        // The data is scrambled in the file. The reader undoes that and reports the block as plain
        // BRKB_CAMFILE_CAMB with its 100 original bytes, which is what the checks further down
        // expect.
        writer.WriteCamFile(secret.data(), static_cast<unsigned>(secret.size()), BRKB_CAMFILE_CAMB_ENCRYPTED);
        EXPECT_TRUE(writer.SetWhiteBalance("Daylight"));
        EXPECT_TRUE(writer.SetColorMode("Vivid"));
        EXPECT_TRUE(writer.SetExtendedDataType(3, BRKB_EXTENDED_CONTRAST));
        EXPECT_TRUE(writer.SetExtendedData(3, B::FloatBits(0.25f)));
        FPropList props(nullptr, "root");
        props.AddPropPair("ISO", "200");
        // A pair with an empty name is dropped, while a pair with an empty value is kept. The list
        // read back therefore holds ISO and CAMMODEL only.
        props.AddPropPair("", "skipped");
        props.AddPropPair("CAMMODEL", "");
        writer.WriteProperties(&props);
        writer.Finish();
    }
    const time_t after = time(nullptr);

    FBrkbImageReader reader(url.GetUnicodeString());
    EXPECT_EQ(reader.GetExpectedImageSize(), (FSize{5, 3}));
    EXPECT_EQ(reader.GetRotation(), 90u);
    EXPECT_EQ(reader.GetMarkBits(), 5u);
    EXPECT_STREQ(reader.GetWhiteBalance(), "Daylight");
    EXPECT_STREQ(reader.GetColorMode(), "Vivid");
    EXPECT_EQ(reader.GetExtendedDataType(3), unsigned(BRKB_EXTENDED_CONTRAST));
    EXPECT_EQ(reader.GetExtendedData(3), B::FloatBits(0.25f));
    // Slot 0 was never set and must stay 0; only slot 3 was claimed above.
    EXPECT_EQ(reader.GetExtendedDataType(0), 0u);

    // Unique identifier: the URL's last eight code units as four words, each plus the time.
    const unsigned short* text = url.GetUnicodeString();
    // The index runs from n - 8 for word 0 to n - 1 for word 3, so the URL needs at least eight
    // code units.
    const size_t n = url.GetLength();
    const unsigned char* id = reader.GetUniqueID();
    for (unsigned w = 0; w < 4; ++w)
    {
        // The first code unit of each pair goes into the low half. For this URL, word 0 comes from
        // 't' and 'r' of "trip.k7r", which gives 0x00720074.
        const uint32_t units = text[n - 8 + 2 * w] | static_cast<uint32_t>(text[n - 7 + 2 * w]) << 16;
        // Unsigned subtraction undoes the addition even if it wrapped past 32 bits, so what
        // remains is the time alone.
        const uint32_t added = BrkbGetU32(id + 4 * w) - units;
        EXPECT_GE(added, static_cast<uint32_t>(before));
        EXPECT_LE(added, static_cast<uint32_t>(after));
    }

    ASSERT_EQ(reader.CountImageSections(), 2u);
    FSize size;
    FPixmap::Type type = 0;
    BrkbImageType imageType = 0;
    reader.GetImageDimensions(1, size, type, imageType);
    EXPECT_EQ(size, (FSize{5, 2}));
    EXPECT_EQ(type, FPixelClass24RGB::Type());
    EXPECT_EQ(imageType, 2u);
    // Images keep the order in which they were written: index 0 is the 48RGB one, with pixel
    // format 0 in the file, and index 1 the 24RGB one, with format 3.
    EXPECT_EQ(reader.GetImagePixelFormat(0), 0);
    EXPECT_EQ(reader.GetImagePixelFormat(1), 3);

    ASSERT_EQ(reader.CountCamFileSections(), 2u);
    // The buffer is larger than either block, so the returned count shows the true block size and
    // not the capacity passed in.
    std::vector<uint8_t> got(200, 0);
    EXPECT_EQ(reader.GetCamFile(0, got.data(), 200, nullptr, nullptr), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
    unsigned camSize = 0;
    BrkbCamFileType camType = BRKB_CAMFILE_CAMB;
    reader.GetCamFileInfo(1, camSize, camType);
    EXPECT_EQ(camSize, 100u);
    EXPECT_EQ(camType, BRKB_CAMFILE_CAMB);
    EXPECT_EQ(reader.GetCamFile(1, got.data(), 200, nullptr, nullptr), 100u);
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), got.begin()));

    FPropList props(nullptr, "read");
    reader.GetProperties(&props);
    EXPECT_EQ(WriterPairs(props), (std::vector<std::pair<std::string, std::string>>{{"ISO", "200"}, {"CAMMODEL", ""}}));
}

TEST(FBrkbImageWriterTest, ImagesOfEveryAcceptedClassReadBackInTheirStoredClass)
{
    // `source` is the class of the pixmap handed to the writer, `stored` the class the reader must
    // report. They differ where the writer has to reorder the channels.
    struct Case
    {
        const char* name;
        FPixmap::Type source;
        FPixmap::Type stored;
        // One source pixel and the stored bytes it becomes.
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> storedPixel;
    };
    // 48BGR swaps whole 16-bit channels and keeps the byte order inside each, so 1 2 3 4 5 6
    // becomes 5 6 3 4 1 2. For the last two rows, B 0x001 << 22, G 0x400 << 11 and R 0x7FF add up
    // to 0x006007FF, stored with the high byte first as 00 60 07 FF.
    const Case cases[] = {
        {"48RGB", 15, 15, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"48BGR", 17, 15, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {"24RGB", 7, 7, {1, 2, 3}, {1, 2, 3}},
        {"24BGR", 6, 7, {1, 2, 3}, {3, 2, 1}},
        {"30RGB", 10, 10, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
        // R 0xFFE0, G 0x8000, B 0x0040 in both 30-bit word classes: the
        // 30RGB bytes of B[15:6] = 0x001, G[15:5] = 0x400, R[15:5] = 0x7FF.
        {"30RGBL", 8, 10, {0xE1, 0x00, 0x80, 0xFF}, {0x00, 0x60, 0x07, 0xFF}},
        {"30BGRL", 9, 10, {0xE1, 0xFF, 0x80, 0x00}, {0x00, 0x60, 0x07, 0xFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int pixelBytes = static_cast<int>(c.pixel.size());
        // Classes the canvas does not offer borrow one with the same pixel size: 15 for 17 (6
        // bytes), 7 for 6 (3 bytes), 10 for 8 and 9 (4 bytes). The 5 extra row bytes make row
        // lengths of 23, 14 and 17, none a multiple of 4, so the writer has to pad.
        K7RDecodeCanvas source(c.source == 17 ? 15 : c.source == 6 ? 7 : c.source == 8 || c.source == 9 ? 10 : c.source,
                               3, 2, 3 * pixelBytes + 5);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                source.SetBytes(x, y, c.pixel.data());
        // The canvas has no pixmap of these classes: give the bytes another type.
        std::unique_ptr<FPixmap> pixmap;
        unsigned char* buffer = source.Bytes().data();
        // The new pixmap describes the canvas's own bytes under the real class, so `source` must
        // outlive it. For the other classes `pixmap` stays null and the canvas's own pixmap is
        // written.
        switch (c.source)
        {
        case 17: pixmap = std::make_unique<FPixmapTemplate<FPixelClass48BGR>>(buffer, 3, 2, source.RowBytes()); break;
        case 6: pixmap = std::make_unique<FPixmapTemplate<FPixelClass24BGR>>(buffer, 3, 2, source.RowBytes()); break;
        case 8: pixmap = std::make_unique<FPixmapTemplate<FPixelClass30RGBL>>(buffer, 3, 2, source.RowBytes()); break;
        case 9: pixmap = std::make_unique<FPixmapTemplate<FPixelClass30BGRL>>(buffer, 3, 2, source.RowBytes()); break;
        default: break;
        }
        const FUnicodeStr url = K7RMemoryStorage::URL(std::string("classes/") + c.name);
        {
            // Finish is not called here. Leaving the scope has to complete the file, because the
            // reader below finds the image through the directory.
            FBrkbImageWriter writer(url.GetUnicodeString(), FSize{3, 2}, false);
            writer.WriteImage(pixmap != nullptr ? *pixmap : source.Pixmap(), 0);
        }
        // Stored rows: the pixels, then zeros up to the row bytes rounded up to 4.
        const uint32_t rowSize = (3 * pixelBytes + 5 + 3) & ~3u;
        const std::vector<uint8_t>& file = MemoryStorage().File(std::string("classes/") + c.name)->bytes;
        // 264 bytes of file header, 28 of image header, then two rows. The row size is the last
        // word of the image header, at offset 24. Source rows of 23, 14 and 17 bytes become 24, 16
        // and 20.
        ASSERT_GE(file.size(), 264u + 28 + 2 * rowSize);
        EXPECT_EQ(U32At(file, 264 + 24), rowSize);
        for (uint32_t y = 0; y < 2; ++y)
        {
            const uint8_t* row = file.data() + 264 + 28 + y * rowSize;
            for (int x = 0; x < 3; ++x)
                EXPECT_TRUE(std::equal(c.storedPixel.begin(), c.storedPixel.end(), row + x * pixelBytes)) << x;
            // Covers both the 5 spare bytes of the source row and the padding added after them.
            for (uint32_t i = 3 * pixelBytes; i < rowSize; ++i)
                EXPECT_EQ(row[i], 0) << i;
        }

        FBrkbImageReader reader(url.GetUnicodeString());
        FSize size;
        FPixmap::Type type = 0;
        BrkbImageType imageType = 0;
        reader.GetImageDimensions(0, size, type, imageType);
        EXPECT_EQ(type, c.stored);
        // The target has the stored class and row size, so the image needs no conversion. The loop
        // that follows looks at the second row, which lies at the right place only if the row size
        // was respected.
        K7RDecodeCanvas back(c.stored, 3, 2, static_cast<int>(rowSize));
        ASSERT_TRUE(reader.GetImage(0, back.Pixmap(), nullptr, nullptr));
        for (int x = 0; x < 3; ++x)
            EXPECT_TRUE(std::equal(c.storedPixel.begin(), c.storedPixel.end(),
                                   back.Bytes().begin() + back.RowBytes() + x * pixelBytes));
    }
}

TEST(FBrkbImageWriterTest, OddWidthsReadBackIntoPackedPixmaps)
{
    // Stored rows are padded to a multiple of 4 bytes; a pixmap of exactly
    // the reported size, rows packed, takes the image back unchanged.
    for (const FPixmap::Type type : {FPixelClass24RGB::Type(), FPixelClass48RGB::Type()})
        for (const int cols : {1, 3, 5, 101})
        {
            SCOPED_TRACE("type " + std::to_string(type) + " cols " + std::to_string(cols));
            const int rows = 3;
            // Each width here needs padding in both classes, since 3 or 6 times an odd number is
            // never a multiple of 4. Three 24-bit pixels take 9 bytes in memory and 12 in the
            // file; 101 take 303 and 304.
            const int rowBytes = cols * K7RDecodeCanvas::PixelBytes(type);
            TestPixmap source(type, cols, rows, rowBytes, static_cast<uint8_t>(cols));
            const std::string path = "packed/" + std::to_string(type) + "-" + std::to_string(cols);
            const FUnicodeStr url = K7RMemoryStorage::URL(path);
            {
                FBrkbImageWriter writer(url.GetUnicodeString(), FSize{cols, rows}, false);
                writer.WriteImage(source.canvas.Pixmap(), 0);
            }

            FBrkbImageReader reader(url.GetUnicodeString());
            FSize size;
            FPixmap::Type reported = 0;
            BrkbImageType imageType = 0;
            reader.GetImageDimensions(0, size, reported, imageType);
            // Fatal checks, because the buffer below is sized from the expected dimensions and
            // class and must match what the reader will deliver.
            ASSERT_EQ(size, (FSize{cols, rows}));
            ASSERT_EQ(reported, type);
            K7RDecodeCanvas back(type, cols, rows, rowBytes);
            ASSERT_TRUE(reader.GetImage(0, back.Pixmap(), nullptr, nullptr));
            // The rows are packed, so the buffers hold pixels only and can be compared whole.
            // Padding copied from the file would shift each later row.
            EXPECT_EQ(back.Bytes(), source.canvas.Bytes());
        }
}

TEST(FBrkbImageWriterTest, UnmappedPixelTypeIsRefusedWithoutAnEntry)
{
    const FUnicodeStr url = K7RMemoryStorage::URL("new/mono.k7r");
    // 16-bit mono has no counterpart among the pixel formats the writer can store.
    K7RDecodeCanvas mono(FPixelClass16Mono::Type(), 2, 2);
    const std::vector<uint8_t> block(8, 1);
    {
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{2, 2}, false);
        try
        {
            writer.WriteImage(mono.Pixmap(), 0);
            ADD_FAILURE() << "a mono pixmap was written";
        }
        catch (const FExceptionUnknownPixelType& e)
        {
            EXPECT_STREQ(e.Why(), "MapToBrkbPixmapType() can't map pixel type to BRKb pixel type.");
        }
        // The writer must remain usable after the refusal. The one cam-file block and no image in
        // the directory show that the failed call left nothing behind.
        writer.WriteCamFile(block.data(), 8, BRKB_CAMFILE_CAMB);
    }
    FBrkbImageReader reader(url.GetUnicodeString());
    EXPECT_EQ(reader.CountImageSections(), 0u);
    EXPECT_EQ(reader.CountCamFileSections(), 1u);
}

TEST(FBrkbImageWriterTest, SectionBytes)
{
    const FUnicodeStr url = K7RMemoryStorage::URL("new/sections.k7r");
    std::vector<uint8_t> camData(100, 0x42);
    const std::vector<uint8_t> ready = {9, 8, 7, 6, 5, 4, 3, 2};
    {
        // The calls below make three sections in this order: properties, cam file, image. The
        // calls with size 0 or without pairs must add neither bytes nor a directory entry, or the
        // count of 3 and the offsets checked later would change.
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{4, 1}, false);
        FPropList props(nullptr, "p");
        props.AddPropPair("A", "bc");
        writer.WriteProperties(&props);
        writer.WriteCamFile(camData.data(), 100, BRKB_CAMFILE_CAMB_ENCRYPTED);
        FSize dims{4, 1};
        writer.WriteImage(ready.data(), 0, dims, 8, 0, 8); // nothing for size 0
        writer.WriteImage(ready.data(), 8, dims, 8, 3, 8);
        writer.WriteCamFile(camData.data(), 0, BRKB_CAMFILE_CAMB); // nothing for size 0
        FPropList empty(nullptr, "e");
        writer.WriteProperties(&empty); // nothing without pairs
    }
    const std::vector<uint8_t>& f = MemoryStorage().File("new/sections.k7r")->bytes;
    EXPECT_EQ(U32At(f, 0), kBrkbFileSignature);
    EXPECT_EQ(U32At(f, 4), kBrkbVersion2_3);

    // Property section at 264: pair count 1, character count 6, entry (0, 2), A 0 b c 0 0.
    const std::vector<uint32_t> propHead = {kBrkbPropertySignature, kBrkbVersion2_0, 1, 0, 0, 6, 0, 2};
    for (size_t i = 0; i < propHead.size(); ++i)
        EXPECT_EQ(U32At(f, 264 + 4 * i), propHead[i]) << i;
    const std::vector<uint8_t> chars = {'A', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(chars.begin(), chars.end(), f.begin() + 264 + 32));
    // 264 + 32 + 12 = 308; the property section is 44 bytes long, as its directory entry says.
    const uint32_t camAt = 264 + 32 + 12;

    // Scrambled cam-file block: 16 + 12 + 100 bytes, data size counts the "FCEb" header.
    EXPECT_EQ(U32At(f, camAt), kBrkbCamfileSignature);
    EXPECT_EQ(U32At(f, camAt + 8), 2u);
    // 112 is the 12-byte scramble header plus the 100 data bytes. With the 16-byte section header
    // in front, the whole section takes 128 bytes, so the image starts at 308 + 128 = 436.
    EXPECT_EQ(U32At(f, camAt + 12), 112u);
    EXPECT_EQ(U32At(f, camAt + 16), kBrkbScrambledSignature);
    EXPECT_EQ(U32At(f, camAt + 20), 0x00010000u);
    const uint32_t imageAt = camAt + 128;

    // Ready image data: the 28-byte header and the bytes.
    const std::vector<uint32_t> imageHead = {kBrkbImageSignature, kBrkbVersion2_0, 3, 8, 4, 1, 8};
    for (size_t i = 0; i < imageHead.size(); ++i)
        EXPECT_EQ(U32At(f, imageAt + 4 * i), imageHead[i]) << i;
    EXPECT_TRUE(std::equal(ready.begin(), ready.end(), f.begin() + imageAt + 28));
    const uint32_t dirAt = imageAt + 36;

    // Directory and trailer.
    const std::vector<uint32_t> dir = {kBrkbDirectorySignature, kBrkbVersion2_0, 3,
                                       264, 44, kBrkbSectionProperties,
                                       camAt, 128, kBrkbSectionCamfile,
                                       imageAt, 36, kBrkbSectionImage,
                                       dirAt};
    // The exact length, 472 + 13 * 4 = 524, rules out stray bytes at the end. It is a fatal check
    // because the loop below reads up to that length.
    ASSERT_EQ(f.size(), dirAt + 4 * dir.size());
    for (size_t i = 0; i < dir.size(); ++i)
        EXPECT_EQ(U32At(f, dirAt + 4 * i), dir[i]) << i;

    FBrkbImageReader reader(url.GetUnicodeString());
    std::vector<uint8_t> back(100);
    // The scrambled bytes themselves are not compared above; reading them back shows that
    // scrambling and unscrambling cancel out.
    EXPECT_EQ(reader.GetCamFile(0, back.data(), 100, nullptr, nullptr), 100u);
    EXPECT_EQ(back, camData);
}

TEST(FBrkbImageWriterTest, FileWithoutSectionsHasOnlyItsHeader)
{
    {
        FBrkbImageWriter writer(K7RMemoryStorage::URL("new/empty.k7r").GetUnicodeString(), FSize{640, 480}, false);
        // Extended data has 32 slots even when none is in use, and an unset label reads as an
        // empty string, not null.
        EXPECT_EQ(writer.GetExtendedDataCount(), 32u);
        EXPECT_STREQ(writer.GetWhiteBalance(), "");
    }
    const std::vector<uint8_t>& f = MemoryStorage().File("new/empty.k7r")->bytes;
    // Without sections there is neither a directory nor a trailer, so the file ends with its
    // header. Rotation, labels and extended slots, all from offset 36 on, are still zero.
    ASSERT_EQ(f.size(), 264u);
    EXPECT_EQ(U32At(f, 28), 640u);
    EXPECT_EQ(U32At(f, 32), 480u);
    for (size_t i = 36; i < 264; ++i)
        EXPECT_EQ(f[i], 0) << i;
}

TEST(FBrkbImageWriterTest, FilesThatWouldPassFourGigabytesAreRefused)
{
    const uint8_t byte = 0;
    FBrkbImageWriter writer(K7RMemoryStorage::URL("new/huge.k7r").GetUnicodeString(), FSize{1, 1}, false);
    FSize dims{1, 1};
    // 264 + 28 + size + 12 + 12 + 4 bytes: the largest that fits, and one more.
    const unsigned fits = 0xFFFFFFFFu - 264 - 28 - 28 + 1;
    EXPECT_THROW(writer.WriteImage(&byte, fits + 1, dims, 1, 0, 8), FExceptionBrkbWriter);
    // The size sum needs more than 32 bits: 0xFFFFFFF0 + 28 bytes of headers would wrap to 12 and
    // look small enough.
    EXPECT_THROW(writer.WriteCamFile(&byte, 0xFFFFFFF0u, BRKB_CAMFILE_CAMB_ENCRYPTED), FExceptionBrkbWriter);
    EXPECT_EQ(MemoryStorage().File("new/huge.k7r")->bytes.size(), 264u); // nothing was written
    // A refusal for size does not spoil the writer; a block that fits is still accepted and ends
    // up as the only section.
    writer.WriteCamFile(&byte, 1, BRKB_CAMFILE_CAMB);
    writer.Finish();
    FBrkbImageReader reader(K7RMemoryStorage::URL("new/huge.k7r").GetUnicodeString());
    EXPECT_EQ(reader.CountCamFileSections(), 1u);
    EXPECT_EQ(reader.CountImageSections(), 0u);
}

// --- update mode ------------------------------------------------------------------

std::vector<uint8_t> ExistingFile(uint32_t version)
{
    // The values are unlike those the update tests set, so a patch that does nothing is noticed.
    // Only slots 0 and 31, the first and the last, are in use; 1 to 30 are zero. The image is 8
    // pixels of 48 bits in 2 rows, 96 bytes.
    B b;
    b.Version(version).Size(8, 2).Rotation(180).MarkBits(3).WhiteBalance("Cloudy").ColorMode("Neutral");
    b.ExtendedSlot(0, 1, 0x11111111).ExtendedSlot(31, 13, 0x22222222);
    b.AddImage(B::Image(0, 8, 2, 48, std::vector<uint8_t>(96, 0x77)));
    std::vector<uint8_t> bytes = b.Build();
    // Fill the unused label bytes so that a patch that writes more than its
    // characters and terminator shows.
    const size_t labelEnds[] = {40 + 7, 72 + 8};
    for (size_t at : labelEnds)
        for (size_t i = at; i < at + 20 && version == kBrkbVersion2_3; ++i)
            bytes[i] = 0xEE;
    return bytes;
}

struct PatchCase
{
    const char* name;
    std::function<bool(FBrkbImageWriter&)> set;
    size_t offset22, offset23;   // where the bytes go (SIZE_MAX: refused)
    std::vector<uint8_t> bytes;  // what they become
};

class BrkbWriterPatchTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(BrkbWriterPatchTest, EachSetterChangesOnlyItsOwnBytes)
{
    const uint32_t version = GetParam();
    const bool v23 = version == kBrkbVersion2_3;
    // In 2.3 the colour mode takes 32 bytes at 72, so what follows lies 32 bytes later than in
    // 2.2: one-byte slot types at 104 instead of 72, four-byte values at 136 instead of 104. Slot
    // 3's value is thus at 136 + 12 = 148 or 104 + 12 = 116. A label of 32 characters leaves no
    // room for its terminator and is refused.
    const PatchCase cases[] = {
        {"rotation", [](FBrkbImageWriter& w) { w.SetRotation(270); return true; }, 36, 36, {0x0E, 0x01, 0, 0}},
        {"mark bits", [](FBrkbImageWriter& w) { w.SetMarkBits(0x01020304); return true; }, 24, 24, {4, 3, 2, 1}},
        {"white balance", [](FBrkbImageWriter& w) { return w.SetWhiteBalance("Sun"); }, 40, 40, {'S', 'u', 'n', 0}},
        {"colour mode", [](FBrkbImageWriter& w) { return w.SetColorMode("BW"); }, SIZE_MAX, 72, {'B', 'W', 0}},
        {"slot 3 value", [](FBrkbImageWriter& w) { return w.SetExtendedData(3, 0xA1B2C3D4); }, 116, 148,
         {0xD4, 0xC3, 0xB2, 0xA1}},
        {"slot 31 value", [](FBrkbImageWriter& w) { return w.SetExtendedData(31, 5); }, 228, 260, {5, 0, 0, 0}},
        {"slot 5 type", [](FBrkbImageWriter& w) { return w.SetExtendedDataType(5, BRKB_EXTENDED_SATURATION); }, 77, 109,
         {5}},
        {"slot 32 type", [](FBrkbImageWriter& w) { return w.SetExtendedDataType(32, BRKB_EXTENDED_SATURATION); },
         SIZE_MAX, SIZE_MAX, {}},
        {"slot 32 value", [](FBrkbImageWriter& w) { return w.SetExtendedData(32, 1); }, SIZE_MAX, SIZE_MAX, {}},
        {"32-character label", [](FBrkbImageWriter& w) { return w.SetWhiteBalance(std::string(32, 'x').c_str()); },
         SIZE_MAX, SIZE_MAX, {}},
        {"32-character colour mode", [](FBrkbImageWriter& w) { return w.SetColorMode(std::string(32, 'x').c_str()); },
         SIZE_MAX, SIZE_MAX, {}},
    };
    for (const PatchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file, so the change made by one setter cannot hide or add
        // to that of another.
        const std::vector<uint8_t> original = ExistingFile(version);
        const FUnicodeStr url = MemoryStorage().Put("update/file.k7r", original);
        const size_t offset = v23 ? c.offset23 : c.offset22;
        // The state is shared with the storage, so the test can move the file position and inspect
        // the bytes while the writer has the file open.
        std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("update/file.k7r");
        {
            // Refused labels are reported on stdout. The output is captured to keep the test log
            // readable and dropped, since another test checks the text.
            testing::internal::CaptureStdout();
            FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
            state->position = 123; // wherever the handle stands, a setter returns it there
            EXPECT_EQ(c.set(writer), offset != SIZE_MAX);
            EXPECT_EQ(state->position, 123u);
            testing::internal::GetCapturedStdout();
        }
        std::vector<uint8_t> expected = original;
        if (offset != SIZE_MAX)
            std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + offset);
        // Compares the whole file after the writer is gone, so a directory or header rewritten by
        // the destructor would show as well.
        EXPECT_EQ(state->bytes, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BrkbWriterPatchTest, ::testing::Values(kBrkbVersion2_2, kBrkbVersion2_3),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             // Test names may hold only letters, digits and underscores, hence
                             // V2_3 and not 2.3.
                             return info.param == kBrkbVersion2_3 ? std::string("V2_3") : std::string("V2_2");
                         });

TEST(FBrkbImageWriterTest, UpdateLoadsTheHeaderAndTheReaderSeesThePatches)
{
    for (uint32_t version : {kBrkbVersion2_2, kBrkbVersion2_3})
    {
        SCOPED_TRACE(version);
        const FUnicodeStr url = MemoryStorage().Put("update/both.k7r", ExistingFile(version));
        {
            FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
            EXPECT_EQ(writer.GetRotation(), 180u);
            EXPECT_EQ(writer.GetMarkBits(), 3u);
            EXPECT_STREQ(writer.GetWhiteBalance(), "Cloudy");
            EXPECT_EQ(writer.GetExtendedDataCount(), 32u);
            EXPECT_EQ(writer.GetExtendedDataType(31), 13u);
            EXPECT_EQ(writer.GetExtendedData(0), 0x11111111u);
            // Index 32 is one past the last slot; the getter answers 0 and does not read beyond
            // the table.
            EXPECT_EQ(writer.GetExtendedData(32), 0u);
            // The loader's way of claiming a slot: the slot of its type, else the first free one.
            EXPECT_TRUE(writer.SetExtendedDataType(1, BRKB_EXTENDED_SHADOW));
            EXPECT_TRUE(writer.SetExtendedData(1, B::FloatBits(-0.5f)));
            // 31 characters are the longest label that fits, as the terminator takes the last of
            // the 32 bytes.
            EXPECT_TRUE(writer.SetWhiteBalance(std::string(31, 'w').c_str()));
            // Version 2.2 has no place for a colour mode, so the setter refuses it. The reader
            // then returns null for such a file, which differs from a label that is merely empty.
            EXPECT_EQ(writer.SetColorMode("Mono"), version == kBrkbVersion2_3);
            // The getters answer from the header in memory, which an accepted setter updates along
            // with the file.
            EXPECT_EQ(writer.GetExtendedDataType(1), unsigned(BRKB_EXTENDED_SHADOW));
            writer.Finish();
        }
        FBrkbImageReader reader(url.GetUnicodeString());
        EXPECT_EQ(reader.GetExtendedDataType(1), unsigned(BRKB_EXTENDED_SHADOW));
        EXPECT_EQ(reader.GetExtendedData(1), B::FloatBits(-0.5f));
        EXPECT_EQ(reader.GetWhiteBalance(), std::string(31, 'w'));
        if (version == kBrkbVersion2_3)
            EXPECT_STREQ(reader.GetColorMode(), "Mono");
        else
            EXPECT_EQ(reader.GetColorMode(), nullptr);
        EXPECT_EQ(reader.CountImageSections(), 1u); // the sections are untouched
    }
}

TEST(FBrkbImageWriterTest, WhiteBalanceRefusalsArePrinted)
{
    const FUnicodeStr url = MemoryStorage().Put("update/wb.k7r", ExistingFile(kBrkbVersion2_3));
    FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
    // Capture starts after the constructor, so only the setter's own output is compared. The
    // message must match exactly, including the newline.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.SetWhiteBalance(std::string(32, 'x').c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "In SetWhiteBalance FAILURE: strlen(sWhiteBalance) = 32\n");
    EXPECT_STREQ(writer.GetWhiteBalance(), "Cloudy");
}

TEST(FBrkbImageWriterTest, UpdateRefusesFilesWhoseHeaderItDoesNotKnow)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // Selects the expected exception: true for FExceptionNotABrkb, false for
        // FExceptionBrkbIncompatible.
        bool notABrkb;
    };
    std::vector<uint8_t> wrongSignature = ExistingFile(kBrkbVersion2_3);
    // Changes the final 'b' of "BRKb" to a capital, which shows that the signature is compared
    // with case.
    wrongSignature[3] = 'B';
    // Versions hold the major number in the high 16 bits and the minor in the low, so 0x00020001
    // is 2.1. Only 2.2 and 2.3 may be patched, as the setters rely on their offsets. A file of
    // four bytes has a valid signature but no version and counts as incompatible; an empty one has
    // no signature at all.
    const Case cases[] = {
        {"1.0", ExistingFile(kBrkbVersion1_0), false},
        {"2.0", ExistingFile(kBrkbVersion2_0), false},
        {"2.1", ExistingFile(0x00020001), false},
        {"2.4", ExistingFile(0x00020004), false},
        {"3.0", ExistingFile(kBrkbVersion3_0), false},
        {"4.0", ExistingFile(B::kVersion4_0), false},
        {"signature", wrongSignature, true},
        {"four bytes", {'B', 'R', 'K', 'b'}, false},
        {"empty", {}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FUnicodeStr url = MemoryStorage().Put("update/refused.k7r", c.bytes);
        try
        {
            FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
            ADD_FAILURE() << "accepted";
        }
        catch (const FExceptionNotABrkb& e)
        {
            EXPECT_TRUE(c.notABrkb);
            EXPECT_STREQ(e.Why(), url.GetASCIIString());
        }
        catch (const FExceptionBrkbIncompatible& e)
        {
            EXPECT_FALSE(c.notABrkb);
            EXPECT_STREQ(e.Why(), url.GetASCIIString());
        }
        const std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("update/refused.k7r");
        EXPECT_EQ(state->bytes, c.bytes);
        // No destructor runs for an object whose constructor throws, so the constructor itself has
        // to see that the handle is closed. The write count shows that the file was not touched
        // even with identical bytes.
        EXPECT_EQ(state->openHandles, 0);
        EXPECT_EQ(state->writes, 0u);
    }
}

TEST(FBrkbImageWriterTest, SectionsCannotBeAppendedToAnExistingFile)
{
    const std::vector<uint8_t> original = ExistingFile(kBrkbVersion2_3);
    const FUnicodeStr url = MemoryStorage().Put("update/append.k7r", original);
    const uint8_t byte = 1;
    {
        // In update mode only the header can change. Both append calls throw, and the comparison
        // after the scope shows that the destructor adds no second directory either.
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
        EXPECT_THROW(writer.WriteCamFile(&byte, 1, BRKB_CAMFILE_CAMB), FExceptionBrkbWriter);
        FPropList props(nullptr, "p");
        props.AddPropPair("A", "b");
        EXPECT_THROW(writer.WriteProperties(&props), FExceptionBrkbWriter);
    }
    EXPECT_EQ(MemoryStorage().File("update/append.k7r")->bytes, original);
}

// --- failures -------------------------------------------------------------------------

TEST(FBrkbImageWriterTest, NoFileHandleIsAWriterException)
{
    try
    {
        // No storage answers to this scheme, so opening yields no handle. Both texts below are
        // compared exactly; changing a message in the writer means changing it here.
        FBrkbImageWriter writer(FUnicodeStr("noscheme://x.k7r").GetUnicodeString(), FSize{}, false);
        ADD_FAILURE() << "opened";
    }
    catch (const FExceptionBrkbWriter& e)
    {
        EXPECT_STREQ(e.Why(), "Error openning file for write.");
        EXPECT_STREQ(e.What(), "General Brkb Writer I/O exception");
    }
}

TEST(FBrkbImageWriterTest, WriteFailuresSurface)
{
    const uint8_t byte = 1;
    // A failed patch throws and leaves the position and the in-memory header as they were.
    {
        const FUnicodeStr url = MemoryStorage().Put("fail/patch.k7r", ExistingFile(kBrkbVersion2_3));
        std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("fail/patch.k7r");
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
        state->position = 77;
        // With no writes left, the next write fails. The setters must write to the file first and
        // change the header in memory only on success, or the getters below would return 90 and 9.
        state->writesLeft = 0;
        EXPECT_THROW(writer.SetRotation(90), FExceptionFileWrite);
        EXPECT_THROW(writer.SetExtendedData(2, 9), FExceptionFileWrite);
        EXPECT_EQ(state->position, 77u);
        EXPECT_EQ(writer.GetRotation(), 180u);
        EXPECT_EQ(writer.GetExtendedData(2), 0u);
        // Lifts the limit again before the writer goes out of scope.
        state->writesLeft = -1;
    }
    // A new file whose header cannot be written: the constructor throws and closes the file.
    {
        // The state is fetched before the file is written, so that the limit already holds when
        // the constructor writes the header.
        std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("fail/header.k7r");
        state->writesLeft = 0;
        EXPECT_THROW(FBrkbImageWriter(K7RMemoryStorage::URL("fail/header.k7r").GetUnicodeString(), FSize{}, false),
                     FExceptionFileWrite);
        EXPECT_EQ(state->openHandles, 0);
    }
    // A directory that cannot be written fails Finish; the destructor then stays quiet.
    {
        std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("fail/directory.k7r");
        FBrkbImageWriter writer(K7RMemoryStorage::URL("fail/directory.k7r").GetUnicodeString(), FSize{}, false);
        writer.WriteCamFile(&byte, 1, BRKB_CAMFILE_CAMB);
        // The block is already stored, so the directory is what fails. The limit stays in force
        // while the writer is destroyed: an exception leaving the destructor would end the
        // program, so it must not let one out.
        state->writesLeft = 0;
        EXPECT_THROW(writer.Finish(), FExceptionFileWrite);
    }
    // A flush that fails fails Finish, in both modes.
    for (bool update : {false, true})
    {
        const FUnicodeStr url = MemoryStorage().Put("fail/flush.k7r", ExistingFile(kBrkbVersion2_3));
        std::shared_ptr<K7RMemoryFileState> state = MemoryStorage().File("fail/flush.k7r");
        // Neither mode has sections to record here, which leaves the flush as the step that can
        // fail. With `update` false the existing content is replaced by a new header.
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, update);
        state->failFlush = true;
        EXPECT_THROW(writer.Finish(), FExceptionFileWrite);
        state->failFlush = false;
        // A failed Finish must not mark the writer as finished, or this call would skip the flush.
        // Once one succeeds, further calls do nothing.
        writer.Finish(); // the flush is tried again
        writer.Finish(); // then nothing is left to do
    }
}

// --- real files -----------------------------------------------------------------------

TEST_F(BrkbFileTest, WriterRoundTripOnDisk)
{
    const std::vector<uint8_t> original = ExistingFile(kBrkbVersion2_2);
    const FUnicodeStr url = Write(original);
    {
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{}, true);
        writer.SetRotation(90);
        EXPECT_TRUE(writer.SetExtendedData(3, 7));
        // Finish completes the file before the plain stream below opens it, so the comparison sees
        // what reached the disk.
        writer.Finish();
    }
    std::vector<uint8_t> expected = original;
    // One byte is enough for each patch: 180 and 90 both fit in the low byte, and slot 3 was zero
    // before. In version 2.2 the value of slot 3 lies at 104 + 3 * 4 = 116.
    expected[36] = 90;
    expected[116] = 7;
    // Binary mode keeps the stream from translating line ends, which would alter the bytes on some
    // platforms.
    std::ifstream in(m_folder / "f0.k7r", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), expected);
    FBrkbImageReader reader(url.GetUnicodeString());
    EXPECT_EQ(reader.GetRotation(), 90u);
    EXPECT_EQ(reader.GetExtendedData(3), 7u);

    // A new file on disk with a 48-bit image reads back pixel for pixel.
    FUnicodeStr newURL = url;
    newURL += ".new";
    // Four pixels of 6 bytes make rows of 24, already a multiple of 4, so the stored rows have no
    // padding and both buffers can be compared whole.
    TestPixmap image(FPixelClass48RGB::Type(), 4, 3, 24, 9);
    {
        FBrkbImageWriter writer(newURL.GetUnicodeString(), FSize{4, 3}, false);
        writer.WriteImage(image.canvas.Pixmap(), 0);
        writer.Finish();
    }
    FBrkbImageReader back(newURL.GetUnicodeString());
    K7RDecodeCanvas pixels(FPixelClass48RGB::Type(), 4, 3, 24);
    ASSERT_TRUE(back.GetImage(0, pixels.Pixmap(), nullptr, nullptr));
    EXPECT_EQ(pixels.Bytes(), image.canvas.Bytes());
}
} // namespace
} // namespace lvtest
