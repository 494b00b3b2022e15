#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CompareLikeTheFinder.h"
#include "FCollator.h"

namespace
{
std::vector<unsigned short> Units(std::u16string_view text)
{
    return std::vector<unsigned short>(text.begin(), text.end());
}

int Compare(std::u16string_view a, std::u16string_view b)
{
    const auto ua = Units(a);
    const auto ub = Units(b);
    return FCollator::Compare(ua.data(), static_cast<unsigned int>(ua.size()), ub.data(),
                              static_cast<unsigned int>(ub.size()));
}
} // namespace

TEST(FCollatorTest, Order)
{
    struct Case
    {
        std::u16string_view a;
        std::u16string_view b;
        int order;
    } cases[] = {
        {u"apple", u"banana", -1},
        {u"banana", u"apple", 1},
        {u"same", u"same", 0},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"caf\u00E9", u"cafe\u0301", 0},      // composition does not matter
        {u"\uFF21\uFF22\uFF43", u"ABc", 0},    // nor does width
        {u"\uFF76", u"\u30AB", 0},             // half-width katakana
        {u"a\u3000b", u"a b", 0},              // ideographic space
        {u"ee", u"e\u00E9", -1},               // accent after the plain letter
        {u"e\u00E9", u"ef", -1},
        {u"\u00E9", u"f", -1},                 // letters, not code points
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compare(c.a, c.b), c.order)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    // Case still orders; which case comes first depends on the locale.
    EXPECT_NE(Compare(u"a", u"A"), 0);
}

TEST(FCollatorTest, FileBrowserOrder)
{
    struct Case
    {
        std::u16string_view a;
        std::u16string_view b;
        int order;
    } cases[] = {
        {u"IMG_2.jpg", u"IMG_10.jpg", -1},    // digits by value
        {u"IMG_10.jpg", u"img_11.jpg", -1},   // and case does not matter
        {u"a.jpg", u"A.jpg", 0},
        {u"\uFF21.jpg", u"A.jpg", 0},         // full-width A
        {u"caf\u00E9", u"CAFE\u0301", 0},     // composition, with case
        {u"e", u"\u00E9", -1},                // accents count
        {u"a-b", u"ab", -1},                   // punctuation counts
        {u"a b", u"ab", -1},
        {u"", u"", 0},
        {u"", u"a", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(compareLikeTheFinder(c.a, c.b), c.order)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
        EXPECT_EQ(compareLikeTheFinder(c.b, c.a), -c.order);
    }

    // Whole texts: names far longer than any buffer differ at their end.
    const std::u16string stem(2999, u'x');
    EXPECT_EQ(compareLikeTheFinder(stem + u"a", stem + u"b"), -1);
    EXPECT_EQ(compareLikeTheFinder(stem + u"B", stem + u"b"), 0);
    // The plain order keeps case apart.
    EXPECT_NE(Compare(u"a.jpg", u"A.jpg"), 0);
}

TEST(FCollatorTest, EmbeddedZeroAndNullBuffers)
{
    // Lengths, not terminators, bound the texts.
    EXPECT_NE(Compare(std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3)), 0);
    EXPECT_EQ(FCollator::Compare(nullptr, 0, nullptr, 0), 0);
    const unsigned short a[] = {'a'};
    EXPECT_EQ(FCollator::Compare(nullptr, 5, a, 1), -1);
}

TEST(FCollatorConcurrencyTest, ComparesFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i)
            {
                if (Compare(u"IMG_0001", u"img_0002") != -1 ||
                    Compare(u"caf\u00E9", u"cafe\u0301") != 0)
                    failures[t]++;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}
