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
// Entries of the decoding table: the top 12 bits of the window select
// (L << 4) | k of the first matching table entry, 0 where none matches.
constexpr unsigned kDecodeBits = kM4MaxCodeLength;
constexpr unsigned kDecodeSize = 1u << kDecodeBits;
// Bytes after the filled part of the read buffer, kept at zero, so that the
// four-byte window may start at any byte of the data.
constexpr uint32_t kWindowSlack = 4;
constexpr unsigned kYieldRows = 64;

inline uint32_t Window(const unsigned char* bytes, unsigned bitOffset)
{
    const uint32_t word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
    return word << bitOffset;
}

inline unsigned EntryLength(uint16_t entry) { return entry & 0xFu; }
inline bool ValidLength(unsigned length) { return length >= 1 && length <= kM4MaxCodeLength; }

// Fills `decode` (kDecodeSize entries) so that one lookup gives the result
// of the ordered search of the table: earlier entries win where codes share
// a prefix, and the entries from the first invalid length on are never
// reached.
void BuildDecodeTable(const uint16_t* table, unsigned char* decode)
{
    std::memset(decode, 0, kDecodeSize);
    for (unsigned k = 0; k < kM4Categories; ++k)
    {
        const unsigned length = EntryLength(table[k]);
        if (!ValidLength(length))
            break;
        const unsigned free = kDecodeBits - length;
        const unsigned first = ((static_cast<unsigned>(table[k]) >> 4) >> free) << free;
        const unsigned value = length << 4 | k;
        for (unsigned i = first; i < first + (1u << free); ++i)
            if (decode[i] == 0)
                decode[i] = static_cast<unsigned char>(value);
    }
}

// Decodes one plane of `width` x `height` samples whose bit stream starts at
// file position `start`; reads never go beyond `end`. `beginRow(y)` is
// called before the samples of row y, `put(x, sample)` for each sample.
// The stream is read through `buffer` (capacity plus kWindowSlack bytes),
// which is refilled whenever the window would reach beyond its filled part,
// so rows of any length decode.
template <class BeginRow, class Put>
void DecodePlane(FIFile* file, uint64_t start, uint64_t end, unsigned char* buffer, uint32_t capacity,
                 const unsigned char* decode, unsigned width, unsigned height, int initial, double* progress,
                 bool* cancel, BeginRow&& beginRow, Put&& put)
{
    uint64_t pos = start; // file position of buffer[0]
    size_t filled = 0;
    auto fill = [&]() {
        const uint64_t left = end > pos ? end - pos : 0;
        filled = static_cast<size_t>(std::min<uint64_t>(capacity, left));
        if (filled != 0)
        {
            file->Seek(pos);
            file->Read(buffer, filled);
        }
        std::memset(buffer + filled, 0, kWindowSlack);
    };
    fill();

    size_t o = 0;   // byte offset in the buffer
    unsigned b = 0; // bit offset in that byte
    int columnStart[2][2] = {{initial, initial}, {initial, initial}}; // [row parity][x]
    for (unsigned y = 0; y < height; ++y)
    {
        beginRow(y);
        int left2 = 0; // sample x - 2
        int left1 = 0; // sample x - 1
        for (unsigned x = 0; x < width; ++x)
        {
            if (o + kWindowSlack > filled && pos + filled < end)
            {
                pos += o;
                o = 0;
                fill();
            }
            const uint32_t window = Window(buffer + o, b);
            const unsigned entry = decode[window >> (32 - kDecodeBits)];
            if (entry == 0)
                return;
            const unsigned length = entry >> 4;
            const unsigned k = entry & 0xFu;
            int difference = 0;
            if (k != 0)
            {
                const uint32_t v = (window << length) >> (32 - k);
                difference = v < (1u << (k - 1)) ? static_cast<int>(v) - static_cast<int>((1u << k) - 1)
                                                 : static_cast<int>(v);
            }
            const int prediction = x >= 2 ? left2 : (y >= 2 ? columnStart[y & 1][x] : initial);
            const int sample = prediction + difference;
            const size_t bits = b + length + k;
            // A sample out of range, or a code that runs past the data, ends the plane.
            if (static_cast<unsigned>(sample) > kM4MaxSample || o * 8 + bits > filled * 8)
                return;
            o += bits >> 3;
            b = static_cast<unsigned>(bits & 7);
            put(x, sample);
            if (x < 2)
                columnStart[y & 1][x] = sample;
            left2 = left1;
            left1 = sample;
        }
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

bool M4ReadHuffmanImageData(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize, double* progress,
                            bool* cancel, FIFile* file)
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

    unsigned char decode[kDecodeSize];
    BuildDecodeTable(table, decode);
    std::vector<unsigned char> buffer(kM4ImageBufferBytes + kWindowSlack);
    unsigned char* const base = pixmap.GetBuffer();
    const ptrdiff_t rowBytes = pixmap.GetRowBytes();
    for (int p = 0; p < 3; ++p)
    {
        if (progress != nullptr)
            *progress = 0;
        unsigned char* row = nullptr;
        DecodePlane(
            file, dataStart + planeStart[p], dataEnd, buffer.data(), kM4ImageBufferBytes, decode, width, height,
            predictors[p], progress, cancel,
            [&](unsigned y) { row = base + static_cast<ptrdiff_t>(y) * rowBytes + 2 * p; },
            [&](unsigned x, int sample) {
                const int16_t value = static_cast<int16_t>(sample);
                std::memcpy(row + 6 * static_cast<size_t>(x), &value, sizeof value);
            });
    }
    return cancel == nullptr || !*cancel;
}

bool M4ReadHuffmanCamfileData(unsigned short* buffer, unsigned bufferSize, const BRKbCamfileHeader3& h,
                              double* progress, bool* cancel, FIFile* file)
{
    FASSERT(h.m_iCamfileType == BRKB_CAMFILE_CAMB_HUFFMAN_M4);
    BRKbCamfileHuffmanM4Hdr header;
    M4ReadHuffmanCAMbHeader(header, file);
    const uint64_t start = file->Tell();
    const uint64_t end = file->GetFileSize();
    const unsigned size = CheckedCamfileSize(header, end > start ? end - start : 0);
    const unsigned limit = std::min(size, bufferSize);

    unsigned char decode[kDecodeSize];
    BuildDecodeTable(header.m_aHuffTable, decode);
    std::vector<unsigned char> readBuffer(kM4CamfileBufferBytes + kWindowSlack);
    unsigned char* const out = reinterpret_cast<unsigned char*>(buffer);
    uint64_t index = 0; // samples decoded so far
    int first = 0;      // the first sample of the current pair
    auto store = [&](uint64_t at, unsigned value) {
        if (at < limit)
            out[at] = static_cast<unsigned char>(value);
    };
    DecodePlane(
        file, start, end, readBuffer.data(), kM4CamfileBufferBytes, decode, header.m_iWidth & 0xFFFF,
        header.m_iHeight & 0xFFFF, static_cast<int>(header.m_iInitialPredictor), progress, cancel, [](unsigned) {},
        [&](unsigned, int sample) {
            const uint64_t at = index / 2 * 3;
            if (index % 2 == 0)
            {
                first = sample;
                store(at, static_cast<unsigned>(sample) >> 4);
            }
            else
            {
                store(at + 1, (static_cast<unsigned>(first) & 0xF) << 4 | static_cast<unsigned>(sample) >> 8);
                store(at + 2, static_cast<unsigned>(sample) & 0xFF);
            }
            ++index;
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
