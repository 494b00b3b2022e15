/*
 * Tests the property store, its text-to-number conversion and its iterator. Numbers go in as text
 * with six decimals and are parsed again on reading, so several tests follow a value through both
 * steps, also under a locale with a decimal comma. The iterator tests fix the return values of
 * Next and Previous at both ends of the map, which loops over the properties depend on.
 */
#include "DecimalCommaLocale.h"
#include "FException.h"
#include "FHasProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Keys(const FHasProperties& props)
{
    std::vector<std::string> keys;
    FPropertyIterator it = props.GetIterator();
    // AtEnd covers the empty map, where GetKey would throw; after that the result of Next is
    // enough to end the loop.
    for (bool more = !it.AtEnd(); more; more = it.Next())
        keys.push_back(it.GetKey());
    return keys;
}
}  // namespace

TEST(FHasProperties, AddReplaceDeleteAndClear)
{
    FHasProperties props;
    EXPECT_EQ(props.GetCount(), 0);
    props.AddProperty("Width", "640");
    props.AddProperty("Width", "1024");
    EXPECT_EQ(props.GetCount(), 1);
    // The second add replaced the value under the same key, so the count stayed at 1.
    EXPECT_STREQ(props.GetProperty("Width", "none"), "1024");
    EXPECT_TRUE(props.HasProperty("Width"));
    EXPECT_FALSE(props.HasProperty("width")) << "keys are case-sensitive";

    props.AddProperty("Empty", "");
    // A stored empty value counts as present, so the default must not be returned for it.
    EXPECT_TRUE(props.HasProperty("Empty"));
    EXPECT_STREQ(props.GetProperty("Empty", "none"), "");

    EXPECT_TRUE(props.DelProperty("Width"));
    EXPECT_FALSE(props.DelProperty("Width"));
    EXPECT_FALSE(props.HasProperty("Width"));
    EXPECT_EQ(props.GetCount(), 1);
    props.ClearProperties();
    EXPECT_EQ(props.GetCount(), 0);
    EXPECT_FALSE(props.HasProperty(nullptr));
}

TEST(FHasProperties, KeysIterateInByteOrder)
{
    FHasProperties props;
    props.AddProperty("a", "1");
    props.AddProperty("B", "2");
    props.AddProperty("b", "3");
    props.AddProperty("aa", "4");
    // Upper case sorts before lower case (B is 0x42, a is 0x61), and a prefix sorts before the
    // longer key. The order in which the keys were added has no influence.
    EXPECT_EQ(Keys(props), (std::vector<std::string>{"B", "a", "aa", "b"}));
}

TEST(FHasProperties, EmptyKeyThrowsAndChangesNothing)
{
    FHasProperties props;
    props.AddProperty("k", "v");
    const char* emptyKeys[] = {"", nullptr};
    // An empty and a null key must fail alike, with the rejected value quoted in the message.
    for (const char* key : emptyKeys)
    {
        try
        {
            props.AddProperty(key, "x");
            FAIL() << "no exception";
        }
        catch (const FExceptionProperties& e)
        {
            // Caught through the base class, so this also shows that the empty-key exception
            // derives from FExceptionProperties.
            EXPECT_NE(dynamic_cast<const FExceptionEmptyKey*>(&e), nullptr);
            EXPECT_STREQ(e.What(), "FHasProperties empty key exception");
            EXPECT_STREQ(e.Why(), "Tried to add value 'x' with an empty key");
        }
    }
    // The overload for numbers must reject an empty key too; the count below shows that none of
    // the failed adds left an entry.
    EXPECT_THROW(props.AddProperty("", 1.0), FExceptionEmptyKey);
    EXPECT_EQ(props.GetCount(), 1);

    // A "%" in the value is an ordinary character in the message too.
    try
    {
        props.AddProperty("", "50%s%n");
        FAIL() << "no exception";
    }
    catch (const FExceptionEmptyKey& e)
    {
        EXPECT_STREQ(e.Why(), "Tried to add value '50%s%n' with an empty key");
    }
}

TEST(FHasProperties, KeysAndValuesAreLiteral)
{
    FHasProperties props;
    props.AddProperty("100%s", "50%d%n");
    EXPECT_STREQ(props.GetProperty("100%s", "none"), "50%d%n");
    // A null value is stored as empty text under an existing key, not treated as absent.
    props.AddProperty("null", static_cast<const char*>(nullptr));
    EXPECT_STREQ(props.GetProperty("null", "none"), "");
}

TEST(FHasProperties, NumbersAreStoredWithSixDecimals)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The last case is lost on purpose: 0.0000004 rounds to zero at six decimals, so small numbers
    // do not survive storing.
    const Case cases[] = {
        {2.5, "2.500000"},
        {-0.25, "-0.250000"},
        {0.0, "0.000000"},
        {1.0 / 3.0, "0.333333"},
        {1e20, "100000000000000000000.000000"},
        {0.0000004, "0.000000"},
    };
    FHasProperties props;
    for (const Case& c : cases)
    {
        props.AddProperty("n", c.value);
        EXPECT_STREQ(props.GetProperty("n", ""), c.text);
    }
    props.AddProperty("n", 2.5);
    // Exact comparison works because 2.5 is exact both in binary and in six decimals; 1.0 / 3.0
    // would come back as 0.333333.
    EXPECT_EQ(props.GetProperty("n", 0.0), 2.5);
    EXPECT_EQ(props.GetProperty("absent", 7.25), 7.25);
    EXPECT_STREQ(props.GetProperty("absent", "dflt"), "dflt");
    // For an absent key the default pointer is handed back as it is, even when null.
    EXPECT_EQ(props.GetProperty("absent", static_cast<const char*>(nullptr)), nullptr);
}

TEST(FHasProperties, StoredTextIsReadAsANumber)
{
    FHasProperties props;
    props.AddProperty("letters", "abc");
    // Leading blanks are skipped and reading stops at the first character that cannot continue the
    // number, leaving 12.5.
    props.AddProperty("mixed", "  12.5xyz");
    EXPECT_EQ(props.GetProperty("mixed", 0.0), 12.5);
    try
    {
        props.GetProperty("letters", 0.0);
        FAIL() << "no exception";
    }
    catch (const FExceptionConversion& e)
    {
        EXPECT_STREQ(e.What(), "FHasProperties conversion exception");
        EXPECT_STREQ(e.Why(), "Conversion failure trying to convert 'abc' to a floating point number.");
    }
}

TEST(FHasProperties, MyATOFReadsLikeScanf)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Reading takes the longest usable start of the text: "12,75" stops at the comma and gives 12,
    // "1.5e" drops the exponent without digits, and "0x10" is read as hexadecimal.
    const Case good[] = {
        {"1e3", 1000.0}, {"-0.5", -0.5}, {"+7", 7.0},      {"\t\n 3", 3.0},
        {"4.", 4.0},     {".5", 0.5},    {"0x10", 16.0},   {"12,75", 12.0},
        {"1.5e", 1.5},   {"007", 7.0},   {"-1e-2kg", -0.01},
    };
    for (const Case& c : good)
        EXPECT_EQ(MyATOF(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(MyATOF("inf")));
    EXPECT_TRUE(std::isnan(MyATOF("nan")));

    // None of these has a digit where the number should start, so there is no value to return and
    // the conversion throws instead of giving 0.
    const char* bad[] = {"", "   ", "abc", "x1", "-", "+-1", ".", "e5"};
    for (const char* text : bad)
        EXPECT_THROW(MyATOF(text), FExceptionConversion) << text;
    EXPECT_THROW(MyATOF(nullptr), FExceptionConversion);
}

TEST(FHasProperties, NumbersIgnoreTheProcessLocale)
{
    // Declared outside the block so that the checks run after the locale object is gone.
    std::string stored;
    double read = 0.0;
    {
        DecimalCommaLocale locale;
        if (!locale.Available())
            GTEST_SKIP() << "no locale with a decimal comma";
        FHasProperties props;
        // Covers writing and reading separately, as a comma in either direction would break stored
        // values: "2,500000" would read back as 2.
        props.AddProperty("n", 2.5);
        stored = props.GetProperty("n", "");
        read = MyATOF("2.75");
    }
    EXPECT_EQ(stored, "2.500000");
    EXPECT_EQ(read, 2.75);
}

TEST(FHasProperties, CopiesAreIndependent)
{
    FHasProperties a;
    a.AddProperty("k", "1");
    FHasProperties b = a;
    b.AddProperty("k", "2");
    b.AddProperty("j", "3");
    EXPECT_STREQ(a.GetProperty("k", ""), "1");
    EXPECT_EQ(a.GetCount(), 1);
    // Assignment replaces the whole content: a takes over the new value of "k" and gains "j".
    a = b;
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_STREQ(a.GetProperty("k", ""), "2");
}

TEST(FHasProperties, TracePrintsEveryEntryToStandardOutput)
{
    FHasProperties props;
    props.AddProperty("b", "two");
    // The value "%s" must be printed literally, and the output follows key order, so 'A' comes
    // before 'b'.
    props.AddProperty("A", "%s");
    testing::internal::CaptureStdout();
    props.Trace();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tracing FHasProperties object:\n'A' = '%s'\n'b' = 'two'\n");
}

TEST(FPropertyIterator, EmptyMapIsAtStartAndAtEnd)
{
    FHasProperties props;
    FPropertyIterator it = props.GetIterator();
    EXPECT_TRUE(it.AtStart());
    EXPECT_TRUE(it.AtEnd());
    EXPECT_FALSE(it.Next());
    EXPECT_FALSE(it.Previous());
    // Pointers to member functions let one loop check both getters, each with its own message.
    struct Case
    {
        const char* (FPropertyIterator::*get)() const;
        const char* message;
    };
    const Case cases[] = {
        {&FPropertyIterator::GetKey, "End of list encountered in FPropertyIterator::GetKey()"},
        {&FPropertyIterator::GetStringValue, "End of list encountered in FPropertyIterator::GetValue()"},
    };
    for (const Case& c : cases)
    {
        try
        {
            (it.*c.get)();
            FAIL() << "no exception";
        }
        catch (const FExceptionEndOfList& e)
        {
            EXPECT_STREQ(e.What(), "FHasProperties end of list exception");
            EXPECT_STREQ(e.Why(), c.message);
        }
    }
    // GetFloatValue fetches the text first, so the end-of-list exception comes before any
    // conversion.
    EXPECT_THROW(it.GetFloatValue(), FExceptionEndOfList);
}

TEST(FPropertyIterator, WalksForwardAndBack)
{
    FHasProperties props;
    props.AddProperty("x", 1.5);
    props.AddProperty("y", "text");
    props.AddProperty("z", "-3");

    FPropertyIterator it = props.GetIterator();
    EXPECT_TRUE(it.AtStart());
    EXPECT_STREQ(it.GetKey(), "x");
    EXPECT_EQ(it.GetFloatValue(), 1.5);
    EXPECT_TRUE(it.Next());
    EXPECT_FALSE(it.AtStart());
    EXPECT_STREQ(it.GetStringValue(), "text");
    // A failed conversion does not move the iterator; the next step still goes from "y" to "z".
    EXPECT_THROW(it.GetFloatValue(), FExceptionConversion);
    EXPECT_TRUE(it.Next());
    EXPECT_STREQ(it.GetKey(), "z");
    EXPECT_FALSE(it.AtEnd());
    EXPECT_FALSE(it.Next()) << "Next on the last entry";
    EXPECT_TRUE(it.AtEnd());
    EXPECT_FALSE(it.Next()) << "Next past the end stays there";
    EXPECT_TRUE(it.AtEnd());

    // From the end position one step back lands on the last entry.
    EXPECT_TRUE(it.Previous());
    EXPECT_STREQ(it.GetKey(), "z");
    EXPECT_TRUE(it.Previous());
    // False here means that the first entry was reached, not that the step failed; GetKey below
    // reads "x".
    EXPECT_FALSE(it.Previous()) << "back at the first entry";
    EXPECT_TRUE(it.AtStart());
    EXPECT_STREQ(it.GetKey(), "x");

    it.Next();
    it.Next();
    it.Reset();
    EXPECT_TRUE(it.AtStart());
    EXPECT_STREQ(it.GetKey(), "x");
}
