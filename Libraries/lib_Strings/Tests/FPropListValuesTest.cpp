// Typed values of the property tree: the text forms written by the setters and
// the reading rules of the getters, also under a process locale with a
// decimal comma.
#include "FPropList.h"
#include "FPropListTestSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace proptest;

namespace {

// A node holding one pair "v" with the given text.
struct ValueNode
{
    explicit ValueNode(const FUnicodeStr& text) : tree(Node(nullptr, "N")) { tree->AddPropPair("v", text); }
    TreeGuard tree;
};

FUnicodeStr Units(std::initializer_list<unsigned short> units)
{
    // The first-to-last form keeps embedded zero units.
    const std::vector<unsigned short> buffer(units);
    // The second pointer names the last unit itself, not the place behind it: for the two units
    // '4' and 0xFF14 it is data() + 1. The list must therefore hold at least one unit.
    return FUnicodeStr(buffer.data(), buffer.data() + buffer.size() - 1);
}

// One reading: the value text, the getter's result and the found flag.
template <class T>
struct Reading
{
    FUnicodeStr text;
    T expected;
    bool found;
};

// Stores each text under "v" and reads it back with `get(node, found)`.
template <class T, class Getter>
void CheckReadings(std::initializer_list<Reading<T>> readings, Getter get)
{
    for (const Reading<T>& r : readings) {
        SCOPED_TRACE(Narrow(r.text));
        ValueNode node(r.text);
        // Starts as the opposite of what is expected, so a getter that leaves the flag untouched
        // fails the check.
        bool found = !r.found;
        EXPECT_EQ(get(*node.tree.root, &found), r.expected);
        EXPECT_EQ(found, r.found);
    }
}

// Writes each value with `set(node, value)` and reads it back with `get(node, found)`.
template <class T, class Setter, class Getter>
void CheckRoundTrips(std::initializer_list<T> values, Setter set, Getter get)
{
    // The comparison is exact, so callers must pass values that the text form can hold without
    // loss, such as doubles with at most four decimals.
    for (const T& value : values) {
        TreeGuard node(Node(nullptr, "N"));
        set(*node.root, value);
        bool found = false;
        EXPECT_EQ(get(*node.root, &found), value) << Narrow(node->GetStrPropValue("v", ""));
        EXPECT_TRUE(found);
    }
}

} // namespace

TEST(FPropListValues, MissingKeysGiveTheDefaultAndClearFound)
{
    TreeGuard node(Node(nullptr, "N", {{"other", "1"}}));
    // The flag is set to true again before each getter, because it must be cleared by that very
    // call and not by an earlier one.
    bool found = true;
    EXPECT_EQ(node->GetIntPropValue("v", 77u, &found), 77u);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(node->GetFloatPropValue("v", 2.5, &found), 2.5);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_TRUE(node->GetBoolPropValue("v", true, &found));
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(node->GetPointPropValue("v", FPoint{7, 8}, &found), (FPoint{7, 8}));
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(node->GetRectPropValue("v", FRect{1, 2, 3, 4}, &found), (FRect{1, 2, 3, 4}));
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(node->GetColorPropValue("v", FUiColor{9, 9, 9, 9}, &found), (FUiColor{9, 9, 9, 9}));
    EXPECT_FALSE(found);
    // The found pointer is optional.
    EXPECT_EQ(node->GetIntPropValue("other", 0u), 1u);
}

TEST(FPropListValues, IntegerReading)
{
    // The found flag tells that there is a text, not that it is a valid number: "12x" gives 0 with
    // found set, whereas an empty text counts as missing and gives the default 99. The digits are
    // gathered modulo 2 to the 32nd, so 4294967296 comes out as 0.
    CheckReadings<unsigned int>({
        {"-12", static_cast<unsigned int>(-12), true},
        {"1-2", static_cast<unsigned int>(-12), true},  // a minus anywhere negates
        {"12-", static_cast<unsigned int>(-12), true},
        {"+7", 7u, true},
        {" 7", 0u, true},                               // a blank spoils the number
        {"7 ", 0u, true},
        {"12x", 0u, true},
        {"-1", 4294967295u, true},
        {"4294967295", 4294967295u, true},
        {"4294967296", 0u, true},                       // 32-bit wrap-around
        {"-", 0u, true},
        {"0042", 42u, true},
        {Units({'4', 0xFF14}), 0u, true},               // a full-width digit is no digit
        {"", 99u, false},
    }, [&](const FPropList& node, bool* found) { return node.GetIntPropValue("v", 99u, found); });
}

TEST(FPropListValues, FloatingPointReading)
{
    // 510 blanks and "12" make 512 units, one more than is read. The 2 is cut off and the result
    // is 1.0 instead of 12.0.
    FUnicodeStr longText;
    for (int i = 0; i < 510; ++i)
        longText += " ";
    longText += "12";  // only the first 511 units count: " ...1"
    // More lenient than the integer getter: leading blanks are skipped and reading stops at the
    // first unit that does not fit, so "  -2.25xyz" gives -2.25. A text without a number gives 0.0
    // and still counts as found; just the empty one gives the default.
    CheckReadings<double>({
        {"1.5e3", 1500.0, true},
        {"abc", 0.0, true},
        {"  -2.25xyz", -2.25, true},
        {"+.5", 0.5, true},
        {"1,5", 1.0, true},          // the decimal point is always a full stop
        {Units({'3', '.', '5', 0xE9}), 3.5, true},
        {longText, 1.0, true},
        {"", 6.5, false},
    }, [&](const FPropList& node, bool* found) { return node.GetFloatPropValue("v", 6.5, found); });
}

TEST(FPropListValues, BooleanReading)
{
    for (const char* word : {"TRUE", "True", "T", "true", "t", "YES", "Yes", "Y", "yes", "y", "ON", "On",
                             "on", "1"}) {
        ValueNode node(word);
        bool found = false;
        // The default is the opposite of the expected result here and in the loop below, so the
        // answer must come from the word.
        EXPECT_TRUE(node.tree->GetBoolPropValue("v", false, &found)) << word;
        EXPECT_TRUE(found);
    }
    for (const char* word : {"FALSE", "False", "F", "false", "f", "NO", "No", "N", "no", "n", "OFF", "Off",
                             "off", "0"}) {
        ValueNode node(word);
        bool found = false;
        EXPECT_FALSE(node.tree->GetBoolPropValue("v", true, &found)) << word;
        EXPECT_TRUE(found);
    }
    // Other words keep the default, but the key was found.
    for (const char* word : {"maybe", "", "tRUE", "yES", " T", "2"}) {
        // Trying both defaults tells "keeps the default" apart from a constant answer. An empty
        // text also counts as found here, unlike with the numeric getters.
        for (bool fallback : {false, true}) {
            ValueNode node(word);
            bool found = false;
            EXPECT_EQ(node.tree->GetBoolPropValue("v", fallback, &found), fallback) << word;
            EXPECT_TRUE(found);
        }
    }
}

TEST(FPropListValues, PointReading)
{
    const FPoint fallback{-100, -200};
    // The comma is required, the numbers are not: a missing one counts as 0, so "," gives the
    // point 0, 0. Blanks and tabs around the numbers are skipped and text after the second one is
    // ignored. A single sign is accepted, two are not, and 2147483648 wraps to INT_MIN.
    CheckReadings<FPoint>({
        {"-3, 4", {-3, 4}, true},
        {"+3,4", {3, 4}, true},
        {"5,", {5, 0}, true},
        {" \t5 \t, \t-6 and more", {5, -6}, true},
        {",", {0, 0}, true},
        {"2147483648, 1", {INT_MIN, 1}, true},
        {"5", fallback, false},
        {"", fallback, false},
        {"5 ;6", fallback, false},
        {"--5, 6", fallback, false},
    }, [&](const FPropList& node, bool* found) { return node.GetPointPropValue("v", fallback, found); });
}

TEST(FPropListValues, RectangleReading)
{
    const FRect fallback{-1, -2, -3, -4};
    // The text names the last column and row inside the rectangle, while FRect holds the ones
    // after them, so 109 and 219 become 110 and 220. No sign is accepted: "-1" in the first place
    // spoils the text, whereas "-4" in the last place reads as a missing number, 0, and becomes 1.
    // A right edge of 2147483647 plus one wraps to INT_MIN.
    CheckReadings<FRect>({
        {"10, 20, 109, 219", {10, 20, 110, 220}, true},
        {"1,2,3", fallback, false},
        {"1, 2, 3, 4 and more", {1, 2, 4, 5}, true},
        {"-1, 2, 3, 4", fallback, false},
        {"1, 2, 3, -4", {1, 2, 4, 1}, true},
        {" 1 ,\t2 , 3 ,4", {1, 2, 4, 5}, true},
        {",,,", {0, 0, 1, 1}, true},
        {"0, 0, 2147483647, -1", {0, 0, INT_MIN, 1}, true},
        {"", fallback, false},
    }, [&](const FPropList& node, bool* found) { return node.GetRectPropValue("v", fallback, found); });
}

TEST(FPropListValues, ColourReading)
{
    const FUiColor fallback{1, 2, 3, 4};
    // Accepted are a # and exactly six or eight upper-case hex digits, with nothing before or
    // after. With six digits the fourth component becomes 255; with eight it comes from the last
    // two, so 80 gives 128. The text with an embedded zero has the right length of seven units and
    // must still fail, because zero is not a digit.
    CheckReadings<FUiColor>({
        {"#FF8000", {255, 128, 0, 255}, true},
        {"#FF800080", {255, 128, 0, 128}, true},
        {"#09AFBE", {9, 175, 190, 255}, true},
        {"#ff8000", fallback, false},
        {"FF8000", fallback, false},
        {"#FF80", fallback, false},
        {"#FF80000", fallback, false},
        {"#FF8000 ", fallback, false},
        {"#FF80G0", fallback, false},
        {Units({'#', 'F', 'F', 0, '0', '0', '0'}), fallback, false},
        {"", fallback, false},
    }, [&](const FPropList& node, bool* found) { return node.GetColorPropValue("v", fallback, found); });
}

TEST(FPropListValues, SettersWriteTheFixedTextForms)
{
    TreeGuard node(Node(nullptr, "N"));
    struct Case
    {
        const char* key;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*set)(FPropList*, const char*);
        const char* expected;
    };
    // Integers are written as signed 32-bit numbers, so 4294967295 becomes "-1". Floating-point
    // values are rounded to four decimals without an exponent. Rectangles are written with right
    // and bottom less one: 110 becomes 109, 0 becomes -1 and INT_MIN wraps to 2147483647. Colours
    // drop the fourth component when it is 255.
    const Case cases[] = {
        {"i1", [](FPropList* n, const char* k) { n->SetIntPropValue(k, 4294967295u); }, "-1"},
        {"i2", [](FPropList* n, const char* k) { n->SetIntPropValue(k, 2147483648u); }, "-2147483648"},
        {"i3", [](FPropList* n, const char* k) { n->SetIntPropValue(k, 42u); }, "42"},
        {"f1", [](FPropList* n, const char* k) { n->SetFloatPropValue(k, -1.0 / 3.0); }, "-0.3333"},
        {"f2", [](FPropList* n, const char* k) { n->SetFloatPropValue(k, 0.5); }, "0.5000"},
        {"f3", [](FPropList* n, const char* k) { n->SetFloatPropValue(k, 1234567.89999); }, "1234567.9000"},
        {"f4", [](FPropList* n, const char* k) { n->SetFloatPropValue(k, 1e20); }, "100000000000000000000.0000"},
        {"b1", [](FPropList* n, const char* k) { n->SetBoolPropValue(k, true); }, "T"},
        {"b2", [](FPropList* n, const char* k) { n->SetBoolPropValue(k, false); }, "F"},
        {"p", [](FPropList* n, const char* k) { n->SetPointPropValue(k, FPoint{-3, 4}); }, "-3, 4"},
        {"r1", [](FPropList* n, const char* k) { n->SetRectPropValue(k, FRect{10, 20, 110, 220}); },
         "10, 20, 109, 219"},
        {"r2", [](FPropList* n, const char* k) { n->SetRectPropValue(k, FRect{0, 0, INT_MIN, 0}); },
         "0, 0, 2147483647, -1"},
        {"c1", [](FPropList* n, const char* k) { n->SetColorPropValue(k, FUiColor{255, 128, 0, 255}); },
         "#FF8000"},
        {"c2", [](FPropList* n, const char* k) { n->SetColorPropValue(k, FUiColor{1, 2, 3, 4}); }, "#01020304"},
        {"c3", [](FPropList* n, const char* k) { n->SetColorPropValue(k, FUiColor{0xAB, 0xCD, 0xEF, 0}); },
         "#ABCDEF00"},
    };
    for (const Case& c : cases) {
        c.set(node.root, c.key);
        // The default "missing" would show up here if a setter had stored nothing under its key.
        EXPECT_EQ(Narrow(node->GetStrPropValue(c.key, "missing")), c.expected) << c.key;
    }
    // A setter replaces the value of every pair with the key.
    node->AddPropPair("i3", "old");
    // AddPropPair has put a second "i3" beside the one holding "42". The setter must change both,
    // or the outcome of a later lookup would depend on which pair is met first.
    node->SetIntPropValue("i3", 7u);
    int withKey = 0;
    for (const FPropPair* pair = node->m_pPropPairs; pair; pair = pair->m_pNextPair) {
        if (pair->m_Key == "i3") {
            EXPECT_EQ(Narrow(pair->m_Value), "7");
            ++withKey;
        }
    }
    // Both pairs are still there: the setter overwrites duplicates and does not merge them.
    EXPECT_EQ(withKey, 2);
}

TEST(FPropListValues, ValuesReadBackAsWritten)
{
    // The large values pass through a negative text: 4294967295 is written as "-1", and reading
    // negates 1 in 32 bits, which gives 4294967295 again.
    CheckRoundTrips<unsigned int>(
        {0u, 1u, 4294967295u, 2147483648u, 2147483647u, 123456789u},
        [](FPropList& n, unsigned int v) { n.SetIntPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetIntPropValue("v", 5u, found); });
    // These values have at most four decimals, so the text loses nothing. A value such as one
    // third would come back as 0.3333 and fail the exact comparison.
    CheckRoundTrips<double>(
        {0.0, 0.5, -2.25, 1234.5678, -0.0001},
        [](FPropList& n, double v) { n.SetFloatPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetFloatPropValue("v", 5.0, found); });
    CheckRoundTrips<bool>(
        {true, false},
        [](FPropList& n, bool v) { n.SetBoolPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetBoolPropValue("v", false, found); });
    // INT_MIN is the edge case: its digits, 2147483648, exceed INT_MAX and have to wrap for the
    // value to return unchanged.
    CheckRoundTrips<FPoint>(
        {FPoint{0, 0}, FPoint{-3, 4}, FPoint{INT_MIN, INT_MAX}},
        [](FPropList& n, const FPoint& v) { n.SetPointPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetPointPropValue("v", FPoint{1, 1}, found); });
    // Rectangles whose four numbers are written without a sign (left and top at
    // least 0, right and bottom at least 1; INT_MIN wraps round).
    CheckRoundTrips<FRect>(
        {FRect{10, 20, 110, 220}, FRect{0, 0, 1, 1}, FRect{5, 6, INT_MIN, INT_MAX}},
        [](FPropList& n, const FRect& v) { n.SetRectPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetRectPropValue("v", FRect{9, 9, 9, 9}, found); });
    // Covers both text lengths: a fourth component of 255 is left out and supplied again on
    // reading, while 0 must be written. The last colour has the text "#12345678".
    CheckRoundTrips<FUiColor>(
        {FUiColor{0, 0, 0, 255}, FUiColor{255, 255, 255, 0}, FUiColor{18, 52, 86, 120}},
        [](FPropList& n, const FUiColor& v) { n.SetColorPropValue("v", v); },
        [](const FPropList& n, bool* found) { return n.GetColorPropValue("v", FUiColor{9, 9, 9, 9}, found); });
}

TEST(FPropListValues, WtolReadsAWholeBuffer)
{
    struct Case
    {
        FUnicodeStr text;
        long expected;
    };
    // The value is cut to a signed 32-bit number before it is widened to long. So "4294967295"
    // gives -1 even where long has 64 bits and could hold the number itself.
    const Case cases[] = {
        {"-12", -12}, {"1-2", -12}, {"+7", 7},  {"12x", 0},
        {"", 0},      {" 1", 0},    {"4294967295", -1}, {"2147483648", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_wtol(c.text.GetUnicodeString()), c.expected) << Narrow(c.text);
    // A null pointer is accepted and reads as 0, like an empty text.
    EXPECT_EQ(_wtol(nullptr), 0);
}

TEST(FPropListValues, ByteFrom2HexReadsTwoUpperCaseDigits)
{
    struct Case
    {
        std::vector<unsigned short> units;  // zero-terminated
        unsigned char expected;
        bool ok;
    };
    // The first unit gives the high four bits and the second the low four. A unit that is no digit
    // counts as 0 and clears ok, but the other one still contributes: 'G' and '1' give 0x01, and
    // '7' before the terminator gives 0x70.
    const Case cases[] = {
        {{'F', 'F', 0}, 0xFF, true},
        {{'0', 'A', 'Z', 0}, 0x0A, true},   // only two units are read
        {{'a', '0', 0}, 0x00, false},       // lower case counts as 0
        {{'G', '1', 0}, 0x01, false},
        {{'7', 0}, 0x70, false},            // the terminator is no digit
        {{0}, 0x00, false},                 // nothing is read past the terminator
    };
    for (const Case& c : cases) {
        // An exact-size heap copy lets the address sanitizer catch any read past the end.
        std::vector<unsigned short> units(c.units);
        // Spare capacity behind the terminator could hide a read beyond it.
        units.shrink_to_fit();
        // Must start as true, because ByteFrom2Hex clears the flag on a bad digit but does not set
        // it on success.
        bool ok = true;
        EXPECT_EQ(ByteFrom2Hex(units.data(), ok), c.expected);
        EXPECT_EQ(ok, c.ok);
    }
    // Starting from false shows the other half of that rule: good digits leave an earlier failure
    // standing, so one flag can be carried through several calls and checked once at the end.
    bool ok = false;
    const unsigned short good[] = {'1', '2', 0};
    EXPECT_EQ(ByteFrom2Hex(good, ok), 0x12);
    EXPECT_FALSE(ok);  // never set to true
    ok = true;
    // Null gives 0 and clears the flag, just as a text without digits does.
    EXPECT_EQ(ByteFrom2Hex(nullptr, ok), 0);
    EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// A process locale with a decimal comma must change neither what is written
// nor how it is read.

namespace {

// Switches the process to a German locale for the test's lifetime. When the
// machine has none installed, one is compiled with localedef into a private
// folder named by LOCPATH. Skips the test when neither works.
class DecimalCommaLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        // Any locale that prints a decimal comma will do, hence the French names beside the German
        // ones. Installed locales are tried first, as building one starts another process.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (Activate(name))
                return;
        }
        // The order matters: BuildPrivateLocale sets LOCPATH, and the new locale can be found by
        // name just after that.
        if (BuildPrivateLocale() && Activate("de_DE.UTF-8"))
            return;
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, so a folder
        // left by a failed build is removed as well.
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }

    void TearDown() override
    {
        // The locale belongs to the whole process. Without this step, tests that run later would
        // inherit the decimal comma.
        std::setlocale(LC_ALL, "C");
        if (!m_folder.empty()) {
            unsetenv("LOCPATH");
            // With an error code argument, remove_all reports a failure through it instead of
            // throwing, so a folder that cannot be deleted does not fail the test.
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

private:
    static bool Activate(const char* name)
    {
        // setlocale returns null when the locale is not available and then leaves the current one
        // in force.
        if (!std::setlocale(LC_ALL, name))
            return false;
        char text[16];
        // Success is judged by the printed text and not by the name, as a locale that loads but
        // prints "0.5" would make the test meaningless.
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::string(text) == "0,5")
            return true;
        // Goes back to "C" so that a rejected locale does not stay active when the next name is
        // tried or the test is skipped.
        std::setlocale(LC_ALL, "C");
        return false;
    }

    bool BuildPrivateLocale()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lv-locale-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and pattern holds the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            return false;
        // Stored before localedef runs, so that TearDown removes the folder even if a later step
        // fails.
        m_folder = pattern;
        // The slash in the output path makes localedef write a directory there instead of adding
        // to the system's archive. The last part of the path is the name that setlocale looks up
        // below LOCPATH.
        const std::string output = m_folder + "/de_DE.UTF-8";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), nullptr};
        pid_t pid = 0;
        // posix_spawnp returns an error number, not -1, hence the comparison with 0. The cast is
        // needed because its parameter type lacks the const on the strings.
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return false;
        int status = 0;
        // Waiting is required before the locale is used, since localedef may still be writing.
        // Anything but a normal exit with status 0 counts as failure.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        return setenv("LOCPATH", m_folder.c_str(), 1) == 0;
    }

    // Empty until mkdtemp has made the folder, which is how TearDown knows whether there is
    // anything to undo.
    std::string m_folder;
};

} // namespace

TEST_F(DecimalCommaLocale, TextFormsIgnoreTheProcessLocale)
{
    TreeGuard node(Node(nullptr, "N"));
    node->SetFloatPropValue("f", -1.0 / 3.0);
    EXPECT_EQ(Narrow(node->GetStrPropValue("f", "")), "-0.3333");
    node->SetFloatPropValue("f", 1234567.5);
    // Shows that neither a decimal comma nor a separator between thousands gets into the text.
    EXPECT_EQ(Narrow(node->GetStrPropValue("f", "")), "1234567.5000");
    node->SetIntPropValue("i", 1234567u);
    EXPECT_EQ(Narrow(node->GetStrPropValue("i", "")), "1234567");

    node->SetStrPropValue("f", "1.5e3");
    // Reading by the process locale would stop at the full stop and give 1.0.
    EXPECT_EQ(node->GetFloatPropValue("f", 0.0), 1500.0);
    node->SetStrPropValue("f", "2,75");
    // The comma ends the number, so 2.0 is left; reading by the locale would give 2.75.
    EXPECT_EQ(node->GetFloatPropValue("f", 0.0), 2.0);
}
