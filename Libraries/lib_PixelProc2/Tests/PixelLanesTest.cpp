// The lanes' building blocks of the AVX2 forms: rows taken apart into
// channels (32 or 16 bits a value) and put together again eight pixels at
// a time, and table entries
// read lane by lane, against the plain element-by-element meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PixelLanes.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

#if LV_PIXEL_AVX2
namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

// Widths with no, one and several whole eights and a rest.
constexpr int kWidths[] = {0, 1, 7, 8, 9, 16, 23, 301};
constexpr int32_t kUntouched = 0x5A5A5A5A;

TEST(PixelLanes, SplitAndJoinMoveEveryChannelAndNothingElse)
{
    if (!UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    for (const int cols : kWidths)
    {
        SCOPED_TRACE(cols);
        Image48S row(cols + 1, 1);
        lvtest::FillRandom(row, -32768, 32767, unsigned(cols) + 3);
        const FPixelClass48SRGB* pixels = row.Row(0);
        // Split into 32-bit and into 16-bit values, each plane one value
        // longer than the row: that value must stay.
        const auto split = [&](auto untouched, auto& r, auto& g, auto& b) {
            r.assign(cols + 1, untouched);
            g.assign(cols + 1, untouched);
            b.assign(cols + 1, untouched);
            Lanes::Split(pixels, cols, r.data(), g.data(), b.data());
            for (int i = 0; i < cols; ++i)
            {
                ASSERT_EQ(r[i], pixels[i].R) << i;
                ASSERT_EQ(g[i], pixels[i].G) << i;
                ASSERT_EQ(b[i], pixels[i].B) << i;
            }
            EXPECT_EQ(r[cols], untouched);
            EXPECT_EQ(g[cols], untouched);
            EXPECT_EQ(b[cols], untouched);
        };
        std::vector<int32_t> r, g, b;
        ASSERT_NO_FATAL_FAILURE(split(kUntouched, r, g, b));
        std::vector<int16_t> rs, gs, bs;
        ASSERT_NO_FATAL_FAILURE(split(int16_t{0x5A5A}, rs, gs, bs));

        // Joined back from 32-bit lanes and from 16-bit values; the pixel
        // after the row keeps its value.
        const FPixelClass48SRGB after = Px(1234, -4321, 77);
        std::vector<FPixelClass48SRGB> narrow(cols + 1, after), wide(cols + 1, after);
        Lanes::JoinNarrow(narrow.data(), cols, r.data(), g.data(), b.data());
        std::vector<int16_t> r16(r.begin(), r.end()), g16(g.begin(), g.end()), b16(b.begin(), b.end());
        Lanes::Join(wide.data(), cols, r16.data(), g16.data(), b16.data());
        for (int i = 0; i < cols; ++i)
        {
            ASSERT_TRUE(lvtest::SamePixels({narrow[i]}, {pixels[i]})) << i;
            ASSERT_TRUE(lvtest::SamePixels({wide[i]}, {pixels[i]})) << i;
        }
        EXPECT_TRUE(lvtest::SamePixels({narrow[cols]}, {after}));
        EXPECT_TRUE(lvtest::SamePixels({wide[cols]}, {after}));
    }
}

// The entries of eight indexes through the 8-lane and the 4-lane forms.
template <class T>
LV_TARGET_AVX2 void LoadEight(const T* base, const int32_t* indexes, int32_t (&lanes)[8], int32_t (&four)[4])
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), Lanes::LoadEntries<T>(base, index));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(four), Lanes::LoadEntries<T>(base, _mm256_castsi256_si128(index)));
}

template <class T>
void ExpectEntries(const T* base, const std::vector<int32_t>& indexes)
{
    for (std::size_t at = 0; at + 8 <= indexes.size(); at += 8)
    {
        int32_t lanes[8], four[4];
        LoadEight(base, indexes.data() + at, lanes, four);
        for (int k = 0; k < 8; ++k)
        {
            ASSERT_EQ(lanes[k], Lanes::EntryBits(base[indexes[at + k]])) << at + k;
            if (k < 4)
            {
                ASSERT_EQ(four[k], lanes[k]) << at + k;
            }
        }
    }
}

TEST(PixelLanes, LoadEntriesReadTheNamedEntriesExtendedByTheirType)
{
    if (!UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    // 16-bit entries signed and not (the sign is extended only for the
    // signed ones), 32-bit ones, floats; indexes at both ends and below the
    // base, which lies in the middle of the table.
    constexpr int kEntries = 1001;
    constexpr int kBase = 500;
    std::vector<int32_t> indexes;
    for (int i = -kBase; i <= kEntries - 1 - kBase; i += 37)
        indexes.push_back(i);
    for (int i : {-kBase, kEntries - 1 - kBase, 0, 1, -1, 499, -499, 2})
        indexes.push_back(i);
    while (indexes.size() % 8 != 0)
        indexes.push_back(kEntries - 1 - kBase);

    std::vector<int16_t> shorts(kEntries);
    std::vector<uint16_t> words(kEntries);
    std::vector<int32_t> ints(kEntries);
    std::vector<float> floats(kEntries);
    for (int i = 0; i < kEntries; ++i)
    {
        shorts[i] = static_cast<int16_t>(i * 97 - 40000);
        words[i] = static_cast<uint16_t>(65535 - i * 61);
        ints[i] = i * 123457 - 60000000;
        floats[i] = static_cast<float>(i) * -0.37f + 1e-3f;
    }
    ExpectEntries(shorts.data() + kBase, indexes);
    ExpectEntries(words.data() + kBase, indexes);
    ExpectEntries(ints.data() + kBase, indexes);
    ExpectEntries(floats.data() + kBase, indexes);
    // Sign or zero extension, as the 32-bit lanes show it.
    EXPECT_EQ(Lanes::EntryBits(int16_t(-2)), -2);
    EXPECT_EQ(Lanes::EntryBits(uint16_t(65534)), 65534);
}
} // namespace
#endif
