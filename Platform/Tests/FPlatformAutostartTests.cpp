/*
 * Tests autostart entries, which are desktop files in the autostart folder below XDG_CONFIG_HOME.
 * The fixture points that variable at a temporary folder, so Add, Find and Remove work there and
 * not on the user's own settings. Entries are written and read back through the interface, and the
 * files are also checked directly for their text, times and neighbours. The last test feeds Exec
 * values straight to the parser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FPlatformAutostart.h"
#include "TestFolders.h"

// A named namespace: the test files are compiled together in one unit.
namespace autostart_tests
{
class FPlatformAutostartTest : public ::testing::Test
{
protected:
    std::string EntryFile(const std::string& name) const { return m_root / ("config/autostart/" + name + ".desktop"); }

    // Has to stay above m_config, which is initialised from its path.
    lvtest::TempFolder m_root;
    lvtest::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_root / "config").c_str()};
};

TEST_F(FPlatformAutostartTest, AwkwardInstallPathsComeBackFromExec)
{
    // Paths with spaces, percent signs, quotes, dollar signs, backticks, backslashes, a tab and a
    // line break: characters that an Exec line has to escape.
    const std::vector<std::string> programs = {
        "/opt/Lumi Vane/100% sure/LumiVaneHelper",
        "/home/ann/\"quoted\" $HOME `x` back\\slash/helper",
        "/plain/path/helper",
        "/tab\there/new\nline/helper",
    };
    for (const std::string& program : programs)
    {
        SCOPED_TRACE(program);
        // The name is the same in each round, so Add also has to replace the entry of the round
        // before.
        ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", program, true, {"--from", "50%", ""}), 0);
        FPlatformAutostart::Entry entry;
        ASSERT_TRUE(FPlatformAutostart::Find("LumiVaneHelper", entry));
        EXPECT_EQ(entry.program, program);
        EXPECT_EQ(entry.args, (std::vector<std::string>{"--from", "50%", ""}));
        EXPECT_TRUE(entry.hide);
    }
    // The file as a desktop reads it: one Exec line, "%" doubled.
    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", programs[0], false), 0);
    const std::string text = lvtest::ReadFile(EntryFile("LumiVaneHelper"));
    EXPECT_NE(text.find("\nExec=\"/opt/Lumi Vane/100%% sure/LumiVaneHelper\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nX-LumiVane-Hide=false\n"), std::string::npos) << text;
    // Searching backwards from position 0 can match only at the very start of the file.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);

    // What the format cannot carry is refused.
    for (const std::string& bad : {std::string("relative/helper"), std::string("/a=b/helper"), std::string()})
        EXPECT_EQ(FPlatformAutostart::Add("LumiVaneHelper", bad, false), EINVAL) << bad;
    // The name becomes a file name, so one like ../x would leave the autostart folder.
    for (const char* badName : {"../x", ".hidden", "a b", ""})
        EXPECT_EQ(FPlatformAutostart::Add(badName, "/x", false), EINVAL) << badName;
}

TEST_F(FPlatformAutostartTest, WritesOnlyWhenTheContentChanges)
{
    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", "/opt/lv/helper", true), 0);
    // Puts both file times far in the past, so that any later write shows as a newer time.
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, EntryFile("LumiVaneHelper").c_str(), old, 0), 0);
    struct stat before{};
    ASSERT_EQ(stat(EntryFile("LumiVaneHelper").c_str(), &before), 0);

    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", "/opt/lv/helper", true), 0);
    struct stat after{};
    ASSERT_EQ(stat(EntryFile("LumiVaneHelper").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);
    // The old time rules out a rewrite in place, the same inode a replacement by an equal new
    // file.
    EXPECT_EQ(after.st_ino, before.st_ino);

    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", "/opt/lv2/helper", true), 0);
    ASSERT_EQ(stat(EntryFile("LumiVaneHelper").c_str(), &after), 0);
    EXPECT_NE(after.st_mtim.tv_sec, 1000);
    FPlatformAutostart::Entry entry;
    ASSERT_TRUE(FPlatformAutostart::Find("LumiVaneHelper", entry));
    EXPECT_EQ(entry.program, "/opt/lv2/helper");
    // No temporary file is left beside the entry.
    EXPECT_EQ(lvtest::ListNames(m_root / "config/autostart"), std::vector<std::string>{"LumiVaneHelper.desktop"});
}

TEST_F(FPlatformAutostartTest, RemoveTouchesOnlyTheEntryOfItsName)
{
    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", "/opt/lv/LumiVaneHelper", true), 0);
    // Another program's entry that mentions the helper everywhere.
    const std::string other = "[Desktop Entry]\nType=Application\nName=LumiVaneHelper tools\n"
                              "Exec=/usr/bin/watch-LumiVaneHelper --for LumiVaneHelper\n";
    // One name only begins like the helper's and the next differs only in case. Matching by
    // prefix, by content or without regard to case would remove one of them.
    ASSERT_TRUE(lvtest::WriteFile(EntryFile("LumiVaneHelperTools"), other));
    ASSERT_TRUE(lvtest::WriteFile(EntryFile("lumivanehelper"), other));

    ASSERT_EQ(FPlatformAutostart::Remove("LumiVaneHelper"), 0);
    FPlatformAutostart::Entry entry;
    EXPECT_FALSE(FPlatformAutostart::Find("LumiVaneHelper", entry));
    EXPECT_FALSE(lvtest::Exists(EntryFile("LumiVaneHelper")));
    EXPECT_EQ(lvtest::ReadFile(EntryFile("LumiVaneHelperTools")), other);
    EXPECT_EQ(lvtest::ReadFile(EntryFile("lumivanehelper")), other);
    // Removing an entry that is already gone counts as success.
    EXPECT_EQ(FPlatformAutostart::Remove("LumiVaneHelper"), 0);
}

TEST(FPlatformAutostartExec, ParsesTheQuotingOfOtherWriters)
{
    struct Case
    {
        const char* value;
        std::vector<std::string> args;
        bool ok;
    };
    // Field codes such as %U are dropped, %% becomes one percent sign, and a run of spaces
    // separates only once. Inside quotes a backslash gives the next character as it is, so the
    // third row's escapes yield a dollar sign, a quote, a backslash and a backtick. An open quote
    // or a backslash at the end fails the whole line.
    const Case cases[] = {
        {"/usr/bin/app %U", {"/usr/bin/app"}, true},
        {"/usr/bin/app  --x   %%d", {"/usr/bin/app", "--x", "%d"}, true},
        {"\"/a b/app\" \"\\$x \\\" \\\\ \\`\"", {"/a b/app", "$x \" \\ `"}, true},
        {"\"/a b/app", {}, false},
        {"/app \\", {}, false},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args;
        EXPECT_EQ(FPlatformAutostart::ParseExec(c.value, args), c.ok) << c.value;
        // After a failed parse the contents of args are left unchecked.
        if (c.ok)
        {
            EXPECT_EQ(args, c.args) << c.value;
        }
    }
}
}
