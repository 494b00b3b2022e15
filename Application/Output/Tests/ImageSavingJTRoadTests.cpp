// The saving road of JPEG and TIFF sources on the manual clock: the chain
// values of each adjust mode, the output size, the quality, depth, profile,
// software and orientation of the written files (read back with exiftool,
// tiffinfo and libtiff), the bit-depth rewrite, camera sources, a failed
// write and the progress of the worker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Exif.h"
#include "ExifCarriedEntries.h"
#include "ExifTestBlock.h"
#include "FAlert.h"
#include "FJPEGImageReader.h"
#include "FPlatformFileOps.h"
#include "FBundle.h"
#include "FFilterImage.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FImageDestination.h"
#include "FImagingColorSpace.h"
#include "FJPEGLineWriter.h"
#include "FLocalizedString.h"
#include "FPropList.h"
#include "FTiffLineWriter.h"
#include "FTiffImageReader.h"
#include "ImageSavingRoad.h"
#include "ReviewInfoLine.h"
#include "Support/FakeMainWindow.h"
#include "Support/FolderCameraTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/SavingRoadTestSupport.h"
#include "Support/TiffTestSupport.h"
#include "Support/ScriptedManager.h"
#include "VbnPathAddition.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
using lvtest::NotingSavingRoad;
using lvtest::RequestScript;
using Request = FIPManagerRequest;

struct Rgb
{
    int r, g, b;
};

// --- Fixtures made by the program's own writers ---

// 64 × 48, grey, with a dark arrow whose head points at the stored left edge.
Rgb ArrowPixel(int x, int y)
{
    const bool head = x < 24 && std::abs(y - 24) * 2 < 24 - x;
    const bool shaft = x >= 16 && x < 60 && y >= 22 && y <= 26;
    return head || shaft ? Rgb{20, 20, 20} : Rgb{200, 200, 200};
}

FUnicodeStr Url(const std::string& path)
{
    const std::u16string url = convertPathToBrenikURLString(std::string_view(path));
    return FUnicodeStr(reinterpret_cast<const unsigned short*>(url.c_str()));
}

// An 8-bit JPEG with EXIF ColorSpace 1 whose IFD0 orientation is patched
// to `orientation` (the writer stores 1).
void WriteArrowJpeg(const std::string& path, int orientation)
{
    std::vector<unsigned char> stream;
    {
        FJPEGLineWriter writer(stream, 12, true);
        writer.SetDimensions(64, 48, FPixelClass24RGB::Type());
        FPropList props(nullptr, "props");
        props.SetIntPropValue(FUnicodeStr("rpColorSpace"), 2);
        props.AddPropPair("CAMMODEL", "TORVA KR2");
        writer.WriteProperties(&props);
        std::vector<unsigned char> row(64 * 3);
        for (int y = 0; y < 48; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const Rgb p = ArrowPixel(x, y);
                row[x * 3] = static_cast<unsigned char>(p.r);
                row[x * 3 + 1] = static_cast<unsigned char>(p.g);
                row[x * 3 + 2] = static_cast<unsigned char>(p.b);
            }
            writer.WriteLine(row.data(), FPixelClass24RGB::Type());
        }
        writer.Finish();
    }
    // IFD0's orientation entry: tag 274, SHORT, count 1, value 1.
    const unsigned char entry[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
    const auto at = std::search(stream.begin(), stream.end(), std::begin(entry), std::end(entry));
    ASSERT_NE(at, stream.end()) << "the writer stores an orientation";
    at[8] = static_cast<unsigned char>(orientation);
    ASSERT_TRUE(lvtest::WriteFile(path, std::string(stream.begin(), stream.end())));
}

// The arrow JPEG of WriteArrowJpeg with its EXIF block replaced by
// `block` (a TIFF structure as another camera writes it).
void WriteArrowJpegWithExif(const std::string& path, const exif_test::TestBlock& block)
{
    WriteArrowJpeg(path, 1);
    std::string stream = lvtest::ReadFile(path);
    // The writer's APP1 follows the start marker.
    ASSERT_EQ(stream.substr(2, 2), "\xFF\xE1");
    const std::size_t length = std::size_t(static_cast<unsigned char>(stream[4])) << 8 | static_cast<unsigned char>(stream[5]);
    std::string app1 = std::string("\xFF\xE1\0\0Exif\0\0", 10) + std::string(block.Data().begin(), block.Data().end());
    app1[2] = static_cast<char>((app1.size() - 2) >> 8);
    app1[3] = static_cast<char>(app1.size() - 2);
    stream.replace(2, 2 + length, app1);
    ASSERT_TRUE(lvtest::WriteFile(path, stream));
}

// Replaces the DateTimeDigitized text of a little-endian TIFF structure
// (a TIFF file, or a JPEG file's EXIF block) in `bytes` by `text`.
void SetDigitized(std::string& bytes, const char (&text)[20])
{
    // The entry: tag 36868, ASCII, count 20, then the offset of the text
    // from the TIFF header ("II", 42).
    const char entry[] = {'\x04', '\x90', '\x02', '\x00', '\x14', '\x00', '\x00', '\x00'};
    const std::size_t at = bytes.find(std::string(entry, sizeof entry));
    const std::size_t header = bytes.find(std::string("II*\0", 4));
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(header, std::string::npos);
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | static_cast<unsigned char>(bytes[at + 8 + i]);
    ASSERT_LE(header + offset + 20, bytes.size());
    bytes.replace(header + offset, 20, text, 20);
}

void SetDigitizedOfFile(const std::string& path, const char (&text)[20])
{
    std::string bytes = lvtest::ReadFile(path);
    SetDigitized(bytes, text);
    ASSERT_TRUE(lvtest::WriteFile(path, bytes));
}

// A TIFF of w × h, 8 or 16 bits, each pixel from `pixel` (8-bit values;
// 16-bit files hold v · 257 + a small offset so that their low bytes vary),
// with an orientation field unless `orientation` is 0.
template <class Pixel>
void WriteTiff(const std::string& path, int w, int h, int bits, Pixel pixel, int orientation = 0)
{
    FTiffLineWriter writer(Url(path).GetUnicodeString(), false);
    writer.SetDimensions(w, h, bits == 16 ? FPixelClass48RGB::Type() : FPixelClass24RGB::Type());
    FPropList props(nullptr, "props");
    props.AddPropPair("rpSoftware", "Other Program 2");
    writer.WriteProperties(&props);
    if (orientation != 0)
        writer.WriteOrientation(orientation);
    std::vector<std::uint16_t> row16(std::size_t(w) * 3);
    std::vector<std::uint8_t> row8(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const Rgb p = pixel(x, y);
            const int v[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c)
            {
                row8[std::size_t(x) * 3 + c] = static_cast<std::uint8_t>(v[c]);
                row16[std::size_t(x) * 3 + c] = static_cast<std::uint16_t>(std::min(65535, v[c] * 257 + 7));
            }
        }
        if (bits == 16)
            writer.WriteLine(row16.data(), FPixelClass48RGB::Type());
        else
            writer.WriteLine(row8.data(), FPixelClass24RGB::Type());
    }
    writer.Finish();
}

Rgb Gradient(int x, int y)
{
    return {(x * 3 + y) % 256, (y * 5) % 256, (x * 2 + 40) % 256};
}

// --- Reading the outputs back ---

struct Decoded
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb At(int x, int y) const
    {
        const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Decoded DecodeJpeg(const std::string& path)
{
    const lvtest::DecodedImage image = lvtest::DecodeDirect(lvtest::ReadFileBytes(path));
    EXPECT_TRUE(image.pixels.empty() || image.components == 3) << path << " is no RGB picture";
    if (image.components != 3)
        return {};
    return {image.width, image.height, image.pixels};
}

struct Tiff
{
    int width = 0, height = 0, bits = 0, compression = 0, orientation = 0;
    std::vector<std::uint16_t> samples;  // every sample of every row
};

Tiff ReadTiff(const std::string& path)
{
    Tiff t;
    const tifftest::DirectTiff tif(path);
    if (!tif.IsOpen())
        return t;
    t.width = static_cast<int>(std::max(tif.Long(TIFFTAG_IMAGEWIDTH), 0L));
    t.height = static_cast<int>(std::max(tif.Long(TIFFTAG_IMAGELENGTH), 0L));
    t.bits = static_cast<int>(std::max(tif.Short(TIFFTAG_BITSPERSAMPLE), 0L));
    t.compression = static_cast<int>(std::max(tif.Short(TIFFTAG_COMPRESSION), 0L));
    t.orientation = static_cast<int>(std::max(tif.Short(TIFFTAG_ORIENTATION), 0L));
    for (int y = 0; y < t.height; ++y)
    {
        const std::vector<unsigned char> line = tif.Row(static_cast<std::uint32_t>(y));
        if (line.empty())
            break;
        for (int i = 0; i < t.width * 3; ++i)
            t.samples.push_back(t.bits == 16 ? reinterpret_cast<const std::uint16_t*>(line.data())[i] : line[i]);
    }
    return t;
}

// The standard output of a shell command.
std::string Tool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Luma(Rgb p)
{
    return (p.r * 3 + p.g * 6 + p.b) / 10;
}

// The luminance quantisation table (natural order) of a JPEG file's first DQT.
std::vector<int> LuminanceTable(const std::string& path)
{
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    const std::string b = lvtest::ReadFile(path);
    for (std::size_t i = 2; i + 4 < b.size();)
    {
        if (static_cast<unsigned char>(b[i]) != 0xFF)
            return {};
        const unsigned code = static_cast<unsigned char>(b[i + 1]);
        const std::size_t length = (std::size_t(static_cast<unsigned char>(b[i + 2])) << 8) |
                                   static_cast<unsigned char>(b[i + 3]);
        if (code == 0xDB && static_cast<unsigned char>(b[i + 4]) == 0x00 && i + 4 + 65 <= b.size())
        {
            std::vector<int> natural(64);
            for (int k = 0; k < 64; ++k)
                natural[kZigzag[k]] = static_cast<unsigned char>(b[i + 5 + k]);
            return natural;
        }
        i += 2 + length;
    }
    return {};
}

// --- The road ---

class ImageSavingJTRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        m_previousPool = ImageSavingRoad::SetPoolFunction([this] { return &pool; });
        mkdir(Out("").c_str(), 0755);
        RequestScript props;
        props.imageProps = {{u"COLS", u"64"}, {u"ROWS", u"48"}};
        scripted.Script(Request::kRequestProperties, props);
    }
    void TearDown() override
    {
        road.reset();
        ImageSavingRoad::SetPoolFunction(std::move(m_previousPool));
        ImageSavingRoad::SetJTWriteFunction({});
        ImageSavingRoad::SetJTFirstWriteOtherDepth(false);
    }

    std::string In(const std::string& name) const { return folder.Path() + "/" + name; }
    std::string Out(const std::string& name) const { return folder.Path() + "/out/" + name; }

    NotingSavingRoad& Road()
    {
        if (!road)
        {
            road = std::make_unique<NotingSavingRoad>();
            road->setSharedEngine(&mainWindow.engine);
        }
        return *road;
    }

    struct Options
    {
        int format = 0, size = 0, space = 0, quality = 10, mode = 0;
        std::optional<FIPSettings> custom;
    };
    // A batch as the main window starts it, run to its end.
    bool Batch(const std::vector<std::string>& paths, const Options& o)
    {
        NotingSavingRoad& r = Road();
        r.setSaveImageList(paths);
        r.setSaveFormat(o.format);
        r.setOutputImageSize(o.size);
        r.setColorSpace(o.space);
        r.setJPEGQuality(o.quality);
        r.setOUtputDirPath(Out(""));
        r.setAdjustMode(o.mode);
        r.setAdjustSettings(nullptr);
        r.setAdjustNoiseSettings(nullptr);
        r.setFilterValues(nullptr);
        if (o.custom)
            r.setCustomSettings(*o.custom);
        return Run();
    }
    // A review window's save-as of one file with its chain values.
    bool SaveAs(const std::string& source, const std::string& output, float rotation, int format = 0)
    {
        NotingSavingRoad& r = Road();
        r.setSaveImageList({source});
        r.setSaveFormat(format);
        r.setOutputImageSize(0);
        r.setColorSpace(0);
        r.setJPEGQuality(10);
        r.setOutputFilePath(output);
        r.setAdjustMode(0);
        FIPSettings working;
        r.setAdjustSettings(&working);
        const float values[9] = {rotation, 0, 0, 1, 0, 1, 0, 0, 1};
        r.setFilterValues(values);
        r.setWhitePointColor(std::nullopt);
        return Run();
    }
    bool Run()
    {
        const int before = notes.completed;
        Road().startSavingAsync();
        return lvtest::RunClockUntil(clock, [&] { return notes.completed > before; });
    }


    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::FakeMainWindow mainWindow;
    lvtest::ScriptedManager scripted;
    lvtest::SavingNotes notes;
    FIPManager& pool = scripted;
    std::unique_ptr<NotingSavingRoad> road;

private:
    ImageSavingRoad::PoolFunction m_previousPool;
};

TEST(ImageSavingJTRules, SoftwareIsTheGetInfoTextBeforeItsFirstComma)
{
    EXPECT_EQ(ImageSavingRoad::SoftwareText("LumiVane 1.2, Copyright 2026"), "LumiVane 1.2");
    EXPECT_EQ(ImageSavingRoad::SoftwareText("a,b,c"), "a");
    EXPECT_EQ(ImageSavingRoad::SoftwareText("No comma here"), "No comma here");
    EXPECT_EQ(ImageSavingRoad::SoftwareText(""), "");
    EXPECT_EQ(ImageSavingRoad::SoftwareText(FBundle::GetInfoString()), "LumiVane " + FBundle::Version());
}

// A portrait stored on its side with orientation 6, from a JPEG and from a
// TIFF source: the batch and the review window's save alike write the
// picture as the windows show it, upright, with orientation 1 in the JPEG's
// EXIF and the TIFF's field, so that a viewer that applies the orientation
// and one that does not both show it as the windows did. A review window's
// quarter turn turns the upright picture once more.
TEST_F(ImageSavingJTRoadTest, BothRoadsWriteThePictureUprightWithOrientationOne)
{
    WriteArrowJpeg(In("arrow.jpg"), 6);
    WriteTiff(In("tarrow.tif"), 64, 48, 8, ArrowPixel, 6);
    ASSERT_EQ(Tool("exiftool -s3 -n -Orientation " + Quote(In("arrow.jpg"))), "6\n");
    ASSERT_EQ(ReadTiff(In("tarrow.tif")).orientation, 6);
    // The stored arrow points left; upright (a quarter turn clockwise) it
    // points up.
    const auto arrowUp = [](const Decoded& d) {
        return d.width == 48 && d.height == 64 && Luma(d.At(29, 6)) < 80 && Luma(d.At(17, 6)) < 80 &&
               Luma(d.At(29, 58)) > 150 && Luma(d.At(17, 58)) > 150;
    };
    const auto tiffArrowUp = [](const Tiff& t) {
        const auto luma = [&](int x, int y) { return int(t.samples[(std::size_t(y) * t.width + x) * 3 + 1]); };
        return t.width == 48 && t.height == 64 && luma(29, 6) < 80 && luma(29, 58) > 150;
    };
    for (const char* source : {"arrow.jpg", "tarrow.tif"})
    {
        SCOPED_TRACE(source);
        const std::string base = std::string(source).substr(0, std::string(source).find('.'));
        Options jpeg;
        ASSERT_TRUE(Batch({In(source)}, jpeg));
        EXPECT_EQ(Tool("exiftool -s3 -n -Orientation " + Quote(Out(base + ".jpg"))), "1\n");
        EXPECT_TRUE(arrowUp(DecodeJpeg(Out(base + ".jpg")))) << "a batch writes the picture upright";

        Options tiff;
        tiff.format = 1;
        ASSERT_TRUE(Batch({In(source)}, tiff));
        const Tiff written = ReadTiff(Out(base + ".tif"));
        EXPECT_EQ(written.orientation, 1);
        EXPECT_TRUE(tiffArrowUp(written));
        EXPECT_EQ(Tool("exiftool -s3 -n -IFD0:Orientation " + Quote(Out(base + ".tif"))), "1\n");

        // The review window's save, unturned and turned right once.
        ASSERT_TRUE(SaveAs(In(source), Out(base + "-same.jpg"), 0.0f));
        EXPECT_TRUE(arrowUp(DecodeJpeg(Out(base + "-same.jpg"))));
        EXPECT_EQ(Tool("exiftool -s3 -n -Orientation " + Quote(Out(base + "-same.jpg"))), "1\n");
        ASSERT_TRUE(SaveAs(In(source), Out(base + "-turned.jpg"), 270.0f));
        EXPECT_EQ(Tool("exiftool -s3 -n -Orientation " + Quote(Out(base + "-turned.jpg"))), "1\n");
        const Decoded turned = DecodeJpeg(Out(base + "-turned.jpg"));
        ASSERT_EQ(turned.width, 64);
        ASSERT_EQ(turned.height, 48);
        // Turned right from upright, the arrow points right.
        EXPECT_LT(Luma(turned.At(57, 29)), 80);
        EXPECT_LT(Luma(turned.At(57, 17)), 80);
        EXPECT_GT(Luma(turned.At(5, 29)), 150);
        EXPECT_GT(Luma(turned.At(5, 17)), 150);
    }
    EXPECT_TRUE(Road().failedFiles().empty());
}

// When the picture was digitised is the source's, in JPEG and 8- and
// 16-bit TIFF outputs, from JPEG and TIFF sources (a TIFF of another program
// too, whose EXIF directory holds no EXIF version, as libtiff writes it); the
// file's own time of change is the save's.
TEST_F(ImageSavingJTRoadTest, ASaveKeepsWhenTheSourceWasDigitised)
{
    WriteArrowJpeg(In("dated.jpg"), 1);
    SetDigitizedOfFile(In("dated.jpg"), "2019:05:04 10:20:30");
    WriteTiff(In("tdated.tif"), 64, 48, 8, ArrowPixel);
    SetDigitizedOfFile(In("tdated.tif"), "2018:11:12 07:08:09");
    tifftest::ForeignTiff foreign;
    foreign.width = 64;
    foreign.height = 48;
    foreign.rowsPerStrip = 48;
    foreign.iso = 200;
    foreign.exposureTime = 0.01;
    foreign.digitized = "2017:02:03 04:05:06";
    ASSERT_TRUE(tifftest::WriteForeignTiff(In("fdated.tif"), foreign));
    const struct
    {
        const char* source;
        const char* digitized;
    } sources[] = {{"dated.jpg", "2019:05:04 10:20:30\n"},
                   {"tdated.tif", "2018:11:12 07:08:09\n"},
                   {"fdated.tif", "2017:02:03 04:05:06\n"}};
    for (const auto& s : sources)
    {
        ASSERT_EQ(Tool("exiftool -s3 -CreateDate " + Quote(In(s.source))), s.digitized) << s.source;
        const std::string base = std::string(s.source).substr(0, std::string(s.source).find('.'));
        for (int format : {0, 1, 2})
        {
            Options o;
            o.format = format;
            ASSERT_TRUE(Batch({In(s.source)}, o));
            const std::string out = Out(base + (format == 0 ? ".jpg" : ".tif"));
            EXPECT_EQ(Tool("exiftool -s3 -CreateDate " + Quote(out)), s.digitized)
                << s.source << " to " << out << " in format " << format;
        }
    }
    // The foreign file's other EXIF facts come along.
    EXPECT_EQ(Tool("exiftool -s3 -ISO -ExposureTime " + Quote(Out("fdated.tif"))), "200\n1/100\n");
}

// A flat picture stays flat up to its edges through the Lanczos scaling and
// the sharpening, whose windows find nothing beyond the picture: its first
// and last rows and columns within a level of its inside in JPEG, 8- and
// 16-bit TIFF, at every output size.
TEST_F(ImageSavingJTRoadTest, AFlatPictureKeepsItsEdgesAsBrightAsItsInside)
{
    const Rgb colour{150, 120, 90};
    WriteTiff(In("flat.tif"), 64, 48, 8, [&](int, int) { return colour; });
    FIPSettings sharper;
    sharper.m_fSharpness = 3.0;
    for (int size : {0, 1, 2})
        for (int format : {0, 1, 2})
        {
            SCOPED_TRACE(testing::Message() << "size " << size << ", format " << format);
            Options o;
            o.size = size;
            o.format = format;
            o.mode = 2;
            o.custom = sharper;
            ASSERT_TRUE(Batch({In("flat.tif")}, o));
            Decoded d;
            if (format == 0)
                d = DecodeJpeg(Out("flat.jpg"));
            else
            {
                const Tiff t = ReadTiff(Out("flat.tif"));
                d.width = t.width;
                d.height = t.height;
                for (std::uint16_t v : t.samples)
                    d.rgb.push_back(static_cast<std::uint8_t>(t.bits == 16 ? (v + 128) / 257 : v));
            }
            ASSERT_GT(d.width, 16);
            ASSERT_GT(d.height, 16);
            const auto mean = [&](int left, int top, int right, int bottom, int c) {
                double sum = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        sum += d.rgb[(std::size_t(y) * d.width + x) * 3 + c];
                return sum / (double(right - left) * (bottom - top));
            };
            const int w = d.width, h = d.height;
            for (int c = 0; c < 3; ++c)
            {
                const double inside = mean(8, 8, w - 8, h - 8, c);
                for (int k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(mean(0, k, w, k + 1, c), inside, 1.0) << "row " << k << ", channel " << c;
                    EXPECT_NEAR(mean(0, h - 1 - k, w, h - k, c), inside, 1.0) << "row " << h - 1 - k << ", channel " << c;
                    EXPECT_NEAR(mean(k, 0, k + 1, h, c), inside, 1.0) << "column " << k << ", channel " << c;
                    EXPECT_NEAR(mean(w - 1 - k, 0, w - k, h, c), inside, 1.0) << "column " << w - 1 - k << ", channel " << c;
                }
            }
        }
}

TEST_F(ImageSavingJTRoadTest, TheQualityLevelReachesLibjpegAsItsPercentage)
{
    WriteArrowJpeg(In("q.jpg"), 1);
    const struct
    {
        int level;
        int library;
    } cases[] = {{10, 92}, {0, 50}, {12, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        Options o;
        o.quality = c.level;
        ASSERT_TRUE(Batch({In("q.jpg")}, o));
        EXPECT_EQ(LuminanceTable(Out("q.jpg")), lvtest::LibraryLuminanceTable(c.library));
    }
}

TEST_F(ImageSavingJTRoadTest, DepthsFollowTheFormatAndTheRewriteConvertsThroughTheSeam)
{
    WriteArrowJpeg(In("eight.jpg"), 1);
    WriteTiff(In("sixteen.tif"), 65, 49, 16, Gradient);
    FIPSettings contrast;
    contrast.m_fContrast = 1.0;
    const struct
    {
        const char* source;
        const char* output;
        int format;
        std::optional<FIPSettings> custom;
        int bits;
        bool to16, to8;
    } cases[] = {
        {"eight.jpg", "eight.tif", 2, std::nullopt, 16, true, false},
        {"sixteen.tif", "sixteen.tif", 1, std::nullopt, 8, false, true},
        {"sixteen.tif", "sixteen.tif", 2, contrast, 16, true, false},
    };
    for (bool seam : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.source << " as " << c.format << (seam ? " through the seam" : ""));
            ImageSavingRoad::SetJTFirstWriteOtherDepth(seam);
            // The flags as the first write finds them.
            bool to16 = false, to8 = false;
            bool noted = false;
            ImageSavingRoad::SetJTWriteFunction([&](FImageDestination& destination) {
                if (!noted)
                {
                    noted = true;
                    to16 = Road()._should8to16;
                    to8 = Road()._should16to8;
                }
                return destination.Finalize();
            });
            Options o;
            o.format = c.format;
            o.mode = c.custom ? 2 : 0;
            o.custom = c.custom;
            ASSERT_TRUE(Batch({In(c.source)}, o));
            EXPECT_EQ(to16, c.to16);
            EXPECT_EQ(to8, c.to8);
            const std::string info = Tool("tiffinfo " + Quote(Out(c.output)));
            EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits)), std::string::npos) << info;
            const Tiff t = ReadTiff(Out(c.output));
            ASSERT_EQ(t.bits, c.bits);
            ASSERT_FALSE(t.samples.empty());
            if (c.bits == 16)
            {
                // The conversion widens by a shift (low bytes 0); a 16-bit
                // rendering does not.
                bool lowBytesZero = true;
                for (std::uint16_t v : t.samples)
                    lowBytesZero = lowBytesZero && (v & 0xFF) == 0;
                EXPECT_EQ(lowBytesZero, seam);
            }
            for (const std::string& name : lvtest::ListNames(Out("")))
                EXPECT_EQ(name.find(".lvtmp-"), std::string::npos) << name;
        }
    EXPECT_TRUE(Road().failedFiles().empty());
}

TEST_F(ImageSavingJTRoadTest, OutputSizesScaleThroughLanczosAndSizeZeroAddsNoStep)
{
    WriteArrowJpeg(In("small.jpg"), 1);
    WriteTiff(In("odd.tif"), 65, 49, 8, Gradient);
    Options doubled;
    doubled.size = 2;
    ASSERT_TRUE(Batch({In("small.jpg")}, doubled));
    const Decoded big = DecodeJpeg(Out("small.jpg"));
    EXPECT_EQ(big.width, 128);
    EXPECT_EQ(big.height, 96);
    Options half;
    half.size = 1;
    half.format = 1;
    ASSERT_TRUE(Batch({In("odd.tif")}, half));
    const Tiff small = ReadTiff(Out("odd.tif"));
    EXPECT_EQ(small.width, 33);
    EXPECT_EQ(small.height, 25);

    // Size 0 with neutral values: the chain returns its input.
    NotingSavingRoad& r = Road();
    r.setFilterValues(nullptr);
    r._saveScale = 1.0f;
    const auto image = FFilterImage::FromPixels8(4, 4, 3, std::vector<std::uint8_t>(48, 9).data(), 12,
                                                 FImagingColorSpace::SRGB());
    EXPECT_EQ(r.filteredImage(image), image);
    r._saveScale = 0.5f;
    const auto scaled = r.filteredImage(image);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->Extent().width, 2);
    ASSERT_NE(r._scaleFilter(), nullptr);
    EXPECT_EQ(r._scaleFilter()->Name(), "CILanczosScaleTransform");
}

TEST_F(ImageSavingJTRoadTest, EachColourSpaceWritesItsProfileAndTiffsAreUncompressed)
{
    WriteArrowJpeg(In("c.jpg"), 1);
    const struct
    {
        int code;
        int bytes;
        int exif;
    } spaces[] = {{0, 3144, 1}, {1, 552, 65535}, {2, 560, 65535}, {3, 560, 65535}, {4, 940, 65535}};
    for (int format : {0, 1})
        for (const auto& s : spaces)
        {
            SCOPED_TRACE(testing::Message() << "format " << format << " space " << s.code);
            Options o;
            o.format = format;
            o.space = s.code;
            ASSERT_TRUE(Batch({In("c.jpg")}, o));
            const std::string out = Out(format == 0 ? "c.jpg" : "c.tif");
            EXPECT_EQ(Tool("exiftool -b -ICC_Profile " + Quote(out) + " | wc -c"),
                      std::to_string(s.bytes) + "\n");
            EXPECT_EQ(Tool("exiftool -s3 -n -ExifIFD:ColorSpace " + Quote(out)), std::to_string(s.exif) + "\n");
            if (format == 1)
            {
                EXPECT_EQ(ReadTiff(out).compression, COMPRESSION_NONE);
            }
        }
}

TEST_F(ImageSavingJTRoadTest, TheSoftwareTextIsTheProgramsNameAndVersion)
{
    WriteTiff(In("s.tif"), 16, 12, 8, Gradient);
    for (int format : {0, 1})
    {
        Options o;
        o.format = format;
        ASSERT_TRUE(Batch({In("s.tif")}, o));
        EXPECT_EQ(Tool("exiftool -s3 -Software " + Quote(Out(format == 0 ? "s.jpg" : "s.tif"))),
                  "LumiVane " + FBundle::Version() + "\n");
    }
}

TEST_F(ImageSavingJTRoadTest, ModesKeepAdjustOrComputeTheChainValues)
{
    // Mode 0: no step; the 8-bit sRGB pixels come back within 1.
    WriteTiff(In("plain.tif"), 65, 49, 8, Gradient);
    Options keep;
    keep.format = 1;
    ASSERT_TRUE(Batch({In("plain.tif")}, keep));
    const Tiff in = ReadTiff(In("plain.tif"));
    const Tiff out = ReadTiff(Out("plain.tif"));
    ASSERT_EQ(in.samples.size(), out.samples.size());
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_LE(std::abs(int(in.samples[i]) - int(out.samples[i])), 1) << i;

    // Mode 2 with exposure 1 brightens a mid-grey patch.
    WriteTiff(In("grey.tif"), 32, 32, 8, [](int, int) { return Rgb{128, 128, 128}; });
    FIPSettings brighter;
    brighter.m_fExposure = 1.0;
    Options custom;
    custom.format = 1;
    custom.mode = 2;
    custom.custom = brighter;
    ASSERT_TRUE(Batch({In("grey.tif")}, custom));
    EXPECT_FLOAT_EQ(Road()._exposureValue, 0.5f);
    const Tiff bright = ReadTiff(Out("grey.tif"));
    ASSERT_FALSE(bright.samples.empty());
    // Half of the setting's 1 EV: linear light times 1.41, 128 becomes about 150.
    EXPECT_GT(bright.samples[16 * 32 * 3 + 16 * 3], 140);

    // Mode 1: the automatic values of an ARGB rendering of the unadjusted
    // image; a uniform 128 picture gets the worked values.
    WriteTiff(In("uniform.tif"), 200, 200, 8, [](int, int) { return Rgb{128, 128, 128}; });
    Options automatic;
    automatic.format = 1;
    automatic.mode = 1;
    ASSERT_TRUE(Batch({In("uniform.tif")}, automatic));
    const NotingSavingRoad& r = Road();
    ASSERT_EQ(r._jtImgNonFilteredBuf.size(), 200u * 200u * 4u);
    EXPECT_EQ(r._jtImgNonFilteredBuf[0], 255) << "alpha first";
    EXPECT_EQ(r._jtImgNonFilteredBuf[1], 128);
    EXPECT_EQ(r._jtImgNonFilteredBuf[200 * 200 * 4 - 1], 128);
    EXPECT_NEAR(r._exposureValue, 0.5 * -0.1, 1e-6);
    EXPECT_NEAR(r._contrastValue, std::pow(2.0, 0.25 * 0.7), 1e-6);
    EXPECT_NEAR(r._shadowValue, 0.5 * -0.45, 1e-6);
    EXPECT_NEAR(r._highlightValue, 0.25 * 0.6, 1e-6);
    EXPECT_NEAR(r._saturationValue, 0.5 * 0.35 + 1.0, 1e-6);
    EXPECT_TRUE(r.failedFiles().empty());
}

TEST_F(ImageSavingJTRoadTest, ACameraJpegIsSaved)
{
    lvtest::CameraStandIn cameraClass;
    mkdir(In("camera").c_str(), 0755);
    WriteArrowJpeg(In("camera/CAM_0001.jpg"), 1);
    const std::u16string folderURL = cameraClass.URL(In("camera"));
    const std::string path = std::string(folderURL.begin(), folderURL.end()) + "/CAM_0001.jpg";
    ASSERT_EQ(path.rfind("camera://", 0), 0u);
    ASSERT_TRUE(Batch({path}, Options{}));
    EXPECT_TRUE(Road()._isCameraImage);
    EXPECT_EQ(DecodeJpeg(Out("CAM_0001.jpg")).width, 64);
    EXPECT_TRUE(Road().failedFiles().empty());
}

// A failure at the write, at the sync of the new file or at its rename over
// the old one: the old output stays whole, nothing is left beside it, and the
// summary names the file.
TEST_F(ImageSavingJTRoadTest, AFailedWriteSyncOrRenameKeepsTheOldOutputAndTheSummaryNamesTheFile)
{
    using Op = FPlatformFileOps::Operation;
    for (const int step : {0, static_cast<int>(Op::kSync), static_cast<int>(Op::kReplace)})
    {
        SCOPED_TRACE(step);
        WriteArrowJpeg(In("photo.jpg"), 1);
        ASSERT_TRUE(lvtest::WriteFile(Out("photo.jpg"), "old picture"));
        // The file is written whole, then reported as failed.
        if (step == 0)
            ImageSavingRoad::SetJTWriteFunction([](FImageDestination& destination) {
                destination.Finalize();
                return false;
            });
        FPlatformFileOps::ScopedFaultForTesting fault(
            [step](Op op, const std::string&) { return step != 0 && static_cast<int>(op) == step ? EIO : 0; });
        lvtest::AlertResponder answers;
        answers.Answer(ImageSavingRoad::kOverwriteYes);
        ASSERT_TRUE(Batch({In("photo.jpg")}, Options{}));
        EXPECT_EQ(lvtest::ReadFile(Out("photo.jpg")), "old picture");
        EXPECT_EQ(lvtest::ListNames(Out("")), (std::vector<std::string>{"photo.jpg"})) << "no temporary file";
        EXPECT_EQ(Road().failedFiles(), (std::vector<std::string>{"photo.jpg"}));
        const auto seen = answers.Alerts();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].request.message, FLocalizedString::Get("SaveFailedTitle"));
        EXPECT_EQ(seen[1].request.informative, u"photo.jpg: " + FLocalizedString::Get("ErrorFileUnwritable"));
        ImageSavingRoad::SetJTWriteFunction({});
    }
}

// A JPEG or TIFF source meets a full disk when its output is synced: the
// run stops there, says how many pictures were saved, and leaves nothing
// half written.
TEST_F(ImageSavingJTRoadTest, AFullDiskStopsTheRunWithTheCount)
{
    using Op = FPlatformFileOps::Operation;
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
        WriteArrowJpeg(In(name), 1);
    // Room for one picture.
    const std::string first = Out("one.jpg");
    FPlatformFileOps::ScopedFaultForTesting fault(
        [&](Op op, const std::string&) { return op == Op::kSync && lvtest::Exists(first) ? ENOSPC : 0; });
    lvtest::AlertResponder answers;
    ASSERT_TRUE(Batch({In("one.jpg"), In("two.jpg"), In("three.jpg")}, Options{}));
    EXPECT_EQ(lvtest::ListNames(Out("")), (std::vector<std::string>{"one.jpg"})) << "no temporary file, no later output";
    EXPECT_EQ(Road().savedCount(), 1);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Alerts()[0].request.message, u"The disk is full: 1 of 3 pictures was saved.");
}

// The depth rewrite reaches its place by the safe replacement too: when its
// sync or its placing fails, the file stays as first written, nothing is
// left beside it, and the summary names the file, which is not in the depth
// asked for.
TEST_F(ImageSavingJTRoadTest, AFailedDepthRewriteKeepsTheFirstFileAndTheSummaryNamesIt)
{
    using Op = FPlatformFileOps::Operation;
    WriteArrowJpeg(In("eight.jpg"), 1);
    ImageSavingRoad::SetJTFirstWriteOtherDepth(true);
    for (const Op step : {Op::kSync, Op::kReplace})
    {
        SCOPED_TRACE(step == Op::kSync ? "sync" : "placing");
        std::atomic<int> seen{0};
        // The first write's step passes; the rewrite's fails.
        FPlatformFileOps::ScopedFaultForTesting fault(
            [&seen, step](Op op, const std::string&) { return op == step && ++seen == 2 ? EIO : 0; });
        lvtest::AlertResponder answers;
        answers.Answer(ImageSavingRoad::kOverwriteYes);
        Options o;
        o.format = 2;
        ASSERT_TRUE(Batch({In("eight.jpg")}, o));
        EXPECT_EQ(seen.load(), 2) << "the rewrite was made";
        EXPECT_EQ(ReadTiff(Out("eight.tif")).bits, 8);
        EXPECT_EQ(lvtest::ListNames(Out("")), (std::vector<std::string>{"eight.tif"})) << "no temporary file";
        EXPECT_EQ(Road().failedFiles(), (std::vector<std::string>{"eight.jpg"}));
    }
}

// What exiftool reads from the EXIF and interoperability directories of a
// file, sorted.
// Lines of text, sorted, each ending in a line feed.
std::string SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string facts;
    for (const std::string& line : lines)
        facts += line + "\n";
    return facts;
}

std::string ExifFacts(const std::string& path)
{
    return SortedLines(Tool("exiftool -s -G1 -n -a -ExifIFD:all -InteropIFD:all " + Quote(path)));
}

// `facts` with what every EXIF directory holds where they lack it: the
// versions, and for a JPEG the components' order.
std::string WithRequiredFacts(const std::string& facts, bool jpeg)
{
    std::string all = facts;
    const auto add = [&all](const char* name, const std::string& line) {
        if (all.find(std::string("[ExifIFD]       ") + name) == std::string::npos)
            all += line;
    };
    add("ExifVersion", "[ExifIFD]       ExifVersion                     : 0220\n");
    add("FlashpixVersion", "[ExifIFD]       FlashpixVersion                 : 0100\n");
    if (jpeg)
        add("ComponentsConfiguration", "[ExifIFD]       ComponentsConfiguration         : 1 2 3 0\n");
    return SortedLines(all);
}

// The properties our readers make of a saved JPEG or TIFF file.
std::unique_ptr<FPropList> ReadBack(const std::string& path)
{
    auto list = std::make_unique<FPropList>(nullptr, "ImageProps");
    if (path.size() > 4 && path.substr(path.size() - 4) == ".tif")
        FTiffImageReader(Url(path).GetUnicodeString()).ReadProperties(list.get());
    else
        FJPEGImageReader(Url(path).GetUnicodeString()).ReadProperties(list.get());
    return list;
}

// A JPEG of another camera saved again, as a JPEG and as a TIFF: the saved
// file holds the EXIF entries the source held, with the same values, and
// none made up (an outside reader and our reader agree), so the review
// window's information line reads as the source's. The saved picture's own
// facts are always there: its size and colour space, in Adobe RGB with the
// interoperability index "R03"; a picture without EXIF facts gets these
// alone, and no blank Make or Model.
TEST_F(ImageSavingJTRoadTest, ASourcesExifFactsAreCarriedOverAndNoneMadeUp)
{
    using namespace exif_test;
    const std::string ownSRGB = "[ExifIFD]       ColorSpace                      : 1\n"
                                "[ExifIFD]       ExifImageHeight                 : 48\n"
                                "[ExifIFD]       ExifImageWidth                  : 64\n";
    const std::string ownAdobe = "[ExifIFD]       ColorSpace                      : 65535\n"
                                 "[ExifIFD]       ExifImageHeight                 : 48\n"
                                 "[ExifIFD]       ExifImageWidth                  : 64\n"
                                 "[InteropIFD]    InteropIndex                    : R03\n";
    const struct
    {
        const char* what;
        std::vector<TestEntry> exif; // none: IFD0 without an EXIF directory
        int space;                   // the save's colour space
        std::string facts;           // what exiftool reads in the saved file; empty: the source's
    } cases[] = {
        {"another camera's shot",
         {Rational(33434, 1, 125), Rational(33437, 56, 10), Short(34855, 200), Raw(36864, kExifUndefined, 4, "0230"),
          Ascii(36867, "2024:05:06 07:08:09"), Rational(37386, 35, 1), Short(40961, 1), Short(40962, 64),
          Short(40963, 48)},
         0,
         ""},
        {"a picture without EXIF facts", {}, 0, ownSRGB},
        {"a picture without EXIF facts in Adobe RGB", {}, 2, ownAdobe},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const int format : {0, 1})
        {
            // A name of its own for each source: no overwrite question.
            const std::string name = "shot" + std::to_string(++n);
            SCOPED_TRACE(testing::Message() << c.what << (format == 0 ? " as a JPEG" : " as a TIFF"));
            TestBlock block(true);
            if (c.exif.empty())
                block.Directory({Ascii(271, "Other Maker")});
            else
            {
                const std::size_t ifd0 = block.Directory({Ascii(271, "Other Maker"), Long(34665, 0)});
                const std::size_t dir = block.Directory(c.exif);
                block.Put32(block.ValueField(ifd0, 1), static_cast<std::uint32_t>(dir));
            }
            WriteArrowJpegWithExif(In(name + ".jpg"), block);
            Options o;
            o.format = format;
            o.space = c.space;
            ASSERT_TRUE(Batch({In(name + ".jpg")}, o));
            const std::string saved = Out(name + (format == 0 ? ".jpg" : ".tif"));
            ASSERT_TRUE(Road().failedFiles().empty());

            const std::unique_ptr<FPropList> source = ReadBack(In(name + ".jpg"));
            const std::unique_ptr<FPropList> back = ReadBack(saved);
            const auto sourceExif = ExifCarriedEntries::Read(*source, ExifCarriedEntries::kExifKey);
            const auto savedExif = ExifCarriedEntries::Read(*back, ExifCarriedEntries::kExifKey);
            ASSERT_TRUE(savedExif);
            if (c.facts.empty())
            {
                // The source's entries as they were, and only those that
                // every EXIF directory holds besides.
                ASSERT_TRUE(sourceExif);
                const auto& out = savedExif->Entries();
                for (const auto& entry : sourceExif->Entries())
                    EXPECT_NE(std::find_if(out.begin(), out.end(),
                                           [&entry](const auto& e) {
                                               return e.tag == entry.tag && e.type == entry.type &&
                                                      e.count == entry.count && e.value == entry.value;
                                           }),
                              out.end())
                        << entry.tag;
                for (const auto& entry : savedExif->Entries())
                    EXPECT_TRUE(sourceExif->Holds(entry.tag) || entry.tag == 40960 ||
                                (entry.tag == 37121 && format == 0))
                        << entry.tag;
            }
            const std::string facts = ExifFacts(In(name + ".jpg"));
            EXPECT_EQ(facts.find("[ExifIFD]") != std::string::npos, !c.exif.empty()) << facts;
            EXPECT_EQ(ExifFacts(saved), WithRequiredFacts(c.facts.empty() ? facts : c.facts, format == 0));
            EXPECT_EQ(Tool("exiftool -s -G1 -IFD0:Make -IFD0:Model " + Quote(saved)),
                      "[IFD0]          Make                            : Other Maker\n");

            // The information line after the name, as the source's.
            const auto afterName = [](const std::u16string& line) { return line.substr(line.find(u' ')); };
            const std::u16string line = afterName(ReviewInfoLine::Build(*back, saved, std::nullopt));
            EXPECT_EQ(line, afterName(ReviewInfoLine::Build(*source, In(name + ".jpg"), std::nullopt)));
            EXPECT_EQ(line.find(u" U "), std::u16string::npos) << std::string(line.begin(), line.end());
            EXPECT_EQ(line.find(u"( )"), std::u16string::npos) << std::string(line.begin(), line.end());
            if (!c.exif.empty())
            {
                EXPECT_NE(line.find(u"ISO200 35 mm"), std::u16string::npos) << std::string(line.begin(), line.end());
            }
        }
}

TEST_F(ImageSavingJTRoadTest, ProgressReadsFiftyThenAHundredAndTheNextFileWaitsForTheWorker)
{
    WriteArrowJpeg(In("a.jpg"), 1);
    WriteArrowJpeg(In("b.jpg"), 1);
    // The first write goes out on the main thread, the rewrite's on the
    // worker: through the seam both run, and each notes the progress.
    ImageSavingRoad::SetJTFirstWriteOtherDepth(true);
    std::mutex mutex;
    std::vector<double> atWrite;
    std::vector<bool> savingAtWrite;
    ImageSavingRoad::SetJTWriteFunction([&](FImageDestination& destination) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            atWrite.push_back(Road()._progressValue.load());
            savingAtWrite.push_back(Road()._aFileSaving.load());
        }
        // The rewrite takes its time: the main thread goes on meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return destination.Finalize();
    });
    Options o;
    o.format = 2;
    ASSERT_TRUE(Batch({In("a.jpg"), In("b.jpg")}, o));
    EXPECT_EQ(atWrite, (std::vector<double>{0.0, 50.0, 0.0, 50.0}));
    // The first write on the main thread, the rewrite on the worker.
    EXPECT_EQ(savingAtWrite, (std::vector<bool>{false, true, false, true}));
    // The bar shows the run: the first file fills its first half (with at
    // most a glimpse of a quarter while the worker rewrites) once its worker
    // has ended, the second file the other half; the run's end empties it.
    std::vector<double> seen;
    for (double v : Road().bars)
        if (v != 25.0 && v != 75.0 && (seen.empty() || seen.back() != v))
            seen.push_back(v);
    if (!seen.empty() && seen.front() == 0.0)
        seen.erase(seen.begin());
    EXPECT_EQ(seen, (std::vector<double>{50.0, 100.0, 0.0}));
    EXPECT_EQ(Road().indexTexts, (std::vector<std::string>{"1 / 2", "2 / 2", ""}));
    EXPECT_EQ(ReadTiff(Out("a.tif")).bits, 16);
}
} // namespace
