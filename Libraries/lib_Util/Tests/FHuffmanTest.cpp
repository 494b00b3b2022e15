/*
 * Checks the Huffman codec through whole cycles of statistics, code building, encoding and
 * decoding, with exact expectations for lengths, bits, messages and states. Small helpers drive a
 * codec in the order it needs: statistics come before the code is built, a call without symbols
 * flushes the encoder, and a call without input drains the decoder. Decode tables are made at the
 * first decode that brings input, so a code accepted when built can still be refused there. Two of
 * the random cases compare with a reference construction and a byte-at-a-time model, and fixed
 * seeds make a failing round repeatable.
 */
#include "FHuffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FException.h"
#include "FHuffmanImplementation.h"
#include "FHuffmanReference.h"

namespace
{

// Expects `call` to throw FExceptionHuffman with the given message.
template <class F>
void ExpectHuffmanError(F call, const char* message)
{
    // A call that returns normally records a failure without ending the test, so the checks after
    // it still run. An exception of another type is not caught here and fails the test as a whole.
    // What() is expected to be the same text for all cases, so it is Why() that tells them apart.
    try
    {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    }
    catch (const FExceptionHuffman& e)
    {
        EXPECT_STREQ(e.Why(), message);
        EXPECT_STREQ(e.What(), "Huffman coding exception");
    }
}

// The position in the list is the symbol: Counts({5, 3, 1, 1}) means symbol 0 five times, symbol 1
// three times and symbols 2 and 3 once each. The list must not be longer than the codec's
// alphabet, because statistics are masked to the symbol width and extra entries would be added to
// lower symbols.
std::vector<std::uint32_t> Counts(std::initializer_list<std::uint32_t> list)
{
    return std::vector<std::uint32_t>(list);
}

// Adds per-symbol counts to the statistics, in blocks of one repeated symbol.
void AddCounts(FHuffman& codec, const std::vector<std::uint32_t>& counts)
{
    for (unsigned int s = 0; s < counts.size(); ++s)
    {
        // The block is capped at 65536 entries to keep large counts from needing large buffers. A
        // count of 100000 goes in as 65536 and then 34464 symbols. A count of zero gives an empty
        // block, and the loop below is skipped.
        std::vector<unsigned int> block(std::min<std::uint32_t>(counts[s], 1u << 16), s);
        for (std::uint32_t left = counts[s]; left > 0;)
        {
            const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
            codec.AddSymbolStatistics(block.data(), n);
            left -= n;
        }
    }
}

// A codec with its code built from per-symbol counts.
void BuildFromCounts(FHuffman& codec, const std::vector<std::uint32_t>& counts)
{
    // Counts add up with what the codec already holds, so callers that want exactly these counts
    // need a new or cleared codec.
    AddCounts(codec, counts);
    codec.BuildTable();
}

// Encodes all symbols and flushes, with an output buffer large enough.
template <class T>
std::vector<unsigned char> EncodeAll(FHuffman& codec, const std::vector<T>& symbols)
{
    // The longest code has 32 bits, so four bytes per symbol are enough for any code. The 8 bytes
    // on top leave room for the flush, even with no symbols at all.
    std::vector<unsigned char> out(symbols.size() * 4 + 8);
    unsigned int consumed = 0, written = 0, total = 0;
    codec.EncodeStart(false);
    codec.Encode(symbols.data(), static_cast<unsigned int>(symbols.size()), consumed, out.data(),
                 static_cast<unsigned int>(out.size()), written);
    EXPECT_EQ(consumed, symbols.size());
    total = written;
    // A symbol count of zero means flush: the bits still pending are padded to a whole byte and
    // written. The call writes behind the first part, so the two counts are added up.
    codec.Encode(symbols.data(), 0, consumed, out.data() + total, static_cast<unsigned int>(out.size() - total),
                 written);
    total += written;
    out.resize(total);
    return out;
}

// Decodes a stream fed in chunks of the given size (0 = all at once), then
// drains the held bits with a call without input and flushes.
template <class T>
std::vector<T> DecodeInChunks(FHuffman& codec, const std::vector<unsigned char>& stream, size_t symbols,
                              size_t chunk)
{
    // The decoder is only told of the places up to the expected number of symbols, so padding bits
    // in the last byte can't add symbols to the result. The final resize makes a result that is
    // too short differ from the original by its length.
    std::vector<T> out(symbols + 64);
    size_t got = 0;
    size_t pos = 0;
    codec.DecodeStart();
    while (pos < stream.size())
    {
        const size_t size = chunk == 0 ? stream.size() - pos : std::min(chunk, stream.size() - pos);
        unsigned int consumed = 0, written = 0;
        codec.Decode(stream.data() + pos, static_cast<unsigned int>(size), consumed, out.data() + got,
                     static_cast<unsigned int>(symbols - got), written);
        pos += consumed;
        got += written;
        // When all symbols are out there is no room left for output, and a decoder with a full
        // reservoir then takes no more bytes. Without this exit the loop would go on with the same
        // position for ever.
        if (consumed == 0 && got == symbols)
            break;
    }
    unsigned int consumed = 0, written = 0;
    // Codes can still sit in the reservoir after the last byte was taken, since Decode() may
    // consume input that it has not yet turned into symbols. This call gets them out before
    // DecodeFlush() drops the rest.
    codec.Decode(nullptr, 0, consumed, out.data() + got, static_cast<unsigned int>(symbols - got), written);
    got += written;
    codec.DecodeFlush();
    out.resize(got);
    return out;
}

std::string Captured(const std::function<void()>& print)
{
    // Google Test captures the stdout of the whole process and allows one capture at a time, so
    // print must not start another one.
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

TEST(FHuffmanTest, SymbolWidthOutsideTwoToSixteenIsRefused)
{
    // 1 and 17 are the nearest values outside the range; 2 and 16 below are its accepted ends.
    for (unsigned int bits : {0u, 1u, 17u, 32u})
        ExpectHuffmanError([bits] { FHuffman codec(bits); }, "Invalid number of bits");
    for (unsigned int bits : {2u, 8u, 16u})
        EXPECT_NO_THROW(FHuffman codec(bits));
}

TEST(FHuffmanTest, SkewedStatisticsGiveCanonicalCode)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({5, 3, 1, 1}));
    FHuffmanImplementation& impl = codec.GetImplementation();
    // The longest codes get the lowest values: 000 and 001 for symbols 2 and 3, then 01 for symbol
    // 1 and 1 for symbol 0. GetCode() returns a plain number without the leading zeros, so three
    // symbols have the value 1 here and only the length tells them apart.
    const unsigned int lengths[] = {1, 2, 3, 3};
    const unsigned int codes[] = {1, 1, 0, 1};
    for (unsigned int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(impl.GetCodeLength(s), lengths[s]) << s;
        EXPECT_EQ(impl.GetCode(s), codes[s]) << s;
    }
    // Ten symbols of 2 bits take 20 bits uncoded. Coded they take 5 * 1 + 3 * 2 + 1 * 3 + 1 * 3 =
    // 17 bits.
    EXPECT_DOUBLE_EQ(codec.GetCompressionRatio(), 20.0 / 17.0);
    EXPECT_EQ(Captured([&] { impl.PrintCodes(); }),
              "0x0002  =      0 /  3 / 000\n"
              "0x0003  =      0 /  3 / 001\n"
              "0x0001  =      0 /  2 / 01\n"
              "0x0000  =      0 /  1 / 1\n");
}

TEST(FHuffmanTest, EqualStatisticsGiveCodesInSymbolOrder)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({4, 4, 4, 4}));
    for (unsigned int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(codec.GetImplementation().GetCodeLength(s), 2u);
        EXPECT_EQ(codec.GetImplementation().GetCode(s), s);
    }
    // Sixteen symbols take 32 bits both before and after coding, so nothing is gained.
    EXPECT_DOUBLE_EQ(codec.GetCompressionRatio(), 1.0);
}

TEST(FHuffmanTest, SingleUsedSymbolGetsNoCodeAndCannotBeEncoded)
{
    FHuffman codec(4);
    std::vector<unsigned char> data(10, 7);
    codec.AddTableData(data.data(), 10);
    codec.BuildTable();
    // With a single used symbol there is nothing to tell apart, so its code has length zero.
    // Length zero is also what an unused symbol has, which is why the encoder below must refuse
    // symbol 7 although it occurred in the statistics.
    EXPECT_EQ(codec.GetImplementation().GetCodeLength(7), 0u);
    EXPECT_DOUBLE_EQ(codec.GetCompressionRatio(), 1.0); // no coded bits
    codec.EncodeStart(true);
    unsigned char out[4];
    // Both start at 9 to show that Encode() sets them to zero before it throws, so a caller never
    // reads counts of an earlier call.
    unsigned int consumed = 9, written = 9;
    ExpectHuffmanError([&] { codec.Encode(data.data(), 1, consumed, out, 4, written); },
                       "Can't encode 0-bit code!  (Input symbol not in code table?)");
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(written, 0u);
}

TEST(FHuffmanTest, StatisticsAreMaskedToTheSymbolWidthAndCleared)
{
    FHuffman codec(2);
    const unsigned short wide[] = {0x104, 0x105, 0x105}; // symbols 0, 1, 1
    codec.AddTableData(wide, 3);
    const unsigned int extra[] = {6, 7}; // symbols 2, 3
    EXPECT_EQ(codec.AddSymbolStatistics(const_cast<unsigned int*>(extra), 2), 2u);
    codec.BuildTable();
    // The counts are 1, 2, 1, 1. Lengths of 2 for every symbol would cost 10 bits, and so do the
    // lengths 1, 2, 3, 3, with the single bit for symbol 1. The expected values thus depend on how
    // ties are broken, not only on the code being optimal.
    EXPECT_EQ(codec.GetImplementation().GetCodeLength(1), 1u);
    EXPECT_EQ(codec.GetImplementation().GetMaxCodeLength(), 3u);

    codec.ClearTable();
    EXPECT_FALSE(codec.GetImplementation().IsTableValid());
    EXPECT_EQ(codec.GetImplementation().GetMaxCodeLength(), 0u);
    ExpectHuffmanError([&] { codec.GetCompressionRatio(); }, "No table to compute compression ratio for!");
    // Building from empty statistics is not an error: it gives a code in which no symbol has a
    // length. It also shows that ClearTable() dropped the counts and not just the code.
    codec.BuildTable(); // all counts zero now
    for (unsigned int s = 0; s < 4; ++s)
        EXPECT_EQ(codec.GetImplementation().GetCodeLength(s), 0u);
}

// The optimised construction must give exactly the lengths of the list
// procedure, ties and list order included.
TEST(FHuffmanTest, CodeLengthsFollowTheListProcedureExactly)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round)
    {
        // Alphabets run from 4 to 1024 symbols, that is from 2 to 10 bits.
        const unsigned int bits = 2 + round % 9;
        std::vector<std::uint32_t> counts(1u << bits);
        const unsigned int range = 1 + rng() % 6; // small ranges give many ties
        // About a third of the symbols are forced to be unused. Odd rounds stay below 6 and are
        // full of ties, even rounds add up to 999. An odd round with range 1 has only zeros, so
        // the empty code is covered too.
        for (auto& c : counts)
            c = rng() % 3 == 0 ? 0 : rng() % range + (round % 2 ? 0 : rng() % 1000);
        FHuffman codec(bits);
        BuildFromCounts(codec, counts);
        const std::vector<unsigned int> expected = huffman_reference::CodeLengths(counts);
        for (unsigned int s = 0; s < counts.size(); ++s)
            ASSERT_EQ(codec.GetImplementation().GetCodeLength(s), expected[s]) << "round " << round << " symbol " << s;
    }
}

// Counts along the Fibonacci numbers give the deepest code: n symbols give a
// longest code of n - 1 bits.
TEST(FHuffmanTest, LongestCodeIsThirtyTwoBits)
{
    // Each count is about as large as the sum of all the smaller ones, so every merge takes in
    // just one more symbol and the tree becomes a chain. For 1, 1, 2, 3 the merges give 2, 4 and
    // 7, and the longest code has 3 bits. The other symbols up to 64 keep a count of zero and get
    // no code.
    auto fibonacci = [](unsigned int n) {
        std::vector<std::uint32_t> counts(64, 0);
        std::uint32_t a = 1, b = 1;
        for (unsigned int i = 0; i < n; ++i)
        {
            counts[i] = a;
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        return counts;
    };
    FHuffman deep(6);
    BuildFromCounts(deep, fibonacci(33));
    EXPECT_EQ(deep.GetImplementation().GetMaxCodeLength(), 32u);
    std::vector<unsigned int> symbols;
    for (unsigned int s = 0; s < 33; ++s)
        symbols.push_back(s);
    // Each of the 33 symbols is sent once. In chunks of 3 bytes a 32-bit code never arrives in one
    // call, so the decoder has to carry its beginning over from call to call.
    const std::vector<unsigned char> stream = EncodeAll(deep, symbols);
    EXPECT_EQ(DecodeInChunks<unsigned int>(deep, stream, symbols.size(), 3), symbols);

    // One more symbol makes the longest code 33 bits. The statistics themselves are accepted; it
    // is the build that throws, and it must not leave a valid table behind.
    FHuffman tooDeep(6);
    AddCounts(tooDeep, fibonacci(34));
    ExpectHuffmanError([&] { tooDeep.BuildTable(); }, "Max huffman code length > 32");
    EXPECT_FALSE(tooDeep.GetImplementation().IsTableValid());
}

TEST(FHuffmanTest, EncodingTwoSymbolsAndFlushingGivesOneByte)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({5, 3, 1, 1}));
    codec.EncodeStart(false);
    const unsigned char symbols[] = {0, 1};
    // The bytes are filled with 0xEE so that a write past the reported count can be seen.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    unsigned int consumed = 0, written = 0;
    codec.Encode(symbols, 2, consumed, out, 4, written);
    EXPECT_EQ(consumed, 2u);
    // The codes 1 and 01 make three bits, 101, which is not a full byte yet. The flush later pads
    // them with zeros to 10100000, which is 0xA0.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kEncoding);

    // No room: nothing is written and the flush has to be repeated.
    codec.Encode(symbols, 0, consumed, out, 0, written);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kEncoding);

    codec.Encode(symbols, 0, consumed, out, 4, written);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(out[0], 0xA0);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kIdle);

    // A flush with nothing pending writes nothing and goes idle.
    codec.Encode(symbols, 0, consumed, out, 4, written);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kIdle);
}

TEST(FHuffmanTest, EncodingStopsBeforeACodeWhoseBytesDoNotFit)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({4, 4, 4, 4})); // all codes 2 bits
    codec.EncodeStart(false);
    const unsigned short symbols[] = {3, 2, 1, 0, 3, 3};
    unsigned char out[8] = {};
    unsigned int consumed = 0, written = 0;
    codec.Encode(symbols, 6, consumed, out, 1, written);
    // With room for one byte: the first four codes fill it, the last two
    // stay pending.
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(out[0], 0xE4); // 11 10 01 00
    EXPECT_EQ(consumed, 6u); // 4 bits pending
    // The array is passed again from its start, so the symbol taken here is the 3 at index 0.
    // Symbols count as consumed once their bits are pending, even when no byte is written. The
    // flush then pads 111111 to 11111100, which is 0xFC.
    codec.Encode(symbols, 6, consumed, out + 1, 0, written);
    EXPECT_EQ(consumed, 1u); // 1111 pending + 11 fits; + 10 would complete a byte: no room
    EXPECT_EQ(written, 0u);
    codec.Encode(symbols, 0, consumed, out + 1, 1, written);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(out[1], 0xFC);
}

TEST(FHuffmanTest, CallsOutOfStateAreRefused)
{
    FHuffman codec(4);
    unsigned char in[2] = {0, 0};
    unsigned short out[4];
    unsigned int consumed = 0, written = 0;
    ExpectHuffmanError([&] { codec.Decode(in, 2, consumed, out, 4, written); }, "Decode() invalid state!");
    ExpectHuffmanError([&] { codec.DecodeFlush(); }, "DecodeFlush() not decoding data!");
    ExpectHuffmanError([&] { codec.EncodeStart(false); }, "No table to encode with!");
    ExpectHuffmanError([&] { codec.GetCompressionRatio(); }, "No table to compute compression ratio for!");

    // Decoding may be started without a table, because the decode tables are only made when the
    // first input arrives. That is why the error comes from Decode() and not from DecodeStart().
    codec.DecodeStart();
    codec.Decode(in, 0, consumed, out, 4, written); // no input: nothing happens yet
    EXPECT_EQ(written, 0u);
    ExpectHuffmanError([&] { codec.Decode(in, 2, consumed, out, 4, written); },
                       "Can't build decoding tree without a valid table!");
    // The failed build leaves the state as it was, so the codec still counts as decoding and
    // DecodeFlush() is accepted, unlike before DecodeStart().
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kDecodeTableToBuild);
    EXPECT_NO_THROW(codec.DecodeFlush());

    // Encoding can be started straight after decoding, without a step in between. From then on
    // Decode() is refused again.
    BuildFromCounts(codec, Counts({1, 1, 1, 1}));
    codec.EncodeStart(false);
    ExpectHuffmanError([&] { codec.Decode(in, 2, consumed, out, 4, written); }, "Decode() invalid state!");
}

struct RoundTripCase
{
    unsigned int bits;
    unsigned int symbols;
    double spread; // width of the symbol distribution
};

// Encoded streams decode to the same symbols however the input is cut, and
// every call reports the same consumed/written as the byte-at-a-time model.
TEST(FHuffmanTest, RoundTripsMatchTheByteWiseModel)
{
    const RoundTripCase cases[] = {
        {2, 300, 1.0}, {8, 2000, 6.0}, {10, 3000, 40.0}, {12, 4000, 3.0}, {16, 3000, 900.0},
    };
    std::mt19937 rng(99);
    for (const RoundTripCase& c : cases)
    {
        SCOPED_TRACE(c.bits);
        // The mean of this distribution is (1 - p) / p, which is just the spread: small spreads
        // give a few very frequent symbols and short codes, large ones many rare symbols with long
        // codes.
        std::geometric_distribution<unsigned int> dist(1.0 / (1.0 + c.spread));
        std::vector<unsigned short> data(c.symbols);
        // 7919 is odd, so multiplying by it modulo a power of two maps different values to
        // different symbols. It only scatters the frequent small values over the alphabet: with 8
        // bits, 1 becomes 239 and 2 becomes 222.
        for (auto& v : data)
            v = static_cast<unsigned short>((dist(rng) * 7919u) & ((1u << c.bits) - 1));
        FHuffman codec(c.bits);
        codec.AddTableData(data.data(), c.symbols);
        codec.BuildTable();
        const std::vector<unsigned char> stream = EncodeAll(codec, data);

        for (size_t chunk : {size_t(0), size_t(1), size_t(3), size_t(7)})
            EXPECT_EQ(DecodeInChunks<unsigned short>(codec, stream, data.size(), chunk), data) << chunk;

        // Random chunks and random output limits against the model. Calls
        // without input decode the held bits padded, so in the middle of the
        // stream they give symbols of their own: the first pass makes them
        // only at the end and must give the data back, the second anywhere.
        FHuffmanImplementation& impl = codec.GetImplementation();
        std::vector<unsigned int> lengths(1u << c.bits);
        std::vector<std::uint32_t> codes(1u << c.bits);
        for (unsigned int s = 0; s < lengths.size(); ++s)
        {
            lengths[s] = impl.GetCodeLength(s);
            codes[s] = impl.GetCode(s);
        }
        for (bool emptyCallsAnywhere : {false, true})
        {
            SCOPED_TRACE(emptyCallsAnywhere);
            // The model gets the same lengths and codes as the codec, so a difference can only
            // come from decoding and not from how the code was built.
            huffman_reference::Decoder model(lengths, codes);
            codec.DecodeStart();
            std::vector<unsigned int> decoded(data.size() + 64);
            size_t got = 0, pos = 0;
            for (int call = 0; call < 100000 && got < data.size(); ++call)
            {
                // An empty call is forced once the stream is used up, to drain what the reservoir
                // still holds.
                const bool empty = pos == stream.size() || (emptyCallsAnywhere && rng() % 4 == 0);
                const unsigned int size =
                    empty ? 0 : std::min<unsigned int>(1 + rng() % 8, static_cast<unsigned int>(stream.size() - pos));
                // A limit of zero is wanted too: the codec may then take input but must not write.
                // The upper bound keeps both decoders inside the 64 spare places behind the data.
                const unsigned int want = std::min<unsigned int>(rng() % 6, unsigned(decoded.size() - got));
                unsigned int consumed = 0, written = 0, modelConsumed = 0;
                codec.Decode(stream.data() + pos, size, consumed, decoded.data() + got, want, written);
                const std::vector<unsigned int> expected = model.Decode(stream.data() + pos, size, want, modelConsumed);
                ASSERT_EQ(consumed, modelConsumed) << "call " << call;
                ASSERT_EQ(written, expected.size()) << "call " << call;
                for (unsigned int i = 0; i < written; ++i)
                    ASSERT_EQ(decoded[got + i], expected[i]);
                // Equal symbols are not enough: if the held bits differed, a later call would go
                // wrong far from the cause. Comparing them after every call points to the call
                // where the two part.
                ASSERT_EQ(impl.GetSpareBitCount(), model.SpareCount());
                pos += consumed;
                got += written;
                // No input, room for output and still no symbol: the held bits give nothing more.
                // With want at zero an empty result says nothing, so the loop goes on.
                if (size == 0 && written == 0 && want != 0)
                    break;
            }
            if (!emptyCallsAnywhere)
            {
                // There may be more symbols than were encoded, since the padding of the last byte
                // can decode as symbols. Only the first data.size() of them are compared.
                ASSERT_GE(got, data.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.begin()));
            }
        }
    }
}

TEST(FHuffmanTest, DrainingAndFlushingEmptyTheReservoir)
{
    FHuffman codec(8);
    std::vector<unsigned char> data = {'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a'};
    codec.AddTableData(data.data(), static_cast<unsigned int>(data.size()));
    codec.BuildTable();
    // The letters occur 5, 2, 2, 1 and 1 times, and an optimal code for them needs 23 bits. The
    // stream is thus 3 bytes with one padding bit.
    const std::vector<unsigned char> stream = EncodeAll(codec, data);

    codec.DecodeStart();
    std::vector<unsigned char> out(64);
    unsigned int consumed = 0, written = 0;
    codec.Decode(stream.data(), static_cast<unsigned int>(stream.size()), consumed, out.data(), 64, written);
    EXPECT_EQ(consumed, stream.size());
    unsigned int drained = 0;
    codec.Decode(nullptr, 0, consumed, out.data() + written, 64 - written, drained);
    // The padding may add a symbol, so the count is only a lower bound and just the first 11
    // symbols are compared.
    EXPECT_GE(written + drained, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // Flushing drops the bits that are left but keeps the decoder in its decoding state, with its
    // tables already made.
    codec.DecodeFlush();
    EXPECT_EQ(codec.GetImplementation().GetSpareBitCount(), 0u);
    EXPECT_EQ(codec.GetImplementation().GetState(), FHuffmanImplementation::kDecoding);
}

TEST(FHuffmanTest, OutputStopsAtTheLimitAndKeepsTheRestForTheNextCall)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({4, 4, 4, 4}));
    const unsigned char stream[] = {0x1B, 0xE4, 0x1B, 0xE4, 0x1B}; // 0 1 2 3 3 2 1 0 ...
    codec.DecodeStart();
    unsigned char out[32];
    unsigned int consumed = 0, written = 0;
    // Four bytes are taken although two symbols need only 4 bits, so consumed says nothing about
    // how many symbols were decoded. The caller must go on at stream + 4, and the 32 - 4 = 28 bits
    // stay held.
    codec.Decode(stream, 5, consumed, out, 2, written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(consumed, 4u); // the reservoir is topped up above 24 bits
    EXPECT_EQ(codec.GetImplementation().GetSpareBitCount(), 28u);
    codec.Decode(stream + 4, 1, consumed, out + 2, 30, written);
    EXPECT_EQ(consumed, 1u);
    // 28 held bits and the 8 new ones make 36 bits, which are 18 symbols of 2 bits.
    EXPECT_EQ(written, 18u);
    const unsigned char expected[] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
    EXPECT_EQ(0, memcmp(out, expected, sizeof expected));
}

// A packed entry has the code length in its top 5 bits and the code, right-aligned, in the 27 bits
// below; its index is the symbol. Such an entry can't express a length above 31, while a code
// built from statistics may reach 32.
TEST(FHuffmanTest, PackedTableDecodesIntoEveryOutputType)
{
    // Symbols 0..3 with codes 0, 10, 110, 111.
    const unsigned int table[] = {(1u << 27) | 0, (2u << 27) | 2, (3u << 27) | 6, (3u << 27) | 7};
    const unsigned char stream[] = {0x5B, 0x80}; // 0 10 110 111 0(pad)
    const unsigned int expected[] = {0, 1, 2, 3};

    FHuffman codec(4);
    codec.BuildTable(table, 4);
    EXPECT_EQ(codec.GetImplementation().GetCodeLength(9), 0u); // beyond count: no code
    unsigned int consumed = 0, written = 0;
    unsigned char out8[4];
    unsigned short out16[4];
    unsigned int out32[4];
    codec.DecodeStart();
    codec.Decode(stream, 2, consumed, out8, 4, written);
    EXPECT_EQ(written, 4u);
    // The first pass uses 1 + 2 + 3 + 3 = 9 of the 16 bits and leaves seven zero bits. Starting
    // again must drop them, or the next pass would begin with symbol 0 several times.
    codec.DecodeStart();
    codec.Decode(stream, 2, consumed, out16, 4, written);
    EXPECT_EQ(written, 4u);
    codec.DecodeStart();
    codec.Decode(stream, 2, consumed, out32, 4, written);
    EXPECT_EQ(written, 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(out8[i], expected[i]);
        EXPECT_EQ(out16[i], expected[i]);
        EXPECT_EQ(out32[i], expected[i]);
    }
}

TEST(FHuffmanTest, NewTableTakesEffectAtTheNextDecodeStart)
{
    const unsigned int first[] = {(1u << 27) | 0, (1u << 27) | 1}; // 0 -> 0, 1 -> 1
    const unsigned int second[] = {(1u << 27) | 1, (1u << 27) | 0}; // swapped
    const unsigned char stream[] = {0x0F};
    FHuffman codec(2);
    codec.BuildTable(first, 2);
    codec.DecodeStart();
    unsigned char out[8];
    unsigned int consumed = 0, written = 0;
    // Of 00001111 only the four zeros are decoded, as the limit is 4. The four ones stay held
    // until after the second table is set.
    codec.Decode(stream, 1, consumed, out, 4, written);
    EXPECT_EQ(out[0], 0);
    codec.BuildTable(second, 2);
    codec.Decode(nullptr, 0, consumed, out, 4, written);
    // With the second table the held ones would give 0, so a 1 shows that the running decode keeps
    // the tables it started with.
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(out[3], 1); // still the first table
    codec.DecodeStart();
    codec.Decode(stream, 1, consumed, out, 1, written);
    EXPECT_EQ(out[0], 1);
}

// A 16-bit alphabet may code the symbol 32767, the value that also marks
// empty table entries.
TEST(FHuffmanTest, SymbolOf32767IsDecoded)
{
    // Entries left at zero have no length and thus no code, so just three of the 32770 symbols are
    // used. 32769 is among them because it would turn negative in a signed 16-bit value.
    std::vector<unsigned int> table(32770, 0);
    table[32767] = (1u << 27) | 1;
    table[5] = (2u << 27) | 1;
    table[32769] = (2u << 27) | 0;
    FHuffman codec(16);
    codec.BuildTable(table.data(), static_cast<unsigned int>(table.size()));
    const unsigned char stream[] = {0xD2}; // 1 1 01 00 1(0)
    unsigned short out[8];
    unsigned int consumed = 0, written = 0;
    codec.DecodeStart();
    codec.Decode(stream, 1, consumed, out, 5, written);
    ASSERT_EQ(written, 5u);
    const unsigned short expected[] = {32767, 32767, 5, 32769, 32767};
    EXPECT_EQ(0, memcmp(out, expected, sizeof expected));
}

TEST(FHuffmanTest, DebugPrintsShowTheDecodeTree)
{
    FHuffman codec(2);
    BuildFromCounts(codec, Counts({5, 3, 1, 1}));
    FHuffmanImplementation& impl = codec.GetImplementation();
    // Building a code does not make a decode tree, so there is nothing to print until a Decode()
    // call has brought input.
    EXPECT_EQ(Captured([&] { impl.PrintDecodeTree(impl.GetDecodeRoot(), ""); }), "Bad decode tree/table!\n");
    codec.DecodeStart();
    const unsigned char in[] = {0};
    unsigned char out[1];
    unsigned int consumed = 0, written = 0;
    // With no room for output nothing is decoded, but the tables are made on the way. The value of
    // the input byte does not matter here.
    codec.Decode(in, 1, consumed, out, 0, written);
    // The 2-bit code 01 appears twice, as 010 and 011, because it fills all entries that begin
    // with its bits. Both rows give the true length 2, which is the number of bits to drop after a
    // match.
    EXPECT_EQ(Captured([&] { impl.PrintDecodeTree(impl.GetDecodeRoot(), ""); }),
              "000  /  3 / 02    \n"
              "001  /  3 / 03    \n"
              "010  /  2 / 01    \n"
              "011  /  2 / 01    \n"
              "1    /  1 / 00    \n");

    FHuffman letters(8);
    const unsigned char text[] = {'a', 'a', 'b', 10};
    // The newline is there because it has no visible character: its line below shows the number
    // alone and keeps the columns aligned.
    letters.AddTableData(text, 4);
    letters.BuildTable();
    EXPECT_EQ(Captured([&] { letters.GetImplementation().PrintCodes(); }),
              "0x000A     =      0 /  2 / 00\n"
              "0x0062 'b' =      0 /  2 / 01\n"
              "0x0061 'a' =      0 /  1 / 1\n");

    EXPECT_STREQ(FHuffmanImplementation::BinaryToString(5, 4), "0101");
    // A width of 32 uses every bit of the value, and a width of 0 must give an empty string and
    // not a single digit.
    EXPECT_STREQ(FHuffmanImplementation::BinaryToString(0xFFFFFFFFu, 32), std::string(32, '1').c_str());
    EXPECT_STREQ(FHuffmanImplementation::BinaryToString(1, 0), "");
}

struct BadTableCase
{
    const char* name;
    std::vector<unsigned int> table;
    unsigned int count;
    const char* message;
};

TEST(FHuffmanTest, MalformedPackedTablesAreRefusedAndLeaveTheCodeAsItWas)
{
    // The 17 entries of 4 bits also overfill the code space, so the first case shows that the
    // number of entries is checked before the lengths. For the lengths, the sum of 1 / 2^length
    // must not pass 1: 1/2 + 1/2 + 1/4 in one case and three times 1/2 in the other do.
    const BadTableCase cases[] = {
        {"more entries than symbols", std::vector<unsigned int>(17, 4u << 27), 17,
         "BuildTable() code table has more entries than symbols"},
        {"no table", {}, 3, "BuildTable() no code table"},
        {"code wider than its length", {(2u << 27) | 4, (2u << 27) | 1}, 2, "BuildTable() code does not fit its length"},
        {"code without a length", {5, (1u << 27) | 1}, 2, "BuildTable() code does not fit its length"},
        {"over-subscribed lengths", {(1u << 27) | 0, (1u << 27) | 1, (2u << 27) | 3}, 3,
         "BuildTable() code lengths exceed the code space"},
        {"three one-bit codes", {(1u << 27), (1u << 27), (1u << 27)}, 3, "BuildTable() code lengths exceed the code space"},
    };
    for (const BadTableCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FHuffman codec(4);
        // Symbol 0 has the code 1 here, which none of the bad tables gives it with length 1. If a
        // refused table were partly taken over, the checks below would see it.
        const unsigned int good[] = {(1u << 27) | 1, (1u << 27) | 0};
        codec.BuildTable(good, 2);
        ExpectHuffmanError([&] { codec.BuildTable(c.table.empty() ? nullptr : c.table.data(), c.count); }, c.message);
        EXPECT_EQ(codec.GetImplementation().GetCodeLength(0), 1u);
        EXPECT_EQ(codec.GetImplementation().GetCode(0), 1u);
        EXPECT_EQ(codec.GetImplementation().GetCodeLength(2), 0u);
    }
}

TEST(FHuffmanTest, TablesNeedingHugeDecodeTablesAreRefused)
{
    // 1024 codes of 31 bits under distinct 15-bit prefixes: a valid prefix
    // code whose two-level tables would need 2^26 entries.
    std::vector<unsigned int> table(1024);
    // The code is s followed by 16 zero bits, so the upper 15 of its 31 bits are s itself and
    // differ for every symbol. Each prefix would need its own table for the 16 bits behind it:
    // 1024 * 65536 = 2^26 entries.
    for (unsigned int s = 0; s < 1024; ++s)
        table[s] = (31u << 27) | (s << 16);
    FHuffman codec(10);
    // The table passes here, as its lengths and codes are valid. The size matters only when the
    // decode tables are made, at the first Decode() with input.
    codec.BuildTable(table.data(), 1024);
    codec.DecodeStart();
    const unsigned char in[4] = {};
    unsigned short out[4];
    unsigned int consumed = 0, written = 0;
    ExpectHuffmanError([&] { codec.Decode(in, 4, consumed, out, 4, written); }, "Decode table too large");
}

// Incomplete and overlapping codes: any bit stream either decodes, ends the
// call or throws, and never reads outside the tables.
TEST(FHuffmanTest, ArbitraryStreamsOverIncompleteTablesStayInBounds)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round)
    {
        const unsigned int bits = 2 + rng() % 9;
        const unsigned int count = 1 + rng() % (1u << bits);
        std::vector<unsigned int> table(count, 0);
        // The used code space is counted in units of 2^-31, so a code of length n takes 2^(31 - n)
        // units and the whole space is 2^31. Two codes of length 1 fill it. Lengths that would
        // pass the limit are skipped, since BuildTable() would refuse the table.
        std::uint64_t kraft = 0;
        for (unsigned int s = 0; s < count; ++s)
        {
            const unsigned int length = rng() % 3 == 0 ? 0 : 1 + rng() % (round % 10 == 0 ? 31 : 12);
            if (length == 0 || kraft + (std::uint64_t(1) << (31 - length)) > (std::uint64_t(1) << 31))
                continue;
            kraft += std::uint64_t(1) << (31 - length);
            // The code is random and is not compared with the others, so one code may be the
            // beginning of another. From 27 bits on the mask is limited by the packed field and no
            // longer by the length.
            const unsigned int code = length >= 27 ? rng() & 0x07FFFFFF : rng() & ((1u << length) - 1);
            table[s] = (length << 27) | code;
        }
        FHuffman codec(bits);
        codec.BuildTable(table.data(), count);
        std::vector<unsigned char> stream(1 + rng() % 64);
        for (auto& b : stream)
            b = static_cast<unsigned char>(rng());
        std::vector<unsigned int> out(512);
        codec.DecodeStart();
        // The symbols themselves are not checked, as a random table has no right answer. What
        // counts is that the calls end, that they take no more than they were given, and that a
        // refusal has one of two known reasons.
        try
        {
            size_t pos = 0;
            while (pos < stream.size())
            {
                unsigned int consumed = 0, written = 0;
                const unsigned int size = std::min<unsigned int>(1 + rng() % 5, unsigned(stream.size() - pos));
                codec.Decode(stream.data() + pos, size, consumed, out.data(), 512, written);
                ASSERT_LE(consumed, size);
                pos += consumed;
                // A call that takes nothing leaves the position where it is, so going on could
                // repeat without end.
                if (consumed == 0)
                    break;
            }
            unsigned int consumed = 0, written = 0;
            codec.Decode(nullptr, 0, consumed, out.data(), 512, written);
            EXPECT_LE(codec.GetImplementation().GetSpareBitCount(), 32u);
        }
        catch (const FExceptionHuffman& e)
        {
            EXPECT_TRUE(strcmp(e.Why(), "Decode() invalid code in bit stream") == 0 ||
                        strcmp(e.Why(), "Decode table too large") == 0)
                << e.Why();
        }
    }
}

TEST(FHuffmanTest, BitsThatNoCodeStartsWithAreReportedAsInvalid)
{
    const unsigned int table[] = {(2u << 27) | 2, (2u << 27) | 3}; // 10, 11; nothing starts with 0
    FHuffman codec(2);
    codec.BuildTable(table, 2);
    const unsigned char stream[] = {0xB0}; // 10 11 0000
    unsigned char out[8];
    unsigned int consumed = 0, written = 0;
    codec.DecodeStart();
    ExpectHuffmanError([&] { codec.Decode(stream, 1, consumed, out, 8, written); },
                       "Decode() invalid code in bit stream");
    // The counts and symbols from before the bad bits are valid even though the call threw. The
    // four zero bits are not consumed and stay in the reservoir.
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(codec.GetImplementation().GetSpareBitCount(), 4u);
    // Without input the same bits count as padding and end the data quietly.
    codec.Decode(nullptr, 0, consumed, out, 8, written);
    EXPECT_EQ(written, 0u);
}

// Gaps of an incomplete code after a code or between two codes, in the root
// table and in a sub-table, are invalid too: they never decode as the code
// before them.
TEST(FHuffmanTest, GapsAfterACodeAreReportedAsInvalid)
{
    // Each stream starts with valid codes and then runs into the gap, so written shows exactly
    // where decoding stopped. A table that filled the gap with the neighbouring code would go on
    // and give more symbols.
    struct Case
    {
        const char* name;
        std::vector<unsigned int> table;
        std::vector<unsigned char> stream;
        unsigned int validSymbols; // decoded before the gap
    };
    const Case cases[] = {
        // 0, 10; nothing starts with 11.
        {"gap at the end", {(1u << 27) | 0, (2u << 27) | 2}, {0x2C}, 3},        // 0 0 10 11 00
        // 00, 10; nothing starts with 01 or 11.
        {"gap between codes", {(2u << 27) | 0, (2u << 27) | 2}, {0x84}, 2},     // 10 00 01 00
        // 0, 1000, 1001: the root entry 10 has a sub-table in which nothing
        // starts with 1010 or 1011.
        {"gap in a sub-table", {(1u << 27) | 0, (4u << 27) | 8, (4u << 27) | 9}, {0x4A, 0x80}, 3}, // 0 1001 0 1010
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FHuffman codec(4);
        codec.BuildTable(c.table.data(), static_cast<unsigned int>(c.table.size()));
        unsigned char out[16];
        unsigned int consumed = 0, written = 0;
        codec.DecodeStart();
        std::vector<unsigned char> stream = c.stream;
        stream.resize(stream.size() + 8, 0); // real bits behind the gap, so that it is not taken as padding
        ExpectHuffmanError(
            [&] { codec.Decode(stream.data(), static_cast<unsigned int>(stream.size()), consumed, out, 16, written); },
            "Decode() invalid code in bit stream");
        EXPECT_EQ(written, c.validSymbols);
    }
}

} // namespace
