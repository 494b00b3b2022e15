/*
 * Checks copying, length and narrowing of zero-terminated unsigned short strings, with guard
 * values just past the expected output so that an overrun fails a comparison.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "UniStrUtil.h"

TEST(UniStrUtilTest, CopyAndLength)
{
    const unsigned short src[] = {'a', 0xE9, 'c', 0};
    unsigned short dst[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(ustrcpy(dst, src), dst);
    EXPECT_EQ(memcmp(dst, src, sizeof(src)), 0);
    EXPECT_EQ(dst[4], 9); // nothing past the terminator
    EXPECT_EQ(ustrlen(src), 3u);
    const unsigned short empty[] = {0};
    EXPECT_EQ(ustrlen(empty), 0u);
}

TEST(UniStrUtilTest, ToAscii)
{
    // 0x7F, the top of the ASCII range, must come through unchanged, while 0xE9 becomes '?'.
    const unsigned short src[] = {0x41, 0x7F, 0xE9, 0};
    struct Case
    {
        unsigned int size;
        const char* expected;
        // Leaves out the terminator, which does count towards size: size 3 holds two characters
        // and the 0, so the '?' is dropped.
        unsigned int written;
    } cases[] = {
        {10, "A\x7F?", 3},
        {4, "A\x7F?", 3},
        {3, "A\x7F", 2},
        {2, "A", 1},
        {1, "", 0},
    };
    for (const Case& c : cases)
    {
        std::vector<char> dst(c.size + 1, '#');
        EXPECT_EQ(utoastr(src, dst.data(), c.size), c.written) << c.size;
        EXPECT_STREQ(dst.data(), c.expected) << c.size;
        EXPECT_EQ(dst[c.size], '#') << c.size; // never past size
    }
    // With size 0 there is no room even for a terminator, so the byte must keep its value.
    char untouched = '#';
    EXPECT_EQ(utoastr(src, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}
