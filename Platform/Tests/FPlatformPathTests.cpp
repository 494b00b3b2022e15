/*
 * Checks the path functions, mostly with tables of input and expected result. They cover the
 * conversion of file names between bytes and UTF-16, name validity, lexical normalizing, cutting
 * and joining of paths, and file URLs. Names on disk are bytes that need not be UTF-8, so decoding
 * must keep every byte recoverable and encoding must refuse texts that would not read back the
 * same. Only the search for the nearest existing folder builds files to work on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "FPlatformPath.h"
#include "TestFolders.h"

using namespace FPlatformPath;

namespace
{
// One name in both forms: the bytes must decode to the text, and the text must encode back to
// exactly the same bytes.
struct NameCase
{
    const char* label;
    std::string bytes;
    std::u16string text;
};

TEST(FPlatformPath, NamesDecodeAndRoundTrip)
{
    // A byte outside valid UTF-8 becomes the single code unit 0xDC00 plus the byte, so E9 gives
    // DCE9. Each byte of a bad sequence is escaped by itself: C0 AF, an overlong form of the
    // slash, gives DCC0 DCAF and never a slash. The literal "\xE6" "a" is in two pieces because
    // the letter a would otherwise be read as another hex digit.
    const NameCase cases[] = {
        {"ascii", "IMG_0001.K7R", u"IMG_0001.K7R"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"four-byte", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
        {"latin-1 byte", "caf\xE9", u"caf\xDCE9"},
        {"stray continuation", "a\x80z", u"a\xDC80z"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut sequence at end", "ab\xE6\x97", u"ab\xDCE6\xDC97"},
        {"cut sequence before ascii", "\xE6" "a", u"\xDCE6" "a"},
        {"byte FF", "\xFF", u"\xDCFF"},
        {"empty", "", u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DecodeName(c.bytes), c.text);
        std::string back;
        ASSERT_TRUE(EncodeName(c.text, back));
        EXPECT_EQ(back, c.bytes);
    }
}

TEST(FPlatformPath, EncodeRefusesTextsThatNameNothingOnDisk)
{
    // Byte escapes run from DC80 to DCFF only, since a byte below 80 is plain ASCII and decodes as
    // itself. The last text would encode to C3 A9, which decodes to one letter and not to the two
    // escapes, so the round trip would break.
    const std::u16string refused[] = {
        u"a\xD800",            // lone high surrogate at the end
        u"\xD800z",            // lone high surrogate before a letter
        u"\xDC10",             // low surrogate outside the byte escapes
        u"\xDCC3\xDCA9",       // escapes that would read back as valid UTF-8 (U+00E9)
    };
    for (const auto& text : refused)
    {
        std::string bytes;
        EXPECT_FALSE(EncodeName(text, bytes));
    }
}

TEST(FPlatformPath, ValidNames)
{
    // Only the exact names "." and ".." are refused, so "..." passes. "%002F" is valid because
    // names are taken literally, with no escapes decoded. The name with a NUL needs its length
    // given, or it would end at "a".
    struct
    {
        std::string name;
        bool valid;
    } cases[] = {
        {"a", true}, {"...", true}, {".hidden", true}, {"a b", true}, {"a:b", true}, {"%002F", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"/", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
}

TEST(FPlatformPath, NormalizeIsLexical)
{
    // The base counts only for relative paths: "../b" from /home/x becomes /home/x/../b and then
    // /home/b. A ".." at the root stays at the root. The disk is not consulted, so none of these
    // paths has to exist.
    struct
    {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/", "/x", "/"},
        {"/a//b/./c/", "/x", "/a/b/c"},
        {"/a/b/../c", "/x", "/a/c"},
        {"/../..", "/x", "/"},
        {"b", "/home/x", "/home/x/b"},
        {"../b", "/home/x", "/home/b"},
        {"a/../../c", "/home/x", "/home/c"},
        {"../../../../c", "/home/x", "/c"},
        {"", "/home/x", "/home/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalize(c.path, c.base), c.expected) << c.path << " from " << c.base;
}

TEST(FPlatformPath, SplitJoinAndLastComponent)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(SplitComponents("//a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitComponents("/").empty());
    // The root is the path with no components: it splits to an empty list, and an empty list joins
    // back to "/".
    EXPECT_EQ(JoinAbsolute({}), "/");
    EXPECT_EQ(JoinAbsolute({"a", "b c"}), "/a/b c");
    EXPECT_FALSE(CurrentFolder().empty());
}

// Every caller cuts paths here: one answer for a bare name, a final slash
// and the root.
TEST(FPlatformPath, PartsOfAPathHaveOneAnswerForBareNamesFinalSlashesAndTheRoot)
{
    // The extension follows the last dot of the last component, unless that dot comes first:
    // ".hidden" has none, and the dot in "/a.d/b" belongs to the folder. "a." has an empty
    // extension and keeps its dot. Where there is no extension, WithoutExtension returns the path
    // untouched, even its final slash, while ParentFolder and LastComponent look past that slash.
    const struct
    {
        const char* path;
        const char* parent;
        const char* last;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"/a/b.jpg", "/a", "b.jpg", "jpg", "/a/b"},
        {"/a/b/", "/a", "b", "", "/a/b/"},
        {"/a//b", "/a", "b", "", "/a//b"},
        {"/a.d/b", "/a.d", "b", "", "/a.d/b"},
        {"/a", "/", "a", "", "/a"},
        {"/", "/", "", "", "/"},
        {"//", "/", "", "", "//"},
        {"b.JPG", ".", "b.JPG", "JPG", "b"},
        {"a/b", "a", "b", "", "a/b"},
        {"", ".", "", "", ""},
        {".hidden", ".", ".hidden", "", ".hidden"},
        {"/x/.hidden.tif", "/x", ".hidden.tif", "tif", "/x/.hidden"},
        {"a.tar.gz", ".", "a.tar.gz", "gz", "a.tar"},
        {"a.", ".", "a.", "", "a."},
        {"/x/..", "/x", "..", "", "/x/.."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParentFolder(c.path), c.parent);
        EXPECT_EQ(LastComponent(c.path), c.last);
        EXPECT_EQ(Extension(c.path), c.extension);
        EXPECT_EQ(WithoutExtension(c.path), c.withoutExtension);
        // The program's UTF-16 texts are cut the same way.
        const auto u16 = [](const char* text) { return std::u16string(text, text + std::strlen(text)); };
        // Widening char by char gives correct UTF-16 here only because the table is pure ASCII; a
        // row with other letters would need a real conversion.
        EXPECT_EQ(ParentFolder(u16(c.path)), u16(c.parent));
        EXPECT_EQ(LastComponent(u16(c.path)), u16(c.last));
        EXPECT_EQ(Extension(u16(c.path)), u16(c.extension));
        EXPECT_EQ(WithoutExtension(u16(c.path)), u16(c.withoutExtension));
    }
    // A slash is added only where one is lacking, and an empty folder adds none, so that a
    // relative name does not become absolute.
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
    EXPECT_EQ(JoinPath("/x/", "a"), "/x/a");
    EXPECT_EQ(JoinPath("", "a"), "a");
    EXPECT_EQ(JoinPath(u"/x/", u"a"), u"/x/a");
}

TEST(FPlatformPath, TheNearestExistingFolderOfAPathThatWent)
{
    lvtest::TempFolder folder;
    ASSERT_EQ(mkdir((folder / "kept").c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(folder / "kept/file", "x"));
    // The search climbs until it meets a folder: for kept/gone/deeper it passes two missing
    // levels, and for kept/file it passes the file, which exists but is no folder. Empty and
    // relative paths end at the root, not at the current folder.
    const std::pair<std::string, std::string> cases[] = {
        {folder / "kept", folder / "kept"},
        {folder / "kept/gone/deeper", folder / "kept"},
        {folder / "kept/file", folder / "kept"},
        {folder / "gone", folder.Path()},
        {"/", "/"},
        {"", "/"},
        {"relative/name", "/"},
    };
    for (const auto& [path, nearest] : cases)
        EXPECT_EQ(FPlatformPath::NearestExistingFolder(path), nearest) << path;
}

TEST(FPlatformPath, FileURLsNameLocalPathsSegmentBySegment)
{
    using namespace std::string_literals;
    // The URL is a std::string so that the row with a raw NUL keeps the bytes after it. Escapes
    // are decoded within a segment: %E9 becomes that byte though it is not UTF-8, but %2F is
    // refused, since a decoded slash would turn one name into two.
    const struct
    {
        const char* what;
        std::string url;
        const char* path; // null: refused
    } cases[] = {
        {"plain", "file:///tmp/src/a.jpg", "/tmp/src/a.jpg"},
        {"localhost, any case", "FILE://LocalHost/tmp/a.jpg", "/tmp/a.jpg"},
        {"escapes, UTF-8 and not", "file:///tmp/a%20b%C3%A9%E9%25.jpg", "/tmp/a b\xC3\xA9\xE9%.jpg"},
        {"empty segments and a folder's slash", "file:////tmp//dir/", "/tmp/dir"},
        {"a dot inside a name", "file:///tmp/..a/b..", "/tmp/..a/b.."},
        {"an escaped slash", "file:///tmp/src%2Fsub%2Fc.tif", nullptr},
        {"an escaped slash that climbs", "file:///tmp/a%2F..%2F..%2Fetc/passwd", nullptr},
        {"a dot-dot segment", "file:///tmp/a/../etc/passwd", nullptr},
        {"an escaped dot-dot", "file:///tmp/%2E%2E/etc", nullptr},
        {"a dot segment", "file:///tmp/./a", nullptr},
        {"an escaped NUL", "file:///tmp/a%00b", nullptr},
        {"a raw NUL", "file:///tmp/a\0b"s, nullptr},
        {"relative", "file:src/a.jpg", nullptr},
        {"no authority", "file:/tmp/a.jpg", nullptr},
        {"another host", "file://otherhost/x", nullptr},
        {"a host with a port", "file://localhost:80/x", nullptr},
        {"an escaped host", "file://local%68ost/x", nullptr},
        {"a query", "file:///tmp/a.jpg?x", nullptr},
        {"a fragment", "file:///tmp/a.jpg#x", nullptr},
        {"a broken escape", "file:///tmp/a%2", nullptr},
        {"a broken escape digit", "file:///tmp/a%G0", nullptr},
        {"no path", "file://localhost", nullptr},
        {"the root only", "file:///", nullptr},
        {"another scheme", "camera://cam/a.jpg", nullptr},
        {"too short", "file:", nullptr},
    };
    for (const auto& c : cases)
    {
        // Starts non-empty to show that a refusal also clears the result, so a caller cannot go on
        // with an earlier path.
        std::string path = "left over";
        EXPECT_EQ(LocalPathOfFileURL(c.url, path), c.path != nullptr) << c.what;
        EXPECT_EQ(path, c.path != nullptr ? c.path : "") << c.what;
    }
}
}
