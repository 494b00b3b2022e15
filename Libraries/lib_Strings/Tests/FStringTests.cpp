/*
 * Checks FString, a zero-terminated 8-bit string that records its length separately. Its
 * constructor and Format read printf patterns, while assignment and += take text as it stands, so
 * the tests build their plain inputs through Literal. The searching and substring tests fill a
 * table with results computed up front and then compare them in a loop. The remaining tests change
 * one or more strings step by step, so the order of their lines matters.
 */
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "FString.h"
#include "DecimalCommaLocale.h"

namespace
{
// Assigns instead of constructing, because the constructor would read text such as "100% %d" as a
// format with missing arguments.
FString Literal(const char* text)
{
    FString s;
    s = text;
    return s;
}

// The standard fixes only the sign of a strcmp result, so two results are comparable only after
// this reduction.
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}
} // namespace

TEST(FStringTest, FormattingAndLiteralText)
{
    FString formatted("%s=%d", "n", 42);
    EXPECT_STREQ(formatted, "n=42");
    EXPECT_EQ(formatted.GetLength(), 4);
    // Width 5 with zero padding turns 3.1 into 003.1.
    formatted.Format("%05.1f|%c", 3.14159, 'z');
    EXPECT_STREQ(formatted, "003.1|z");

    FString literal = Literal("100% %d");
    EXPECT_STREQ(literal, "100% %d");
    literal += " and %s";
    literal += '!';
    literal += '\0'; // never stored: the text holds no zero byte
    EXPECT_STREQ(literal, "100% %d and %s!");
    // Seven characters from "100% %d", seven from " and %s" and one for '!' make 15. The zero byte
    // adds nothing.
    EXPECT_EQ(literal.GetLength(), 15);
    EXPECT_STREQ(literal + "%x", "100% %d and %s!%x");

    FString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty, "");
    // A null pointer acts as empty text in both assignment and appending.
    empty = static_cast<const char*>(nullptr);
    empty += static_cast<const char*>(nullptr);
    EXPECT_TRUE(empty.IsEmpty());

    // Results beyond 9999 characters are cut there.
    std::string longText(12000, 'y');
    FString cut("%s", longText.c_str());
    EXPECT_EQ(cut.GetLength(), 9999);
    // The '!' would be character 12001, so it falls into the part that is cut.
    cut.Format("%s!", longText.c_str());
    EXPECT_EQ(cut.GetLength(), 9999);
    // A formatted zero byte ends the text.
    cut.Format("a%cb", 0);
    EXPECT_EQ(cut.GetLength(), 1);
}

TEST(FStringTest, CopiesDoNotShareStorage)
{
    FString a = Literal("abc");
    FString b(a);
    FString c;
    c = a;
    // Each copy is changed in a different way. With a shared buffer, one of these edits would show
    // up in "a".
    b.MakeUpper();
    c += "d";
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "ABC");
    EXPECT_STREQ(c, "abcd");
    EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
    // Self-assignment must not release or clear the text before it has been read.
    c = c;
    EXPECT_STREQ(c, "abcd");
    c = static_cast<const char*>(c) + 1; // assigning a part of its own text
    EXPECT_STREQ(c, "bcd");
}

TEST(FStringTest, GetAtAndGetBuffer)
{
    FString s = Literal("abc");
    EXPECT_EQ(s.GetAt(0), 'a');
    EXPECT_EQ(s.GetAt(2), 'c');
    // Valid positions run from 0 to length - 1. The terminator at position 3 is not readable this
    // way, and an empty string has no valid position.
    EXPECT_THROW(s.GetAt(3), std::out_of_range);
    EXPECT_THROW(s.GetAt(-1), std::out_of_range);
    EXPECT_THROW(FString().GetAt(0), std::out_of_range);

    // The request for 20 characters keeps the current text and leaves room for a terminator behind
    // them, at buffer[20].
    char* buffer = s.GetBuffer(20);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "abc");
    memset(buffer, 'x', 20);
    buffer[20] = 0;
    EXPECT_EQ(s.GetLength(), 3); // the recorded length stays
    EXPECT_EQ(strlen(s), 20u);
    s += "d";
    // Appending starts at the recorded length 3, not at the terminator at 20: "d" lands at index 3
    // and the remaining x characters are cut off.
    EXPECT_STREQ(s, "xxxd");
}

TEST(FStringTest, Compare)
{
    FString hello = Literal("hello");
    EXPECT_EQ(hello.Compare("hello"), 0);
    EXPECT_LT(hello.Compare("help"), 0);
    // When one text is a prefix of the other, the longer one is greater.
    EXPECT_GT(hello.Compare("hell"), 0);
    EXPECT_LT(hello.Compare("hello\xE9"), 0);
    EXPECT_GT(Literal("\xE9").Compare("z"), 0); // bytes compare unsigned, as strcmp
    EXPECT_EQ(Sign(hello.Compare("HELLO")), Sign(strcmp("hello", "HELLO")));
    EXPECT_EQ(hello.CompareNoCase("HeLLo"), 0);
    EXPECT_LT(hello.CompareNoCase("HELP"), 0);
    EXPECT_EQ(Literal("100%").CompareNoCase("100%"), 0);
    EXPECT_NE(Literal("100%d").CompareNoCase("100%"), 0);
    // '_' lies between the capitals and the small letters: folding decides.
    EXPECT_EQ(Sign(Literal("A").CompareNoCase("_")), Sign(strcmp("a", "_")));
}

TEST(FStringTest, Searching)
{
    FString abc = Literal("abcabc");
    struct Case
    {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"Find(\"bc\")", abc.Find("bc"), 1},
        {"Find('c')", abc.Find('c'), 2},
        {"Find(\"x\")", abc.Find("x"), -1},
        {"Find('x')", abc.Find('x'), -1},
        {"Find(\"\")", abc.Find(""), 0},
        {"ReverseFind(\"bc\")", abc.ReverseFind("bc"), 4},
        {"ReverseFind('a')", abc.ReverseFind('a'), 3},
        {"ReverseFind(\"\")", abc.ReverseFind(""), 6},
        {"ReverseFind(\"abcabcd\")", abc.ReverseFind("abcabcd"), -1},
        {"ReverseFindNoCase(\"BC\")", abc.ReverseFindNoCase("BC"), 4},
        {"ReverseFindNoCase(\"X\")", abc.ReverseFindNoCase("X"), -1},
        {"FindOneOf(\"xc\")", abc.FindOneOf("xc"), 2},
        {"FindOneOf(\"xy\")", abc.FindOneOf("xy"), -1},
        {"FindOneOf(\"\")", abc.FindOneOf(""), -1},
        {"Literal(\"ABC\").ReverseFindNoCase(\"b\")", Literal("ABC").ReverseFindNoCase("b"), 1},
        {"empty Find(\"\")", FString().Find(""), 0},
        {"empty ReverseFind(\"\")", FString().ReverseFind(""), 0},
    };
    // An empty search text matches at 0 going forward and at the length, 6, going backward.
    // FindOneOf with an empty set has nothing to match and gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(FStringTest, Substrings)
{
    // Counts beyond the text are clamped, a start at or past the end gives an empty string, and a
    // negative count acts as 0.
    FString abc = Literal("abc");
    struct Case
    {
        const char* name;
        FString result;
        const char* expected;
    } cases[] = {
        {"Right(2)", abc.Right(2), "bc"},
        {"Right(0)", abc.Right(0), ""},
        {"Right(10)", abc.Right(10), "abc"},
        {"Left(10)", abc.Left(10), "abc"},
        {"Left(1)", abc.Left(1), "a"},
        {"Left(0)", abc.Left(0), ""},
        {"Mid(1, 1)", abc.Mid(1, 1), "b"},
        {"Mid(1, 10)", abc.Mid(1, 10), "bc"},
        {"Mid(3, 1)", abc.Mid(3, 1), ""},
        {"Mid(5, 1)", abc.Mid(5, 1), ""},
        {"Mid(0, 0)", abc.Mid(0, 0), ""},
        {"Left(-1)", abc.Left(-1), ""},
        {"SpanExcluding(\",;\")", Literal("ab;c,d").SpanExcluding(",;"), "ab"},
        {"SpanExcluding(\"x\")", Literal("ab;c").SpanExcluding("x"), "ab;c"},
        {"SpanExcluding leading", Literal(";ab").SpanExcluding(",;"), ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.result, c.expected) << c.name;
        // The length is stored apart from the terminator, so equal text alone does not prove that
        // it is right.
        EXPECT_EQ(c.result.GetLength(), static_cast<int>(strlen(c.expected))) << c.name;
    }
}

TEST(FStringTest, CaseMapping)
{
    // \xE9 and \xC9 are a small and capital pair in Latin-1. They stay as they are because mapping
    // covers ASCII letters only.
    FString s = Literal("aZ09_\xE9\xC9");
    s.MakeUpper();
    EXPECT_STREQ(s, "AZ09_\xE9\xC9");
    s.MakeLower();
    EXPECT_STREQ(s, "az09_\xE9\xC9");
}

TEST(FStringTest, NumbersIgnoreDecimalCommaLocale)
{
    // Under such a locale the C library's printf would write 1,500000. Both the constructor and
    // Format must still write a point.
    DecimalCommaLocale locale;
    if (!locale.Available())
        GTEST_SKIP() << "no locale with a decimal comma";
    FString s("%f|%.4f", 1.5, 0.25);
    EXPECT_STREQ(s, "1.500000|0.2500");
    s.Format("%g", 2.5);
    EXPECT_STREQ(s, "2.5");
}
