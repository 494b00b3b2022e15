/*
 * Tests number formatting in two families: functions that take the decimal separator from the
 * locale variables, and fixed patterns that keep the point and comma whatever the locale. The
 * tests set the environment first and then compare whole strings, since the locale is read from
 * the variables and not from the C library's current locale.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "FNumberFormat.h"
#include "TestFolders.h"

namespace
{
// Sets the numeric locale variables for one test; LC_ALL is cleared so that
// LC_NUMERIC counts.
class NumericLocale
{
public:
    NumericLocale(const char* numeric, const char* lang)
        : m_all("LC_ALL", nullptr), m_numeric("LC_NUMERIC", numeric), m_lang("LANG", lang)
    {
    }

private:
    // The settings last as long as this object, so a test has to give it a name and keep it until
    // its checks are done.
    lvtest::ScopedEnv m_all, m_numeric, m_lang;
};

TEST(FNumberFormat, GermanNumbersUseTheComma)
{
    NumericLocale locale("de_DE.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(FNumberFormat::DecimalSeparator(), u",");
    const std::pair<std::u16string, std::u16string> replaced[] = {
        {u"1.50", u"1,50"}, {u"F5.6", u"F5,6"}, {u"1.2.3", u"1,2,3"},
    };
    // Each pair is taken as a copy because the text is changed in place.
    for (auto [text, expected] : replaced)
    {
        EXPECT_TRUE(FNumberFormat::ReplaceDecimalPoints(text));
        EXPECT_EQ(text, expected);
    }
    std::u16string plain = u"ISO 100";
    // The result tells whether a point was found; without one the text stays as it is.
    EXPECT_FALSE(FNumberFormat::ReplaceDecimalPoints(plain));
    EXPECT_EQ(plain, u"ISO 100");
    EXPECT_EQ(FNumberFormat::LocalePattern(1.2, "0.0"), u"1,2");
    EXPECT_EQ(FNumberFormat::LocalePattern(1234.56, "0"), u"1235");
    EXPECT_EQ(FNumberFormat::FormatLocale("%+0.1f", 0.3), u"+0,3");
    // -1.25 is an exact half in binary and rounds to the even digit, hence -1,2 and not -1,3.
    EXPECT_EQ(FNumberFormat::FormatLocale("%+0.1f EV", -1.25), u"-1,2 EV");
    EXPECT_EQ(FNumberFormat::FormatLocale("%.0f%%", 50.0), u"50%");
    // The fixed patterns stay the same in every locale.
    EXPECT_EQ(FNumberFormat::Pattern(1234567, "#,##"), u"1,234,567");
    EXPECT_EQ(FNumberFormat::Pattern(1.907, "#,##.##"), u"1.91");
}

TEST(FNumberFormat, LocaleComesFromLcNumericOrLang)
{
    struct Case
    {
        const char* numeric;
        const char* lang;
        std::u16string separator;
    };
    const Case cases[] = {
        {nullptr, "en_US.UTF-8", u"."},
        {nullptr, "de_DE.UTF-8", u","},
        {"en_US.UTF-8", "de_DE.UTF-8", u"."},
        {"fr_FR.UTF-8@euro", nullptr, u","},
        {"C", "de_DE.UTF-8", u"."},
        {nullptr, nullptr, u"."},
    };
    for (const Case& c : cases)
    {
        NumericLocale locale(c.numeric, c.lang);
        EXPECT_EQ(FNumberFormat::DecimalSeparator(), c.separator) << (c.numeric ? c.numeric : "-") << " "
                                                                  << (c.lang ? c.lang : "-");
    }
    NumericLocale german(nullptr, "en_US.UTF-8");
    // Must come after the object above, whose constructor clears LC_ALL. It then outranks LANG.
    lvtest::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(FNumberFormat::DecimalSeparator(), u",");
}

TEST(FNumberFormat, FixedPatterns)
{
    NumericLocale locale("de_DE.UTF-8", nullptr);
    struct Case
    {
        double value;
        const char* pattern;
        std::u16string expected;
    };
    // A # after the point stands for a digit shown only when needed, so 1.0 gives 1, while 0
    // forces the digit and 1.5 gives 1.50. Exact halves go to the even digit: 0.125 gives 0.12 and
    // 999.5 gives 1,000.
    const Case cases[] = {
        {1234567, "#,##", u"1,234,567"},
        {0, "#,##", u"0"},
        {999.5, "#,##", u"1,000"},
        {2.5, "#,##", u"2"},   // half to even
        {3.5, "#,##", u"4"},
        {-1234, "#,##", u"-1,234"},
        {1.907, "#,##.##", u"1.91"},
        {1.0, "#,##.##", u"1"},
        {1.5, "#,##.##", u"1.5"},
        {0.125, "#,##.##", u"0.12"},
        {12345.678, "#,##.##", u"12,345.68"},
        {1.5, "0.00", u"1.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FNumberFormat::Pattern(c.value, c.pattern), c.expected) << c.value << " " << c.pattern;
}

TEST(FNumberFormat, FormatLocaleIgnoresTheProcessLocaleAndRefusesOtherConversions)
{
    NumericLocale locale("en_US.UTF-8", nullptr);
    // Whatever the C library's own locale, the text is formatted in C form.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale may overwrite the string that the pointer leads to.
    const std::string saved = previous ? previous : "C";
    setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_EQ(FNumberFormat::FormatLocale("%+0.1f", 0.3), u"+0.3");
    // One digit, the point and 40 decimals make 42 characters: a long result must not be cut.
    EXPECT_EQ(FNumberFormat::FormatLocale("%.40f", 1.0).size(), 42u);
    setlocale(LC_NUMERIC, saved.c_str());
    // Just one conversion of a double with its width and precision written out is accepted. The
    // others would expect further or different arguments than the one double passed, or use none.
    for (const char* format : {"%d", "%s", "%f %f", "no conversion", "%*f", "%Lf", "%n"})
        EXPECT_EQ(FNumberFormat::FormatLocale(format, 1.0), u"") << format;
}
} // namespace
