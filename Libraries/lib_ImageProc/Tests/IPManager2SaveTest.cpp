// Saves end to end: a manager hands its save requests to the built-in save
// manager, which develops the K7R fixtures through the manager's own state
// machine and writes TIFF and JPEG files that outside tools read.
#include "IPManager2.h"

#include "FIPEngine2.h"
#include "FIPManagerRequest.h"
#include "FJPEGImageReader.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "GatedStorage.h"
#include "ICCProfiles.h"
#include "K7RCalibration.h"
#include "K7RRecipe.h"
#include "LCMSTransform.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kSaveTimeout = 120.0;

class IPManager2Save : public DevelopTest
{
protected:
    // A save of the whole `cols` x `rows` image of `url` into `name`.
    void Fill(FIPManagerRequest& r, const FUnicodeStr& url, const std::string& name, FIPManagerRequest::FileKind kind,
              FIPManagerRequest::OutputFormat format, FColorSpace space, int cols = 320, int rows = 240)
    {
        r.Clear();
        FillSaveRequest(r, url, URL(name), kind, format, space, cols, rows);
        r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    }

    FAsync::State Run(FIPManagerRequest& r, std::vector<double>* progress = nullptr)
    {
        m_Manager.Request(&r);
        EXPECT_TRUE(RunToCompletion(m_Manager, r, kSaveTimeout, progress));
        return r.m_Async.m_eState.load();
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(Native(name)); }

    std::vector<uint8_t> TiffProfile(const std::string& name) const { return TiffICCProfile(Native(name)); }

    FIPEngine2& Engine() { return *dynamic_cast<FIPEngine2*>(m_Manager.GetEngine()); }

    IPManager2 m_Manager;
};

template <std::size_t N>
std::vector<uint8_t> Profile(const std::array<uint8_t, N>& a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

// A raw file with a dark frame whose developed image is 216 x 1152: three
// strips.
constexpr int kTallCols = 216;
constexpr int kTallRows = 1152;
K7RRecipe TallRecipe()
{
    K7RRecipe recipe = K7RRecipe::Bench(kTallCols + 16, kTallRows + 16);
    recipe.darkFrame = true;
    return recipe;
}
}  // namespace

TEST_F(IPManager2Save, AnExifJpegOfTheBasicFixture)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest save;
    Fill(save, url, "basic.jpg", FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    std::vector<double> progress;
    ASSERT_EQ(Run(save, &progress), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(save.m_Async.m_fProgress.load(), 1.0);
    // 1.0 only at the end; never backwards.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);

    const std::string path = Quote(Native("basic.jpg"));
    EXPECT_EQ(RunTool("djpeg " + path + " | head -c 11").out, "P6\n320 240\n");
    const std::vector<uint8_t> file = ReadFileBytes(Native("basic.jpg"));
    const std::string icc = "ICC_PROFILE";
    EXPECT_EQ(std::search(file.begin(), file.end(), icc.begin(), icc.end()), file.end());
    const ToolResult thumbnail = RunTool("exiftool -b -ThumbnailImage " + path + " | djpeg | head -c 11");
    int cols = 0, rows = 0;
    ASSERT_EQ(std::sscanf(thumbnail.out.c_str(), "P6\n%d %d", &cols, &rows), 2) << thumbnail.out;
    EXPECT_LE(cols, 160);
    EXPECT_LE(rows, 160);
    EXPECT_EQ(cols, 160);
}

namespace
{
// A 24-bit RGB picture, rows without padding.
struct RgbPicture
{
    int cols = 0;
    int rows = 0;
    std::vector<uint8_t> rgb;
};

RgbPicture Decode(FJPEGImageReader& reader)
{
    RgbPicture picture;
    FPixmap::Type type = 0;
    reader.GetDimensions(picture.cols, picture.rows, type);
    picture.rgb.resize(std::size_t(picture.cols) * std::size_t(picture.rows) * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(picture.rgb.data(), picture.cols, picture.rows, 0);
    reader.ReadImage(pixmap);
    return picture;
}

// The main image of a TIFF file, turned from `space` into sRGB.
RgbPicture TiffInSRGB(const FUnicodeStr& url, FColorSpace space)
{
    FTiffImageReader reader(url.GetUnicodeString());
    RgbPicture picture;
    FPixmap::Type type = 0;
    reader.GetDimensions(picture.cols, picture.rows, type);
    picture.rgb.resize(std::size_t(picture.cols) * std::size_t(picture.rows) * 3);
    for (int y = 0; y < picture.rows; ++y)
        reader.ReadImageLine(y, &picture.rgb[std::size_t(y) * picture.cols * 3], FPixelClass24RGB::Type());
    cmsHTRANSFORM transform = FPixelProc2::GetLCMSTransform(space, TYPE_RGB_8, kColorSpaceSRGB, TYPE_RGB_8);
    EXPECT_NE(transform, nullptr);
    if (transform != nullptr)
        cmsDoTransform(transform, picture.rgb.data(), picture.rgb.data(), cmsUInt32Number(picture.rgb.size() / 3));
    return picture;
}

// The thumbnail resource a TIFF file carries in its image resource block:
// uncompressed BGR rows after a 28-byte header.
RgbPicture TiffThumbnail(const std::string& path)
{
    RgbPicture picture;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return picture;
    uint32_t size = 0;
    const uint8_t* block = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &size, &block) == 1)
    {
        auto be32 = [&](uint32_t at) {
            return (uint32_t(block[at]) << 24) | (uint32_t(block[at + 1]) << 16) | (uint32_t(block[at + 2]) << 8) |
                   block[at + 3];
        };
        // "8BIM", the resource number, an empty name padded to two bytes, the
        // data size, then the data.
        if (size >= 40 && std::memcmp(block, "8BIM", 4) == 0 && block[4] == 0x04 && block[5] == 0x09 &&
            be32(12) == 0)
        {
            picture.cols = int(be32(16));
            picture.rows = int(be32(20));
            const uint32_t rowBytes = be32(24);
            if (40 + uint64_t(rowBytes) * uint32_t(picture.rows) <= size)
            {
                for (int y = 0; y < picture.rows; ++y)
                {
                    for (int x = 0; x < picture.cols; ++x)
                    {
                        const uint8_t* bgr = block + 40 + std::size_t(y) * rowBytes + std::size_t(x) * 3;
                        picture.rgb.insert(picture.rgb.end(), {bgr[2], bgr[1], bgr[0]});
                    }
                }
            }
        }
    }
    TIFFClose(tif);
    return picture;
}

// The mean of `thumbnail` less the mean of `image` reduced to the
// thumbnail's size by averaging, per channel.
std::array<double, 3> MeanDifference(const RgbPicture& thumbnail, const RgbPicture& image)
{
    std::array<double, 3> sum{};
    for (int y = 0; y < thumbnail.rows; ++y)
    {
        const int top = y * image.rows / thumbnail.rows;
        const int bottom = std::max(top + 1, (y + 1) * image.rows / thumbnail.rows);
        for (int x = 0; x < thumbnail.cols; ++x)
        {
            const int left = x * image.cols / thumbnail.cols;
            const int right = std::max(left + 1, (x + 1) * image.cols / thumbnail.cols);
            for (int c = 0; c < 3; ++c)
            {
                double area = 0;
                for (int v = top; v < bottom; ++v)
                    for (int u = left; u < right; ++u)
                        area += image.rgb[(std::size_t(v) * image.cols + u) * 3 + c];
                area /= double((bottom - top) * (right - left));
                sum[c] += thumbnail.rgb[(std::size_t(y) * thumbnail.cols + x) * 3 + c] - area;
            }
        }
    }
    for (double& channel : sum)
        channel /= double(thumbnail.cols) * thumbnail.rows;
    return sum;
}
}  // namespace

// Every reader takes a thumbnail without a profile as sRGB: on the colourful
// fixture it has the colours of the image it stands for, in a JPEG file in
// sRGB and in a TIFF file in Adobe RGB alike (scaling and sharpening differ
// pixel by pixel, not on average).
TEST_F(IPManager2Save, TheThumbnailHasTheColoursOfTheImage)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest save;
    Fill(save, url, "colours.jpg", FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    const ToolResult stream = RunTool("exiftool -b -ThumbnailImage " + Quote(Native("colours.jpg")));
    ASSERT_FALSE(stream.out.empty());
    FJPEGImageReader thumbnailReader(stream.out.data(), unsigned(stream.out.size()));
    FJPEGImageReader imageReader(URL("colours.jpg").GetUnicodeString());
    const RgbPicture jpegThumbnail = Decode(thumbnailReader);
    ASSERT_EQ(jpegThumbnail.cols, 160);
    ASSERT_EQ(jpegThumbnail.rows, 120);

    Fill(save, url, "colours.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24,
         kColorSpaceAdobeRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    const RgbPicture tiffThumbnail = TiffThumbnail(Native("colours.tif"));
    ASSERT_EQ(tiffThumbnail.cols, 160);
    ASSERT_EQ(tiffThumbnail.rows, 120);

    const struct
    {
        const char* file;
        const RgbPicture& thumbnail;
        RgbPicture image;
    } cases[] = {
        {"JPEG in sRGB", jpegThumbnail, Decode(imageReader)},
        {"TIFF in Adobe RGB", tiffThumbnail, TiffInSRGB(URL("colours.tif"), kColorSpaceAdobeRGB)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(c.image.cols, 320);
        const std::array<double, 3> difference = MeanDifference(c.thumbnail, c.image);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_LE(std::abs(difference[channel]), 2.0) << "channel " << channel;
    }
}

// Strict readers want every value of a directory to start at an even
// offset, as TIFF lays down: exiftool's validation finds no odd offset in a
// saved JPEG or TIFF, and our own readers read the shooting data back.
TEST_F(IPManager2Save, SavedFilesKeepEveryValueAtAnEvenOffset)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest save;
    Fill(save, url, "even.jpg", FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    Fill(save, url, "even.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);

    // The JPEG passes whole; the TIFF keeps only the warnings about what it
    // carries by design (its private record tag, EXIF-only tags).
    const ToolResult jpeg = RunTool("exiftool -validate -warning -a " + Quote(Native("even.jpg")) + " 2>&1");
    EXPECT_NE(jpeg.out.find("Validate                        : OK"), std::string::npos) << jpeg.out;
    const ToolResult tiff = RunTool("exiftool -validate -warning -a " + Quote(Native("even.tif")) + " 2>&1");
    EXPECT_NE(tiff.out.find("Validate"), std::string::npos) << tiff.out;
    EXPECT_EQ(tiff.out.find("Odd offset"), std::string::npos) << tiff.out;

    FJPEGImageReader jpegReader(URL("even.jpg").GetUnicodeString());
    FPropList fromJpeg(nullptr, "ImageProps");
    jpegReader.ReadProperties(&fromJpeg);
    FTiffImageReader tiffReader(URL("even.tif").GetUnicodeString());
    FPropList fromTiff(nullptr, "ImageProps");
    tiffReader.ReadProperties(&fromTiff);
    const std::pair<const char*, const char*> expected[] = {
        {"CAMMANUF", "TORVA"}, {"CAMMODEL", "TORVA KR24"}, {"SH_DESC", "1/100"}, {"AP_DESC", "5.6"},
        {"ISO", "100"},        {"FLENGTH", "50"},          {"COLS", "320"},     {"ROWS", "240"},
        {"rpSettingMode", "K7R Setting Mode"},
    };
    for (const auto& [key, value] : expected)
    {
        EXPECT_EQ(Prop(fromJpeg, key), value) << key;
        EXPECT_EQ(Prop(fromTiff, key), value) << key;
    }
}

TEST_F(IPManager2Save, TiffsCarryTheProfileOfTheirColourSpaceAndTheSettings)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest save;
    Fill(save, url, "romm.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, kColorSpaceROMMRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(TiffProfile("romm.tif"), Profile(ICCProfile_ROMMRGB));

    Fill(save, url, "srgb.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(TiffProfile("srgb.tif"), Profile(ICCProfile_sRGB));
    EXPECT_EQ(RunTool("exiftool -b -ICC_Profile " + Quote(Native("srgb.tif")) + " | wc -c").out, "3144\n");

    FTiffImageReader reader(URL("srgb.tif").GetUnicodeString());
    FPropList props(nullptr, "ImageProps");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "rpSettingMode"), "K7R Setting Mode");
    EXPECT_EQ(Prop(props, "rpQuality"), "10");
    EXPECT_EQ(Prop(props, "CAMMODEL"), "TORVA KR24");
}

TEST_F(IPManager2Save, TheRowsOfAStripwiseSaveAreThoseOfOneDevelopment)
{
    const FUnicodeStr url = MakeK7R(TallRecipe(), "tall.k7r");
    FIPManagerRequest save;
    Fill(save, url, "tall.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB,
         kTallCols, kTallRows);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);

    FIPManagerRequest develop;
    MakeRequest(develop, FIPManagerRequest::kRequestDevelop, url, kTallCols, kTallRows);
    develop.m_eOutputFormat = FIPManagerRequest::kRGB24;
    develop.m_ColorSpace = kColorSpaceSRGB;
    m_Manager.Request(&develop);
    ASSERT_TRUE(RunToCompletion(m_Manager, develop, kSaveTimeout));
    ASSERT_EQ(develop.m_Async.m_eState.load(), FAsync::kStateDone) << Text(develop.m_Async);
    const FPixmap* whole = develop.m_pResultImage->GetPixmapPtr();
    ASSERT_EQ(whole->GetCols(), kTallCols);
    ASSERT_EQ(whole->GetRows(), kTallRows);

    FTiffImageReader reader(URL("tall.tif").GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    ASSERT_EQ(cols, kTallCols);
    ASSERT_EQ(rows, kTallRows);
    std::vector<uint8_t> line(std::size_t(kTallCols) * 3);
    int differing = 0;
    for (int y = 0; y < rows; ++y)
    {
        reader.ReadImageLine(y, line.data(), FPixelClass24RGB::Type());
        if (std::memcmp(line.data(), whole->GetRow(y), line.size()) != 0 && ++differing <= 5)
            ADD_FAILURE() << "row " << y << " differs";
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(IPManager2Save, ASavesStripsLeaveTheCacheOnceWrittenWhereADevelopmentsStay)
{
    // A save asks for each strip once: the blocks of its stages 3 and 4
    // give their memory to the next strip instead of staying cached. A
    // development keeps them for the next change of settings.
    const FUnicodeStr url = MakeK7R(TallRecipe(), "strips.k7r");
    FIPManagerRequest save;
    Fill(save, url, "strips.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB,
         kTallCols, kTallRows);
    ASSERT_EQ(Run(save), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(Labels("-Stage3", "strips.k7r"), std::vector<std::string>{});
    EXPECT_EQ(Labels("-Stage4-", "strips.k7r"), std::vector<std::string>{});
    EXPECT_EQ(Labels("-Stage2Out-", "strips.k7r").size(), 1u);

    FIPManagerRequest develop;
    MakeRequest(develop, FIPManagerRequest::kRequestDevelop, url, kTallCols, kTallRows);
    develop.m_eOutputFormat = FIPManagerRequest::kRGB24;
    develop.m_ColorSpace = kColorSpaceSRGB;
    ASSERT_EQ(Run(develop), FAsync::kStateDone) << Text(develop.m_Async);
    EXPECT_EQ(Labels("-Stage3", "strips.k7r").size(), 3u);
    EXPECT_EQ(Labels("-Stage4-", "strips.k7r").size(), 1u);
}

TEST_F(IPManager2Save, ASaveGivesItsRawImagesUpOnceStage1HasReadThem)
{
    // A development keeps the raw image and the dark frame of its file (or
    // the file's dark-subtracted image) cached for the next change of
    // settings. A save develops its file once: it gives them up as soon as
    // stage 1 has read them, so that they do not stay through the noise
    // filters; what it writes is what the development shows.
    struct Case
    {
        const char* recipe;
        std::size_t images;
    };
    for (const Case& c : {Case{"F-basic", 2}, Case{"F-darksub", 1}})
    {
        const K7RRecipe recipe = K7RRecipe::ByName(c.recipe);
        const std::string developed = std::string(c.recipe) + "-developed.k7r";
        const std::string saved = std::string(c.recipe) + "-saved.k7r";
        FIPManagerRequest develop;
        MakeRequest(develop, FIPManagerRequest::kRequestDevelop, MakeK7R(recipe, developed));
        develop.m_eOutputFormat = FIPManagerRequest::kRGB24;
        develop.m_ColorSpace = kColorSpaceSRGB;
        ASSERT_EQ(Run(develop), FAsync::kStateDone) << c.recipe << ": " << Text(develop.m_Async);
        EXPECT_EQ(Labels("-FileImage-", developed).size(), c.images) << c.recipe;

        FIPManagerRequest save;
        const std::string output = std::string(c.recipe) + ".tif";
        Fill(save, MakeK7R(recipe, saved), output, FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24,
             kColorSpaceSRGB);
        ASSERT_EQ(Run(save), FAsync::kStateDone) << c.recipe << ": " << Text(save.m_Async);
        EXPECT_TRUE(Labels("-FileImage-", saved).empty()) << c.recipe;
        EXPECT_EQ(Labels("-Stage2Out-", saved).size(), 1u) << c.recipe;

        FTiffImageReader reader(URL(output).GetUnicodeString());
        const FPixmap* whole = develop.m_pResultImage->GetPixmapPtr();
        std::vector<uint8_t> line(std::size_t(whole->GetCols()) * 3);
        int differing = 0;
        for (int y = 0; y < whole->GetRows(); ++y)
        {
            reader.ReadImageLine(y, line.data(), FPixelClass24RGB::Type());
            if (std::memcmp(line.data(), whole->GetRow(y), line.size()) != 0)
                ++differing;
        }
        EXPECT_EQ(differing, 0) << c.recipe;
    }
}

TEST_F(IPManager2Save, WhileASaveRunsTheManagerServesOnlyTheSave)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest save;
    Fill(save, url, "held.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB);
    {
        // Held in stage 1 of the thumbnail: the save's own properties
        // request has been served by then.
        HeldStage stage1(Engine(), FIPERequest::kStage1);
        m_Manager.Request(&save);
        ASSERT_TRUE(IdleUntilEntered(m_Manager, stage1, kSaveTimeout));
        ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateWorking) << Text(save.m_Async);
        EXPECT_TRUE(m_Manager.IsBusy());

        FIPManagerRequest second;
        Fill(second, url, "second.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24,
             kColorSpaceSRGB);
        m_Manager.Request(&second);
        EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);

        FIPManagerRequest window;
        window.m_eType = FIPManagerRequest::kRequestProperties;
        window.m_usURL = url;
        m_Manager.Request(&window);
        EXPECT_EQ(window.m_Async.m_eError.load(), FAsync::kErrBusy);
        EXPECT_EQ(Text(window.m_Async), "IPManager2 is busy.");
    }
    ASSERT_TRUE(RunToCompletion(m_Manager, save, kSaveTimeout));
    EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_FALSE(Exists("second.tif"));
    EXPECT_FALSE(m_Manager.IsBusy());
}

TEST_F(IPManager2Save, CancelledRefusedAndFullDiskSavesLeaveNoFile)
{
    const FUnicodeStr url = MakeK7R(TallRecipe(), "tall.k7r");
    FIPManagerRequest save;

    // A cancel set while the first strip develops (in its stage 4, the
    // second of the save) reaches the next strip.
    Fill(save, url, "cancelled.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB,
         kTallCols, kTallRows);
    std::atomic<int> stage4s{0};
    Engine().SetProcedure(FIPERequest::kStage4,
                          [&, builtIn = Engine().BuiltInProcedure(FIPERequest::kStage4)](FIPERequest* r) {
                              if (++stage4s == 2)
                                  save.m_Async.m_bCancel.store(true);
                              builtIn(r);
                          });
    EXPECT_EQ(Run(save), FAsync::kStateCancelled) << Text(save.m_Async);
    Engine().SetProcedure(FIPERequest::kStage4, FIPEngine2::Procedure());
    EXPECT_EQ(stage4s.load(), 2);
    EXPECT_LT(save.m_Async.m_fProgress.load(), 1.0);
    EXPECT_FALSE(Exists("cancelled.tif"));

    // No built-in profile for Wide Gamut RGB: refused before a file exists.
    Fill(save, url, "noprofile.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24,
         kColorSpaceWideGamutRGB, kTallCols, kTallRows);
    save.m_bAllowNoProfile = false;
    EXPECT_EQ(Run(save), FAsync::kStateFailed);
    EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrMissingICCProfile);
    EXPECT_EQ(Text(save.m_Async), "IPSaveManager::priSaveWriteProperties: Color profile missing.");
    EXPECT_FALSE(Exists("noprofile.tif"));

    // The disk fills in the middle of the rows.
    WriteLimitClearer clearer;
    WriteLimit::Set(kTallCols * 3 * 700, ENOSPC);
    Fill(save, url, "full.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB,
         kTallCols, kTallRows);
    save.m_usOutputPath = GatedURL(URL("full.tif"));
    EXPECT_EQ(Run(save), FAsync::kStateFailed);
    EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrDiskFull) << Text(save.m_Async);
    EXPECT_FALSE(Exists("full.tif"));
    EXPECT_FALSE(m_Manager.IsBusy());
}

namespace
{
// A picture's samples in levels of 255: 8-bit samples as they are, 16-bit
// ones divided by 257 (kept as fractions, so that half a level shows).
struct Levels
{
    int cols = 0;
    int rows = 0;
    std::vector<double> rgb;
};

Levels LevelsOf(const RgbPicture& p)
{
    return Levels{p.cols, p.rows, std::vector<double>(p.rgb.begin(), p.rgb.end())};
}

Levels Levels16(int cols, int rows, const std::function<void(int, uint16_t*)>& readRow)
{
    Levels levels{cols, rows, {}};
    const std::size_t samples = std::size_t(cols) * 3;
    levels.rgb.resize(samples * std::size_t(rows));
    std::vector<uint16_t> wide(samples);
    for (int y = 0; y < rows; ++y)
    {
        readRow(y, wide.data());
        for (std::size_t i = 0; i < samples; ++i)
            levels.rgb[std::size_t(y) * samples + i] = wide[i] / 257.0;
    }
    return levels;
}

// The rows of a saved JPEG or TIFF file.
Levels SavedLevels(const FUnicodeStr& url, FIPManagerRequest::FileKind kind, FIPManagerRequest::OutputFormat format)
{
    if (kind == FIPManagerRequest::kFileKindJPEG)
    {
        FJPEGImageReader reader(url.GetUnicodeString());
        return LevelsOf(Decode(reader));
    }
    FTiffImageReader reader(url.GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    if (format == FIPManagerRequest::kRGB24)
    {
        RgbPicture picture{cols, rows, std::vector<uint8_t>(std::size_t(cols) * 3 * std::size_t(rows))};
        for (int y = 0; y < rows; ++y)
            reader.ReadImageLine(y, &picture.rgb[std::size_t(y) * cols * 3], FPixelClass24RGB::Type());
        return LevelsOf(picture);
    }
    return Levels16(cols, rows,
                    [&](int y, uint16_t* row) { reader.ReadImageLine(y, row, FPixelClass48RGB::Type()); });
}

// The mean of channel c over the columns [left, right) of the rows
// [top, bottom).
double MeanOf(const Levels& p, int c, int left, int right, int top, int bottom)
{
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            sum += p.rgb[(std::size_t(y) * p.cols + x) * 3 + c];
    return sum / (double(right - left) * (bottom - top));
}
}  // namespace

// A flat raw without noise develops into one colour up to the picture's
// edges: its first and last rows and columns stay with the inside in every
// output (the 16-bit development, JPEG, 8- and 16-bit TIFF), at full size
// and reduced, with and without the chroma blurs, whose means around an
// edge pixel read the picture's own edge rows and columns. The 16-bit
// outputs keep half a level of 255, the 8-bit ones one level (their
// rounding and the JPEG's coding).
TEST_F(IPManager2Save, AFlatRawKeepsItsEdgesAsBrightAsItsInside)
{
    constexpr int kCols = 640;
    constexpr int kRows = 426;
    const struct
    {
        const char* name;
        bool chromaBlurs;
    } calibrations[] = {{"plain", false}, {"chroma blurs", true}};
    const struct
    {
        const char* name;
        bool develop;
        FIPManagerRequest::FileKind kind;
        FIPManagerRequest::OutputFormat format;
        double tolerance;
    } outputs[] = {
        {"flat16.dev", true, FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, 0.5},
        {"flat.jpg", false, FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, 1.0},
        {"flat8.tif", false, FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, 1.0},
        {"flat16.tif", false, FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, 0.5},
    };
    const FSize sizes[] = {{kCols, kRows}, {320, 213}, {112, 75}};
    // The 5 x 5 blur reaches two rows and columns, the wide one further.
    constexpr int kEdge = 8;

    for (const auto& calibration : calibrations)
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.headerSize = {kCols, kRows};
        recipe.rawSize = {kCols + 16, kRows + 16};
        recipe.previews = {{160, 106}};
        recipe.flat = true;
        recipe.flatSignal = {1500, 1100, 700};
        recipe.noiseSigma = 0.0;
        recipe.darkNoiseSigma = 0.0;
        if (calibration.chromaBlurs)
            recipe.calibrationPayload = [](const K7RRecipe& r) {
                CamdataBuilder b = K7RCalibration::Minimal(r);
                K7RCalibration::AddChromaBlur(b, 150.0);
                return b.BuildFile(CamOrder::Little);
            };
        const FUnicodeStr url = MakeK7R(recipe, std::string("flat-") + (calibration.chromaBlurs ? "nr" : "plain") + ".k7r");
        for (const FSize& size : sizes)
            for (const auto& output : outputs)
            {
                SCOPED_TRACE(std::string(calibration.name) + ", " + output.name + " at " + std::to_string(size.m_h) +
                             " x " + std::to_string(size.m_v));
                Levels p;
                FIPManagerRequest r;
                if (output.develop)
                {
                    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, size.m_h, size.m_v);
                    r.m_eOutputFormat = output.format;
                    r.m_ColorSpace = kColorSpaceSRGB;
                    ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
                    const FPixmap& pixmap = *r.m_pResultImage->GetPixmapPtr();
                    p = Levels16(pixmap.GetCols(), pixmap.GetRows(), [&](int y, uint16_t* row) {
                        std::memcpy(row, pixmap.GetRow(y), std::size_t(pixmap.GetCols()) * 6);
                    });
                }
                else
                {
                    Fill(r, url, output.name, output.kind, output.format, kColorSpaceSRGB, size.m_h, size.m_v);
                    ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
                    p = SavedLevels(URL(output.name), output.kind, output.format);
                }
                ASSERT_EQ(p.cols, size.m_h);
                ASSERT_EQ(p.rows, size.m_v);
                const int edge = std::min(kEdge, size.m_v / 4);
                for (int c = 0; c < 3; ++c)
                {
                    const double inside = MeanOf(p, c, 16, p.cols - 16, 16, p.rows - 16);
                    for (int k = 0; k < edge; ++k)
                    {
                        EXPECT_NEAR(MeanOf(p, c, 0, p.cols, k, k + 1), inside, output.tolerance)
                            << "row " << k << ", channel " << c;
                        EXPECT_NEAR(MeanOf(p, c, 0, p.cols, p.rows - 1 - k, p.rows - k), inside, output.tolerance)
                            << "row " << p.rows - 1 - k << ", channel " << c;
                        EXPECT_NEAR(MeanOf(p, c, k, k + 1, 0, p.rows), inside, output.tolerance)
                            << "column " << k << ", channel " << c;
                        EXPECT_NEAR(MeanOf(p, c, p.cols - 1 - k, p.cols - k, 0, p.rows), inside, output.tolerance)
                            << "column " << p.cols - 1 - k << ", channel " << c;
                    }
                }
            }
    }
}
}  // namespace lvtest

namespace lvtest
{
namespace
{
// The 16-bit rows of a TIFF file, or of a developed image.
std::vector<uint16_t> TiffRows16(const FUnicodeStr& url)
{
    FTiffImageReader reader(url.GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    std::vector<uint16_t> all(std::size_t(cols) * rows * 3);
    for (int y = 0; y < rows; ++y)
        reader.ReadImageLine(y, &all[std::size_t(y) * cols * 3], FPixelClass48RGB::Type());
    return all;
}

std::vector<uint16_t> Rows16(const FPixmap& p)
{
    std::vector<uint16_t> all;
    for (int y = 0; y < p.GetRows(); ++y)
    {
        const auto* row = reinterpret_cast<const uint16_t*>(p.GetRow(y));
        all.insert(all.end(), row, row + std::size_t(p.GetCols()) * 3);
    }
    return all;
}
}  // namespace

// The white balance and colour mode that the main window's commands write
// into a raw file (labels of the batch lists, with the names the camera's
// lists give them) reach a save with the file's own settings as they reach
// a review window's development of the same file: the same pixels, and not
// those of the file as shot.
TEST_F(IPManager2Save, ASaveWithTheFilesSettingsUsesItsWhiteBalanceAndColourMode)
{
    // A camera whose lists name the two labels, each with a look of its own:
    // a warmer camera matrix under incandescent light, a more saturated
    // colour mode.
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.calibrationPayload = [](const K7RRecipe& r) {
        CamdataBuilder b = K7RCalibration::Minimal(r);
        b.Props("WhiteBalanceIlluminants", {{"Daylight", "CamToXYZ_Daylight"}, {"Incandescent", "CamToXYZ_Warm"}});
        b.Matrix("CamToXYZ_Daylight", CamElem::Float32, {3, 3},
                 {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920, 0.9503041});
        b.Matrix("CamToXYZ_Warm", CamElem::Float32, {3, 3}, {0.30, 0.36, 0.25, 0.15, 0.72, 0.12, 0.01, 0.10, 1.30});
        b.Props("ColorModeCompensations", {{"Standard", "CM_Standard"}, {"Vivid ", "CM_Vivid"}});
        b.Matrix("CM_Standard", CamElem::Float32, {3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        b.Matrix("CM_Vivid", CamElem::Float32, {3, 3}, {1.4, -0.2, -0.2, -0.2, 1.4, -0.2, -0.2, -0.2, 1.4});
        return b.BuildFile(CamOrder::Little);
    };
    const FUnicodeStr asShot = MakeK7R(recipe, "shot.k7r");
    const FUnicodeStr changed = MakeK7R(recipe, "changed.k7r");
    {
        // Written through a manager of its own, as the main window's are.
        IPManager2 main;
        FIPManagerRequest write;
        write.m_usURL = changed;
        write.m_eType = FIPManagerRequest::kRequestModify;
        write.m_pImageProps->SetStrPropValue(FUnicodeStr("WB_DESC"), FUnicodeStr("Incandescent"));
        write.m_pImageProps->SetStrPropValue(FUnicodeStr("CM_DESC"), FUnicodeStr("Vivid "));
        main.Request(&write);
        ASSERT_TRUE(RunToCompletion(main, write, kSaveTimeout));
        ASSERT_EQ(write.m_Async.m_eState.load(), FAsync::kStateDone) << Text(write.m_Async);
    }

    const auto save = [&](const FUnicodeStr& url, const std::string& name) {
        FIPManagerRequest r;
        Fill(r, url, name, FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, kColorSpaceSRGB);
        EXPECT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        return TiffRows16(URL(name));
    };
    const std::vector<uint16_t> savedChanged = save(changed, "changed.tif");
    const std::vector<uint16_t> savedAsShot = save(asShot, "shot.tif");

    IPManager2 review;
    FIPManagerRequest develop;
    MakeRequest(develop, FIPManagerRequest::kRequestDevelop, changed);
    develop.m_eOutputFormat = FIPManagerRequest::kRGB48;
    develop.m_ColorSpace = kColorSpaceSRGB;
    review.Request(&develop);
    ASSERT_TRUE(RunToCompletion(review, develop, kSaveTimeout));
    ASSERT_EQ(develop.m_Async.m_eState.load(), FAsync::kStateDone) << Text(develop.m_Async);

    ASSERT_FALSE(savedChanged.empty());
    EXPECT_TRUE(savedChanged == Rows16(*develop.m_pResultImage->GetPixmapPtr()))
        << "the save differs from the review window's development";
    EXPECT_FALSE(savedChanged == savedAsShot) << "the save ignores the written white balance and colour mode";
}
}  // namespace lvtest
