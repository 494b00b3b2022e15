#include "BrkbHuffmanLineDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BrkbDecoderSupport.h"
#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FHuffman.h"
#include "FIFile.h"
#include "FPixmap.h"

namespace
{
// Codes missing from a row, from which on the shortfall is logged.
constexpr unsigned kReportedShortfall = 32;

// Decodes the 3 x cols codes of one coded row; codes that the row's bits do
// not give are drained from the codec's held bits or, failing that, left 0.
// Throws FExceptionHuffman for a bad code.
void DecodeRow(FHuffman& codec, const unsigned char* row, uint32_t size, std::vector<uint16_t>& codes)
{
    const unsigned wanted = static_cast<unsigned>(codes.size());
    unsigned consumed = 0, written = 0;
    codec.Decode(row, size, consumed, codes.data(), wanted, written);
    if (written < wanted)
    {
        if (wanted - written >= kReportedShortfall)
            FDebugPrintf("Found 32 or more bits left over in Huffman Decode %d %d\n", static_cast<int>(written),
                         static_cast<int>(wanted));
        unsigned drained = 0;
        codec.Decode(nullptr, 0, consumed, codes.data() + written, wanted - written, drained);
        std::fill(codes.begin() + written + drained, codes.end(), uint16_t(0));
    }
    codec.DecodeFlush();
}

// Format 6: each channel sums the table values of its codes (16-bit wrap-around).
void RebuildTableRow(FPixelClass48SRGB* out, const std::vector<uint16_t>& codes, const uint16_t* table)
{
    uint16_t r = 0, g = 0, b = 0;
    const uint16_t* c = codes.data();
    for (size_t i = 0; i < codes.size() / 3; ++i, c += 3)
    {
        r = static_cast<uint16_t>(r + table[c[0] & 0x3FF]);
        g = static_cast<uint16_t>(g + table[c[1] & 0x3FF]);
        b = static_cast<uint16_t>(b + table[c[2] & 0x3FF]);
        out[i].R = static_cast<int16_t>(r);
        out[i].G = static_cast<int16_t>(g);
        out[i].B = static_cast<int16_t>(b);
    }
}

// Format 11: each channel sums its codes modulo 256.
void RebuildByteRow(FPixelClass24RGB* out, const std::vector<uint16_t>& codes)
{
    uint8_t r = 0, g = 0, b = 0;
    const uint16_t* c = codes.data();
    for (size_t i = 0; i < codes.size() / 3; ++i, c += 3)
    {
        r = static_cast<uint8_t>(r + c[0]);
        g = static_cast<uint8_t>(g + c[1]);
        b = static_cast<uint8_t>(b + c[2]);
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

bool BrkbReadHuffmanLineImage(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize, double* progress,
                              bool* cancel, FIFile* file)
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
    FASSERT((uiSizeHuffData&3) == 0);

    // The row pointer table, closed by the end of the last row, is checked
    // whole before the buffers are sized from it.
    const uint64_t dataStart = file->Tell();
    file->Seek(dataStart + dataSize - pointerBytes);
    std::vector<uint32_t> pRowPtrTable = ReadWords(file, rows);
    pRowPtrTable.push_back(static_cast<uint32_t>(uiSizeHuffData));
    uint32_t longest = 0;
    for (uint32_t row = 0; row < rows; ++row)
    {
        if (pRowPtrTable[row] > pRowPtrTable[row + 1])
            throw FExceptionBrkbReader("ReadImageVariableLineLength: row pointer table out of order or outside the "
                                       "coded rows");
        const uint32_t uiReadSize = pRowPtrTable[row + 1] - pRowPtrTable[row];
        FASSERT((uiReadSize&3) == 0);
        longest = std::max(longest, uiReadSize);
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
    const uint64_t uiFilePosHuffDat = file->Tell();

    std::vector<unsigned char> buffer(longest);
    std::vector<uint16_t> codes(3 * static_cast<size_t>(cols));
    const size_t pixelBytes = static_cast<size_t>(cols) * (tableCoded ? 6 : 3);
    for (uint32_t row = 0; row < rows; ++row)
    {
        BrkbYieldBeforeRow(row);
        const uint64_t uiFilePosNow = file->Tell();
        FASSERT((uiFilePosNow-uiFilePosHuffDat) == pRowPtrTable[row]);
        const uint32_t size = pRowPtrTable[row + 1] - pRowPtrTable[row];
        file->Read(buffer.data(), size);
        unsigned char* out = pixmap.GetRow(static_cast<int>(row));
        try
        {
            DecodeRow(codec, buffer.data(), size, codes);
            if (tableCoded)
                RebuildTableRow(reinterpret_cast<FPixelClass48SRGB*>(out), codes, table.data());
            else
                RebuildByteRow(reinterpret_cast<FPixelClass24RGB*>(out), codes);
        }
        catch (const FExceptionHuffman&)
        {
            // Bad data in this row: repeat the row above and go on.
            codec.DecodeFlush();
            if (row > 0)
                std::memcpy(out, pixmap.GetRow(static_cast<int>(row - 1)), pixelBytes);
        }
        if (BrkbRowDone(row, rows, progress, cancel))
            break;
    }
    return !BrkbIsCancelled(cancel);
}
