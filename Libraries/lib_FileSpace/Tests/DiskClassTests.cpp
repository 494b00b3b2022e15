/*
 * Checks the disk storage class directly and through the global file space: item references,
 * volumes, path conversion both ways, standard folders, the trash and launching. The usual pattern
 * is to prepare items under the machine path from Native(), act on them through the matching disk
 * URL, and then look at the machine again. The current folder and the volume list belong to the
 * whole process, so tests change them through guards whose destructors act even when an ASSERT
 * leaves the test early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "FPlatformVolumes.h"
#include "FSCDiskPosix.h"
#include "Support/DiskTestSupport.h"

using namespace lvtest;

namespace
{
using DiskClass = DiskTest;

FIStorageClass* Disk()
{
    FUnicodeStr path;
    return GetSCFromURL(U("disk").GetUnicodeString(), path);
}

std::string ToPath(const std::string& native)
{
    FUnicodeStr path;
    EXPECT_TRUE(Disk()->ConvertNativeToPath(U(native).GetUnicodeString(), path)) << native;
    return S(path);
}

// Runs a test body in another current folder.
class ScopedCurrentFolder
{
public:
    explicit ScopedCurrentFolder(const std::string& folder)
    {
        // With a null buffer getcwd allocates one, which has to be freed once m_old holds a copy.
        // The old folder must be read before chdir, or the destructor would return to the new one.
        char* old = getcwd(nullptr, 0);
        m_old = old != nullptr ? old : "/";
        free(old);
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~ScopedCurrentFolder() { EXPECT_EQ(chdir(m_old.c_str()), 0); }

private:
    std::string m_old;
};

// Shows `volumes` instead of the machine's own for the test's lifetime.
class ScopedVolumes
{
public:
    // Guards must not be nested: the destructor installs an empty list, not the list that was in
    // force before, so an inner guard would end the outer one's override too.
    explicit ScopedVolumes(const std::vector<FPlatformVolume>& volumes) { FPlatformVolumes::OverrideForTesting(volumes); }
    ~ScopedVolumes() { FPlatformVolumes::OverrideForTesting({}); }
};

FPlatformVolume Volume(const char* name, const std::string& mountPoint)
{
    FPlatformVolume v;
    v.name = name;
    v.mountPoint = mountPoint;
    return v;
}

TEST_F(DiskClass, NameDescriptionAndReferences)
{
    ASSERT_NE(Disk(), nullptr);
    EXPECT_EQ(S(Disk()->GetName()), "disk");
    EXPECT_EQ(S(Disk()->GetDescription()), "physical disks attached to the system");

    FDiskRef program;
    ASSERT_TRUE(GetApplicationFSRef(program));
    EXPECT_FALSE(FSRefIsFolder(program));
    const std::string programPath = S(CreatePathFromFSRef(program));
    EXPECT_EQ(programPath.rfind("Computer/", 0), 0u) << programPath;
    EXPECT_NE(programPath.find("/lib_FileSpace_tests"), std::string::npos) << programPath;

    ASSERT_TRUE(WriteFile(Native("x.jpg"), "x"));
    FDiskRef folder, file;
    const FUnicodeStr root = m_url;
    ASSERT_TRUE(CreateFSRefFromPath(root.GetUnicodeString() + 7, folder));
    EXPECT_TRUE(FSRefIsFolder(folder));
    EXPECT_EQ(S(CreateURLFromFSRef(U("disk").GetUnicodeString(), folder)), S(m_url));
    ASSERT_TRUE(CreateFSRefFromPath(URL("x.jpg").GetUnicodeString() + 7, file));
    FArray<FUnicodeStr> list;
    bool isFolder = true;
    CreatePathListFromFSRef(list, file, isFolder);
    EXPECT_FALSE(isFolder);
    EXPECT_EQ(S(list.m_Vector.front()), "Computer");
    EXPECT_EQ(S(list.m_Vector.back()), "x.jpg");
    EXPECT_EQ(S(CreateURLFromFSRef(U("disk").GetUnicodeString(), FDiskRef())), "disk://");
}

TEST_F(DiskClass, TheRootListsTheVolumes)
{
    for (const char* url : {"disk", "disk://"})
    {
        // The stale text proves that the call itself empties the name.
        FUnicodeStr name("stale");
        HandleGuard<FIFolder> root(FFileSpace::CreateFolderHandle(U(url).GetUnicodeString(), name, false));
        ASSERT_NE(root.Get(), nullptr) << url;
        EXPECT_TRUE(name.IsEmpty());
        EXPECT_EQ(S(root->GetURL()), "disk");
        EXPECT_TRUE(root->GetParentURL().IsEmpty());
        FArray<FUnicodeStr> volumes, files;
        root->FindFolders(volumes);
        root->FindFiles(files);
        ASSERT_FALSE(volumes.m_Vector.empty());
        EXPECT_EQ(S(volumes.m_Vector[0]), "Computer");
        EXPECT_TRUE(files.m_Vector.empty());
        EXPECT_EQ(root->GetSpaceFree(), ~uint64_t(0));
        EXPECT_TRUE(root->IsReadOnly());
        EXPECT_EQ(root->GetDriveType(), FIFolder::kDriveNone);
        FIFolder::FolderAttribs attribs = FIFolder::kFolderHiddenOrPackage;
        EXPECT_TRUE(root->GetFolderAttribs(&attribs));
        EXPECT_EQ(attribs, FIFolder::kFolderReadOnly);
        EXPECT_FALSE(root->Exists(U("Computer").GetUnicodeString(), nullptr));
        EXPECT_EQ(root->CreateFileHandle(U("Computer").GetUnicodeString(), 2), nullptr);
        EXPECT_THROW(root->Rename(U("Computer").GetUnicodeString(), U("x").GetUnicodeString()), FExceptionFileIO);

        HandleGuard<FIFolder> computer(root->CreateFolderHandle(U("Computer").GetUnicodeString(), false));
        ASSERT_NE(computer.Get(), nullptr);
        EXPECT_EQ(S(computer->GetURL()), "disk://Computer/");
        EXPECT_EQ(S(computer->GetParentURL()), "disk://");
        EXPECT_EQ(root->CreateFolderHandle(U("computer").GetUnicodeString(), false), nullptr);
    }
    // The URL of the root's own folder opens nothing.
    FUnicodeStr name;
    EXPECT_EQ(FFileSpace::CreateFolderHandle(U("disk:///").GetUnicodeString(), name, false), nullptr);
}

TEST_F(DiskClass, UserVolumesAreFoldersOfTheirOwn)
{
    ASSERT_EQ(mkdir(Native("card").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Native("card/DCIM").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("card/DCIM/a.K7R"), "raw"));
    // The three mount points nest: / holds card, and card holds DCIM, so one native path can lie
    // on three volumes. The URLs expected below depend on this list.
    ScopedVolumes volumes({Volume("Computer", "/"), Volume("Card", Native("card")), Volume("My:Disk", Native("card/DCIM"))});

    FUnicodeStr name;
    HandleGuard<FIFolder> card(FFileSpace::CreateFolderHandle(U("disk://Card/").GetUnicodeString(), name, false));
    ASSERT_NE(card.Get(), nullptr);
    EXPECT_EQ(S(card->GetURL()), "disk://Card/");
    EXPECT_EQ(S(card->GetParentURL()), "disk://");

    // The inner mount is named with escapes; its files are reached by it.
    FArray<FUnicodeStr> folders;
    card->FindFolders(folders);
    EXPECT_EQ(S(folders), std::vector<std::string>{"DCIM"});
    // An escape is a percent sign and four hexadecimal digits for one UTF-16 unit: the colon is
    // 0x003A, so My:Disk is written My%003ADisk.
    HandleGuard<FIFile> file(FFileSpace::CreateFileHandle(U("disk://My%003ADisk/a.K7R").GetUnicodeString(), 1));
    ASSERT_NE(file.Get(), nullptr);
    EXPECT_EQ(S(file->GetURL()), "disk://My%003ADisk/a.K7R");

    // The same file reached through the boot volume has the volume's URL.
    const FUnicodeStr viaBoot = DiskURL(Native("card/DCIM/a.K7R"), false);
    // The path starts with all three mount points: /, card and card/DCIM. The deepest one wins,
    // which leaves just a.K7R after the volume name.
    EXPECT_EQ(S(viaBoot), "disk://My%003ADisk/a.K7R");
    HandleGuard<FIFile> again(FFileSpace::CreateFileHandle(U("disk://Computer" + Native("card/DCIM/a.K7R")).GetUnicodeString(), 1));
    ASSERT_NE(again.Get(), nullptr);
    EXPECT_EQ(S(again->GetURL()), "disk://My%003ADisk/a.K7R");

    FUnicodeStr native;
    EXPECT_TRUE(FFileSpace::ConvertURLToNative(U("disk://Card/DCIM").GetUnicodeString(), native));
    EXPECT_EQ(S(native), Native("card/DCIM"));
    EXPECT_TRUE(FFileSpace::ConvertURLToNative(U("disk://Card").GetUnicodeString(), native));
    EXPECT_EQ(S(native), Native("card"));

    // Missing folders are made on the volume.
    HandleGuard<FIFolder> made(FFileSpace::CreateFolderHandle(U("disk://Card/new/deeper/").GetUnicodeString(), name, true));
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_TRUE(Exists(Native("card/new/deeper")));
    EXPECT_EQ(S(made->GetParentURL()), "disk://Card/new/");
    // The create flag makes folders, not volumes: card differs from Card in case, so the result is
    // null.
    EXPECT_EQ(FFileSpace::CreateFolderHandle(U("disk://card/").GetUnicodeString(), name, true), nullptr);
}

TEST_F(DiskClass, NativePathsToDiskPaths)
{
    // In /a/./b/../c// the single dot is dropped, b is cancelled by the two dots after it, and the
    // empty names at the end vanish, leaving a/c. A percent sign is escaped too, as %0025, or a
    // name holding one could be read back as an escape.
    struct
    {
        const char* native;
        const char* path;
    } cases[] = {
        {"/", "Computer"},
        {"/home/x", "Computer/home/x"},
        {"/a/./b/../c//", "Computer/a/c"},
        {"/..", "Computer"},
        {"/x:y/50%", "Computer/x%003Ay/50%0025"},
        {"/new folder/a.k7r", "Computer/new folder/a.k7r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToPath(c.native), c.path) << c.native;

    // Relative paths start at the current folder.
    ASSERT_EQ(mkdir(Native("x").c_str(), 0755), 0);
    // From inside x, a/../../c goes down to a, back to x and up once more, giving c beside x. The
    // folder a does not exist, so the dots are resolved in the text and not by looking on the
    // disk.
    ScopedCurrentFolder cwd(Native("x"));
    const std::string root = ToPath(m_root.Path());
    EXPECT_EQ(ToPath("../b"), root + "/b");
    EXPECT_EQ(ToPath("a/../../c"), root + "/c");
    EXPECT_EQ(ToPath("."), root + "/x");
    EXPECT_EQ(ToPath("../../../../../../../../../.."), "Computer");

    // A text that is no name at all.
    const unsigned short lone[] = {'/', 0xD800, 0};
    // 0xD800 is the first half of a surrogate pair with no second half after it, so the text is
    // not valid UTF-16 and the conversion is refused.
    FUnicodeStr path;
    EXPECT_FALSE(Disk()->ConvertNativeToPath(lone, path));
}

TEST_F(DiskClass, DiskPathsToNativePaths)
{
    // The refused rows cover an empty path, a volume that is unknown or in the wrong case, an
    // escape that decodes to a slash (%002F) and would split one name into two, and two dots,
    // plain or as %002E%002E. The native direction resolves such dots; this one rejects them.
    struct
    {
        const char* path;
        const char* native; // null: refused
    } cases[] = {
        {"Computer/home/x", "/home/x"},
        {"Computer", "/"},
        {"Computer//a/", "/a"},
        {"Computer/x%003Ay", "/x:y"},
        {"", nullptr},
        {"Nope/x", nullptr},
        {"computer/x", nullptr},
        {"Computer/a%002Fb", nullptr},
        {"Computer/..", nullptr},
        {"Computer/%002E%002E/etc", nullptr},
    };
    for (const auto& c : cases)
    {
        // A refusal must leave the output as it was, which the stale text shows.
        FUnicodeStr native("stale");
        EXPECT_EQ(Disk()->ConvertPathToNative(U(c.path).GetUnicodeString(), native), c.native != nullptr) << c.path;
        EXPECT_EQ(S(native), c.native != nullptr ? c.native : "stale") << c.path;
    }
    EXPECT_TRUE(IsFullPath(U("Computer:home:x").GetUnicodeString()));
    EXPECT_TRUE(IsFullPath(U("Computer").GetUnicodeString()));
    EXPECT_FALSE(IsFullPath(U("Nope:x").GetUnicodeString()));
    EXPECT_FALSE(IsFullPath(U(":x").GetUnicodeString()));
}

TEST_F(DiskClass, StandardFolders)
{
    ScopedEnv config("XDG_CONFIG_HOME", Native("config").c_str());
    ScopedEnv tmp("TMPDIR", m_root.Path().c_str());
    ScopedEnv home("HOME", m_root.Path().c_str());
    ASSERT_EQ(mkdir(Native("Documents").c_str(), 0700), 0);

    // Preferences and temporary items are made when missing.
    EXPECT_EQ(S(FFileSpace::GetStandardFolderURL(FFileSpace::kPreferencesFolder)), S(URL("config/")));
    EXPECT_TRUE(Exists(Native("config")));
    // The numeric user id keeps users who share one TMPDIR apart, and the mode 0700 checked below
    // gives access to the owner alone.
    const std::string temp = "lumivane-" + std::to_string(geteuid());
    EXPECT_EQ(S(FFileSpace::GetStandardFolderURL(FFileSpace::kTemporaryFolder)), S(URL(temp + "/")));
    struct stat st{};
    ASSERT_EQ(stat(Native(temp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(S(FFileSpace::GetStandardFolderURL(FFileSpace::kDocumentsFolder)), S(URL("Documents/")));
    const std::string app = S(FFileSpace::GetStandardFolderURL(FFileSpace::kApplicationFolder));
    EXPECT_EQ(app.rfind("disk://Computer/", 0), 0u) << app;
    EXPECT_EQ(app.back(), '/');

    // The temporary folder takes files through the file space.
    FUnicodeStr url = FFileSpace::GetStandardFolderURL(2);
    url += "JPEGTEMP.1";
    HandleGuard<FIFile> file(FFileSpace::CreateFileHandle(url.GetUnicodeString(), 3));
    ASSERT_NE(file.Get(), nullptr);

    // These kinds return false and empty the output, unlike a refused ConvertPathToNative, which
    // leaves its output alone.
    for (int type : {3, 4, 5, 6, 7, 9, -1, 10})
    {
        FUnicodeStr none("stale");
        EXPECT_FALSE(Disk()->GetStandardFolderURL(type, none)) << type;
        EXPECT_TRUE(none.IsEmpty());
    }
}

TEST_F(DiskClass, FileHandlesNeedAFileName)
{
    ASSERT_EQ(mkdir(Native("d").c_str(), 0755), 0);
    // Mode 2 makes a missing file, so null here shows that a folder is refused with or without its
    // slash, and the last case that no parent folder is made for a file.
    EXPECT_EQ(OpenFile("d/", 2), nullptr);
    EXPECT_EQ(OpenFile("d", 2), nullptr);
    EXPECT_EQ(FFileSpace::CreateFileHandle(U("disk://Computer").GetUnicodeString(), 1), nullptr);
    EXPECT_EQ(FFileSpace::CreateFileHandle(U("disk://Nope/a").GetUnicodeString(), 2), nullptr);
    EXPECT_EQ(OpenFile("missing-folder/a.jpg", 2), nullptr);
    EXPECT_FALSE(Exists(Native("missing-folder")));
}

TEST_F(DiskClass, MoveToTrashThroughTheFileSpace)
{
    ASSERT_TRUE(WriteFile(Native("bin me.jpg"), "trash"));
    ASSERT_EQ(mkdir(Native("bin folder").c_str(), 0755), 0);
    FFileSpace::MoveToTrash(URL("bin me.jpg").GetUnicodeString());
    FFileSpace::MoveToTrash(URL("bin folder/").GetUnicodeString());
    EXPECT_FALSE(Exists(Native("bin me.jpg")));
    EXPECT_FALSE(Exists(Native("bin folder")));
    // XDG_DATA_HOME must be set, since a null pointer cannot start a std::string. In the desktop
    // trash layout files/ holds the item and info/ its record, with the old path percent-encoded,
    // so the space becomes %20.
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    EXPECT_EQ(ReadFile(trash + "/files/bin me.jpg"), "trash");
    EXPECT_NE(ReadFile(trash + "/info/bin me.jpg.trashinfo").find("bin%20me.jpg"), std::string::npos);

    try
    {
        FFileSpace::MoveToTrash(U("disk://Computer/none/x").GetUnicodeString());
        ADD_FAILURE();
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_STREQ(e.Why(), "FSCDiskPosix::MoveToTrash(Computer/none/x)");
    }
    // A volume itself cannot be moved: the failure is reported.
    try
    {
        FFileSpace::MoveToTrash(U("disk://Computer/").GetUnicodeString());
        ADD_FAILURE();
    }
    catch (const FExceptionFileIO& e)
    {
        EXPECT_STREQ(e.Why(), "FSCDiskPosix::MoveToTrash: move failed.");
    }
}

TEST_F(DiskClass, LaunchOpensTheItemWithoutAShell)
{
    ASSERT_EQ(mkdir(Native("bin").c_str(), 0755), 0);
    const std::string record = Native("opened");
    // This script takes the place of the desktop opener and records the argument count and the
    // first argument. It writes a .part file and then renames it, so the waiting loop cannot see a
    // half-written record. The full path /bin/mv is needed because PATH will hold only the test's
    // bin folder.
    ASSERT_TRUE(WriteFile(Native("bin/xdg-open"),
                          "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record + ".part\" && /bin/mv \"" + record +
                              ".part\" \"" + record + "\"\n"));
    ASSERT_EQ(chmod(Native("bin/xdg-open").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(Native("a b;$(x).jpg"), "j"));
    {
        ScopedEnv path("PATH", Native("bin").c_str());
        FFileSpace::Launch(URL("a b;$(x).jpg").GetUnicodeString(), U("ignored").GetUnicodeString());
    }
    // The opener runs on its own; wait (boundedly) for its record.
    for (int i = 0; i < 1000 && !Exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The 1 shows a single argument: the space, the semicolon and $(x) arrive as plain text, and
    // the second Launch argument is not passed on. If no record appears within 1000 waits of 10
    // ms, about ten seconds, the test fails here.
    EXPECT_EQ(ReadFile(record), "1|" + Native("a b;$(x).jpg"));

    try
    {
        FFileSpace::Launch(URL("none.jpg").GetUnicodeString(), nullptr);
        ADD_FAILURE();
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_EQ(std::string(e.Why()), "FSCDiskPosix::Launch: '" + S(URL("none.jpg")).substr(7) + "'");
    }
    // This folder is not made, so no opener can be found, and Launch has to throw that failure to
    // its caller.
    ScopedEnv path("PATH", Native("empty-path").c_str());
    EXPECT_THROW(FFileSpace::Launch(URL("a b;$(x).jpg").GetUnicodeString(), nullptr), FExceptionLaunchFailed);
}
}
