#include "JPEGExifBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "Exif.h"
#include "ExifSupport.h"
#include "FExceptionJPEG.h"
#include "FPropList.h"
#include "FUnicodeStr.h"

namespace
{
using exif_detail::PutLE16;
using exif_detail::PutLE32;

constexpr std::size_t kIdentifierBytes = 6;
constexpr unsigned int kIfd0Offset = 8;
// IFD0's entries besides the texts Make, Model and Software, which are
// written only when they hold something.
constexpr unsigned int kIfd0FixedEntries = 7;
constexpr unsigned int kIfd1Entries = 7;
constexpr unsigned int kIfd1Data = 16;

// TIFF offsets of the parts that follow IFD0, from its number of entries.
struct Places
{
    explicit Places(unsigned int ifd0Entries)
        : ifd0Next(kIfd0Offset + 2 + 12 * ifd0Entries), ifd1(ifd0Next + 4), ifd1Next(ifd1 + 2 + 12 * kIfd1Entries),
          dataWithoutThumbnail(ifd1), dataWithThumbnail(ifd1Next + 4)
    {
    }
    unsigned int ifd0Next;
    unsigned int ifd1;
    unsigned int ifd1Next;
    unsigned int dataWithoutThumbnail;
    unsigned int dataWithThumbnail;
};
// TIFF bytes available in one marker.
constexpr unsigned int kTiffCapacity = kJPEGMaxMarkerPayload - kIdentifierBytes;

constexpr ExifRational kResolution{180, 1};

// Bytes a text takes in the data area: up to 3 characters sit in the entry.
unsigned int TextBytes(unsigned int length)
{
    return length > 3 ? length + 1 : 0;
}

// The offset rounded up to a word boundary: every value, the thumbnail and
// the EXIF sub-IFD start on one, as TIFF wants and strict readers expect.
std::uint64_t Even(std::uint64_t offset)
{
    return offset + (offset & 1);
}

// Where the values of the data area lie, from the lengths of Make, Model and
// Software and the thumbnail's size (0: none).
struct Layout
{
    std::uint64_t thumbnail = 0; // the thumbnail stream
    std::uint64_t ifd1Data = 0;  // IFD1's two rationals
    std::uint64_t exif = 0;      // the EXIF sub-IFD
};

Layout LayOut(const Places& places, const std::array<unsigned int, 3>& lengths, bool withThumbnail,
              std::size_t thumbnailSize)
{
    // The IFD0 values in entry order: Make, Model, the two rationals,
    // Software and the date; a value placed inline, or a text not written,
    // takes no room.
    const unsigned int sizes[] = {TextBytes(lengths[0]), TextBytes(lengths[1]), 8, 8, TextBytes(lengths[2]),
                                  kExifTimeTextBytes};
    std::uint64_t at = withThumbnail ? places.dataWithThumbnail : places.dataWithoutThumbnail;
    for (unsigned int size : sizes)
    {
        if (size != 0)
            at = Even(at) + size;
    }
    Layout layout;
    if (withThumbnail)
    {
        layout.thumbnail = Even(at);
        layout.ifd1Data = Even(layout.thumbnail + thumbnailSize);
        layout.exif = layout.ifd1Data + kIfd1Data;
    }
    else
    {
        layout.exif = Even(at);
    }
    return layout;
}

// True when the EXIF sub-IFD of `exifBytes` bytes still fits the marker.
bool Fits(const Layout& layout, unsigned int exifBytes)
{
    return layout.exif + exifBytes <= kTiffCapacity;
}

// The longest text length L such that the texts, each cut to at most L
// characters, leave room for the EXIF sub-IFD (without a thumbnail).
unsigned int FittingLength(const Places& places, const std::array<unsigned int, 3>& lengths, unsigned int exifBytes)
{
    auto fits = [&](unsigned int limit) {
        std::array<unsigned int, 3> cut{};
        for (std::size_t i = 0; i < lengths.size(); ++i)
            cut[i] = std::min(lengths[i], limit);
        return Fits(LayOut(places, cut, false, 0), exifBytes);
    };
    unsigned int low = 0;
    unsigned int high = *std::max_element(lengths.begin(), lengths.end());
    while (low < high)
    {
        const unsigned int middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

[[noreturn]] void Fail()
{
    throw FExceptionJPEG("JPEGLineWriter::WriteExifData(): the EXIF block does not fit its marker");
}
} // namespace

std::vector<unsigned char> BuildJPEGExifBlock(bool exifIdentifier, FPropList& props, int width, int height,
                                              const std::vector<unsigned char>& thumbnail, const tm& now)
{
    // Make, Model and Software as the properties name them; a text that is
    // absent or blank has no value and no entry.
    std::array<FUnicodeStr, 3> texts = {
        props.GetStrPropValue(FUnicodeStr("CAMMANUF"), FUnicodeStr()),
        props.GetStrPropValue(FUnicodeStr("CAMMODEL"), FUnicodeStr()),
        props.GetStrPropValue(FUnicodeStr("rpSoftware"), FUnicodeStr()),
    };
    std::array<bool, 3> written{};
    std::array<unsigned int, 3> lengths{};
    unsigned int ifd0Entries = kIfd0FixedEntries;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        written[i] = texts[i].GetLength() != 0 && exif_detail::IsWrittenText(texts[i].GetASCIIString());
        lengths[i] = written[i] ? texts[i].GetLength() : 0;
        ifd0Entries += written[i] ? 1 : 0;
    }
    const Places places(ifd0Entries);

    // A thumbnail that leaves no room for the rest is left out; then texts
    // too long for the marker are shortened.
    const unsigned int exifBytes = ExifIfdDataBytes(props, width, height, ExifPictureData::kCompressed);
    bool withThumbnail = !thumbnail.empty() && Fits(LayOut(places, lengths, true, thumbnail.size()), exifBytes);
    if (!withThumbnail && !Fits(LayOut(places, lengths, false, 0), exifBytes))
    {
        const unsigned int limit = FittingLength(places, lengths, exifBytes);
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (lengths[i] > limit)
            {
                texts[i].Delete(limit, lengths[i] - limit);
                lengths[i] = limit;
            }
        }
    }
    const unsigned int thumbnailSize = withThumbnail ? static_cast<unsigned int>(thumbnail.size()) : 0;
    const Layout layout = LayOut(places, lengths, withThumbnail, thumbnailSize);
    if (!Fits(layout, exifBytes))
        Fail();
    const auto thumbnailOffset = static_cast<unsigned int>(layout.thumbnail);
    const auto exifOffset = static_cast<unsigned int>(layout.exif);
    const unsigned int dataStart = withThumbnail ? places.dataWithThumbnail : places.dataWithoutThumbnail;

    // Filled with 0xFF as the area's unused bytes always were; the bytes that
    // pad a value to a word boundary are zero.
    std::vector<unsigned char> block(kJPEGMaxMarkerPayload, 0xFF);
    std::memcpy(block.data(), exifIdentifier ? "Exif\0\0" : "Jfif\0\0", kIdentifierBytes);
    unsigned char* tiff = block.data() + kIdentifierBytes;
    const unsigned char* end = block.data() + block.size();
    tiff[0] = 'I';
    tiff[1] = 'I';
    PutLE16(tiff + 2, 42);
    PutLE32(tiff + 4, kIfd0Offset);
    auto padToWord = [](unsigned int base, unsigned short& fill, unsigned char* data) {
        if (((base + fill) & 1) != 0)
            data[fill++] = 0;
    };

    PutLE16(tiff + kIfd0Offset, ifd0Entries);
    auto* entry = reinterpret_cast<tiff_header*>(tiff + kIfd0Offset + 2);
    unsigned short fill = 0;
    unsigned char* data = tiff + dataStart;
    auto text = [&](unsigned int tag, std::size_t index) {
        if (!written[index])
            return true;
        if (TextBytes(lengths[index]) != 0)
            padToWord(dataStart, fill, data);
        return WriteTag_String(entry, tag, texts[index], dataStart, fill, data, end);
    };
    auto rational = [&](unsigned int tag) {
        padToWord(dataStart, fill, data);
        return WriteTag_URational(entry, tag, kResolution, dataStart, fill, data, end);
    };
    auto date = [&](unsigned int tag) {
        padToWord(dataStart, fill, data);
        return WriteTag_Time(entry, tag, &now, dataStart, fill, data, end);
    };
    // The orientation the properties name ("rpOrientation", 1 to 8), else 1.
    const unsigned int named = props.GetIntPropValue(FUnicodeStr("rpOrientation"), 1);
    const unsigned int orientation = named >= 1 && named <= 8 ? named : 1;
    bool ok = text(271, 0) && text(272, 1) && WriteTag_UShort(entry, 274, orientation, end) && rational(282) &&
              rational(283) && WriteTag_UShort(entry, 296, 2, end) && text(305, 2) && date(306) &&
              WriteTag_UShort(entry, 531, 2, end) && WriteTag_ULong(entry, 34665, exifOffset, end);
    if (ok)
        padToWord(dataStart, fill, data);
    if (!ok || dataStart + fill != (withThumbnail ? thumbnailOffset : exifOffset))
        Fail();
    PutLE32(tiff + places.ifd0Next, withThumbnail ? places.ifd1 : 0);

    if (withThumbnail)
    {
        std::memcpy(tiff + thumbnailOffset, thumbnail.data(), thumbnailSize);
        PutLE16(tiff + places.ifd1, kIfd1Entries);
        entry = reinterpret_cast<tiff_header*>(tiff + places.ifd1 + 2);
        const unsigned int areaStart = thumbnailOffset + thumbnailSize;
        unsigned short areaFill = 0;
        unsigned char* area = tiff + areaStart;
        padToWord(areaStart, areaFill, area);
        ok = WriteTag_UShort(entry, 259, 6, end) &&
             WriteTag_URational(entry, 282, kResolution, areaStart, areaFill, area, end) &&
             WriteTag_URational(entry, 283, kResolution, areaStart, areaFill, area, end) &&
             WriteTag_UShort(entry, 296, 2, end) &&
             WriteTag_ULong(entry, 513, thumbnailOffset, end) &&
             WriteTag_ULong(entry, 514, thumbnailSize, end) &&
             WriteTag_UShort(entry, 531, 2, end);
        if (!ok || areaStart + areaFill != exifOffset)
            Fail();
        PutLE32(tiff + places.ifd1Next, 0);
    }

    const unsigned int blockEnd = AppendExifIfdData(tiff, static_cast<int>(exifOffset), &props, width, height,
                                                    kTiffCapacity, ExifPictureData::kCompressed);
    if (blockEnd == 0)
        Fail();
    block.resize(kIdentifierBytes + blockEnd);
    return block;
}
