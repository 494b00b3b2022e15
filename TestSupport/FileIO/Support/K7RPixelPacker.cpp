/*
 * Turns rows of samples into the stored bytes of an image, as known input for tests. For fixed
 * layouts the format number selects a storage kind, plane offsets and sample counts; PackRow
 * encodes each plane on its own and copies it to its offset, and PackRows joins the rows. For
 * variable-length rows, samples first become DPCM codes, CanonicalCodeTable supplies the code
 * words, EncodeHuffmanRow writes the bits and PackHuffmanImage joins tables, rows and pointers.
 * The methods share no state, so the caller carries each result to the next step.
 */
#include "Support/K7RPixelPacker.h"

#include "Support/K7RBitWriter.h"
#include "Support/K7RByteWriter.h"
#include "Support/K7RCanonicalCode.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lvtest {

namespace {

using Storage = K7RPixelPacker::Storage;

constexpr uint32_t kMax12 = 4095;
constexpr uint32_t kMax10 = 1023;
constexpr uint32_t kMax8 = 255;
constexpr unsigned kMaxHuffmanLength = 27;

// Being noreturn, this can end the default branch of a switch in a function that must return a
// value.
[[noreturn]] void NoLayout(int format)
{
    throw std::invalid_argument("pixel format " + std::to_string(format) + " has no fixed-length row layout");
}

// Formats with a single plane whose row size is the exact byte count of the samples; RowSizeFor
// skips group rounding and the search for them.
bool IsDirect(int format)
{
    switch (format) {
    case 0: case 1: case 3: case 6: case 8: case 11: case 29:
        return true;
    default:
        return false;
    }
}

Storage StorageOf(int format)
{
    switch (format) {
    case 0: case 6: case 8: case 12: case 14: case 29:
        return Storage::Bits16;
    case 1:
        return Storage::Packed30RGB;
    case 3: case 11: case 26:
        return Storage::Bits8;
    case 5:
        return Storage::Codes10x3;
    case 4: case 9: case 13: case 16: case 17: case 20: case 21: case 22: case 24: case 25: case 27: case 28:
        return Storage::Bits12;
    default:
        NoLayout(format);
    }
}

// Start of each plane in a row of rs bytes, in ascending order. The divisions round down before
// they are scaled, so the order of operations matters: for format 17 and rs = 40, a = 10 & ~3 = 8
// and b = 8 * 2 = 16, which gives 0, 8, 16, 24. The 64-bit type keeps 2 * rs from overflowing.
std::vector<uint64_t> PlaneOffsets(int format, uint64_t rs)
{
    switch (format) {
    case 12: {
        const uint64_t q = rs / 6;
        return {0, 2 * q, 4 * q};
    }
    case 13: case 24: {
        const uint64_t p = 4 * (rs / 12);
        return {0, p, 2 * p};
    }
    case 14: case 16: {
        const uint64_t q = rs / 6;
        return {0, q, 2 * q, 3 * q, 4 * q, 5 * q};
    }
    case 17: {
        const uint64_t a = (rs / 4) & ~uint64_t(3);
        const uint64_t b = 8 * (rs / 16);
        return {0, a, b, a + b};
    }
    case 20: {
        const uint64_t t = 2 * rs / 3;
        const uint64_t blue = t & ~uint64_t(1);
        return {0, t / 2, blue, blue + t / 4};
    }
    case 21:
        return {0, rs / 2, rs / 2 + rs / 4};
    case 22: {
        const uint64_t s = rs / 4;
        return {0, s, 2 * s, 3 * s};
    }
    default:
        StorageOf(format);  // throws for formats without a layout
        return {0};
    }
}

// Fields that the decoder takes per step from each plane (12-bit planes only).
std::vector<size_t> GroupFields(int format)
{
    switch (format) {
    case 4: case 25: case 28:
        return {24};
    case 9: case 27:
        return {8};
    case 13: case 24:
        return {8, 8, 8};
    case 16:
        return {8, 8, 8, 8, 8, 8};
    case 17: case 22:
        return {8, 8, 8, 8};
    case 20:
        return {16, 16, 8, 8};
    case 21:
        return {16, 8, 8};
    default:
        return {};
    }
}

// Bytes that EncodePlane produces for n samples; the two must agree, or RowSizeFor would return
// rows that PackRow rejects. Packed kinds round up to whole words: 3 fields of 12 bits are 36
// bits, so (36 + 31) / 32 = 2 words or 8 bytes.
uint64_t BytesFor(Storage storage, uint64_t n)
{
    switch (storage) {
    case Storage::Bits16:
        return 2 * n;
    case Storage::Bits8:
        return n;
    case Storage::Packed30RGB:
    case Storage::Codes10x3:
        return 4 * ((n + 2) / 3);
    case Storage::Bits12:
        return 4 * ((12 * n + 31) / 32);
    }
    return 0;
}

void CheckRange(const std::vector<uint16_t>& samples, uint32_t max, const char* what)
{
    for (uint16_t s : samples)
        if (s > max)
            throw std::out_of_range(std::string(what) + " sample " + std::to_string(s) + " above " + std::to_string(max));
}

// Encodes one plane without padding it to its capacity. Samples too large for 8, 10 or 12 bits
// throw rather than being cut, while the 30-bit RGB kind takes full 16-bit values and drops their
// low bits.
std::vector<uint8_t> EncodePlane(Storage storage, const std::vector<uint16_t>& samples)
{
    K7RByteWriter w;
    switch (storage) {
    case Storage::Bits16:
        for (uint16_t s : samples)
            w.U16(s);
        break;
    case Storage::Bits8:
        CheckRange(samples, kMax8, "8-bit");
        for (uint16_t s : samples)
            w.U8(static_cast<uint8_t>(s));
        break;
    case Storage::Bits12:
        CheckRange(samples, kMax12, "12-bit");
        return K7RPixelPacker::Pack12BitStream(samples);
    case Storage::Packed30RGB:
        if (samples.size() % 3 != 0)
            throw std::invalid_argument("30-bit RGB plane needs 3 samples per pixel");
        for (size_t i = 0; i < samples.size(); i += 3) {
            // 11 + 11 + 10 bits fill the word exactly: red in bits 0 to 10, green in 11 to 21,
            // blue in 22 to 31.
            const uint32_t r = samples[i] >> 5, g = samples[i + 1] >> 5, b = samples[i + 2] >> 6;
            w.U32BE(r | (g << 11) | (b << 22));
        }
        break;
    case Storage::Codes10x3:
        if (samples.size() % 3 != 0)
            throw std::invalid_argument("10-bit code plane needs 3 codes per pixel");
        CheckRange(samples, kMax10, "10-bit code");
        // The top two bits of the word stay 0. Codes 1, 2, 3 give 0x00100803.
        for (size_t i = 0; i < samples.size(); i += 3)
            w.U32((uint32_t(samples[i]) << 20) | (uint32_t(samples[i + 1]) << 10) | samples[i + 2]);
        break;
    }
    return w.Take();
}

}  // namespace

// Accepts the same formats as the switches in StorageOf and PlaneSampleCounts; a new format has to
// be added to all three.
bool K7RPixelPacker::IsFixedLayout(int format)
{
    switch (format) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 8: case 9: case 11: case 12: case 13: case 14: case 16:
    case 17: case 20: case 21: case 22: case 24: case 25: case 26: case 27: case 28: case 29:
        return true;
    default:
        return false;
    }
}

std::vector<K7RPixelPacker::Plane> K7RPixelPacker::Planes(int format, uint32_t rowSize)
{
    const Storage storage = StorageOf(format);
    const std::vector<uint64_t> offsets = PlaneOffsets(format, rowSize);
    std::vector<Plane> planes(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : rowSize;
        planes[i].offset = static_cast<uint32_t>(offsets[i]);
        // A plane ends where the next begins, and the last one at the row end, so it also takes
        // the bytes lost to rounding. Offsets coincide in very short rows: format 17 with 12 bytes
        // has four offsets of 0 and capacities 0, 0, 0, 12.
        planes[i].capacity = end > offsets[i] ? static_cast<uint32_t>(end - offsets[i]) : 0;
        planes[i].storage = storage;
    }
    return planes;
}

std::vector<size_t> K7RPixelPacker::PlaneSampleCounts(int format, uint32_t columns)
{
    const size_t c = columns;
    // An odd last column still gets a full pair: 5 columns make 3 pairs, so formats 26 and 27
    // store 12 samples.
    const size_t pairs = (c + 1) / 2;
    switch (format) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 11: case 28: case 29:
        return {3 * c};
    case 8: case 9:
        return {c};
    case 25:
        return {6 * c};
    case 26: case 27:
        return {4 * pairs};
    case 12: case 13: case 24:
        return {c, c, c};
    case 14: case 16:
        return {c, c, c, c, c, c};
    case 17: case 22:
        return {c, c, c, c};
    case 20:
        return {c, c, pairs, pairs};
    case 21:
        return {c, pairs, pairs};
    default:
        NoLayout(format);
    }
}

uint32_t K7RPixelPacker::RowSizeFor(int format, uint32_t columns)
{
    const Storage storage = StorageOf(format);
    std::vector<size_t> counts = PlaneSampleCounts(format, columns);
    // Not rounded to a word: 5 columns of format 3 give 15 bytes.
    if (IsDirect(format))
        return static_cast<uint32_t>(BytesFor(storage, counts[0]));
    const std::vector<size_t> groups = GroupFields(format);
    uint64_t needed = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        // Rounds up to whole groups, so a decoder that takes a full group at the end of a plane
        // stays inside it. With 10 columns of format 13, each plane grows to 16 fields or 24
        // bytes; the first row size with 4 * (rs / 12) >= 24 is 72, which is returned.
        if (i < groups.size())
            counts[i] = (counts[i] + groups[i] - 1) / groups[i] * groups[i];
        needed += BytesFor(storage, counts[i]);
    }
    // The plane offsets are fractions of the row size; search upwards for the
    // first row size whose planes all fit. The answer stays within a few
    // times the payload.
    for (uint64_t rs = 4; rs <= 8 * needed + 64; rs += 4) {
        // Planes takes a 32-bit row size, so the search ends before the cast could wrap.
        if (rs > UINT32_MAX)
            break;
        const std::vector<Plane> planes = Planes(format, static_cast<uint32_t>(rs));
        bool fits = true;
        for (size_t i = 0; i < planes.size() && fits; ++i)
            fits = BytesFor(storage, counts[i]) <= planes[i].capacity;
        if (fits)
            return static_cast<uint32_t>(rs);
    }
    throw std::length_error("no row size fits " + std::to_string(columns) + " columns of format " +
                            std::to_string(format));
}

std::vector<uint8_t> K7RPixelPacker::PackRow(int format, uint32_t rowSize, const RowPlanes& planeSamples)
{
    const std::vector<Plane> planes = Planes(format, rowSize);
    if (planeSamples.size() != planes.size())
        throw std::invalid_argument("format " + std::to_string(format) + " stores " + std::to_string(planes.size()) +
                                    " planes per row, got " + std::to_string(planeSamples.size()));
    // Starting from zeros is what makes the bytes between the end of a plane's data and the next
    // plane 0.
    std::vector<uint8_t> row(rowSize, 0);
    for (size_t i = 0; i < planes.size(); ++i) {
        const std::vector<uint8_t> bytes = EncodePlane(planes[i].storage, planeSamples[i]);
        // This check must precede the copy: it keeps a plane from overwriting its neighbour and
        // the copy from running past the row vector. Only the actual bytes must fit, not the
        // group-rounded size used by RowSizeFor.
        if (bytes.size() > planes[i].capacity)
            throw std::length_error("format " + std::to_string(format) + " plane " + std::to_string(i) + " needs " +
                                    std::to_string(bytes.size()) + " bytes, row size " + std::to_string(rowSize) +
                                    " leaves " + std::to_string(planes[i].capacity));
        std::copy(bytes.begin(), bytes.end(), row.begin() + planes[i].offset);
    }
    return row;
}

std::vector<uint8_t> K7RPixelPacker::PackRows(int format, uint32_t rowSize, const std::vector<RowPlanes>& rows)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(rowSize) * rows.size());
    for (const RowPlanes& row : rows) {
        const std::vector<uint8_t> bytes = PackRow(format, rowSize, row);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<uint8_t> K7RPixelPacker::Pack12BitStream(const std::vector<uint16_t>& fields)
{
    K7RByteWriter w;
    // acc holds the bits not yet written, right-aligned, and bits counts them. Fewer than 32
    // remain after each step, so adding 12 cannot overflow 64 bits. Fields 0xABC, 0x123, 0x456
    // give the word 0xABC12345 and leave 4 bits, 0x6.
    uint64_t acc = 0;
    unsigned bits = 0;
    for (uint16_t f : fields) {
        if (f > kMax12)
            throw std::out_of_range("12-bit field above 4095");
        acc = (acc << 12) | f;
        bits += 12;
        if (bits >= 32) {
            w.U32(static_cast<uint32_t>(acc >> (bits - 32)));
            bits -= 32;
            acc &= (uint64_t(1) << bits) - 1;
        }
    }
    // The rest moves to the top of a last word with zeros below it; in the example above that word
    // is 0x60000000. Here bits is 1 to 31, so the shift stays in range.
    if (bits > 0)
        w.U32(static_cast<uint32_t>(acc << (32 - bits)));
    return w.Take();
}

std::vector<uint8_t> K7RPixelPacker::PackValueTable(const std::vector<uint16_t>& table)
{
    K7RByteWriter w;
    for (uint16_t v : table)
        w.U16(v);
    return w.Take();
}

std::vector<uint16_t> K7RPixelPacker::DifferenceTable()
{
    std::vector<uint16_t> table(1024);
    // Entry 512 is 0xFE00, which is -512, and entry 1023 is 0xFFFF, which is -1.
    for (uint32_t c = 0; c < 1024; ++c)
        table[c] = static_cast<uint16_t>(c < 512 ? c : c + 0xFC00u);  // c - 1024 modulo 2^16
    return table;
}

std::vector<uint16_t> K7RPixelPacker::TableDpcmCodes(const std::vector<uint16_t>& rowSamples,
                                                     const std::vector<uint16_t>& table, unsigned channels)
{
    if (channels == 0 || rowSamples.size() % channels != 0)
        throw std::invalid_argument("DPCM row: sample count is not a multiple of the channels");
    std::vector<int> codeOf(65536, -1);
    // Going from the last index down lets the lowest index overwrite the others, so a value that
    // occurs twice is coded by its first entry.
    for (size_t c = table.size(); c-- > 0;)
        codeOf[table[c]] = static_cast<int>(c);
    // Each channel starts from 0, so its first code stands for the sample itself. With
    // DifferenceTable a first sample of 600 throws, since the table holds only 0 to 511 and 65024
    // to 65535.
    std::vector<uint16_t> sums(channels, 0);
    std::vector<uint16_t> codes(rowSamples.size());
    for (size_t i = 0; i < rowSamples.size(); ++i) {
        uint16_t& sum = sums[i % channels];
        // The cast wraps modulo 2^16: sample 7 after 10 gives 65533, which is index 1021 in
        // DifferenceTable.
        const uint16_t difference = static_cast<uint16_t>(rowSamples[i] - sum);
        const int code = codeOf[difference];
        if (code < 0)
            throw std::out_of_range("DPCM difference " + std::to_string(difference) + " is not in the table");
        codes[i] = static_cast<uint16_t>(code);
        sum = rowSamples[i];
    }
    return codes;
}

std::vector<uint16_t> K7RPixelPacker::ByteDpcmCodes(const std::vector<uint16_t>& rowSamples, unsigned channels)
{
    if (channels == 0 || rowSamples.size() % channels != 0)
        throw std::invalid_argument("DPCM row: sample count is not a multiple of the channels");
    CheckRange(rowSamples, kMax8, "8-bit");
    std::vector<uint16_t> sums(channels, 0);
    std::vector<uint16_t> codes(rowSamples.size());
    for (size_t i = 0; i < rowSamples.size(); ++i) {
        uint16_t& sum = sums[i % channels];
        // Sample 4 after 250 gives -246 & 0xFF = 10, and 250 + 10 wraps back to 4 in 8 bits. Every
        // difference has a code, so no lookup can fail.
        codes[i] = static_cast<uint16_t>((rowSamples[i] - sum) & 0xFF);
        sum = rowSamples[i];
    }
    return codes;
}

std::vector<uint32_t> K7RPixelPacker::CanonicalCodeTable(const std::vector<uint8_t>& lengths)
{
    std::vector<uint32_t> table = CanonicalCodes(lengths, kMaxHuffmanLength);
    // The length takes the top 5 bits and the code the low 27, which is why lengths are limited to
    // 27. Length 3 with code 5 becomes 0x18000005.
    for (size_t s = 0; s < table.size(); ++s)
        table[s] |= uint32_t(lengths[s]) << 27;
    return table;
}

std::vector<uint8_t> K7RPixelPacker::EncodeHuffmanRow(const std::vector<uint32_t>& codeTable,
                                                      const std::vector<uint16_t>& symbols)
{
    K7RBitWriter out;
    for (uint16_t s : symbols) {
        // A length of 0 marks a symbol without a code; writing it would add no bits and silently
        // lose the symbol.
        if (s >= codeTable.size() || (codeTable[s] >> 27) == 0)
            throw std::invalid_argument("symbol " + std::to_string(s) + " has no code");
        out.Put(codeTable[s] & 0x07FFFFFFu, codeTable[s] >> 27);
    }
    return out.Bytes();
}

std::vector<uint8_t> K7RPixelPacker::PackHuffmanImage(int format, const HuffmanRows& rows)
{
    // 0 stands for a format without variable-length rows and is refused below.
    const size_t codes = format == 6 ? 1024 : format == 11 ? 256 : 0;
    if (codes == 0)
        throw std::invalid_argument("variable-length rows exist for formats 6 and 11 only");
    if (rows.codeTable.size() != codes || rows.valueTable.size() != (format == 6 ? 1024u : 0u))
        throw std::invalid_argument("format " + std::to_string(format) + " needs a code table of " +
                                    std::to_string(codes) + " entries" + (format == 6 ? " and 1,024 values" : ""));
    K7RByteWriter w;
    for (uint16_t v : rows.valueTable)
        w.U16(v);
    for (uint32_t entry : rows.codeTable)
        w.U32(entry);
    const size_t codedStart = w.Size();
    std::vector<uint32_t> pointers;
    for (const std::vector<uint8_t>& row : rows.codedRows) {
        // Taken after the previous row's padding and before this row is written, relative to the
        // first coded row. Padded rows of 5 and 3 bytes get the pointers 0 and 8.
        pointers.push_back(static_cast<uint32_t>(w.Size() - codedStart));
        w.Bytes(row);
        if (rows.padRowsToWords)
            w.PadTo(4);  // the coded rows start at a multiple of 4 in the data
    }
    // Pointers supplied by the caller are written as they are, so a test can store ones that do
    // not match the rows.
    for (uint32_t p : rows.rowPointers.empty() ? pointers : rows.rowPointers)
        w.U32(p);
    return w.Take();
}

}  // namespace lvtest
