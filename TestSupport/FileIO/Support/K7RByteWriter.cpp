/*
 * Builds a byte vector by appending integers, codes and blocks, and reads or overwrites words in
 * finished vectors. Appending grows the buffer, while the Put, Patch and Get calls work at a given
 * position, never change the size and throw std::out_of_range when the word does not fit.
 */
#include "Support/K7RByteWriter.h"

#include <stdexcept>
#include <string>

namespace lvtest {

void K7RByteWriter::U8(uint8_t v) { bytes_.push_back(v); }

void K7RByteWriter::U16(uint16_t v)
{
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void K7RByteWriter::U32(uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<uint8_t>(v >> shift));
}

void K7RByteWriter::U32BE(uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<uint8_t>(v >> shift));
}

// The value holds the first character in its low byte, so writing it little-endian puts the
// characters in reading order.
void K7RByteWriter::FourCC(std::string_view code) { U32(FourCCValue(code)); }

void K7RByteWriter::Bytes(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }

void K7RByteWriter::Bytes(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

void K7RByteWriter::Fill(size_t n, uint8_t value) { bytes_.insert(bytes_.end(), n, value); }

void K7RByteWriter::PadTo(size_t alignment, uint8_t value)
{
    // An alignment of 0 adds nothing and avoids a modulo by zero. Size 5 with alignment 4 gets 3
    // bytes, size 8 none.
    while (alignment != 0 && bytes_.size() % alignment != 0)
        bytes_.push_back(value);
}

void K7RByteWriter::PatchU32(size_t at, uint32_t v) { PutU32(bytes_, at, v); }

uint32_t K7RByteWriter::FourCCValue(std::string_view code)
{
    if (code.size() != 4)
        throw std::invalid_argument("four-character code needs exactly 4 characters: '" + std::string(code) + "'");
    uint32_t v = 0;
    // Runs from the last character to the first, so the first ends up in the lowest byte.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(code[static_cast<size_t>(i)]);
    return v;
}

void K7RByteWriter::PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v)
{
    // Testing the position first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow for a huge position.
    if (at > bytes.size() || bytes.size() - at < 2)
        throw std::out_of_range("PutU16 beyond the end");
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

void K7RByteWriter::PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    if (at > bytes.size() || bytes.size() - at < 4)
        throw std::out_of_range("PutU32 beyond the end");
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t K7RByteWriter::GetU16(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 2)
        throw std::out_of_range("GetU16 beyond the end");
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t K7RByteWriter::GetU32(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 4)
        throw std::out_of_range("GetU32 beyond the end");
    uint32_t v = 0;
    // Starts at the highest byte, as each step shifts the earlier ones up by 8 bits.
    for (size_t i = 4; i-- > 0;)
        v = (v << 8) | bytes[at + i];
    return v;
}

}  // namespace lvtest
