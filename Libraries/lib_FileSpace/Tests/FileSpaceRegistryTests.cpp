/*
 * Tests the process-wide registry behind the static FFileSpace calls: a URL is matched to a
 * storage class by its scheme, and that class receives the rest as its path. The fake classes
 * record what reaches them, so a test makes a call and then reads fields such as lastPath or
 * deleted. Registry, fakes and destruction counter outlive a single test, and registration order
 * decides which class answers first. Two tests empty the registry and fill it again, so the
 * fixture checks the fakes before each test.
 */
#include <gtest/gtest.h>

#include "FileSpace.h"
#include "Support/DiskTestSupport.h"
#include "Support/FakeStorage.h"

using namespace lvtest;

namespace
{
// Shared by the fakes and never reset, so a test has to compare it with a value read beforehand.
int g_destroyed = 0;
FakeStorageClass* g_fake = nullptr;
FakeStorageClass* g_fake2 = nullptr;

// "fake" (natives "F:", standard folder 9), "fake2" (natives "G:", folders
// 9 and, being second, never asked for 9), and a second "fake" that is never
// found. Registered once per process (again after UnRegisterAllStorageClasses).
void EnsureFakes()
{
    FUnicodeStr path;
    // A bare scheme without "://" is enough for a lookup. The early return matters because the
    // registry accepts the same name twice: without it, each test would add three more records.
    if (GetSCFromURL(U("fake").GetUnicodeString(), path) != nullptr)
        return;
    // The registry destroys these objects in UnRegisterAllStorageClasses, so both globals dangle
    // from that call until they are assigned again here.
    g_fake = new FakeStorageClass("fake", "F:", 9, &g_destroyed);
    g_fake2 = new FakeStorageClass("fake2", "G:", 9, &g_destroyed);
    FFileSpace::RegisterStorageClass(U("fake").GetUnicodeString(), g_fake);
    FFileSpace::RegisterStorageClass(U("fake2").GetUnicodeString(), g_fake2);
    // No pointer is kept, because lookup by name stops at the first "fake". This one can still be
    // reached by its native prefix "H:".
    FFileSpace::RegisterStorageClass(U("fake").GetUnicodeString(),
                                     new FakeStorageClass("fake", "H:", 8, &g_destroyed));
}

// The check runs per test, not once per suite, since a test may have emptied the registry before
// this one.
class FileSpaceRegistry : public ::testing::Test
{
protected:
    void SetUp() override { EnsureFakes(); }
};

TEST_F(FileSpaceRegistry, SchemesAreMatchedExactlyAtTheFirstSeparator)
{
    struct
    {
        const char* url;
        FIStorageClass* sc;
        const char* path;
    } cases[] = {
        {"fake://Vol/a", g_fake, "Vol/a"},
        {"fake", g_fake, ""},
        {"fake://", g_fake, ""},
        {"fake://a://b", g_fake, "a://b"},
        {"fake2://x", g_fake2, "x"},
        {"Fake://Vol", nullptr, "untouched"},
        {"", nullptr, "untouched"},
    };
    for (const auto& c : cases)
    {
        // The preset text separates two outcomes: "fake" matches and empties the path, while
        // "Fake" fails and leaves it as it was.
        FUnicodeStr path("untouched");
        EXPECT_EQ(GetSCFromURL(U(c.url).GetUnicodeString(), path), c.sc) << c.url;
        EXPECT_EQ(S(path), c.path) << c.url;
    }
    FUnicodeStr path("untouched");
    EXPECT_EQ(GetSCFromURL(nullptr, path), nullptr);
}

TEST_F(FileSpaceRegistry, HandlesComeFromTheClassOfTheScheme)
{
    FIFile* file = FFileSpace::CreateFileHandle(U("fake://Vol/a.jpg").GetUnicodeString(), 3);
    ASSERT_NE(file, nullptr);
    // Closing first does no harm to the checks below, which read values kept in the class and not
    // in the handle.
    file->Close();
    EXPECT_EQ(g_fake->lastPath, "Vol/a.jpg");
    EXPECT_EQ(g_fake->lastMode, 3u);
    EXPECT_EQ(FFileSpace::CreateFileHandle(U("Fake://Vol/a.jpg").GetUnicodeString(), 1), nullptr);
    EXPECT_EQ(FFileSpace::CreateFileHandle(U("").GetUnicodeString(), 1), nullptr);
    EXPECT_EQ(FFileSpace::CreateFileHandle(nullptr, 1), nullptr);

    FUnicodeStr name;
    // The name is an output filled by the storage class, and the last argument reaches it as
    // lastCreate.
    FIFolder* folder = FFileSpace::CreateFolderHandle(U("fake://Vol/").GetUnicodeString(), name, true);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(S(folder->GetURL()), "Vol/");
    EXPECT_EQ(S(name), "from-class");
    EXPECT_TRUE(g_fake->lastCreate);
    folder->Close();
    EXPECT_EQ(FFileSpace::CreateFolderHandle(U("nope://x").GetUnicodeString(), name, false), nullptr);

    bool isFolder = false;
    EXPECT_TRUE(FFileSpace::Exists(U("fake://here").GetUnicodeString(), &isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_FALSE(FFileSpace::Exists(U("fake://there").GetUnicodeString(), nullptr));
    EXPECT_FALSE(FFileSpace::Exists(U("nope://here").GetUnicodeString(), nullptr));
}

TEST_F(FileSpaceRegistry, TrashAndLaunchOfAnUnknownSchemeThrow)
{
    FFileSpace::MoveToTrash(U("fake://Vol/x").GetUnicodeString());
    EXPECT_EQ(g_fake->trashed, "Vol/x");
    FFileSpace::Launch(U("fake2://app").GetUnicodeString(), nullptr);
    EXPECT_EQ(g_fake2->launched, "app");

    // "Disk" differs from the scheme "disk" in case alone, and "nope" has no separator. Both are
    // unknown, and Why() returns the whole URL as given.
    for (const char* url : {"Disk://Vol", "nope"})
    {
        try
        {
            FFileSpace::MoveToTrash(U(url).GetUnicodeString());
            // Without this line a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no exception for " << url;
        }
        catch (const FExceptionStorageClassDoesNotExist& e)
        {
            EXPECT_STREQ(e.Why(), url);
            EXPECT_STREQ(e.What(), "There is no storage class of that name");
        }
        EXPECT_THROW(FFileSpace::Launch(U(url).GetUnicodeString(), nullptr), FExceptionStorageClassDoesNotExist);
    }
    // Characters above 126 appear as "?" in the message.
    const unsigned short url[] = {'x', 0xE9, ':', '/', '/', 0};
    try
    {
        FFileSpace::MoveToTrash(url);
        ADD_FAILURE();
    }
    catch (const FExceptionStorageClassDoesNotExist& e)
    {
        EXPECT_STREQ(e.Why(), "x?://");
    }
}

TEST_F(FileSpaceRegistry, NativeConversionsAskTheClassesInOrder)
{
    // The disk class takes every native path: ask with the fakes first.
    FFileSpace::UnRegisterAllStorageClasses();
    // SetUp may have found the disk class registered ahead of the fakes. Starting from an emptied
    // registry fixes the order whatever ran before.
    EnsureFakes();
    EnsureDiskRegistered();
    FUnicodeStr url, native("stale");
    // "fake" handles "F:" and declines this path, so the question moves on to "fake2", which swaps
    // "G:" for its own scheme.
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(U("G:a/b").GetUnicodeString(), url));
    EXPECT_EQ(S(url), "fake2://a/b");
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(U("F:a").GetUnicodeString(), url));
    EXPECT_EQ(S(url), "fake://a");
    // The shadowed second "fake" is asked too, under its own record.
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(U("H:z").GetUnicodeString(), url));
    EXPECT_EQ(S(url), "fake://z");

    EXPECT_TRUE(FFileSpace::ConvertURLToNative(U("fake://x/y").GetUnicodeString(), native));
    EXPECT_EQ(S(native), "F:x/y");
    // Set again so that the empty result proves a failed conversion clears its output, unlike
    // GetSCFromURL, which leaves the path alone.
    native = "stale";
    EXPECT_FALSE(FFileSpace::ConvertURLToNative(U("nope://x").GetUnicodeString(), native));
    EXPECT_TRUE(native.IsEmpty());
    EXPECT_FALSE(FFileSpace::ConvertURLToNative(U("").GetUnicodeString(), native));
}

TEST_F(FileSpaceRegistry, StandardFoldersComeFromTheFirstProvider)
{
    // Both "fake" and "fake2" offer folder 9; the earlier registration wins.
    EXPECT_EQ(S(FFileSpace::GetStandardFolderURL(9)), "fake://standard/");
    // Types 4 to 6 and outside 0..9 name no folder in any class here.
    for (int type : {4, 5, 6, -1, 10})
    {
        FUnicodeStr url("stale");
        EXPECT_FALSE(FFileSpace::GetStandardFolderURL(type, url)) << type;
        EXPECT_TRUE(url.IsEmpty());
        EXPECT_TRUE(FFileSpace::GetStandardFolderURL(type).IsEmpty());
    }
}

TEST_F(FileSpaceRegistry, FileShortcutsOpenReadAndClose)
{
    EXPECT_EQ(FFileSpace::GetFileSize(U("fake://a").GetUnicodeString()), 7u);
    EXPECT_EQ(g_fake->lastMode, 1u);
    // Failure is reported as size 0, so the result alone cannot tell an empty file from one that
    // is missing, locked or of unknown scheme.
    EXPECT_EQ(FFileSpace::GetFileSize(U("fake://missing").GetUnicodeString()), 0u);
    EXPECT_EQ(FFileSpace::GetFileSize(U("fake://locked").GetUnicodeString()), 0u);
    EXPECT_EQ(FFileSpace::GetFileSize(U("nope://a").GetUnicodeString()), 0u);

    // The two structs start with different values, so 1 and 4 in got can only have come from set,
    // carried by the fake between two separate calls.
    FIFile::FileAttribs set{1, 2, 3, 4}, got{9, 9, 9, 9};
    FFileSpace::SetFileAttribs(U("fake://a").GetUnicodeString(), &set);
    FFileSpace::GetFileAttribs(U("fake://a").GetUnicodeString(), &got);
    EXPECT_EQ(got.m_uiFlags, 1u);
    EXPECT_EQ(got.m_uiAccessTime, 4u);
    // A failed read leaves the struct alone, so callers must initialise it themselves.
    FIFile::FileAttribs untouched{9, 9, 9, 9};
    FFileSpace::GetFileAttribs(U("fake://missing").GetUnicodeString(), &untouched);
    EXPECT_EQ(untouched.m_uiFlags, 9u);
}

TEST_F(FileSpaceRegistry, DeleteFileGoesThroughTheFolder)
{
    // The list lives in the shared fake and may hold names from earlier tests.
    g_fake->deleted.clear();
    EXPECT_TRUE(FFileSpace::DeleteFile(U("fake://Vol/a/b.jpg").GetUnicodeString()));
    // The URL is split after its last slash: "Vol/a/" is opened without creating it, then asked to
    // delete "b.jpg".
    EXPECT_EQ(g_fake->lastPath, "Vol/a/");
    EXPECT_FALSE(g_fake->lastCreate);
    EXPECT_EQ(g_fake->deleted, std::vector<std::string>{"b.jpg"});
    // A folder that does not open: nothing happens.
    EXPECT_FALSE(FFileSpace::DeleteFile(U("fake://nowhere/b.jpg").GetUnicodeString()));
    EXPECT_EQ(g_fake->deleted.size(), 1u);
}

TEST_F(FileSpaceRegistry, RootFolderListsTheSchemes)
{
    FUnicodeStr name("stale");
    FIFolder* root = FFileSpace::CreateFolderHandle(nullptr, name, false);
    ASSERT_NE(root, nullptr);
    // Releases the root even when a failing ASSERT returns early.
    HandleGuard<FIFolder> closer(root);

    FArray<FUnicodeStr> names;
    // This entry must survive, which shows that FindFolders appends to the list. With the three
    // fakes that makes at least four; the disk class may add another.
    names.m_Vector.push_back(U("first"));
    root->FindFolders(names);
    const auto list = S(names);
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], "first");
    const auto fake = std::find(list.begin(), list.end(), "fake");
    ASSERT_NE(fake, list.end());
    EXPECT_EQ(*(fake + 1), "fake2");
    EXPECT_EQ(std::count(list.begin(), list.end(), "fake"), 2);

    FArray<FUnicodeStr> files;
    root->FindFiles(files);
    EXPECT_TRUE(files.m_Vector.empty());
    // The root takes a full URL for a folder, yet refuses a file handle even when the URL is
    // valid.
    FIFolder* sub = root->CreateFolderHandle(U("fake://Vol/").GetUnicodeString(), false);
    ASSERT_NE(sub, nullptr);
    sub->Close();
    EXPECT_EQ(root->CreateFileHandle(U("fake://a").GetUnicodeString(), 1), nullptr);
    EXPECT_FALSE(root->DeleteFile(U("fake").GetUnicodeString()));
    EXPECT_FALSE(root->Exists(U("fake").GetUnicodeString(), nullptr));
    EXPECT_TRUE(root->GetURL().IsEmpty());
    EXPECT_TRUE(root->GetParentURL().IsEmpty());
    EXPECT_EQ(root->GetSpaceFree(), ~uint64_t(0));
    EXPECT_TRUE(root->IsReadOnly());
    EXPECT_EQ(root->GetDriveType(), FIFolder::kDriveNone);
    // The call swaps the hidden-or-package flag for read-only and keeps the caller's bit 8.
    FIFolder::FolderAttribs attribs = FIFolder::kFolderHiddenOrPackage | 8;
    EXPECT_TRUE(root->GetFolderAttribs(&attribs));
    EXPECT_EQ(attribs, FIFolder::kFolderReadOnly | 8u);
    try
    {
        root->Rename(U("fake").GetUnicodeString(), U("x").GetUnicodeString());
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), "Cannot rename storage classes");
    }
    try
    {
        root->DeleteFolder(U("fake").GetUnicodeString(), FIFolder::kDeleteIfEmpty);
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), "Cannot delete storage classes");
    }
}

TEST_F(FileSpaceRegistry, NullFolderDefaults)
{
    // Declared before the guard, so it is destroyed after the folder that holds its address.
    std::vector<std::string> deleted;
    FIFolder* folder = new FakeFolder(U("x"), &deleted);
    HandleGuard<FIFolder> closer(folder);
    EXPECT_EQ(folder->CreateFolderHandle(U("a").GetUnicodeString(), true), nullptr);
    EXPECT_EQ(folder->CreateFileHandle(U("a").GetUnicodeString(), 2), nullptr);
    FArray<FUnicodeStr> names;
    folder->FindFiles(names);
    folder->FindFolders(names);
    EXPECT_TRUE(names.m_Vector.empty());
    EXPECT_THROW(folder->Rename(U("a").GetUnicodeString(), U("b").GetUnicodeString()), FExceptionFileIO);
    EXPECT_THROW(folder->DeleteFolder(U("a").GetUnicodeString(), FIFolder::kDeleteIfEmpty), FExceptionFileIO);
    EXPECT_EQ(folder->GetSpaceFree(), 0u);
    EXPECT_FALSE(folder->IsReadOnly());
    // Passes if a null handler is accepted without an exception; there is no result to check.
    folder->RegisterEventHandler(nullptr);
}

TEST_F(FileSpaceRegistry, UnRegisterAllDestroysTheClassesAndKeepsEmptyRecords)
{
    // Earlier tests may already have raised the counter: if it stands at 3, destroying the three
    // fakes brings it to 6, and the difference is what counts.
    const int before = g_destroyed;
    FFileSpace::UnRegisterAllStorageClasses();
    EXPECT_GE(g_destroyed - before, 3);
    FUnicodeStr path;
    EXPECT_EQ(GetSCFromURL(U("fake://x").GetUnicodeString(), path), nullptr);
    EXPECT_EQ(GetSCFromURL(U("disk://x").GetUnicodeString(), path), nullptr);
    FUnicodeStr url;
    EXPECT_FALSE(FFileSpace::ConvertNativeToURL(U("F:a").GetUnicodeString(), url));
    EXPECT_TRUE(FFileSpace::GetStandardFolderURL(9).IsEmpty());

    // Emptied records are not listed by the root folder.
    FUnicodeStr name;
    FIFolder* root = FFileSpace::CreateFolderHandle(nullptr, name, false);
    FArray<FUnicodeStr> names;
    root->FindFolders(names);
    root->Close();
    EXPECT_TRUE(names.m_Vector.empty());

    // Registering again works; later tests find their classes.
    EnsureFakes();
    EnsureDiskRegistered();
    // Compares with the newly assigned g_fake, as the earlier object no longer exists.
    EXPECT_EQ(GetSCFromURL(U("fake://x").GetUnicodeString(), path), g_fake);
}
}
