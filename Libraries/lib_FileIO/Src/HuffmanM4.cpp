#include "HuffmanM4.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FIFile.h"
#include "FIThread.h"
#include "FPixmap.h"
#include "FString.h"

namespace
{
// The decoding table has one entry for each value of the window's top 12 bits.
constexpr unsigned kDecodeBits = kM4MaxCodeLength;
constexpr unsigned kDecodeSize = 1u << kDecodeBits;
// Bytes after the filled part of the read buffer, kept at zero: the bit
// accumulator loads eight bytes at a time and runs at most eight bytes
// ahead of the bits it has consumed.
constexpr uint32_t kBufferSlack = 16;
constexpr unsigned kYieldRows = 64;

inline uint32_t Window(const unsigned char* bytes, unsigned bitOffset)
{
    const uint32_t word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
    return word << bitOffset;
}

inline unsigned EntryLength(uint16_t entry) { return entry & 0xFu; }
inline bool ValidLength(unsigned length) { return length >= 1 && length <= kM4MaxCodeLength; }

// The difference of category k from its k extra bits v: negative when
// v < 2^(k-1), then v - (2^k - 1); 0 for k = 0.
inline int Difference(uint32_t v, unsigned k)
{
    const uint32_t half = (1u << k) >> 1;
    return static_cast<int>(v) - (v < half ? static_cast<int>((1u << k) - 1) : 0);
}

// One entry of the decoding table: the first code table entry that matches
// the window's top 12 bits. When the code and its extra bits both lie in
// those 12 bits the difference is resolved (`bits` = L + k, `extra` = 0);
// otherwise `bits` = L and `extra` = k. `bits` 0: no code matches.
struct M4Code
{
    int16_t difference;
    uint8_t bits;
    uint8_t extra;
};

// Fills `decode` (kDecodeSize entries) so that one lookup gives the result
// of the ordered search of the table: earlier entries win where codes share
// a prefix, and the entries from the first invalid length on are never
// reached.
void BuildDecodeTable(const uint16_t* table, M4Code* decode)
{
    std::fill(decode, decode + kDecodeSize, M4Code{0, 0, 0});
    for (unsigned k = 0; k < kM4Categories; ++k)
    {
        const unsigned length = EntryLength(table[k]);
        if (!ValidLength(length))
            break;
        const unsigned free = kDecodeBits - length;
        const unsigned first = ((static_cast<unsigned>(table[k]) >> 4) >> free) << free;
        for (unsigned i = first; i < first + (1u << free); ++i)
        {
            if (decode[i].bits != 0)
                continue;
            if (length + k <= kDecodeBits)
            {
                const uint32_t v = (i >> (free - k)) & ((1u << k) - 1);
                decode[i] = {static_cast<int16_t>(Difference(v, k)), static_cast<uint8_t>(length + k), 0};
            }
            else
            {
                decode[i] = {0, static_cast<uint8_t>(length), static_cast<uint8_t>(k)};
            }
        }
    }
}

inline uint64_t LoadBigEndian64(const unsigned char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

// Decodes one plane of `width` x `height` samples whose bit stream starts at
// file position `start`; reads never go beyond `end`, and the plane ends
// where a code would run past it. Each row is decoded into `rowSamples`
// (room for `width`) and handed to `storeRow(y, samples, count)`; a row that
// ends the plane early is handed over with the samples decoded so far.
//
// The stream is read through `buffer` (capacity plus kBufferSlack bytes),
// refilled from the file whenever it runs low, so rows of any length decode.
// The bits pass through a 64-bit accumulator, left-aligned, which is
// topped up to at least 56 bits before each sample (a sample takes at most
// 12 + 12 bits).
template <class StoreRow>
void DecodePlane(FIFile* file, uint64_t start, uint64_t end, unsigned char* buffer, uint32_t capacity,
                 const M4Code* decode, unsigned width, unsigned height, int initial, uint16_t* rowSamples,
                 BrkbProgressPtr progress, BrkbCancelPtr cancel, StoreRow&& storeRow)
{
    // Fills the buffer from file position `from`; returns the bytes filled.
    const auto fill = [file, buffer, capacity, end](uint64_t from) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, end > from ? end - from : 0));
        if (n != 0)
        {
            file->Seek(from);
            file->Read(buffer, n);
        }
        std::memset(buffer + n, 0, kBufferSlack);
        return n;
    };
    uint64_t pos = start; // file position of buffer[0]
    size_t filled = fill(pos);
    const unsigned char* next = buffer; // the first byte not yet in the accumulator
    uint64_t bits = 0;                  // left-aligned
    unsigned count = 0;                 // bits in the accumulator
    uint64_t remaining = end > start ? (end - start) * 8 : 0; // bits of data not yet consumed

    int columnStart[2][2] = {{initial, initial}, {initial, initial}}; // [row parity][x]
    for (unsigned y = 0; y < height; ++y)
    {
        int left2 = 0; // sample x - 2
        int left1 = 0; // sample x - 1
        unsigned x = 0;
        for (; x < width; ++x)
        {
            if (next + 8 > buffer + filled && pos + filled < end)
            {
                pos += static_cast<uint64_t>(next - buffer);
                filled = fill(pos);
                next = buffer;
            }
            bits |= LoadBigEndian64(next) >> count;
            next += (63 - count) >> 3;
            count |= 56;

            const M4Code code = decode[bits >> (64 - kDecodeBits)];
            if (code.bits == 0)
                break;
            unsigned used = code.bits;
            int difference = code.difference;
            if (code.extra != 0)
            {
                const unsigned k = code.extra;
                difference = Difference(static_cast<uint32_t>((bits << used) >> (64 - k)), k);
                used += k;
            }
            const int prediction = x >= 2 ? left2 : (y >= 2 ? columnStart[y & 1][x] : initial);
            const int sample = prediction + difference;
            // A sample out of range, or a code that runs past the data, ends the plane.
            if (static_cast<unsigned>(sample) > kM4MaxSample || used > remaining)
                break;
            bits <<= used;
            count -= used;
            remaining -= used;
            rowSamples[x] = static_cast<uint16_t>(sample);
            if (x < 2)
                columnStart[y & 1][x] = sample;
            left2 = left1;
            left1 = sample;
        }
        storeRow(y, rowSamples, x);
        if (x < width)
            return;
        const unsigned rowsDone = y + 1;
        if (rowsDone % kYieldRows == 0)
            FIThread::Yield();
        if (progress != nullptr)
            *progress = static_cast<double>(rowsDone) / height;
        if (cancel != nullptr && *cancel)
            return;
    }
}

// The decoded size of a cam-file block, refused when it cannot be what the
// following bytes code (every sample takes at least one bit) or does not fit
// 32 bits.
unsigned CheckedCamfileSize(const BRKbCamfileHuffmanM4Hdr& header, uint64_t bytesAfterHeader)
{
    const uint64_t samples = static_cast<uint64_t>(header.m_iWidth & 0xFFFF) * (header.m_iHeight & 0xFFFF);
    const uint64_t size = samples * 12 / 8;
    if (samples > bytesAfterHeader * 8 || size > UINT32_MAX)
        throw FExceptionBrkbReader(
            FString("M4GetHuffmanCamfileSize: a block of %u x %u samples does not fit its %llu bytes",
                    header.m_iWidth & 0xFFFF, header.m_iHeight & 0xFFFF,
                    static_cast<unsigned long long>(bytesAfterHeader)));
    return static_cast<unsigned>(size);
}

uint64_t BytesLeft(FIFile* file, uint64_t position)
{
    const uint64_t size = file->GetFileSize();
    return size > position ? size - position : 0;
}

uint64_t RoundUp16(uint64_t n) { return (n + kM4PlaneAlignment - 1) / kM4PlaneAlignment * kM4PlaneAlignment; }
} // namespace

bool M4ReadHuffmanImageData(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize,
                            BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file)
{
    FASSERT(h.m_iPixelFormat == BRKB_PIXEL_HUFFMAN_M4);
    const unsigned width = h.m_iColumns & 0xFFFF;
    const unsigned height = h.m_iRows & 0xFFFF;
    if (pixmap.GetPixelType() != FPixelClass48SRGB::Type() || pixmap.GetCols() < static_cast<int>(width) ||
        pixmap.GetRows() < static_cast<int>(height))
        throw FExceptionBrkbReader("M4ReadHuffmanImageData: pixmap too small or not of 48-bit signed RGB");
    if (dataSize < kM4ImageHeaderBytes)
        throw FExceptionBrkbReader("M4ReadHuffmanImageData: image data shorter than its header");

    const uint64_t dataStart = file->Tell();
    const uint64_t dataEnd = dataStart + std::min<uint64_t>(dataSize, BytesLeft(file, dataStart));
    unsigned char head[kM4ImageHeaderBytes];
    file->Read(head, sizeof head);
    int predictors[3];
    for (int p = 0; p < 3; ++p)
        predictors[p] = BrkbGetU16(head + 2 * p) & kM4PredictorMask;
    uint16_t table[kM4TableEntries];
    for (unsigned i = 0; i < kM4TableEntries; ++i)
        table[i] = BrkbGetU16(head + 8 + 2 * i);
    const uint64_t length0 = BrkbGetU32(head + 36);
    const uint64_t length1 = BrkbGetU32(head + 40);

    // Planes start at multiples of 16 bytes: the lengths are rounded, not the positions.
    const uint64_t planeStart[3] = {kM4ImageHeaderBytes, kM4ImageHeaderBytes + RoundUp16(length0),
                                    kM4ImageHeaderBytes + RoundUp16(length0) + RoundUp16(length1)};
    if (planeStart[0] + length0 > dataSize || planeStart[1] + length1 > dataSize || planeStart[2] > dataSize)
        throw FExceptionBrkbReader("M4ReadHuffmanImageData: plane lengths reach beyond the image data");

    M4Code decode[kDecodeSize];
    BuildDecodeTable(table, decode);
    std::vector<unsigned char> buffer(kM4ImageBufferBytes + kBufferSlack);
    std::vector<uint16_t> rowSamples(width);
    for (int p = 0; p < 3; ++p)
    {
        if (progress != nullptr)
            *progress = 0;
        DecodePlane(file, dataStart + planeStart[p], dataEnd, buffer.data(), kM4ImageBufferBytes, decode, width,
                    height, predictors[p], rowSamples.data(), progress, cancel,
                    [&pixmap, p](unsigned y, const uint16_t* samples, unsigned count) {
                        unsigned char* out = pixmap.GetRow(static_cast<int>(y)) + 2 * p;
                        for (unsigned x = 0; x < count; ++x, out += sizeof(FPixelClass48SRGB))
                        {
                            const int16_t value = static_cast<int16_t>(samples[x]);
                            std::memcpy(out, &value, sizeof value);
                        }
                    });
    }
    return cancel == nullptr || !*cancel;
}

bool M4ReadHuffmanCamfileData(unsigned short* buffer, unsigned bufferSize, const BRKbCamfileHeader3& h,
                              BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file)
{
    FASSERT(h.m_iCamfileType == BRKB_CAMFILE_CAMB_HUFFMAN_M4);
    BRKbCamfileHuffmanM4Hdr header;
    M4ReadHuffmanCAMbHeader(header, file);
    const uint64_t start = file->Tell();
    const uint64_t end = file->GetFileSize();
    const unsigned size = CheckedCamfileSize(header, end > start ? end - start : 0);
    const unsigned limit = std::min(size, bufferSize);

    M4Code decode[kDecodeSize];
    BuildDecodeTable(header.m_aHuffTable, decode);
    std::vector<unsigned char> readBuffer(kM4CamfileBufferBytes + kBufferSlack);
    const unsigned width = header.m_iWidth & 0xFFFF;
    std::vector<uint16_t> rowSamples(width);
    unsigned char* const out = reinterpret_cast<unsigned char*>(buffer);
    uint64_t index = 0; // samples packed so far
    unsigned first = 0; // the first sample of the current pair
    const auto store = [out, limit](uint64_t at, unsigned value) {
        if (at < limit)
            out[at] = static_cast<unsigned char>(value);
    };
    DecodePlane(file, start, end, readBuffer.data(), kM4CamfileBufferBytes, decode, width, header.m_iHeight & 0xFFFF,
                static_cast<int>(header.m_iInitialPredictor), rowSamples.data(), progress, cancel,
                [&](unsigned, const uint16_t* samples, unsigned count) {
                    // Pairs (a, b) become a >> 4, (a & 0xF) << 4 | b >> 8, b & 0xFF.
                    for (unsigned x = 0; x < count; ++x, ++index)
                    {
                        const uint64_t at = index / 2 * 3;
                        if (index % 2 == 0)
                        {
                            first = samples[x];
                            store(at, first >> 4);
                        }
                        else
                        {
                            store(at + 1, (first & 0xF) << 4 | samples[x] >> 8);
                            store(at + 2, samples[x] & 0xFF);
                        }
                    }
                });

    // Bytes beyond the meaningful length are cleared in whole 32-bit words.
    // A major-3 header carries no meaningful length: the whole block counts.
    const uint64_t meaningful = BrkbIsMajor3(h.m_iVersion) ? size : h.m_iReserved2;
    if (meaningful < size && size - meaningful >= 4)
    {
        const uint64_t clearEnd = std::min<uint64_t>(meaningful + (size - meaningful) / 4 * 4, limit);
        if (meaningful < clearEnd)
            std::memset(out + meaningful, 0, static_cast<size_t>(clearEnd - meaningful));
    }
    return cancel == nullptr || !*cancel;
}

unsigned M4GetHuffmanCamfileSize(FIFile* file)
{
    const uint64_t position = file->Tell();
    BRKbCamfileHuffmanM4Hdr header;
    M4ReadHuffmanCAMbHeader(header, file);
    file->Seek(position);
    return CheckedCamfileSize(header, BytesLeft(file, position + kM4CamfileHeaderBytes));
}

void M4ReadHuffmanCAMbHeader(BRKbCamfileHuffmanM4Hdr& header, FIFile* file)
{
    unsigned char bytes[kM4CamfileHeaderBytes];
    file->Read(bytes, sizeof bytes);
    header.m_iInitialPredictor = BrkbGetU32(bytes) & kM4PredictorMask;
    header.m_iWidth = BrkbGetU32(bytes + 4);
    header.m_iHeight = BrkbGetU32(bytes + 8);
    for (unsigned i = 0; i < kM4TableEntries; ++i)
        header.m_aHuffTable[i] = BrkbGetU16(bytes + 12 + 2 * i);
    header.m_iReserved = BrkbGetU32(bytes + 40);
}

bool SearchHuffTable(unsigned window, const unsigned short* codes, const unsigned short* lengths,
                     unsigned& category)
{
    for (unsigned k = 0; k < kM4Categories; ++k)
    {
        const unsigned length = lengths[k];
        if (!ValidLength(length))
            return false;
        if ((window >> (32 - length)) == (static_cast<unsigned>(codes[k]) >> (kM4MaxCodeLength - length)))
        {
            category = k;
            return true;
        }
    }
    return false;
}

void PackBitStream(const unsigned char* bytes, unsigned char bitOffset, unsigned& window)
{
    window = Window(bytes, bitOffset);
}
