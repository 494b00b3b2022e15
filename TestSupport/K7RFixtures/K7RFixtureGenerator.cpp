/*
 * Turns a recipe into a fixture file on disk. A JPEG recipe is rendered and encoded directly; a
 * raw one goes through the raw writer, which lays down images, calibration and properties, and
 * then has its first 264 bytes replaced by a header made from the recipe. Pixel values come from
 * K7RScene, one channel at a time. The order in Write matters: validate, let the writer finish and
 * be destroyed, then reopen the file for the header.
 */
#include "K7RFixtureGenerator.h"

#include "FBrkbImageWriter.h"
#include "FFileSpace.h"
#include "FPlatformPath.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "K7RScene.h"
#include "SCDiskPosix.h"
#include "Support/JPEGTestSupport.h"
#include "Support/K7RFixtureBuilder.h"

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace lvtest
{
namespace
{
FUnicodeStr URLOf(const std::string& nativePath)
{
    static std::once_flag once;
    std::call_once(once, [] {
        FUnicodeStr path;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
    });
    // The path's bytes are UTF-8, decoded as the disk storage class names
    // its files.
    const std::u16string text = FPlatformPath::DecodeName(nativePath);
    const FUnicodeStr native(reinterpret_cast<const unsigned short*>(text.c_str()));
    FUnicodeStr url;
    if (!FFileSpace::ConvertNativeToURL(native.GetUnicodeString(), url))
        throw std::runtime_error("no disk URL for " + nativePath);
    return url;
}

// Rows of 48-bit pixels, each row padded to a multiple of 4 bytes.
template <class Pixel, class Fill>
void WritePixmap(FBrkbImageWriter& writer, uint32_t columns, uint32_t rows, BrkbImageType type, Fill fill)
{
    // Rounds the row up to a multiple of 4: 5 columns of a 6-byte pixel make 30 bytes and get 32.
    // The size comes from Pixel, so the 24-bit previews use this too. The buffer starts as zeros,
    // which keeps the padding the same in every run.
    const int rowBytes = static_cast<int>((columns * sizeof(Pixel) + 3) / 4 * 4);
    std::vector<unsigned char> buffer(static_cast<size_t>(rowBytes) * rows, 0);
    FPixmapTemplate<Pixel> pixmap(buffer.data(), static_cast<int>(columns), static_cast<int>(rows), rowBytes);
    for (uint32_t y = 0; y < rows; ++y)
    {
        Pixel* row = reinterpret_cast<Pixel*>(buffer.data() + static_cast<size_t>(y) * rowBytes);
        for (uint32_t x = 0; x < columns; ++x)
            fill(x, y, row[x]);
    }
    writer.WriteImage(pixmap, type);
}

// The signed image has no pixmap class the writer stores: its rows go in
// as ready data of pixel format 29 (R, G, B, 16-bit little-endian each).
void WriteDarkSubtracted(FBrkbImageWriter& writer, const K7RRecipe& recipe, const K7RScene& scene)
{
    const uint32_t columns = recipe.rawSize.columns, rows = recipe.rawSize.rows;
    const uint32_t rowSize = (columns * 6 + 3) / 4 * 4;
    std::vector<uint8_t> data(static_cast<size_t>(rowSize) * rows, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
            for (int c = 0; c < 3; ++c)
            {
                // The cast keeps the two's complement bits of a negative difference: -2 becomes
                // 0xFFFE and is stored as FE, FF. Splitting the value by shifts gives
                // little-endian data whatever the host's byte order.
                const uint16_t value = static_cast<uint16_t>(scene.DarkSubtracted(x, y, c));
                const size_t at = static_cast<size_t>(y) * rowSize + x * 6 + c * 2;
                data[at] = static_cast<uint8_t>(value);
                data[at + 1] = static_cast<uint8_t>(value >> 8);
            }
    FSize dims{static_cast<int>(columns), static_cast<int>(rows)};
    writer.WriteImage(data.data(), static_cast<unsigned>(data.size()), dims, rowSize, 3, 29);
}

// Writes the main image, the optional dark frame, the previews in recipe order, the calibration
// and the properties. One scene supplies the pixels of all the images.
void WriteSections(FBrkbImageWriter& writer, const K7RRecipe& recipe)
{
    const K7RScene scene(recipe);
    if (recipe.mainImage == K7RRecipe::MainImage::Raw)
        WritePixmap<FPixelClass48RGB>(writer, recipe.rawSize.columns, recipe.rawSize.rows, 1,
                                      [&](uint32_t x, uint32_t y, FPixelClass48RGB& p) {
                                          p.R = scene.Raw(x, y, 0);
                                          p.G = scene.Raw(x, y, 1);
                                          p.B = scene.Raw(x, y, 2);
                                      });
    else
        WriteDarkSubtracted(writer, recipe, scene);
    if (recipe.darkFrame)
        WritePixmap<FPixelClass48RGB>(writer, recipe.rawSize.columns, recipe.rawSize.rows, 0,
                                      [&](uint32_t x, uint32_t y, FPixelClass48RGB& p) {
                                          p.R = scene.Dark(x, y, 0);
                                          p.G = scene.Dark(x, y, 1);
                                          p.B = scene.Dark(x, y, 2);
                                      });
    for (const K7RRecipe::Size& preview : recipe.previews)
        WritePixmap<FPixelClass24RGB>(writer, preview.columns, preview.rows, 2,
                                      [&](uint32_t x, uint32_t y, FPixelClass24RGB& p) {
                                          p.R = scene.Preview(preview.columns, preview.rows, x, y, 0);
                                          p.G = scene.Preview(preview.columns, preview.rows, x, y, 1);
                                          p.B = scene.Preview(preview.columns, preview.rows, x, y, 2);
                                      });

    // Built once, so the encoded and the plain block carry the same payload when both flags are
    // set. The flags are independent; with neither set, no calibration block is written.
    const std::vector<uint8_t> calibration = recipe.CalibrationBytes();
    if (recipe.encodedCalibration)
        writer.WriteCamFile(calibration.data(), static_cast<unsigned>(calibration.size()),
                            BRKB_CAMFILE_CAMB_ENCRYPTED);
    if (recipe.plainCalibration)
        writer.WriteCamFile(calibration.data(), static_cast<unsigned>(calibration.size()),
                            static_cast<BrkbCamFileType>(0));

    FPropList list(nullptr, "K7RProperties");
    for (const auto& [key, value] : recipe.properties)
        list.AddPropPair(key.c_str(), value.c_str());
    writer.WriteProperties(&list);
}

// The sections begin behind this many bytes, so the replacement header may not be longer.
constexpr size_t kWriterHeaderBytes = 264;
constexpr int kJpegQuality = 90;

// The scene's picture at the size of the recipe's one preview, as a JPEG.
void WriteJpeg(const K7RRecipe& recipe, const std::string& nativePath)
{
    const K7RScene scene(recipe);
    // front() needs a preview to exist; Validate, which Write calls first, demands exactly one for
    // a JPEG.
    const K7RRecipe::Size size = recipe.previews.front();
    Bytes pixels(size_t{size.columns} * size.rows * 3);
    for (uint32_t y = 0; y < size.rows; ++y)
        for (uint32_t x = 0; x < size.columns; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(size_t{y} * size.columns + x) * 3 + c] = scene.Preview(size.columns, size.rows, x, y, c);
    WriteFileBytes(nativePath, EncodeDirect(pixels, static_cast<int>(size.columns), static_cast<int>(size.rows), 3,
                                            JCS_RGB, kJpegQuality));
}
}  // namespace

std::vector<uint8_t> K7RFixtureGenerator::HeaderBytes(const K7RRecipe& recipe)
{
    K7RFixtureBuilder b;
    b.Version(recipe.version)
        .UniqueId(recipe.uniqueId)
        .MarkBits(recipe.markBits)
        .Size(recipe.headerSize.columns, recipe.headerSize.rows)
        .Rotation(recipe.rotation)
        .Trailer(K7RFixtureBuilder::TrailerKind::NoDirectory);
    if (recipe.version != K7RRecipe::kVersion2_0)
    {
        b.WhiteBalance(recipe.whiteBalance);
        for (unsigned s = 0; s < 32; ++s)
            b.ExtendedSlot(s, recipe.slotTypes[s], recipe.slotValues[s]);
    }
    if (recipe.version == K7RRecipe::kVersion2_3)
        b.ColorMode(recipe.colorMode);
    return b.Build();
}

void K7RFixtureGenerator::Write(const K7RRecipe& recipe, const std::string& nativePath)
{
    // Checked before anything is opened, so an invalid recipe leaves an existing file at the path
    // untouched.
    recipe.Validate();
    if (recipe.container == K7RRecipe::Container::JPEG)
    {
        WriteJpeg(recipe, nativePath);
        return;
    }
    const FUnicodeStr url = URLOf(nativePath);
    {
        // The inner block destroys the writer before the file is reopened below, so the two do not
        // work on it at the same time.
        FBrkbImageWriter writer(url.GetUnicodeString(),
                                FSize{static_cast<int>(recipe.headerSize.columns),
                                      static_cast<int>(recipe.headerSize.rows)},
                                false);
        WriteSections(writer, recipe);
        writer.Finish();
    }

    std::vector<uint8_t> header = HeaderBytes(recipe);
    if (header.size() > kWriterHeaderBytes)
        throw std::logic_error("header longer than the writer's");
    // A 232-byte header gains 32 zeros here, which also overwrite the tail of the writer's own
    // header.
    header.resize(kWriterHeaderBytes, 0);  // a shorter header leaves a gap of zeros before the sections
    // Combining in with out opens the existing file without emptying it; out alone would truncate
    // it and lose the sections.
    std::fstream file(nativePath, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot reopen " + nativePath);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.close();
    // close() flushes the buffer, so testing the stream afterwards catches a failed flush as well
    // as a failed write.
    if (!file)
        throw std::runtime_error("cannot patch the header of " + nativePath);
}

void K7RFixtureGenerator::Write(const std::string& recipeName, const std::string& nativePath)
{
    Write(K7RRecipe::ByName(recipeName), nativePath);
}
}  // namespace lvtest
