/*
 * Builds EXIF blocks for tests, reads little-endian ones back and converts them to big-endian
 * order in place. The entry makers fill a TestEntry, and a TestBlock encodes it in the chosen byte
 * order; plain directories and maker notes share one append routine. Positions returned by the
 * append calls serve as offsets in later entries or in Patch, so a sub-directory is appended
 * before the entry that names it, or patched in afterwards. On the reading side, ParseDirectory
 * yields entries that RationalOf and TextOf resolve against the same buffer.
 */
#include "ExifTestBlock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Exif.h"
#include "FPropList.h"

namespace exif_test
{

namespace
{

// Widened to 64 bits before multiplying, because tests may use absurd counts: 0x40000001 LONGs
// take 0x100000004 bytes, which 32 bits would cut to 4 and so pass off as an inline value.
std::uint64_t ValueSize(const TestEntry& e)
{
    return std::uint64_t(e.count) * ExifFormatSize(static_cast<int>(e.type));
}

void Swap16(unsigned char* p)
{
    std::swap(p[0], p[1]);
}

void Swap32(unsigned char* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Swaps tag, type and count of the entry at `p` and returns them as read
// before the swap.
ParsedEntry SwapEntryHead(unsigned char* p)
{
    // Type and count must be read before the swap, since the caller needs them to decide how to
    // treat the value field. That field stays unswapped here, and `field` is left 0.
    ParsedEntry e{LE16(p), LE16(p + 2), LE32(p + 4), LE32(p + 8), 0};
    Swap16(p);
    Swap16(p + 2);
    Swap32(p + 4);
    return e;
}

} // namespace

TestEntry Numbers(unsigned int tag, unsigned int type, std::vector<std::int64_t> numbers)
{
    TestEntry e;
    e.tag = tag;
    e.type = type;
    // Rationals come as pairs, so {1, 2, 3, 4} makes a count of 2, while four SHORTs make a count
    // of 4.
    const bool rational = type == kExifRational || type == kExifSRational;
    e.count = static_cast<std::uint32_t>(rational ? numbers.size() / 2 : numbers.size());
    e.numbers = std::move(numbers);
    return e;
}

TestEntry Short(unsigned int tag, std::int64_t value)
{
    return Numbers(tag, kExifShort, {value});
}

TestEntry Long(unsigned int tag, std::int64_t value)
{
    return Numbers(tag, kExifLong, {value});
}

TestEntry Rational(unsigned int tag, std::int64_t numerator, std::int64_t denominator)
{
    return Numbers(tag, kExifRational, {numerator, denominator});
}

TestEntry SRational(unsigned int tag, std::int64_t numerator, std::int64_t denominator)
{
    return Numbers(tag, kExifSRational, {numerator, denominator});
}

TestEntry Ascii(unsigned int tag, const std::string& text)
{
    // The length is given explicitly so that the terminator lands in the bytes too: "abc" gives
    // count 4 and still fits inline.
    return Raw(tag, kExifAscii, static_cast<std::uint32_t>(text.size() + 1), std::string(text.c_str(), text.size() + 1));
}

TestEntry Raw(unsigned int tag, unsigned int type, std::uint32_t count, const std::string& bytes)
{
    TestEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.bytes = bytes;
    return e;
}

TestBlock::TestBlock(bool bigEndian) : m_bigEndian(bigEndian)
{
    m_bytes = {static_cast<unsigned char>(bigEndian ? 'M' : 'I'), static_cast<unsigned char>(bigEndian ? 'M' : 'I')};
    Append16(m_bytes, 42, bigEndian);
    // The header's directory offset is 8, the size of the header itself, so whatever is appended
    // first is what the header points to.
    Append32(m_bytes, 8, bigEndian);
}

void TestBlock::Append16(Bytes& out, unsigned int value, bool bigEndian) const
{
    if (bigEndian) {
        out.push_back(static_cast<unsigned char>(value >> 8));
        out.push_back(static_cast<unsigned char>(value));
    } else {
        out.push_back(static_cast<unsigned char>(value));
        out.push_back(static_cast<unsigned char>(value >> 8));
    }
}

void TestBlock::Append32(Bytes& out, std::uint32_t value, bool bigEndian) const
{
    if (bigEndian) {
        Append16(out, value >> 16, true);
        Append16(out, value & 0xFFFF, true);
    } else {
        Append16(out, value & 0xFFFF, false);
        Append16(out, value >> 16, false);
    }
}

void TestBlock::Encode(Bytes& out, const TestEntry& entry, bool bigEndian) const
{
    // Numbers take precedence over bytes. Raw bytes are copied as they are, with no swap, whatever
    // the type says.
    if (!entry.numbers.empty()) {
        const unsigned int unit = ExifFormatSize(static_cast<int>(entry.type));
        for (std::int64_t n : entry.numbers) {
            if (entry.type == kExifDouble) {
                const auto bits = static_cast<std::uint64_t>(n);
                // A DOUBLE's bit pattern goes out as two 32-bit halves, high half first in
                // big-endian order and low half first otherwise; Append32 then orders the bytes
                // within each half.
                Append32(out, static_cast<std::uint32_t>(bigEndian ? bits >> 32 : bits), bigEndian);
                Append32(out, static_cast<std::uint32_t>(bigEndian ? bits : bits >> 32), bigEndian);
            } else if (unit == 1)
                out.push_back(static_cast<unsigned char>(n));
            else if (unit == 2)
                Append16(out, static_cast<unsigned int>(n) & 0xFFFF, bigEndian);
            else
                Append32(out, static_cast<std::uint32_t>(n), bigEndian);
        }
    } else {
        out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
    }
}

std::size_t TestBlock::AppendDirectory(Bytes head, const std::vector<TestEntry>& entries, bool bigEndian,
                                       bool withNextOffset, const std::vector<int>& offsetErrors)
{
    const std::size_t start = m_bytes.size();
    Append16(head, static_cast<unsigned int>(entries.size()), bigEndian);
    // Where the packed values will start. It has to be computed while `head` holds only the prefix
    // and the count: the first directory of a new block, with one entry and a next offset, gives 8
    // + 2 + 12 + 4 = 26.
    const std::size_t data = start + head.size() + 12 * entries.size() + (withNextOffset ? 4 : 0);
    Bytes values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TestEntry& e = entries[i];
        Append16(head, e.tag, bigEndian);
        Append16(head, e.type, bigEndian);
        Append32(head, e.count, bigEndian);
        Bytes value;
        Encode(value, e, bigEndian);
        // Both sizes are checked because a raw entry's count may disagree with its bytes. If
        // either exceeds 4, the value goes to the data area and the field holds an offset.
        if (ValueSize(e) <= 4 && value.size() <= 4) {
            // Padding goes behind the value in both byte orders, so a big-endian SHORT 5 is stored
            // as 00 05 00 00.
            value.resize(4, 0);
            head.insert(head.end(), value.begin(), value.end());
        } else {
            const int error = i < offsetErrors.size() ? offsetErrors[i] : 0;
            // A negative error works through unsigned wraparound: 26 with an error of -4 is stored
            // as 22. Only the stored offset moves, not the value.
            const auto packed = static_cast<std::uint32_t>(data + values.size() + error);
            // A forced offset replaces the computed one, but the value is still appended, so the
            // offsets of later entries stay right.
            Append32(head, e.storedOffset.value_or(packed), bigEndian);
            values.insert(values.end(), value.begin(), value.end());
        }
    }
    if (withNextOffset)
        Append32(head, 0, bigEndian);
    m_bytes.insert(m_bytes.end(), head.begin(), head.end());
    m_bytes.insert(m_bytes.end(), values.begin(), values.end());
    return start;
}

std::size_t TestBlock::Directory(const std::vector<TestEntry>& entries, bool withNextOffset)
{
    return AppendDirectory({}, entries, m_bigEndian, withNextOffset, {});
}

std::size_t TestBlock::MakerNote(const std::string& signature, unsigned int version,
                                 const std::vector<TestEntry>& entries, const std::vector<int>& offsetErrors,
                                 bool withNextOffset, bool swapOrder)
{
    const bool big = swapOrder ? !m_bigEndian : m_bigEndian;
    Bytes head(signature.begin(), signature.end());
    // The signature is zero-padded or cut to 8 bytes. That puts the version at 8, the entry count
    // at 10 and the entries at 12, so ValueField and Patch need the returned position plus 10 as
    // their directory.
    head.resize(8, 0);
    Append16(head, version, big);
    return AppendDirectory(head, entries, big, withNextOffset, offsetErrors);
}

void TestBlock::Put16(std::size_t at, unsigned int value)
{
    Bytes b;
    Append16(b, value, m_bigEndian);
    // Asking at() for the last byte to be written makes a position past the end throw before
    // anything is copied.
    std::memcpy(&m_bytes.at(at + 1) - 1, b.data(), 2);
}

void TestBlock::Put32(std::size_t at, std::uint32_t value)
{
    Bytes b;
    Append32(b, value, m_bigEndian);
    std::memcpy(&m_bytes.at(at + 3) - 3, b.data(), 4);
}

void TestBlock::Patch(std::size_t dir, unsigned int index, std::uint32_t count, std::uint32_t offset)
{
    // The count occupies the 4 bytes just before the value field. Neither write moves or resizes
    // the data area.
    Put32(ValueField(dir, index) - 4, count);
    Put32(ValueField(dir, index), offset);
}

std::vector<ParsedEntry> ParseDirectory(const unsigned char* buffer, std::size_t dir)
{
    std::vector<ParsedEntry> entries;
    const unsigned int count = LE16(buffer + dir);
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* e = buffer + dir + 2 + 12 * i;
        entries.push_back({LE16(e), LE16(e + 2), LE32(e + 4), LE32(e + 8), dir + 2 + 12 * i + 8});
    }
    return entries;
}

ParsedEntry FindEntry(const std::vector<ParsedEntry>& entries, unsigned int tag)
{
    for (const ParsedEntry& e : entries) {
        if (e.tag == tag)
            return e;
    }
    // The failure doesn't stop the test, so the caller goes on with an entry whose type, count and
    // positions are 0.
    ADD_FAILURE() << "no entry " << tag;
    return {tag, 0, 0, 0, 0};
}

std::pair<std::int64_t, std::int64_t> RationalOf(const unsigned char* buffer, const ParsedEntry& entry, bool isSigned)
{
    EXPECT_EQ(entry.type, isSigned ? 10u : 5u) << "tag " << entry.tag;
    EXPECT_EQ(entry.count, 1u) << "tag " << entry.tag;
    // A rational takes 8 bytes and can't be inline, so the value field is an offset from the start
    // of the buffer.
    const std::uint32_t n = LE32(buffer + entry.value);
    const std::uint32_t d = LE32(buffer + entry.value + 4);
    // Going through int32 restores the sign: 0xFFFFFFFF becomes -1 rather than 4294967295.
    if (isSigned)
        return {static_cast<std::int32_t>(n), static_cast<std::int32_t>(d)};
    return {n, d};
}

std::string TextOf(const unsigned char* buffer, const ParsedEntry& entry)
{
    EXPECT_EQ(entry.type, 2u) << "tag " << entry.tag;
    // The count includes the terminator, so "abc" (4) is read from the field itself and "abcd" (5)
    // through the offset.
    const unsigned char* text = entry.count <= 4 ? buffer + entry.field : buffer + entry.value;
    const std::string s(reinterpret_cast<const char*>(text), entry.count);
    EXPECT_EQ(s.back(), '\0') << "tag " << entry.tag;
    return std::string(s.c_str());
}

// Run this once per block: the counts are read as little-endian, so a second pass would take a
// count of 1 for 256.
void ToBigEndian(unsigned char* buffer, std::size_t ifdOffset)
{
    const unsigned int count = LE16(buffer + ifdOffset);
    Swap16(buffer + ifdOffset);
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char* p = buffer + ifdOffset + 2 + 12 * i;
        const ParsedEntry e = SwapEntryHead(p);
        const std::uint64_t size = std::uint64_t(e.count) * ExifFormatSize(static_cast<int>(e.type));
        if (size <= 4) {
            if (e.type == kExifShort)
                Swap16(p + 8);
            else if (e.type == kExifLong)
                Swap32(p + 8);
            // The sub-directory's offset comes from the copy read before the swap, as the field in
            // the buffer is big-endian by now.
            if (e.tag == 34665)
                ToBigEndian(buffer, e.value);
            continue;
        }
        Swap32(p + 8);
        if (e.type == kExifRational || e.type == kExifSRational) {
            // Numerator and denominator are swapped separately, which keeps the numerator first.
            Swap32(buffer + e.value);
            Swap32(buffer + e.value + 4);
        } else if (e.tag == 37500) {
            unsigned char* note = buffer + e.value;
            Swap16(note + 8);
            const unsigned int n = LE16(note + 10);
            Swap16(note + 10);
            for (unsigned int k = 0; k < n; ++k) {
                unsigned char* q = note + 12 + 12 * k;
                const ParsedEntry t = SwapEntryHead(q);
                // Counts above 4 mean the field holds an offset and needs swapping; shorter texts
                // sit in the field and keep their byte order.
                if (t.count > 4)
                    Swap32(q + 8);
            }
            Swap32(note + 12 + 12 * n);
        }
    }
    // Swaps the next-directory offset behind the entries, located with the count saved before its
    // own field was swapped.
    Swap32(buffer + ifdOffset + 2 + 12 * count);
}

std::vector<std::pair<std::string, std::string>> Pairs(const FPropList& list)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const FPropPair* p = list.m_pPropPairs; p; p = p->m_pNextPair)
        pairs.emplace_back(p->m_Key.GetASCIIString(), p->m_Value.GetASCIIString());
    return pairs;
}

std::optional<std::string> Value(const FPropList& list, const char* key)
{
    const FPropPair* pair = list.GetPropPair(FUnicodeStr(key));
    // A missing key gives nullopt, which tests can tell from a key with an empty value.
    if (!pair)
        return std::nullopt;
    return std::string(pair->m_Value.GetASCIIString());
}

int CountOf(const FPropList& list, const char* key)
{
    int n = 0;
    // Walks the whole list so that duplicates are counted; each match adds 1.
    for (const FPropPair* p = list.m_pPropPairs; p; p = p->m_pNextPair)
        n += p->m_Key == key;
    return n;
}

} // namespace exif_test
