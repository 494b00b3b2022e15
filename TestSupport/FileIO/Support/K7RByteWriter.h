// Little-endian byte writer used by the K7R fixture tools. Every field is
// appended one by one in file byte order; nothing is written by copying a
// struct, so fixtures do not depend on the host's layout or padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lvtest {

class K7RByteWriter {
public:
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    // Big-endian 32-bit word (the packed 30-bit RGB pixel is stored this way).
    void U32BE(uint32_t v);
    // A four-character code: exactly four characters in reading order.
    void FourCC(std::string_view code);
    void Bytes(const uint8_t* data, size_t n);
    void Bytes(const std::vector<uint8_t>& data);
    void Fill(size_t n, uint8_t value);
    // Appends zero bytes until the size is a multiple of `alignment`.
    void PadTo(size_t alignment, uint8_t value = 0);

    void PatchU32(size_t at, uint32_t v);

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

    // The u32 value of a four-character code ("IMAG" is 0x47414D49).
    static uint32_t FourCCValue(std::string_view code);
    static void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v);
    static void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
    static uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t at);
    static uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at);

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace lvtest
