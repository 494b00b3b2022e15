/*
 * Checks that preferences keep their exact bytes from one process to the next and that a removed
 * key is gone from disk too. The first test writes two values, then runs the disabled child test
 * by name, handing it the config folder and an output path through environment variables. The
 * child's answer comes back as a file, which the parent compares byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FUserDefaults.h"
#include "Preferences.h"
#include "ChildProcess.h"
#include "TestFolders.h"

namespace
{
// A path holding a byte that is no UTF-8, as found on disk.
const std::string kOddPath = "/home/u/Bilder \xFF\xC3\xA9/2024";

// The child side: reads the preferences written by the parent process and
// writes what it found into a file.
TEST(PreferencesChild, DISABLED_ReadsCurrentDir)
{
    const char* config = std::getenv("LVTEST_CONFIG");
    const char* out = std::getenv("LVTEST_OUT");
    ASSERT_NE(config, nullptr);
    ASSERT_NE(out, nullptr);
    // The child's test environment gives it a private home of its own, so the parent's config
    // folder is put over it before the first read.
    lvtest::ScopedEnv env("XDG_CONFIG_HOME", config);
    const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir);
    ASSERT_TRUE(value.has_value());
    // A value stored as another type gives null here and fails the test instead of throwing.
    const auto* text = std::get_if<std::u16string>(&*value);
    ASSERT_NE(text, nullptr);
    std::string bytes;
    ASSERT_TRUE(FPlatformPath::EncodeName(*text, bytes));
    ASSERT_TRUE(lvtest::WriteFile(out, bytes));
    const auto font = Preferences::getPreferenceByKey(kPref_Print_Info_Font);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*font), (std::vector<std::uint8_t>{0, 1, 0xFE, 0xFF, '\n'}));
}

TEST(Preferences, ValuesReachTheNextProcessAtOnce)
{
    ASSERT_TRUE(Preferences::setPreferenceKey(kPref_CurrentDir, FPlatformPath::DecodeName(kOddPath)));
    ASSERT_TRUE(Preferences::setPreferenceKey(kPref_Print_Info_Font,
                                              std::vector<std::uint8_t>{0, 1, 0xFE, 0xFF, '\n'}));
    // No explicit synchronization: every write is on disk already.
    lvtest::TempFolder out;
    // Asserted, since without a successful child there is no answer to compare below.
    ASSERT_EQ(lvtest::RunChildTest("PreferencesChild.DISABLED_ReadsCurrentDir",
                                   {{"LVTEST_CONFIG", FPlatformFolders::Config()}, {"LVTEST_OUT", out / "path"}}),
              0);
    EXPECT_EQ(lvtest::ReadFile(out / "path"), kOddPath);
}

TEST(Preferences, WritingNothingRemovesTheKey)
{
    ASSERT_TRUE(Preferences::setPreferenceKey(kPref_Print_HeaderFooter_Strijng, std::u16string(u"Page")));
    ASSERT_TRUE(Preferences::setPreferenceKey(kPref_Image_Dup_Num, std::int64_t{2}));
    EXPECT_EQ(Preferences::getPreferenceByKey(kPref_Image_Dup_Num), FDefaultsValue(std::int64_t{2}));
    // An empty optional is the request to remove; the number written beside it must stay.
    ASSERT_TRUE(Preferences::setPreferenceKey(kPref_Print_HeaderFooter_Strijng, std::nullopt));
    EXPECT_FALSE(Preferences::getPreferenceByKey(kPref_Print_HeaderFooter_Strijng).has_value());
    // Also on disk.
    FUserDefaults reread(FPlatformFolders::Config() + "/LumiVane");
    // A second store opened on the same folder reads independently of the one Preferences uses.
    EXPECT_FALSE(reread.Has(kPref_Print_HeaderFooter_Strijng));
    EXPECT_EQ(reread.GetInteger(kPref_Image_Dup_Num), 2);
    EXPECT_FALSE(Preferences::getPreferenceByKey("NeverWritten").has_value());
}
} // namespace
