/*
 * Encodes calibration blocks into byte buffers and derives a corpus of deliberately broken buffers
 * from the same encoder. The adding methods only collect blocks in the last section; nothing is
 * encoded until BuildFile or BuildBlockList, so knobs can be set on a block, section or file up to
 * that moment. Encoding works out a correct layout first and then writes each header word from its
 * knob if one is set, which leaves the rest of the buffer intact. The corpus relies on this: each
 * case takes a small valid file or list, spoils one aspect of it and records the outcome expected
 * from a parser.
 */
#include "CamdataBuilder.h"

#include <bit>
#include <functional>
#include <stdexcept>

namespace lvtest
{
namespace
{
// Seven 32-bit words: signature, version, first-section offset and four reserved ones. BuildFile
// must append exactly this many bytes, because it records this constant as the offset of the first
// section.
constexpr std::size_t kFileHeader = 28;
// Five 32-bit words. Section heads and block heads have the same length, so both encoders use this
// constant.
constexpr std::size_t kHead = 20;

// Rounds up to the next multiple of `to`, which must not be zero. Align(27, 4) is 30 / 4 * 4 = 28,
// and Align(28, 4) stays 28.
std::size_t Align(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

// The word of four characters in reading order, as a little-endian buffer
// holds it.
uint32_t FourCC(const std::string& code)
{
    // Overrides of a kind or signature pass through here too, so a knob of another length throws
    // while the buffer is being built.
    if (code.size() != 4)
        throw std::invalid_argument("CamdataBuilder: a kind or signature has four characters");
    // The casts to uint8_t keep a character above 0x7F from sign-extending into the other bytes.
    // Since the result is written as a number, a big-endian buffer holds the characters reversed:
    // "CMbH" appears there as "HbMC".
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// Writes `size` bytes of `bits` at `at` in the buffer's order.
void Put(std::vector<uint8_t>& out, std::size_t at, uint64_t bits, std::size_t size, CamOrder order)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        // Picks which byte of the value lands at position i. For 0x01020304 in four bytes,
        // little-endian order writes 04 03 02 01 and big-endian order 01 02 03 04. Bits above
        // `size` bytes are never reached, which is how wide values are cut to the element width.
        const std::size_t shift = order == CamOrder::Little ? i : size - 1 - i;
        // at() makes a write outside the prepared buffer throw, so the buffer must be sized before
        // Put is called.
        out.at(at + i) = static_cast<uint8_t>(bits >> (8 * shift));
    }
}

void PutWord(std::vector<uint8_t>& out, std::size_t at, uint32_t value, CamOrder order)
{
    Put(out, at, value, 4, order);
}

void AppendWord(std::vector<uint8_t>& out, uint32_t value, CamOrder order)
{
    // Grows the buffer first, as PutWord writes only into existing bytes.
    out.resize(out.size() + 4);
    PutWord(out, out.size() - 4, value, order);
}
} // namespace

// Starts with one empty section, so that Add can rely on m_Sections.back() before NewSection has
// ever been called.
CamdataBuilder::CamdataBuilder() : m_Sections(1)
{
}

CamdataBuilder& CamdataBuilder::NewSection()
{
    m_Sections.emplace_back();
    return *this;
}

// The returned reference points into the section's vector. Adding another block to that section
// may reallocate it, so set the knobs before the next add.
CamdataBuilder::Block& CamdataBuilder::Add(Block block)
{
    m_Sections.back().blocks.push_back(std::move(block));
    return m_Sections.back().blocks.back();
}

// Pairs keep their order and duplicate keys stay. The order matters to the firstKey and firstValue
// knobs, which act on the first pair.
CamdataBuilder::Block& CamdataBuilder::Props(const std::string& name,
                                             std::vector<std::pair<std::string, std::string>> pairs)
{
    Block b;
    b.kind = "CMbP";
    b.version = 1;
    b.name = name;
    b.pairs = std::move(pairs);
    return Add(std::move(b));
}

CamdataBuilder::Block& CamdataBuilder::Text(const std::string& name, const std::string& text)
{
    Block b;
    b.kind = "CMbT";
    b.version = 1;
    b.name = name;
    b.bytes.assign(text.begin(), text.end());
    return Add(std::move(b));
}

CamdataBuilder::Block& CamdataBuilder::Binary(const std::string& name, std::vector<uint8_t> bytes)
{
    Block b;
    b.kind = "CMbB";
    b.version = 1;
    b.name = name;
    b.bytes = std::move(bytes);
    return Add(std::move(b));
}

// Converts each value to its bit pattern and leaves the rest to MatrixBits. The dimensions are not
// compared with the number of values, so for a well-formed block the caller must pass dimensions
// whose product equals values.size().
CamdataBuilder::Block& CamdataBuilder::Matrix(const std::string& name, CamElem type, std::vector<uint32_t> dims,
                                              const std::vector<double>& values)
{
    std::vector<uint64_t> bits;
    bits.reserve(values.size());
    for (double v : values)
        bits.push_back(ElementBits(type, v));
    return MatrixBits(name, type, std::move(dims), std::move(bits));
}

// Matrix blocks carry version 2, whereas the other kinds made here carry version 1. The elements
// are stored widened to 64 bits and narrowed only when the block is encoded.
CamdataBuilder::Block& CamdataBuilder::MatrixBits(const std::string& name, CamElem type, std::vector<uint32_t> dims,
                                                  std::vector<uint64_t> bits)
{
    Block b;
    b.kind = "CMbM";
    b.version = 2;
    b.name = name;
    b.elementType = static_cast<uint32_t>(type);
    b.dims = std::move(dims);
    b.elements = std::move(bits);
    return Add(std::move(b));
}

CamdataBuilder::Block& CamdataBuilder::Scalar(const std::string& name, CamElem type, double value)
{
    return Matrix(name, type, {1}, {value});
}

// Takes the raw number rather than the enum because Block::elementType may hold a type outside the
// enum, which still needs a width for the layout.
std::size_t CamdataBuilder::ElementSize(uint32_t type)
{
    switch (static_cast<CamElem>(type))
    {
    case CamElem::Int16:
    case CamElem::UInt16:
        return 2;
    case CamElem::Int32:
    case CamElem::UInt32:
    case CamElem::Float32:
        return 4;
    case CamElem::Bits64:
        return 8;
    case CamElem::UInt8:
        return 1;
    }
    return 4;  // unknown types are written as words
}

// Returns the pattern in the low bits: 1.0 as Float32 gives 0x3F800000, and -1 as Int16 gives all
// ones, of which Put writes two bytes. Integer types drop the fraction, so 2.7 becomes 2, and the
// value must fit into int64_t for the cast to be defined.
uint64_t CamdataBuilder::ElementBits(CamElem type, double value)
{
    switch (type)
    {
    case CamElem::Float32:
        return std::bit_cast<uint32_t>(static_cast<float>(value));
    case CamElem::Bits64:
        return std::bit_cast<uint64_t>(value);
    default:
        // Integers: two's complement bits, truncated to the width by Put.
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    }
}

// Works in three steps: compute the layout from the real contents, allocate and fill the block,
// then write the words with their overrides. Offsets are relative to the block's start, so the
// block can be built in its own buffer and appended. A kind other than the four known ones gets a
// head and a name but no data.
void CamdataBuilder::EncodeBlock(std::vector<uint8_t>& out, const Block& block, CamOrder order)
{
    const BlockKnobs& knobs = block.knobs;
    const std::size_t nameBytes = block.name.size() + 1;
    // With an unterminated name the data follows the head directly, because the name moves behind
    // it to the block's end. Otherwise the name "Broken" takes 7 bytes with its zero, and the data
    // starts at Align(27, 4) = 28.
    const std::size_t data = knobs.unterminatedName ? kHead : Align(kHead + nameBytes, 4);

    // The layout of the data, by the block's own kind.
    std::size_t dataEnd = data;
    // Counted from the block's start, while the key and value offsets collected below count from
    // the start of the string area.
    std::size_t stringArea = 0;
    std::string strings;
    std::vector<std::pair<uint32_t, uint32_t>> offsets;
    std::size_t elements = 0;
    const std::size_t elementSize = ElementSize(block.elementType);
    if (block.kind == "CMbP")
    {
        for (const auto& [key, value] : block.pairs)
        {
            // The current length of the joined strings is the offset of the next one. The pairs
            // {"first", "1"} and {"second", "2"} give the offsets (0, 6) and (8, 15).
            const uint32_t k = static_cast<uint32_t>(strings.size());
            strings += key;
            strings += '\0';
            const uint32_t v = static_cast<uint32_t>(strings.size());
            strings += value;
            strings += '\0';
            offsets.emplace_back(k, v);
        }
        // Drops only the last terminator, so just the last value loses its end and the offsets
        // stay correct.
        if (knobs.unterminatedStrings && !strings.empty())
            strings.pop_back();
        // Two words, count and area offset, come first, then eight bytes for each pair.
        stringArea = data + 8 + 8 * block.pairs.size();
        dataEnd = stringArea + strings.size();
    }
    else if (block.kind == "CMbT" || block.kind == "CMbB")
    {
        dataEnd = data + 4 + block.bytes.size();
    }
    else if (block.kind == "CMbM")
    {
        // Aligning within the block is enough for alignment in the buffer, because block lists
        // start at a multiple of 8 and block sizes are multiples of 8. For data at 28 and two
        // dimensions this is Align(28 + 12 + 24, 8) = 64.
        elements = Align(data + 12 + 12 * block.dims.size(), 8);
        dataEnd = elements + elementSize * block.elements.size();
    }
    // Added before the size is computed, so the extra bytes count as part of the block.
    dataEnd += knobs.extraBytes;

    std::size_t nameAt = kHead;
    std::size_t size = Align(dataEnd, 8);
    if (knobs.unterminatedName)
    {
        // Places the name so that its last byte is the block's last byte and the size is still a
        // multiple of 8. With data ending at 33 and a name of 6 bytes, the name starts at
        // Align(39, 8) - 6 = 34 and the block is 40 bytes long.
        nameAt = Align(dataEnd + block.name.size(), 8) - block.name.size();
        size = nameAt + block.name.size();
    }

    // Filler that holds no zero byte where a text must run to the end.
    const bool textToEnd = knobs.unterminatedName || knobs.unterminatedStrings;
    // Ordinary padding is zero, but here a zero after the text would terminate it by accident. The
    // bytes up to the end of the real data are cleared again below, so only extra bytes and
    // padding keep the '#'.
    std::vector<uint8_t> b(size, textToEnd ? uint8_t('#') : uint8_t(0));
    if (textToEnd)
        std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(dataEnd - knobs.extraBytes), uint8_t(0));

    // An override changes the recorded word alone. The bytes keep the computed layout, so a false
    // size does not move the next block, which still starts where this one really ends.
    PutWord(b, 0, FourCC(knobs.kind.value_or(block.kind)), order);
    PutWord(b, 4, knobs.versionWord.value_or(block.version << 16), order);
    PutWord(b, 8, knobs.size.value_or(static_cast<uint32_t>(size)), order);
    PutWord(b, 12, knobs.nameOffset.value_or(static_cast<uint32_t>(nameAt)), order);
    PutWord(b, 16, knobs.dataOffset.value_or(static_cast<uint32_t>(data)), order);
    std::memcpy(b.data() + nameAt, block.name.data(), block.name.size());
    if (!knobs.unterminatedName)
        b[nameAt + block.name.size()] = 0;

    if (block.kind == "CMbP")
    {
        PutWord(b, data, knobs.pairCount.value_or(static_cast<uint32_t>(block.pairs.size())), order);
        PutWord(b, data + 4, knobs.stringArea.value_or(static_cast<uint32_t>(stringArea)), order);
        for (std::size_t i = 0; i < offsets.size(); ++i)
        {
            uint32_t key = offsets[i].first;
            uint32_t value = offsets[i].second;
            // Only the first pair can be redirected; the others keep their true offsets.
            if (i == 0)
            {
                key = knobs.firstKey.value_or(key);
                value = knobs.firstValue.value_or(value);
            }
            PutWord(b, data + 8 + 8 * i, key, order);
            PutWord(b, data + 12 + 8 * i, value, order);
        }
        std::memcpy(b.data() + stringArea, strings.data(), strings.size());
    }
    else if (block.kind == "CMbT" || block.kind == "CMbB")
    {
        PutWord(b, data, knobs.length.value_or(static_cast<uint32_t>(block.bytes.size())), order);
        std::memcpy(b.data() + data + 4, block.bytes.data(), block.bytes.size());
    }
    else if (block.kind == "CMbM")
    {
        // The number of records follows block.dims, whatever dimCount or dimSizes say. If dimSizes
        // is shorter the remaining sizes are written as 0, and if it is longer the surplus is
        // ignored.
        const std::vector<uint32_t>& sizes = knobs.dimSizes ? *knobs.dimSizes : block.dims;
        PutWord(b, data, knobs.elementType.value_or(block.elementType), order);
        PutWord(b, data + 4, knobs.dimCount.value_or(static_cast<uint32_t>(block.dims.size())), order);
        PutWord(b, data + 8, knobs.elementOffset.value_or(static_cast<uint32_t>(elements)), order);
        for (std::size_t d = 0; d < block.dims.size(); ++d)
        {
            PutWord(b, data + 12 + 12 * d, d < sizes.size() ? sizes[d] : 0, order);
            PutWord(b, data + 16 + 12 * d, 0, order);
            PutWord(b, data + 20 + 12 * d, 0, order);
        }
        for (std::size_t i = 0; i < block.elements.size(); ++i)
            Put(b, elements + elementSize * i, block.elements[i], elementSize, order);
    }
    out.insert(out.end(), b.begin(), b.end());
}

void CamdataBuilder::EncodeSection(std::vector<uint8_t>& out, const Section& section, CamOrder order)
{
    // The block list starts at an address that is a multiple of 8.
    const std::size_t start = out.size();
    // The offset depends on where the section starts. The first section starts at 28, and 28 + 20
    // = 48 is already aligned, so its list offset is 20. Later sections start at a multiple of 8
    // and get 24, with four zero bytes between head and list.
    const std::size_t list = Align(start + kHead, 8) - start;
    std::vector<uint8_t> blocks;
    for (const Block& block : section.blocks)
        EncodeBlock(blocks, block, order);
    const SectionKnobs& knobs = section.knobs;
    AppendWord(out, FourCC(knobs.signature.value_or("CMbH")), order);
    AppendWord(out, knobs.versionWord.value_or(1u << 16), order);
    AppendWord(out, knobs.size.value_or(static_cast<uint32_t>(list + blocks.size())), order);
    AppendWord(out, 0, order);
    // Uses the overridden size if there is one, so that listAtSize matches the size actually
    // recorded. listAtSize takes precedence over listOffset.
    const uint32_t size = knobs.size.value_or(static_cast<uint32_t>(list + blocks.size()));
    AppendWord(out, knobs.listAtSize ? size : knobs.listOffset.value_or(static_cast<uint32_t>(list)), order);
    // Fills the gap between the head and the aligned list with zeros.
    out.resize(start + list, 0);
    out.insert(out.end(), blocks.begin(), blocks.end());
}

// Sections follow one another without gaps. Each is passed the whole output so far, because its
// list alignment depends on its absolute position.
std::vector<uint8_t> CamdataBuilder::BuildFile(CamOrder order) const
{
    std::vector<uint8_t> out;
    AppendWord(out, FourCC(m_File.signature.value_or("FCMb")), order);
    AppendWord(out, m_File.versionWord.value_or(2u << 16), order);
    AppendWord(out, m_File.firstSection.value_or(static_cast<uint32_t>(kFileHeader)), order);
    for (int i = 0; i < 4; ++i)
        AppendWord(out, 0, order);
    for (const Section& section : m_Sections)
        EncodeSection(out, section, order);
    return out;
}

// Joins the blocks of all sections in order and writes no file header or section heads, so file
// and section knobs have no effect here.
std::vector<uint8_t> CamdataBuilder::BuildBlockList(CamOrder order) const
{
    std::vector<uint8_t> out;
    for (const Section& section : m_Sections)
        for (const Block& block : section.blocks)
            EncodeBlock(out, block, order);
    return out;
}

// --- the malformed corpus ----------------------------------------------------

namespace
{
using Outcome = CamdataMalformedCase::Outcome;
using Block = CamdataBuilder::Block;

// The three sections around a broken block of `kind`.
CamdataBuilder CorpusFile(const std::function<Block&(CamdataBuilder&)>& broken,
                          const std::function<void(Block&)>& knobs)
{
    // The broken block sits in the middle section between two intact ones, and the sections before
    // and after it hold valid entries. This lets a test tell apart a lost block, a lost section
    // and a list that ends early.
    CamdataBuilder b;
    b.Text("Before", "intact");
    b.Matrix("BeforeMatrix", CamElem::Float32, {3}, {1.0, 2.0, 3.0});
    b.NewSection();
    b.Text("Same", "before the broken block");
    // The knobs must be applied before "Tail" is added, since that may move the blocks and
    // invalidate the reference.
    knobs(broken(b));
    b.Text("Tail", "after the broken block");
    b.NewSection();
    b.Props("After", {{"key", "value"}});
    return b;
}

Block& BrokenText(CamdataBuilder& b)
{
    return b.Text("Broken", "some text");
}

Block& BrokenBinary(CamdataBuilder& b)
{
    return b.Binary("Broken", {1, 2, 3, 4, 5});
}

Block& BrokenProps(CamdataBuilder& b)
{
    return b.Props("Broken", {{"first", "1"}, {"second", "2"}});
}

Block& BrokenMatrix(CamdataBuilder& b)
{
    return b.Matrix("Broken", CamElem::Float32, {2, 3}, {1, 2, 3, 4, 5, 6});
}
} // namespace

std::vector<CamdataMalformedCase> CamdataMalformedCorpus(CamOrder order)
{
    std::vector<CamdataMalformedCase> corpus;
    // Adds a case whose fault lies in one block of the middle section; `broken` chooses the kind
    // of block and `knobs` spoils it.
    auto block = [&](const std::string& name, Outcome outcome, Block& (*broken)(CamdataBuilder&),
                     const std::function<void(Block&)>& knobs) {
        corpus.push_back({name, CorpusFile(broken, knobs).BuildFile(order), outcome});
    };
    // Adds a case whose fault lies in the file header or a section. `change` either sets knobs on
    // the builder and leaves `bytes` empty, in which case the file is built afterwards, or fills
    // `bytes` itself to cut or extend a finished file.
    auto file = [&](const std::string& name, Outcome outcome,
                    const std::function<void(CamdataBuilder&, std::vector<uint8_t>&)>& change) {
        CamdataBuilder b = CorpusFile(&BrokenText, [](Block&) {});
        std::vector<uint8_t> bytes;
        change(b, bytes);
        if (bytes.empty())
            bytes = b.BuildFile(order);
        corpus.push_back({name, std::move(bytes), outcome});
    };
    // Far beyond these small buffers, yet still positive if read as a signed 32-bit number.
    const uint32_t big = 0x7FFFFFF0u;

    // File header and sections.
    file("file-signature", Outcome::kThrows, [](CamdataBuilder& b, auto&) { b.File().signature = "XCMb"; });
    file("file-version", Outcome::kThrows, [](CamdataBuilder& b, auto&) { b.File().versionWord = 3u << 16; });
    file("file-header-27-bytes", Outcome::kThrows, [order](CamdataBuilder& b, std::vector<uint8_t>& bytes) {
        bytes = b.BuildFile(order);
        // One byte short of a complete file header.
        bytes.resize(27);
    });
    file("file-first-section-beyond", Outcome::kThrows,
         [big](CamdataBuilder& b, auto&) { b.File().firstSection = big; });
    file("file-first-section-at-header", Outcome::kThrows,
         [](CamdataBuilder& b, auto&) { b.File().firstSection = 0; });
    // Index 1 is the middle section, the one with "Same", the text block and "Tail".
    file("section-signature", Outcome::kThrows,
         [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.signature = "CMbX"; });
    file("section-version", Outcome::kThrows,
         [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.versionWord = 2u << 16; });
    file("section-size-beyond", Outcome::kThrows,
         [big](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.size = big; });
    file("section-size-below-head", Outcome::kThrows,
         [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.size = 12; });
    file("section-size-zero", Outcome::kThrows, [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.size = 0; });
    file("section-head-truncated", Outcome::kThrows, [order](CamdataBuilder& b, std::vector<uint8_t>& bytes) {
        bytes = b.BuildFile(order);
        // Leaves 12 bytes after the last section, too few for another 20-byte section head.
        bytes.resize(bytes.size() + 12, 0);
    });
    file("section-list-inside-head", Outcome::kDropped,
         [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.listOffset = 8; });
    file("section-list-at-size", Outcome::kDropped,
         [](CamdataBuilder& b, auto&) { b.Sections()[1].knobs.listAtSize = true; });

    // Block sizes end the list of their section.
    block("block-size-12", Outcome::kListEnds, &BrokenText, [](Block& k) { k.knobs.size = 12; });
    // One byte less than a block head, the closest size that is still too small.
    block("block-size-19", Outcome::kListEnds, &BrokenText, [](Block& k) { k.knobs.size = 19; });
    // A reader that advances by the recorded size would never move past this block.
    block("block-size-zero", Outcome::kListEnds, &BrokenText, [](Block& k) { k.knobs.size = 0; });
    block("block-size-beyond-section", Outcome::kListEnds, &BrokenText, [big](Block& k) { k.knobs.size = big; });

    // Names.
    block("name-offset-beyond", Outcome::kDropped, &BrokenText, [big](Block& k) { k.knobs.nameOffset = big; });
    block("name-unterminated-text", Outcome::kDropped, &BrokenText, [](Block& k) { k.knobs.unterminatedName = true; });
    block("name-unterminated-props", Outcome::kDropped, &BrokenProps,
          [](Block& k) { k.knobs.unterminatedName = true; });
    block("name-unterminated-matrix", Outcome::kDropped, &BrokenMatrix,
          [](Block& k) { k.knobs.unterminatedName = true; });

    // Texts and opaque data.
    block("text-length-beyond", Outcome::kDropped, &BrokenText, [](Block& k) { k.knobs.length = 4096; });
    // Tests the sum as well as the range: the text starts at 32, and 32 + 0xFFFFFFFF wraps to 31
    // in 32 bits, which would look like a valid end.
    block("text-length-huge", Outcome::kDropped, &BrokenText, [](Block& k) { k.knobs.length = 0xFFFFFFFFu; });
    block("text-data-beyond", Outcome::kDropped, &BrokenText, [big](Block& k) { k.knobs.dataOffset = big; });
    block("text-data-inside-head", Outcome::kDropped, &BrokenText, [](Block& k) { k.knobs.dataOffset = 4; });
    block("binary-length-beyond", Outcome::kDropped, &BrokenBinary, [](Block& k) { k.knobs.length = 4096; });
    block("binary-data-beyond", Outcome::kDropped, &BrokenBinary, [](Block& k) { k.knobs.dataOffset = 0xFFFFFFFFu; });

    // Property lists.
    block("props-version", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.versionWord = 2u << 16; });
    block("props-data-beyond", Outcome::kDropped, &BrokenProps, [big](Block& k) { k.knobs.dataOffset = big; });
    block("props-count-beyond", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.pairCount = 1000000; });
    // Eight bytes for each pair wrap as well: 8 * 0xFFFFFFFF is -8 in 32 bits, which would put the
    // end of the pairs before their start.
    block("props-count-huge", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.pairCount = 0xFFFFFFFFu; });
    block("props-strings-beyond", Outcome::kDropped, &BrokenProps, [big](Block& k) { k.knobs.stringArea = big; });
    block("props-key-beyond", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.firstKey = 4096; });
    // With the string area at 52, a 32-bit sum wraps to 36, a position inside the 72-byte block.
    block("props-value-beyond", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.firstValue = 0xFFFFFFF0u; });
    block("props-unterminated", Outcome::kDropped, &BrokenProps,
          [](Block& k) { k.knobs.unterminatedStrings = true; });

    // Matrices.
    block("matrix-version", Outcome::kDropped, &BrokenMatrix, [](Block& k) { k.knobs.versionWord = 1u << 16; });
    block("matrix-data-beyond", Outcome::kDropped, &BrokenMatrix, [big](Block& k) { k.knobs.dataOffset = big; });
    // The first number after the known element types, which end at 6.
    block("matrix-type-7", Outcome::kDropped, &BrokenMatrix, [](Block& k) { k.knobs.elementType = 7; });
    // The expected outcome of this case depends on the byte order.
    block("matrix-type-negative", order == CamOrder::Little ? Outcome::kDropped : Outcome::kThrows, &BrokenMatrix,
          [](Block& k) { k.knobs.elementType = 0xFFFFFFFFu; });
    block("matrix-no-dimension", Outcome::kDropped, &BrokenMatrix, [](Block& k) { k.knobs.dimCount = 0; });
    block("matrix-dimensions-beyond", Outcome::kDropped, &BrokenMatrix, [](Block& k) { k.knobs.dimCount = 100000; });
    block("matrix-dimensions-huge", Outcome::kDropped, &BrokenMatrix,
          [](Block& k) { k.knobs.dimCount = 0xFFFFFFFFu; });
    // Eight floats from offset 64 would end at 96, but the block has 88 bytes.
    block("matrix-elements-beyond", Outcome::kDropped, &BrokenMatrix,
          [](Block& k) { k.knobs.dimSizes = std::vector<uint32_t>{2, 4}; });
    // The product is 2^62 elements, and at four bytes each the byte count is 2^64, which wraps to
    // 0 in 64 bits. A check made only on the wrapped size would accept it.
    block("matrix-element-count-overflow", Outcome::kDropped, &BrokenMatrix,
          [](Block& k) { k.knobs.dimSizes = std::vector<uint32_t>{0x80000000u, 0x80000000u}; });
    block("matrix-element-offset-beyond", Outcome::kDropped, &BrokenMatrix,
          [big](Block& k) { k.knobs.elementOffset = big; });
    block("matrix-elements-misaligned", Outcome::kDropped, &BrokenMatrix, [](Block& k) {
        // The extra bytes keep the shifted span inside the block: 24 bytes from 66 end at 90, and
        // the block has 96. Misalignment is therefore the only fault.
        k.knobs.extraBytes = 8;
        k.knobs.elementOffset = 20 + 8 + 12 + 24 + 2;  // inside the block, two bytes off a word
    });
    // 28 is where the matrix data itself begins, so the elements would overlap the type word and
    // the dimension records although they fit in the block.
    block("matrix-elements-over-records", Outcome::kDropped, &BrokenMatrix, [](Block& k) { k.knobs.elementOffset = 28; });

    // Bare block lists: the whole list is one span.
    auto bare = [&](const std::string& name, Outcome outcome, Block& (*broken)(CamdataBuilder&),
                    const std::function<void(Block&)>& knobs) {
        CamdataBuilder b;
        b.Text("Same", "before the broken block");
        knobs(broken(b));
        b.Text("Tail", "after the broken block");
        corpus.push_back({name, b.BuildBlockList(order), outcome});
    };
    bare("bare-block-size-12", Outcome::kListEnds, &BrokenText, [](Block& k) { k.knobs.size = 12; });
    bare("bare-name-unterminated", Outcome::kDropped, &BrokenText, [](Block& k) { k.knobs.unterminatedName = true; });
    bare("bare-props-key-beyond", Outcome::kDropped, &BrokenProps, [](Block& k) { k.knobs.firstKey = 4096; });
    // Nine floats from offset 64 would end at 100, past the block's 88 bytes.
    bare("bare-matrix-elements-beyond", Outcome::kDropped, &BrokenMatrix,
         [](Block& k) { k.knobs.dimSizes = std::vector<uint32_t>{3, 3}; });
    {
        CamdataBuilder b;
        b.Text("Same", "before the cut");
        b.Text("Tail", "cut short");
        std::vector<uint8_t> bytes = b.BuildBlockList(order);
        // The last block is 48 bytes long and its text ends at 41, so the cut removes only
        // padding. The text is still complete, and the fault shows only in the recorded size,
        // which exceeds the 42 bytes left.
        bytes.resize(bytes.size() - 6);
        corpus.push_back({"bare-truncated", std::move(bytes), Outcome::kListEnds});
    }
    return corpus;
}
} // namespace lvtest
