/*
 * These tests pin down the behaviour of a key-value settings store that keeps its entries in a
 * file named "defaults" inside a folder, and of a layer that holds changes back until they are
 * saved. Most tests write through one store object, call Synchronize, and read through a second
 * object on the same folder, so the values checked have passed through the file. Two disabled
 * tests are programs for child processes: one reads what the parent synchronized, the other writes
 * until it is killed. The remaining cases cover damaged files, several writers on one folder, and
 * a folder that cannot be made.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformFolders.h"
#include "FUserDefaults.h"
#include "FUserDefaultsPending.h"
#include "ChildProcess.h"
#include "DebugCapture.h"
#include "TestFolders.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

TEST(FUserDefaults, MissingKeysReadAsNothing)
{
    lvtest::TempFolder folder;
    FUserDefaults defaults(folder / "store");
    EXPECT_FALSE(defaults.Get("ThumbnailSortBy").has_value());
    EXPECT_FALSE(defaults.Has("ThumbnailSortBy"));
    EXPECT_EQ(defaults.GetInteger("ThumbnailSortBy"), 0);
    EXPECT_FALSE(defaults.GetBool("ThumbnailSortDescent"));
    EXPECT_EQ(defaults.GetDouble("ThumbnailSize"), 0.0);
    EXPECT_EQ(defaults.GetText("EditPanelSettingName"), u"");
    EXPECT_TRUE(defaults.GetData("Print_Info_Font").empty());
    // Nothing to write: synchronizing an unchanged store writes no file.
    EXPECT_TRUE(defaults.Synchronize());
    EXPECT_FALSE(lvtest::Exists(defaults.FilePath()));
}

TEST(FUserDefaults, ValuesRoundTripThroughTheFile)
{
    lvtest::TempFolder folder;
    // Since 7 is odd, i * 7 cut to eight bits takes every byte value once in the first 256
    // entries, for example 37 * 7 = 259 becomes 3. Line feeds, zeros and high bytes are therefore
    // all in the data.
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    // The entries aim at what a line-based text format finds hard: line feeds, tabs and
    // backslashes in texts and keys, a key byte that is not UTF-8, empty values, and numbers at
    // the ends of their ranges. Adjacent string literals are split so that a hex escape does not
    // swallow the next letter, as \xDCFF would swallow the "b".
    const std::vector<std::pair<std::string, FDefaultsValue>> values = {
        {"text", std::u16string(u"line\nnext\ttab = \U0001F600 \\n \\ end ")},
        {"lone surrogates", std::u16string(u"a\xDCFF" u"b\xD800" u"\xDC80")},
        {"empty text", std::u16string()},
        {"controls", std::u16string(u"\r\x01\x7F" u"\u00E9\u4E2D")},
        {"data", data},
        {"no data", Bytes()},
        {"NSWindow Frame MainWindow", std::u16string(u"10 20 800 622")},
        {"key\\with\nodd\xFF bytes", std::int64_t{5}},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"tenth", 0.1},
        {"big", -1.5e300},
        {"tiny", 5e-324},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"on", true},
        {"off", false},
    };
    {
        FUserDefaults writer(folder / "store");
        for (const auto& [key, value] : values)
            writer.Set(key, value);
        writer.Set("", std::int64_t{1}); // refused: no empty keys
        ASSERT_TRUE(writer.Synchronize());
    }
    FUserDefaults reader(folder / "store");
    for (const auto& [key, value] : values)
    {
        const auto read = reader.Get(key);
        // An empty text and empty data must come back as present, not as missing, so presence is
        // checked before the value.
        ASSERT_TRUE(read.has_value()) << key;
        EXPECT_EQ(*read, value) << key;
    }
    // The equal count shows that the entry with the empty key was not stored.
    EXPECT_EQ(reader.Keys().size(), values.size());
    // NaN has no equal: it comes back as NaN.
    reader.SetDouble("nan", std::nan(""));
    ASSERT_TRUE(reader.Synchronize());
    // A new store object is used here because the reader would answer from its own memory.
    EXPECT_TRUE(std::isnan(FUserDefaults(folder / "store").GetDouble("nan")));

    struct stat st{};
    ASSERT_EQ(stat(reader.FilePath().c_str(), &st), 0);
    // The mask strips the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder / "store").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FUserDefaults, TypedReadsConvert)
{
    // One stored value with the result expected from each of the four conversions.
    struct Case
    {
        std::optional<FDefaultsValue> value;
        std::int64_t integer;
        double real;
        bool flag;
        std::u16string text;
    };
    // Fractions are cut toward zero, so -2.75 reads as -2, and 1e30 stops at the largest 64-bit
    // integer. A text is read as a number where it is one, so "12.5" gives 12 and 12.5. "YES"
    // counts as true although its number is 0, while "open" is false, and data reads as zero,
    // false and empty text.
    const Case cases[] = {
        {std::nullopt, 0, 0.0, false, u""},
        {FDefaultsValue(std::int64_t{3}), 3, 3.0, true, u"3"},
        {FDefaultsValue(-2.75), -2, -2.75, true, u"-2.75"},
        {FDefaultsValue(1e30), std::numeric_limits<std::int64_t>::max(), 1e30, true, u"1e+30"},
        {FDefaultsValue(true), 1, 1.0, true, u"1"},
        {FDefaultsValue(false), 0, 0.0, false, u"0"},
        {FDefaultsValue(std::u16string(u"12.5")), 12, 12.5, true, u"12.5"},
        {FDefaultsValue(std::u16string(u"YES")), 0, 0.0, true, u"YES"},
        {FDefaultsValue(std::u16string(u"open")), 0, 0.0, false, u"open"},
        {FDefaultsValue(Bytes{1, 2}), 0, 0.0, false, u""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FDefaultsAsInteger(c.value), c.integer);
        EXPECT_EQ(FDefaultsAsDouble(c.value), c.real);
        EXPECT_EQ(FDefaultsAsBool(c.value), c.flag);
        EXPECT_EQ(FDefaultsAsText(c.value), c.text);
    }
}

// The child side of the cross-process tests: reads the standard store of the
// configuration folder it is given.
TEST(FUserDefaultsChild, DISABLED_ReadsTheStandardStore)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs; the parent starts it by name and
    // passes the folder in this variable.
    const char* config = std::getenv("LVTEST_CONFIG");
    ASSERT_NE(config, nullptr);
    // This has to be in place before Standard is called, so that the parent's folder is the one
    // consulted.
    lvtest::ScopedEnv env("XDG_CONFIG_HOME", config);
    EXPECT_EQ(FUserDefaults::Standard().GetInteger("ThumbnailSortBy"), 3);
}

// The child side of the crash test: writes in a loop until killed.
TEST(FUserDefaultsChild, DISABLED_WritesUntilKilled)
{
    const char* folder = std::getenv("LVTEST_STORE");
    ASSERT_NE(folder, nullptr);
    FUserDefaults defaults(folder);
    // With the letter added below, each filler has 2001 characters, the size the parent expects.
    // The letter cycles from a to z, so successive writes differ.
    const std::u16string filler(2000, u'x');
    // The loop has no exit of its own; the process ends by the parent's signal.
    for (std::int64_t i = 0;; ++i)
    {
        defaults.SetInteger("counter", i);
        defaults.SetText("filler", filler + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
        defaults.Synchronize();
    }
}

TEST(FUserDefaults, AnotherProcessReadsWhatWasSynchronized)
{
    FUserDefaults& standard = FUserDefaults::Standard();
    EXPECT_EQ(standard.FilePath(), FPlatformFolders::Config() + "/LumiVane/defaults");
    standard.SetInteger("ThumbnailSortBy", 3);
    ASSERT_TRUE(standard.Synchronize());
    // Exit code 0 means that the child's expectations held.
    EXPECT_EQ(lvtest::RunChildTest("FUserDefaultsChild.DISABLED_ReadsTheStandardStore",
                                   {{"LVTEST_CONFIG", FPlatformFolders::Config()}}),
              0);
}

TEST(FUserDefaults, AKilledWriterLeavesAFileThatParses)
{
    lvtest::TempFolder folder;
    // The rounds share one store, so each later writer starts from what a killed one left behind.
    const std::string store = folder / "store";
    for (int round = 0; round < 4; ++round)
    {
        const pid_t child = lvtest::StartChildTest("FUserDefaultsChild.DISABLED_WritesUntilKilled", {{"LVTEST_STORE", store}});
        ASSERT_GT(child, 0);
        // Wait until the child has written at least once, then kill it at a
        // moment that varies from round to round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!lvtest::Exists(store + "/defaults") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The delays are 3, 10, 17 and 24 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        kill(child, SIGKILL);
        // 137, the shell's convention for death by SIGKILL, shows that the child was still running
        // and had not ended through a failed assertion.
        EXPECT_EQ(lvtest::WaitChild(child), 128 + SIGKILL);

        // The capture must exist before the reader is constructed, or messages from loading would
        // be missed.
        lvtest::DebugCapture capture;
        FUserDefaults reader(store);
        EXPECT_TRUE(reader.Has("counter")) << capture.Text();
        EXPECT_EQ(reader.GetText("filler").size(), 2001u);
        EXPECT_EQ(capture.Text().find("does not parse"), std::string::npos) << capture.Text();
        EXPECT_FALSE(lvtest::Exists(store + "/defaults.bad"));
    }
    // A temporary file left by a killed writer goes with the next write.
    FUserDefaults writer(store);
    // A change is needed here, because synchronizing an unchanged store writes nothing.
    writer.SetBool("done", true);
    ASSERT_TRUE(writer.Synchronize());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store))
        names.push_back(entry.path().filename().string());
    // Comparing the whole listing catches a leftover under whatever name it has.
    EXPECT_EQ(names, std::vector<std::string>{"defaults"});
}

TEST(FUserDefaults, AFileThatDoesNotParseReadsAsEmptyAndIsKept)
{
    lvtest::TempFolder folder;
    std::string good;
    {
        FUserDefaults writer(folder / "good");
        writer.SetInteger("ThumbnailSortBy", 3);
        writer.SetText("CurrentDir", u"/home/u/Pictures");
        ASSERT_TRUE(writer.Synchronize());
        good = lvtest::ReadFile(writer.FilePath());
    }
    // The damaged lines are spliced in after the first line, so that line stays intact and only
    // the entry under test is wrong.
    const size_t secondLine = good.find('\n') + 1;
    const size_t lastLine = good.rfind("end\n");
    struct Case
    {
        const char* what;
        std::string content;
    };
    // The contents are variations on a file the store itself wrote. Cutting at lastLine leaves
    // nothing but whole lines, so only the absent "end" line tells that something was lost. In the
    // UTF-8 case, \xC3 opens a two-byte sequence that \x28 cannot continue.
    const Case cases[] = {
        {"cut mid-line", good.substr(0, secondLine + 5)},
        {"cut after a whole entry", good.substr(0, lastLine)},
        {"empty", ""},
        {"another format", "ThumbnailSortBy = 3\n"},
        {"bad escape", good.substr(0, secondLine) + "t k a\\qb\n" + good.substr(secondLine)},
        {"bad number", good.substr(0, secondLine) + "i k 12x\n" + good.substr(secondLine)},
        {"bad bytes", good.substr(0, secondLine) + "x k abc\n" + good.substr(secondLine)},
        {"bad UTF-8", good.substr(0, secondLine) + "t k \xC3\x28\n" + good.substr(secondLine)},
    };
    for (const Case& c : cases)
    {
        lvtest::TempFolder store;
        ASSERT_TRUE(lvtest::WriteFile(store / "defaults", c.content));
        lvtest::DebugCapture capture;
        FUserDefaults defaults(store.Path());
        EXPECT_TRUE(defaults.Keys().empty()) << c.what;
        EXPECT_TRUE(lvtest::Exists(store / "defaults.bad")) << c.what;
        // The file set aside must match byte for byte, so that its owner can still recover
        // settings from it.
        EXPECT_EQ(lvtest::ReadFile(store / "defaults.bad"), c.content) << c.what;
        EXPECT_FALSE(lvtest::Exists(store / "defaults")) << c.what;
        EXPECT_EQ(capture.LinesStartingWith("FUserDefaults::Load: ").size(), 1u) << c.what;
        EXPECT_NE(capture.Text().find("does not parse"), std::string::npos) << c.what;
        // The store goes on working.
        defaults.SetInteger("ThumbnailSortBy", 4);
        EXPECT_TRUE(defaults.Synchronize());
        EXPECT_EQ(FUserDefaults(store.Path()).GetInteger("ThumbnailSortBy"), 4) << c.what;
    }

    // An entry of a type this version does not know is skipped; the rest is read.
    lvtest::TempFolder store;
    ASSERT_TRUE(lvtest::WriteFile(store / "defaults",
                                  good.substr(0, secondLine) + "z Future whatever\n" + good.substr(secondLine)));
    FUserDefaults defaults(store.Path());
    EXPECT_EQ(defaults.GetInteger("ThumbnailSortBy"), 3);
    EXPECT_EQ(defaults.GetText("CurrentDir"), u"/home/u/Pictures");
    EXPECT_FALSE(defaults.Has("Future"));
    // An unknown type does not count as damage, so the file is not set aside.
    EXPECT_FALSE(lvtest::Exists(store / "defaults.bad"));
}

TEST(FUserDefaults, SynchronizeMergesWithOtherWriters)
{
    lvtest::TempFolder folder;
    // Both stores are opened before a file exists, so neither starts with the other's entries.
    FUserDefaults first(folder / "store");
    FUserDefaults second(folder / "store");
    first.SetInteger("a", 1);
    first.SetInteger("shared", 1);
    ASSERT_TRUE(first.Synchronize());
    second.SetInteger("b", 2);
    // The second store has not set "shared" itself; the removal must still reach the entry the
    // first store wrote.
    second.Remove("shared");
    ASSERT_TRUE(second.Synchronize());
    // The first store picks up the other's changes without losing its own.
    first.SetInteger("c", 3);
    // Only "c" is unsaved in the first store. Writing out its whole memory instead would bring
    // "shared" back and lose "b".
    ASSERT_TRUE(first.Synchronize());
    EXPECT_EQ(first.Keys(), (std::vector<std::string>{"a", "b", "c"}));
    FUserDefaults third(folder / "store");
    EXPECT_EQ(third.Keys(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FUserDefaults, AWriteFailureIsReportedAndTheChangeKept)
{
    lvtest::TempFolder folder;
    ASSERT_TRUE(lvtest::WriteFile(folder / "file", "x"));
    // A regular file stands where a parent folder is needed, which fails even for a user whom
    // permissions do not stop.
    FUserDefaults defaults(folder / "file/store"); // a folder that cannot be made
    lvtest::DebugCapture capture;
    defaults.SetInteger("k", 1);
    EXPECT_FALSE(defaults.Synchronize());
    EXPECT_NE(capture.Text().find("FUserDefaults::Synchronize"), std::string::npos);
    EXPECT_EQ(defaults.GetInteger("k"), 1);
}

TEST(FUserDefaultsPending, ChangesWaitForSaveOrRevert)
{
    lvtest::TempFolder folder;
    FUserDefaults store(folder / "store");
    store.SetInteger("OpeningAdjustmentMode", 0);
    store.SetText("keep", u"x");
    ASSERT_TRUE(store.Synchronize());

    // The layer answers from its own changes first and from the store otherwise; a pending removal
    // hides the store's value.
    FUserDefaultsPending pending(store);
    pending.Set("OpeningAdjustmentMode", std::int64_t{2});
    pending.Remove("keep");
    EXPECT_TRUE(pending.HasChanges());
    EXPECT_EQ(pending.GetInteger("OpeningAdjustmentMode"), 2);
    EXPECT_FALSE(pending.Get("keep").has_value());
    // The store itself stays as it was until Save.
    EXPECT_EQ(store.GetInteger("OpeningAdjustmentMode"), 0);
    pending.Revert();
    EXPECT_FALSE(pending.HasChanges());
    EXPECT_EQ(pending.GetInteger("OpeningAdjustmentMode"), 0);
    EXPECT_EQ(pending.GetText("keep"), u"x");

    pending.Set("OpeningAdjustmentMode", std::int64_t{1});
    pending.Remove("keep");
    ASSERT_TRUE(pending.Save());
    EXPECT_FALSE(pending.HasChanges());
    // Reading through a new store shows that Save wrote the file as well as the store's memory.
    FUserDefaults reread(folder / "store");
    EXPECT_EQ(reread.GetInteger("OpeningAdjustmentMode"), 1);
    EXPECT_FALSE(reread.Has("keep"));
}
} // namespace
