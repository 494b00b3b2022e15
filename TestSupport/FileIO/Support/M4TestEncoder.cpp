/*
 * Encodes 12-bit samples as prefix-coded differences and wraps the result in either of two
 * containers. EncodePlane predicts each sample from an earlier one, and PutDifference writes the
 * code of the difference's bit length followed by the bits that pick the value. EncodeImage splits
 * interleaved RGB into three such planes for AssembleImage; EncodeCamFile treats arbitrary bytes
 * as packed samples of one plane for AssembleCamFile. The Assemble methods can also be called
 * directly with fields that do not match the data.
 */
#include "Support/M4TestEncoder.h"

#include "Support/K7RByteWriter.h"
#include "Support/K7RCanonicalCode.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace lvtest {

namespace {

constexpr unsigned kMaxCodeLength = 12;
constexpr uint32_t kMaxSample = 4095;
constexpr uint64_t kMaxPadding = uint64_t(1) << 26;

// A table entry keeps its length in the low 4 bits and its code left-aligned in the upper 12.
unsigned EntryLength(uint16_t entry) { return entry & 0xFu; }

bool ValidLength(unsigned length) { return length >= 1 && length <= kMaxCodeLength; }

// The entry's code, right-aligned in `length` bits.
uint32_t EntryCode(uint16_t entry) { return static_cast<uint32_t>(entry >> 4) >> (kMaxCodeLength - EntryLength(entry)); }

// 16 stays 16 and 17 becomes 32.
uint64_t RoundUp16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

void WriteTable(K7RByteWriter& w, const M4TestEncoder::CodeTable& table)
{
    for (uint16_t entry : table)
        w.U16(entry);
}

void CheckDimension(uint32_t n, const char* what)
{
    if (n > 0xFFFFu)
        throw std::invalid_argument(std::string("M4 ") + what + " above 65535 cannot be coded (the decoder keeps 16 bits)");
}

}  // namespace

M4TestEncoder::CodeTable M4TestEncoder::DefaultTable()
{
    // One length for each of the 13 categories, 0 to 12. The code is complete: five codes of
    // length 3, one of length 2 and the longer ones take 5/8 + 1/4 + 1/8 of the code space.
    return TableFromLengths({3, 3, 3, 2, 3, 3, 4, 5, 6, 7, 8, 9, 9});
}

M4TestEncoder::CodeTable M4TestEncoder::TableFromLengths(const std::array<uint8_t, kCategories>& lengths)
{
    const std::vector<uint8_t> list(lengths.begin(), lengths.end());
    const std::vector<uint32_t> codes = CanonicalCodes(list, kMaxCodeLength);
    CodeTable table{};
    // A category of length 0 keeps an all-zero entry. That entry ends the table search, so
    // PutDifference refuses this category and the ones after it.
    for (unsigned k = 0; k < kCategories; ++k)
        if (lengths[k] != 0)
            table[k] = TableEntry(codes[k], lengths[k]);
    return table;
}

uint16_t M4TestEncoder::TableEntry(uint32_t code, unsigned length)
{
    // The length is checked first, so the shift by it is in range.
    if (!ValidLength(length) || (code >> length) != 0)
        throw std::invalid_argument("M4 table entry: code does not fit its length (1..12)");
    // Code 5 of length 3 becomes 0xA003.
    return static_cast<uint16_t>((code << (16 - length)) | length);
}

unsigned M4TestEncoder::Category(int difference)
{
    const unsigned magnitude = static_cast<unsigned>(std::abs(difference));
    if (magnitude > kMaxSample)
        throw std::out_of_range("M4 difference outside -4095..4095");
    // The category is the number of bits in the magnitude: 0 gives 0, -5 gives 3 and 4095 gives
    // 12.
    return static_cast<unsigned>(std::bit_width(magnitude));
}

void M4TestEncoder::PutDifference(K7RBitWriter& out, int difference, const CodeTable& table)
{
    const unsigned k = Category(difference);
    const uint16_t entry = table[k];
    const unsigned length = EntryLength(entry);
    // The decoder searches the entries in order: every earlier entry must be
    // valid (else the search stops) and must not share a prefix with this code.
    for (unsigned j = 0; j <= k; ++j) {
        const unsigned lj = EntryLength(table[j]);
        if (!ValidLength(lj))
            throw std::invalid_argument("M4 category " + std::to_string(k) + " is unreachable: entry " +
                                        std::to_string(j) + " ends the table search");
        if (j == k)
            break;
        // Two codes clash when they agree over the shorter length: 01 and 011 both start with 01,
        // so the longer one could never be reached.
        const unsigned shorter = std::min(lj, length);
        if ((EntryCode(table[j]) >> (lj - shorter)) == (EntryCode(entry) >> (length - shorter)))
            throw std::invalid_argument("M4 table is not a prefix code: entries " + std::to_string(j) + " and " +
                                        std::to_string(k));
    }
    out.Put(EntryCode(entry), length);
    if (k > 0) {
        // Positive values are written as they are and start with a 1 bit; negative ones are
        // shifted to start with a 0 bit. In category 3, 5 is written as 101 and -5 as -5 + 8 - 1 =
        // 2, or 010. Category 0 needs no extra bits.
        const int extra = difference > 0 ? difference : difference + (1 << k) - 1;
        out.Put(static_cast<uint32_t>(extra), k);
    }
}

M4TestEncoder::Plane M4TestEncoder::EncodePlane(const std::vector<uint16_t>& samples, uint32_t width,
                                                uint32_t height, uint32_t predictorWord, const CodeTable& table)
{
    CheckDimension(width, "width");
    CheckDimension(height, "height");
    if (samples.size() != static_cast<size_t>(width) * height)
        throw std::invalid_argument("M4 plane: sample count is not width x height");
    // Only the low 10 bits of the predictor word count, so 0x7FF predicts 1023.
    const int initial = static_cast<int>(predictorWord & 0x3FFu);
    K7RBitWriter out;
    Plane plane;
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t rowStart = out.BitCount();
        const uint16_t* row = samples.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            if (row[x] > kMaxSample)
                throw std::out_of_range("M4 sample above 4095");
            // The sample two to the left predicts; in the first two columns it is the one two rows
            // up. Only the first two columns of the first two rows use the initial value.
            // Predictors taken from the plane have already passed the range check, so differences
            // stay within -4095 to 4095.
            int prediction = initial;
            if (x >= 2)
                prediction = row[x - 2];
            else if (y >= 2)
                prediction = samples[static_cast<size_t>(y - 2) * width + x];
            PutDifference(out, static_cast<int>(row[x]) - prediction, table);
        }
        // Rows follow each other without byte alignment, so this counts the bytes a row touches,
        // including a shared first one. A row of 10 bits starting at bit 13 gives (5 + 10 + 7) / 8
        // = 2.
        const uint64_t span = (rowStart % 8 + (out.BitCount() - rowStart) + 7) / 8;
        plane.largestRowSpan = std::max(plane.largestRowSpan, static_cast<uint32_t>(span));
    }
    plane.bitCount = out.BitCount();
    plane.bytes = out.Bytes();
    return plane;
}

std::vector<uint8_t> M4TestEncoder::EncodeImage(uint32_t width, uint32_t height, const std::vector<uint16_t>& rgb,
                                                const std::array<uint16_t, 3>& predictors, const CodeTable& table)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    if (rgb.size() != pixels * 3)
        throw std::invalid_argument("M4 image: sample count is not width x height x 3");
    std::array<std::vector<uint8_t>, 3> planes;
    std::array<uint32_t, 3> lengths{};
    for (size_t p = 0; p < 3; ++p) {
        std::vector<uint16_t> channel(pixels);
        for (size_t i = 0; i < pixels; ++i)
            channel[i] = rgb[3 * i + p];
        planes[p] = EncodePlane(channel, width, height, predictors[p], table).bytes;
        lengths[p] = static_cast<uint32_t>(planes[p].size());
    }
    return AssembleImage(predictors, 0, table, planes, lengths);
}

std::vector<uint8_t> M4TestEncoder::AssembleImage(const std::array<uint16_t, 3>& predictors, uint16_t unusedWord,
                                                  const CodeTable& table,
                                                  const std::array<std::vector<uint8_t>, 3>& planes,
                                                  const std::array<uint32_t, 3>& lengths)
{
    K7RByteWriter w;
    for (uint16_t p : predictors)
        w.U16(p);
    w.U16(unusedWord);
    WriteTable(w, table);
    for (uint32_t length : lengths)
        w.U32(length);
    for (size_t p = 0; p < 3; ++p) {
        // Planes 0 and 1 fill the slot their length field gives; the last one
        // is simply padded to 16 bytes.
        const uint64_t slot = p < 2 ? RoundUp16(lengths[p]) : RoundUp16(planes[p].size());
        // The slot, not the length field itself, is the limit: a plane of 20 bytes passes with a
        // field of 17, because both round up to 32.
        if (planes[p].size() > slot)
            throw std::invalid_argument("M4 image: plane " + std::to_string(p) + " is larger than its length field");
        // Keeps a huge length field from making the writer allocate that much padding.
        if (slot - planes[p].size() > kMaxPadding)
            throw std::length_error("M4 image: length field far beyond the plane; patch the bytes instead");
        w.Bytes(planes[p]);
        w.Fill(static_cast<size_t>(slot - planes[p].size()), 0);
    }
    return w.Take();
}

// Half a byte is dropped when the sample count is odd: 3 samples are 36 bits and give 4 bytes.
uint64_t M4TestEncoder::CamFileDecodedSize(uint64_t width, uint64_t height) { return width * height * 12 / 8; }

M4TestEncoder::CamFileBlock M4TestEncoder::EncodeCamFile(const std::vector<uint8_t>& bytes, uint32_t width,
                                                         uint32_t predictorWord, const CodeTable& table)
{
    if (width == 0)
        throw std::invalid_argument("M4 cam-file block: width 0");
    // Both divisions round up, so the block holds at least the given bytes. For 10 bytes and width
    // 4 this needs 7 samples and 2 rows, which decode to 12 bytes.
    const uint64_t samplesNeeded = (static_cast<uint64_t>(bytes.size()) * 8 + 11) / 12;
    const uint64_t height = (samplesNeeded + width - 1) / width;
    CheckDimension(width, "width");
    if (height > 0xFFFFu)
        throw std::invalid_argument("M4 cam-file block: too many bytes for 65535 rows; use a larger width");

    CamFileBlock block;
    block.width = width;
    block.height = static_cast<uint32_t>(height);
    block.decodedSize = static_cast<uint32_t>(CamFileDecodedSize(width, height));
    block.meaningfulLength = static_cast<uint32_t>(bytes.size());
    block.expected = bytes;
    // Only ever extends the data: the zeros are what the decoder should return after the
    // meaningful bytes, 2 of them in the example above.
    block.expected.resize(block.decodedSize, 0);
    const std::vector<uint16_t> samples = UnpackSamples(block.expected, static_cast<size_t>(width) * block.height);
    const Plane plane = EncodePlane(samples, width, block.height, predictorWord, table);
    block.largestRowSpan = plane.largestRowSpan;
    block.data = AssembleCamFile(predictorWord, width, block.height, table, 0, plane.bytes);
    return block;
}

std::vector<uint8_t> M4TestEncoder::EncodeCamFileSamples(const std::vector<uint16_t>& samples, uint32_t width,
                                                         uint32_t height, uint32_t predictorWord,
                                                         const CodeTable& table, uint32_t word40)
{
    const Plane plane = EncodePlane(samples, width, height, predictorWord, table);
    return AssembleCamFile(predictorWord, width, height, table, word40, plane.bytes);
}

std::vector<uint8_t> M4TestEncoder::AssembleCamFile(uint32_t predictorWord, uint32_t width, uint32_t height,
                                                    const CodeTable& table, uint32_t word40,
                                                    const std::vector<uint8_t>& plane)
{
    K7RByteWriter w;
    w.U32(predictorWord);
    w.U32(width);
    w.U32(height);
    WriteTable(w, table);
    w.U32(word40);
    w.Bytes(plane);
    return w.Take();
}

std::vector<uint8_t> M4TestEncoder::PackSamples(const std::vector<uint16_t>& samples)
{
    K7RBitWriter out;
    for (uint16_t s : samples) {
        if (s > kMaxSample)
            throw std::out_of_range("12-bit sample above 4095");
        out.Put(s, 12);
    }
    std::vector<uint8_t> bytes = out.Bytes();
    // Cuts the last partial byte, to match CamFileDecodedSize; with an odd count the low 4 bits of
    // the last sample are lost.
    bytes.resize(samples.size() * 12 / 8);
    return bytes;
}

std::vector<uint16_t> M4TestEncoder::UnpackSamples(const std::vector<uint8_t>& bytes, size_t count)
{
    std::vector<uint16_t> samples(count, 0);
    for (size_t i = 0; i < count; ++i) {
        uint16_t v = 0;
        for (size_t bit = 12 * i; bit < 12 * i + 12; ++bit) {
            const size_t byte = bit / 8;
            // Bits past the end read as 0, which completes the last sample when its low half has
            // no byte.
            const unsigned b = byte < bytes.size() ? (bytes[byte] >> (7 - bit % 8)) & 1u : 0u;
            v = static_cast<uint16_t>((v << 1) | b);
        }
        samples[i] = v;
    }
    return samples;
}

}  // namespace lvtest
