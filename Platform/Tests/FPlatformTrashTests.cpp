/*
 * Moves real files and folders into trash folders built under a temporary folder, and puts them
 * back. An item is named by a folder descriptor and a name, and the path to record is passed
 * separately. Its content goes to files/ and a matching .trashinfo record with path and date goes
 * to info/; the two must appear and vanish together. MoveToTrash can fill a Trashed value, which
 * PutBack later needs to find the item under the name it got in the trash.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FPlatformTrash.h"
#include "TestFolders.h"

namespace
{
class FPlatformTrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir((m_root / "data").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_root / "work").c_str(), 0700), 0);
        // O_PATH gives a descriptor that only locates the folder: it serves as the base for names
        // relative to it, but cannot be used to read the folder.
        m_dirFd = open((m_root / "work").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_dirFd, 0);
    }
    // Also runs when SetUp stopped early; the descriptor is then still -1 and close merely fails.
    void TearDown() override { close(m_dirFd); }

    std::string Trash(const std::string& sub) const { return m_root / ("data/Trash/" + sub); }

    lvtest::TempFolder m_root;
    // Set while the fixture is constructed, before SetUp creates the data folder it names. It
    // needs m_root to be declared above it.
    lvtest::ScopedEnv m_data{"XDG_DATA_HOME", (m_root / "data").c_str()};
    int m_dirFd = -1;
};

TEST_F(FPlatformTrashTest, MovesFilesAndFoldersToTheHomeTrashWithInfo)
{
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/a b%.jpg", "pixels"));
    ASSERT_EQ(mkdir((m_root / "work/folder").c_str(), 0700), 0);
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/folder/inside", "x"));

    // The descriptor and the name say what to move; the full path is what the info file records.
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "a b%.jpg", m_root / "work/a b%.jpg"), 0);
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "folder", m_root / "work/folder"), 0);

    EXPECT_FALSE(lvtest::Exists(m_root / "work/a b%.jpg"));
    EXPECT_EQ(lvtest::ReadFile(Trash("files/a b%.jpg")), "pixels");
    EXPECT_EQ(lvtest::ReadFile(Trash("files/folder/inside")), "x");

    const std::string info = lvtest::ReadFile(Trash("info/a b%.jpg.trashinfo"));
    const std::string path = FPlatformTrash::EscapeInfoPath(m_root / "work/a b%.jpg");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // beginning of the text.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path + "\nDeletionDate=", 0), 0u) << info;
    // The expected path above came from EscapeInfoPath itself, so the escaped form is also checked
    // against a literal.
    EXPECT_NE(path.find("a%20b%25.jpg"), std::string::npos);
    // DeletionDate=YYYY-MM-DDThh:mm:ss
    const size_t date = info.find("DeletionDate=") + 13;
    // Means date + 19 <= size, which keeps the indexing and the substr below within the text.
    ASSERT_LT(date + 19, info.size() + 1);
    EXPECT_EQ(info[date + 4], '-');
    EXPECT_EQ(info[date + 10], 'T');
    // The newline after the date must be the last byte of the file.
    EXPECT_EQ(info.substr(date + 19), "\n");
    EXPECT_TRUE(lvtest::Exists(Trash("info/folder.trashinfo")));
}

TEST_F(FPlatformTrashTest, KeepsEarlierItemsOfTheSameName)
{
    // Each turn creates the file anew, because the move before it took the name out of the work
    // folder.
    for (const char* content : {"one", "two", "three"})
    {
        ASSERT_TRUE(lvtest::WriteFile(m_root / "work/IMG.K7R", content));
        ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "IMG.K7R", m_root / "work/IMG.K7R"), 0);
    }
    EXPECT_EQ(lvtest::ReadFile(Trash("files/IMG.K7R")), "one");
    // The number goes before the extension and starts at 2, so the file keeps its type. A name
    // without an extension gets it at the end, as x.2 below.
    EXPECT_EQ(lvtest::ReadFile(Trash("files/IMG.2.K7R")), "two");
    EXPECT_EQ(lvtest::ReadFile(Trash("files/IMG.3.K7R")), "three");
    EXPECT_TRUE(lvtest::Exists(Trash("info/IMG.3.K7R.trashinfo")));

    // A file left in files/ without its info file is not replaced either.
    ASSERT_TRUE(lvtest::WriteFile(Trash("files/x"), "old"));
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/x", "new"));
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "x", m_root / "work/x"), 0);
    EXPECT_EQ(lvtest::ReadFile(Trash("files/x")), "old");
    EXPECT_EQ(lvtest::ReadFile(Trash("files/x.2")), "new");
    // A record named x would pair the old file with the new one's origin, so none may stay after
    // the move settled on x.2.
    EXPECT_FALSE(lvtest::Exists(Trash("info/x.trashinfo")));
}

// An item is put back from where it went (a second one of its name went
// elsewhere), with its info file gone; never over an item that has taken its
// name, and then it stays in the trash.
TEST_F(FPlatformTrashTest, AnItemIsPutBackFromWhereItWent)
{
    FPlatformTrash::Trashed first, second;
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/IMG.K7R", "one"));
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "IMG.K7R", m_root / "work/IMG.K7R", &first), 0);
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/IMG.K7R", "two"));
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "IMG.K7R", m_root / "work/IMG.K7R", &second), 0);
    EXPECT_EQ(second.trashDir, m_root / "data/Trash");
    // The record holds the name given in the trash, not the original one, which PutBack takes
    // separately.
    EXPECT_EQ(second.name, "IMG.2.K7R");

    const int work = open((m_root / "work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work, 0);
    // The second item goes back first, while its old name is free. That then occupies the name for
    // the attempt with the first item.
    EXPECT_EQ(FPlatformTrash::PutBack(second, work, "IMG.K7R"), 0);
    EXPECT_EQ(lvtest::ReadFile(m_root / "work/IMG.K7R"), "two");
    EXPECT_FALSE(lvtest::Exists(Trash("files/IMG.2.K7R")));
    EXPECT_FALSE(lvtest::Exists(Trash("info/IMG.2.K7R.trashinfo")));

    EXPECT_EQ(FPlatformTrash::PutBack(first, work, "IMG.K7R"), EEXIST);
    EXPECT_EQ(lvtest::ReadFile(m_root / "work/IMG.K7R"), "two");
    EXPECT_EQ(lvtest::ReadFile(Trash("files/IMG.K7R")), "one");
    EXPECT_TRUE(lvtest::Exists(Trash("info/IMG.K7R.trashinfo")));
    close(work);
}

TEST_F(FPlatformTrashTest, FailuresLeaveNothingBehind)
{
    EXPECT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, "missing", m_root / "work/missing"), ENOENT);
    EXPECT_EQ(FPlatformTrash::MoveToTrashFolder(Trash(""), m_dirFd, "..", "x"), EINVAL);
    EXPECT_EQ(FPlatformTrash::MoveToTrashFolder(Trash(""), m_dirFd, "gone", "gone"), ENOENT);
    // An info file left by a failed move would list an item that is not in the trash.
    EXPECT_FALSE(lvtest::Exists(Trash("info/gone.trashinfo")));
}

TEST_F(FPlatformTrashTest, VolumeTrashFolders)
{
    const std::string top = m_root / "volume";
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    const std::string uid = std::to_string(geteuid());

    // Without a shared .Trash: $topdir/.Trash-$uid, made private.
    EXPECT_EQ(FPlatformTrash::VolumeTrashFolder(top), top + "/.Trash-" + uid);
    struct stat st{};
    ASSERT_EQ(stat((top + "/.Trash-" + uid).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A shared .Trash without the sticky bit is not used ...
    ASSERT_EQ(mkdir((top + "/.Trash").c_str(), 0777), 0);
    // Without the sticky bit, anyone who may write to the folder could rename or delete the
    // entries of others, so the user's own folder is used instead.
    EXPECT_EQ(FPlatformTrash::VolumeTrashFolder(top), top + "/.Trash-" + uid);
    // ... with it, $topdir/.Trash/$uid is.
    ASSERT_EQ(chmod((top + "/.Trash").c_str(), 01777), 0);
    EXPECT_EQ(FPlatformTrash::VolumeTrashFolder(top), top + "/.Trash/" + uid);

    // A link in place of the user's trash is refused.
    const std::string other = m_root / "other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    // The target is a private folder of the same user, so the link itself is the only ground for
    // refusing.
    ASSERT_EQ(mkdir((other + "/target").c_str(), 0700), 0);
    ASSERT_EQ(symlink((other + "/target").c_str(), (other + "/.Trash-" + uid).c_str()), 0);
    EXPECT_EQ(FPlatformTrash::VolumeTrashFolder(other), "");

    // Items go there with a path relative to the top folder.
    ASSERT_TRUE(lvtest::WriteFile(m_root / "work/v.jpg", "v"));
    const std::string trash = FPlatformTrash::VolumeTrashFolder(top);
    ASSERT_EQ(FPlatformTrash::MoveToTrashFolder(trash, m_dirFd, "v.jpg", "DCIM/v.jpg"), 0);
    EXPECT_EQ(lvtest::ReadFile(trash + "/files/v.jpg"), "v");
    // The newlines on both sides make the match cover the whole line, so a longer path that merely
    // contains this one would fail.
    EXPECT_NE(lvtest::ReadFile(trash + "/info/v.jpg.trashinfo").find("\nPath=DCIM/v.jpg\n"), std::string::npos);
}

TEST_F(FPlatformTrashTest, LongNamesAreShortenedToFit)
{
    // The name has 254 bytes and fits the usual limit of 255, but ".trashinfo" adds 10 and would
    // make 264. Cut to 241 letters plus ".jpg" it has 245, and its info file exactly 255.
    const std::string name = std::string(250, 'n') + ".jpg";
    ASSERT_TRUE(lvtest::WriteFile(m_root / ("work/" + name), "long"));
    ASSERT_EQ(FPlatformTrash::MoveToTrash(m_dirFd, name, m_root / ("work/" + name)), 0);
    const std::string shortened = std::string(241, 'n') + ".jpg";
    EXPECT_EQ(lvtest::ReadFile(Trash("files/" + shortened)), "long");
    EXPECT_TRUE(lvtest::Exists(Trash("info/" + shortened + ".trashinfo")));
}

TEST(FPlatformTrash, InfoPathEscaping)
{
    EXPECT_EQ(FPlatformTrash::EscapeInfoPath("/a/b-c_d.e~f"), "/a/b-c_d.e~f");
    // Escaping works byte by byte, so the two-byte letter gives two escapes. The newline must be
    // escaped too, or the recorded path would break into a second line of the info file.
    EXPECT_EQ(FPlatformTrash::EscapeInfoPath("/x y/%/\xC3\xA9\n"), "/x%20y/%25/%C3%A9%0A");
}
}
