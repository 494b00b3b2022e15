/*
 * Exercises folder handles against a real directory: opening and making folders, listing,
 * renaming, deleting, locking and asking for attributes. The usual path is to build a scene with
 * POSIX calls on Native() paths, act on it through FIFolder or FFileSpace with URL names, and then
 * look at the disk again, so that the two views check one another. Names pass between the views by
 * escaping, a percent sign and four hex digits standing for one character, such as %003A for a
 * colon. Opening a bad name gives null, while renaming or deleting one through a folder handle
 * throws.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "FPlatformXattr.h"
#include "Support/DiskTestSupport.h"

using namespace lvtest;

namespace
{
using DiskFolder = DiskTest;

// Directory order is not fixed, so listings are compared after sorting both sides. The list is
// taken by value, which leaves the caller's own vector in its order.
std::vector<std::string> Sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Uses lstat, so a symbolic link would report its own bits and not its target's. A failed lstat
// gives 0xFFFFFFFF, which cannot be mistaken for a mode because real results are cut to 0777.
unsigned int ModeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFFFFFFu;
}

// Finds out by writing a one-byte attribute, which stays on the file afterwards. Flags of 0 mean
// create or replace, so probing the same file twice works. A missing file also gives false.
bool UserXattrsWork(const std::string& path)
{
    return setxattr(path.c_str(), "user.lumivane.probe", "x", 1, 0) == 0;
}

TEST_F(DiskFolder, FoldersAreMadeOnlyWhenAsked)
{
    // Without the create argument a missing path gives null, and not even its first component is
    // made.
    EXPECT_EQ(OpenFolder("sub/a/b/"), nullptr);
    EXPECT_FALSE(Exists(Native("sub")));

    // With true the whole chain is made: sub, sub/a and sub/a/b.
    HandleGuard<FIFolder> folder(OpenFolder("sub/a/b/", true));
    ASSERT_NE(folder.Get(), nullptr);
    EXPECT_TRUE(Exists(Native("sub/a/b")));
    EXPECT_EQ(S(folder->GetURL()), S(URL("sub/a/b/")));
    // The parent URL drops the last component and keeps the closing slash.
    EXPECT_EQ(S(folder->GetParentURL()), S(URL("sub/a/")));

    // A sub-folder handle by name; a file or a missing name gives none.
    ASSERT_TRUE(WriteFile(Native("sub/f.jpg"), "x"));
    HandleGuard<FIFolder> sub(OpenFolder("sub/"));
    HandleGuard<FIFolder> a(sub->CreateFolderHandle(U("a").GetUnicodeString(), false));
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(S(a->GetURL()), S(URL("sub/a/")));
    EXPECT_EQ(sub->CreateFolderHandle(U("f.jpg").GetUnicodeString(), false), nullptr);
    // The true passed here is no request to create: the result is still null and sub/none does not
    // appear, unlike the true given to OpenFolder above.
    EXPECT_EQ(sub->CreateFolderHandle(U("none").GetUnicodeString(), true), nullptr);
    EXPECT_FALSE(Exists(Native("sub/none")));
}

// A URL is split after its last slash: "dir/IMG.K7R" opens dir/ and hands back IMG.K7R through the
// name argument, while "dir/" leaves no name over.
TEST_F(DiskFolder, AFileURLOpensItsFolderAndGivesItsName)
{
    ASSERT_EQ(mkdir(Native("dir").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("dir/IMG.K7R"), "raw"));
    FUnicodeStr name;
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(URL("dir/IMG.K7R").GetUnicodeString(), name, false));
    ASSERT_NE(folder.Get(), nullptr);
    EXPECT_EQ(S(folder->GetURL()), S(URL("dir/")));
    EXPECT_EQ(S(name), "IMG.K7R");

    // The old value shows that the call empties the name itself when the URL ends in a slash;
    // without it a call that left the argument alone would pass too.
    name = "stale";
    HandleGuard<FIFolder> plain(FFileSpace::CreateFolderHandle(URL("dir/").GetUnicodeString(), name, false));
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(DiskFolder, NewFilesGetTypeAndCreatorByExtension)
{
    HandleGuard<FIFolder> folder(OpenFolder());
    for (const char* name : {"a.K7R", "b.url", "c.jpg"})
    {
        // Opening for writing creates the file. The handle is held in a plain pointer, so it has
        // to be closed by hand in each round.
        FIFile* file = folder->CreateFileHandle(U(name).GetUnicodeString(), FIFile::kOpenWrite);
        ASSERT_NE(file, nullptr) << name;
        file->Close();
    }
    // Opening for reading must not create what it does not find.
    EXPECT_EQ(folder->CreateFileHandle(U("missing.jpg").GetUnicodeString(), FIFile::kOpenRead), nullptr);
    EXPECT_FALSE(Exists(Native("missing.jpg")));

    // The probe needs an existing file, and c.jpg was made by the loop above. Skipping only at
    // this point keeps the checks on creating files active on file systems without such
    // attributes.
    if (!UserXattrsWork(Native("c.jpg")))
        GTEST_SKIP() << "no user extended attributes on this file system";
    struct
    {
        const char* name;
        // Types and creators are exactly four characters, so the type of a.K7R is filled up with a
        // blank.
        const char* type;
        const char* creator;
    } expected[] = {{"a.K7R", "K7R ", "LMVN"}, {"b.url", "LINK", "MSIE"}};
    for (const auto& e : expected)
    {
        const int fd = open(Native(e.name).c_str(), O_RDONLY | O_CLOEXEC);
        // Four bytes without a closing zero, hence the explicit length of 4 when the strings are
        // built below.
        char type[4], creator[4];
        ASSERT_TRUE(FPlatformXattr::GetTypeCreator(fd, type, creator)) << e.name;
        EXPECT_EQ(std::string(type, 4), e.type);
        EXPECT_EQ(std::string(creator, 4), e.creator);
        close(fd);
    }
    // c.jpg has an extension without a type. It does carry the attribute written by the probe, so
    // this also shows that an unrelated attribute is not taken for a type and creator.
    const int fd = open(Native("c.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    char type[4], creator[4];
    EXPECT_FALSE(FPlatformXattr::GetTypeCreator(fd, type, creator));
    close(fd);
}

// In listed names a colon (0x3A) becomes %003A and the percent sign itself (0x25) becomes %0025,
// so x:y.jpg is listed as x%003Ay.jpg and 50%.jpg as 50%0025.jpg. A link is sorted by its target:
// one that leads to a folder counts as a folder, a broken one as a file.
TEST_F(DiskFolder, ListsEscapedNamesOfFilesAndFolders)
{
    ASSERT_TRUE(WriteFile(Native("x:y.jpg"), "1"));
    ASSERT_TRUE(WriteFile(Native("50%.jpg"), "2"));
    ASSERT_TRUE(WriteFile(Native(".hidden"), "3"));
    ASSERT_TRUE(WriteFile(Native("caf\xC3\xA9.jpg"), "4"));
    ASSERT_EQ(mkdir(Native("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink(Native("folder").c_str(), Native("link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink(Native("nowhere").c_str(), Native("broken-link").c_str()), 0);

    HandleGuard<FIFolder> folder(OpenFolder());
    FArray<FUnicodeStr> files, folders;
    // An entry put in beforehand shows that FindFiles appends to the list and does not clear it.
    files.m_Vector.push_back(U("kept"));
    folder->FindFiles(files);
    folder->FindFolders(folders);
    EXPECT_EQ(Sorted(S(files)),
              Sorted({"kept", "x%003Ay.jpg", "50%0025.jpg", ".hidden", "caf?.jpg", "broken-link"}));
    EXPECT_EQ(Sorted(S(folders)), Sorted({"folder", "link-to-folder"}));

    // The name outside ASCII comes back as UTF-16.
    const auto cafe = std::find_if(files.m_Vector.begin(), files.m_Vector.end(),
                                   [](const FUnicodeStr& n) { return S(n) == "caf?.jpg"; });
    // Must be an ASSERT, since the next check dereferences the iterator.
    ASSERT_NE(cafe, files.m_Vector.end());
    // Index 3 follows c, a and f. The two bytes C3 A9 on disk have become the single unit 0x00E9.
    EXPECT_EQ(cafe->GetUnicodeString()[3], 0xE9);

    // Every listed name opens the file it came from.
    for (const auto& name : files.m_Vector)
    {
        // "kept" never was on disk, and the broken link has no target that could be opened.
        if (S(name) == "kept" || S(name) == "broken-link")
            continue;
        HandleGuard<FIFile> file(folder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead));
        ASSERT_NE(file.Get(), nullptr) << S(name);
        // The files were written with one character each; a size of 1 shows that the handle is on
        // a real file of the scene.
        EXPECT_EQ(file->GetFileSize(), 1u) << S(name);
    }
}

// The bytes FF and FE cannot occur in UTF-8. Each is listed as the unit 0xDC00 plus the byte, so
// FF becomes 0xDCFF, a lone surrogate that valid text does not produce. That keeps the name
// reversible, and reading and renaming by the listed name must reach the same file.
TEST_F(DiskFolder, NamesThatAreNotUTF8RoundTrip)
{
    const std::string raw = "bad\xFF\xFEname.jpg";
    ASSERT_TRUE(WriteFile(Native(raw), "latin"));
    HandleGuard<FIFolder> folder(OpenFolder());
    FArray<FUnicodeStr> files;
    folder->FindFiles(files);
    ASSERT_EQ(files.m_Vector.size(), 1u);
    const FUnicodeStr& name = files.m_Vector[0];
    EXPECT_EQ(name.GetUnicodeString()[3], 0xDCFF);
    EXPECT_EQ(name.GetUnicodeString()[4], 0xDCFE);

    HandleGuard<FIFile> file(folder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead));
    ASSERT_NE(file.Get(), nullptr);
    char text[5];
    file->Read(text, 5);
    EXPECT_EQ(std::string(text, 5), "latin");
    // The old name has to turn back into the raw bytes for the rename to find its file.
    folder->Rename(name.GetUnicodeString(), U("good.jpg").GetUnicodeString());
    EXPECT_TRUE(Exists(Native("good.jpg")));
    EXPECT_FALSE(Exists(Native(raw)));
}

// Names are decoded exactly once. The file literally called a%002Fb is listed as a%0025002Fb, and
// decoding that gives the literal name again. Decoding twice would give a/b, which also exists
// here with other content, so a mix-up would show.
TEST_F(DiskFolder, EscapedNamesNeverReachAnotherItem)
{
    // On disk: a file literally named "a%002Fb", and "a/b" in a folder.
    ASSERT_TRUE(WriteFile(Native("a%002Fb"), "literal"));
    ASSERT_EQ(mkdir(Native("a").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("a/b"), "nested"));
    ASSERT_TRUE(WriteFile(Native("secret"), "outside"));
    ASSERT_EQ(mkdir(Native("inner").c_str(), 0755), 0);

    HandleGuard<FIFolder> folder(OpenFolder());
    FArray<FUnicodeStr> files;
    folder->FindFiles(files);
    // The folders a and inner are absent because FindFiles lists no folders.
    ASSERT_EQ(Sorted(S(files)), Sorted({"a%0025002Fb", "secret"}));
    {
        HandleGuard<FIFile> file(folder->CreateFileHandle(U("a%0025002Fb").GetUnicodeString(), FIFile::kOpenRead));
        ASSERT_NE(file.Get(), nullptr);
        char text[7];
        file->Read(text, 7);
        EXPECT_EQ(std::string(text, 7), "literal");
    }

    // From inner, ".." would lead back to the folder that holds "secret", so a name that climbs
    // would have something real to reach.
    HandleGuard<FIFolder> inner(OpenFolder("inner/"));
    // Names that decode to a path, to "." or "..", or hold NUL open nothing
    // and create nothing.
    for (const char* name : {"a%002Fb", "%002E%002E", "..", ".", "%002E", "..%002Fsecret", "a%0000b", ""})
    {
        EXPECT_EQ(folder->CreateFileHandle(U(name).GetUnicodeString(), FIFile::kOpenRead), nullptr) << name;
        // Opening for writing would create a missing file, so null here means that the name was
        // refused before it reached the disk.
        EXPECT_EQ(folder->CreateFileHandle(U(name).GetUnicodeString(), FIFile::kOpenWrite), nullptr) << name;
        EXPECT_EQ(inner->CreateFolderHandle(U(name).GetUnicodeString(), false), nullptr) << name;
        // A source name that cannot be decoded to a plain item is reported like a missing one,
        // both by DeleteFile and by Rename.
        EXPECT_THROW(inner->DeleteFile(U(name).GetUnicodeString()), FExceptionFileNotFound) << name;
        EXPECT_THROW(inner->Rename(U(name).GetUnicodeString(), U("x").GetUnicodeString()), FExceptionFileNotFound)
            << name;
    }
    // Written only after the loop above, where "x" was still the free target of the renames.
    ASSERT_TRUE(WriteFile(Native("inner/x"), "x"));
    for (const char* name : {"..%002Fstolen", "..", "%002E%002E", "a%0000b"})
        EXPECT_THROW(inner->Rename(U("x").GetUnicodeString(), U(name).GetUnicodeString()), FExceptionFileIO) << name;
    // A refused new name leaves the source where it was.
    EXPECT_TRUE(Exists(Native("inner/x")));
    EXPECT_FALSE(Exists(Native("stolen")));
    EXPECT_EQ(ReadFile(Native("a/b")), "nested");
    EXPECT_EQ(ReadFile(Native("secret")), "outside");

    // Paths through the storage class: ".." components lead nowhere.
    for (const char* path : {"inner/../secret", "inner/%002E%002E/secret", "inner%002F..%002Fsecret"})
        EXPECT_EQ(OpenFile(path, FIFile::kOpenRead), nullptr) << path;
    FUnicodeStr name;
    // If ".." were followed, this path would name /etc.
    EXPECT_EQ(FFileSpace::CreateFolderHandle(U("disk://Computer/tmp/../etc/").GetUnicodeString(), name, false),
              nullptr);
}

TEST_F(DiskFolder, AnUnescapedColonOpensNothing)
{
    ASSERT_EQ(mkdir(Native("a:b").c_str(), 0755), 0);
    FUnicodeStr name;
    // The folder a:b exists on disk, so null is due to the raw colon in the URL and not to a
    // missing folder. The escaped form below opens it, and GetURL gives that form back.
    EXPECT_EQ(FFileSpace::CreateFolderHandle(URL("a:b/").GetUnicodeString(), name, false), nullptr);
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(URL("a%003Ab/").GetUnicodeString(), name, false));
    ASSERT_NE(folder.Get(), nullptr);
    EXPECT_EQ(S(folder->GetURL()), S(URL("a%003Ab/")));
}

TEST_F(DiskFolder, RenameNeverReplaces)
{
    ASSERT_TRUE(WriteFile(Native("a.jpg"), "a"));
    ASSERT_TRUE(WriteFile(Native("b.jpg"), "b"));
    HandleGuard<FIFolder> folder(OpenFolder());

    // The new name is decoded on its way to disk: c%003A.jpg becomes c:.jpg.
    folder->Rename(U("a.jpg").GetUnicodeString(), U("c%003A.jpg").GetUnicodeString());
    EXPECT_EQ(ReadFile(Native("c:.jpg")), "a");
    EXPECT_FALSE(Exists(Native("a.jpg")));
    // Renaming to the same name changes nothing.
    folder->Rename(U("b.jpg").GetUnicodeString(), U("b.jpg").GetUnicodeString());
    EXPECT_EQ(ReadFile(Native("b.jpg")), "b");

    try
    {
        // Why() carries the decoded name of the target that stood in the way, not the escaped name
        // passed in.
        folder->Rename(U("b.jpg").GetUnicodeString(), U("c%003A.jpg").GetUnicodeString());
        ADD_FAILURE() << "renamed onto an existing file";
    }
    catch (const FExceptionReadOnly&)
    {
        // Handlers are tried in order, so a read-only error is told apart here before the handler
        // for FExceptionFileIO is considered.
        ADD_FAILURE() << "wrong exception";
    }
    catch (const FExceptionFileIO& e)
    {
        EXPECT_STREQ(e.Why(), "c:.jpg");
    }
    // After the refusal both files must hold their old content, so neither was removed or
    // overwritten.
    EXPECT_EQ(ReadFile(Native("b.jpg")), "b");
    EXPECT_EQ(ReadFile(Native("c:.jpg")), "a");

    try
    {
        // With a missing source it is the source that is named, again decoded: gone%0025.jpg gives
        // gone%.jpg.
        folder->Rename(U("gone%0025.jpg").GetUnicodeString(), U("x.jpg").GetUnicodeString());
        ADD_FAILURE();
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_STREQ(e.Why(), "gone%.jpg");
    }

    // A locked file keeps its name.
    ASSERT_EQ(chmod(Native("b.jpg").c_str(), 0444), 0);
    // POSIX decides a rename by the rights on the directory, not on the file, so the system itself
    // would allow this one. The refusal is a rule of the folder class.
    EXPECT_THROW(folder->Rename(U("b.jpg").GetUnicodeString(), U("d.jpg").GetUnicodeString()), FExceptionReadOnly);
    EXPECT_TRUE(Exists(Native("b.jpg")));

    // Folders are renamed too.
    ASSERT_EQ(mkdir(Native("dir").c_str(), 0755), 0);
    folder->Rename(U("dir").GetUnicodeString(), U("dir2").GetUnicodeString());
    EXPECT_TRUE(Exists(Native("dir2")));
}

TEST_F(DiskFolder, DeleteFileReportsTrueOnlyWhenTheItemIsGone)
{
    ASSERT_TRUE(WriteFile(Native("a.jpg"), "a"));
    ASSERT_TRUE(WriteFile(Native("locked.jpg"), "l"));
    ASSERT_EQ(chmod(Native("locked.jpg").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(Native("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Native("full-for-trash").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("full-for-trash/inside"), "i"));
    ASSERT_EQ(mkdir(Native("target").c_str(), 0755), 0);
    ASSERT_EQ(symlink(Native("target").c_str(), Native("link").c_str()), 0);
    HandleGuard<FIFolder> folder(OpenFolder());

    EXPECT_TRUE(folder->DeleteFile(U("a.jpg").GetUnicodeString()));
    EXPECT_FALSE(Exists(Native("a.jpg")));
    EXPECT_TRUE(folder->DeleteFile(U("empty").GetUnicodeString()));
    EXPECT_FALSE(Exists(Native("empty")));
    // Deleting a link removes the link alone; its target folder stays.
    EXPECT_TRUE(folder->DeleteFile(U("link").GetUnicodeString()));
    EXPECT_FALSE(Exists(Native("link")));
    EXPECT_TRUE(Exists(Native("target")));

    // A folder that is not empty goes to the trash.
    EXPECT_TRUE(folder->DeleteFile(U("full-for-trash").GetUnicodeString()));
    EXPECT_FALSE(Exists(Native("full-for-trash")));
    // Follows the freedesktop layout, where Trash/files holds the moved items under their names.
    // XDG_DATA_HOME must be set by now, because a std::string cannot be built from a null pointer.
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    EXPECT_EQ(ReadFile(trash + "/files/full-for-trash/inside"), "i");

    try
    {
        // %003F stands for a question mark, and the exception reports the decoded name.
        folder->DeleteFile(U("missing%003F.jpg").GetUnicodeString());
        ADD_FAILURE();
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_STREQ(e.Why(), "missing?.jpg");
    }
    // As with renaming, the missing write bits of the file stop the deletion although the
    // directory is writable.
    EXPECT_THROW(folder->DeleteFile(U("locked.jpg").GetUnicodeString()), FExceptionReadOnly);
    EXPECT_TRUE(Exists(Native("locked.jpg")));

    // Through the file space: the file's folder deletes it.
    ASSERT_TRUE(WriteFile(Native("b.jpg"), "b"));
    EXPECT_TRUE(FFileSpace::DeleteFile(URL("b.jpg").GetUnicodeString()));
    EXPECT_FALSE(Exists(Native("b.jpg")));
    // A folder that cannot be opened gives false here, whereas a folder handle throws for a
    // missing file.
    EXPECT_FALSE(FFileSpace::DeleteFile(URL("no-folder/b.jpg").GetUnicodeString()));
}

TEST_F(DiskFolder, DeleteFolderRemovesTheHandlesOwnEmptyFolder)
{
    ASSERT_EQ(mkdir(Native("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Native("full").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("full/x"), "x"));
    {
        // The block ends the handle's life before the disk is checked.
        HandleGuard<FIFolder> empty(OpenFolder("empty/"));
        // With null as the first argument the call acts on the handle's own folder.
        empty->DeleteFolder(nullptr, FIFolder::kDeleteIfEmpty);
    }
    EXPECT_FALSE(Exists(Native("empty")));
    HandleGuard<FIFolder> full(OpenFolder("full/"));
    // kDeleteIfEmpty does not touch the content: a folder with items in it throws and stays
    // complete.
    EXPECT_THROW(full->DeleteFolder(nullptr, FIFolder::kDeleteIfEmpty), FExceptionFileInUse);
    EXPECT_TRUE(Exists(Native("full/x")));
}

TEST_F(DiskFolder, LockingClearsAndRestoresWriteBits)
{
    ASSERT_TRUE(WriteFile(Native("a.jpg"), "a"));
    ASSERT_EQ(chmod(Native("a.jpg").c_str(), 0644), 0);
    const FUnicodeStr url = URL("a.jpg");

    FIFile::FileAttribs attribs{};
    FFileSpace::GetFileAttribs(url.GetUnicodeString(), &attribs);
    EXPECT_EQ(attribs.m_uiFlags & FIFile::kAttribReadOnly, 0u);

    // Both flags are set together; on disk only the write bits change, from 0644 to 0444.
    attribs.m_uiFlags |= FIFile::kAttribReadOnly | FIFile::kAttribTransferred;
    FFileSpace::SetFileAttribs(url.GetUnicodeString(), &attribs);
    EXPECT_EQ(ModeOf(Native("a.jpg")), 0444u);
    // Goes in with the transferred flag already set, so the check shows that the call adds
    // read-only and leaves the other flag as it was.
    FIFile::FileAttribs read{FIFile::kAttribTransferred, 0, 0, 0};
    FFileSpace::GetFileAttribs(url.GetUnicodeString(), &read);
    EXPECT_EQ(read.m_uiFlags, FIFile::kAttribReadOnly | FIFile::kAttribTransferred);

    attribs.m_uiFlags &= ~FIFile::kAttribReadOnly;
    FFileSpace::SetFileAttribs(url.GetUnicodeString(), &attribs);
    // Unlocking 0444 gives 0644 here: the owner may write again, while group and others stay at
    // reading only.
    EXPECT_EQ(ModeOf(Native("a.jpg")), 0644u);
    // The struct still has read-only set from the last call, so this shows that the flag is
    // cleared as well as set.
    FFileSpace::GetFileAttribs(url.GetUnicodeString(), &read);
    EXPECT_EQ(read.m_uiFlags, FIFile::kAttribTransferred);

    // A file readable by nobody but writable by its owner unlocks to the
    // owner's write bit only.
    ASSERT_EQ(chmod(Native("a.jpg").c_str(), 0400), 0);
    FFileSpace::SetFileAttribs(url.GetUnicodeString(), &attribs);
    // 0400 becomes 0600: no rights appear for group or others.
    EXPECT_EQ(ModeOf(Native("a.jpg")), 0600u);
}

TEST_F(DiskFolder, ReadOnlyAndFreeSpaceNeedNoProbeFile)
{
    // Stands in the folder under a name that a write probe could collide with; its content and the
    // file count below must stay as they are.
    ASSERT_TRUE(WriteFile(Native("temp007007"), "someone else's"));
    HandleGuard<FIFolder> folder(OpenFolder());
    EXPECT_FALSE(folder->IsReadOnly());
    const uint64_t space = folder->GetSpaceFree();
    EXPECT_GT(space, 0u);
    // All bits set is what a -1 turns into as an unsigned value, so it would be an error and not a
    // size.
    EXPECT_NE(space, ~uint64_t(0));
    EXPECT_EQ(ReadFile(Native("temp007007")), "someone else's");
    FArray<FUnicodeStr> files;
    folder->FindFiles(files);
    EXPECT_EQ(files.m_Vector.size(), 1u);
    const int drive = folder->GetDriveType();
    // The kind of drive depends on the machine, so the three known kinds are accepted.
    EXPECT_TRUE(drive == FIFolder::kDriveFixed || drive == FIFolder::kDriveRemovable ||
                drive == FIFolder::kDriveRemote)
        << drive;
    // The folder's own Exists answers false for this file although it is on disk.
    // FFileSpace::Exists is the call that finds files.
    EXPECT_FALSE(folder->Exists(U("temp007007").GetUnicodeString(), nullptr));
}

TEST_F(DiskFolder, AFolderOnAReadOnlyVolumeIsReadOnly)
{
    // Any read-only mount of this machine will do.
    std::ifstream table("/proc/self/mountinfo");
    std::string line, mountPoint;
    // Stops once a mount point has been found. The condition reads one more line at that moment,
    // which does no harm.
    while (std::getline(table, line) && mountPoint.empty())
    {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, options;
        // The first six fields of mountinfo are mount ID, parent ID, device, root, mount point and
        // mount options.
        fields >> id >> parent >> dev >> root >> point >> options;
        // "ro" must be the whole option list or its first entry; rfind with position 0 tests for a
        // prefix. The table writes blanks in paths as octal escapes such as \040, so paths with a
        // backslash are passed over instead of being decoded.
        if ((options == "ro" || options.rfind("ro,", 0) == 0) && point.find('\\') == std::string::npos &&
            access(point.c_str(), R_OK | X_OK) == 0)
            mountPoint = point;
    }
    if (mountPoint.empty())
        GTEST_SKIP() << "no read-only mount here";
    FUnicodeStr name;
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(DiskURL(mountPoint, true).GetUnicodeString(), name, false));
    ASSERT_NE(folder.Get(), nullptr) << mountPoint;
    EXPECT_TRUE(folder->IsReadOnly());
    // Nothing can be written there, so zero is expected even if the volume has unused blocks.
    EXPECT_EQ(folder->GetSpaceFree(), 0u);
    FIFolder::FolderAttribs attribs = 0;
    EXPECT_TRUE(folder->GetFolderAttribs(&attribs));
    EXPECT_TRUE(attribs & FIFolder::kFolderReadOnly);
}

TEST_F(DiskFolder, HiddenFoldersAndPackages)
{
    struct
    {
        // A leading dot or the ending .app in either letter case sets the flag. "app" without a
        // dot is an ordinary name.
        const char* name;
        bool hidden;
    } cases[] = {{".cache", true}, {"Tool.APP", true}, {"Tool.app", true}, {"plain", false}, {"app", false}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(mkdir(Native(c.name).c_str(), 0755), 0);
        HandleGuard<FIFolder> folder(OpenFolder(std::string(c.name) + "/"));
        ASSERT_NE(folder.Get(), nullptr) << c.name;
        // The flags start out opposite to the expected result. Hidden cases begin with the hidden
        // flag clear, with read-only and the extra bit 8 set; the others begin with it set. So
        // both setting and clearing are seen.
        FIFolder::FolderAttribs attribs = c.hidden ? FIFolder::kFolderReadOnly | 8 : FIFolder::kFolderHiddenOrPackage;
        ASSERT_TRUE(folder->GetFolderAttribs(&attribs));
        EXPECT_EQ((attribs & FIFolder::kFolderHiddenOrPackage) != 0, c.hidden) << c.name;
        EXPECT_EQ(attribs & FIFolder::kFolderReadOnly, 0u) << c.name;
        if (c.hidden)
        {
            EXPECT_EQ(attribs & 8, 8u) << "other bits are kept";
        }
    }
}

TEST_F(DiskFolder, ExistsThroughTheFileSpace)
{
    ASSERT_TRUE(WriteFile(Native("f.jpg"), "f"));
    ASSERT_EQ(mkdir(Native("d").c_str(), 0755), 0);
    bool isFolder = true;
    // isFolder starts as true, so the false checked next must have been written by the call.
    EXPECT_TRUE(FFileSpace::Exists(URL("f.jpg").GetUnicodeString(), &isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_TRUE(FFileSpace::Exists(URL("d/").GetUnicodeString(), &isFolder));
    EXPECT_TRUE(isFolder);
    // A folder is found without its closing slash too, and null is accepted when the kind is of no
    // interest.
    EXPECT_TRUE(FFileSpace::Exists(URL("d").GetUnicodeString(), nullptr));
    EXPECT_FALSE(FFileSpace::Exists(URL("none").GetUnicodeString(), &isFolder));
    // f.jpg is a file, so nothing can lie below it; the answer is false and no exception.
    EXPECT_FALSE(FFileSpace::Exists(URL("f.jpg/x").GetUnicodeString(), &isFolder));
}
}
