// Writes camera calibration blocks for tests and benchmarks, from the
// layout of the format (not from the parser): a calibration file (the
// 28-byte "FCMb" header, "CMbH" sections, blocks) or a bare block list, in
// little- or big-endian order, every field written one by one in that order.
//
// Layout written (offsets in bytes):
//   file header   "FCMb", version word (version << 16), first-section offset
//                 (28), four reserved words
//   section head  "CMbH", version word (1 << 16), section size, reserved,
//                 block-list offset (20); blocks fill the section to its end
//   block head    kind, version word (version << 16), block size, name
//                 offset (20), data offset (after the zero-terminated name,
//                 aligned to 4)
//   "CMbP" v1     count n, string-area offset, n pairs (key, value offsets
//                 from the string area), then the zero-terminated strings
//   "CMbT"/"CMbB" v1  length, bytes
//   "CMbM" v2     element type, dimension count d, element offset, d records
//                 (size, 0, 0), then the elements, aligned to 8, row-major
// Blocks and sections are padded to multiples of 8, so elements lie aligned.
//
// Every field has a knob: an override written in place of the computed
// value, for the malformed buffers of the parser's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvtest
{
enum class CamOrder
{
    Little,
    Big,
};

// Element types of a matrix block, as the format numbers them.
enum class CamElem : uint32_t
{
    Int16 = 0,
    Int32 = 1,
    UInt32 = 2,
    Float32 = 3,
    Bits64 = 4,
    UInt8 = 5,
    UInt16 = 6,
};

class CamdataBuilder
{
public:
    // Overrides of the fields of one block.
    struct BlockKnobs
    {
        std::optional<std::string> kind;  // four characters
        std::optional<uint32_t> versionWord;
        std::optional<uint32_t> size;
        std::optional<uint32_t> nameOffset;
        std::optional<uint32_t> dataOffset;
        bool unterminatedName = false;  // the name runs to the block's end without a zero byte
        std::size_t extraBytes = 0;     // filler added at the block's end (before padding)
        // "CMbT", "CMbB"
        std::optional<uint32_t> length;
        // "CMbP"
        std::optional<uint32_t> pairCount;
        std::optional<uint32_t> stringArea;
        std::optional<uint32_t> firstKey;    // offset of the first pair's key
        std::optional<uint32_t> firstValue;  // offset of the first pair's value
        bool unterminatedStrings = false;    // the last string runs to the block's end
        // "CMbM"
        std::optional<uint32_t> elementType;
        std::optional<uint32_t> dimCount;
        std::optional<uint32_t> elementOffset;
        std::optional<std::vector<uint32_t>> dimSizes;  // the recorded sizes
    };

    struct Block
    {
        std::string kind;  // "CMbP", "CMbT", "CMbB", "CMbM" or any four characters
        uint32_t version = 1;
        std::string name;
        std::vector<std::pair<std::string, std::string>> pairs;  // "CMbP"
        std::vector<uint8_t> bytes;                              // "CMbT", "CMbB"
        uint32_t elementType = 0;                                // "CMbM"
        std::vector<uint32_t> dims;
        std::vector<uint64_t> elements;  // each element's bits, the low bytes used
        BlockKnobs knobs;
    };

    struct SectionKnobs
    {
        std::optional<std::string> signature;
        std::optional<uint32_t> versionWord;
        std::optional<uint32_t> size;
        std::optional<uint32_t> listOffset;
        bool listAtSize = false;  // the block-list offset equals the section size
    };

    struct Section
    {
        std::vector<Block> blocks;
        SectionKnobs knobs;
    };

    struct FileKnobs
    {
        std::optional<std::string> signature;
        std::optional<uint32_t> versionWord;
        std::optional<uint32_t> firstSection;
    };

    CamdataBuilder();

    // Later blocks go into a new section (the builder starts with one).
    CamdataBuilder& NewSection();
    Section& CurrentSection() { return m_Sections.back(); }
    std::vector<Section>& Sections() { return m_Sections; }
    FileKnobs& File() { return m_File; }

    Block& Props(const std::string& name, std::vector<std::pair<std::string, std::string>> pairs);
    Block& Text(const std::string& name, const std::string& text);
    Block& Binary(const std::string& name, std::vector<uint8_t> bytes);
    // A matrix of `values` converted to the element type's bits.
    Block& Matrix(const std::string& name, CamElem type, std::vector<uint32_t> dims, const std::vector<double>& values);
    // A matrix of raw element bits (64-bit types, exact float bits).
    Block& MatrixBits(const std::string& name, CamElem type, std::vector<uint32_t> dims, std::vector<uint64_t> bits);
    // A block of one element, for the scalar getters.
    Block& Scalar(const std::string& name, CamElem type, double value);

    // A calibration file of every section, or a bare list of every block.
    std::vector<uint8_t> BuildFile(CamOrder order) const;
    std::vector<uint8_t> BuildBlockList(CamOrder order) const;

    // The bytes of one element of a type.
    static std::size_t ElementSize(uint32_t type);
    // The element bits of a value in a type (floats as their IEEE bits,
    // integers truncated to the type's width).
    static uint64_t ElementBits(CamElem type, double value);

private:
    Block& Add(Block block);
    static void EncodeBlock(std::vector<uint8_t>& out, const Block& block, CamOrder order);
    static void EncodeSection(std::vector<uint8_t>& out, const Section& section, CamOrder order);

    std::vector<Section> m_Sections;
    FileKnobs m_File;
};

// The malformed-buffer corpus: every field of the format broken in turn, as
// a calibration file of three sections ("Before"; "Same", the broken block,
// "Tail"; "After") or as a bare block list ("Same", the broken block,
// "Tail"), in either byte order.
struct CamdataMalformedCase
{
    enum Outcome
    {
        kThrows,       // the parser throws
        kDropped,      // the broken block's section (or bare list) adds no entries
        kListEnds,     // the broken block ends its list: "Same" stays, "Tail" goes
    };

    std::string name;
    std::vector<uint8_t> bytes;
    Outcome outcome;
};

std::vector<CamdataMalformedCase> CamdataMalformedCorpus(CamOrder order);
} // namespace lvtest
