#include "BrkbHuffmanLineDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BrkbDecoderSupport.h"
#include "BrkbHuffmanRowCode.h"
#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FHuffman.h"
#include "FIFile.h"
#include "FPixmap.h"
#include "FString.h"

namespace
{
// Codes missing from a row, from which on the shortfall is logged.
constexpr unsigned kReportedShortfall = 32;

// Decodes the `wanted` codes of one coded row with the general codec; codes
// that the row's bits do not give are drained from the codec's held bits or,
// failing that, left 0. Throws FExceptionHuffman for a bad code.
void DecodeRow(FHuffman& codec, const unsigned char* row, uint32_t size, uint16_t* codes, unsigned wanted)
{
    unsigned consumed = 0, written = 0;
    codec.Decode(row, size, consumed, codes, wanted, written);
    if (written < wanted)
    {
        if (wanted - written >= kReportedShortfall)
            FDebugPrintf("Found 32 or more bits left over in Huffman Decode %d %d\n", static_cast<int>(written),
                         static_cast<int>(wanted));
        unsigned drained = 0;
        codec.Decode(nullptr, 0, consumed, codes + written, wanted - written, drained);
        std::fill(codes + written + drained, codes + wanted, uint16_t(0));
    }
    codec.DecodeFlush();
}

// Builds the codec's decode tables at once (they are otherwise built by the
// first row). False when they cannot be built: then every row fails in the
// codec, and no row may be decoded another way.
bool BuildDecodeTables(FHuffman& codec)
{
    const unsigned char byte = 0;
    uint16_t none = 0;
    unsigned consumed = 0, written = 0;
    try
    {
        codec.Decode(&byte, 1, consumed, &none, 0, written);
        codec.DecodeFlush();
        return true;
    }
    catch (const FExceptionHuffman&)
    {
        return false;
    }
}

// Format 6: each channel sums the table values of its codes (16-bit
// wrap-around). Code j of the row is c[j * stride].
void RebuildTableRow(FPixelClass48SRGB* out, const uint16_t* c, size_t stride, uint32_t cols, const uint16_t* table)
{
    uint16_t r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < cols; ++i, c += 3 * stride)
    {
        r = static_cast<uint16_t>(r + table[c[0] & 0x3FF]);
        g = static_cast<uint16_t>(g + table[c[stride] & 0x3FF]);
        b = static_cast<uint16_t>(b + table[c[2 * stride] & 0x3FF]);
        out[i].R = static_cast<int16_t>(r);
        out[i].G = static_cast<int16_t>(g);
        out[i].B = static_cast<int16_t>(b);
    }
}

// Format 11: each channel sums its codes modulo 256.
void RebuildByteRow(FPixelClass24RGB* out, const uint16_t* c, size_t stride, uint32_t cols)
{
    uint8_t r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < cols; ++i, c += 3 * stride)
    {
        r = static_cast<uint8_t>(r + c[0]);
        g = static_cast<uint8_t>(g + c[stride]);
        b = static_cast<uint8_t>(b + c[2 * stride]);
        out[i] = {r, g, b};
    }
}

std::vector<uint32_t> ReadWords(FIFile* file, size_t count)
{
    std::vector<unsigned char> bytes(4 * count);
    file->Read(bytes.data(), bytes.size());
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i)
        words[i] = BrkbGetU32(bytes.data() + 4 * i);
    return words;
}
} // namespace

bool BrkbReadHuffmanLineImage(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize, BrkbProgressPtr progress,
                              BrkbCancelPtr cancel, FIFile* file)
{
    FASSERT(h.m_iRowSize == 0);
    const uint32_t format = h.m_iPixelFormat;
    if (format != 6 && format != 11)
        throw FExceptionBrkbReader("ReadImageVariableLineLength: variable line length image type is not HUFFMAN!");
    BrkbCheckDecodePixmap(pixmap, h);

    const bool tableCoded = format == 6;
    const unsigned symbols = tableCoded ? 1024 : 256;
    const uint64_t valueBytes = tableCoded ? 2 * symbols : 0;
    const uint64_t codeBytes = 4 * static_cast<uint64_t>(symbols);
    const uint32_t rows = h.m_iRows;
    const uint32_t cols = h.m_iColumns;
    const uint64_t pointerBytes = 4 * static_cast<uint64_t>(rows);
    if (dataSize < valueBytes + codeBytes + pointerBytes)
        throw FExceptionBrkbReader("ReadImageVariableLineLength: image data is shorter than its tables");
    const uint64_t uiSizeHuffData = dataSize - pointerBytes - codeBytes - valueBytes;
    if ((uiSizeHuffData & 3) != 0)
        throw FExceptionBrkbReader(FString("ReadImageVariableLineLength: coded data of %llu bytes is not a multiple "
                                           "of 4", static_cast<unsigned long long>(uiSizeHuffData)));
    // Nothing to decode, and no buffer to size, for an image without pixels.
    if (rows == 0 || cols == 0)
        return !BrkbIsCancelled(cancel);

    // The row pointer table, closed by the end of the last row, is checked
    // whole before the buffers are sized from it. Rows are read and decoded
    // in groups.
    constexpr unsigned kGroup = BrkbHuffmanRowCode::kInterleave;
    const uint64_t dataStart = file->Tell();
    file->Seek(dataStart + dataSize - pointerBytes);
    std::vector<uint32_t> pRowPtrTable = ReadWords(file, rows);
    pRowPtrTable.push_back(static_cast<uint32_t>(uiSizeHuffData));
    // Rows are read back to back from the start of the coded rows, so each
    // starts where its pointer says once the first one starts there.
    if (pRowPtrTable[0] != 0)
        throw FExceptionBrkbReader(FString("ReadImageVariableLineLength: the first row starts at %u, not at the start "
                                           "of the coded rows", pRowPtrTable[0]));
    uint32_t longestGroup = 0;
    for (uint32_t row = 0; row < rows; ++row)
    {
        if (pRowPtrTable[row] > pRowPtrTable[row + 1])
            throw FExceptionBrkbReader("ReadImageVariableLineLength: row pointer table out of order or outside the "
                                       "coded rows");
        const uint32_t uiReadSize = pRowPtrTable[row + 1] - pRowPtrTable[row];
        if ((uiReadSize & 3) != 0)
            throw FExceptionBrkbReader(FString("ReadImageVariableLineLength: row %u is %u bytes long, not a "
                                               "multiple of 4", row, uiReadSize));
        if (row % kGroup == 0)
            longestGroup = std::max(longestGroup, pRowPtrTable[std::min(row + kGroup, rows)] - pRowPtrTable[row]);
    }

    file->Seek(dataStart);
    std::vector<uint16_t> table(symbols, 0);
    if (tableCoded)
    {
        std::vector<unsigned char> bytes(valueBytes);
        file->Read(bytes.data(), bytes.size());
        for (unsigned i = 0; i < symbols; ++i)
            table[i] = BrkbGetU16(bytes.data() + 2 * i);
    }
    const std::vector<uint32_t> codeTable = ReadWords(file, symbols);
    FHuffman codec(tableCoded ? 10 : 8);
    codec.DecodeStart();
    codec.BuildTable(codeTable.data(), symbols);
    const BrkbHuffmanRowCode quick(codeTable.data(), symbols);
    const bool useQuick = quick.IsUsable() && BuildDecodeTables(codec);

    std::vector<unsigned char> buffer(static_cast<size_t>(longestGroup) + BrkbHuffmanRowCode::kRowReadPadding, 0);
    const unsigned wanted = 3 * cols;
    // Codes of a group interleaved as the quick decoder leaves them, and
    // those of one row decoded by the codec.
    std::vector<uint16_t> codes(static_cast<size_t>(kGroup) * wanted);
    std::vector<uint16_t> rowCodes(wanted);
    const size_t pixelBytes = static_cast<size_t>(cols) * (tableCoded ? 6 : 3);
    for (uint32_t first = 0; first < rows; first += kGroup)
    {
        BrkbYieldBeforeRow(first);
        const uint32_t count = std::min(kGroup, rows - first);
        file->Read(buffer.data(), pRowPtrTable[first + count] - pRowPtrTable[first]);
        BrkbHuffmanRowCode::Row coded[kGroup];
        for (uint32_t i = 0; i < count; ++i)
        {
            coded[i].bytes = buffer.data() + (pRowPtrTable[first + i] - pRowPtrTable[first]);
            coded[i].size = pRowPtrTable[first + i + 1] - pRowPtrTable[first + i];
        }
        if (useQuick)
            quick.DecodeRows(coded, count, wanted, codes.data());

        // Rows are finished in order, each with its progress and cancel test.
        for (uint32_t i = 0; i < count; ++i)
        {
            unsigned char* out = pixmap.GetRow(static_cast<int>(first + i));
            try
            {
                const uint16_t* rowStart = codes.data() + i;
                size_t stride = kGroup;
                if (!coded[i].ok)
                {
                    DecodeRow(codec, coded[i].bytes, coded[i].size, rowCodes.data(), wanted);
                    rowStart = rowCodes.data();
                    stride = 1;
                }
                if (tableCoded)
                    RebuildTableRow(reinterpret_cast<FPixelClass48SRGB*>(out), rowStart, stride, cols, table.data());
                else
                    RebuildByteRow(reinterpret_cast<FPixelClass24RGB*>(out), rowStart, stride, cols);
            }
            catch (const FExceptionHuffman&)
            {
                // Bad data in this row: repeat the row above and go on.
                codec.DecodeFlush();
                if (first + i > 0)
                    std::memcpy(out, pixmap.GetRow(static_cast<int>(first + i - 1)), pixelBytes);
            }
            if (BrkbRowDone(first + i, rows, progress, cancel))
                return false;
        }
    }
    return !BrkbIsCancelled(cancel);
}
