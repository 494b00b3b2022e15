/*
 * Checks the static URL functions of FFileSpace and the free path helpers, mostly by running
 * tables of inputs against expected results. Text goes in through U and comes back through S, so
 * the tables can hold plain literals. The restricted character set that steers URLEncode is shared
 * state which outlives a test, so tests that change it must put it back. Output arguments are
 * often filled with old values first, to show that a call replaces them.
 */
#include <gtest/gtest.h>

#include "FFileSpace.h"
#include "PathUtils.h"
#include "Support/DiskTestSupport.h"

using lvtest::S;
using lvtest::U;

namespace
{
std::string Encode(const char* text)
{
    FUnicodeStr out;
    // The temporary from U lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    FFileSpace::URLEncode(U(text).GetUnicodeString(), out);
    return S(out);
}

std::string Decode(const char* text)
{
    FUnicodeStr out;
    FFileSpace::URLDecode(U(text).GetUnicodeString(), out);
    return S(out);
}

// Restores the default set after each test.
class URLEncodeTest : public ::testing::Test
{
protected:
    // TearDown runs even when a fatal assertion ends the test early, so a changed set cannot reach
    // the next test.
    void TearDown() override { FFileSpace::SetRestrictedCharacterSet(FFileSpace::kCharacterSetDefault); }
};

// An escape is a percent sign and four hex digits of the character's code, so '/' (0x2F) becomes
// %002F. All three sets escape '/', ':' and '%'; set 1 leaves '*' alone, and only set 2 escapes
// the apostrophe and '#'.
TEST_F(URLEncodeTest, EscapesTheCurrentSetAndPercentInEverySet)
{
    struct
    {
        const char* text;
        const char* set0;
        const char* set1;
        const char* set2;
    } cases[] = {
        {"a/b:c", "a%002Fb%003Ac", "a%002Fb%003Ac", "a%002Fb%003Ac"},
        {"a*b", "a%002Ab", "a*b", "a%002Ab"},
        {"50%", "50%0025", "50%0025", "50%0025"},
        {"|\\\"<>?", "%007C%005C%0022%003C%003E%003F", "|\\\"<>?", "|%005C%0022<>%003F"},
        {"'#", "'#", "'#", "%0027%0023"},
        {"plain name.K7R", "plain name.K7R", "plain name.K7R", "plain name.K7R"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        FFileSpace::SetRestrictedCharacterSet(0);
        EXPECT_EQ(Encode(c.text), c.set0) << c.text;
        FFileSpace::SetRestrictedCharacterSet(1);
        EXPECT_EQ(Encode(c.text), c.set1) << c.text;
        FFileSpace::SetRestrictedCharacterSet(2);
        EXPECT_EQ(Encode(c.text), c.set2) << c.text;
        // Any other value changes nothing.
        FFileSpace::SetRestrictedCharacterSet(7);
        // This must follow the check of set 2. The row '# proves the point, since sets 0 and 1
        // would leave it unescaped.
        EXPECT_EQ(Encode(c.text), c.set2) << c.text;
    }
}

TEST_F(URLEncodeTest, NamesOutsideAsciiAndControlCharactersStandAsTheyAre)
{
    // Two characters beyond ASCII, a backspace and an unpaired low surrogate; the final 0 ends the
    // string and is not counted in the length of 4.
    const unsigned short name[] = {0x65E5, 0x00E9, 0x0008, 0xDC80, 0};
    FUnicodeStr out;
    FFileSpace::URLEncode(name, out);
    ASSERT_EQ(out.GetLength(), 4u);
    EXPECT_TRUE(out == name);
}

// Four hex digits of either case must follow the percent sign; otherwise the text is copied as it
// stands. "a%002" is one digit short, and "%-001" catches a number parser that would accept a
// sign.
TEST(URLDecode, UndoesEscapesAndNeverReadsPastTheEnd)
{
    struct
    {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a%002fb", "a/b"},
        {"a%002Fb", "a/b"},
        {"50%0025", "50%"},
        {"no escapes", "no escapes"},
        {"%", "%"},
        {"a%00", "a%00"},
        {"a%002", "a%002"},
        {"%zz41", "%zz41"},
        {"%-001", "%-001"},
        {"%0041%0042", "AB"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.text), c.decoded) << c.text;

    // A decoded NUL is kept, so that the storage class can refuse it.
    FUnicodeStr out;
    // The result is 'a', the NUL and 'b'. The length is checked because a result cut at the NUL
    // would give 1.
    FFileSpace::URLDecode(U("a%0000b").GetUnicodeString(), out);
    EXPECT_EQ(out.GetLength(), 3u);
}

// The round trip works because '%' itself is escaped: "a%002Fb" becomes "a%0025002Fb", and one
// decoding pass yields the original text, not "a/b".
TEST(URLDecode, EncodeThenDecodeGivesTheNameBack)
{
    for (int set = 0; set <= 2; ++set)
    {
        FFileSpace::SetRestrictedCharacterSet(set);
        for (const char* name : {"a%002Fb", "%%%", "x/y:z*?\"<>|\\'#", "%0025", "100%", "a\bb"})
        {
            FUnicodeStr escaped, back;
            FFileSpace::URLEncode(U(name).GetUnicodeString(), escaped);
            FFileSpace::URLDecode(escaped.GetUnicodeString(), back);
            EXPECT_EQ(S(back), name) << "set " << set;
        }
    }
    // This test has no fixture to restore the set, so it does so itself.
    FFileSpace::SetRestrictedCharacterSet(0);
}

TEST(URLPaths, SplitJoinAndCompare)
{
    struct
    {
        const char* url;
        std::vector<std::string> parts;
    } splits[] = {
        {"disk://Vol//a/", {"disk", "Vol", "a"}},
        {"disk://", {"disk"}},
        {"abc", {"abc"}},
        {"", {""}},
        {"://x", {"x"}},
        {"disk://a://b", {"disk", "a:", "b"}},
    };
    for (const auto& c : splits)
    {
        FArray<FUnicodeStr> parts;
        EXPECT_TRUE(FFileSpace::URLSplitPath(U(c.url).GetUnicodeString(), parts));
        EXPECT_EQ(S(parts), c.parts) << c.url;
    }

    FArray<FUnicodeStr> parts;
    FUnicodeStr url("stale");
    // Joining no parts fails and still clears the old text.
    EXPECT_FALSE(FFileSpace::URLJoinPath(parts, url, true));
    EXPECT_TRUE(url.IsEmpty());
    parts.m_Vector = {U("disk")};
    EXPECT_TRUE(FFileSpace::URLJoinPath(parts, url, false));
    EXPECT_EQ(S(url), "disk://");
    // The scheme brings its own "://" and the trailing slash is added to that, hence three
    // slashes.
    EXPECT_TRUE(FFileSpace::URLJoinPath(parts, url, true));
    EXPECT_EQ(S(url), "disk:///");
    parts.m_Vector = {U("disk"), U("Vol"), U("a")};
    EXPECT_TRUE(FFileSpace::URLJoinPath(parts, url, false));
    EXPECT_EQ(S(url), "disk://Vol/a");
    EXPECT_TRUE(FFileSpace::URLJoinPath(parts, url, true));
    EXPECT_EQ(S(url), "disk://Vol/a/");

    // Linux file systems tell case apart, and so do URLs.
    EXPECT_TRUE(FFileSpace::URLEqu(U("disk://A/b.JPG"), U("disk://A/b.JPG")));
    EXPECT_FALSE(FFileSpace::URLEqu(U("disk://A/b.JPG"), U("DISK://a/B.jpg")));
    EXPECT_FALSE(FFileSpace::URLEqu(U("disk://A/b"), U("disk://A/b/")));
}

// Unlike URLSplitPath, PathSplit keeps leading and inner empty parts and drops just the one after
// a final separator: "/" gives one empty part, "" gives none.
TEST(PathUtils, SplitAndJoin)
{
    struct
    {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"a//b/", "/", {"a", "", "b"}},
        {"/x", "/", {"", "x"}},
        {"", "/", {}},
        {"/", "/", {""}},
        {"A::B::C", "::", {"A", "B", "C"}},
        {"abc", "/", {"abc"}},
    };
    for (const auto& c : cases)
    {
        FArray<FUnicodeStr> parts;
        // Shows that PathSplit clears the array instead of appending to it.
        parts.m_Vector.push_back(U("old"));
        PathSplit(U(c.text).GetUnicodeString(), parts, U(c.separator).GetUnicodeString());
        EXPECT_EQ(S(parts), c.parts) << c.text;
    }

    FArray<FUnicodeStr> parts;
    FUnicodeStr out("stale");
    PathJoin(parts, out, U("/").GetUnicodeString());
    EXPECT_TRUE(out.IsEmpty());
    // An empty first part produces the leading separator, the reverse of the "/x" row above.
    parts.m_Vector = {U(""), U("x")};
    PathJoin(parts, out, U("/").GetUnicodeString());
    EXPECT_EQ(S(out), "/x");
}

// The extension runs from the last dot and includes it. A dot that starts the name, ends it or
// stands before the last slash does not count; then `ext` is emptied and RemoveFilenameExt leaves
// the name unchanged.
TEST(PathUtils, FilenameExtensions)
{
    struct
    {
        const char* name;
        bool has;
        const char* ext;
        const char* without;
    } cases[] = {
        {"IMG.0001.K7R", true, ".K7R", "IMG.0001"},
        {"README", false, "", "README"},
        {"", false, "", ""},
        {"a.b.c", true, ".c", "a.b"},
        {".hidden", false, "", ".hidden"},
        {"trailing.", false, "", "trailing."},
        {"/a.d/b", false, "", "/a.d/b"},
    };
    for (const auto& c : cases)
    {
        FUnicodeStr ext("stale"), name(c.name);
        EXPECT_EQ(GetFilenameExt(name, ext), c.has) << c.name;
        EXPECT_EQ(S(ext), c.ext) << c.name;
        RemoveFilenameExt(name);
        EXPECT_EQ(S(name), c.without) << c.name;
    }
}
}
