// The fill-light gain table: its values at the check points of both
// strengths' signs, the limit that stops the positive half, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FException.h"
#include "Retinex.h"

namespace
{
using FPixelProc2::FLUTTemplate;
using FPixelProc2::GenerateRetinexGainLUT;

struct Entry
{
    int index;
    short value;
};

void ExpectEntries(double strength, std::initializer_list<Entry> entries)
{
    FLUTTemplate<short> lut(0x10000);
    GenerateRetinexGainLUT(&lut, strength, 256);
    for (const Entry& e : entries)
        EXPECT_EQ(lut.m_pData[e.index], e.value) << "strength " << strength << " index " << e.index;
}

TEST(RetinexGainLUTTest, CheckValuesOfBothSigns)
{
    ExpectEntries(1.0, {{0, 256}, {256, 346}, {1024, 672}, {4096, 966}, {32767, 967}, {65280, 189}, {64512, 97},
                        {32769, 68}});
    // exp(−1.33) × 256 truncates to 67, which the rounded entries never
    // reach: the positive half keeps falling and the negative half rising.
    ExpectEntries(-1.0, {{0, 256}, {256, 189}, {1024, 97}, {64512, 672}, {65280, 346}, {4096, 68}, {32767, 68},
                         {32769, 968}});
}

TEST(RetinexGainLUTTest, PositiveHalfStopsAtItsLimit)
{
    FLUTTemplate<short> lut(0x10000);
    GenerateRetinexGainLUT(&lut, 1.0, 256);
    int first = -1;
    for (int v = 1; v < 32768; ++v)
    {
        ASSERT_GE(lut.m_pData[v], lut.m_pData[v - 1]) << v;
        if (first < 0 && lut.m_pData[v] == 967)
            first = v;
    }
    ASSERT_GT(first, 0);
    // From there on both halves repeat their last values.
    for (int v = first + 1; v < 32768; ++v)
    {
        ASSERT_EQ(lut.m_pData[v], 967) << v;
        ASSERT_EQ(lut.m_pData[65536 - v], lut.m_pData[65536 - first]) << v;
    }
    EXPECT_EQ(lut.m_pData[32768], lut.m_pData[32769]);
}

TEST(RetinexGainLUTTest, ZeroAndNonFiniteStrengthsGiveUnity)
{
    for (double strength : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()})
    {
        FLUTTemplate<short> lut(0x10000);
        lut.m_pData[77] = 5;
        GenerateRetinexGainLUT(&lut, strength, 256);
        for (int i = 0; i < 0x10000; ++i)
            ASSERT_EQ(lut.m_pData[i], 256) << strength << " " << i;
    }
}

TEST(RetinexGainLUTTest, StrengthIsLimitedToTheSliderAndEntriesSaturate)
{
    FLUTTemplate<short> two(0x10000), five(0x10000);
    GenerateRetinexGainLUT(&two, 2.0, 256);
    GenerateRetinexGainLUT(&five, 5.0, 256);
    for (int i = 0; i < 0x10000; ++i)
        ASSERT_EQ(two.m_pData[i], five.m_pData[i]) << i;
    EXPECT_EQ(two.m_pData[32767], static_cast<short>(std::exp(2.66) * 256));

    // A unity so large that e^x × unity leaves the 16-bit range: the limit
    // and the entries stop at 32767.
    FLUTTemplate<short> big(0x10000);
    GenerateRetinexGainLUT(&big, 2.0, 8192);
    EXPECT_EQ(big.m_pData[0], 8192);
    EXPECT_EQ(big.m_pData[32767], 32767);
    for (int i = 0; i < 0x10000; ++i)
        ASSERT_GT(big.m_pData[i], 0) << i;
}

TEST(RetinexGainLUTTest, RefusesANullOrWrongSizedTable)
{
    try
    {
        GenerateRetinexGainLUT(nullptr, 1.0, 256);
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_NE(std::string(e.Why()).find("pGainLUT != NULL"), std::string::npos);
    }
    FLUTTemplate<short> small(0x8000);
    try
    {
        GenerateRetinexGainLUT(&small, 1.0, 256);
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_NE(std::string(e.Why()).find("pGainLUT->GetSize() == 0x10000"), std::string::npos);
    }
}
} // namespace
