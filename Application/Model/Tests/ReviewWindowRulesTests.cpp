/*
 * Checks the small rules behind the review window: ratio titles, file kinds, request URLs, error
 * names and who must wait for the shared request slot. Most are calls whose result depends on
 * their arguments alone; the titles also depend on the locale in the environment, and the URL test
 * needs real folders on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestFolders.h"
#include "FIPManagerRequest.h"
#include "ReviewWindowRules.h"
#include "Support/FileTestSupport.h"

namespace
{
namespace R = ReviewWindowRules;

// Copies each 16-bit unit into one char, which keeps the text only for ASCII, such as the digits,
// separators and percent signs of the titles.
std::string Utf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(ReviewWindowRules, ZoomAndLoupeListsFollowTheLocalesDecimalSeparator)
{
    struct Case
    {
        const char* locale;
        const char* first;
        const char* eleventh;
    };
    for (const Case& c : {Case{"de_DE.UTF-8", "8,3%", "50,0%"}, Case{"en_US.UTF-8", "8.3%", "50.0%"}})
    {
        // LC_ALL outranks LC_NUMERIC, so a value left in it would hide the locale under test.
        lvtest::ScopedEnv all("LC_ALL", nullptr);
        lvtest::ScopedEnv numeric("LC_NUMERIC", c.locale);
        const auto zoom = R::ZoomRatioTitles();
        ASSERT_EQ(zoom.size(), 27u) << c.locale;
        EXPECT_EQ(Utf8(zoom[0]), c.first);
        EXPECT_EQ(Utf8(zoom[10]), c.eleventh);
        EXPECT_EQ(Utf8(zoom[11]), "100%");
        EXPECT_EQ(Utf8(zoom[26]), "1600%");
    }
    const auto loupe = R::LoupeRatioTitles();
    ASSERT_EQ(loupe.size(), 8u);
    EXPECT_EQ(Utf8(loupe[0]), "100%");
    EXPECT_EQ(Utf8(loupe[7]), "800%");
}

// The case of the extension does not matter for raw files, the dot must be there, and a folder's
// extension does not count. "jpeg" in full is not taken as JPEG.
TEST(ReviewWindowRules, FileKindsByExtension)
{
    struct Case
    {
        const char* path;
        bool raw;
        bool jpeg;
    };
    const Case cases[] = {
        {"/p/a.K7R", true, false},  {"/p/a.k7r", true, false},   {"/p/a.JPG", false, true},
        {"/p/a.jpeg", false, false}, {"/p/a.TIF", false, false},  {"/p/k7r", false, false},
        {"/p.k7r/a", false, false},  {"camera://Cam/DCIM/a.K7R", true, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(R::IsK7RPath(c.path), c.raw) << c.path;
        EXPECT_EQ(R::IsJPEGPath(c.path), c.jpeg) << c.path;
    }
    EXPECT_TRUE(R::IsCameraPath("camera://Cam/a.K7R"));
    EXPECT_FALSE(R::IsCameraPath("/camera://"));
    EXPECT_TRUE(R::IsCameraPath(std::u16string_view(u"camera://Cam/a.K7R")));
    EXPECT_FALSE(R::IsCameraPath(std::u16string_view(u"/camera://")));
}

class ReviewWindowRulesURL : public lvtest::DiskFolderTest
{
};

TEST_F(ReviewWindowRulesURL, CameraPathsAreUsedAsTheyAreAndLongPathsArriveWhole)
{
    // The "%002F" must come back as it is; escaping it again would change the name.
    const std::string camera = "camera://Cam%002F1/DCIM/" + std::string(600, 'c') + ".K7R";
    const FUnicodeStr cameraURL = R::RequestURL(camera, true);
    EXPECT_EQ(cameraURL.GetLength(), camera.size());
    EXPECT_EQ(std::string(cameraURL.GetASCIIString()), camera);

    // A path of more than 600 units through nested folders.
    std::string folder = Native("");
    // Each pass adds 101 characters and makes one level, so the parent exists whenever mkdir runs.
    while (folder.size() < 600)
    {
        folder += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    // Only the folder is made, not the picture; the URL is wanted all the same.
    const std::string path = folder + "/picture.K7R";
    const FUnicodeStr url = R::RequestURL(path, false);
    const std::string text = url.GetASCIIString();
    EXPECT_EQ(text.rfind("disk://", 0), 0u) << text;
    EXPECT_GT(url.GetLength(), 600u);
    EXPECT_EQ(text.substr(text.size() - 12), "/picture.K7R") << "nothing cut";
    EXPECT_EQ(R::RequestURL("", false).GetLength(), 0u);
}

// The position in the list is the code, from 0 to 15, and a number outside it at either end gives
// "UnknownError". A new code needs a name here and a higher loop bound.
TEST(ReviewWindowRules, TheDebugOutputNamesEveryCode)
{
    const char* const names[] = {"kNoError", "kErrBusy", "kErrInvalidParameters", "kErrDataNotAvailable",
                                 "kErrRequestNotSupported", "kErrFile", "kErrFileNotFound", "kErrFileLocked",
                                 "kErrFileReadError", "kErrFileWriteError", "kErrDiskFull", "kErrMissingICCProfile",
                                 "kErrMissingPreview", "kErrOutOfMemory", "kErrInternalError", "kErrOSError"};
    for (int code = 0; code < 16; ++code)
        EXPECT_STREQ(R::ErrorName(code), names[code]);
    EXPECT_STREQ(R::ErrorName(16), "UnknownError");
    EXPECT_STREQ(R::ErrorName(-1), "UnknownError");
}

// A wait needs a slot that is taken, by a record not in the caller's list, and still working. The
// caller's own record never makes it wait, even while working, and is what HoldsSlot reports.
TEST(ReviewWindowRules, AnotherCallersRecordBlocksOnlyWhileItWorks)
{
    FIPManagerRequest own1, own2, other;
    struct Case
    {
        const FIPManagerRequest* slot;
        FAsync::State otherState;
        bool waits;
        bool holds;
    };
    const Case cases[] = {
        {nullptr, FAsync::kStateWorking, false, false},
        {&other, FAsync::kStateWorking, true, false},
        {&other, FAsync::kStateDone, false, false},
        {&other, FAsync::kStateCancelled, false, false},
        {&other, FAsync::kStateFailed, false, false},
        {&own2, FAsync::kStateWorking, false, true},
    };
    for (const Case& c : cases)
    {
        // The cases share these records, so the states are set afresh on each pass.
        other.m_Async.m_eState.store(c.otherState);
        own2.m_Async.m_eState.store(FAsync::kStateWorking);
        EXPECT_EQ(R::MustWaitForSlot(c.slot, {&own1, &own2}), c.waits);
        EXPECT_EQ(R::HoldsSlot(c.slot, {&own1, &own2}), c.holds);
    }
}
} // namespace
