#include "ExifCarriedEntries.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Exif.h"
#include "ExifSupport.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "HexDigitValue.h"

using exif_detail::PutLE16;
using exif_detail::PutLE32;

namespace
{
constexpr unsigned int kPixelXDimension = 40962;
constexpr unsigned int kPixelYDimension = 40963;
constexpr unsigned int kColorSpace = 40961;
constexpr unsigned int kInteropPointer = 40965;
constexpr unsigned int kMakerNote = 37500;
constexpr unsigned int kExifVersion = 36864;
constexpr unsigned int kComponentsConfiguration = 37121;
constexpr unsigned int kFlashpixVersion = 40960;
constexpr unsigned int kInteropIndex = 1;
// The engine's codes of the colour spaces the EXIF data name (rpColorSpace).
constexpr unsigned int kSRGB = 2;
constexpr unsigned int kAdobeRGB = 3;
// The interoperability indexes of the two: "R98" a picture in sRGB, "R03" one
// in Adobe RGB.
constexpr const char* kSRGBIndex = "R98";
constexpr const char* kAdobeIndex = "R03";
// This program's maker note: signature (8 bytes), version (2), then a
// directory of texts whose values are packed behind it.
constexpr std::size_t kOwnMakerNoteDirectory = 10;

const char kHexDigits[] = "0123456789abcdef";

void PutHex(std::string& text, std::uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kHexDigits[(value >> shift) & 15];
}

// `digits` hexadecimal digits at `at` of `text` as a number.
std::optional<std::uint32_t> TakeHex(const std::string& text, std::size_t& at, int digits)
{
    if (text.size() - at < static_cast<std::size_t>(digits))
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i)
    {
        const int digit = HexDigitValue(text[at++]);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The value bytes of one number of `unit` bytes, turned around (the other
// byte order); rationals are two numbers of 4 bytes.
void TurnAround(unsigned char* value, unsigned int type, unsigned int unit)
{
    if (unit == 1)
        return;
    const unsigned int piece = type == kExifRational || type == kExifSRational ? 4 : unit;
    for (unsigned int at = 0; at < unit; at += piece)
        std::reverse(value + at, value + at + piece);
}

// An index text as its entry's value holds it: its characters and the
// terminator.
std::vector<unsigned char> IndexValue(const char* index)
{
    return std::vector<unsigned char>(index, index + std::strlen(index) + 1);
}

bool IsOwnMakerNote(const std::vector<unsigned char>& note)
{
    return note.size() >= kOwnMakerNoteDirectory + 2 && exif_detail::HasOwnMakerNoteSignature(note.data(), note.size());
}

// Sets the offsets of this program's maker note, placed `place` bytes from
// the origin, to where its values lie: packed in entry order behind the
// directory and its next-directory offset. A note whose directory does not
// hold together keeps its bytes.
void PlaceOwnMakerNote(std::vector<unsigned char>& note, std::uint32_t place)
{
    const unsigned char* dir = note.data() + kOwnMakerNoteDirectory;
    const unsigned int count = dir[0] | dir[1] << 8;
    const std::size_t entries = kOwnMakerNoteDirectory + 2;
    std::size_t valueAt = entries + 12 * std::size_t(count) + 4;
    if (count == 0 || valueAt > note.size())
        return;
    std::vector<std::pair<std::size_t, std::uint32_t>> offsets;
    for (unsigned int i = 0; i < count; ++i)
    {
        const unsigned char* entry = note.data() + entries + 12 * i;
        const unsigned int type = entry[2] | entry[3] << 8;
        const std::uint32_t n = entry[4] | entry[5] << 8 | entry[6] << 16 | std::uint32_t(entry[7]) << 24;
        const std::uint64_t size = std::uint64_t(n) * ExifFormatSize(static_cast<int>(type));
        if (ExifFormatSize(static_cast<int>(type)) == 0 || valueAt + size > note.size())
            return;
        if (size > 4)
        {
            offsets.emplace_back(entries + 12 * i + 8, static_cast<std::uint32_t>(place + valueAt));
            valueAt += static_cast<std::size_t>(size);
        }
    }
    for (const auto& [field, offset] : offsets)
        PutLE32(note.data() + field, offset);
}

} // namespace

bool ExifCarriedEntries::Add(unsigned int tag, unsigned int type, std::uint32_t count, const unsigned char* value,
                             bool bigEndian)
{
    const unsigned int unit = ExifFormatSize(static_cast<int>(type));
    if (unit == 0 || (count != 0 && value == nullptr))
        return false;
    Entry entry;
    entry.tag = tag & 0xFFFFu;
    entry.type = type;
    entry.count = count;
    entry.value.assign(value, value + std::size_t(count) * unit);
    if (bigEndian)
        for (std::size_t at = 0; at < entry.value.size(); at += unit)
            TurnAround(entry.value.data() + at, type, unit);
    // The interoperability pointer's value is a place in the file it came
    // from, not a fact: it is set where the directory is written.
    if (entry.tag == kInteropPointer)
        std::fill(entry.value.begin(), entry.value.end(), 0);
    m_entries.push_back(std::move(entry));
    return true;
}

bool ExifCarriedEntries::Holds(unsigned int tag) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [tag](const Entry& e) { return e.tag == tag; });
}

std::string ExifCarriedEntries::Text() const
{
    std::string text;
    for (const Entry& entry : m_entries)
    {
        PutHex(text, entry.tag, 4);
        PutHex(text, entry.type, 4);
        PutHex(text, entry.count, 8);
        for (const unsigned char byte : entry.value)
            PutHex(text, byte, 2);
        text += ';';
    }
    return text;
}

std::optional<ExifCarriedEntries> ExifCarriedEntries::FromText(const std::string& text)
{
    ExifCarriedEntries set;
    std::size_t at = 0;
    while (at < text.size())
    {
        const auto tag = TakeHex(text, at, 4);
        const auto type = TakeHex(text, at, 4);
        const auto count = TakeHex(text, at, 8);
        if (!tag || !type || !count)
            return std::nullopt;
        const unsigned int unit = ExifFormatSize(static_cast<int>(*type));
        const std::size_t end = text.find(';', at);
        if (unit == 0 || end == std::string::npos || (end - at) % 2 != 0 ||
            (end - at) / 2 != std::uint64_t(*count) * unit)
            return std::nullopt;
        Entry entry;
        entry.tag = *tag;
        entry.type = *type;
        entry.count = *count;
        while (at < end)
        {
            const auto byte = TakeHex(text, at, 2);
            if (!byte)
                return std::nullopt;
            entry.value.push_back(static_cast<unsigned char>(*byte));
        }
        ++at; // ";"
        set.m_entries.push_back(std::move(entry));
    }
    return set;
}

std::optional<ExifCarriedEntries> ExifCarriedEntries::Read(const FPropList& list, const char* key)
{
    bool found = false;
    const FUnicodeStr value = list.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(), &found);
    if (!found)
        return std::nullopt;
    return FromText(value.GetLength() == 0 ? std::string() : std::string(value.GetASCIIString()));
}

void ExifCarriedEntries::Store(FPropList& list, const char* key) const
{
    list.SetStrPropValue(FUnicodeStr(key), FUnicodeStr(Text().c_str()));
}

void ExifCarriedEntries::KeepNoneWhenAbsent(FPropList& list)
{
    bool found = false;
    list.GetStrPropValue(FUnicodeStr(kExifKey), FUnicodeStr(), &found);
    if (!found)
        ExifCarriedEntries().Store(list, kExifKey);
}

ExifCarriedEntries ExifCarriedEntries::InteropFor(const ExifCarriedEntries* carried, unsigned int colorSpace)
{
    const bool adobe = colorSpace == kAdobeRGB;
    ExifCarriedEntries interop;
    if (carried != nullptr)
        for (const Entry& entry : carried->m_entries)
        {
            // An index that names another colour space than the picture's
            // is the source's, not the picture's.
            const bool index = entry.tag == kInteropIndex;
            const bool namesAdobe = index && entry.value == IndexValue(kAdobeIndex);
            const bool namesSRGB = index && entry.value == IndexValue(kSRGBIndex);
            if ((index && adobe) || namesAdobe || (namesSRGB && colorSpace != kSRGB))
                continue;
            interop.m_entries.push_back(entry);
        }
    if (adobe)
    {
        // The index has the lowest tag there is: it comes first.
        Entry index;
        index.tag = kInteropIndex;
        index.type = kExifAscii;
        index.value = IndexValue(kAdobeIndex);
        index.count = static_cast<std::uint32_t>(index.value.size());
        interop.m_entries.insert(interop.m_entries.begin(), std::move(index));
    }
    return interop;
}

std::vector<unsigned char> ExifCarriedEntries::WriteDirectory(unsigned int base, const ExifCarriedEntries* interop,
                                                              std::uint32_t width, std::uint32_t height,
                                                              unsigned int colorSpace, bool compressed) const
{
    // The written picture's own facts: its colour space and size, and the
    // interoperability pointer when there is a directory to point at (its
    // value is set once the directory is laid out).
    const ExifCarriedEntries nested = InteropFor(interop, colorSpace);
    const auto number = [this](unsigned int tag, std::uint32_t value) {
        // A number keeps the type the source gave it where the value fits.
        unsigned int type = tag == kColorSpace ? kExifShort : kExifLong;
        for (const Entry& entry : m_entries)
            if (entry.tag == tag && entry.type == kExifShort && tag != kInteropPointer)
                type = kExifShort;
        Entry out;
        out.tag = tag;
        out.count = 1;
        out.type = value > 0xFFFFu ? static_cast<unsigned int>(kExifLong) : type;
        out.value.assign(ExifFormatSize(static_cast<int>(out.type)), 0);
        if (out.type == kExifShort)
            PutLE16(out.value.data(), value);
        else
            PutLE32(out.value.data(), value);
        return out;
    };
    std::vector<Entry> facts = {number(kColorSpace, colorSpace == kSRGB ? 1 : 65535),
                                number(kPixelXDimension, width), number(kPixelYDimension, height)};
    if (!nested.m_entries.empty())
        facts.push_back(number(kInteropPointer, 0));
    // The entries every EXIF directory holds, where the source's lacks them:
    // the versions of the standards it follows (those of the directories
    // this program writes itself) and, for compressed data, its components'
    // order.
    const auto undefined4 = [](unsigned int tag, std::array<unsigned char, 4> value) {
        Entry out;
        out.tag = tag;
        out.type = kExifUndefined;
        out.count = 4;
        out.value.assign(value.begin(), value.end());
        return out;
    };
    for (const Entry& required : {undefined4(kExifVersion, {'0', '2', '2', '0'}),
                                  undefined4(kFlashpixVersion, {'0', '1', '0', '0'}),
                                  undefined4(kComponentsConfiguration, {1, 2, 3, 0})})
        if (!Holds(required.tag) && (compressed || required.tag != kComponentsConfiguration))
            facts.push_back(required);
    std::sort(facts.begin(), facts.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // They take the place of the source's entries of their tags, and join a
    // directory without one before its first entry of a higher tag; the
    // source's other entries stay as and where they were. A source's
    // interoperability pointer without a directory to point at goes.
    std::vector<Entry> entries;
    std::vector<bool> placed(facts.size(), false);
    const auto place = [&](std::size_t i) {
        if (!placed[i])
            entries.push_back(facts[i]);
        placed[i] = true;
    };
    for (const Entry& entry : m_entries)
    {
        for (std::size_t i = 0; i < facts.size(); ++i)
            if (facts[i].tag < entry.tag && !Holds(facts[i].tag))
                place(i);
        const auto fact = std::find_if(facts.begin(), facts.end(),
                                       [&entry](const Entry& f) { return f.tag == entry.tag; });
        if (fact != facts.end())
            place(static_cast<std::size_t>(fact - facts.begin()));
        else if (entry.tag != kInteropPointer)
            entries.push_back(entry);
    }
    for (std::size_t i = 0; i < facts.size(); ++i)
        place(i);
    return Lay(std::move(entries), base, nested.m_entries.empty() ? nullptr : &nested);
}

std::vector<unsigned char> ExifCarriedEntries::WriteInterop(unsigned int base) const
{
    return m_entries.empty() ? std::vector<unsigned char>() : Lay(m_entries, base, nullptr);
}

std::vector<unsigned char> ExifCarriedEntries::Lay(std::vector<Entry> entries, unsigned int base,
                                                   const ExifCarriedEntries* interop)
{
    // The directory (count, entries, next-directory offset 0), then the
    // values longer than 4 bytes, each at an even offset from the origin.
    std::vector<unsigned char> bytes;
    const auto next = [&bytes, base] {
        if ((base + bytes.size()) % 2 != 0)
            bytes.push_back(0);
        return static_cast<std::uint32_t>(base + bytes.size());
    };
    const std::size_t count = entries.size();
    bytes.assign(2 + 12 * count + 4, 0);
    PutLE16(bytes.data(), static_cast<unsigned int>(count));
    std::size_t interopField = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        Entry& entry = entries[i];
        const std::size_t field = 2 + 12 * i;
        PutLE16(bytes.data() + field, entry.tag);
        PutLE16(bytes.data() + field + 2, entry.type);
        PutLE32(bytes.data() + field + 4, entry.count);
        if (entry.tag == kInteropPointer && interop != nullptr)
            interopField = field + 8;
        if (entry.value.size() <= 4)
        {
            std::copy(entry.value.begin(), entry.value.end(), bytes.begin() + field + 8);
            continue;
        }
        const std::uint32_t place = next();
        if (entry.tag == kMakerNote && IsOwnMakerNote(entry.value))
            PlaceOwnMakerNote(entry.value, place);
        PutLE32(bytes.data() + field + 8, place);
        bytes.insert(bytes.end(), entry.value.begin(), entry.value.end());
    }
    if (interopField != 0)
    {
        const std::uint32_t place = next();
        PutLE32(bytes.data() + interopField, place);
        const std::vector<unsigned char> nested = Lay(interop->m_entries, place, nullptr);
        bytes.insert(bytes.end(), nested.begin(), nested.end());
    }
    if (std::uint64_t(base) + bytes.size() > kExifOffsetLimit)
        return {};
    return bytes;
}
