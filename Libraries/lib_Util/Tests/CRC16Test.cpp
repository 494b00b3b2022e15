/*
 * Pins the checksum to known values and checks two properties callers can build on: a message
 * followed by its own checksum gives zero, and a checksum can be continued over pieces by passing
 * the previous result.
 */
#include "CRC16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(CRC16, KnownValues)
{
    struct Case
    {
        const char* text;
        unsigned short crc;
    };
    const Case cases[] = {
        {"", 0x0000},
        {"123456789", 0x31C3},
        {"abc", 0x9DD6},
        {"A", 0x58E5},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CRC16(reinterpret_cast<const unsigned char*>(c.text), static_cast<unsigned>(std::strlen(c.text))),
                  c.crc)
            << c.text;
    }
    EXPECT_EQ(CRC16(nullptr, 0), 0);
    const unsigned char one = 0x01;
    // A lone 1 bit leaves the generator polynomial itself, 0x1021, so this fails if the start
    // value or bit order changes.
    EXPECT_EQ(CRC16(&one, 1), 0x1021);
}

TEST(CRC16, MessageFollowedByItsCrcChecksToZero)
{
    std::vector<unsigned char> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    const unsigned short crc = CRC16(data.data(), static_cast<unsigned>(data.size()));
    // The high byte must go first; swapped bytes would not bring the remainder to zero.
    data.push_back(static_cast<unsigned char>(crc >> 8));
    data.push_back(static_cast<unsigned char>(crc & 0xFF));
    EXPECT_EQ(CRC16(data.data(), static_cast<unsigned>(data.size())), 0);

    // Any single flipped bit is caught.
    for (size_t bit = 0; bit < 64; ++bit)
    {
        std::vector<unsigned char> damaged = data;
        damaged[bit * 13 / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        EXPECT_NE(CRC16(damaged.data(), static_cast<unsigned>(damaged.size())), 0) << bit;
    }
}

TEST(CRC16, ContinuesOverPieces)
{
    const unsigned char text[] = "123456789";
    // Splits 0 and 9 leave one piece empty.
    for (unsigned int split = 0; split <= 9; ++split)
        EXPECT_EQ(CRC16(text + split, 9 - split, CRC16(text, split)), 0x31C3) << split;
}
