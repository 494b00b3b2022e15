// Test tools for EXIF blocks: a builder of TIFF-style blocks in either byte
// order (directories, sub-directories and text maker notes, with offsets that
// can be broken on purpose), a small independent parser of the blocks our
// writer makes, a converter of such a block to big-endian order, and helpers
// for property lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/FileTestSupport.h"

class FPropList;

namespace exif_test
{

using Bytes = std::vector<unsigned char>;

// One directory entry to build. Numbers are given as values (encoded in the
// block's byte order by type); ASCII and UNDEFINED values as bytes.
struct TestEntry
{
    unsigned int tag = 0;
    unsigned int type = 0;
    std::uint32_t count = 0;
    // SHORT/LONG/...: one per value; rationals: numerator, denominator pairs;
    // FLOAT and DOUBLE: their bit patterns.
    std::vector<std::int64_t> numbers;
    std::string bytes;                 // ASCII/UNDEFINED
    std::optional<std::uint32_t> storedOffset; // stored in place of the real offset of a long value
};

TestEntry Short(unsigned int tag, std::int64_t value);
TestEntry Long(unsigned int tag, std::int64_t value);
TestEntry Rational(unsigned int tag, std::int64_t numerator, std::int64_t denominator);
TestEntry SRational(unsigned int tag, std::int64_t numerator, std::int64_t denominator);
// ASCII with the text's terminator counted.
TestEntry Ascii(unsigned int tag, const std::string& text);
// Any number type with the given values.
TestEntry Numbers(unsigned int tag, unsigned int type, std::vector<std::int64_t> numbers);
TestEntry Raw(unsigned int tag, unsigned int type, std::uint32_t count, const std::string& bytes);

// A block that starts with a TIFF header; positions in it are the offsets
// stored in it (the header is the origin).
class TestBlock
{
public:
    explicit TestBlock(bool bigEndian);

    bool BigEndian() const { return m_bigEndian; }
    Bytes& Data() { return m_bytes; }
    const Bytes& Data() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

    // Appends a directory (count, entries, next-directory offset 0) and the
    // values longer than 4 bytes behind it; returns its position.
    std::size_t Directory(const std::vector<TestEntry>& entries, bool withNextOffset = true);
    // Appends a text maker note (signature of 8 bytes, version, directory,
    // optional next-directory offset, packed values); `offsetErrors[i]` is
    // added to the stored offset of entry i's value (missing: 0). With
    // `swapOrder` its numbers are in the other byte order. Returns its position.
    std::size_t MakerNote(const std::string& signature, unsigned int version, const std::vector<TestEntry>& entries,
                          const std::vector<int>& offsetErrors = {}, bool withNextOffset = true,
                          bool swapOrder = false);

    // The value field of entry `index` of the directory at `dir`.
    std::size_t ValueField(std::size_t dir, unsigned int index) const { return dir + 2 + 12 * index + 8; }
    void Put16(std::size_t at, unsigned int value);
    void Put32(std::size_t at, std::uint32_t value);
    // Sets the count and the value field (offset) of an entry.
    void Patch(std::size_t dir, unsigned int index, std::uint32_t count, std::uint32_t offset);

private:
    // Appends `head`, then a directory (count, entries, optional next offset)
    // and the values longer than 4 bytes packed behind it; returns where
    // `head` went.
    std::size_t AppendDirectory(Bytes head, const std::vector<TestEntry>& entries, bool bigEndian,
                                bool withNextOffset, const std::vector<int>& offsetErrors);
    void Encode(Bytes& out, const TestEntry& entry, bool bigEndian) const;
    void Append16(Bytes& out, unsigned int value, bool bigEndian) const;
    void Append32(Bytes& out, std::uint32_t value, bool bigEndian) const;

    bool m_bigEndian;
    Bytes m_bytes;
};

// An entry as our little-endian writer stores it.
struct ParsedEntry
{
    unsigned int tag;
    unsigned int type;
    std::uint32_t count;
    std::uint32_t value; // the value field as a little-endian number
    std::size_t field;   // position of the value field
};

using lvtest::LE16;
using lvtest::LE32;
// The entries of the little-endian directory at `dir`.
std::vector<ParsedEntry> ParseDirectory(const unsigned char* buffer, std::size_t dir);
// The entry with the tag (the test fails when there is none).
ParsedEntry FindEntry(const std::vector<ParsedEntry>& entries, unsigned int tag);
// Numerator and denominator of a rational entry's value.
std::pair<std::int64_t, std::int64_t> RationalOf(const unsigned char* buffer, const ParsedEntry& entry, bool isSigned);
// The text of an ASCII entry (inline or in the data area), up to its
// terminator.
std::string TextOf(const unsigned char* buffer, const ParsedEntry& entry);

// Rewrites, in place, a block made by our writer (little-endian, at
// `ifdOffset` of `buffer`, offsets from the buffer start) in big-endian order:
// the directory, its rationals, the maker note's entries. Directories
// reached through tag 34665 are rewritten too.
void ToBigEndian(unsigned char* buffer, std::size_t ifdOffset);

// All pairs of a list as 8-bit texts, in order.
std::vector<std::pair<std::string, std::string>> Pairs(const FPropList& list);
// The first value of the key, or nothing.
std::optional<std::string> Value(const FPropList& list, const char* key);
// The number of pairs with the key.
int CountOf(const FPropList& list, const char* key);

} // namespace exif_test
