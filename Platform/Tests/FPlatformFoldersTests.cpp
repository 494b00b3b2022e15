/*
 * Checks where the platform layer places its folders and with which permissions it makes them.
 * Each test that depends on the environment first points HOME, TMPDIR or the XDG variables at a
 * fresh temporary root, so the expected paths can be built from that root. ModeOf then reads the
 * permissions back from the disk. Steps within a test build on each other, as folders and files
 * made earlier decide what the next lookup finds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FPlatformFolders.h"
#include "TestFolders.h"

namespace
{
// Uses lstat, so a link is reported as itself and not as its target. The failure value can't be
// mistaken for a mode, since the mask leaves at most 07777.
unsigned int ModeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFFu;
}

TEST(FPlatformFolders, XdgVariablesWinOverTheHomeDefaults)
{
    lvtest::TempFolder root;
    lvtest::ScopedEnv home("HOME", root.Path().c_str());
    {
        lvtest::ScopedEnv config("XDG_CONFIG_HOME", (root / "cfg").c_str());
        lvtest::ScopedEnv data("XDG_DATA_HOME", (root / "dat").c_str());
        lvtest::ScopedEnv cache("XDG_CACHE_HOME", (root / "cch").c_str());
        EXPECT_EQ(FPlatformFolders::Config(), root / "cfg");
        EXPECT_EQ(FPlatformFolders::Data(), root / "dat");
        EXPECT_EQ(FPlatformFolders::Cache(), root / "cch");
        // The test never made this folder, so Config() itself must have created it, closed to
        // other users.
        EXPECT_EQ(ModeOf(root / "cfg"), 0700u);
    }
    // Unset, empty and relative values fall back to the home folder.
    lvtest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    lvtest::ScopedEnv data("XDG_DATA_HOME", "");
    lvtest::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(FPlatformFolders::Config(), root / ".config");
    EXPECT_EQ(FPlatformFolders::Data(), root / ".local/share");
    EXPECT_EQ(FPlatformFolders::Cache(), root / ".cache");
    EXPECT_EQ(FPlatformFolders::Home(), root.Path());
}

TEST(FPlatformFolders, DocumentsAndPicturesComeFromTheUserDirsFile)
{
    lvtest::TempFolder root;
    lvtest::ScopedEnv home("HOME", root.Path().c_str());
    lvtest::ScopedEnv config("XDG_CONFIG_HOME", (root / "cfg").c_str());
    ASSERT_EQ(mkdir((root / "cfg").c_str(), 0700), 0);

    struct Folder
    {
        std::string (*find)();
        const char* key;
        const char* standard;
    };
    for (const Folder& f : {Folder{FPlatformFolders::Documents, "XDG_DOCUMENTS_DIR", "Documents"},
                            Folder{FPlatformFolders::Pictures, "XDG_PICTURES_DIR", "Pictures"}})
    {
        SCOPED_TRACE(f.key);
        // Clears the file left by the previous round; in the first round there is none, and the
        // failure is ignored.
        unlink((root / "cfg/user-dirs.dirs").c_str());
        // No file and no standard folder below home: no folder.
        EXPECT_EQ(f.find(), "");
        ASSERT_EQ(mkdir((root / f.standard).c_str(), 0700), 0);
        EXPECT_EQ(f.find(), root / f.standard);

        // The name holds a space, as in "My Documents", so the quoted value must be read whole.
        // The standard folder still exists, so finding this one shows that the file wins.
        const std::string own = std::string("My ") + f.standard;
        ASSERT_EQ(mkdir((root / own).c_str(), 0700), 0);
        ASSERT_TRUE(lvtest::WriteFile(root / "cfg/user-dirs.dirs",
                                      std::string("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n") + f.key +
                                          "=\"$HOME/" + own + "\"\n"));
        EXPECT_EQ(f.find(), root / own);

        // This time the path is absolute and ends in a slash, which the result must not keep.
        ASSERT_TRUE(lvtest::WriteFile(root / "cfg/user-dirs.dirs",
                                      std::string(f.key) + "=\"" + root.Path() + "/" + own + "/\"\n"));
        EXPECT_EQ(f.find(), root / own);
        // A named folder that is missing gives none, not the standard one.
        ASSERT_TRUE(lvtest::WriteFile(root / "cfg/user-dirs.dirs", std::string(f.key) + "=\"$HOME/gone\"\n"));
        EXPECT_EQ(f.find(), "");
    }
}

TEST(FPlatformFolders, TemporaryItemsArePrivate)
{
    lvtest::TempFolder root;
    lvtest::ScopedEnv tmp("TMPDIR", root.Path().c_str());
    const std::string expected = root / ("lumivane-" + std::to_string(geteuid()));

    EXPECT_EQ(FPlatformFolders::TemporaryItems(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);

    // Loose permissions on our own folder are tightened.
    ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
    EXPECT_EQ(FPlatformFolders::TemporaryItems(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);

    // A link planted under the name is never followed.
    ASSERT_EQ(rmdir(expected.c_str()), 0);
    ASSERT_EQ(mkdir((root / "elsewhere").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022, so chmod sets the
    // exact mode that is compared below.
    ASSERT_EQ(chmod((root / "elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(symlink((root / "elsewhere").c_str(), expected.c_str()), 0);
    const std::string fallback = FPlatformFolders::TemporaryItems();
    EXPECT_NE(fallback, expected);
    EXPECT_FALSE(fallback.empty());
    EXPECT_EQ(ModeOf(fallback), 0700u);
    // An unchanged 0777 shows that the tightening to 0700 did not reach the link's target.
    EXPECT_EQ(ModeOf(root / "elsewhere"), 0777u);
    lvtest::TempFolder::Remove(fallback);
}

TEST(FPlatformFolders, ApplicationFolderHoldsTheProgram)
{
    const std::string folder = FPlatformFolders::ApplicationFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(access((folder + "/Platform_tests").c_str(), X_OK), 0) << folder;
}

TEST(FPlatformFolders, MakeFoldersMakesMissingParents)
{
    lvtest::TempFolder root;
    EXPECT_TRUE(FPlatformFolders::MakeFolders(root / "a/b/c", 0700));
    // The parents made on the way get the requested mode too, not just the last folder.
    EXPECT_EQ(ModeOf(root / "a/b"), 0700u);
    ASSERT_TRUE(lvtest::WriteFile(root / "file", "x"));
    // A plain file stands where a parent folder is needed, so the call fails; a relative path is
    // refused as well.
    EXPECT_FALSE(FPlatformFolders::MakeFolders(root / "file/sub", 0700));
    EXPECT_FALSE(FPlatformFolders::MakeFolders("relative", 0700));
}
}
