// The writing half of the EXIF code: IFD entry writers and the EXIF sub-IFD
// with its text maker note.
#include "Exif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CLocaleFormat.h"
#include "ExifCarriedEntries.h"
#include "ExifSupport.h"
#include "FPropList.h"

using namespace exif_detail;

namespace
{

// Layout of the block, offsets from its start.
constexpr unsigned int kMainEntryCount = 26;
constexpr unsigned int kDataAreaStart = 2 + 12 * kMainEntryCount + 4; // 318
constexpr unsigned int kMakerNoteEntryCount = 25;
constexpr unsigned int kMakerNoteEntriesStart = 12;
constexpr unsigned int kMakerNoteTextStart = kMakerNoteEntriesStart + 12 * kMakerNoteEntryCount + 4; // 316
constexpr unsigned int kUniqueIdChars = 32;
static_assert(kMakerNoteTextStart + kExifMakerNoteTextBytes == kExifMakerNoteBytes);
static_assert(kDataAreaStart + 2 * 8 + 2 * kExifTimeTextBytes + 3 * 8 + kExifMakerNoteBytes + kUniqueIdChars + 1 ==
              kExifIfdBlockBytes);
// Every value of the block (and the maker note) has an even size and the data
// area starts at an even distance from the IFD, so a block at an even offset
// stores only even value offsets, as TIFF wants; only the last value, the
// unique identifier, has an odd size.
static_assert(kDataAreaStart % 2 == 0 && kExifTimeTextBytes % 2 == 0 && kExifMakerNoteBytes % 2 == 0);

// True when `size` bytes from `at` lie before `end`.
bool Fits(const unsigned char* at, std::size_t size, const unsigned char* end)
{
    return at && end && at <= end && static_cast<std::size_t>(end - at) >= size;
}

// Fills one entry from its four value bytes and advances the cursor.
bool PutEntry(tiff_header*& entry, unsigned int tag, unsigned short type, std::uint32_t count,
              const unsigned char* value, const unsigned char* end)
{
    if (!entry || !Fits(entry->bytes, sizeof(tiff_header), end))
        return false;
    unsigned char* at = entry->bytes;
    PutLE16(at, tag & 0xFFFFu);
    PutLE16(at + 2, type);
    PutLE32(at + 4, count);
    std::memcpy(at + 8, value, 4);
    ++entry;
    return true;
}

bool PutEntryWord(tiff_header*& entry, unsigned int tag, unsigned short type, std::uint32_t count,
                  std::uint32_t word, const unsigned char* end)
{
    unsigned char value[4];
    PutLE32(value, word);
    return PutEntry(entry, tag, type, count, value, end);
}

// Places `size` bytes in the data area: checks that the entry and the value
// fit, copies the value, writes the entry holding the value's offset and
// advances both cursors.
bool PutEntryWithData(tiff_header*& entry, unsigned int tag, unsigned short type, std::uint32_t count,
                      const unsigned char* value, std::size_t size, unsigned int base, unsigned short& fill,
                      unsigned char* data, const unsigned char* end)
{
    const std::uint64_t offset = std::uint64_t(base) + fill;
    if (offset + size > kExifOffsetLimit || std::uint64_t(fill) + size > 0xFFFFu)
        return false;
    if (!entry || !Fits(entry->bytes, sizeof(tiff_header), end) || !data || !Fits(data + fill, size, end))
        return false;
    std::memcpy(data + fill, value, size);
    if (!PutEntryWord(entry, tag, type, count, static_cast<std::uint32_t>(offset), end))
        return false;
    fill = static_cast<unsigned short>(fill + size);
    return true;
}

bool PutRational(tiff_header*& entry, unsigned int tag, unsigned short type, std::uint32_t numerator,
                 std::uint32_t denominator, unsigned int base, unsigned short& fill, unsigned char* data,
                 const unsigned char* end)
{
    unsigned char value[8];
    PutLE32(value, numerator);
    PutLE32(value + 4, denominator);
    return PutEntryWithData(entry, tag, type, 1, value, sizeof value, base, fill, data, end);
}

// An ASCII entry of `length` characters and a terminator: inline up to 3
// characters, else in the data area.
bool PutAscii(tiff_header*& entry, unsigned int tag, const char* text, std::size_t length, unsigned int base,
              unsigned short& fill, unsigned char* data, const unsigned char* end)
{
    if (length + 1 > 0xFFFFu)
        return false;
    const auto count = static_cast<std::uint32_t>(length + 1);
    if (length <= 3) {
        unsigned char value[4] = {0, 0, 0, 0};
        std::memcpy(value, text, length);
        return PutEntry(entry, tag, kExifAscii, count, value, end);
    }
    std::string terminated(text, length);
    return PutEntryWithData(entry, tag, kExifAscii, count, reinterpret_cast<const unsigned char*>(terminated.c_str()),
                            length + 1, base, fill, data, end);
}

// The data cursor of a data area: offset from the buffer start, bytes used,
// first byte.
struct DataCursor
{
    unsigned int base;
    unsigned short fill;
    unsigned char* data;
};

// Property access with the defaults of the block.
class Props
{
public:
    explicit Props(const FPropList& list) : m_list(list) {}

    std::string Text(const char* key, const char* defaultText, bool* found = nullptr) const
    {
        // A copy: the 8-bit form is cached in the string, and the list is only read.
        const FUnicodeStr value = m_list.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(defaultText), found);
        return value.GetASCIIString();
    }
    bool Has(const char* key) const
    {
        bool found = false;
        m_list.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(), &found);
        return found;
    }
    unsigned int Int(const char* key, unsigned int defaultValue, bool* found = nullptr) const
    {
        return m_list.GetIntPropValue(FUnicodeStr(key), defaultValue, found);
    }
    double Number(const char* key) const { return m_list.GetFloatPropValue(FUnicodeStr(key), 0); }

private:
    const FPropList& m_list;
};

// ExposureTime from the "SH_DESC" text: with a '.' its number over 10; with
// a '/' numerator and denominator; else a whole number of seconds. A text
// whose numbers do not read gives 0/1 (an exposure time that readers skip).
ExifRational ExposureTimeOf(const std::string& text)
{
    const char* s = text.c_str();
    if (std::strchr(s, '.'))
        return {static_cast<std::uint32_t>(RoundHalfAway(CLocaleStrtod(s, nullptr) * 10)), 10};
    int numerator = 0;
    int denominator = 1;
    const char* p = s;
    if (!ScanInt(p, numerator))
        return {0, 1};
    if (std::strchr(s, '/') && (*p++ != '/' || !ScanInt(p, denominator)))
        return {0, 1};
    return {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

// MaxApertureValue in APEX tenths from the lens aperture range "2.8 to 4.5":
// the second number v (the largest aperture at the long end) as 2*log2(v).
std::uint32_t MaxApertureTenthsOf(const std::string& text)
{
    // "%f to %f": a blank stands for any run of white space, also none.
    const char* p = text.c_str();
    char* next = nullptr;
    CLocaleStrtod(p, &next);
    float v = 0;
    if (next != p) {
        p = next;
        while (IsCSpace(*p))
            ++p;
        if (p[0] == 't' && p[1] == 'o') {
            p += 2;
            while (IsCSpace(*p))
                ++p;
            const double second = CLocaleStrtod(p, &next);
            if (next != p)
                v = static_cast<float>(second);
        }
    }
    if (!(v > 1.0f))
        return 0;
    return static_cast<std::uint32_t>(RoundHalfAway(2 * std::log10(double(v)) / std::log10(2.0) * 10));
}

// A text made from one number with a printf pattern, in the "C" locale.
std::string NumberText(const char* format, double value) __attribute__((format(printf, 1, 0)));
std::string NumberText(const char* format, double value)
{
    char text[512];
    CLocaleSnprintf(text, sizeof text, format, value);
    return text;
}

std::string QualityText(unsigned int quality)
{
    char text[16];
    CLocaleSnprintf(text, sizeof text, "Qual:%2d", static_cast<int>(quality & 0xFFFFu));
    return text;
}

const char* ColorSpaceName(unsigned int colorSpace)
{
    static const char* const kNames[] = {"Identity",       "LCD",           "sRGB",      "AdobeRGB(1998)",
                                         "AppleRGB",       "EbuRGB",        "Corbis RGB", "SMPTE-C RGB",
                                         "Colormatch RGB", "WideGamut RGB", "BruceRGB",  "ROMM RGB"};
    return colorSpace < std::size(kNames) ? kNames[colorSpace] : "Unknown ColorSpace";
}

struct MakerNoteText
{
    unsigned int tag;
    std::string text;
};

// Cuts the texts that go to the text area (those longer than 3 characters) so
// that all of them with their terminators fit `area` bytes: every text is
// held to the longest length that fits, so short texts stay whole and the
// long ones share what is left. With 25 texts, 19 characters each always fit.
void CutToTextArea(MakerNoteText* texts, std::size_t n, std::size_t area)
{
    auto need = [&](std::size_t cap) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (texts[i].text.size() > 3)
                total += std::min(texts[i].text.size(), cap) + 1;
        }
        return total;
    };
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n; ++i)
        longest = std::max(longest, texts[i].text.size());
    if (need(longest) <= area)
        return;
    // need() grows with the cap; find the largest cap in [4, longest) that fits.
    std::size_t low = 4;
    std::size_t high = longest - 1;
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        if (need(mid) <= area)
            low = mid;
        else
            high = mid - 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (texts[i].text.size() > low)
            texts[i].text.resize(low);
    }
}

// Writes the maker note at `at` (offset `offset` from the buffer start): the
// signature, version 1, 25 text entries and the text area.
bool WriteMakerNote(unsigned char* at, unsigned int offset, const Props& props, unsigned int colorSpace)
{
    const bool torva = props.Text("CAMMANUF", " ") == "TORVA";
    std::memcpy(at, torva ? "TORVA\0\0\0" : "BRENIK\0\0", 8);
    PutLE16(at + 8, 1);
    PutLE16(at + 10, kMakerNoteEntryCount);

    bool hasQuality = false;
    const unsigned int quality = props.Int("rpQuality", 0, &hasQuality);
    MakerNoteText texts[kMakerNoteEntryCount] = {
        {2, props.Text("CAMSERIAL", " ")},
        {3, props.Text("DRIVE", " ")},
        {4, props.Text("RESOLUTION", " ")},
        {5, props.Text("AFMODE", " ")},
        {6, props.Text("FOCUS", " ")},
        {7, props.Text("WB_DESC", " ")},
        {8, props.Text("PMODE", " ")},
        {9, props.Text("AEMODE", " ")},
        {10, props.Text("LENSFRANGE", " ")},
        {11, ColorSpaceName(colorSpace)},
        {12, NumberText("Expo:%+4.1f", props.Number("rpExposureCompensation"))},
        {13, NumberText("Cont:%+4.1f", props.Number("rpContrast"))},
        {14, NumberText("Shad:%+4.1f", props.Number("rpShadow"))},
        {15, NumberText("High:%+4.1f", props.Number("rpHighlight"))},
        {16, NumberText("Satu:%+4.1f", props.Number("rpSaturation"))},
        {17, NumberText("Shar:%+4.1f", props.Number("rpSharpness"))},
        {18, NumberText("Fill:%+4.1f", props.Number("rpFillFlash"))},
        {20, "CC:" + props.Text("rpColorAdjust", " ")},
        {21, props.Text("rpSettingMode", " ")},
        {22, hasQuality ? QualityText(quality) : std::string()},
        {23, props.Text("FIRMVERS", " ")},
        {24, props.Text("rpMNSoftware", " ")},
        {25, props.Text("BRACKET", " ")},
        {26, NumberText("Chro:%+1.3f", props.Number("rpChromaNoise"))},
        {27, NumberText("Luma:%+1.3f", props.Number("rpLumaNoise"))},
    };
    CutToTextArea(texts, kMakerNoteEntryCount, kExifMakerNoteTextBytes);

    // Every write is bounded by the end of the maker note.
    const unsigned char* end = at + kExifMakerNoteBytes;
    tiff_header* entry = reinterpret_cast<tiff_header*>(at + kMakerNoteEntriesStart);
    DataCursor area{offset + kMakerNoteTextStart, 0, at + kMakerNoteTextStart};
    bool ok = true;
    for (const MakerNoteText& t : texts)
        ok &= PutAscii(entry, t.tag, t.text.c_str(), t.text.size(), area.base, area.fill, area.data, end);
    PutLE32(at + kMakerNoteEntriesStart + 12 * kMakerNoteEntryCount, 0);
    return ok;
}

} // namespace

unsigned int ExifFormatSize(int format)
{
    switch (format) {
    case kExifByte:
    case kExifAscii:
    case kExifSByte:
    case kExifUndefined:
        return 1;
    case kExifShort:
    case kExifSShort:
        return 2;
    case kExifLong:
    case kExifSLong:
    case kExifFloat:
        return 4;
    case kExifRational:
    case kExifSRational:
    case kExifDouble:
        return 8;
    default:
        return 0;
    }
}

tiff_value tiff_value::FromULong(std::uint32_t value)
{
    tiff_value v;
    PutLE32(v.bytes, value);
    return v;
}

bool WriteTagWithOffset(tiff_header*& entry, unsigned int tag, unsigned short type, unsigned short count,
                        unsigned short offset, const unsigned char* end)
{
    return PutEntryWord(entry, tag, type, count, offset, end);
}

bool WriteTagImmediate(tiff_header*& entry, unsigned int tag, unsigned short type, unsigned short count,
                       tiff_value value, const unsigned char* end)
{
    return PutEntry(entry, tag, type, count, value.bytes, end);
}

bool WriteTag_UShort(tiff_header*& entry, unsigned int tag, unsigned short value, const unsigned char* end)
{
    return PutEntryWord(entry, tag, kExifShort, 1, value, end);
}

bool WriteTag_ULong(tiff_header*& entry, unsigned int tag, unsigned int value, const unsigned char* end)
{
    return PutEntryWord(entry, tag, kExifLong, 1, value, end);
}

bool WriteTag_UndefinedString4(tiff_header*& entry, unsigned int tag, const FUnicodeStr& text,
                               const unsigned char* end)
{
    unsigned char value[4] = {0, 0, 0, 0};
    const FUnicodeStr copy(text); // the caller's string is only read
    const char* bytes = copy.GetASCIIString();
    std::memcpy(value, bytes, std::min<std::size_t>(std::strlen(bytes), 4));
    return PutEntry(entry, tag, kExifUndefined, 4, value, end);
}

bool WriteTag_Undefined4Bytes(tiff_header*& entry, unsigned int tag, unsigned char b0, unsigned char b1,
                              unsigned char b2, unsigned char b3, const unsigned char* end)
{
    const unsigned char value[4] = {b0, b1, b2, b3};
    return PutEntry(entry, tag, kExifUndefined, 4, value, end);
}

bool WriteTag_UndefinedByte(tiff_header*& entry, unsigned int tag, unsigned char value, const unsigned char* end)
{
    const unsigned char bytes[4] = {value, 0, 0, 0};
    return PutEntry(entry, tag, kExifUndefined, 1, bytes, end);
}

bool WriteTag_URational(tiff_header*& entry, unsigned int tag, ExifRational value, unsigned int base,
                        unsigned short& fill, unsigned char* data, const unsigned char* end)
{
    return PutRational(entry, tag, kExifRational, value.numerator, value.denominator, base, fill, data, end);
}

bool WriteTag_SRational(tiff_header*& entry, unsigned int tag, ExifSRational value, unsigned int base,
                        unsigned short& fill, unsigned char* data, const unsigned char* end)
{
    return PutRational(entry, tag, kExifSRational, static_cast<std::uint32_t>(value.numerator),
                       static_cast<std::uint32_t>(value.denominator), base, fill, data, end);
}

bool WriteTag_Time(tiff_header*& entry, unsigned int tag, const tm* time, unsigned int base, unsigned short& fill,
                   unsigned char* data, const unsigned char* end)
{
    char text[kExifTimeTextBytes];
    if (time) {
        FormatExifTime(*time, text);
    } else {
        std::memcpy(text, "1970:01:01 12:00:00", kExifTimeTextBytes);
    }
    return PutEntryWithData(entry, tag, kExifAscii, kExifTimeTextBytes, reinterpret_cast<const unsigned char*>(text),
                            kExifTimeTextBytes, base, fill, data, end);
}

bool WriteTag_String(tiff_header*& entry, unsigned int tag, const FUnicodeStr& text, unsigned int base,
                     unsigned short& fill, unsigned char* data, const unsigned char* end)
{
    const FUnicodeStr copy(text); // the caller's string is only read
    const char* bytes = copy.GetASCIIString();
    return PutAscii(entry, tag, bytes, std::strlen(bytes), base, fill, data, end);
}

namespace
{
// The EXIF directory a picture file's properties carry (ExifCarriedEntries),
// laid out for `base`; nothing for properties of a raw file.
std::optional<std::vector<unsigned char>> CarriedDirectory(const FPropList& props, unsigned int base, int width,
                                                           int height, ExifPictureData data)
{
    const std::optional<ExifCarriedEntries> exif = ExifCarriedEntries::Read(props, ExifCarriedEntries::kExifKey);
    if (!exif)
        return std::nullopt;
    const std::optional<ExifCarriedEntries> interop = ExifCarriedEntries::Read(props, ExifCarriedEntries::kInteropKey);
    const unsigned int colorSpace = props.GetIntPropValue(FUnicodeStr("rpColorSpace"), 0);
    return exif->WriteDirectory(base, interop ? &*interop : nullptr, static_cast<std::uint32_t>(std::max(width, 0)),
                                static_cast<std::uint32_t>(std::max(height, 0)), colorSpace,
                                data == ExifPictureData::kCompressed);
}

// The interoperability directory of the writer's own block: one for a
// picture in Adobe RGB (its index "R03"), none for the others.
ExifCarriedEntries OwnInterop(unsigned int colorSpace)
{
    return ExifCarriedEntries::InteropFor(nullptr, colorSpace);
}

// Bytes of the writer's own block: the 26 entries with their values and,
// with an interoperability directory, its pointer entry and the directory
// itself at the next even offset behind the values.
unsigned int OwnBlockBytes(const ExifCarriedEntries& interop)
{
    const std::size_t nested = interop.WriteInterop(0).size();
    return nested == 0 ? kExifIfdBlockBytes : static_cast<unsigned int>(kExifIfdBlockBytes + 12 + 1 + nested);
}
} // namespace

unsigned int ExifIfdDataBytes(const FPropList& props, int width, int height, ExifPictureData data)
{
    if (const auto carried = CarriedDirectory(props, 0, width, height, data))
        return static_cast<unsigned int>(carried->size());
    return OwnBlockBytes(OwnInterop(props.GetIntPropValue(FUnicodeStr("rpColorSpace"), 0)));
}

unsigned int AppendExifIfdData(unsigned char* buffer, int ifdOffset, FPropList* propList, int width, int height,
                               unsigned int capacity, ExifPictureData data)
{
    if (!buffer || !propList || ifdOffset < 0)
        return 0;
    // A picture file's own EXIF directory goes out as it came in.
    if (const auto carried = CarriedDirectory(*propList, static_cast<unsigned int>(ifdOffset), width, height, data))
    {
        const std::uint64_t end = std::uint64_t(ifdOffset) + carried->size();
        if (carried->empty() || end > capacity || end > kExifOffsetLimit)
            return 0;
        std::memcpy(buffer + ifdOffset, carried->data(), carried->size());
        return static_cast<unsigned int>(end);
    }
    const Props props(*propList);
    const unsigned int colorSpace = props.Int("rpColorSpace", 0);
    const ExifCarriedEntries interop = OwnInterop(colorSpace);
    const bool withInterop = !interop.Entries().empty();
    const std::uint64_t blockEnd = std::uint64_t(ifdOffset) + OwnBlockBytes(interop);
    if (blockEnd > capacity || blockEnd > kExifOffsetLimit)
        return 0;
    const auto ifd = static_cast<unsigned int>(ifdOffset);
    // Every write is bounded by the block's own end.
    const unsigned char* end = buffer + blockEnd;

    // The interoperability pointer's entry moves the data area by 12 bytes.
    const unsigned int dataAreaStart = kDataAreaStart + (withInterop ? 12 : 0);
    PutLE16(buffer + ifd, kMainEntryCount + (withInterop ? 1 : 0));
    tiff_header* entry = reinterpret_cast<tiff_header*>(buffer + ifd + 2);
    DataCursor d{ifd + dataAreaStart, 0, buffer + ifd + dataAreaStart};
    bool ok = true;

    ok &= WriteTag_URational(entry, 33434, ExposureTimeOf(props.Text("SH_DESC", "1/1")), d.base, d.fill, d.data, end);
    ok &= WriteTag_URational(entry, 33437,
                             {static_cast<std::uint32_t>(RoundHalfAway(props.Number("AP_DESC") * 10)), 10}, d.base,
                             d.fill, d.data, end);

    const std::string mode = props.Text("PMODE", " ");
    const unsigned short program = mode == "M" ? 1 : mode == "P" ? 2 : mode == "A" ? 3 : mode == "S" ? 4 : 0;
    ok &= WriteTag_UShort(entry, 34850, program, end);
    ok &= WriteTag_UShort(entry, 34855, static_cast<unsigned short>(props.Int("ISO", 0) & 0xFFFFu), end);
    ok &= WriteTag_UndefinedString4(entry, 36864, FUnicodeStr("0220"), end);

    tm shot{};
    f_gmtime(static_cast<long>(props.Int("TIME", 0)), &shot);
    ok &= WriteTag_Time(entry, 36867, &shot, d.base, d.fill, d.data, end);
    // DateTimeDigitized: the value the properties carry (a JPEG or TIFF
    // file read again keeps when its picture was digitised), else the time
    // of writing.
    tm digitized{};
    const unsigned int digitizedSeconds = props.Int("EXIF_DATETIME_DIGITIZED", 0);
    if (digitizedSeconds != 0)
        f_gmtime(static_cast<long>(digitizedSeconds), &digitized);
    else
        f_localtime(static_cast<long>(::time(nullptr)), &digitized);
    ok &= WriteTag_Time(entry, 36868, &digitized, d.base, d.fill, d.data, end);

    ok &= WriteTag_Undefined4Bytes(entry, 37121, 1, 2, 3, 0, end);

    // Exposure bias to the nearest third of a stop, in tenths.
    const std::int64_t thirds = RoundHalfAway(props.Number("EXPNET") * 6);
    ok &= WriteTag_SRational(entry, 37380,
                             {static_cast<std::int32_t>(RoundHalfAway(double(thirds) / 6 * 10)), 10}, d.base,
                             d.fill, d.data, end);
    bool hasRange = false;
    const std::string range = props.Text("LENSARANGE", " ", &hasRange);
    ok &= WriteTag_URational(entry, 37381, {hasRange ? MaxApertureTenthsOf(range) : 0, 10}, d.base, d.fill, d.data,
                             end);

    const std::string metering = props.Text("AEMODE", " ");
    ok &= WriteTag_UShort(entry, 37383, metering == "A" ? 2 : metering == "C" ? 3 : metering == "8" ? 5 : 0, end);
    ok &= WriteTag_UShort(entry, 37385, props.Text("FLASH", "OFF") == "OFF" ? 0 : 1, end);

    const double focal = props.Number("FLENGTH");
    const ExifRational focalLength =
        focal == std::floor(focal) ? ExifRational{static_cast<std::uint32_t>(TruncateClamped(focal)), 1}
                                   : ExifRational{static_cast<std::uint32_t>(TruncateClamped(focal * 10)), 10};
    ok &= WriteTag_URational(entry, 37386, focalLength, d.base, d.fill, d.data, end);

    // The maker note's value covers all it holds: entries and text area.
    const unsigned int makerNote = d.base + d.fill;
    ok &= WriteTagWithOffset(entry, 37500, kExifUndefined, kExifMakerNoteBytes,
                             static_cast<unsigned short>(makerNote), end);
    ok &= WriteMakerNote(buffer + makerNote, makerNote, props, colorSpace);
    d.fill = static_cast<unsigned short>(d.fill + kExifMakerNoteBytes);

    ok &= WriteTag_UndefinedString4(entry, 40960, FUnicodeStr("0100"), end);
    ok &= WriteTag_UShort(entry, 40961, colorSpace == 2 ? 1 : 65535, end);
    ok &= WriteTag_ULong(entry, 40962, static_cast<unsigned int>(width), end);
    ok &= WriteTag_ULong(entry, 40963, static_cast<unsigned int>(height), end);
    // Behind every value, at an even offset (ImageUniqueID's size is odd).
    const unsigned int interopAt = ifd + dataAreaStart + (kExifIfdBlockBytes - kDataAreaStart) + 1;
    if (withInterop)
        ok &= WriteTag_ULong(entry, 40965, interopAt, end);
    ok &= WriteTag_UShort(entry, 41495, 2, end);
    ok &= WriteTag_UndefinedByte(entry, 41728, 3, end);
    ok &= WriteTag_UShort(entry, 41985, 1, end);
    ok &= WriteTag_UShort(entry, 41986, props.Has("BRACKET") ? 2 : mode == "M" ? 1 : 0, end);
    ok &= WriteTag_UShort(entry, 41987, props.Text("WB_DESC", " ") == "Auto" ? 0 : 1, end);

    bool hasEquivalent = false;
    const unsigned int equivalent = props.Int("FLEQ35MM", 0, &hasEquivalent);
    bool hasModel = false;
    const std::string model = props.Text("CAMMODEL", " ", &hasModel);
    std::uint64_t focal35 = 0;
    if (hasEquivalent)
        focal35 = equivalent;
    else if (hasModel && model == "TORVA KR2")
        focal35 = static_cast<std::uint64_t>(TruncateClamped(double(props.Int("FLENGTH", 0)) * 1.7));
    ok &= WriteTag_UShort(entry, 41989, static_cast<unsigned short>(focal35 & 0xFFFFu), end);
    ok &= WriteTag_UShort(entry, 41990, 0, end);

    std::string uniqueId = props.Text("rpUniqueID", " ");
    uniqueId.resize(kUniqueIdChars, '0');
    ok &= PutAscii(entry, 42016, uniqueId.c_str(), uniqueId.size(), d.base, d.fill, d.data, end);

    PutLE32(entry->bytes, 0); // no further IFD
    if (!ok || std::uint64_t(d.base) + d.fill != (withInterop ? interopAt - 1 : blockEnd))
        return 0;
    if (withInterop)
    {
        const std::vector<unsigned char> nested = interop.WriteInterop(interopAt);
        if (nested.empty() || interopAt + nested.size() != blockEnd)
            return 0;
        buffer[interopAt - 1] = 0;
        std::memcpy(buffer + interopAt, nested.data(), nested.size());
    }
    return static_cast<unsigned int>(blockEnd);
}
