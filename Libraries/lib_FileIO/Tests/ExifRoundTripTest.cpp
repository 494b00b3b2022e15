// Property list -> EXIF block -> property list, in the forms the JPEG and TIFF
// files carry it, in both byte orders, and read by exiftool.
#include "Exif.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ExifTestBlock.h"
#include "FPropList.h"
#include "Support/TiffTestSupport.h"

using namespace exif_test;

namespace
{

constexpr std::size_t kTiffBytes = 65535 - 6; // an APP1 payload less "Exif" and two zero bytes
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// ExpectSameShot compares what was read with the texts in this table. TIME is a count of seconds
// in summer, so a daylight-saving hour wrongly applied would show as a difference of 3600. A key
// named in kSameText, kIfd0Text or kSameNumber needs a row here.
const std::pair<const char*, const char*> kShot[] = {
    {"CAMMANUF", "TORVA"},
    {"CAMMODEL", "TORVA KR2"},
    {"rpSoftware", "LumiVane 1.0"},
    {"SH_DESC", "1/250"},
    {"AP_DESC", "5.6"},
    {"PMODE", "M"},
    {"ISO", "400"},
    {"TIME", "1214967845"}, // 2008-07-02 03:04:05, a summer date
    {"EXPNET", "-0.7"},
    {"AEMODE", "A"},
    {"FLASH", "ON"},
    {"FLENGTH", "18.6"},
    {"FLEQ35MM", "28"},
    {"LENSARANGE", "3.5 to 5.6"},
    {"rpUniqueID", "0123456789abcdef0123456789ABCDEF"},
    {"CAMSERIAL", "SER0042"},
    {"DRIVE", "Single"},
    {"RESOLUTION", "L"},
    {"AFMODE", "AF-S"},
    {"FOCUS", "Auto"},
    {"WB_DESC", "Daylight"},
    {"LENSFRANGE", "18-55mm"},
    {"rpColorSpace", "2"},
    {"rpExposureCompensation", "0.3"},
    {"rpContrast", "-1"},
    {"rpShadow", "0.5"},
    {"rpHighlight", "-0.5"},
    {"rpSaturation", "1"},
    {"rpSharpness", "2"},
    {"rpFillFlash", "0.7"},
    {"rpColorAdjust", "Warm"},
    {"rpSettingMode", "Custom"},
    {"rpQuality", "12"},
    {"FIRMVERS", "1.02"},
    {"rpMNSoftware", "Editor"},
    {"BRACKET", "+-0.3"},
    {"rpChromaNoise", "0.25"},
    {"rpLumaNoise", "-0.125"},
};

// Keys read back with the same text.
const char* const kSameText[] = {"SH_DESC", "AP_DESC", "PMODE",     "ISO",        "TIME",       "EXPNET",
                                 "AEMODE",  "FLASH",   "FLENGTH",   "rpUniqueID", "CAMSERIAL",  "DRIVE",
                                 "RESOLUTION", "AFMODE", "FOCUS",   "WB_DESC",    "LENSFRANGE", "rpColorSpace",
                                 "rpColorAdjust", "rpSettingMode", "rpQuality", "FIRMVERS", "rpMNSoftware",
                                 "BRACKET"};
// Keys of IFD0, which the JPEG file carries around the block.
const char* const kIfd0Text[] = {"CAMMANUF", "CAMMODEL", "rpSoftware"};
// Settings read back as numbers.
const char* const kSameNumber[] = {"rpExposureCompensation", "rpContrast",   "rpShadow",      "rpHighlight",
                                   "rpSaturation",           "rpSharpness",  "rpFillFlash",   "rpChromaNoise",
                                   "rpLumaNoise"};

// Takes the first count rows of kShot. A non-null iso replaces the text of the ISO row only, which
// gives the threads of the concurrency test different values.
std::unique_ptr<FPropList> ShotList(std::size_t count = std::size(kShot), const char* iso = nullptr)
{
    auto list = std::make_unique<FPropList>(nullptr, "shot");
    for (std::size_t i = 0; i < count; ++i)
        list->AddPropPair(kShot[i].first, iso && std::string(kShot[i].first) == "ISO" ? iso : kShot[i].second);
    return list;
}

// Stores the low byte first by shifting, so the host's byte order and the alignment of the address
// do not matter: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
void Put16(unsigned char* at, unsigned int v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

// The low half goes first: 123456 is 0x0001E240 and becomes 40 E2 01 00.
void Put32(unsigned char* at, std::uint32_t v)
{
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// The TIFF data of an APP1 "Exif" block as the JPEG writer lays it out:
// header, IFD0 (Make, Model, Software, DateTime, the EXIF pointer), its data,
// then the EXIF sub-IFD.
Bytes JpegTiffData(FPropList& props)
{
    // With 0xFF as filler, a terminator or offset that was never written cannot pass for a zero.
    Bytes buffer(kTiffBytes, 0xFF);
    unsigned char* b = buffer.data();
    const unsigned char* end = b + buffer.size();
    b[0] = 'I';
    b[1] = 'I';
    Put16(b + 2, 42);
    Put32(b + 4, 8);
    Put16(b + 8, 5);
    // The WriteTag_ calls take entry and fill by reference. A successful call moves entry on by 12
    // bytes and adds to fill the bytes it put in the data area.
    tiff_header* entry = reinterpret_cast<tiff_header*>(b + 10);
    // Header and entry count take 10 bytes, five entries 60 and the next-IFD offset 4, so the data
    // area starts at 74. The 5 has to agree with the count stored at offset 8 and with the entries
    // written below.
    const unsigned int base = 10 + 5 * 12 + 4;
    unsigned short fill = 0;
    unsigned char* data = b + base;
    const FUnicodeStr blank(" ");
    EXPECT_TRUE(WriteTag_String(entry, 271, props.GetStrPropValue("CAMMANUF", blank), base, fill, data, end));
    EXPECT_TRUE(WriteTag_String(entry, 272, props.GetStrPropValue("CAMMODEL", blank), base, fill, data, end));
    EXPECT_TRUE(WriteTag_String(entry, 305, props.GetStrPropValue("rpSoftware", blank), base, fill, data, end));
    tm shot{};
    // A January date, unlike TIME in kShot, so that DateTime and DateTimeOriginal cannot be mixed
    // up unnoticed.
    f_gmtime(1199243045, &shot);
    EXPECT_TRUE(WriteTag_Time(entry, 306, &shot, base, fill, data, end));
    // Known only once the longer values are in place. For kShot they take 6 + 10 + 13 + 20 = 49
    // bytes, which puts the sub-IFD at 74 + 49 = 123.
    const unsigned int exif = base + fill;
    EXPECT_TRUE(WriteTag_ULong(entry, 34665, exif, end));
    Put32(b + 10 + 5 * 12, 0);
    const unsigned int size = AppendExifIfdData(b, static_cast<int>(exif), &props, kWidth, kHeight,
                                                static_cast<unsigned int>(buffer.size()), ExifPictureData::kCompressed);
    // The writer returns the end position in the buffer and not the block's length, hence the
    // added exif.
    EXPECT_EQ(size, exif + kExifIfdBlockBytes);
    buffer.resize(size);
    return buffer;
}

// The same data in big-endian order.
Bytes BigEndianTiffData(FPropList& props)
{
    Bytes buffer = JpegTiffData(props);
    unsigned char* b = buffer.data();
    ToBigEndian(b, 8);
    b[0] = b[1] = 'M';
    // The header is turned round by hand: 42 goes from 2A 00 to 00 2A, and the IFD0 offset from 08
    // 00 00 00 to 00 00 00 08.
    std::swap(b[2], b[3]);
    std::swap(b[4], b[7]);
    std::swap(b[5], b[6]);
    return buffer;
}

// The block as a TIFF file carries it: written at offset 0 of its own buffer,
// then every offset of a value longer than 4 bytes (main and maker-note
// entries) moved by the block's position in the file.
Bytes TiffFileBlock(FPropList& props, std::uint32_t filePosition)
{
    Bytes block(65535, 0xFF);
    const unsigned int size = AppendExifIfdData(block.data(), 0, &props, kWidth, kHeight, 65535, ExifPictureData::kCompressed);
    EXPECT_EQ(size, kExifIfdBlockBytes);
    block.resize(size);
    const auto move = [&](std::size_t dir) {
        for (const ParsedEntry& e : ParseDirectory(block.data(), dir)) {
            // Up to 4 bytes the field holds the value itself and must stay as it is; beyond that
            // it holds an offset. A date of 20 characters is moved, a single 32-bit number is not.
            // The 64-bit product keeps a large count from wrapping.
            if (std::uint64_t(e.count) * ExifFormatSize(static_cast<int>(e.type)) > 4)
                Put32(block.data() + e.field, e.value + filePosition);
        }
    };
    // Look the maker note up before move(0) runs: afterwards entry 37500 holds a position in the
    // file, which would point outside this buffer. The note's directory starts 10 bytes in, behind
    // its signature and version.
    const std::size_t note = FindEntry(ParseDirectory(block.data(), 0), 37500).value;
    move(note + 10);
    move(0);
    return block;
}

// Reads TIFF data with the header at its start from an exactly sized copy.
std::unique_ptr<FPropList> ReadTiffData(const Bytes& tiff, int* result = nullptr)
{
    // A heap block of just this size lets a memory checker catch a read past the end, which spare
    // vector capacity could hide.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[tiff.size()]);
    std::copy(tiff.begin(), tiff.end(), copy.get());
    auto list = std::make_unique<FPropList>(nullptr, "read");
    const bool big = tiff[0] == 'M';
    // The directory starts behind the 8-byte header, while offsets count from the header itself,
    // so both addresses are passed. The length counts from the directory.
    const int r = ProcessExifDir(copy.get() + 8, copy.get(), static_cast<unsigned int>(tiff.size() - 8), big, list.get());
    if (result)
        *result = r;
    return list;
}

// Pass withIfd0 as false for a block without IFD0; Make, Model, Software and DateTime must then be
// missing from the list.
void ExpectSameShot(const FPropList& read, bool withIfd0)
{
    auto original = ShotList();
    for (const char* key : kSameText) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Value(read, key), Value(*original, key));
    }
    for (const char* key : kIfd0Text) {
        SCOPED_TRACE(key);
        if (withIfd0)
            EXPECT_EQ(Value(read, key), Value(*original, key));
        else
            EXPECT_EQ(Value(read, key), std::nullopt);
    }
    for (const char* key : kSameNumber) {
        SCOPED_TRACE(key);
        bool found = false;
        // The two defaults differ, so a key missing on both sides fails instead of comparing
        // equal. Numbers are compared because the text may change on the way: -0.125 comes back as
        // -0.1250.
        EXPECT_NEAR(read.GetFloatPropValue(key, -99, &found), original->GetFloatPropValue(key, 99), 1e-4);
        EXPECT_TRUE(found);
    }
    // EXPCOMP is not in kShot; it comes back with the value that went in as EXPNET.
    EXPECT_EQ(Value(read, "EXPCOMP"), "-0.7");
    EXPECT_EQ(Value(read, "EXIF_DATETIME_ORIGINAL"), "1214967845");
    EXPECT_EQ(Value(read, "COLS"), "640");
    EXPECT_EQ(Value(read, "ROWS"), "480");
    EXPECT_EQ(Value(read, "EXIF_DATETIME"), withIfd0 ? std::optional<std::string>("1199243045") : std::nullopt);
    // Digitized: the time of writing, some time after 2020.
    EXPECT_GT(read.GetIntPropValue("EXIF_DATETIME_DIGITIZED", 0), 1577836800u);
}

// A small JPEG file with the TIFF data in an APP1 "Exif" block right after SOI.
Bytes JpegWithExif(const Bytes& tiff)
{
    std::vector<unsigned char> pixels(16 * 16 * 3, 128);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    // With a null buffer and size 0, TurboJPEG allocates the output itself, so it has to be
    // released with tjFree. A pitch of 0 means tightly packed rows.
    const int failed = tjCompress2(handle, pixels.data(), 16, 0, 16, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_444, 90, 0);
    tjDestroy(handle);
    EXPECT_EQ(failed, 0);
    // SOI, the APP1 marker and its length, "Exif" and two zero bytes, the
    // TIFF data, then the encoded image without its own SOI.
    const std::size_t payload = 6 + tiff.size();
    Bytes file(4 + 2 + 6 + tiff.size() + (jpegSize - 2));
    // JPEG lengths are big-endian and include their own two bytes but not the marker. For 1382
    // bytes of TIFF data the payload is 1388 and the length 1390, stored as 05 6E.
    const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>((payload + 2) >> 8),
                                  static_cast<unsigned char>(payload + 2), 'E', 'x', 'i', 'f', 0, 0};
    std::memcpy(file.data(), head, sizeof head);
    std::memcpy(file.data() + sizeof head, tiff.data(), tiff.size());
    std::memcpy(file.data() + sizeof head + tiff.size(), jpeg + 2, jpegSize - 2);
    tjFree(jpeg);
    return file;
}

} // namespace

TEST(ExifRoundTripTest, JpegBlockReadsBackTheShotInBothByteOrders)
{
    auto props = ShotList();
    for (Bytes (*make)(FPropList&) : {JpegTiffData, BigEndianTiffData}) {
        int result = 0;
        const Bytes tiff = make(*props);
        SCOPED_TRACE(tiff[0] == 'M' ? "MM" : "II");
        const auto read = ReadTiffData(tiff, &result);
        EXPECT_EQ(result, 1);
        ExpectSameShot(*read, true);
    }
}

TEST(ExifRoundTripTest, TiffFileBlockReadsBackTheShot)
{
    auto props = ShotList();
    // The positions cover a block right behind a TIFF header, one beyond 16 bits, and one close to
    // the top of the signed 32-bit range, where position plus block size still stays below 2^31.
    for (const std::uint32_t position : {std::uint32_t(8), std::uint32_t(123456), std::uint32_t(0x7FFF0000)}) {
        SCOPED_TRACE(position);
        const Bytes block = TiffFileBlock(*props, position);
        std::unique_ptr<unsigned char[]> copy(new unsigned char[block.size()]);
        std::copy(block.begin(), block.end(), copy.get());
        FPropList read(nullptr, "read");
        // Offsets in the block count from the start of the file while the copy begins at position,
        // so the reader has to be told position to find the values.
        EXPECT_EQ(ProcessExifDirAt(copy.get(), position, static_cast<unsigned int>(block.size()), false, &read), 1);
        ExpectSameShot(read, false);
    }
}

TEST(ExifRoundTripTest, ExiftoolReadsTheBlock)
{
    // The shell prints a path only if the tool is found; empty output skips the test instead of
    // failing it.
    if (lvtest::RunTool("command -v exiftool").out.empty())
        GTEST_SKIP() << "exiftool is not installed";
    auto props = ShotList();
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Bytes file = JpegWithExif(big ? BigEndianTiffData(*props) : JpegTiffData(*props));
        // mkstemp writes the chosen name over the X characters, so this must be a writable array.
        char path[] = "/tmp/lv_exif_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        close(fd);
        // The -n switch gives numbers instead of descriptions, as the table expects. Error output
        // is merged in so that the searches for Warning and Error see it too.
        const std::string json = lvtest::RunTool(std::string("exiftool -j -n '") + path + "' 2>&1").out;
        // Removed before the checks, so a failed expectation does not leave the file behind.
        unlink(path);
        // These are searched as substrings, so 5.6 also matches a number with further digits.
        // ExposureTime is 1/250 = 0.004. ExposureMode is 2 although PMODE is M, because the shot
        // has a BRACKET property.
        const char* const expected[] = {
            "\"Make\": \"TORVA\"",
            "\"Model\": \"TORVA KR2\"",
            "\"Software\": \"LumiVane 1.0\"",
            "\"ModifyDate\": \"2008:01:02 03:04:05\"",
            "\"ExposureTime\": 0.004",
            "\"FNumber\": 5.6",
            "\"ExposureProgram\": 1",
            "\"ISO\": 400",
            "\"ExifVersion\": \"0220\"",
            "\"DateTimeOriginal\": \"2008:07:02 03:04:05\"",
            "\"ExposureCompensation\": -0.7",
            "\"MaxApertureValue\": 5.6",
            "\"MeteringMode\": 2",
            "\"Flash\": 1",
            "\"FocalLength\": 18.6",
            "\"FlashpixVersion\": \"0100\"",
            "\"ColorSpace\": 1",
            "\"ExifImageWidth\": 640",
            "\"ExifImageHeight\": 480",
            "\"ExposureMode\": 2",
            "\"WhiteBalance\": 1",
            "\"FocalLengthIn35mmFormat\": 28",
            "\"ImageUniqueID\": \"0123456789abcdef0123456789ABCDEF\"",
        };
        for (const char* e : expected)
            EXPECT_NE(json.find(e), std::string::npos) << e << "\n" << json;
        EXPECT_EQ(json.find("Warning"), std::string::npos) << json;
        EXPECT_EQ(json.find("Error"), std::string::npos) << json;
    }
}

TEST(ExifConcurrencyTest, BlocksAreWrittenAndReadOnManyThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // The threads use ISO 100, 200, 300 and 400, so a value leaking from one thread's
            // block into another's is noticed.
            const std::string iso = std::to_string(100 * (t + 1));
            for (int round = 0; round < kRounds; ++round) {
                auto props = ShotList(std::size(kShot), iso.c_str());
                const Bytes tiff = round % 2 ? BigEndianTiffData(*props) : JpegTiffData(*props);
                const auto read = ReadTiffData(tiff);
                if (Value(*read, "ISO") != iso || Value(*read, "TIME") != "1214967845" ||
                    Value(*read, "rpLumaNoise") != "-0.1250")
                    ++failures;
                // Local-time calls are mixed in to run the time helpers against each other; only
                // the length of the current-time text is checked.
                tm local{};
                f_localtime(static_cast<long>(1214967845 + round), &local);
                char now[kExifTimeTextBytes];
                if (GetCurrentTimeForEXIF(now, sizeof now) != 19)
                    ++failures;
            }
        });
    }
    // Join before reading failures: the threads hold a reference to it, and the total is final
    // only when they have ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
