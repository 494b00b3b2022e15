/*
 * Checks the preference functions against real files in a private configuration folder: what each
 * kind of content reads as, which bytes are written, what survives a change, and whether the
 * README's instruction works. The fixture removes the private folders around each test, and a test
 * that needs the folder calls MakeTorva itself, because its absence is one of the cases. Contents
 * are mostly written and compared as raw bytes, so that the reader and the writer are not checked
 * only against each other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "AutoLaunchPreferences.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "FPlatformFolders.h"
#include "FPropList.h"
#include "FXmlParser.h"
#include "HandleGuard.h"
#include "AutoLaunchTestSupport.h"

namespace autolaunch_prefs_tests
{
class AutoLaunchPreferences : public ::testing::Test
{
protected:
    // Removing the folders beforehand as well clears what an aborted run may have left.
    void SetUp() override { lvtest::RemovePrivateFolders(); }
    void TearDown() override { lvtest::RemovePrivateFolders(); }
    // A failed ASSERT_TRUE returns from this function only; the calling test is marked as failed
    // but goes on.
    static void MakeTorva() { ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700)); }
};

TEST_F(AutoLaunchPreferences, WithoutTheFolderReadsEnabledAndWritesNothing)
{
    // Starts as true, so that the check below proves that the call cleared it.
    bool exists = true;
    EXPECT_EQ(CheckForPrefFile(exists), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(GetEnableStatePref());
    EXPECT_FALSE(SetEnableStatePref(false));
    // The refused write must not have made the folder on its way.
    EXPECT_FALSE(lvtest::Exists(lvtest::TorvaFolder()));
    EXPECT_TRUE(GetEnableStatePref());
}

TEST_F(AutoLaunchPreferences, WithoutTheFileReadsEnabled)
{
    MakeTorva();
    bool exists = true;
    // The folder opens while the file is missing, so a handle comes back although `exists` is
    // false.
    HandleGuard<FIFolder> folder(CheckForPrefFile(exists));
    EXPECT_NE(folder.Get(), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(GetEnableStatePref());
}

TEST_F(AutoLaunchPreferences, StateReadFromTheFile)
{
    struct Case
    {
        // Names the row in a failure message, since all rows run within one test.
        const char* what;
        std::string bytes;
        bool enabled;
    };
    // Exact values and near misses come first, then text as typed by hand, then content that
    // yields no usable "State". The last group must read as on even where its broken text says
    // False.
    const Case cases[] = {
        {"True", lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"True\" />\n"), true},
        {"False", lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"False\" />\n"), false},
        {"lower-case true", "<AUTO_LAUNCH_PREFS State=\"true\" />\n", false},
        {"YES", "<AUTO_LAUNCH_PREFS State=\"YES\" />\n", false},
        // Typed by hand as plain UTF-8 text.
        {"False without a final line feed", "<AUTO_LAUNCH_PREFS State=\"False\" />", false},
        {"False with a UTF-8 mark", "\xEF\xBB\xBF<AUTO_LAUNCH_PREFS State=\"False\" />\n", false},
        {"False after a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AUTO_LAUNCH_PREFS State=\"False\"/>",
         false},
        {"no State", "<AUTO_LAUNCH_PREFS Other=\"False\" />\n", true},
        {"unparsable", "<AUTO_LAUNCH_PREFS State=\"False\n", true},
        {"not XML", "\x01\x02garbage", true},
        {"empty", "", true},
        {"cut UTF-16", lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"Fa"), true},
    };
    MakeTorva();
    for (const Case& c : cases)
    {
        ASSERT_TRUE(lvtest::WriteFile(lvtest::PrefFilePath(), c.bytes));
        bool exists = false;
        HandleGuard<FIFolder> folder(CheckForPrefFile(exists));
        // `exists` tells only that the file opens, so it is true for the empty and the unparsable
        // rows too.
        EXPECT_TRUE(exists) << c.what;
        EXPECT_EQ(GetEnableStatePref(), c.enabled) << c.what;
    }
}

TEST_F(AutoLaunchPreferences, WritesExactlyTheRootAndItsState)
{
    MakeTorva();
    // A new file, then a file that does not parse, are written whole.
    ASSERT_TRUE(SetEnableStatePref(true));
    // Comparing whole bytes pins the byte order mark, the encoding, the spacing and the final line
    // feed together.
    EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"True\" />\n"));
    EXPECT_TRUE(GetEnableStatePref());

    // The element is never closed, so the file does not parse, and the setter has to replace it
    // rather than give up.
    ASSERT_TRUE(lvtest::WriteFile(lvtest::PrefFilePath(), "<AUTO_LAUNCH_PREFS State=\"True\""));
    ASSERT_TRUE(SetEnableStatePref(false));
    EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::Utf16File("<AUTO_LAUNCH_PREFS State=\"False\" />\n"));
    EXPECT_FALSE(GetEnableStatePref());
    // Nothing is left beside the file.
    EXPECT_EQ(lvtest::ListNames(lvtest::TorvaFolder()), std::vector<std::string>{"AutoLaunchPreferences.xml"});
}

TEST_F(AutoLaunchPreferences, KeepsWhatElseTheFileHolds)
{
    using namespace std::string_literals;
    // The s suffix below makes a string of the literal's full length; as a plain character pointer
    // the text would end at the zero byte. The escape \0 stops before the b, which is no octal
    // digit.
    MakeTorva();
    // A zero byte in a value, which no well-formed file holds, is dropped;
    // the rest of the value and of the file is kept.
    ASSERT_TRUE(lvtest::WriteFile(lvtest::PrefFilePath(),
                                  "<AUTO_LAUNCH_PREFS Before=\"1\" State=\"True\" After=\"x y\">\n"
                                  "\t<EXTRA Name=\"kept\" Zero=\"a\0b\" />\n"
                                  "</AUTO_LAUNCH_PREFS>\n"s));
    // "State" stands between two other attributes here, so the change has to happen in place to
    // keep their order.
    ASSERT_TRUE(SetEnableStatePref(false));
    EXPECT_FALSE(GetEnableStatePref());
    // Read back: the pairs in their order, the child with its pair.
    FXmlParser parser;
    FUnicodeStr url;
    ASSERT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr(lvtest::PrefFilePath().c_str()).GetUnicodeString(), url));
    FPropList* tree = parser.ParseFile(url);
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> pairs;
    // Walking the linked pairs shows their order as well, which a lookup by key would not.
    for (const FPropPair* pair = tree->m_pPropPairs; pair; pair = pair->m_pNextPair)
        pairs.push_back(std::string(FUnicodeStr(pair->m_Key).GetASCIIString()) + "=" +
                        FUnicodeStr(pair->m_Value).GetASCIIString());
    EXPECT_EQ(pairs, (std::vector<std::string>{"Before=1", "State=False", "After=x y"}));
    ASSERT_NE(tree->m_pFirstChild, nullptr);
    EXPECT_TRUE(tree->m_pFirstChild->m_Name == "EXTRA");
    EXPECT_TRUE(tree->m_pFirstChild->GetStrPropValue(FUnicodeStr("Name"), FUnicodeStr()) == "kept");
    const FUnicodeStr zero = tree->m_pFirstChild->GetStrPropValue(FUnicodeStr("Zero"), FUnicodeStr());
    // Compared by length and not up to a terminator, so that a zero byte left in the value would
    // show: a, zero, b makes three units, "ab" only two.
    EXPECT_EQ(std::u16string(zero.GetUnicodeString(), zero.GetUnicodeString() + zero.GetLength()), u"ab"s);
    FPropList::DeleteFPropList(tree);
    // The second change works on the file that the first one wrote, child element included.
    ASSERT_TRUE(SetEnableStatePref(true));
    EXPECT_TRUE(GetEnableStatePref());
}

// The README tells a user how to keep automatic launching off by hand: write
// a line into a file it names. The line and the path are read from the
// README itself, and the file is written where the path leads, as `echo`
// or an editor saves it (plain text, with or without a final line feed).
TEST_F(AutoLaunchPreferences, TheReadmesHandWrittenLineTurnsLaunchingOff)
{
    std::ifstream readme(std::string(LV_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.good());
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    std::smatch found;
    // The first group is the line to write; the second is the path after $XDG_CONFIG_HOME with its
    // leading slash, ready to be appended to the private folder. \s+ lets the sentence wrap over
    // lines in the README.
    ASSERT_TRUE(std::regex_search(text, found, std::regex("write\\s+`([^`]+)`\\s+into\\s+`\\$XDG_CONFIG_HOME(/[^`]+)`")))
        << "the README's sentence that names the line and the file";
    const std::string line = found[1];
    const std::string path = lvtest::ConfigFolder() + found.str(2);
    // If the README named another file, the reads below would not see what is written there.
    EXPECT_EQ(path, lvtest::PrefFilePath());
    MakeTorva();
    for (const std::string& end : {std::string("\n"), std::string()})
    {
        ASSERT_TRUE(lvtest::WriteFile(path, line + end));
        // Off is the telling answer: a file that was missed or could not be parsed would read as
        // on.
        EXPECT_FALSE(GetEnableStatePref()) << line << (end.empty() ? " without a line feed" : "");
    }
}

TEST_F(AutoLaunchPreferences, FileNameIsShared)
{
    EXPECT_TRUE(gAutoPrefFileName == "AutoLaunchPreferences.xml");
}
}
