#include "JPEGExifBlock.h"

#include <algorithm>
#include <array>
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
// TIFF offsets of the fixed parts.
constexpr unsigned int kIfd0Offset = 8;
constexpr unsigned int kIfd0Entries = 10;
constexpr unsigned int kIfd0NextOffset = 130;
constexpr unsigned int kIfd1Offset = 134;
constexpr unsigned int kIfd1Entries = 7;
constexpr unsigned int kIfd1NextOffset = 220;
constexpr unsigned int kDataWithoutThumbnail = 134;
constexpr unsigned int kDataWithThumbnail = 224;
// Bytes of the IFD0 values that are not texts: two rationals and the date.
constexpr unsigned int kIfd0FixedData = 16 + kExifTimeTextBytes;
constexpr unsigned int kIfd1Data = 16;
// TIFF bytes available in one marker.
constexpr unsigned int kTiffCapacity = kJPEGMaxMarkerPayload - kIdentifierBytes;

constexpr ExifRational kResolution{180, 1};

// Bytes a text takes in the data area: up to 3 characters sit in the entry.
unsigned int TextBytes(unsigned int length)
{
    return length > 3 ? length + 1 : 0;
}

// The longest text length L such that the texts, each cut to at most L
// characters, fit `budget` bytes of data area.
unsigned int FittingLength(const std::array<unsigned int, 3>& lengths, unsigned int budget)
{
    auto cost = [&](unsigned int limit) {
        unsigned int total = 0;
        for (unsigned int length : lengths)
            total += TextBytes(std::min(length, limit));
        return total;
    };
    unsigned int low = 0;
    unsigned int high = *std::max_element(lengths.begin(), lengths.end());
    while (low < high)
    {
        const unsigned int middle = low + (high - low + 1) / 2;
        if (cost(middle) <= budget)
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
    std::array<FUnicodeStr, 3> texts = {
        props.GetStrPropValue(FUnicodeStr("CAMMANUF"), FUnicodeStr(" ")),
        props.GetStrPropValue(FUnicodeStr("CAMMODEL"), FUnicodeStr(" ")),
        props.GetStrPropValue(FUnicodeStr("rpSoftware"), FUnicodeStr(" ")),
    };
    std::array<unsigned int, 3> lengths{};
    for (size_t i = 0; i < texts.size(); ++i)
        lengths[i] = texts[i].GetLength();
    auto textData = [&] {
        unsigned int total = 0;
        for (unsigned int length : lengths)
            total += TextBytes(length);
        return total;
    };

    // Room left for the data area once the fixed parts and the EXIF sub-IFD
    // are counted.
    const unsigned int roomWithout = kTiffCapacity - kDataWithoutThumbnail - kIfd0FixedData - kExifIfdBlockBytes;
    bool withThumbnail = !thumbnail.empty();
    if (withThumbnail)
    {
        const std::size_t need = (kDataWithThumbnail - kDataWithoutThumbnail) + thumbnail.size() + kIfd1Data +
                                 textData();
        withThumbnail = need <= roomWithout;
    }
    if (!withThumbnail && textData() > roomWithout)
    {
        const unsigned int limit = FittingLength(lengths, roomWithout);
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
    const unsigned int dataStart = withThumbnail ? kDataWithThumbnail : kDataWithoutThumbnail;
    const unsigned int thumbnailOffset = dataStart + textData() + kIfd0FixedData;
    const unsigned int exifOffset = thumbnailOffset + (withThumbnail ? thumbnailSize + kIfd1Data : 0);

    std::vector<unsigned char> block(kJPEGMaxMarkerPayload, 0xFF);
    std::memcpy(block.data(), exifIdentifier ? "Exif\0\0" : "Jfif\0\0", kIdentifierBytes);
    unsigned char* tiff = block.data() + kIdentifierBytes;
    const unsigned char* end = block.data() + block.size();
    tiff[0] = 'I';
    tiff[1] = 'I';
    PutLE16(tiff + 2, 42);
    PutLE32(tiff + 4, kIfd0Offset);

    PutLE16(tiff + kIfd0Offset, kIfd0Entries);
    auto* entry = reinterpret_cast<tiff_header*>(tiff + kIfd0Offset + 2);
    unsigned short fill = 0;
    unsigned char* data = tiff + dataStart;
    bool ok = WriteTag_String(entry, 271, texts[0], dataStart, fill, data, end) &&
              WriteTag_String(entry, 272, texts[1], dataStart, fill, data, end) &&
              WriteTag_UShort(entry, 274, 1, end) &&
              WriteTag_URational(entry, 282, kResolution, dataStart, fill, data, end) &&
              WriteTag_URational(entry, 283, kResolution, dataStart, fill, data, end) &&
              WriteTag_UShort(entry, 296, 2, end) &&
              WriteTag_String(entry, 305, texts[2], dataStart, fill, data, end) &&
              WriteTag_Time(entry, 306, &now, dataStart, fill, data, end) &&
              WriteTag_UShort(entry, 531, 2, end) &&
              WriteTag_ULong(entry, 34665, exifOffset, end);
    if (!ok || dataStart + fill != thumbnailOffset)
        Fail();
    PutLE32(tiff + kIfd0NextOffset, withThumbnail ? kIfd1Offset : 0);

    if (withThumbnail)
    {
        std::memcpy(tiff + thumbnailOffset, thumbnail.data(), thumbnailSize);
        PutLE16(tiff + kIfd1Offset, kIfd1Entries);
        entry = reinterpret_cast<tiff_header*>(tiff + kIfd1Offset + 2);
        const unsigned int areaStart = thumbnailOffset + thumbnailSize;
        unsigned short areaFill = 0;
        unsigned char* area = tiff + areaStart;
        ok = WriteTag_UShort(entry, 259, 6, end) &&
             WriteTag_URational(entry, 282, kResolution, areaStart, areaFill, area, end) &&
             WriteTag_URational(entry, 283, kResolution, areaStart, areaFill, area, end) &&
             WriteTag_UShort(entry, 296, 2, end) &&
             WriteTag_ULong(entry, 513, thumbnailOffset, end) &&
             WriteTag_ULong(entry, 514, thumbnailSize, end) &&
             WriteTag_UShort(entry, 531, 2, end);
        if (!ok || areaStart + areaFill != exifOffset)
            Fail();
        PutLE32(tiff + kIfd1NextOffset, 0);
    }

    const unsigned int blockEnd = AppendExifIfdData(tiff, static_cast<int>(exifOffset), &props, width, height,
                                                    kTiffCapacity);
    if (blockEnd == 0)
        Fail();
    block.resize(kIdentifierBytes + blockEnd);
    return block;
}
