// Paths become the "disk" URLs the file space itself gives, so that they
// convert back to the same files; the program's folder is made once, and a
// file in its way is reported to the user without losing the URL.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FFileSpace.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FUnicodeStr.h"
#include "Support/FileTestSupport.h"
#include "VbnPathAddition.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace vbn_path_tests
{
FPlatformVolume Volume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    return volume;
}

std::u16string Text(const std::string& bytes)
{
    return FPlatformPath::DecodeName(bytes);
}

// The native path a URL names, or "<none>".
std::string NativeOf(const std::u16string& url)
{
    FUnicodeStr native;
    if (!FFileSpace::ConvertURLToNative(reinterpret_cast<const unsigned short*>(url.c_str()), native))
        return "<none>";
    std::string bytes;
    const auto* units = reinterpret_cast<const char16_t*>(native.GetUnicodeString());
    if (!FPlatformPath::EncodeName(std::u16string_view(units, native.GetLength()), bytes))
        return "<none>";
    return bytes;
}

bool MakeFolders(const std::string& path)
{
    std::string done;
    for (const std::string& part : FPlatformPath::SplitComponents(path))
    {
        done += "/" + part;
        if (mkdir(done.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

class VbnPathAdditionTest : public lvtest::DiskFolderTest
{
protected:
    void SetUp() override
    {
        DiskFolderTest::SetUp();
        // Two cards, one named like the start of the other.
        for (const char* folder : {"media/u/CARD/DCIM", "media/u/CARD2/DCIM", "home/u"})
            ASSERT_TRUE(MakeFolders(Native(folder)));
        FPlatformVolumes::OverrideForTesting({Volume("Computer", "/"), Volume("CARD", Native("media/u/CARD")),
                                              Volume("CARD2", Native("media/u/CARD2"))});
    }
    void TearDown() override { FPlatformVolumes::OverrideForTesting({}); }

    // The URL of a path on the boot volume below the test's folder.
    std::u16string OnComputer(const std::string& name) const { return u"disk://Computer" + Text(Native(name)); }
};

TEST_F(VbnPathAdditionTest, PathsBecomeDiskURLsThatLeadBackToThem)
{
    // The test's folder holds no character that the URL escapes.
    ASSERT_EQ(Native("").find_first_of("%:*|\\\"<>?"), std::string::npos);
    for (const char* name : {"media/u/CARD2/DCIM/b.jpg", "media/u/CARD/DCIM/a.jpg", "home/u/x:y.tif",
                             "home/u/%0041.jpg", "home/u/\xff\xfe.jpg"})
        ASSERT_TRUE(lvtest::WriteFile(Native(name), "x")) << name;

    const struct
    {
        std::string path;
        std::u16string url;
    } cases[] = {
        // The longest mount point that holds the path by whole components.
        {Native("media/u/CARD2/DCIM/b.jpg"), u"disk://CARD2/DCIM/b.jpg"},
        {Native("media/u/CARD/DCIM/a.jpg"), u"disk://CARD/DCIM/a.jpg"},
        {Native("media/u/CARD2"), u"disk://CARD2"},
        {Native("media/u/CARD2/"), u"disk://CARD2/"},
        // A ":" is a character of the name, and so is "%".
        {Native("home/u/x:y.tif"), OnComputer("home/u/x%003Ay.tif")},
        {Native("home/u/%0041.jpg"), OnComputer("home/u/%00250041.jpg")},
        // Bytes that are no UTF-8 travel too.
        {Native("home/u/\xff\xfe.jpg"), OnComputer("home/u/\xff\xfe.jpg")},
        // A file about to be written, in a folder that exists.
        {Native("home/u/new.jpg"), OnComputer("home/u/new.jpg")},
        {Native("home/u/../u/./new.jpg"), OnComputer("home/u/new.jpg")},
        {"/", u"disk://Computer/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::u16string url = convertPathToBrenikURLString(std::string_view(c.path));
        EXPECT_EQ(url, c.url);
        std::string back = NativeOf(url);
        EXPECT_EQ(back, FPlatformPath::Normalize(c.path, "/"));
        // The text form of the path gives the same URL.
        EXPECT_EQ(convertPathToBrenikURLString(Text(c.path)), url);
    }

    // Nothing to name: no folder, no path, a text that names no file.
    for (const std::string& path : {Native("home/u/missing/new.jpg"), Native("media/u/CARD3/DCIM/c.jpg"), std::string(),
                                    std::string("a\0b", 3)})
        EXPECT_EQ(convertPathToBrenikURLString(std::string_view(path)), u"") << path;
    EXPECT_EQ(convertPathToBrenikURLString(Text(Native("home/u/")) + u"\xD800.jpg"), u"");
}

TEST_F(VbnPathAdditionTest, TheProgramFolderIsMadeOnceAndAFileInItsWayIsReported)
{
    lvtest::AlertResponder alerts;
    ASSERT_TRUE(MakeFolders(Native("data")));
    {
        lvtest::ScopedEnv data("XDG_DATA_HOME", Native("data").c_str());
        const std::u16string url = getUserApplicationSuportFolderTORVA();
        EXPECT_EQ(url, OnComputer("data/TORVA LumiVane"));
        struct stat st{};
        ASSERT_EQ(stat(Native("data/TORVA LumiVane").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Found the next time, and what it holds stays.
        ASSERT_TRUE(lvtest::WriteFile(Native("data/TORVA LumiVane/settings"), "kept"));
        EXPECT_EQ(getUserApplicationSuportFolderTORVA(), url);
        EXPECT_EQ(lvtest::ReadFile(Native("data/TORVA LumiVane/settings")), "kept");
        EXPECT_EQ(alerts.Count(), 0u);
    }

    ASSERT_TRUE(MakeFolders(Native("blocked")));
    ASSERT_TRUE(lvtest::WriteFile(Native("blocked/TORVA LumiVane"), "not a folder"));
    lvtest::ScopedEnv data("XDG_DATA_HOME", Native("blocked").c_str());
    EXPECT_EQ(getUserApplicationSuportFolderTORVA(), OnComputer("blocked/TORVA LumiVane"));
    ASSERT_EQ(alerts.Count(), 1u);
    const FAlert::Request alert = alerts.Alerts()[0].request;
    EXPECT_EQ(alert.style, FAlert::kWarningStyle);
    EXPECT_EQ(alert.message, FLocalizedString::Get("InvalidReadOnlyMessage"));
    EXPECT_NE(alert.message, u"InvalidReadOnlyMessage"); // the text is in the strings table
    EXPECT_EQ(alert.informative, u"");
    EXPECT_EQ(alert.buttons, std::vector<std::u16string>{u"OK"});
    EXPECT_EQ(lvtest::ReadFile(Native("blocked/TORVA LumiVane")), "not a folder");
}

TEST(VbnPathAddition, MountPathsSortLongestFirst)
{
    std::vector<std::string> paths = {"/", "/a/bc", "/a"};
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return compareLengthDescending(&a, &b) < 0; });
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/bc", "/a", "/"}));

    const std::string ab = "/ab", cd = "/cd";
    EXPECT_EQ(compareLengthDescending(&ab, &cd), std::weak_ordering::equivalent);
    EXPECT_EQ(compareLengthDescending(&ab, nullptr), std::weak_ordering::equivalent);
    EXPECT_EQ(compareLengthDescending(nullptr, &ab), std::weak_ordering::equivalent);
    const std::u16string longer = u"/media/u/CARD2", shorter = u"/media/u/CARD";
    EXPECT_EQ(compareLengthDescending(&longer, &shorter), std::weak_ordering::less);
    EXPECT_EQ(compareLengthDescending(&shorter, &longer), std::weak_ordering::greater);
}
} // namespace vbn_path_tests
