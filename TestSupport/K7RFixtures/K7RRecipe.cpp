/*
 * Supplies the named fixture recipes and the rules they must meet. ByName starts from Basic, which
 * gives an identifier derived from the name, common properties and the minimal calibration, and
 * then changes what the name calls for. The calibration is held as a function that
 * CalibrationBytes runs on the recipe as it then stands, so sizes changed after Basic still reach
 * its rectangles. Apart from Bench, the functions that make recipes do not call Validate.
 */
#include "K7RRecipe.h"

#include "K7RCalibration.h"

#include <cstdio>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace lvtest
{
namespace
{
// Each byte is XORed in before the multiplication, which wraps modulo 2^64. Reading the text as
// unsigned char keeps bytes above 127 from being sign-extended. The recipe identifiers depend on
// both constants, so changing either changes the fixtures.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A fixed identifier per recipe name, so that two recipes never share one.
std::array<uint8_t, 16> IdFor(const std::string& name)
{
    // The halves are the hashes of the name and of the name with "#" added. Shifting stores them
    // low byte first, independent of the host's byte order.
    const uint64_t a = Fnv1a(name);
    const uint64_t b = Fnv1a(name + "#");
    std::array<uint8_t, 16> id{};
    for (int i = 0; i < 8; ++i)
    {
        id[i] = static_cast<uint8_t>(a >> (8 * i));
        id[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    return id;
}

K7RRecipe Basic(const std::string& name)
{
    K7RRecipe r;
    r.name = name;
    r.uniqueId = IdFor(name);
    r.properties = {
        {"ISO", "100"},       {"EXPTIME", "10000"},     {"SHUTTER", "0.01"},   {"APERTURE", "5.6"},
        {"EXPCOMP", "0"},     {"CAMMODEL", "TORVA KR24"}, {"CAMMANUF", "TORVA"}, {"WB_DESC", "Daylight"},
        {"CM_DESC", "Standard"}, {"FLASH", "OFF"},       {"TIME", "1167652800"}, {"AP_DESC", "5.6"},
        {"SH_DESC", "1/100"}, {"FLENGTH", "50"},        {"LENSFRANGE", "17 to 70"},
    };
    r.calibrationPayload = &K7RCalibration::MinimalBytes;
    return r;
}

bool ParseBenchSize(const std::string& name, uint32_t& columns, uint32_t& rows)
{
    static const std::string prefix = "F-bench-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    unsigned long c = 0, r = 0;
    char tail = 0;
    // The trailing %c detects leftover text: "F-bench-640x480" converts two items and passes,
    // "F-bench-640x480b" converts three and is refused. The limit is tested before the values are
    // narrowed, and a refusal leaves the outputs untouched.
    if (std::sscanf(name.c_str() + prefix.size(), "%lux%lu%c", &c, &r, &tail) != 2 || c > 65535 || r > 65535)
        return false;
    columns = static_cast<uint32_t>(c);
    rows = static_cast<uint32_t>(r);
    return true;
}
}  // namespace

K7RRecipe K7RRecipe::SmallBasic()
{
    // The result keeps the name and identifier of F-basic; only the geometry, dark frame and
    // previews differ.
    K7RRecipe recipe = ByName("F-basic");
    recipe.rawSize = {kMinRawSide, kMinRawSide};
    recipe.headerSize = {kMinRawSide - 16, kMinRawSide - 16};
    recipe.darkFrame = false;
    recipe.previews = {{32, 24}};
    return recipe;
}

K7RRecipe K7RRecipe::Bench(uint32_t columns, uint32_t rows)
{
    if (columns < kMinRawSide || rows < kMinRawSide)
        throw std::invalid_argument("bench raw sides must be at least 216 pixels");
    K7RRecipe r = Basic("F-bench-" + std::to_string(columns) + "x" + std::to_string(rows));
    r.rawSize = {columns, rows};
    // The header gives the size without the shields, derived here from the recipe. SmallBasic and
    // F-small state it as their own figures, which must be adjusted if the default shields change.
    r.headerSize = {columns - r.shieldLeft - r.shieldRight, rows - r.shieldTop - r.shieldBottom};
    // A raw image is developed with the dark frame taken with it: the
    // engine refuses a raw that has neither one nor a dark-subtracted image.
    r.darkFrame = true;
    r.previews = {{160, 120}};
    r.Validate();
    return r;
}

K7RRecipe K7RRecipe::ByName(const std::string& name)
{
    uint32_t columns = 0, rows = 0;
    // Bench names are handled before Basic because Bench makes its own name: "F-bench" returns a
    // recipe named "F-bench-5472x3648", with the identifier of that longer name.
    if (name == "F-bench")
        return Bench(5472, 3648);
    if (ParseBenchSize(name, columns, rows))
        return Bench(columns, rows);

    K7RRecipe r = Basic(name);
    if (name == "F-basic")
        return r;
    if (name == "F-darksub")
    {
        r.mainImage = MainImage::DarkSubtracted;
        r.darkFrame = false;
        return r;
    }
    if (name == "F-rawonly")
    {
        r.darkFrame = false;
        r.previews.clear();
        return r;
    }
    if (name == "F-rot90")
    {
        r.rotation = 90;
        return r;
    }
    if (name == "F-hiso")
    {
        r.SetProperty("ISO", "800");
        r.noiseSigma = 30.0;
        r.darkNoiseSigma = 8.0;
        return r;
    }
    if (name == "F-v20")
    {
        r.version = kVersion2_0;
        // Validate accepts version 2.0 only with both labels empty; for version 2.2 just the
        // colour mode has to go.
        r.whiteBalance.clear();
        r.colorMode.clear();
        return r;
    }
    if (name == "F-v22")
    {
        r.version = kVersion2_2;
        r.colorMode.clear();
        return r;
    }
    if (name == "F-plaincal")
    {
        r.plainCalibration = true;
        return r;
    }
    if (name == "F-lists")
    {
        r.calibrationPayload = &K7RCalibration::ListsBytes;
        return r;
    }
    if (name == "F-lists-noauto")
    {
        r.calibrationPayload = &K7RCalibration::ListsWithoutAutoBytes;
        return r;
    }
    if (name == "F-previews")
    {
        r.previews = {{640, 426}, {1600, 1066}};
        return r;
    }
    if (name == "F-preview390" || name == "F-preview391")
    {
        r.previews = {{640, name == "F-preview390" ? 390u : 391u}};
        return r;
    }
    if (name == "F-nopreview")
    {
        r.previews.clear();
        return r;
    }
    if (name == "F-basic-nr")
    {
        r.calibrationPayload = [](const K7RRecipe& recipe) {
            CamdataBuilder b = K7RCalibration::Minimal(recipe);
            // A strength of 150 lies above 100, so it asks for the wide blur along with the two
            // small ones.
            K7RCalibration::AddChromaBlur(b, 150.0);
            return b.BuildFile(CamOrder::Little);
        };
        return r;
    }
    if (name == "F-small")
    {
        r.rawSize = {336, 116};
        r.headerSize = {320, 100};
        r.previews = {{160, 50}};
        return r;
    }
    if (name == "F-jpeg")
    {
        r.container = Container::JPEG;
        r.previews = {{320, 240}};
        return r;
    }
    throw std::invalid_argument("unknown K7R recipe: " + name);
}

std::vector<std::string> K7RRecipe::Names()
{
    // ByName accepts each of these, so a new recipe has to be added in both places. Sized names
    // such as "F-bench-640x480" work too but are not listed.
    return {"F-basic", "F-darksub", "F-rawonly", "F-rot90", "F-hiso", "F-v20", "F-v22", "F-plaincal",
            "F-lists", "F-lists-noauto", "F-previews", "F-preview390", "F-preview391", "F-nopreview", "F-basic-nr",
            "F-small", "F-jpeg", "F-bench"};
}

double K7RRecipe::ISO() const
{
    for (const auto& [key, value] : properties)
        if (key == "ISO")
        {
            double iso = 0.0;
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, iso);
            // The whole text must be a number above 0 and below 1e6, otherwise 100 is used: "800"
            // gives 800, while "800x" and "0" give 100. The first "ISO" entry decides, even if a
            // later one would parse.
            return error == std::errc() && stop == end && iso > 0.0 && iso < 1e6 ? iso : 100.0;
        }
    return 100.0;
}

void K7RRecipe::Validate() const
{
    // Widened to 64 bits so that large shields cannot wrap the sum. Shields of 8 and 8 need at
    // least 32 columns, which leaves 16 exposed. The unsigned differences in
    // K7RCalibration::Minimal rely on this check.
    if (uint64_t{shieldLeft} + shieldRight + 16 > rawSize.columns ||
        uint64_t{shieldTop} + shieldBottom + 16 > rawSize.rows)
        throw std::invalid_argument("the shields leave too little exposed area");
    if (whiteBalance.size() > 31 || colorMode.size() > 31)
        throw std::invalid_argument("labels hold at most 31 characters");
    if (version != kVersion2_0 && version != kVersion2_2 && version != kVersion2_3)
        throw std::invalid_argument("versions 2.0, 2.2 and 2.3 are made");
    if (version == kVersion2_0 && (!whiteBalance.empty() || !colorMode.empty()))
        throw std::invalid_argument("a version 2.0 header has no labels");
    if (version == kVersion2_2 && !colorMode.empty())
        throw std::invalid_argument("a version 2.2 header has no colour-mode label");
    for (const Size& p : previews)
        if (p.columns == 0 || p.rows == 0)
            throw std::invalid_argument("empty preview");
    if (container == Container::JPEG && previews.size() != 1)
        throw std::invalid_argument("a JPEG holds exactly one picture");
    if (blackLevel >= whiteLevel)
        throw std::invalid_argument("black level must lie below the white level");
}

std::vector<uint8_t> K7RRecipe::CalibrationBytes() const
{
    return calibrationPayload ? calibrationPayload(*this) : OpaqueCalibration(*this);
}

std::vector<uint8_t> K7RRecipe::OpaqueCalibration(const K7RRecipe& recipe)
{
    std::vector<uint8_t> bytes(4096);
    uint32_t state = recipe.seed ^ 0x9E3779B9u;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of a linear congruential generator modulo 2^32
        // repeat after short cycles. The same seed gives the same 4096 bytes.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

void K7RRecipe::SetProperty(const std::string& key, const std::string& value)
{
    // Replaces the value in place, so the pair keeps its position in the order in which properties
    // are written; a new key goes to the end.
    for (auto& pair : properties)
        if (pair.first == key)
        {
            pair.second = value;
            return;
        }
    properties.emplace_back(key, value);
}

void K7RRecipe::SetSlot(unsigned slot, uint8_t type, float value)
{
    if (slot >= slotTypes.size())
        throw std::invalid_argument("there are 32 slots");
    uint32_t bits = 0;
    // Copies the float's bit pattern instead of converting the number: 1.0f is stored as
    // 0x3F800000. HeaderBytes leaves the slots out for version 2.0.
    std::memcpy(&bits, &value, sizeof bits);
    slotTypes[slot] = type;
    slotValues[slot] = bits;
}
}  // namespace lvtest
