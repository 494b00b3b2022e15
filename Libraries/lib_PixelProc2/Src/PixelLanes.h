// Building blocks of the AVX2 forms of the pixel passes (see PixelSimd.h):
// rows taken apart into one array of 32-bit values per channel ("lanes"),
// table look-ups on such arrays, and rows put together again. Every function
// here runs only when UseAvx2Kernels() is true; on other hosts they are not
// built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FPixmap.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>

#include <array>
#include <bit>
#include <type_traits>
#endif

#if LV_PIXEL_AVX2
namespace FPixelProc2::Lanes
{
// r[i], g[i], b[i] = the channels of row[i].
LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, int cols, int32_t* r, int32_t* g, int32_t* b);
// The same into 16-bit values.
LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, int cols, int16_t* r, int16_t* g, int16_t* b);
// row[i] = (r[i], g[i], b[i]).
LV_TARGET_AVX2 void Join(FPixelClass48SRGB* row, int cols, const int16_t* r, const int16_t* g, const int16_t* b);
// The same from lanes already within the 16-bit range.
LV_TARGET_AVX2 void JoinNarrow(FPixelClass48SRGB* row, int cols, const int32_t* r, const int32_t* g,
                               const int32_t* b);

// Asks the processor to bring `bytes` bytes from `begin` on into its cache
// (a hint: nothing is read, no address faults), so that the next piece of a
// row arrives while this one is computed.
LV_TARGET_AVX2 void Prefetch(const void* begin, std::size_t bytes);

// e = table[clamp(in[i] − minus[i], low, high) AND mask] for a table of at
// least 2 entries, mask = entries − 1 (minus may be null); out[i] = e, or
// in[i] − e with `subtract`. The look-up reads only entries of the table.
LV_TARGET_AVX2 void Lookup(const short* table, uint32_t mask, int32_t low, int32_t high, const int32_t* in,
                           const int32_t* minus, bool subtract, int32_t* out, int count);

// Eight pixels of three 16-bit channels fill three 16-byte blocks: value
// s = 3·pixel + channel sits in block s / 8 at position s mod 8. Each
// position of the blocks holds a given channel in exactly one block (block
// 2·(channel − position) mod 3), so one 16-bit blend per block puts a
// channel's eight values together out of order, and one byte shuffle orders
// them; joining runs the same steps backwards.
constexpr int PixelBlockOf(int channel, int position)
{
    return ((2 * (channel - position)) % 3 + 3) % 3;
}

// The blend mask taking, for each position, the block `block` where it
// holds `channel`.
constexpr int PixelBlendMask(int channel, int block)
{
    int bits = 0;
    for (int q = 0; q < 8; ++q)
        bits |= PixelBlockOf(channel, q) == block ? 1 << q : 0;
    return bits;
}

// Pixel index of the channel value at a position of the blended blocks.
constexpr int PixelAtPosition(int channel, int position)
{
    return (8 * PixelBlockOf(channel, position) + position - channel) / 3;
}

struct PixelShuffles
{
    // split[c]: pixel order from position order; join[c]: the reverse.
    std::array<std::array<int8_t, 16>, 3> split{};
    std::array<std::array<int8_t, 16>, 3> join{};

    constexpr PixelShuffles()
    {
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 8; ++q)
            {
                const int e = PixelAtPosition(c, q);
                split[c][2 * e] = static_cast<int8_t>(2 * q);
                split[c][2 * e + 1] = static_cast<int8_t>(2 * q + 1);
                join[c][2 * q] = static_cast<int8_t>(2 * e);
                join[c][2 * q + 1] = static_cast<int8_t>(2 * e + 1);
            }
    }
};
inline constexpr PixelShuffles kPixelShuffles;

LV_TARGET_AVX2 inline __m128i PixelShuffleMask(const std::array<int8_t, 16>& bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// The eight 16-bit values of one channel, in pixel order.
template <int kChannel>
LV_TARGET_AVX2 inline __m128i ShortChannel(const __m128i (&block)[3])
{
    constexpr int kFromBlock1 = PixelBlendMask(kChannel, 1);
    constexpr int kFromBlock2 = PixelBlendMask(kChannel, 2);
    const __m128i mixed = _mm_blend_epi16(_mm_blend_epi16(block[0], block[1], kFromBlock1), block[2], kFromBlock2);
    return _mm_shuffle_epi8(mixed, PixelShuffleMask(kPixelShuffles.split[kChannel]));
}

// The channels of eight pixels as they are, 16 bits a value.
LV_TARGET_AVX2 inline void SplitEightShort(const FPixelClass48SRGB* pixels, __m128i (&channels)[3])
{
    const __m128i* at = reinterpret_cast<const __m128i*>(pixels);
    const __m128i block[3] = {_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2)};
    channels[0] = ShortChannel<0>(block);
    channels[1] = ShortChannel<1>(block);
    channels[2] = ShortChannel<2>(block);
}

// The sixteen 16-bit values of one channel of sixteen pixels, whose blocks
// hold pixels 0 .. 7 in their low 128-bit halves and 8 .. 15 in their high
// ones: ShortChannel on both halves at once.
template <int kChannel>
LV_TARGET_AVX2 inline __m256i ShortChannelSixteen(const __m256i (&block)[3])
{
    constexpr int kFromBlock1 = PixelBlendMask(kChannel, 1);
    constexpr int kFromBlock2 = PixelBlendMask(kChannel, 2);
    const __m256i mixed =
        _mm256_blend_epi16(_mm256_blend_epi16(block[0], block[1], kFromBlock1), block[2], kFromBlock2);
    const __m128i mask = PixelShuffleMask(kPixelShuffles.split[kChannel]);
    return _mm256_shuffle_epi8(mixed, _mm256_set_m128i(mask, mask));
}

// The channels of sixteen pixels as they are, 16 bits a value, in pixel
// order.
LV_TARGET_AVX2 inline void SplitSixteenShort(const FPixelClass48SRGB* pixels, __m256i (&channels)[3])
{
    const __m128i* at = reinterpret_cast<const __m128i*>(pixels);
    const __m256i block[3] = {_mm256_loadu2_m128i(at + 3, at), _mm256_loadu2_m128i(at + 4, at + 1),
                              _mm256_loadu2_m128i(at + 5, at + 2)};
    channels[0] = ShortChannelSixteen<0>(block);
    channels[1] = ShortChannelSixteen<1>(block);
    channels[2] = ShortChannelSixteen<2>(block);
}

// The channels of eight pixels, sign-extended to 32 bits.
LV_TARGET_AVX2 inline void SplitEight(const FPixelClass48SRGB* pixels, __m256i (&channels)[3])
{
    __m128i shorts[3];
    SplitEightShort(pixels, shorts);
    for (int c = 0; c < 3; ++c)
        channels[c] = _mm256_cvtepi16_epi32(shorts[c]);
}

// Block kBlock of eight pixels from the shuffled channels: at each position
// the channel that belongs there.
template <int kBlock>
LV_TARGET_AVX2 inline __m128i JoinBlock(__m128i red, __m128i green, __m128i blue)
{
    constexpr int kGreen = PixelBlendMask(1, kBlock);
    constexpr int kBlue = PixelBlendMask(2, kBlock);
    return _mm_blend_epi16(_mm_blend_epi16(red, green, kGreen), blue, kBlue);
}

// Eight pixels from their channels' 16-bit values, each channel already
// shuffled into position order (the join masks of kPixelShuffles).
LV_TARGET_AVX2 inline void JoinEightShuffled(FPixelClass48SRGB* pixels, __m128i red, __m128i green, __m128i blue)
{
    __m128i* at = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(at, JoinBlock<0>(red, green, blue));
    _mm_storeu_si128(at + 1, JoinBlock<1>(red, green, blue));
    _mm_storeu_si128(at + 2, JoinBlock<2>(red, green, blue));
}

// Eight pixels from 32-bit channels, each saturated to 16 bits: signed
// (-32768 .. 32767) or, with kUnsigned, unsigned (0 .. 65535; the pixels
// then hold 16-bit words).
template <bool kUnsigned = false>
LV_TARGET_AVX2 inline void JoinEightSaturated(FPixelClass48SRGB* pixels, const __m256i (&channels)[3])
{
    // Red in the low half, green in the high half, both in pixel order.
    const __m256i packedRedGreen = kUnsigned ? _mm256_packus_epi32(channels[0], channels[1])
                                             : _mm256_packs_epi32(channels[0], channels[1]);
    const __m256i redGreen = _mm256_permute4x64_epi64(packedRedGreen, 0xD8);
    const __m256i shuffledRedGreen = _mm256_shuffle_epi8(
        redGreen, _mm256_set_m128i(PixelShuffleMask(kPixelShuffles.join[1]), PixelShuffleMask(kPixelShuffles.join[0])));
    const __m128i red = _mm256_castsi256_si128(shuffledRedGreen);
    const __m128i green = _mm256_extracti128_si256(shuffledRedGreen, 1);
    const __m128i blueLow = _mm256_castsi256_si128(channels[2]);
    const __m128i blueHigh = _mm256_extracti128_si256(channels[2], 1);
    const __m128i blue = _mm_shuffle_epi8(kUnsigned ? _mm_packus_epi32(blueLow, blueHigh)
                                                    : _mm_packs_epi32(blueLow, blueHigh),
                                          PixelShuffleMask(kPixelShuffles.join[2]));
    JoinEightShuffled(pixels, red, green, blue);
}

// The channels of eight pixels of three 32-bit values (v0, v1, v2 hold
// the 24 values pixel by pixel), each channel in pixel order. A blend of
// the three vectors puts a channel's eight values together out of order,
// one permutation orders them.
LV_TARGET_AVX2 inline void SplitEightFloats(__m256 v0, __m256 v1, __m256 v2, __m256 (&channels)[3])
{
    // Channel 0 lies at positions 0, 3, 6 of v0, 1, 4, 7 of v1 and 2, 5 of
    // v2; channel 1 and 2 one and two positions further on.
    const __m256 c0 = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24);
    const __m256 c1 = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49);
    const __m256 c2 = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92);
    channels[0] = _mm256_permutevar8x32_ps(c0, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    channels[1] = _mm256_permutevar8x32_ps(c1, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    channels[2] = _mm256_permutevar8x32_ps(c2, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

// The 24 values of eight pixels of three 32-bit values from their channels:
// SplitEightFloats run backwards (its blends put each value back in its
// place, its permutations are their own inverses but the second channel's).
LV_TARGET_AVX2 inline void JoinEightFloats(const __m256 (&channels)[3], __m256& v0, __m256& v1, __m256& v2)
{
    const __m256 c0 = _mm256_permutevar8x32_ps(channels[0], _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 c1 = _mm256_permutevar8x32_ps(channels[1], _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
    const __m256 c2 = _mm256_permutevar8x32_ps(channels[2], _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    v0 = _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x92), c2, 0x24);
    v1 = _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x24), c2, 0x49);
    v2 = _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x49), c2, 0x92);
}

// An 8 x 8 block of floats transposed in place: v[k][i] becomes v[i][k].
LV_TARGET_AVX2 inline void Transpose8(__m256 (&v)[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]);
    const __m256 t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]);
    const __m256 t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]);
    const __m256 t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The 32 bits of a table entry, sign-extended from a signed 16-bit entry,
// zero-extended from an unsigned one, a float's own bits.
inline int32_t EntryBits(int32_t v)
{
    return v;
}
inline int32_t EntryBits(int16_t v)
{
    return v;
}
inline int32_t EntryBits(uint16_t v)
{
    return v;
}
inline int32_t EntryBits(float v)
{
    return std::bit_cast<int32_t>(v);
}

// table[index[i]] for eight indexes, each within the table, in 32-bit
// lanes (EntryBits). Eight loads, not the processor's gather: where the
// gather is slowed down by its microcode (the mitigation of a data leak
// through it), as on the processors these passes are timed on, eight
// loads and inserts take a third of its time, and they read exactly the
// entries named, never past a table.
template <class T>
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i LoadEntries(const T* table, __m256i index)
{
    // The indexes are signed, as the gather's are: a table may lie before
    // the base it is reached from.
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const auto i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const auto i23 = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
    const auto i45 = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    const auto i67 = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
    const auto lowOf = [](uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair)); };
    const auto highOf = [](uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair >> 32)); };
    if constexpr (sizeof(T) == 2)
    {
        // 16-bit entries side by side in one 128-bit vector, each insertion
        // reading its entry from the table itself (no load and move of its
        // own), then widened: a quarter fewer operations than 32-bit
        // insertions.
        __m128i r = _mm_cvtsi32_si128(static_cast<uint16_t>(table[lowOf(i01)]));
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[highOf(i01)]), 1);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[lowOf(i23)]), 2);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[highOf(i23)]), 3);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[lowOf(i45)]), 4);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[highOf(i45)]), 5);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[lowOf(i67)]), 6);
        r = _mm_insert_epi16(r, static_cast<uint16_t>(table[highOf(i67)]), 7);
        if constexpr (std::is_signed_v<T>)
            return _mm256_cvtepi16_epi32(r);
        else
            return _mm256_cvtepu16_epi32(r);
    }
    __m128i r0 = _mm_cvtsi32_si128(EntryBits(table[lowOf(i01)]));
    __m128i r1 = _mm_cvtsi32_si128(EntryBits(table[lowOf(i45)]));
    r0 = _mm_insert_epi32(r0, EntryBits(table[highOf(i01)]), 1);
    r1 = _mm_insert_epi32(r1, EntryBits(table[highOf(i45)]), 1);
    r0 = _mm_insert_epi32(r0, EntryBits(table[lowOf(i23)]), 2);
    r1 = _mm_insert_epi32(r1, EntryBits(table[lowOf(i67)]), 2);
    r0 = _mm_insert_epi32(r0, EntryBits(table[highOf(i23)]), 3);
    r1 = _mm_insert_epi32(r1, EntryBits(table[highOf(i67)]), 3);
    return _mm256_set_m128i(r1, r0);
}

// Two neighbouring 32-bit indexes of a stored row, read as one 64-bit word:
// the loops that look up stored indexes are bound by their loads, and a
// shift of the word takes the place of the second index's load.
struct IndexPair
{
    int32_t first;
    int32_t second;
};

LV_TARGET_AVX2 inline __attribute__((always_inline)) IndexPair IndexPairAt(const int32_t* index)
{
    uint64_t bits;
    std::memcpy(&bits, index, sizeof bits);
    return IndexPair{static_cast<int32_t>(static_cast<uint32_t>(bits)),
                     static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

// table[index[i]] for i < 8, the indexes read from memory two at a time,
// each within a table of 16-bit entries (signed or not), in 32-bit lanes.
template <class T>
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i LoadEntriesAt(const T* table, const int32_t* index)
{
    static_assert(sizeof(T) == 2, "16-bit entries");
    const IndexPair i01 = IndexPairAt(index), i23 = IndexPairAt(index + 2);
    const IndexPair i45 = IndexPairAt(index + 4), i67 = IndexPairAt(index + 6);
    __m128i r = _mm_cvtsi32_si128(static_cast<uint16_t>(table[i01.first]));
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i01.second]), 1);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i23.first]), 2);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i23.second]), 3);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i45.first]), 4);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i45.second]), 5);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i67.first]), 6);
    r = _mm_insert_epi16(r, static_cast<uint16_t>(table[i67.second]), 7);
    if constexpr (std::is_signed_v<T>)
        return _mm256_cvtepi16_epi32(r);
    else
        return _mm256_cvtepu16_epi32(r);
}

// The same for a table of floats.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256 LoadEntriesAt(const float* table, const int32_t* index)
{
    const IndexPair i01 = IndexPairAt(index), i23 = IndexPairAt(index + 2);
    const IndexPair i45 = IndexPairAt(index + 4), i67 = IndexPairAt(index + 6);
    __m128 low = _mm_load_ss(table + i01.first);
    low = _mm_insert_ps(low, _mm_load_ss(table + i01.second), 0x10);
    low = _mm_insert_ps(low, _mm_load_ss(table + i23.first), 0x20);
    low = _mm_insert_ps(low, _mm_load_ss(table + i23.second), 0x30);
    __m128 high = _mm_load_ss(table + i45.first);
    high = _mm_insert_ps(high, _mm_load_ss(table + i45.second), 0x10);
    high = _mm_insert_ps(high, _mm_load_ss(table + i67.first), 0x20);
    high = _mm_insert_ps(high, _mm_load_ss(table + i67.second), 0x30);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// The same for four indexes, in the lanes of a 128-bit vector.
template <class T>
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m128i LoadEntries(const T* table, __m128i index)
{
    const auto i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const auto i23 = static_cast<uint64_t>(_mm_extract_epi64(index, 1));
    const auto lowOf = [](uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair)); };
    const auto highOf = [](uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair >> 32)); };
    __m128i r = _mm_cvtsi32_si128(EntryBits(table[lowOf(i01)]));
    r = _mm_insert_epi32(r, EntryBits(table[highOf(i01)]), 1);
    r = _mm_insert_epi32(r, EntryBits(table[lowOf(i23)]), 2);
    return _mm_insert_epi32(r, EntryBits(table[highOf(i23)]), 3);
}

// The same for a table of floats.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256 LoadEntries(const float* table, __m256i index)
{
    return _mm256_castsi256_ps(LoadEntries<float>(table, index));
}

// table[index] for eight indexes of a table of 16-bit entries, signed or
// (kUnsigned) not, each index within the table.
template <bool kUnsigned = false>
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i GatherShort(const void* table, __m256i index)
{
    if constexpr (kUnsigned)
        return LoadEntries(static_cast<const uint16_t*>(table), index);
    else
        return LoadEntries(static_cast<const int16_t*>(table), index);
}

// table[offset + index] for eight indexes, each within 0 .. N − 1 of a table
// of N signed 16-bit entries (offset, in entries, picks a table out of
// several laid end to end).
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i GatherEntry(const short* table, __m256i index,
                                                                         __m256i offset)
{
    return LoadEntries(table, _mm256_add_epi32(index, offset));
}

LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i GatherEntry(const short* table, __m256i index)
{
    return LoadEntries(table, index);
}
} // namespace FPixelProc2::Lanes
#endif
