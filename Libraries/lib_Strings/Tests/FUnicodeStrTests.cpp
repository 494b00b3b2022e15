/*
 * Checks FUnicodeStr, a counted and zero-terminated string of 16-bit units that accepts both 8-bit
 * and 16-bit text. The U helpers build raw 16-bit input and Ascii turns results back into
 * comparable text. Many tests run a table of cases through several overloads, so that the narrow
 * and wide forms must agree. Other tests cover null pointers, arguments that point into the
 * string's own buffer, size and locale formatting, and two kinds of ordering: by folded code unit
 * and by language rules.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FUnicodeStr.h"
#include "DecimalCommaLocale.h"

namespace
{
// Zero-terminated UTF-16 buffer from a list of code units.
std::vector<unsigned short> U(std::initializer_list<unsigned short> units)
{
    std::vector<unsigned short> v(units);
    // Zero units in the list itself are kept, so a buffer can hold data behind an inner
    // terminator. The StrNCmp test relies on this.
    v.push_back(0);
    return v;
}

// Widens through unsigned char. Where char is signed, a direct conversion would turn byte 0xE9
// into 0xFFE9.
std::vector<unsigned short> U(const char* ascii)
{
    std::vector<unsigned short> v;
    for (const char* p = ascii; *p; ++p)
        v.push_back(static_cast<unsigned char>(*p));
    v.push_back(0);
    return v;
}

// Returning std::string makes EXPECT_EQ compare characters, not addresses, and the copy stays
// valid after a temporary argument is gone.
std::string Ascii(const FUnicodeStr& s)
{
    return s.GetASCIIString();
}
} // namespace

TEST(FUnicodeStrTest, ConstructionAndEquality)
{
    EXPECT_TRUE(FUnicodeStr("abc") == "abc");
    // A prefix is not equal in either direction, so a comparison has to check where both texts
    // end.
    EXPECT_FALSE(FUnicodeStr("abc") == "ab");
    EXPECT_FALSE(FUnicodeStr("ab") == "abc");
    EXPECT_TRUE(FUnicodeStr() == "");
    EXPECT_FALSE(FUnicodeStr() == "a");
    EXPECT_TRUE(FUnicodeStr(static_cast<const char*>(nullptr)) == "");
    EXPECT_TRUE(FUnicodeStr(static_cast<const unsigned short*>(nullptr)).IsEmpty());

    auto abc = U("abc");
    auto abcd = U("abcd");
    FUnicodeStr s(abc.data());
    EXPECT_TRUE(s == abc.data());
    EXPECT_FALSE(s == abcd.data());
    EXPECT_TRUE(s != abcd.data());
    // A null pointer equals the empty string and nothing longer.
    EXPECT_TRUE(FUnicodeStr() == static_cast<const unsigned short*>(nullptr));
    EXPECT_FALSE(s == static_cast<const unsigned short*>(nullptr));
    EXPECT_TRUE(s == FUnicodeStr("abc"));
    EXPECT_TRUE(s != FUnicodeStr("abd"));
    EXPECT_EQ(s.GetLength(), 3u);
    // Index 3 equals the length, so this reads the terminator.
    EXPECT_EQ(s.GetUnicodeString()[3], 0);

    // Ranges include both ends; last one before first is empty.
    FUnicodeStr range(abcd.data() + 1, abcd.data() + 2);
    EXPECT_TRUE(range == "bc");
    EXPECT_TRUE(FUnicodeStr(abcd.data() + 1, abcd.data()).IsEmpty());
    FUnicodeStr set;
    const char* text = "hello";
    // From text + 1 to text + 3 inclusive is three characters, "ell". Passing an end pointer in
    // the iterator style would take one character too many.
    set.Set(text + 1, text + 3);
    EXPECT_TRUE(set == "ell");
    set.Set(text + 1, text);
    EXPECT_TRUE(set.IsEmpty());
    set.Set(abcd.data(), abcd.data() + 3);
    EXPECT_TRUE(set == "abcd");

    // The empty string still has a zero-terminated buffer.
    FUnicodeStr empty;
    ASSERT_NE(empty.GetUnicodeString(), nullptr);
    EXPECT_EQ(empty.GetUnicodeString()[0], 0);
    empty.Empty();
    EXPECT_EQ(empty.GetUnicodeString()[0], 0);
}

TEST(FUnicodeStrTest, CopiesAreIndependent)
{
    FUnicodeStr a("one");
    FUnicodeStr b(a);
    FUnicodeStr c;
    c = a;
    // One copy grows and the other shrinks, so a buffer shared with "a" would show either change.
    b += "x";
    c.Chop(1);
    EXPECT_TRUE(a == "one");
    EXPECT_TRUE(b == "onex");
    EXPECT_TRUE(c == "on");
    c = c; // self-assignment
    EXPECT_TRUE(c == "on");
    c = "text";
    EXPECT_TRUE(c == "text");
    c = static_cast<const char*>(nullptr);
    EXPECT_TRUE(c.IsEmpty());
}

// Bytes of 0x80 and above widen the same way in every operation, so a string
// built from 8-bit text equals that text.
TEST(FUnicodeStrTest, HighBytesWidenConsistently)
{
    // 0xE9 is negative where char is signed, and sign extension in any one of the paths below
    // would break the equality with the others.
    const char* text = "\xE9t\xE9";
    FUnicodeStr s(text);
    EXPECT_EQ(s.GetUnicodeString()[0], 0xE9);
    EXPECT_TRUE(s == text);
    EXPECT_EQ(s.StrICmp(text), 0);
    FUnicodeStr appended;
    appended += text;
    EXPECT_TRUE(appended == s);
    FUnicodeStr assigned;
    assigned = text;
    EXPECT_TRUE(assigned == s);
    // This goes through the single-character operator, which has its own widening step.
    FUnicodeStr byChar;
    for (const char* p = text; *p; ++p)
        byChar += *p;
    EXPECT_TRUE(byChar == s);
    FUnicodeStr formatted;
    formatted.Format("%s", text);
    EXPECT_TRUE(formatted == s);
    // A unit outside ASCII has no narrow form here and becomes '?', so the ASCII copy cannot be
    // turned back into the original.
    EXPECT_EQ(Ascii(s), "?t?");
}

TEST(FUnicodeStrTest, AsciiCopy)
{
    auto units = U({0x41, 0x7F, 0xE9});
    FUnicodeStr s(units.data());
    // 0x7F is replaced too, although it lies below 0x80.
    EXPECT_EQ(Ascii(s), "A??");

    FUnicodeStr t("ABC");
    // The pointer is kept on purpose, to show that case mapping also updates a copy that was
    // already handed out.
    const char* copy = t.GetASCIIString();
    EXPECT_STREQ(copy, "ABC");
    t.ToLower(); // the current copy follows the case mapping
    EXPECT_STREQ(copy, "abc");
    t += "de";
    // The text has grown, so the copy is fetched again and not read through the earlier pointer.
    EXPECT_STREQ(t.GetASCIIString(), "abcde");
    t.Empty();
    EXPECT_STREQ(t.GetASCIIString(), "");

    FUnicodeStr copied(t);
    EXPECT_STREQ(copied.GetASCIIString(), "");
}

TEST(FUnicodeStrTest, AppendCharacterSpecialValues)
{
    struct Case
    {
        const char* start;
        unsigned short c;
        const char* expected;
    } cases[] = {
        {"ab", 8, "a"},   // backspace removes the last unit
        {"", 8, ""},      // nothing to remove
        {"ab", 0, "ab"},  // zero is ignored
        {"ab", 'c', "abc"},
    };
    for (const Case& c : cases)
    {
        // Each case runs through both the 16-bit and the char operator, because both must treat 8
        // and 0 specially.
        FUnicodeStr wide(c.start);
        wide += c.c;
        EXPECT_TRUE(wide == c.expected) << c.start << " + " << c.c;
        FUnicodeStr narrow(c.start);
        narrow += static_cast<char>(c.c);
        EXPECT_TRUE(narrow == c.expected) << c.start << " + " << c.c;
    }

    FUnicodeStr raw("ab");
    // Append, unlike +=, stores 0 and 8 as plain units. The length becomes 4, which shows that it
    // is counted and not found by looking for a zero.
    raw.Append(0);
    raw.Append(8);
    EXPECT_EQ(raw.GetLength(), 4u);
    EXPECT_EQ(raw.GetUnicodeString()[2], 0);
    EXPECT_EQ(raw.GetUnicodeString()[3], 8);

    FUnicodeStr s("x");
    // Null and empty text, narrow or wide, append nothing.
    s += static_cast<const unsigned short*>(nullptr);
    s += static_cast<const char*>(nullptr);
    s += "";
    auto empty = U("");
    s += empty.data();
    EXPECT_TRUE(s == "x");
    s += FUnicodeStr("yz");
    EXPECT_TRUE(s == "xyz");
}

TEST(FUnicodeStrTest, InsertDeleteChop)
{
    // The edits are lambdas without captures, so they convert to plain function pointers and each
    // can start from a fresh "abcd".
    struct Case
    {
        const char* name;
        void (*edit)(FUnicodeStr&);
        const char* expected;
    } cases[] = {
        {"Delete(1, 100)", [](FUnicodeStr& s) { s.Delete(1, 100); }, "a"},
        {"Delete(1, 2)", [](FUnicodeStr& s) { s.Delete(1, 2); }, "ad"},
        {"Delete(0, 0)", [](FUnicodeStr& s) { s.Delete(0, 0); }, "abcd"},
        {"Delete(4, 1)", [](FUnicodeStr& s) { s.Delete(4, 1); }, "abcd"},
        {"Delete(5, 1)", [](FUnicodeStr& s) { s.Delete(5, 1); }, "abcd"},
        {"Delete(3, UINT_MAX)", [](FUnicodeStr& s) { s.Delete(3, UINT_MAX); }, "abc"},
        {"Chop(5)", [](FUnicodeStr& s) { s.Chop(5); }, "abcd"},
        {"Chop(4)", [](FUnicodeStr& s) { s.Chop(4); }, ""},
        {"Chop(1)", [](FUnicodeStr& s) { s.Chop(1); }, "abc"},
        {"Insert('x', 0)", [](FUnicodeStr& s) { s.Insert('x', 0); }, "xabcd"},
        {"Insert('x', 2)", [](FUnicodeStr& s) { s.Insert('x', 2); }, "abxcd"},
        {"Insert('x', 99)", [](FUnicodeStr& s) { s.Insert('x', 99); }, "abcdx"},
        {"Insert(\"xy\", 1)",
         [](FUnicodeStr& s) {
             auto xy = U("xy");
             s.Insert(xy.data(), 1);
         },
         "axybcd"},
        {"Insert(null, 1)", [](FUnicodeStr& s) { s.Insert(nullptr, 1); }, "abcd"},
        // The inserted or appended text may be the string's own buffer.
        {"Insert(own, 2)", [](FUnicodeStr& s) { s.Insert(s.GetUnicodeString(), 2); }, "ababcdcd"},
        {"+= own", [](FUnicodeStr& s) { s += s; }, "abcdabcd"},
        {"= own tail", [](FUnicodeStr& s) { s = s.GetUnicodeString() + 2; }, "cd"},
        {"= own", [](FUnicodeStr& s) { s = s.GetUnicodeString(); }, "abcd"},
    };
    // Delete clamps its count to what is left and ignores a start at or past the end. With
    // UINT_MAX, adding start and count in 32 bits would wrap: 3 + UINT_MAX is 2. Chop with more
    // than the length changes nothing, while the exact length empties the string. Insert past the
    // end appends. Inserting the string into itself at 2 gives ab + abcd + cd.
    for (const Case& c : cases)
    {
        FUnicodeStr s("abcd");
        c.edit(s);
        EXPECT_EQ(Ascii(s), c.expected) << c.name;
        // The unit at the length must be zero after each edit, or code that reads the raw buffer
        // would run past the text.
        EXPECT_EQ(s.GetUnicodeString()[s.GetLength()], 0) << c.name;
    }
}

TEST(FUnicodeStrTest, Split)
{
    // The split happens at the first separator, so "A::B::C" gives "A" and "B::C". A separator
    // longer than the text is an ordinary miss and empties both outputs, unlike an empty text or
    // separator.
    struct Case
    {
        const char* text;
        const char* sep;
        bool result;
        const char* before;
        const char* after;
    } cases[] = {
        {"A::B::C", "::", true, "A", "B::C"},
        {"::B", "::", true, "", "B"},
        {"A::", "::", true, "A", ""},
        {"disk://Vol/a", "://", true, "disk", "Vol/a"},
        {"ABC", "::", false, "", ""},        // no match: both outputs emptied
        {"", "::", false, "old1", "old2"},   // empty text: outputs untouched
        {"ABC", "", false, "old1", "old2"},  // empty separator: untouched
        {"AB", "ABC", false, "", ""},
    };
    for (const Case& c : cases)
    {
        FUnicodeStr text(c.text);
        // The outputs start with known text, so that an emptied output can be told from an
        // untouched one.
        FUnicodeStr before("old1");
        FUnicodeStr after("old2");
        EXPECT_EQ(text.Split(FUnicodeStr(c.sep), before, after), c.result) << c.text;
        EXPECT_EQ(Ascii(before), c.before) << c.text;
        EXPECT_EQ(Ascii(after), c.after) << c.text;

        // The overload taking a raw pointer must give the same result and the same outputs.
        auto sep = U(c.sep);
        FUnicodeStr before2("old1");
        FUnicodeStr after2("old2");
        EXPECT_EQ(text.Split(sep.data(), before2, after2), c.result) << c.text;
        EXPECT_TRUE(before2 == before && after2 == after) << c.text;
    }

    FUnicodeStr s("a=b");
    FUnicodeStr before("old");
    FUnicodeStr after("old");
    // A null separator behaves like an empty one: it returns false and leaves the outputs alone.
    EXPECT_FALSE(s.Split(static_cast<const unsigned short*>(nullptr), before, after));
    EXPECT_TRUE(before == "old" && after == "old");

    // The string itself may receive a part.
    FUnicodeStr url("scheme://rest");
    FUnicodeStr rest;
    // The source is also the first output, so the part behind the separator must not be lost when
    // "scheme" overwrites the text.
    EXPECT_TRUE(url.Split(FUnicodeStr("://"), url, rest));
    EXPECT_TRUE(url == "scheme");
    EXPECT_TRUE(rest == "rest");
}

TEST(FUnicodeStrTest, StrStr)
{
    FUnicodeStr s("abcabc");
    const unsigned short* hit = s.StrStr(FUnicodeStr("ca"));
    ASSERT_NE(hit, nullptr);
    // The hit points into the string's own buffer, so subtracting the start gives the index.
    EXPECT_EQ(hit - s.GetUnicodeString(), 2);
    EXPECT_EQ(s.StrStr(FUnicodeStr("abc")), s.GetUnicodeString());
    EXPECT_EQ(s.StrStr(FUnicodeStr("bc")) - s.GetUnicodeString(), 1);
    EXPECT_EQ(s.StrStr(FUnicodeStr("cb")), nullptr);
    // Searching for an empty string finds nothing, whereas the C function strstr would return the
    // start.
    EXPECT_EQ(s.StrStr(FUnicodeStr()), nullptr);
    EXPECT_EQ(s.StrStr(FUnicodeStr("abcabcx")), nullptr);
    EXPECT_EQ(FUnicodeStr().StrStr(FUnicodeStr("a")), nullptr);
    EXPECT_EQ(s.StrStr(FUnicodeStr("abcabc")), s.GetUnicodeString());
}

TEST(FUnicodeStrTest, CaseInsensitiveCompare)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"ABC", "abc", 0}, {"ABC", "abd", -1}, {"abd", "ABC", 1},
        {"ab", "abc", -1}, {"abc", "ab", 1},   {"", "", 0},
        {"", "a", -1},     {"[", "a", 1},      // '[' follows 'A' after folding
    };
    // StrICmp returns a difference of any size, so the table stores just its sign.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case& c : cases)
    {
        FUnicodeStr a(c.a);
        auto b16 = U(c.b);
        // The four calls cover the member and static forms, each with narrow and wide right-hand
        // text.
        EXPECT_EQ(sign(a.StrICmp(c.b)), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(sign(a.StrICmp(b16.data())), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(sign(FUnicodeStr::StrICmp(a.GetUnicodeString(), b16.data())), c.sign);
        EXPECT_EQ(sign(FUnicodeStr::StrICmp(a.GetUnicodeString(), c.b)), c.sign);
    }
    // The result is the difference of the folded characters.
    EXPECT_EQ(FUnicodeStr("ABC").StrICmp("abd"), 'C' - 'D');
    // The end of the shorter text counts as 0, so the difference is 0 - 'C'. This also shows that
    // folding goes to capitals.
    EXPECT_EQ(FUnicodeStr("ab").StrICmp("abc"), -'C');
    // Code units of 128 and above are not folded.
    auto upper = U({0xC9});
    auto lower = U({0xE9});
    EXPECT_NE(FUnicodeStr::StrICmp(upper.data(), lower.data()), 0);
    // Null acts as empty text: equal to another null and less than "a". The cast picks the narrow
    // overload, since a bare nullptr would fit both.
    EXPECT_EQ(FUnicodeStr::StrICmp(nullptr, static_cast<const char*>(nullptr)), 0);
    EXPECT_LT(FUnicodeStr::StrICmp(nullptr, "a"), 0);
}

TEST(FUnicodeStrTest, StrNCmpAndStrLen)
{
    // The two buffers differ only behind an inner zero. StrLen stops there and gives 1, while
    // StrNCmp goes by its count and sees 5 against 6 at the third unit.
    auto a = U({1, 0, 5});
    auto b = U({1, 0, 6});
    auto high = U({0x8000});
    auto low = U({0x0001});
    EXPECT_EQ(FUnicodeStr::StrNCmp(a.data(), b.data(), 0), 0);
    EXPECT_EQ(FUnicodeStr::StrNCmp(a.data(), b.data(), 2), 0);
    EXPECT_EQ(FUnicodeStr::StrNCmp(a.data(), b.data(), 3), -1); // past the terminator
    EXPECT_EQ(FUnicodeStr::StrNCmp(b.data(), a.data(), 3), 1);
    // As a signed 16-bit value 0x8000 would be negative and the result would be reversed.
    EXPECT_EQ(FUnicodeStr::StrNCmp(high.data(), low.data(), 1), 1); // unsigned
    EXPECT_EQ(FUnicodeStr::StrLen(nullptr), 0u);
    EXPECT_EQ(FUnicodeStr::StrLen(a.data()), 1u);
    auto hello = U("hello");
    EXPECT_EQ(FUnicodeStr::StrLen(hello.data()), 5u);
}

TEST(FUnicodeStrTest, CaseMappingTouchesAsciiOnly)
{
    // 0xE9 and 0xC9 are a small and capital pair in Unicode, so mapping beyond ASCII would change
    // one of them in each direction.
    auto units = U({'a', 'Z', 0xE9, 0xC9, '1'});
    FUnicodeStr s(units.data());
    s.ToUpper();
    auto upper = U({'A', 'Z', 0xE9, 0xC9, '1'});
    EXPECT_TRUE(s == upper.data());
    s.ToLower();
    auto lower = U({'a', 'z', 0xE9, 0xC9, '1'});
    EXPECT_TRUE(s == lower.data());
}

TEST(FUnicodeStrTest, BytesToString)
{
    // Scaled values show three significant digits: 1.00, 10.0, 100. The unit is chosen before
    // rounding, so 1048575 / 1024 = 1023.999 prints as "1024 KB". TB is the largest unit, so 5 *
    // 2^50 stays 5120 TB and LLONG_MAX, close to 2^63, gives 2^63 / 2^40 = 8388608 TB. Negative
    // counts print in plain bytes.
    struct Case
    {
        long long count;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {-5, "-5 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {10240, "10.0 KB"},
        {102400, "100 KB"},
        {1048575, "1024 KB"}, // printf rounding just below the next unit
        {1048576, "1.00 MB"},
        {1536LL << 20, "1.50 GB"},
        {1LL << 40, "1.00 TB"},
        {5LL << 50, "5120 TB"},
        {LLONG_MAX, "8388608 TB"},
        {5000000000LL, "4.66 GB"}, // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ascii(FUnicodeStr::BytesToString(c.count)), c.text) << c.count;
}

TEST(FUnicodeStrTest, Format)
{
    FUnicodeStr s("old");
    s.Format("%s-%03d-%x", "id", 7, 255);
    EXPECT_TRUE(s == "id-007-ff");

    // Results beyond 8191 characters are cut there.
    std::string longText(10000, 'x');
    s.Format("%s", longText.c_str());
    EXPECT_EQ(s.GetLength(), 8191u);
    // An empty result replaces the earlier text and does not keep it.
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(FUnicodeStrTest, NumbersIgnoreDecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.Available())
        GTEST_SKIP() << "no locale with a decimal comma";
    FUnicodeStr s;
    s.Format("%.4f", 2.5);
    EXPECT_EQ(Ascii(s), "2.5000");
    // 1536 / 1024 is 1.5. The size text must use a point as well, whatever the locale says.
    EXPECT_EQ(Ascii(FUnicodeStr::BytesToString(1536)), "1.50 KB");
}

TEST(FUnicodeStrTest, LocaleAwareOrder)
{
    // Passes the result on unchanged, so the checks below expect exactly -1, 0 or 1 and not merely
    // a sign.
    auto sign = [](const FUnicodeStr& a, const FUnicodeStr& b) {
        return FUnicodeStr::CompareFUnicodeStrings(a, b);
    };
    EXPECT_EQ(sign(FUnicodeStr("apple"), FUnicodeStr("banana")), -1);
    EXPECT_EQ(sign(FUnicodeStr("banana"), FUnicodeStr("apple")), 1);
    EXPECT_EQ(sign(FUnicodeStr("same"), FUnicodeStr("same")), 0);
    EXPECT_EQ(sign(FUnicodeStr(), FUnicodeStr("a")), -1);
    // Precomposed and decomposed letters compare equal.
    auto composed = U({'c', 'a', 'f', 0xE9});
    // 0x301 is the combining acute accent, so five units here stand for the same text as the four
    // above. A comparison unit by unit would find them different.
    auto decomposed = U({'c', 'a', 'f', 'e', 0x301});
    EXPECT_EQ(sign(FUnicodeStr(composed.data()), FUnicodeStr(decomposed.data())), 0);
    // Full-width letters compare equal to ordinary ones.
    auto wide = U({0xFF21, 0xFF22});
    // 0xFF21 and 0xFF22 are the full-width forms of A and B.
    EXPECT_EQ(sign(FUnicodeStr(wide.data()), FUnicodeStr("AB")), 0);
    // Accents sort after the plain letter, before the next letter.
    auto accented = U({'e', 0xE9});
    // By code unit 0xE9 is greater than 'f' (0x66), which would put the accented text after "ef".
    // The language order places it between "ee" and "ef".
    EXPECT_EQ(sign(FUnicodeStr("ee"), FUnicodeStr(accented.data())), -1);
    EXPECT_EQ(sign(FUnicodeStr(accented.data()), FUnicodeStr("ef")), -1);
}
