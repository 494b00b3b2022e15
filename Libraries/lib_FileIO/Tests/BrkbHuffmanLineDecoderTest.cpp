// The decoder of Huffman-coded raw image rows (formats 6 and 11): images coded
// by the fixture packer's own encoder decode to their source pixels, a row
// with a bad code repeats the row above, a short row is drained and logged,
// cancel stops after a row, and malformed data ends in exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BrkbFormat.h"
#include "BrkbHuffmanLineDecoder.h"
#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FException.h"
#include "FHuffman.h"
#include "Support/K7RDecodeCanvas.h"
#include "Support/K7RPixelPacker.h"

namespace lvtest
{
namespace
{
using Packer = K7RPixelPacker;

// Number of distinct difference codes of a row: 1024 (10 bits) for format 6, 256 (8 bits) for any
// other format. The code tables built below have one entry per symbol, and ReferenceDecode gives
// its codec the matching width of 10 or 8 bits.
unsigned Symbols(int format)
{
    return format == 6 ? 1024 : 256;
}

// Code lengths by the size of the difference a code stands for, short codes
// for small differences as real images have them.
std::vector<uint8_t> GradedLengths(int format)
{
    const unsigned n = Symbols(format);
    std::vector<uint8_t> lengths(n);
    for (unsigned s = 0; s < n; ++s)
    {
        // Symbols in the upper half stand for negative differences, so m is the distance from 0
        // around the ring. With n = 1024, symbol 1023 gives m = 1 and gets the same 4-bit length
        // as symbol 1.
        const unsigned m = s < n / 2 ? s : n - s;
        // The lengths must leave the sum of 2^-length at or below 1, or no prefix code exists. For
        // format 11 that is 1/4 + 6/16 + 24/128 + 225/2048, about 0.92; for format 6 it is about
        // 0.96. The unused remainder means that some bit patterns match no symbol.
        lengths[s] = m == 0 ? 2 : m <= 3 ? 4 : m <= 15 ? 7 : format == 6 ? (m <= 63 ? 10 : 14) : 11;
    }
    return lengths;
}

std::vector<uint8_t> FlatLengths(int format)
{
    // With 1024 codes of 10 bits, or 256 of 8 bits, the code space is exactly full. Every bit
    // pattern is then a valid code, so such a table cannot be used to provoke a bad code.
    return std::vector<uint8_t>(Symbols(format), format == 6 ? 10 : 8);
}

// Every symbol s gets the code 2^(L-1) + s of length L: no code starts with
// a 0 bit, so a row of zero bytes is a bad code for the codec.
std::vector<uint32_t> HighHalfCodes(int format)
{
    const unsigned n = Symbols(format);
    const uint32_t length = format == 6 ? 11 : 9;
    std::vector<uint32_t> table(n);
    // An entry holds the code length in the top 5 bits and the code itself, right-aligned, in the
    // lower 27. For format 11, symbol 3 gets length 9 and code 256 + 3 = 259, in bits 100000011.
    for (unsigned s = 0; s < n; ++s)
        table[s] = length << 27 | ((1u << (length - 1)) + s);
    return table;
}

// A source image with its coded form.
struct CodedImage
{
    int format = 6;
    uint32_t cols = 0, rows = 0;
    std::vector<std::vector<uint16_t>> samples; // per row, R G B interleaved
    std::vector<std::vector<uint16_t>> codes;   // per row
    Packer::HuffmanRows coded;

    // Packs the current state of `coded`, so a test that edits rows, tables or row pointers must
    // call this again to see the edit in the bytes.
    std::vector<uint8_t> Data() const { return Packer::PackHuffmanImage(format, coded); }
    // The 0 is the row size: rows of variable length have none, and the decoder asserts that the
    // field is 0.
    BRKbImageHeader3 Header() const { return K7RImageHeader(format, cols, rows, 0); }
    K7RDecodeCanvas Canvas() const
    {
        return K7RDecodeCanvas(format == 6 ? FPixelClass48SRGB::Type() : FPixelClass24RGB::Type(),
                               static_cast<int>(cols), static_cast<int>(rows));
    }
    // The pixels of row r rebuilt from `rowCodes` into `canvas`.
    void Expect(K7RDecodeCanvas& canvas, uint32_t r, const std::vector<uint16_t>& rowCodes) const
    {
        const std::vector<uint16_t> table = Packer::DifferenceTable();
        // The three sums restart at 0 for each row, so a row can be rebuilt without the rows above
        // it. That lets the tests put the codes of one row into another row of the canvas.
        uint16_t s[3] = {0, 0, 0};
        for (uint32_t x = 0; x < cols; ++x)
        {
            for (int k = 0; k < 3; ++k)
            {
                const uint16_t c = rowCodes[3 * x + k];
                // Each channel adds up its own differences. Format 6 looks the difference up in
                // the table and wraps at 16 bits, which is how a sum goes down; format 11 adds the
                // code itself modulo 256, so 200 followed by code 100 gives 44.
                s[k] = format == 6 ? static_cast<uint16_t>(s[k] + table[c]) : static_cast<uint16_t>((s[k] + c) & 0xFF);
            }
            canvas.Set(static_cast<int>(x), static_cast<int>(r), {s[0], s[1], s[2]});
        }
    }
    void ExpectAll(K7RDecodeCanvas& canvas) const
    {
        for (uint32_t r = 0; r < rows; ++r)
            Expect(canvas, r, codes[r]);
    }
};

CodedImage MakeImage(int format, uint32_t cols, uint32_t rows, const std::vector<uint32_t>& codeTable, uint32_t seed)
{
    // A fixed seed gives the same image on each run, so a failure can be reproduced from the trace
    // text.
    std::mt19937 rng(seed);
    CodedImage image;
    image.format = format;
    image.cols = cols;
    image.rows = rows;
    image.coded.codeTable = codeTable;
    if (format == 6)
        image.coded.valueTable = Packer::DifferenceTable();
    for (uint32_t r = 0; r < rows; ++r)
    {
        // Three samples per pixel, so each row yields 3 * cols codes. With rows = 0 the loop does
        // not run and the image has tables but no coded rows.
        std::vector<uint16_t> row(3 * cols);
        int walk[3] = {0, 0, 0}; // the first difference of a row is from 0
        for (size_t i = 0; i < row.size(); ++i)
        {
            int& v = walk[i % 3];
            // rng() % 81 - 40 gives a step from -40 to 40, and the clamp keeps the walk within 0
            // to 4095. The cast to int comes before the subtraction, since unsigned arithmetic
            // would wrap instead of going negative.
            if (format == 6)
                v = std::clamp(v + static_cast<int>(rng() % 81) - 40, 0, 4095); // differences the table holds
            else
                v = static_cast<int>(rng() % 256);
            row[i] = static_cast<uint16_t>(v);
        }
        // The codes are kept next to the samples because Expect rebuilds pixels from codes, which
        // also allows it to build rows that were cut short or repeated.
        std::vector<uint16_t> codes = format == 6 ? Packer::TableDpcmCodes(row, image.coded.valueTable)
                                                  : Packer::ByteDpcmCodes(row);
        image.coded.codedRows.push_back(Packer::EncodeHuffmanRow(codeTable, codes));
        image.samples.push_back(std::move(row));
        image.codes.push_back(std::move(codes));
    }
    return image;
}

bool DecodeHuffman(K7RDecodeCanvas& canvas, const BRKbImageHeader3& h, const std::vector<uint8_t>& data,
            double* progress = nullptr, bool* cancel = nullptr, size_t dataSize = SIZE_MAX)
{
    // `dataSize` is handed on so that a test can claim another size than the vector has. In this
    // file only the end-of-file case does so; the other calls leave SIZE_MAX.
    return K7RRunDecoder(BrkbReadHuffmanLineImage, canvas.Pixmap(), h, data, progress, cancel, dataSize);
}

// --- images decode to their source ------------------------------------------------

// A named way of making the code table of a format.
struct CodeTableMaker
{
    const char* name;
    // Takes the image format, because the number of symbols and the code lengths depend on it.
    std::function<std::vector<uint32_t>(int)> make;
};

TEST(BrkbHuffmanLineDecoderTest, RowsDecodeToTheirSourcePixels)
{
    const CodeTableMaker tables[] = {
        {"graded", [](int f) { return Packer::CanonicalCodeTable(GradedLengths(f)); }},
        {"flat", [](int f) { return Packer::CanonicalCodeTable(FlatLengths(f)); }},
        {"not canonical", HighHalfCodes},
    };
    for (int format : {6, 11})
        for (const CodeTableMaker& t : tables)
            for (uint32_t cols : {1u, 7u, 64u})
            {
                SCOPED_TRACE(std::string("format ") + std::to_string(format) + " " + t.name + " cols " +
                             std::to_string(cols));
                // The widths vary how a row ends. With flat 8-bit codes, 1 column gives 3 bytes
                // and 1 byte of padding, 7 columns give 21 bytes and 3 of padding, and 64 columns
                // give 192 bytes that need none.
                const CodedImage image = MakeImage(format, cols, 66, t.make(format), cols * 31 + format);
                K7RDecodeCanvas canvas = image.Canvas();
                K7RDecodeCanvas expected = image.Canvas();
                image.ExpectAll(expected);
                // Starts at a value that no row reports, so the check below also proves that the
                // decoder wrote to it.
                double progress = -1;
                ASSERT_TRUE(DecodeHuffman(canvas, image.Header(), image.Data(), &progress));
                EXPECT_EQ(canvas.Bytes(), expected.Bytes());
                // Progress is the index of the row just decoded over the number of rows, so the
                // last of 66 rows reports 65/66 and not 1.
                EXPECT_DOUBLE_EQ(progress, 65.0 / 66.0);
                // The source samples themselves, for the record.
                for (uint32_t x = 0; x < cols; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(canvas.Get(static_cast<int>(x), 65, c), image.samples[65][3 * x + c]);
            }
}

TEST(BrkbHuffmanLineDecoderTest, EmptyImageDecodesNothing)
{
    CodedImage image = MakeImage(11, 4, 0, Packer::CanonicalCodeTable(FlatLengths(11)), 1);
    // The canvas has one row although the image has none, so that a stray write would show up in
    // the byte comparison.
    K7RDecodeCanvas canvas(FPixelClass24RGB::Type(), 4, 1);
    const std::vector<uint8_t> before = canvas.Bytes();
    EXPECT_TRUE(DecodeHuffman(canvas, image.Header(), image.Data()));
    EXPECT_EQ(canvas.Bytes(), before);
}

// --- bad and short rows ---------------------------------------------------------

TEST(BrkbHuffmanLineDecoderTest, RowWithABadCodeRepeatsTheRowAbove)
{
    for (int format : {6, 11})
    {
        SCOPED_TRACE(format);
        // HighHalfCodes is needed here because a run of zero bits matches none of its codes. With
        // the flat table the same zero bytes would decode as valid differences of 0.
        CodedImage image = MakeImage(format, 9, 5, HighHalfCodes(format), 7);
        // All codes of this table have the same length, so each row has the same coded size (27
        // codes of 11 bits for format 6) and the zeros taken from row 2 fit row 0 too. Unchanged
        // sizes keep the other rows where they were.
        const std::vector<uint8_t> zeros(image.coded.codedRows[2].size(), 0);
        image.coded.codedRows[0] = zeros; // row 0: nothing above it, stays as it was
        image.coded.codedRows[2] = zeros;
        K7RDecodeCanvas canvas = image.Canvas();
        K7RDecodeCanvas expected = image.Canvas();
        // Row 0 is left out of `expected` on purpose: it keeps the canvas's initial content.
        image.Expect(expected, 1, image.codes[1]);
        // Row 2 is built from the codes of row 1, which is what repeating the row above means.
        image.Expect(expected, 2, image.codes[1]);
        // Rows 3 and 4 must come out whole, which shows that bits left over from the bad row do
        // not reach the rows after it.
        image.Expect(expected, 3, image.codes[3]);
        image.Expect(expected, 4, image.codes[4]);
        ASSERT_TRUE(DecodeHuffman(canvas, image.Header(), image.Data()));
        EXPECT_EQ(canvas.Bytes(), expected.Bytes());
    }
}

TEST(BrkbHuffmanLineDecoderTest, ShortRowIsDrainedAndLogged)
{
    // Flat 8-bit codes: code s is the byte s. Row 1 holds only 10 of its 60
    // codes; its padding to 12 bytes gives two codes 0, the rest stay 0.
    CodedImage image = MakeImage(11, 20, 3, Packer::CanonicalCodeTable(FlatLengths(11)), 11);
    std::vector<uint16_t> shortCodes(image.codes[1].begin(), image.codes[1].begin() + 10);
    image.coded.codedRows[1] = Packer::EncodeHuffmanRow(image.coded.codeTable, shortCodes);
    // A code of 0 is a difference of 0, so the sample before it is repeated. The 10 real codes
    // cover pixels 0 to 2 and the red of pixel 3; pixels 4 to 19 therefore equal pixel 3.
    shortCodes.resize(60, 0);

    K7RDecodeCanvas canvas = image.Canvas();
    K7RDecodeCanvas expected = image.Canvas();
    image.Expect(expected, 0, image.codes[0]);
    image.Expect(expected, 1, shortCodes);
    image.Expect(expected, 2, image.codes[2]);

    std::vector<std::string> log;
    // The sink writes into the local `log`, so it may only stay installed while that vector is
    // alive.
    FDebugPrintSink previous = SetDebugPrintSink([&log](const char* text) { log.emplace_back(text); });
    const bool done = DecodeHuffman(canvas, image.Header(), image.Data());
    // The previous sink goes back before the ASSERT, which returns from the test when it fails and
    // would otherwise leave a sink that refers to a dead vector.
    SetDebugPrintSink(previous);
    ASSERT_TRUE(done);
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
    // Exactly one line is expected, so the two whole rows must log nothing. 60 is the number of
    // codes a row of 20 pixels needs; 12 is the size of the padded short row.
    EXPECT_EQ(log, std::vector<std::string>{"Found 32 or more bits left over in Huffman Decode 12 60\n"});
}

TEST(BrkbHuffmanLineDecoderTest, CancelStopsAfterTheFirstRow)
{
    const CodedImage image = MakeImage(6, 5, 4, Packer::CanonicalCodeTable(GradedLengths(6)), 3);
    K7RDecodeCanvas canvas = image.Canvas();
    K7RDecodeCanvas expected = image.Canvas();
    image.Expect(expected, 0, image.codes[0]);
    // Cancel is set before the call, yet row 0 is still decoded: the flag takes effect after a
    // row, not before it.
    bool cancel = true;
    double progress = -1;
    EXPECT_FALSE(DecodeHuffman(canvas, image.Header(), image.Data(), &progress, &cancel));
    // Row 0 of 4 reports 0/4. As `progress` began at -1, the 0 was written by the decoder.
    EXPECT_EQ(progress, 0.0);
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
}

// --- rows of any content decode as the general codec decodes them -----------------

// The image decoded row by row with FHuffman alone, as the layout describes
// it: a short row is drained (undecoded codes 0), a row that throws repeats
// the row above.
std::vector<uint8_t> ReferenceDecode(const CodedImage& image, const std::vector<std::vector<uint8_t>>& rows)
{
    K7RDecodeCanvas canvas = image.Canvas();
    FHuffman codec(image.format == 6 ? 10 : 8);
    codec.DecodeStart();
    // One table serves the whole image, so it is built once, outside the try block: a table the
    // codec rejects ends the test instead of counting as a bad row.
    codec.BuildTable(image.coded.codeTable.data(), static_cast<unsigned>(image.coded.codeTable.size()));
    const unsigned wanted = 3 * image.cols;
    for (uint32_t r = 0; r < image.rows; ++r)
    {
        // Filled with 0 beforehand, so codes that neither Decode call delivers count as
        // differences of 0.
        std::vector<uint16_t> codes(wanted, 0);
        try
        {
            unsigned consumed = 0, written = 0, drained = 0;
            codec.Decode(rows[r].data(), static_cast<unsigned>(rows[r].size()), consumed, codes.data(), wanted, written);
            // The codec can hold bits it has taken in but not yet decoded. A call without input
            // brings those codes out and appends them after the ones already written.
            if (written < wanted)
                codec.Decode(nullptr, 0, consumed, codes.data() + written, wanted - written, drained);
            // Drops the bits left from this row; without it they would be put in front of the next
            // row's first code.
            codec.DecodeFlush();
            image.Expect(canvas, r, codes);
        }
        catch (const FExceptionHuffman&)
        {
            // The same flush is needed after an exception, because the throw skipped the one
            // above.
            codec.DecodeFlush();
            // Row 0 has no row above and stays as it was. The copy covers the pixels only, 6 or 3
            // bytes each, and not any padding at the end of the canvas row.
            if (r > 0)
                std::memcpy(canvas.Bytes().data() + r * canvas.RowBytes(),
                            canvas.Bytes().data() + (r - 1) * canvas.RowBytes(), image.cols * (image.format == 6 ? 6 : 3));
        }
    }
    return canvas.Bytes();
}

TEST(BrkbHuffmanLineDecoderTest, RowsOfAnyContentDecodeAsTheGeneralCodecDecodesThem)
{
    const CodeTableMaker tables[] = {
        {"graded", [](int f) { return Packer::CanonicalCodeTable(GradedLengths(f)); }},
        {"gap before the first code", HighHalfCodes},
        {"codes up to 20 bits", [](int f) {
             // Symbol 0 takes half the code space, and the short codes take all but 12 slots of
             // the other half: for format 6, 500 of 512 ten-bit slots. The remaining 523 symbols
             // of 20 bits fit into one free slot, which holds 1024 of them, so the other slots
             // stay bad codes.
             std::vector<uint8_t> lengths(Symbols(f), 20);
             lengths[0] = 1;
             for (unsigned s = 1; s <= Symbols(f) / 2 - 12; ++s)
                 lengths[s] = f == 6 ? 10 : 8;
             return Packer::CanonicalCodeTable(lengths);
         }},
        {"not a prefix code", [](int f) {
             // Bits 01 can be read as symbol 1 or as symbol 0 followed by the start of another
             // code. The table must still be accepted by both decoders, and they must agree on the
             // reading.
             std::vector<uint32_t> table(Symbols(f));
             table[0] = 1u << 27;             // 0
             table[1] = 2u << 27 | 1;         // 01: starts with the code of symbol 0
             for (unsigned s = 2; s < Symbols(f); ++s)
                 table[s] = 12u << 27 | (0x800 + s); // 1 and eleven bits
             return table;
         }},
    };
    // One generator runs through all combinations, so adding, removing or moving a table changes
    // the rows of those that follow.
    std::mt19937 rng(77);
    for (int format : {6, 11})
        for (const CodeTableMaker& t : tables)
        {
            SCOPED_TRACE(std::string("format ") + std::to_string(format) + " " + t.name);
            CodedImage image = MakeImage(format, 13, 23, t.make(format), 5);
            // Keep some rows; replace others with random bytes of random length,
            // short rows and empty rows.
            for (uint32_t r = 0; r < image.rows; ++r)
            {
                std::vector<uint8_t>& row = image.coded.codedRows[r];
                switch (rng() % 4)
                {
                case 0:
                    // Gives 0 to 44 bytes in steps of 4; a length of 0 is the empty row.
                    row.resize(4 * (rng() % 12));
                    for (uint8_t& b : row)
                        b = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    // Half a row may end inside a code and at a size that is not a multiple of 4.
                    row.resize(row.size() / 2);
                    break;
                default:
                    break;
                }
            }
            std::vector<std::vector<uint8_t>> padded = image.coded.codedRows;
            // The reference must see the rows with the zero bytes that packing adds, since these
            // decode as codes too. A row of 18 bytes becomes (18 + 3) / 4 * 4 = 20.
            for (std::vector<uint8_t>& row : padded)
                row.resize((row.size() + 3) / 4 * 4, 0);
            K7RDecodeCanvas canvas = image.Canvas();
            ASSERT_TRUE(DecodeHuffman(canvas, image.Header(), image.Data()));
            EXPECT_EQ(canvas.Bytes(), ReferenceDecode(image, padded));
        }
}

// --- malformed data -------------------------------------------------------------

TEST(BrkbHuffmanLineDecoderTest, MalformedDataEndsInExceptions)
{
    enum class Kind { Assertion, Reader, Huffman, EndOfFile };
    struct Case
    {
        const char* name;
        // Runs after the header and data have been made. A case that changes the image must
        // therefore pack `d` again, while changes to the header or to the bytes work directly.
        std::function<void(CodedImage&, BRKbImageHeader3&, std::vector<uint8_t>&, size_t&)> spoil;
        Kind kind;
        // Compared for the Reader and Assertion kinds only, hence the empty texts of the others.
        const char* text; // part of the message
    };
    // The offset 6144 is the size of the two tables of format 6: 1024 codes of 4 bytes and 1024
    // values of 2 bytes. Cutting the data to 1000 bytes ends it inside the first table, and two
    // bytes inserted at 6144 turn 28 bytes of coded data into 30.
    const Case cases[] = {
        {"row size not 0", [](CodedImage&, BRKbImageHeader3& h, std::vector<uint8_t>&, size_t&) { h.m_iRowSize = 4; },
         Kind::Assertion, "h.m_iRowSize == 0"},
        {"format without Huffman rows", [](CodedImage&, BRKbImageHeader3& h, std::vector<uint8_t>&, size_t&) { h.m_iPixelFormat = 5; },
         Kind::Reader, "variable line length image type is not HUFFMAN!"},
        {"data shorter than the tables", [](CodedImage&, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) { d.resize(1000); },
         Kind::Reader, "shorter than its tables"},
        {"coded size not a multiple of 4", [](CodedImage&, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) { d.insert(d.begin() + 6144, 2, 0); },
         Kind::Reader, "coded data of 30 bytes is not a multiple of 4"},
        {"first row not at the start", [](CodedImage& i, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) {
             i.coded.rowPointers = {4, 8, 12};
             d = i.Data();
         }, Kind::Reader, "the first row starts at 4, not at the start of the coded rows"},
        {"row pointers out of order", [](CodedImage& i, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) {
             // Row 1 would run from 12 to 8, a negative length.
             i.coded.rowPointers = {0, 12, 8};
             d = i.Data();
         }, Kind::Reader, "row pointer table out of order"},
        {"row pointer beyond the coded rows", [](CodedImage& i, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) {
             // The pointers rise, but the last row ends where the coded rows end, far below its
             // start, so the order check catches this too.
             i.coded.rowPointers = {0, 8, 0x7FFFFFF0};
             d = i.Data();
         }, Kind::Reader, "row pointer table out of order"},
        {"row length not a multiple of 4", [](CodedImage& i, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) {
             // The order is right, but row 0 runs from 0 to 6.
             i.coded.rowPointers = {0, 6, 12};
             d = i.Data();
         }, Kind::Reader, "row 0 is 6 bytes long, not a multiple of 4"},
        {"code table not a prefix code", [](CodedImage& i, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t&) {
             // The one-bit codes 0 and 1 together fill the code space, so any longer code begins
             // with one of them. This ends the whole decode, unlike a bad code within a row, which
             // only repeats the row above.
             i.coded.codeTable[0] = 1u << 27;
             i.coded.codeTable[1] = 1u << 27 | 1;
             i.coded.codeTable[2] = 2u << 27 | 1;
             d = i.Data();
         }, Kind::Huffman, ""},
        {"file shorter than the data", [](CodedImage&, BRKbImageHeader3&, std::vector<uint8_t>& d, size_t& size) {
             // Claims 4096 bytes more than the file holds, so reading runs into its end.
             size = d.size() + 4096;
         }, Kind::EndOfFile, ""},
        {"pixmap too small", [](CodedImage&, BRKbImageHeader3& h, std::vector<uint8_t>&, size_t&) { h.m_iRows = 4; },
         Kind::Reader, "pixmap too small"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CodedImage image = MakeImage(6, 3, 3, Packer::CanonicalCodeTable(GradedLengths(6)), 5);
        BRKbImageHeader3 h = image.Header();
        std::vector<uint8_t> data = image.Data();
        size_t dataSize = SIZE_MAX;
        c.spoil(image, h, data, dataSize);
        // Sized from the image and not from `h`, so the case that raises m_iRows to 4 meets a
        // pixmap of 3 rows.
        K7RDecodeCanvas canvas = image.Canvas();
        try
        {
            DecodeHuffman(canvas, h, data, nullptr, nullptr, dataSize);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionEOF&)
        {
            EXPECT_EQ(c.kind, Kind::EndOfFile);
        }
        catch (const FExceptionBrkbReader& e)
        {
            EXPECT_EQ(c.kind, Kind::Reader);
            EXPECT_NE(std::string(e.Why()).find(c.text), std::string::npos) << e.Why();
        }
        catch (const FExceptionHuffman&)
        {
            EXPECT_EQ(c.kind, Kind::Huffman);
        }
        catch (const FException& e)
        {
            // Handlers are tried in order, so the general FException stands last and receives what
            // the specific ones did not take, here the failed assertion. An exception of the wrong
            // type shows up as a mismatch of kinds.
            EXPECT_EQ(c.kind, Kind::Assertion);
            EXPECT_NE(std::string(e.Why()).find(c.text), std::string::npos) << e.Why();
        }
    }
}
} // namespace
} // namespace lvtest
