/*
 * Checks how the login entry that starts LumiVaneHelper is added, updated and removed, and how the
 * helper's path follows from the program's own. The tests call the login-window functions, then
 * look at the result from outside: through FPlatformAutostart::Find, the entry file's time and the
 * folder's contents. Each test starts with the private folders removed, so one that needs an
 * autostart folder or an old entry makes it first.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "FPlatformAutostart.h"
#include "FPlatformFolders.h"
#include "LoginWindowItem.h"
#include "AutoLaunchTestSupport.h"

namespace login_item_tests
{
class LoginWindowItem : public ::testing::Test
{
protected:
    void SetUp() override { lvtest::RemovePrivateFolders(); }
    void TearDown() override
    {
        // The path a test sets outlives its fixture object, so it is reset here before the next
        // test in the same process.
        SetLVOwnExecutableForTesting("");
        lvtest::RemovePrivateFolders();
    }

    // Sets the entry's time far back, so that a rewrite shows.
    static void AgeEntry()
    {
        // The first value is the access time, the second the modification time, which EntryTime
        // reads back.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lvtest::HelperEntryPath().c_str(), times, 0), 0);
    }
    static long EntryTime()
    {
        struct stat st{};
        // A missing entry gives -1, which can't be mistaken for the aged time.
        return stat(lvtest::HelperEntryPath().c_str(), &st) == 0 ? static_cast<long>(st.st_mtim.tv_sec) : -1;
    }
    static FPlatformAutostart::Entry Entry()
    {
        FPlatformAutostart::Entry entry;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value; on failure the caller gets whatever Find left in the entry.
        EXPECT_TRUE(FPlatformAutostart::Find("LumiVaneHelper", entry));
        return entry;
    }
};

TEST_F(LoginWindowItem, AddMakesTheFolderAndTheHiddenEntry)
{
    const std::string helper = "/opt/lv tree/libexec/lumivane/LumiVaneHelper";
    ASSERT_TRUE(AddLVHelperToLoginWindow(helper, true));
    EXPECT_TRUE(lvtest::Exists(lvtest::HelperEntryPath()));
    EXPECT_EQ(Entry().program, helper);
    EXPECT_TRUE(Entry().hide);

    // The same path again writes nothing.
    AgeEntry();
    EXPECT_TRUE(AddLVHelperToLoginWindow(helper, true));
    EXPECT_EQ(EntryTime(), 1000000000);
}

TEST_F(LoginWindowItem, ANewPathReplacesOnlyTheProgram)
{
    // Made with hide off, unlike the entries AddLVHelperToLoginWindow creates, so the last check
    // shows that an update keeps the old flag.
    ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", "/old/LumiVaneHelper", false), 0);
    AgeEntry();
    // A path that differs only in letter case is another file here.
    ASSERT_TRUE(AddLVHelperToLoginWindow("/OLD/LumiVaneHelper", false));
    // A missing entry (-1) would pass here too; the Find inside Entry() catches that case.
    EXPECT_NE(EntryTime(), 1000000000);
    EXPECT_EQ(Entry().program, "/OLD/LumiVaneHelper");
    EXPECT_FALSE(Entry().hide);
}

TEST_F(LoginWindowItem, AddingWithoutAddIfMissing)
{
    // No folder: false, and nothing is made.
    EXPECT_FALSE(AddLVHelperToLoginWindow("/a/LumiVaneHelper", false));
    EXPECT_FALSE(lvtest::Exists(lvtest::AutostartFolder()));
    // A folder without the entry: true, still nothing written.
    ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::AutostartFolder(), 0700));
    EXPECT_TRUE(AddLVHelperToLoginWindow("/a/LumiVaneHelper", false));
    EXPECT_TRUE(lvtest::ListNames(lvtest::AutostartFolder()).empty());
}

TEST_F(LoginWindowItem, RemoveTouchesOnlyOurEntry)
{
    EXPECT_FALSE(RemoveLVHelperFromLoginWindow()) << "no autostart folder";
    ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::AutostartFolder(), 0700));
    // Two near misses that must survive: one name merely ends like ours, the other differs only in
    // letter case.
    const std::string evil = lvtest::AutostartFolder() + "/evil-LumiVaneHelper.desktop";
    const std::string other = lvtest::AutostartFolder() + "/lumivanehelper.desktop";
    const std::string evilText = "[Desktop Entry]\nType=Application\nExec=/tmp/LumiVaneHelper\n";
    ASSERT_TRUE(lvtest::WriteFile(evil, evilText));
    ASSERT_TRUE(lvtest::WriteFile(other, evilText));

    // With the folder present, a missing entry counts as success; only the missing folder above
    // gave false.
    EXPECT_TRUE(RemoveLVHelperFromLoginWindow()) << "nothing to remove";
    ASSERT_TRUE(AddLVHelperToLoginWindow("/a/LumiVaneHelper", true));
    EXPECT_EQ(Entry().program, "/a/LumiVaneHelper");
    EXPECT_TRUE(RemoveLVHelperFromLoginWindow());
    EXPECT_FALSE(lvtest::Exists(lvtest::HelperEntryPath()));
    EXPECT_EQ(lvtest::ReadFile(evil), evilText);
    EXPECT_EQ(lvtest::ReadFile(other), evilText);
}

TEST_F(LoginWindowItem, RefusesAPathThatIsNotAbsolute)
{
    // Passing true rules out a missing entry as the cause of the refusal, leaving the path itself.
    EXPECT_FALSE(AddLVHelperToLoginWindow("LumiVaneHelper", true));
    EXPECT_FALSE(AddLVHelperToLoginWindow("", true));
    EXPECT_FALSE(lvtest::Exists(lvtest::HelperEntryPath()));
}

TEST_F(LoginWindowItem, HelperPathFromTheProgramsOwnExecutable)
{
    struct Case
    {
        const char* exe;
        const char* helper;
    };
    // The last two parts of the path go and the libexec part is appended: /opt/lv/bin/LumiVane
    // leaves /opt/lv. The dropped folder needn't be bin, and /bin/LumiVane must not yield a double
    // slash.
    const Case cases[] = {
        {"/opt/lv/bin/LumiVane", "/opt/lv/libexec/lumivane/LumiVaneHelper"},
        {"/w/build/release/Application/LumiVane", "/w/build/release/libexec/lumivane/LumiVaneHelper"},
        {"/bin/LumiVane", "/libexec/lumivane/LumiVaneHelper"},
        {"/usr/bin/LumiVane", "/usr/libexec/lumivane/LumiVaneHelper"},
    };
    for (const Case& c : cases)
    {
        SetLVOwnExecutableForTesting(c.exe);
        EXPECT_EQ(LVHelperPath(), c.helper) << c.exe;
    }
    SetLVOwnExecutableForTesting("");
    // Ties the test to its binary's name: renaming AutoLaunch_tests breaks this check.
    EXPECT_EQ(LVOwnExecutable().substr(LVOwnExecutable().rfind('/') + 1), "AutoLaunch_tests");
}

TEST_F(LoginWindowItem, AutoLaunchInitAddsTheHelperOfTheRunningProgram)
{
    SetLVOwnExecutableForTesting("/opt/lv/bin/LumiVane");
    EXPECT_EQ(AutoLaunchInit(), 0);
    EXPECT_EQ(Entry().program, "/opt/lv/libexec/lumivane/LumiVaneHelper");
    EXPECT_TRUE(Entry().hide);
}
}
