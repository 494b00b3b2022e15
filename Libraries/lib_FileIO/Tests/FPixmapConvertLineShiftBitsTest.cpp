/*
 * Checks the library's row converters between packed pixel classes. A Converter erases the types
 * of one source and destination pair, so the pairs unpacked from FPixmapLineConversions and the
 * hand-computed Cases can share one runner, RunConversion, and be matched by key. One test
 * requires both lists to hold the same pairs, so a pair added to the library's list fails here
 * until it gets a case. The remaining tests call the converters on typed vectors to check bit
 * rules over whole value ranges, byte order in memory and agreement between classes.
 */
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <typeindex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ImageIO.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// The memory image of a row of pixels.
template <class C>
Bytes Row(std::initializer_list<C> pixels)
{
    // Pixels are copied as raw memory, so this relies on the classes having no padding: two 24RGB
    // pixels must give 6 bytes.
    Bytes bytes(pixels.size() * sizeof(C));
    std::memcpy(bytes.data(), pixels.begin(), bytes.size());
    return bytes;
}

using PairKey = std::pair<std::type_index, std::type_index>;

// One conversion pair with its types erased, so that a table can hold them all.
struct Converter
{
    // Source type first, destination second; the coverage test compares these keys.
    PairKey key;
    size_t sourceSize;
    size_t destinationSize;
    // A plain function pointer suffices because the lambda behind it captures nothing. The
    // pointers passed in must refer to pixels of the types named in `key`.
    void (*convert)(int count, const void* src, void* dst);
};

// The casts inside the lambda restore the erased types, so which FPixmapConvertLineShiftBits runs
// is settled at compile time for each pair.
template <class Src, class Dst>
Converter MakeConverter()
{
    return {PairKey(typeid(Src), typeid(Dst)), sizeof(Src), sizeof(Dst), [](int count, const void* src, void* dst) {
                FPixmapConvertLineShiftBits(count, static_cast<const Src*>(src), static_cast<Dst*>(dst));
            }};
}

// The tuple pointer exists to let the compiler deduce Pairs and is never read, which is why the
// caller can pass null.
template <class... Pairs>
std::vector<Converter> MakeAll(std::tuple<Pairs...>*)
{
    return {MakeConverter<typename Pairs::Source, typename Pairs::Destination>()...};
}

// Every pair the library offers.
std::vector<Converter> AllConverters()
{
    return MakeAll(static_cast<FPixmapLineConversions*>(nullptr));
}

// Prefill that makes a byte the converter did not write recognisable.
constexpr uint8_t kUntouched = 0xCD;
// Wider than the largest pixel used here (6 bytes for 48 bits), so one whole pixel too many still
// lands inside the checked bytes.
constexpr size_t kGuard = 8;

// Converts `source` into a buffer prefilled with kUntouched that starts
// `offset` bytes into its allocation (pixel classes are packed, so any address
// is valid) and has kGuard spare bytes behind the row. Returns the row and
// checks that nothing behind it was written.
Bytes RunConversion(const Converter& c, const Bytes& source, size_t offset)
{
    // The division expects whole pixels; 6 bytes of 24RGB give a count of 2.
    const int count = static_cast<int>(source.size() / c.sourceSize);
    // The source is shifted by the same offset as the destination, so offset 1 tests unaligned
    // reads as well as unaligned writes.
    Bytes src(offset + source.size());
    std::memcpy(src.data() + offset, source.data(), source.size());
    // Two 48RGB pixels at offset 1 take 1 + 12 + 8 = 21 bytes.
    Bytes dst(offset + count * c.destinationSize + kGuard, kUntouched);
    c.convert(count, src.data() + offset, dst.data() + offset);
    for (size_t i = dst.size() - kGuard; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], kUntouched) << "byte " << i - offset << " behind the row was written";
    // Cuts off the leading offset and the guard, so runs at different offsets compare with the
    // same expected bytes.
    return Bytes(dst.begin() + offset, dst.end() - kGuard);
}

// Src and Dst are named by the caller, as the destination cannot be deduced from the pixels.
template <class Src, class Dst>
Bytes Convert(std::initializer_list<Src> pixels)
{
    return RunConversion(MakeConverter<Src, Dst>(), Row(pixels), 0);
}

// `expected` must hold as many pixels as `source`, in the destination's size; the test asserts
// this before converting.
struct Case
{
    const char* name;
    Converter converter;
    Bytes source;
    Bytes expected;
};

// Hand-computed pixels for every pair, with values whose bits show shifts,
// channel order, alpha and the packed layouts.
std::vector<Case> Cases()
{
    using P24 = FPixelClass24RGB;
    using P48 = FPixelClass48RGB;
    using PA = FPixelClass32ARGB;
    using PL = FPixelClass30RGBL;
    // Widening shifts left by 8, so 255 becomes 65280 and not 65535; narrowing drops the low byte,
    // so 256 becomes 1 and 255 becomes 0. The 30RGBL word keeps the three high bytes and packs 3,
    // 3 and 2 further bits into its low byte: 0x1234, 0xABCD, 0x5678 leave 1, 6 and 1, and 1 << 5
    // | 6 << 2 | 1 is 0x39. Signed channels keep their bits, so 40000 reads as -25536. Expected
    // values given as Bytes also fix the order in memory.
    return {
        {"24RGB->48RGB", MakeConverter<P24, P48>(), Row<P24>({{255, 128, 0}, {1, 2, 3}}),
         Row<P48>({{65280, 32768, 0}, {0x0100, 0x0200, 0x0300}})},
        {"24RGB->24RGB", MakeConverter<P24, P24>(), Row<P24>({{255, 128, 0}, {1, 2, 3}}), Row<P24>({{255, 128, 0}, {1, 2, 3}})},
        {"48RGB->48RGB", MakeConverter<P48, P48>(), Row<P48>({{0xFFFF, 0x8000, 0x0040}, {1, 2, 3}}),
         Row<P48>({{0xFFFF, 0x8000, 0x0040}, {1, 2, 3}})},
        {"48RGB->24RGB", MakeConverter<P48, P24>(), Row<P48>({{65535, 256, 255}, {0x12FF, 0xAB00, 0x5678}}),
         Row<P24>({{255, 1, 0}, {0x12, 0xAB, 0x56}})},
        {"32ARGB->48RGB", MakeConverter<PA, P48>(), Row<PA>({{0x7F, 255, 128, 0}, {0, 1, 2, 3}}),
         Row<P48>({{65280, 32768, 0}, {0x0100, 0x0200, 0x0300}})},
        {"32ARGB->24RGB", MakeConverter<PA, P24>(), Row<PA>({{0x7F, 255, 128, 0}, {0xFF, 1, 2, 3}}),
         Row<P24>({{255, 128, 0}, {1, 2, 3}})},
        {"48RGB->30RGBL", MakeConverter<P48, PL>(), Row<P48>({{0xFFFF, 0x8000, 0x0040}, {0x1234, 0xABCD, 0x5678}}),
         Row<PL>({{0xFF8000E1}, {0x12AB5639}})},
        {"32ARGB->30RGBL", MakeConverter<PA, PL>(), Row<PA>({{0x7F, 0x12, 0xAB, 0x56}, {0xFF, 0xFF, 0xFF, 0xFF}}),
         Row<PL>({{0x12AB5600}, {0xFFFFFF00}})},
        {"24RGB->30RGBL", MakeConverter<P24, PL>(), Row<P24>({{0x12, 0xAB, 0x56}, {0xFF, 0xFF, 0xFF}}),
         Row<PL>({{0x12AB5600}, {0xFFFFFF00}})},
        {"30RGBL->32ARGB", MakeConverter<PL, PA>(), Row<PL>({{0x12AB5639}, {0x00000000}}),
         Row<PA>({{255, 0x12, 0xAB, 0x56}, {255, 0, 0, 0}})},
        {"30RGBL->48RGB", MakeConverter<PL, P48>(), Row<PL>({{0xFF8000E1}, {0x12AB5639}, {0xFFFFFFFF}}),
         Row<P48>({{0xFFE0, 0x8000, 0x0040}, {0x1220, 0xABC0, 0x5640}, {0xFFE0, 0xFFE0, 0xFFC0}})},
        {"30RGBL->30RGBL", MakeConverter<PL, PL>(), Row<PL>({{0xFF8000E1}, {0x12AB5639}}), Row<PL>({{0xFF8000E1}, {0x12AB5639}})},
        {"30RGBL->24RGB", MakeConverter<PL, P24>(), Row<PL>({{0x12AB5639}, {0xFF8000E1}}),
         Row<P24>({{0x12, 0xAB, 0x56}, {0xFF, 0x80, 0x00}})},
        {"48RGB->32RGBA", MakeConverter<P48, FPixelClass32RGBA>(), Row<P48>({{0x12FF, 0xAB00, 0x5678}}),
         Row<FPixelClass32RGBA>({{0x12, 0xAB, 0x56, 255}})},
        {"48RGB->32ABGR", MakeConverter<P48, FPixelClass32ABGR>(), Row<P48>({{0x12FF, 0xAB00, 0x5678}}),
         Bytes{255, 0x56, 0xAB, 0x12}},
        {"48RGB->32ARGB", MakeConverter<P48, PA>(), Row<P48>({{0x12FF, 0xAB00, 0x5678}}), Bytes{255, 0x12, 0xAB, 0x56}},
        {"24RGB->32ARGB", MakeConverter<P24, PA>(), Row<P24>({{0x12, 0xAB, 0x56}, {0, 0, 0}}),
         Bytes{255, 0x12, 0xAB, 0x56, 255, 0, 0, 0}},
        {"48RGB->32BGRA", MakeConverter<P48, FPixelClass32BGRA>(), Row<P48>({{0x12FF, 0xAB00, 0x5678}}),
         Bytes{0x56, 0xAB, 0x12, 255}},
        {"48RGB->48BGR", MakeConverter<P48, FPixelClass48BGR>(), Row<P48>({{0x1234, 0xABCD, 0x5678}}),
         Bytes{0x78, 0x56, 0xCD, 0xAB, 0x34, 0x12}},
        {"48RGB->48SRGB", MakeConverter<P48, FPixelClass48SRGB>(), Row<P48>({{40000, 0x8000, 0x7FFF}, {0xFFFF, 0, 1}}),
         Row<FPixelClass48SRGB>({{-25536, -32768, 32767}, {-1, 0, 1}})},
        {"48RGB->24BGR", MakeConverter<P48, FPixelClass24BGR>(), Row<P48>({{0x12FF, 0xAB00, 0x5678}}), Bytes{0x56, 0xAB, 0x12}},
        {"48RGB->30RGB", MakeConverter<P48, FPixelClass30RGB>(), Row<P48>({{0xFFFF, 0x8000, 0x0040}, {0x1234, 0xABCD, 0x5678}}),
         // second pixel: blue 0x5678 >> 6 = 0x159, green 0xABCD >> 5 = 0x55E,
         // red 0x1234 >> 5 = 0x091: 0x159 << 22 | 0x55E << 11 | 0x091 = 0x566AF091
         Bytes{0x00, 0x60, 0x07, 0xFF, 0x56, 0x6A, 0xF0, 0x91}},
        {"48RGB->30BGRL", MakeConverter<P48, FPixelClass30BGRL>(), Row<P48>({{0xFFFF, 0x8000, 0x0040}, {0x1234, 0xABCD, 0x5678}}),
         Row<FPixelClass30BGRL>({{0x0080FFE1}, {0x56AB1239}})},
        {"30RGBL->48BGR", MakeConverter<PL, FPixelClass48BGR>(), Row<PL>({{0x12AB5639}}),
         Row<FPixelClass48BGR>({{0x5640, 0xABC0, 0x1220}})},
    };
}
} // namespace

TEST(FPixmapConvertLineShiftBitsTest, HandComputedPixelsOfEveryPair)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        // Asserted rather than expected, because a partial pixel would make the count and the
        // comparison below meaningless.
        ASSERT_EQ(c.source.size() % c.converter.sourceSize, 0u);
        ASSERT_EQ(c.expected.size(), c.source.size() / c.converter.sourceSize * c.converter.destinationSize);
        // Aligned rows, and rows at an odd address as they occur inside
        // packed file buffers.
        for (size_t offset : {0, 1})
            EXPECT_EQ(RunConversion(c.converter, c.source, offset), c.expected) << "offset " << offset;
    }
}

// insert().second is false for a key already in the set, so duplicates are caught while the sets
// are filled. Comparing the sets afterwards catches a library pair without a case as well as a
// case without a library pair.
TEST(FPixmapConvertLineShiftBitsTest, TableCoversEveryPairOnce)
{
    std::set<PairKey> listed, tested;
    for (const Converter& c : AllConverters())
        EXPECT_TRUE(listed.insert(c.key).second) << "pair listed twice";
    for (const Case& c : Cases())
        EXPECT_TRUE(tested.insert(c.converter.key).second) << c.name << " tested twice";
    EXPECT_EQ(tested, listed);
}

TEST(FPixmapConvertLineShiftBitsTest, CountOfZeroOrLessWritesNothing)
{
    for (const Converter& c : AllConverters())
    {
        // Source and destination have room for four real pixels, so a converter that ignored the
        // count would change the prefill instead of running off a buffer at once.
        const Bytes src(4 * c.sourceSize, 0x5A);
        for (int count : {0, -1})
        {
            Bytes dst(4 * c.destinationSize, kUntouched);
            c.convert(count, src.data(), dst.data());
            EXPECT_EQ(dst, Bytes(4 * c.destinationSize, kUntouched)) << "count " << count;
        }
        // With a count of zero the pointers must not be touched, so null is accepted for both.
        c.convert(0, nullptr, nullptr);
    }
}

// The packed 30RGBL word in memory: byte 0 the extra low bits, bytes 1, 2, 3
// blue, green and red as 8-bit values.
TEST(FPixmapConvertLineShiftBitsTest, PackedWordByteOrderInMemory)
{
    // The word is 0xFF8000E1 and its lowest byte comes first in memory. The outer parentheses keep
    // the commas of the template arguments from splitting the macro's arguments.
    EXPECT_EQ((Convert<FPixelClass48RGB, FPixelClass30RGBL>({{0xFFFF, 0x8000, 0x0040}})),
              (Bytes{0xE1, 0x00, 0x80, 0xFF}));
    // Red and blue trade places in the upper bytes, but the low byte stays 0xE1: its bit groups
    // keep the order red, green, blue.
    EXPECT_EQ((Convert<FPixelClass48RGB, FPixelClass30BGRL>({{0xFFFF, 0x8000, 0x0040}})),
              (Bytes{0xE1, 0xFF, 0x80, 0x00}));
}

// Sweeps of every channel value: the 16-bit rules hold for all values, not
// only for the hand-picked ones.
TEST(FPixmapConvertLineShiftBitsTest, EveryChannelValueFollowsTheShiftRules)
{
    constexpr int kValues = 65536;
    // Each channel runs through all 65536 values once, in a different order, so a mix-up of
    // channels shows: v = 1 gives 1, 0xA5A4 and 65534.
    std::vector<FPixelClass48RGB> wide(kValues);
    for (int v = 0; v < kValues; ++v)
        wide[v] = {uint16_t(v), uint16_t(v ^ 0xA5A5), uint16_t(65535 - v)};

    std::vector<FPixelClass24RGB> narrow(kValues);
    FPixmapConvertLineShiftBits(kValues, wide.data(), narrow.data());
    // `packed` feeds the two conversions after it, so it has to be filled before them.
    std::vector<FPixelClass30RGBL> packed(kValues);
    FPixmapConvertLineShiftBits(kValues, wide.data(), packed.data());
    std::vector<FPixelClass48RGB> unpacked(kValues);
    FPixmapConvertLineShiftBits(kValues, packed.data(), unpacked.data());
    std::vector<FPixelClass24RGB> packedToNarrow(kValues);
    FPixmapConvertLineShiftBits(kValues, packed.data(), packedToNarrow.data());
    std::vector<FPixelClass30RGB> bigEndian(kValues);
    FPixmapConvertLineShiftBits(kValues, wide.data(), bigEndian.data());

    // Stops the sweep after five mismatches, so that one wrong rule does not print thousands of
    // messages.
    int failures = 0;
    for (int v = 0; v < kValues && failures < 5; ++v)
    {
        const FPixelClass48RGB& w = wide[v];
        const bool narrowOk = narrow[v].R == w.R >> 8 && narrow[v].G == w.G >> 8 && narrow[v].B == w.B >> 8;
        // 11 bits of red and green, 10 of blue survive the packed class.
        const bool roundTripOk = unpacked[v].R == (w.R & 0xFFE0) && unpacked[v].G == (w.G & 0xFFE0) &&
                                 unpacked[v].B == (w.B & 0xFFC0);
        // Going through the packed word must give the same 8-bit pixel as narrowing directly,
        // since its upper three bytes are the high bytes of the channels.
        const bool highBytesOk = packedToNarrow[v].R == narrow[v].R && packedToNarrow[v].G == narrow[v].G &&
                                 packedToNarrow[v].B == narrow[v].B;
        // Assembles the word with byte 0 as the most significant, independent of the host's byte
        // order. Blue then sits in bits 22 to 31, green in 11 to 21 and red in 0 to 10.
        const uint32_t word = uint32_t(bigEndian[v].Byte[0]) << 24 | uint32_t(bigEndian[v].Byte[1]) << 16 |
                              uint32_t(bigEndian[v].Byte[2]) << 8 | bigEndian[v].Byte[3];
        const bool bigEndianOk = (word >> 22) == uint32_t(w.B >> 6) && ((word >> 11) & 0x7FF) == uint32_t(w.G >> 5) &&
                                 (word & 0x7FF) == uint32_t(w.R >> 5);
        if (!(narrowOk && roundTripOk && highBytesOk && bigEndianOk))
        {
            ++failures;
            ADD_FAILURE() << "value " << v << ": narrow " << narrowOk << ", round trip " << roundTripOk
                          << ", high bytes " << highBytesOk << ", 30RGB " << bigEndianOk;
        }
    }

    // Widening and narrowing again must lose nothing: 200 becomes 51200 and then 200.
    for (int v = 0; v < 256; ++v)
    {
        const FPixelClass24RGB in{uint8_t(v), uint8_t(255 - v), uint8_t(v ^ 0x5A)};
        FPixelClass48RGB mid{};
        FPixmapConvertLineShiftBits(1, &in, &mid);
        ASSERT_EQ(mid.R, v << 8);
        ASSERT_EQ(mid.G, (255 - v) << 8);
        FPixelClass24RGB out{};
        FPixmapConvertLineShiftBits(1, &mid, &out);
        // Compares the whole pixel, which also covers blue, left out of the checks on `mid`.
        ASSERT_EQ(0, std::memcmp(&in, &out, sizeof in)) << "value " << v;
    }
}

// The two byte orders of the same packed pixel differ only in where red and
// blue go.
TEST(FPixmapConvertLineShiftBitsTest, ReorderedClassesAgreeWithTheirRgbCounterparts)
{
    // The third pixel has values only below bit 8: its packed word is 0x000000E3, so a converter
    // that dropped or reordered the low bits would show.
    const std::vector<FPixelClass48RGB> wide{{0x1234, 0xABCD, 0x5678}, {0xFFFF, 0x0000, 0x8040}, {0x00E0, 0x001C, 0x00C0}};
    const int n = static_cast<int>(wide.size());
    std::vector<FPixelClass30RGBL> rgbl(n);
    std::vector<FPixelClass30BGRL> bgrl(n);
    FPixmapConvertLineShiftBits(n, wide.data(), rgbl.data());
    FPixmapConvertLineShiftBits(n, wide.data(), bgrl.data());
    std::vector<FPixelClass48RGB> rgb(n);
    std::vector<FPixelClass48BGR> bgr(n);
    FPixmapConvertLineShiftBits(n, rgbl.data(), rgb.data());
    FPixmapConvertLineShiftBits(n, rgbl.data(), bgr.data());
    for (int i = 0; i < n; ++i)
    {
        const uint32_t w = rgbl[i].W;
        // Swaps the top byte with the second lowest and leaves the other two: 0x12AB5639 becomes
        // 0x56AB1239.
        EXPECT_EQ(bgrl[i].W, (w & 0x00FF00FFu) | ((w & 0xFF000000u) >> 16) | ((w & 0x0000FF00u) << 16)) << i;
        // Compared by channel name, so the values must agree although the two classes store them
        // in opposite order.
        EXPECT_EQ(bgr[i].R, rgb[i].R) << i;
        EXPECT_EQ(bgr[i].G, rgb[i].G) << i;
        EXPECT_EQ(bgr[i].B, rgb[i].B) << i;
    }
}
