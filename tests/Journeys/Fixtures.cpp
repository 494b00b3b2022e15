/*
 * Makes the pictures, folders and settings a journey starts from, and reads files back for its
 * checks. The JPEG and TIFF writers draw one common test picture, whose levels come from
 * UprightLevel, while raws come from a recipe. Settings go into the user defaults and preference
 * files below the given home, so they have to be written before the program starts there;
 * ReturningUser bundles the usual ones. Pictures and settings that cannot be written throw, which
 * ends the preparation instead of leaving a half-made home.
 */
#include "Fixtures.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <QString>

#include "DefaultsKeys.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "FWindowController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"

namespace journey::fixtures
{
// The flush pushes buffered bytes out while the result can still be tested; in the destructor a
// failure would go unnoticed. A file that could not be opened is caught by the same test, so the
// folder must exist already.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

namespace
{

// The stored pixel (x, y) of a picture shown `width` x `height`, stored as
// `orientation` says; for 6 the stored rows are the shown columns from the
// right, the stored columns the shown rows from the top.
int StoredLevel(int width, int height, int orientation, int x, int y)
{
    // For a picture shown 120 x 160, the stored pixel (0, 0) is the shown (119, 0), its top right
    // corner, and the stored (159, 0) is the shown (119, 159), its bottom right.
    if (orientation == 6)
        return UprightLevel(width, height, width - 1 - y, x);
    return UprightLevel(width, height, x, y);
}
}

// Dark at the top left, light at the top right, mid over the whole lower half: no quarter turn or
// mirroring maps this onto itself, so a wrong orientation always shows. At 160 x 120, (79, 0) is
// dark, (80, 0) light and (0, 60) mid.
int UprightLevel(int width, int height, int x, int y)
{
    if (y >= height / 2)
        return kMid;
    return x < width / 2 ? kDark : kLight;
}

// The width and height are those of the shown picture; for orientation 6 the stored columns and
// rows are swapped. Only 1 and 6 are drawn properly, as StoredLevel treats every other value like
// 1.
void WriteJpeg(const std::string& path, int width, int height, int orientation, bool exifThumbnail)
{
    const bool turned = orientation == 6;
    const int columns = turned ? height : width, rows = turned ? width : height;
    std::vector<std::uint8_t> stream;
    {
        // The writer lives in its own block, so it is finished and gone before the stream is
        // patched below.
        FJPEGLineWriter writer(stream, 12, true);
        std::vector<std::uint8_t> thumbPixels;
        if (exifThumbnail)
        {
            // The thumbnail is stored as the image is.
            const int tw = columns / 4, th = rows / 4;
            // Every fourth stored pixel is taken, so 160 x 120 gives a 40 x 30 thumbnail with the
            // same layout.
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x)
                    thumbPixels.insert(thumbPixels.end(), 3,
                                       static_cast<std::uint8_t>(StoredLevel(width, height, orientation, x * 4, y * 4)));
            FPixmapTemplate<FPixelClass24RGB> thumb(thumbPixels.data(), tw, th, 0);
            writer.WriteThumbnail(&thumb);
        }
        writer.SetDimensions(columns, rows, FPixelClass24RGB::Type());
        writer.WriteProperties(nullptr);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(columns) * 3);
        for (int y = 0; y < rows; ++y)
        {
            for (int x = 0; x < columns; ++x)
                std::fill_n(&line[static_cast<std::size_t>(x) * 3], 3,
                            static_cast<std::uint8_t>(StoredLevel(width, height, orientation, x, y)));
            writer.WriteLine(line.data(), FPixelClass24RGB::Type());
        }
        writer.Finish();
    }
    if (orientation != 1)
    {
        // The writer stores orientation 1 (a little-endian IFD0 entry):
        // the value is patched in.
        const std::vector<std::uint8_t> entry = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
        const auto at = std::search(stream.begin(), stream.end(), entry.begin(), entry.end());
        // The search pattern stops just before the value, which fills the next two bytes, low byte
        // first: 6 becomes 06 00. Without a match the file would silently keep orientation 1,
        // hence the throw.
        if (at == stream.end())
            throw std::runtime_error("no orientation entry in the writer's EXIF block");
        *(at + 8) = static_cast<std::uint8_t>(orientation);
        *(at + 9) = 0;
    }
    WriteBytes(path, stream);
}

void WriteTiff(const std::string& path, int width, int height, int samples, int bits)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("libtiff cannot make " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    const std::size_t bytesPerSample = bits / 8;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * samples * bytesPerSample);
    bool written = true;
    // Stops at the first line that fails, but the throw waits until after TIFFClose, so the handle
    // is released either way.
    for (int y = 0; y < height && written; ++y)
    {
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
            {
                const int level = UprightLevel(width, height, x, y);
                // Samples are interleaved: with three 16-bit samples, sample 1 of pixel 2 starts
                // at byte (2 * 3 + 1) * 2 = 14.
                const std::size_t at = (static_cast<std::size_t>(x) * samples + s) * bytesPerSample;
                if (bits == 8)
                    line[at] = static_cast<std::uint8_t>(level);
                else
                {
                    // Times 257 stretches 8 bits over the full 16-bit range: 0 stays 0 and 255
                    // becomes 65535.
                    const std::uint16_t wide = static_cast<std::uint16_t>(level * 257);
                    std::memcpy(&line[at], &wide, 2);  // the machine's (little-endian) order, as libtiff expects
                }
            }
        written = TIFFWriteScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    if (!written)
        throw std::runtime_error("libtiff cannot write " + path);
}

// The flat level is used only when flat is set, and then equally for all three signals, which
// gives an even grey; otherwise the recipe's own scene stays.
void WriteRaw(const std::string& path, const std::string& recipeName, bool flat, double flatLevel)
{
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::ByName(recipeName);
    recipe.previews = {{160, 120}};
    if (flat)
    {
        recipe.flat = true;
        recipe.flatSignal = {flatLevel, flatLevel, flatLevel};
    }
    lvtest::K7RFixtureGenerator::Write(recipe, path);
}

std::string Folder(const std::string& path)
{
    // Makes each parent in turn: for /a/b/c first /a, then /a/b, and the whole path after the
    // loop. The search starts at 1 to skip the root's slash. The results of mkdir are ignored,
    // since a folder that exists already is fine.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    mkdir(path.c_str(), 0700);
    return path;
}

// A file that is missing or cannot be opened reads as empty, so a wait that compares contents can
// poll a path before the file appears.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

namespace
{
// Synchronize is what reports a failed store, so it is tested before the preparation goes on.
void SetText(const std::string& home, const char* key, const std::u16string& value)
{
    FUserDefaults defaults(home + "/config/LumiVane");
    defaults.SetText(key, value);
    if (!defaults.Synchronize())
        throw std::runtime_error("cannot store the user defaults in " + home);
}
}

// The same key and value that the first start journey expects after the terms are accepted.
void AgreeToTerms(const std::string& home)
{
    SetText(home, "LicenseAgreeChecked", u"CHECKED");
}

void AutoLaunchOff(const std::string& home)
{
    // The preference file as the programs write it: UTF-16 with its byte
    // order mark.
    std::string text = "\xFF\xFE";
    // Each ASCII character becomes two bytes, low byte first, so '<' is stored as 3C 00. The zero
    // is added as a character, because a string literal would end at it.
    for (char c : std::string("<AUTO_LAUNCH_PREFS State=\"False\" />\n"))
        text += std::string(1, c) + '\0';
    Folder(home + "/config/TORVA");
    WriteBytes(home + "/config/TORVA/AutoLaunchPreferences.xml", {text.begin(), text.end()});
}

void SetCurrentFolder(const std::string& home, const std::string& folder)
{
    SetText(home, "CurrentDir", FPlatformPath::DecodeName(folder));
}

void SetWindowFrame(const std::string& home, const std::string& name, const QRect& frame)
{
    // The key and the text both come from FWindowController, so the fixture does not repeat their
    // format.
    SetText(home, FWindowController::FrameKey(name).c_str(),
            QString::fromStdString(FWindowController::FrameText(frame)).toStdU16String());
}

void SetReviewWindowFrame(const std::string& home, const QRect& frame)
{
    // Kept from the bottom-left corner of the screen, y upward (the
    // journeys' screen is 1024 high).
    constexpr int kScreenHeight = 1024;
    const FStoredFrame stored = FScreenFrames::FromWindowFrame(frame, 0, kScreenHeight);
    FUserDefaults defaults(home + "/config/LumiVane");
    defaults.SetDouble(kDefault_ReviewWindowLeft, stored.x);
    // The key with Right in its name takes the stored y, not a right edge; the width has a key of
    // its own.
    defaults.SetDouble(kDefault_ReviewWindowRight, stored.y);
    defaults.SetDouble(kDefault_ReviewWindowWidth, stored.width);
    defaults.SetDouble(kDefault_ReviewWindowHeight, stored.height);
    if (!defaults.Synchronize())
        throw std::runtime_error("cannot store the user defaults in " + home);
}

// With these three set, the start skips the terms, launches no helper and opens on the given
// folder.
void ReturningUser(const std::string& home, const std::string& folder)
{
    AgreeToTerms(home);
    AutoLaunchOff(home);
    SetCurrentFolder(home, folder);
}
}  // namespace journey::fixtures
