// The chroma blurs' brightness rescaling: the scalar form against plain
// integer division, and the eight-lane forms against the scalar one over
// dense samples of the operands the blurs hand over, quotients just below
// and above whole numbers, both sides of T = K, dark pixels, and the
// regularisers at the edge of the narrow form's range and beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "ChromaBlurRescale.h"
#include "PixelSimd.h"

namespace
{
using FPixelProc2::ChromaBlurRescale;

constexpr int64_t kPixelSumLimit = 3 * 32768;
constexpr int64_t kMeanSumLimit = 3 * ChromaBlurRescale::kMeanLimit;

// The factor by its definition, with 64-bit integer division.
int64_t DefinedFactor(const ChromaBlurRescale& r, int64_t pixelSum, int64_t meanSum)
{
    const int64_t l = r.Regulariser() + pixelSum;
    const int64_t t = r.K() + meanSum;
    if (l < 0)
        return 0;
    return t > r.K() ? l * 65536 / t : (65536 / r.K()) * l;
}

// One pixel and its mean, each sum split over three channels within their
// ranges.
struct Operands
{
    std::array<int32_t, 3> pixel;
    std::array<int32_t, 3> mean;
};

std::array<int32_t, 3> Split(int64_t sum, int64_t channelLimit, int64_t lowest, std::mt19937& random)
{
    std::array<int32_t, 3> c{};
    int64_t rest = sum;
    for (int ch = 0; ch < 2; ++ch)
    {
        // What the channels after this one can still hold.
        const int64_t others = 2 - ch;
        const int64_t low = std::max(lowest, rest - others * channelLimit);
        const int64_t high = std::min(channelLimit, rest - others * lowest);
        c[ch] = static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random));
        rest -= c[ch];
    }
    c[2] = static_cast<int32_t>(rest);
    return c;
}

Operands Make(int64_t pixelSum, int64_t meanSum, std::mt19937& random)
{
    return Operands{Split(pixelSum, 32767, -32768, random),
                    Split(meanSum, ChromaBlurRescale::kMeanLimit, -ChromaBlurRescale::kMeanLimit, random)};
}

// The passes' rescalings: the blurs' K ratios, regularisers from below 1
// to the largest, both sides of the narrow form's limit of 2^23 for c and,
// with K = 25c/4, for K.
std::vector<ChromaBlurRescale> Rescalings()
{
    std::vector<ChromaBlurRescale> all;
    for (unsigned int c : {0u, 1u, 40u, 400u, 70000u, 1u << 23, (1u << 23) + 1, 0xFFFFFFFFu})
    {
        all.emplace_back(c, 1, 1);
        all.emplace_back(c, 25, 4);
    }
    all.emplace_back(1342177u, 25, 4);
    all.emplace_back(1342178u, 25, 4);
    return all;
}

// Pixel and mean sums of the dense samples of one rescaling: every pixel
// sum on a stride, against means that make T − K every value near 0 and a
// spread of larger ones; quotients just above and below whole numbers.
std::vector<std::pair<int64_t, int64_t>> Sums(const ChromaBlurRescale& r, std::mt19937& random)
{
    std::vector<std::pair<int64_t, int64_t>> sums;
    std::vector<int64_t> meanSums;
    for (int64_t d = -40; d <= 40; ++d)
        meanSums.push_back(d);
    for (int64_t d = 41; d <= kMeanSumLimit; d = d * 5 / 4 + 1)
    {
        meanSums.push_back(d);
        meanSums.push_back(-d);
    }
    meanSums.push_back(kMeanSumLimit);
    meanSums.push_back(-kMeanSumLimit);
    for (const int64_t meanSum : meanSums)
        for (int64_t pixelSum = -kPixelSumLimit; pixelSum <= kPixelSumLimit - 3; pixelSum += 2039)
            sums.emplace_back(pixelSum, meanSum);
    // The darkest pixel that still has L >= 0, and the one below it.
    for (const int64_t pixelSum : {-kPixelSumLimit, -r.Regulariser() - 1, -r.Regulariser(), kPixelSumLimit - 3})
        if (pixelSum >= -kPixelSumLimit)
            for (const int64_t meanSum : meanSums)
                sums.emplace_back(pixelSum, meanSum);

    // 65536 · L / T within a hair of a whole number q: T = floor(65536 L / q)
    // and the next T.
    std::uniform_int_distribution<int64_t> pixelSums(-kPixelSumLimit, kPixelSumLimit - 3);
    std::uniform_int_distribution<int64_t> quotients(1, 1 << 25);
    for (int i = 0; i < 8000; ++i)
    {
        const int64_t pixelSum = pixelSums(random);
        const int64_t l = r.Regulariser() + pixelSum;
        if (l <= 0)
            continue;
        const int64_t t = l * 65536 / quotients(random);
        for (const int64_t next : {t, t + 1})
        {
            const int64_t meanSum = next - r.K();
            if (meanSum > 0 && meanSum <= kMeanSumLimit)
                sums.emplace_back(pixelSum, meanSum);
        }
    }
    return sums;
}

TEST(ChromaBlurRescale, ScalarFactorIsTheDefinedOne)
{
    std::mt19937 random(11);
    for (const ChromaBlurRescale& r : Rescalings())
        for (const auto& [pixelSum, meanSum] : Sums(r, random))
            ASSERT_EQ(r.Factor(pixelSum, meanSum), DefinedFactor(r, pixelSum, meanSum))
                << "c " << r.Regulariser() << ", K " << r.K() << ", sums " << pixelSum << " " << meanSum;
    // The mean scaled with rounding half up, floors below 0.
    EXPECT_EQ(ChromaBlurRescale::Scaled(3, 65536), 3);
    EXPECT_EQ(ChromaBlurRescale::Scaled(1, 32768), 1);
    EXPECT_EQ(ChromaBlurRescale::Scaled(1, 32767), 0);
    EXPECT_EQ(ChromaBlurRescale::Scaled(-1, 32768), 0);
    EXPECT_EQ(ChromaBlurRescale::Scaled(-1, 32769), -1);
}

#if LV_PIXEL_AVX2
// The lanes' results for eight operands: the narrow factors and which lie
// beyond them, and the means the whole rescaling makes.
struct LaneResults
{
    alignas(32) std::array<int32_t, 8> factor;
    alignas(32) std::array<int32_t, 8> beyond;
    alignas(32) std::array<std::array<int32_t, 8>, 3> means;
    // The means of Rescale in two halves (CommonFactor, RescaleWith), and
    // the road CommonFactor found for the eight.
    alignas(32) std::array<std::array<int32_t, 8>, 3> halves;
    ChromaBlurRescale::Lanes::Common common;
};

// Eight operands split into lanes, a register a channel: pixels and means.
LV_TARGET_AVX2 void LoadLanes(const Operands* eight, __m256i (&pc)[3], __m256i (&mc)[3])
{
    alignas(32) int32_t p[3][8], m[3][8];
    for (int i = 0; i < 8; ++i)
        for (int ch = 0; ch < 3; ++ch)
        {
            p[ch][i] = eight[i].pixel[ch];
            m[ch][i] = eight[i].mean[ch];
        }
    for (int ch = 0; ch < 3; ++ch)
    {
        pc[ch] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p[ch]));
        mc[ch] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[ch]));
    }
}

LV_TARGET_AVX2 LaneResults RunLanes(const ChromaBlurRescale::Lanes& lanes, const Operands* eight)
{
    __m256i pc[3], mc[3];
    LoadLanes(eight, pc, mc);
    LaneResults out{};
    const __m256i pixelSum = _mm256_add_epi32(_mm256_add_epi32(pc[0], pc[1]), pc[2]);
    const __m256i meanSum = _mm256_add_epi32(_mm256_add_epi32(mc[0], mc[1]), mc[2]);
    __m256i beyond;
    const __m256i f = lanes.Factor(pixelSum, meanSum, beyond);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.factor.data()), f);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.beyond.data()), beyond);
    __m256i halves[3] = {mc[0], mc[1], mc[2]};
    lanes.Rescale(pc, mc);
    __m256i factor;
    const ChromaBlurRescale::Lanes::Common common = lanes.CommonFactor(pc, halves, factor);
    lanes.RescaleWith(common, factor, pc, halves);
    out.common = common;
    for (int ch = 0; ch < 3; ++ch)
    {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.means[ch].data()), mc[ch]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.halves[ch].data()), halves[ch]);
    }
    return out;
}

TEST(ChromaBlurRescale, LanesGiveTheScalarMeans)
{
    if (!FPixelProc2::UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    std::mt19937 random(5);
    constexpr int64_t kWideLimit = int64_t(1) << 30;
    for (const ChromaBlurRescale& r : Rescalings())
    {
        SCOPED_TRACE(testing::Message() << "c " << r.Regulariser() << ", K " << r.K());
        const ChromaBlurRescale::Lanes lanes(r);
        EXPECT_EQ(lanes.Narrow(), r.Regulariser() <= (1 << 23) && r.K() <= (1 << 23));
        std::vector<Operands> operands;
        for (const auto& [pixelSum, meanSum] : Sums(r, random))
            operands.push_back(Make(pixelSum, meanSum, random));
        // Channels at their limits.
        operands.push_back(Operands{{32767, 32767, 32767}, {1, 0, 0}});
        operands.push_back(Operands{{32767, 32767, 32767}, {-163840, -163840, 163840}});
        operands.push_back(Operands{{32767, 32767, 32767}, {163840, -163840, 1}});
        operands.push_back(Operands{{-32768, -32768, -32768}, {163840, 163840, 163840}});
        // Means at their limits with factors at the largest that one 32-bit
        // product a channel takes, and one above it: 65536 · L / T just
        // above f for the smallest L that reaches f.
        constexpr int32_t kOneProduct = ChromaBlurRescale::Lanes::kOneProductFactor;
        constexpr int32_t kLimit = int32_t(ChromaBlurRescale::kMeanLimit);
        for (const int64_t f : {int64_t(kOneProduct), int64_t(kOneProduct) + 1})
        {
            const int64_t t = r.K() + kLimit;
            const int64_t l = (f * t + 65535) / 65536;
            const int64_t pixelSum = l - r.Regulariser();
            if (l * 65536 / t != f || pixelSum < -kPixelSumLimit || pixelSum > kPixelSumLimit - 3)
                continue;
            for (const std::array<int32_t, 3>& mean : {std::array<int32_t, 3>{kLimit, kLimit, -kLimit},
                                                       std::array<int32_t, 3>{-kLimit, kLimit, kLimit}})
                for (int i = 0; i < 8; ++i)
                    operands.push_back(Operands{Make(pixelSum, 0, random).pixel, mean});
        }
        // Eight lanes take one road when every lane may: the operands in
        // groups of their kind (a dark pixel whose quotient lies within 1
        // of 0, another dark pixel, T <= K, a factor from 2^24, one of at
        // most kOneProductFactor, the rest),
        // so that each kind fills whole groups, then a quarter of them
        // mixed.
        const auto kind = [&r](const Operands& o) {
            const int64_t pixelSum = int64_t(o.pixel[0]) + o.pixel[1] + o.pixel[2];
            const int64_t meanSum = int64_t(o.mean[0]) + o.mean[1] + o.mean[2];
            const int64_t l = r.Regulariser() + pixelSum;
            const int64_t t = r.K() + meanSum;
            if (meanSum <= 0)
                return 2;
            if (l < 0)
                return -l * 65536 < t ? 0 : 1;
            const int64_t f = r.Factor(pixelSum, meanSum);
            return f >= (1 << 24) ? 3 : (f <= ChromaBlurRescale::Lanes::kOneProductFactor ? 4 : 5);
        };
        std::shuffle(operands.begin(), operands.end(), random);
        const std::vector<Operands> mixed(operands.begin(), operands.begin() + std::ptrdiff_t(operands.size() / 4));
        std::vector<std::pair<int, Operands>> kinds;
        for (const Operands& o : operands)
            kinds.emplace_back(kind(o), o);
        std::stable_sort(kinds.begin(), kinds.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < kinds.size(); ++i)
            operands[i] = kinds[i].second;
        operands.insert(operands.end(), mixed.begin(), mixed.end());
        while (operands.size() % 8 != 0)
            operands.push_back(operands.front());

        int narrowLanes = 0;
        for (std::size_t i = 0; i < operands.size(); i += 8)
        {
            const LaneResults lanesOut = RunLanes(lanes, &operands[i]);
            for (int j = 0; j < 8; ++j)
            {
                const Operands& o = operands[i + std::size_t(j)];
                const int64_t pixelSum = int64_t(o.pixel[0]) + o.pixel[1] + o.pixel[2];
                const int64_t meanSum = int64_t(o.mean[0]) + o.mean[1] + o.mean[2];
                const int64_t f = r.Factor(pixelSum, meanSum);
                SCOPED_TRACE(testing::Message() << "sums " << pixelSum << " " << meanSum << ", f " << f);
                if (lanes.Narrow())
                {
                    // Beyond the narrow form only where its factor would
                    // reach 2^24; every other factor exact.
                    if (lanesOut.beyond[j] != 0)
                    {
                        ASSERT_GE(f, 1 << 24);
                    }
                    else
                    {
                        ASSERT_EQ(lanesOut.factor[j], f);
                        ++narrowLanes;
                    }
                }
                for (int ch = 0; ch < 3; ++ch)
                {
                    // Exact, but for means beyond 2^30, which stay beyond it
                    // with their sign: a blur's difference is at its limit.
                    ASSERT_EQ(lanesOut.halves[ch][j], lanesOut.means[ch][j]) << "in two halves, channel " << ch;
                    // One product a channel leaves every mean within 16
                    // bits, where the 5 x 5 blur packs them.
                    if (lanesOut.common == ChromaBlurRescale::Lanes::kCommonSmall)
                    {
                        ASSERT_TRUE(lanesOut.halves[ch][j] >= -32768 && lanesOut.halves[ch][j] <= 32767)
                            << lanesOut.halves[ch][j];
                    }
                    const int64_t m = ChromaBlurRescale::Scaled(o.mean[ch], f);
                    const int64_t got = lanesOut.means[ch][j];
                    if (m >= -kWideLimit && m <= kWideLimit)
                        ASSERT_EQ(got, m) << "channel " << ch;
                    else
                        ASSERT_TRUE(m > 0 ? got >= kWideLimit : got <= -kWideLimit) << m << " " << got;
                }
            }
        }
        if (lanes.Narrow())
        {
            EXPECT_GT(narrowLanes, int(operands.size() / 2));
        }
    }
}

// Rescale<true> (halves false) or the same in its two halves.
LV_TARGET_AVX2 std::array<std::array<int32_t, 8>, 3> RunSmallMeans(const ChromaBlurRescale::Lanes& lanes,
                                                                   const Operands* eight, bool halves)
{
    __m256i pc[3], mc[3];
    LoadLanes(eight, pc, mc);
    if (halves)
    {
        __m256i factor;
        const ChromaBlurRescale::Lanes::Common common = lanes.CommonFactor<true>(pc, mc, factor);
        lanes.RescaleWith<true>(common, factor, pc, mc);
    }
    else
        lanes.Rescale<true>(pc, mc);
    alignas(32) std::array<std::array<int32_t, 8>, 3> out;
    for (int ch = 0; ch < 3; ++ch)
        _mm256_store_si256(reinterpret_cast<__m256i*>(out[ch].data()), mc[ch]);
    return out;
}

TEST(ChromaBlurRescale, SmallMeansLanesGiveTheScalarMeans)
{
    // Means within ±kSmallMeanLimit, as the wide blur hands over: every
    // channel at the limits and spread between, pixels from the darkest to
    // the brightest, so that factors lie below 2^19 (the one-product road),
    // from 2^19 on, and T <= K or L < 0 (the other roads). Eight lanes take
    // one road when every lane may: the operands in groups of their kind,
    // then all of them mixed.
    if (!FPixelProc2::UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    constexpr int32_t kLimit = int32_t(ChromaBlurRescale::kSmallMeanLimit);
    std::mt19937 random(23);
    std::uniform_int_distribution<int32_t> means(-kLimit, kLimit - 1);
    std::uniform_int_distribution<int32_t> pixels(-32768, 32767);
    for (const ChromaBlurRescale& r : Rescalings())
    {
        SCOPED_TRACE(testing::Message() << "c " << r.Regulariser() << ", K " << r.K());
        const ChromaBlurRescale::Lanes lanes(r);
        std::vector<std::pair<int, Operands>> kinds;
        const auto add = [&](const Operands& o) {
            const int64_t pixelSum = int64_t(o.pixel[0]) + o.pixel[1] + o.pixel[2];
            const int64_t meanSum = int64_t(o.mean[0]) + o.mean[1] + o.mean[2];
            const int64_t f = r.Factor(pixelSum, meanSum);
            const int kind = meanSum <= 0 || r.Regulariser() + pixelSum < 0 ? 0 : (f < (1 << 19) ? 1 : 2);
            kinds.emplace_back(kind, o);
        };
        for (const int32_t edge : {-kLimit, kLimit - 1, 0, 1})
            for (const int32_t pixel : {-32768, 0, 1, 100, 4000, 32767})
                add(Operands{{pixel, pixel, pixel}, {edge, edge, edge}});
        for (int i = 0; i < 6000; ++i)
        {
            // Pixels from near their mean to far brighter.
            const std::array<int32_t, 3> mean{means(random), means(random), means(random)};
            const int32_t scale = 1 << std::uniform_int_distribution<int>(0, 14)(random);
            std::array<int32_t, 3> pixel{};
            for (int ch = 0; ch < 3; ++ch)
                pixel[ch] = i % 4 == 0 ? pixels(random)
                                       : std::clamp(mean[ch] * scale + pixels(random) % 64, -32768, 32767);
            add(Operands{pixel, mean});
        }
        std::vector<Operands> operands;
        std::vector<Operands> mixed;
        for (const auto& kind : kinds)
            mixed.push_back(kind.second);
        std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        int counts[3] = {};
        for (const auto& kind : kinds)
        {
            operands.push_back(kind.second);
            ++counts[kind.first];
        }
        if (r.Regulariser() < 70000)
        {
            EXPECT_GT(counts[1], 300);
            EXPECT_GT(counts[2], 100);
        }
        operands.insert(operands.end(), mixed.begin(), mixed.end());
        while (operands.size() % 8 != 0)
            operands.push_back(operands.front());
        for (std::size_t i = 0; i < operands.size(); i += 8)
        {
            const auto got = RunSmallMeans(lanes, &operands[i], false);
            ASSERT_EQ(RunSmallMeans(lanes, &operands[i], true), got) << "in two halves";
            for (int j = 0; j < 8; ++j)
            {
                const Operands& o = operands[i + std::size_t(j)];
                const int64_t f = r.Factor(int64_t(o.pixel[0]) + o.pixel[1] + o.pixel[2],
                                           int64_t(o.mean[0]) + o.mean[1] + o.mean[2]);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(got[ch][j], ChromaBlurRescale::Scaled(o.mean[ch], f))
                        << "pixel " << o.pixel[ch] << ", mean " << o.mean[ch] << ", f " << f << ", channel " << ch;
            }
        }
    }
}
#endif
} // namespace
