/*
 * Brings the EXIF data of a JPEG stream in line with pixels that were turned by a quarter turn.
 * AdjustExifAfterQuarterTurn walks the stream's markers to the first EXIF payload and hands its
 * TIFF block to EditBlock. That reads the directories, notes which byte ranges belong to data that
 * stays, patches numbers in place, unlinks the thumbnail directory, and then either zeroes its
 * bytes or reports how many can go from the end. Only the caller shrinks the vector, so positions
 * found while editing stay good. The block's header must be read first, as it settles the byte
 * order.
 */
#include "JpegExifTurn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Exif.h"

namespace
{
constexpr unsigned int kTagOrientation = 274;
constexpr unsigned int kTagThumbnailOffset = 513;
constexpr unsigned int kTagThumbnailLength = 514;
constexpr unsigned int kTagExifIfd = 34665;
constexpr unsigned int kTagGpsIfd = 34853;
constexpr unsigned int kTagInteropIfd = 40965;
constexpr unsigned int kTagPixelXDimension = 40962;
constexpr unsigned int kTagPixelYDimension = 40963;

constexpr unsigned char kSOI = 0xD8;
constexpr unsigned char kEOI = 0xD9;
constexpr unsigned char kSOS = 0xDA;
constexpr unsigned char kAPP1 = 0xE1;
constexpr std::size_t kIdentifierBytes = 6;

// A byte range [begin, end) of the TIFF block.
struct Range
{
    std::uint32_t begin;
    std::uint32_t end;
};

bool Overlaps(const Range& a, const Range& b)
{
    // Ends are exclusive, so neighbours such as [0, 8) and [8, 98) do not overlap.
    return a.begin < b.end && b.begin < a.end;
}

// The TIFF block of an EXIF APP1 payload: reads checked against its length,
// writes in its byte order.
class TiffBlock
{
public:
    TiffBlock(unsigned char* data, std::uint32_t length) : m_pData(data), m_uLength(length) {}

    bool ReadHeader(std::uint32_t& ifd0)
    {
        if (!ByteOrderOf(m_pData, m_uLength, m_bBigEndian))
            return false;
        if (Get16u(m_pData + 2, m_bBigEndian) != 42)
            return false;
        ifd0 = Get32u(m_pData + 4, m_bBigEndian);
        return true;
    }

    std::uint32_t Length() const { return m_uLength; }
    // Compares with the rest after `at` instead of adding, so huge values cannot wrap: in 100
    // bytes, 20 at offset 90 fail because only 10 remain.
    bool Fits(std::uint64_t at, std::uint64_t bytes) const { return at <= m_uLength && bytes <= m_uLength - at; }
    // The accessors from here on check nothing themselves; callers ask Fits first or use positions
    // inside a directory that passed it.
    unsigned int U16(std::uint32_t at) const { return Get16u(m_pData + at, m_bBigEndian); }
    std::uint32_t U32(std::uint32_t at) const { return Get32u(m_pData + at, m_bBigEndian); }
    void Put16(std::uint32_t at, unsigned int value)
    {
        const unsigned char hi = static_cast<unsigned char>(value >> 8), lo = static_cast<unsigned char>(value);
        m_pData[at] = m_bBigEndian ? hi : lo;
        m_pData[at + 1] = m_bBigEndian ? lo : hi;
    }
    void Put32(std::uint32_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
        {
            const unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
            // Byte 0 is the lowest: 0x01020304 puts 04 at `at` + 3 in big-endian order and at `at`
            // in little-endian.
            m_pData[at + (m_bBigEndian ? 3 - i : i)] = byte;
        }
    }
    void Zero(const Range& range) { std::memset(m_pData + range.begin, 0, range.end - range.begin); }

private:
    unsigned char* m_pData;
    std::uint32_t m_uLength;
    bool m_bBigEndian = false;
};

// One directory entry as found in the block.
struct Entry
{
    unsigned int tag;
    unsigned int type;
    std::uint32_t count;
    std::uint32_t field; // position of the 4-byte value field
};

// A directory: its entries, the ranges it occupies (itself and the values
// stored outside it) and the position of its link to the next directory.
struct Directory
{
    // Stays false for a missing or broken directory, whose entries and ranges are then empty, so
    // its ranges can be added to a list without a test.
    bool valid = false;
    std::vector<Entry> entries;
    std::vector<Range> ranges;
    std::uint32_t linkField = 0;

    const Entry* Find(unsigned int tag) const
    {
        for (const Entry& entry : entries)
            if (entry.tag == tag)
                return &entry;
        return nullptr;
    }
};

Directory ReadDirectory(const TiffBlock& block, std::uint32_t at)
{
    Directory dir;
    if (!block.Fits(at, 2))
        return dir;
    const unsigned int count = block.U16(at);
    // A 2-byte entry count, 12 bytes an entry and the 4-byte link: 7 entries take 90 bytes.
    const std::uint64_t bytes = 2 + 12ULL * count + 4;
    if (!block.Fits(at, bytes))
        return dir;
    dir.valid = true;
    dir.linkField = at + 2 + 12 * count;
    dir.ranges.push_back({at, static_cast<std::uint32_t>(at + bytes)});
    for (unsigned int i = 0; i < count; ++i)
    {
        const std::uint32_t e = at + 2 + 12 * i;
        const Entry entry{block.U16(e), block.U16(e + 2), block.U32(e + 4), e + 8};
        dir.entries.push_back(entry);
        // The 64-bit product keeps a huge count from wrapping to a small size. Values of up to 4
        // bytes sit in the entry's own field and need no further range.
        const std::uint64_t size = static_cast<std::uint64_t>(ExifFormatSize(static_cast<int>(entry.type))) * entry.count;
        if (size > 4)
        {
            const std::uint32_t offset = block.U32(entry.field);
            // A value outside the block is no part of it; nothing to keep.
            if (block.Fits(offset, size))
                dir.ranges.push_back({offset, static_cast<std::uint32_t>(offset + size)});
        }
    }
    return dir;
}

// The first value of a SHORT or LONG entry.
bool ReadNumber(const TiffBlock& block, const Entry& entry, std::uint32_t& value)
{
    if (entry.count < 1)
        return false;
    // A SHORT fills the first two bytes of the field in either byte order, so it is read at the
    // field's start.
    if (entry.type == kExifShort)
        value = block.U16(entry.field);
    else if (entry.type == kExifLong)
        value = block.U32(entry.field);
    else
        return false;
    return true;
}

// The directory an IFD0 or EXIF entry points to, when there is one.
Directory FollowPointer(const TiffBlock& block, const Directory& from, unsigned int tag)
{
    const Entry* entry = from.Find(tag);
    std::uint32_t at = 0;
    // Offset 0 would be the header, so it counts as no directory.
    if (entry == nullptr || entry->count != 1 || !ReadNumber(block, *entry, at) || at == 0)
        return Directory();
    return ReadDirectory(block, at);
}

void SetDimension(TiffBlock& block, const Directory& exif, unsigned int tag, unsigned int value)
{
    const Entry* entry = exif.Find(tag);
    if (entry == nullptr || entry->count != 1)
        return;
    // The value is written in the type the entry already has; a size above 65535 leaves a SHORT
    // entry unchanged.
    if (entry->type == kExifLong)
        block.Put32(entry->field, value);
    else if (entry->type == kExifShort && value <= 0xFFFF)
        block.Put16(entry->field, value);
}

// Edits the TIFF block; returns how many bytes at its end were cut off (0
// when IFD1 was zeroed in place or there was none).
std::uint32_t EditBlock(TiffBlock& block, unsigned int width, unsigned int height)
{
    std::uint32_t ifd0At = 0;
    if (!block.ReadHeader(ifd0At))
        return 0;
    const Directory ifd0 = ReadDirectory(block, ifd0At);
    if (!ifd0.valid)
        return 0;

    // Everything that stays: the header, IFD0 and the directories it leads
    // to, with their values.
    std::vector<Range> kept = {{0, 8}};
    auto keep = [&kept](const Directory& dir) { kept.insert(kept.end(), dir.ranges.begin(), dir.ranges.end()); };
    keep(ifd0);
    const Directory exif = FollowPointer(block, ifd0, kTagExifIfd);
    keep(exif);
    keep(FollowPointer(block, ifd0, kTagGpsIfd));
    if (exif.valid)
        keep(FollowPointer(block, exif, kTagInteropIfd));

    // The edits overwrite values inside existing fields, so the ranges and positions gathered
    // above still hold.
    if (const Entry* orientation = ifd0.Find(kTagOrientation);
        orientation != nullptr && orientation->type == kExifShort && orientation->count == 1)
        block.Put16(orientation->field, static_cast<unsigned int>(OrientationAfterQuarterTurn(
                                            static_cast<int>(block.U16(orientation->field)))));
    if (exif.valid)
    {
        SetDimension(block, exif, kTagPixelXDimension, width);
        SetDimension(block, exif, kTagPixelYDimension, height);
    }

    const std::uint32_t ifd1At = block.U32(ifd0.linkField);
    if (ifd1At == 0)
        return 0;
    // Unlinked before the directory is checked, so readers no longer reach even a broken IFD1; the
    // bytes of a broken one are then left alone.
    block.Put32(ifd0.linkField, 0);
    Directory ifd1 = ReadDirectory(block, ifd1At);
    if (!ifd1.valid)
        return 0;
    const Entry* offsetEntry = ifd1.Find(kTagThumbnailOffset);
    const Entry* lengthEntry = ifd1.Find(kTagThumbnailLength);
    std::uint32_t thumbAt = 0, thumbLength = 0;
    // The thumbnail stream is reached through these two tags, not an ordinary value offset, so its
    // range has to be added separately; a length of 0 or one reaching past the block adds nothing.
    if (offsetEntry != nullptr && lengthEntry != nullptr && ReadNumber(block, *offsetEntry, thumbAt) &&
        ReadNumber(block, *lengthEntry, thumbLength) && thumbLength > 0 && block.Fits(thumbAt, thumbLength))
        ifd1.ranges.push_back({thumbAt, thumbAt + thumbLength});

    std::uint32_t dropBegin = block.Length(), dropEnd = 0, keptEnd = 0;
    for (const Range& range : ifd1.ranges)
    {
        dropBegin = std::min(dropBegin, range.begin);
        dropEnd = std::max(dropEnd, range.end);
    }
    for (const Range& range : kept)
        keptEnd = std::max(keptEnd, range.end);
    // In a 5000-byte block whose kept data ends at 200 and whose IFD1 data spans 210 to 5000, the
    // last 4790 bytes are cut and bytes 200 to 209 stay.
    if (dropEnd == block.Length() && dropBegin >= keptEnd)
        return block.Length() - dropBegin;
    for (const Range& range : ifd1.ranges)
    {
        // One shared byte is enough to leave the whole range as it is, since clearing it would
        // damage data that stays.
        const bool shared = std::any_of(kept.begin(), kept.end(), [&](const Range& k) { return Overlaps(k, range); });
        if (!shared)
            block.Zero(range);
    }
    return 0;
}
} // namespace

// Its own inverse: 2 becomes 4, and a second turn brings back 2.
int OrientationAfterQuarterTurn(int orientation)
{
    switch (orientation)
    {
    case 2:
        return 4;
    case 4:
        return 2;
    case 5:
        return 7;
    case 7:
        return 5;
    default:
        return orientation;
    }
}

bool AdjustExifAfterQuarterTurn(std::vector<unsigned char>& jpeg, unsigned int width, unsigned int height)
{
    const std::size_t size = jpeg.size();
    if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != kSOI)
        return false;
    std::size_t at = 2;
    while (true)
    {
        if (at >= size || jpeg[at] != 0xFF)
            return false;
        // Fill bytes may precede a marker.
        while (at < size && jpeg[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const unsigned char code = jpeg[at++];
        // The image data starts or the stream ends without an EXIF block: nothing to edit, which
        // is success.
        if (code == kSOS || code == kEOI)
            return true;
        // These markers stand alone, with no length after them.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (at + 2 > size)
            return false;
        // The big-endian length counts its own two bytes: 00 10 means 16, a payload of 14.
        const std::size_t length = (static_cast<std::size_t>(jpeg[at]) << 8) | jpeg[at + 1];
        if (length < 2 || at + length > size)
            return false;
        const std::size_t payload = at + 2;
        const std::size_t payloadBytes = length - 2;
        if (code == kAPP1 && payloadBytes >= kIdentifierBytes &&
            (std::memcmp(&jpeg[payload], "Exif\0\0", kIdentifierBytes) == 0 ||
             std::memcmp(&jpeg[payload], "Jfif\0\0", kIdentifierBytes) == 0))
        {
            TiffBlock block(&jpeg[payload + kIdentifierBytes],
                            static_cast<std::uint32_t>(payloadBytes - kIdentifierBytes));
            const std::uint32_t cut = EditBlock(block, width, height);
            if (cut > 0)
            {
                // A length of 5008 with 4790 bytes cut becomes 218, stored as 00 DA.
                const std::size_t newLength = length - cut;
                jpeg[at] = static_cast<unsigned char>(newLength >> 8);
                jpeg[at + 1] = static_cast<unsigned char>(newLength);
                const auto end = jpeg.begin() + static_cast<std::ptrdiff_t>(at + length);
                // The cut bytes are the segment's last ones, so the markers after it close up
                // directly behind the shortened block.
                jpeg.erase(end - static_cast<std::ptrdiff_t>(cut), end);
            }
            return true;
        }
        at += length;
    }
}
