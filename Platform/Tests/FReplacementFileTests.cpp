// The one safe replacement of a file and the writers of this floor that use
// it: a failure injected at the write, the sync or the rename leaves the
// target as it was and no temporary file beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "FPlatformAutostart.h"
#include "FPlatformFileOps.h"
#include "FReplacementFile.h"
#include "FUserDefaults.h"
#include "TestFolders.h"

namespace
{
using Op = FPlatformFileOps::Operation;

mode_t ReplacementMode(const std::string& path)
{
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// One writer: the file it writes (in the folder) and the write of contents
// that hold `value`; true when it reported success.
struct ReplacementWriter
{
    const char* name;
    std::string file;
    std::function<bool(const std::string& folder, const std::string& value)> write;
};

std::vector<ReplacementWriter> PlatformWriters()
{
    return {
        {"FReplacementFile::ReplaceContents", "plain.bin",
         [](const std::string& folder, const std::string& data) {
             return FReplacementFile::ReplaceContents(folder + "/plain.bin", data.data(), data.size()) == 0;
         }},
        {"FReplacementFile, Write and Commit", "parts.bin",
         [](const std::string& folder, const std::string& value) {
             FReplacementFile file(folder + "/parts.bin");
             return file.IsOpen() && file.Write("parts ", 6) && file.Write(value.data(), value.size()) &&
                    file.Commit();
         }},
        {"FUserDefaults::Synchronize", "defaults",
         [](const std::string& folder, const std::string& value) {
             FUserDefaults defaults(folder);
             defaults.SetText("Key", std::u16string(value.begin(), value.end()));
             return defaults.Synchronize();
         }},
        {"FPlatformAutostart::Add", "autostart/lumivane-helper.desktop",
         [](const std::string&, const std::string& value) {
             return FPlatformAutostart::Add("lumivane-helper", "/opt/" + value + "/helper", false) == 0;
         }},
    };
}

TEST(FReplacementFile, AFailureAtWriteSyncOrRenameLeavesTheTargetAndNoTemporaryForEveryWriter)
{
    lvtest::TempFolder home;
    lvtest::ScopedEnv config("XDG_CONFIG_HOME", home.Path().c_str());
    mkdir((home / "autostart").c_str(), 0700);
    const struct
    {
        Op op;
        int error;
    } faults[] = {{Op::kWrite, ENOSPC}, {Op::kSync, EIO}, {Op::kReplace, EACCES}};
    for (const ReplacementWriter& writer : PlatformWriters())
    {
        const std::string target = home / writer.file;
        const std::string folder = target.substr(0, target.rfind('/'));
        SCOPED_TRACE(writer.name);
        ASSERT_TRUE(writer.write(home.Path(), "old"));
        const std::string old = lvtest::ReadFile(target);
        const std::vector<std::string> before = lvtest::ListNames(folder);
        for (const auto& fault : faults)
        {
            SCOPED_TRACE("failure at step " + std::to_string(static_cast<int>(fault.op)));
            {
                FPlatformFileOps::ScopedFaultForTesting inject(
                    [&](Op op, const std::string&) { return op == fault.op ? fault.error : 0; });
                EXPECT_FALSE(writer.write(home.Path(), "new"));
            }
            EXPECT_EQ(lvtest::ReadFile(target), old);
            EXPECT_EQ(lvtest::ListNames(folder), before) << "no temporary file left";
        }
        EXPECT_TRUE(writer.write(home.Path(), "new"));
        EXPECT_NE(lvtest::ReadFile(target), old);
        EXPECT_EQ(lvtest::ListNames(folder), before);
    }
}

TEST(FReplacementFile, TheNewFileKeepsTheReplacedModeAndALinkStaysALink)
{
    lvtest::TempFolder folder;
    const std::string real = folder / "real.txt";
    ASSERT_TRUE(lvtest::WriteFile(real, "old"));
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real.txt", (folder / "link.txt").c_str()), 0);
    const std::string data = "new";
    ASSERT_EQ(FReplacementFile::ReplaceContents(folder / "link.txt", data.data(), data.size()), 0);
    struct stat st{};
    ASSERT_EQ(lstat((folder / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was not replaced by a file";
    EXPECT_EQ(lvtest::ReadFile(real), "new");
    EXPECT_EQ(ReplacementMode(real), 0640u);

    // A new file gets the mode it was made with, less the umask.
    const mode_t mask = umask(022);
    ASSERT_EQ(FReplacementFile::ReplaceContents(folder / "fresh.txt", data.data(), data.size(), 0666), 0);
    umask(mask);
    EXPECT_EQ(ReplacementMode(folder / "fresh.txt"), 0644u);

    // Without a successful commit nothing stays; a folder is never replaced.
    {
        FReplacementFile dropped(folder / "never.txt");
        ASSERT_TRUE(dropped.IsOpen());
        EXPECT_TRUE(lvtest::Exists(dropped.Path()));
    }
    mkdir((folder / "dir").c_str(), 0755);
    EXPECT_NE(FReplacementFile::ReplaceContents(folder / "dir", data.data(), data.size()), 0);
    EXPECT_EQ(lvtest::ListNames(folder.Path()), (std::vector<std::string>{"dir", "fresh.txt", "link.txt", "real.txt"}));

    // A new name only: an existing file is refused and kept.
    FReplacementFile fresh(folder / "real.txt");
    ASSERT_TRUE(fresh.Write("x", 1));
    EXPECT_FALSE(fresh.Commit(-1, FReplacementFile::Placement::kNoReplace));
    EXPECT_EQ(fresh.Error(), EEXIST);
    EXPECT_EQ(lvtest::ReadFile(real), "new");
}

// A commit that leaves the folder's flush to its caller puts the file in
// place all the same; the flush is there for a file put in place only.
TEST(FReplacementFile, TheFolderMayBeFlushedAfterTheCommit)
{
    lvtest::TempFolder folder;
    FReplacementFile later(folder / "later.txt");
    EXPECT_EQ(later.SyncFolder(), EBADF) << "nothing is in place yet";
    ASSERT_TRUE(later.Write("new", 3));
    ASSERT_TRUE(later.Commit(-1, FReplacementFile::Placement::kReplace, FReplacementFile::FolderSync::kLater));
    EXPECT_EQ(lvtest::ReadFile(folder / "later.txt"), "new");
    EXPECT_EQ(later.SyncFolder(), 0);
    EXPECT_EQ(lvtest::ListNames(folder.Path()), (std::vector<std::string>{"later.txt"}));
}

// Only a regular file is replaced: a named pipe or a device node, named
// itself or led to by a link, is refused and stays as it was, and so is one
// that takes the target's name while the new file is written.
TEST(FReplacementFile, WhatIsNoRegularFileIsNeverReplaced)
{
    lvtest::TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // A device node of our own (null's numbers); only root may make one.
    const bool device = mknod((folder / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    std::vector<std::string> kinds = {"pipe"};
    if (device)
        kinds.push_back("device");
    for (const std::string& kind : kinds)
    {
        const std::string link = "to-" + kind;
        ASSERT_EQ(symlink(kind.c_str(), (folder / link).c_str()), 0);
        for (const std::string& name : {kind, link})
        {
            SCOPED_TRACE(name);
            const std::vector<std::string> before = lvtest::ListNames(folder.Path());
            EXPECT_EQ(FReplacementFile::ReplaceContents(folder / name, "new", 3), ENOTSUP);
            struct stat st{};
            ASSERT_EQ(lstat((folder / kind).c_str(), &st), 0);
            EXPECT_TRUE(kind == "pipe" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << "replaced";
            ASSERT_EQ(lstat((folder / link).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(lvtest::ListNames(folder.Path()), before) << "no temporary file left";
        }
    }
    // A pipe that takes a file's name while the new file is written.
    ASSERT_TRUE(lvtest::WriteFile(folder / "file", "old"));
    FReplacementFile late(folder / "file");
    ASSERT_TRUE(late.IsOpen());
    ASSERT_TRUE(late.Write("new", 3));
    const std::string temporary = late.Path();
    ASSERT_EQ(unlink((folder / "file").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "file").c_str(), 0600), 0);
    EXPECT_FALSE(late.Commit());
    EXPECT_EQ(late.Error(), ENOTSUP);
    struct stat st{};
    ASSERT_EQ(lstat((folder / "file").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(lvtest::Exists(temporary)) << "the new file is removed";
}

TEST(FReplacementFile, TemporaryNamesAreHiddenUnguessableAndRecognised)
{
    const std::string a = FReplacementFile::TemporaryNameBeside("photo.jpg");
    const std::string b = FReplacementFile::TemporaryNameBeside("photo.jpg");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".photo.jpg.lvtmp-", 0), 0u) << a;
    EXPECT_TRUE(FReplacementFile::IsTemporaryNameOf(a, "photo.jpg"));
    EXPECT_FALSE(FReplacementFile::IsTemporaryNameOf(a, "photo.jp"));
    EXPECT_FALSE(FReplacementFile::IsTemporaryNameOf("photo.jpg", "photo.jpg"));
    EXPECT_FALSE(FReplacementFile::IsTemporaryNameOf(".photo.jpg.lvtmp-0123456789abcdeg", "photo.jpg"));
    // A long name is cut to stay one component, never inside a UTF-8 sequence.
    std::string longName;
    for (int i = 0; i < 120; ++i)
        longName += "\xc3\xa9";
    const std::string cut = FReplacementFile::TemporaryNameBeside(longName);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(FReplacementFile::IsTemporaryNameOf(cut, longName));
    const std::string stem = cut.substr(1, cut.size() - 1 - 23);
    EXPECT_EQ(stem.size() % 2, 0u) << "cut between two-byte characters";
}
} // namespace
