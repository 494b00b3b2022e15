// K7RRecipe: what a K7R fixture file holds, for the raw-file tests and
// benchmarks of the image-processing engine. A recipe is plain data: take a
// named one (ByName) and change any field before handing it to
// K7RFixtureGenerator::Write.
//
// The file carries, in this order: the main image (a 48-bit RGB raw of image
// type 1, or a dark-subtracted image of type 3 in the signed 48-bit layout),
// the dark frame (image type 0) when asked, the previews (image type 2,
// 24-bit RGB), the calibration block scrambled ("FCEb", read back as cam-file
// type 1), a plain copy of it (cam-file type 0) when asked, and one property
// section. The header carries the recipe's version, unique identifier, size,
// rotation, mark bits, labels and extended-data slots.
//
// The named recipes carry the minimal calibration set of K7RCalibration, so
// that the engine develops them; a recipe whose `calibrationPayload` is
// emptied carries opaque bytes instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lvtest
{
struct K7RRecipe
{
    static constexpr uint32_t kVersion2_0 = 0x00020000;
    static constexpr uint32_t kVersion2_2 = 0x00020002;
    static constexpr uint32_t kVersion2_3 = 0x00020003;
    // The bench raws are at least this large on each side; other recipes
    // need only room for their shields and 16 exposed pixels.
    static constexpr uint32_t kMinRawSide = 216;

    // What the file is: a K7R raw file, or a JPEG picture of the scene.
    enum class Container
    {
        K7R,
        JPEG,  // baseline, quality 90, of the first preview's size and pixels; nothing else of the recipe
    };

    enum class MainImage
    {
        Raw,             // image type 1, 48-bit RGB (pixmap type 15)
        DarkSubtracted,  // image type 3, signed 48-bit RGB (pixmap type 16)
    };

    struct Size
    {
        uint32_t columns = 0;
        uint32_t rows = 0;
    };

    std::string name;
    Container container = Container::K7R;

    // Header.
    uint32_t version = kVersion2_3;            // 2.0 and 2.2 get the 232-byte header
    std::array<uint8_t, 16> uniqueId{};
    Size headerSize{320, 240};                 // the developed image's size
    uint32_t rotation = 0;
    uint32_t markBits = 0;
    std::string whiteBalance = "Daylight";     // versions above 2.0
    std::string colorMode = "Standard";        // version 2.3
    std::array<uint8_t, 32> slotTypes{};       // 0: free
    std::array<uint32_t, 32> slotValues{};     // float bit patterns for the adjustments

    // Images.
    MainImage mainImage = MainImage::Raw;
    Size rawSize{336, 256};
    // Shield (dark) columns and rows at each edge of the raw image.
    uint32_t shieldLeft = 8, shieldTop = 8, shieldRight = 8, shieldBottom = 8;
    bool darkFrame = true;
    std::vector<Size> previews{{160, 120}, {320, 240}};

    // Scene.
    uint32_t seed = 20240611;
    uint16_t blackLevel = 64;
    uint16_t whiteLevel = 4095;
    double noiseSigma = 6.0;      // of the exposed pixels
    double darkNoiseSigma = 2.0;  // of the shield and the dark frame
    uint16_t hotExcess = 1500;    // what a hot pixel adds, in the raw and in the dark frame
    // A flat scene: one colour above black over the whole exposed area, with
    // noise but without the gradient, the patches and the hot pixels.
    bool flat = false;
    std::array<double, 3> flatSignal{1200, 1200, 1200};

    // Calibration.
    bool encodedCalibration = true;
    bool plainCalibration = false;
    std::function<std::vector<uint8_t>(const K7RRecipe&)> calibrationPayload;  // empty: OpaqueCalibration

    // The property section, in order.
    std::vector<std::pair<std::string, std::string>> properties;

    // The recipes by name: "F-basic", "F-darksub", "F-rawonly", "F-rot90",
    // "F-hiso", "F-v20", "F-v22", "F-plaincal" (F-basic with a plain copy of
    // the calibration block), "F-lists" and "F-lists-noauto" (F-basic whose
    // calibration adds the illuminant and colour-mode lists, with and without
    // "AutoRGBNeutral"), "F-previews" (F-basic with previews of 640 x 426 and
    // 1600 x 1066), "F-preview390" and "F-preview391" (one preview of 640 x
    // 390 or 640 x 391 pixels), "F-nopreview" (a raw and a dark frame, no
    // preview), "F-basic-nr" (F-basic whose calibration turns on the chroma
    // blurs, strength 150: K7RCalibration::AddChromaBlur), "F-small" (F-basic
    // developing to 320 x 100, narrower than kMinRawSide), "F-jpeg" (a
    // 320 x 240 JPEG of the scene), "F-bench"
    // (5472 x 3648) and "F-bench-<c>x<r>" (any raw size, each side at least
    // kMinRawSide). Throws std::invalid_argument for any other name.
    static K7RRecipe ByName(const std::string& name);
    static std::vector<std::string> Names();
    // The bench recipe for a raw of `columns` x `rows`.
    static K7RRecipe Bench(uint32_t columns, uint32_t rows);
    // F-basic made small: a raw of the least size, no dark frame, one 32 x 24
    // preview; its properties are F-basic's.
    static K7RRecipe SmallBasic();

    // Throws std::invalid_argument when the recipe cannot be made (sides,
    // shields, label lengths, version).
    void Validate() const;
    // The calibration bytes: the payload builder's, or OpaqueCalibration.
    std::vector<uint8_t> CalibrationBytes() const;
    // 4096 bytes that depend only on the seed.
    static std::vector<uint8_t> OpaqueCalibration(const K7RRecipe& recipe);
    // The "ISO" property as a number; 100 when it is missing or not a
    // positive number.
    double ISO() const;
    // Sets the property `key` (appended when missing).
    void SetProperty(const std::string& key, const std::string& value);
    // The float slot: type and value bits.
    void SetSlot(unsigned slot, uint8_t type, float value);
};
}  // namespace lvtest
