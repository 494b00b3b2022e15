// The grid's contents: the texts of an item from its properties, the
// summaries, the folder scan, the camera builder, the switch between them and
// the volume of a path.
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unicode/ucal.h>
#include <unicode/uloc.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FFileSpace.h"
#include "FICache.h"
#include "FIFile.h"
#include "FIPMImage.h"
#include "FIStorageClass.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FPlatformFileOps.h"
#include "FPropList.h"
#include "FQtText.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ThumbnailItemTexts.h"
#include "SCDiskPosix.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"
#include "Support/FileTestSupport.h"
#include "Support/FolderCameraTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "DebugCapture.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

// Widens byte by byte: each char becomes one UTF-16 unit with the same value. That is right for
// ASCII only; the two UTF-8 bytes of "é" would come out as two units, so callers pass plain names
// and digits. The cast to unsigned char keeps a byte above 0x7F from being sign-extended into
// 0xFFxx where char is signed.
std::u16string GridWide(const char* text)
{
    std::u16string out;
    for (const char* c = text; *c != '\0'; ++c)
        out.push_back(static_cast<unsigned char>(*c));
    return out;
}

// The expected texts come from the same string table the program has, so a reworded string needs
// no change in the tests; only the way the parts are put together is pinned here.
std::u16string GridText(const char* key)
{
    return FLocalizedString::Get(key);
}

// The texts in the program's own language and the C locale's numbers,
// whatever the user's environment says, while it lives.
struct GridPlainLocale
{
    // In POSIX, LC_ALL outranks LC_NUMERIC and LANG. Unless it is out of the way, the German
    // LC_NUMERIC that two tests set later would have no effect.
    lvtest::ScopedEnv all{"LC_ALL", nullptr};
    lvtest::ScopedEnv numeric{"LC_NUMERIC", nullptr};
    lvtest::ScopedEnv lang{"LANG", nullptr};
};

// A property list "ImageProps" with the pairs given.
std::unique_ptr<FPropList> GridProps(const std::vector<std::pair<const char*, const char*>>& pairs)
{
    auto list = std::make_unique<FPropList>(nullptr, "ImageProps");
    for (const auto& [key, value] : pairs)
        list->AddPropPair(key, value);
    return list;
}

TEST(ThumbnailItemTexts, FromPropertyLists)
{
    // Has to stand before the other locals: they are destroyed in reverse order, so the German
    // setting made further down is undone first and the user's own values come back last.
    const GridPlainLocale plain;

    // No capture time: four blanks and 0; nothing else is set.
    const ThumbnailItemTexts none = ThumbnailItemTexts::FromProps(*GridProps({}));
    EXPECT_EQ(none.captureDate, u"    ");
    EXPECT_EQ(none.captureTime, 0);
    EXPECT_FALSE(none.iso || none.fValue || none.shutterSpeed || none.exposure || none.focalLength ||
                 none.resolution);
    // The date depends on the time zone and the locale, so only its leading blank and a length
    // above that of the four blanks are checked. The exact texts are compared in
    // TheCaptureTimeShowsAsTheLocaleWritesIt.
    const ThumbnailItemTexts timed = ThumbnailItemTexts::FromProps(*GridProps({{"TIME", "1000000000"}}));
    EXPECT_EQ(timed.captureTime, 1000000000);
    EXPECT_EQ(timed.captureDate.substr(0, 1), u" ");
    EXPECT_GT(timed.captureDate.size(), 6u);

    struct Case
    {
        std::vector<std::pair<const char*, const char*>> props;
        // A pointer to member names the text a row is about, so one loop can check all the
        // optional fields. A row says nothing about the other fields of its item.
        std::optional<std::u16string> ThumbnailItemTexts::*field;
        std::optional<std::u16string> expected;
    };
    // A value of one blank counts as absent, and a blank PMODE suppresses the exposure text even
    // when EXPNET is there. A compensation of 0.0 adds no brackets. 0.25 lies exactly between 0.2
    // and 0.3 and must come out as +0.3; printf's "%.1f" rounds such a tie to the even digit and
    // would give 0.2. For the lens, "17 to 70" turns into "17-70", "17-70mm" is kept as it is, and
    // a range without two ends, such as "50", is dropped.
    const Case cases[] = {
        {{{"SH_DESC", "30 BULB"}}, &ThumbnailItemTexts::shutterSpeed, GridText("BULB_mode_string")},
        {{{"SH_DESC", "1/250"}}, &ThumbnailItemTexts::shutterSpeed, u"1/250" + GridText("Seconds_unit")},
        {{{"PMODE", " "}, {"EXPNET", "0.3"}}, &ThumbnailItemTexts::exposure, std::nullopt},
        {{{"PMODE", "P"}, {"EXPNET", "0.3"}}, &ThumbnailItemTexts::exposure, u"P(+0.3)"},
        {{{"PMODE", "P"}, {"EXPNET", "-0.7"}}, &ThumbnailItemTexts::exposure, u"P(-0.7)"},
        {{{"PMODE", "P"}, {"EXPNET", "0.25"}}, &ThumbnailItemTexts::exposure, u"P(+0.3)"},
        {{{"PMODE", "P"}, {"EXPNET", "0.0"}}, &ThumbnailItemTexts::exposure, u"P"},
        {{{"PMODE", "M"}}, &ThumbnailItemTexts::exposure, u"M"},
        {{{"FLENGTH", "50"}, {"LENSFRANGE", "17 to 70"}}, &ThumbnailItemTexts::focalLength, u"50 mm (17-70)"},
        {{{"FLENGTH", "50"}, {"LENSFRANGE", "50"}}, &ThumbnailItemTexts::focalLength, u"50 mm"},
        {{{"FLENGTH", "50"}, {"LENSFRANGE", "17-70mm"}}, &ThumbnailItemTexts::focalLength, u"50 mm (17-70mm)"},
        {{{"FLENGTH", "50"}}, &ThumbnailItemTexts::focalLength, u"50 mm"},
        {{{"FLENGTH", " "}}, &ThumbnailItemTexts::focalLength, std::nullopt},
        {{{"ISO", " "}}, &ThumbnailItemTexts::iso, std::nullopt},
        {{{"ISO", "200"}}, &ThumbnailItemTexts::iso, u"200"},
        {{{"AP_DESC", "5.6"}}, &ThumbnailItemTexts::fValue, u"5.6"},
        {{{"RESOLUTION", "3000 x 2000"}}, &ThumbnailItemTexts::resolution, u"3000 x 2000"},
    };
    for (const Case& c : cases)
    {
        const ThumbnailItemTexts texts = ThumbnailItemTexts::FromProps(*GridProps(c.props));
        // The message reads the first pair without a check, so each row needs at least one
        // property; the second pair is read only when there is one.
        EXPECT_EQ(texts.*c.field, c.expected) << c.props.front().first << " = " << c.props.front().second
                                              << (c.props.size() > 1 ? c.props[1].second : "");
    }

    // Units of 127 and above become "?".
    auto accented = GridProps({});
    // The hexadecimal escape ends at the "s", which is no hexadecimal digit, so the middle byte is
    // 0xE9, or 233. It is above the limit of 127 and gives exactly one question mark.
    accented->AddPropPair(FUnicodeStr("RESOLUTION"), FUnicodeStr("r\xe9s"));
    EXPECT_EQ(ThumbnailItemTexts::FromProps(*accented).resolution, u"r?s");

    // The compensation in the user's locale.
    lvtest::ScopedEnv german("LC_NUMERIC", "de_DE.UTF-8");
    // LC_NUMERIC changes after the table above has already formatted 0.3 with a point. A separator
    // remembered from those calls would still give "+0.3" here, so it has to be looked up for each
    // text.
    EXPECT_EQ(ThumbnailItemTexts::FromProps(*GridProps({{"PMODE", "P"}, {"EXPNET", "0.3"}})).exposure, u"P(+0,3)");
}

TEST(ThumbnailItemTexts, Summaries)
{
    const GridPlainLocale plain;
    const std::u16string single = GridText("ImageStringSingle");
    const std::u16string multi = GridText("ImageStringMulti");
    const std::u16string mb = GridText("MB_Unit");
    const std::u16string one = GridText("UnreadableFileSingle");
    const std::u16string many = GridText("UnreadableFileMulti");
    // 1024 * 1024 bytes. The rows below are placed on and around this and 1024 times this, where
    // the unit changes.
    constexpr std::uint64_t MiB = 1048576;
    struct Case
    {
        // Chooses the function under test. CameraSummaryText takes no number of unreadable files,
        // so a value for it in a camera row would show up in the failure message only.
        bool camera;
        std::uint64_t count;
        std::uint64_t bytes;
        std::u16string expected;
        // Files of the folder with a picture's name that cannot be read.
        std::uint64_t unreadable = 0;
    };
    // The unit is chosen from the exact bytes, before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 is then written as 1024.00. The camera text has
    // whole numbers and goes over to GB only above 1024 MB: 1024 MB stays "1,024" and 1025 MB
    // becomes "1GB". The rows of 3 and 6 GB exceed what a signed and an unsigned 32-bit number can
    // hold. With no pictures the text is empty, unless there are unreadable files to tell of; then
    // the size is left out.
    const Case cases[] = {
        {false, 0, 0, u""},
        {false, 2, 1048575, u"2 " + multi + u" (1024.00KB)"},
        {false, 1, MiB, u"1 " + single + u" (1.00" + mb + u")"},
        {false, 2, 1025 * MiB, u"2 " + multi + u" (1.00GB)"},
        {false, 1234, 3 * MiB, u"1,234 " + multi + u" (3.00" + mb + u")"},
        {false, 1, 3ull << 30, u"1 " + single + u" (3.00GB)"},
        {true, 0, 0, u""},
        {true, 2, 1024 * MiB, u"2 " + multi + u" (1,024" + mb + u")"},
        {true, 2, 1025 * MiB, u"2 " + multi + u" (1GB)"},
        {true, 3, 6ull << 30, u"3 " + multi + u" (6GB)"},
        {false, 4, 2048, u"4 " + multi + u" (2.00KB; 4 " + many + u")", 4},
        {false, 2, 2048, u"2 " + multi + u" (2.00KB; 1 " + one + u")", 1},
        {false, 0, 0, u"0 " + multi + u" (2 " + many + u")", 2},
        {false, 0, 0, u"0 " + multi + u" (1,234 " + many + u")", 1234},
        {false, 2, 2048, u"2 " + multi + u" (2.00KB)", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.camera ? CameraSummaryText(c.count, c.bytes) : FolderSummaryText(c.count, c.bytes, c.unreadable),
                  c.expected)
            << (c.camera ? "camera " : "folder ") << c.count << " " << c.bytes << " " << c.unreadable;

    // The size text of an item starts with a blank, unlike the size inside the brackets of a
    // summary. Below 1024 bytes it has no decimals.
    EXPECT_EQ(ThumbnailSizeText(512), u" 512B");
    EXPECT_EQ(ThumbnailSizeText(3ull << 30), u" 3.00GB");
    // Each occurrence of the second text is taken out, at the ends as well as inside. If it does
    // not occur, as with "-", the first text comes back unchanged, blanks included.
    EXPECT_EQ(squeezeOutSpace(FUnicodeStr(" a b "), FUnicodeStr(" ")), "ab");
    EXPECT_EQ(squeezeOutSpace(FUnicodeStr(" a b "), FUnicodeStr("-")), " a b ");

    lvtest::ScopedEnv german("LC_NUMERIC", "de_DE.UTF-8");
    // MiB + MiB / 2 is 1572864 bytes, or 1.5 MB, which shows the decimal comma. The texts in
    // "single" and "mb" were fetched before the locale changed and are still the expected ones,
    // since only the numbers follow LC_NUMERIC.
    EXPECT_EQ(FolderSummaryText(1, MiB + MiB / 2), u"1 " + single + u" (1,50" + mb + u")");
}

// Records the alerts shown.
class GridAlertRecorder : public FAlert::Presenter
{
public:
    // Answers at once as if the first button had been pressed, so no test waits for a user. The
    // request is copied into the list and can be read after the caller's own object is gone.
    int Run(const FAlert::Request& request) override
    {
        alerts.push_back(request);
        return FAlert::kFirstButton;
    }
    std::vector<FAlert::Request> alerts;
};

// A controller whose item maker runs out of memory at the n-th item.
class ShortOfMemoryController : public MainWindowController
{
public:
    // Counted from 1, because makeThumbnailItem raises "made" before it compares. The default 0 is
    // therefore not reached by counting up, and the controller then makes its items as usual.
    int failAt = 0;
    int made = 0;

protected:
    std::shared_ptr<NSThumbnailItem> makeThumbnailItem() override
    {
        // The count goes up before the throw, so only the one call fails; a later call would make
        // an item again. A scan that went on after the failure would thus show more items than the
        // test expects.
        if (++made == failAt)
            throw std::bad_alloc();
        return MainWindowController::makeThumbnailItem();
    }
};

class GridContentsTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The presenter is shared by the whole process. The one found here is kept and put back in
        // TearDown, so alerts of later tests do not end up in this recorder.
        m_previousPresenter = FAlert::SetPresenter(m_alerts);
    }
    void TearDown() override
    {
        // The camera list keeps its entries' thumbnails, and the cache its
        // objects, for the process's life: both are emptied here so that the
        // tests leave nothing behind.
        if (FImageFileList* list = MainWindowController::_cameraImageList)
            while (list->m_pFirst != nullptr)
                list->RemoveEntry(list->m_pFirst);
        // A limit of 0 makes the cache drop what it holds. The old limit is read first and set
        // again afterwards, as the cache goes on serving the rest of the process.
        FICache* cache = FICache::Create();
        const unsigned limit = cache->GetCacheMaxSize();
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        FAlert::SetPresenter(m_previousPresenter);
        // CurrentDir outlives the controller that read it. Without this the next test would start
        // with the path of a temporary folder that is already gone.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }
    // The name may hold a subfolder, as in "old/left.jpg", but nothing is created here: the
    // folders on the way have to exist before a file is written.
    std::string Path(const std::string& name) const { return m_folder / name; }
    // Writes JPEG data whatever the name says. Several tests rely on that to put a JPEG under a
    // raw file's name, such as "jpeg.k7r". Other dimensions give files of other sizes, which the
    // header test needs.
    void Jpeg(const std::string& path, int width = 32, int height = 24)
    {
        lvtest::WriteFileBytes(path, lvtest::EncodeDirect(lvtest::GradientRGB(width, height), width, height, 3,
                                                          2 /* JCS_RGB */, 85));
    }
    // Goes the way a chosen folder goes: the preference is set first, because the scan takes its
    // folder from there. A failed ASSERT leaves only this helper, not the test that called it, so
    // the test runs on with whatever the grid then holds.
    void ShowFolder(MainWindowController& controller, const std::string& folder)
    {
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
        // The call only starts the reading. Items, summary and tool tip may be looked at once
        // FinishFolderRead has returned true.
        controller.MakeSelectFolderImageArray();
        ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    }
    // Gives the paths in the order of the grid's array, so tests that compare whole lists sort
    // them first. A grid without an array gives an empty list, the same as one with an empty
    // array.
    static std::vector<std::string> Paths(const MainWindowController& controller)
    {
        std::vector<std::string> paths;
        if (const auto items = controller.mThumbnailView->mThumbnailArray())
            for (const auto& item : *items)
                paths.push_back(item->mFilePath());
        return paths;
    }
    // Compares the full path exactly and returns a null pointer when no item has it, so callers
    // assert on the result before they use it.
    static std::shared_ptr<NSThumbnailItem> Find(const MainWindowController& controller, const std::string& path)
    {
        if (const auto items = controller.mThumbnailView->mThumbnailArray())
            for (const auto& item : *items)
                if (item->mFilePath() == path)
                    return item;
        return nullptr;
    }

    lvtest::TempFolder m_folder;
    // Shared with FAlert while a test runs. The fixture keeps its own pointer to read the recorded
    // alerts.
    std::shared_ptr<GridAlertRecorder> m_alerts = std::make_shared<GridAlertRecorder>();
    std::shared_ptr<FAlert::Presenter> m_previousPresenter;
};

// Each file stands for one rule of the scan. Kept are suffixes in any case, a link, a
// write-protected file and a marked raw file; left out are a hidden file, an empty one, a folder
// with a picture's name and a raw file of garbage.
TEST_F(GridContentsTest, AFolderScanKeepsImageFilesWithTheirFacts)
{
    Jpeg(Path("a.JPG"));
    Jpeg(Path("b.Jpg"));
    Jpeg(Path(".c.jpg"));
    std::ofstream(Path("d.tif")).flush();
    ASSERT_EQ(mkdir(Path("e.jpg").c_str(), 0755), 0);
    lvtest::TempFolder elsewhere;
    Jpeg(elsewhere / "target.jpg");
    // The target lies outside the scanned folder, so the link can only get into the grid under its
    // own name and path; the checks on "l.jpg" below pin both.
    ASSERT_EQ(symlink((elsewhere / "target.jpg").c_str(), Path("l.jpg").c_str()), 0);
    std::ofstream(Path("x.k7r")) << "not a raw file at all";
    Jpeg(Path("locked.jpg"));
    // Without any write permission the file is still readable, so it has to appear, but as locked.
    ASSERT_EQ(chmod(Path("locked.jpg").c_str(), 0444), 0);
    K7RRecipe marked = K7RRecipe::ByName("F-basic");
    marked.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    marked.headerSize = {K7RRecipe::kMinRawSide - 16, K7RRecipe::kMinRawSide - 16};
    marked.darkFrame = false;
    marked.previews = {{32, 24}};
    // The only file here with a mark; the loop below expects mIsMark to be true for it and false
    // for the others.
    marked.markBits = 1;
    K7RFixtureGenerator::Write(marked, Path("m.k7r"));

    MainWindowController controller;
    controller.window();
    // Has to be there before the scan starts, since the diagnostic for the garbage file is written
    // while the folder is read.
    lvtest::DebugCapture debug;
    ShowFolder(controller, m_folder.Path());

    std::vector<std::string> paths = Paths(controller);
    std::sort(paths.begin(), paths.end());
    // std::string sorts by bytes, and "." comes before "o", so "l.jpg" stands before "locked.jpg".
    EXPECT_EQ(paths, (std::vector<std::string>{Path("a.JPG"), Path("l.jpg"), Path("locked.jpg"), Path("m.k7r")}));
    EXPECT_EQ(controller.thumbnailParentPath(), m_folder.Path());
    bool diagnosed = false;
    // A search from the end limited to position 0 finds the text only at the start of the line.
    // What follows the fixed words, such as the returned code, is left open.
    for (const std::string& line : debug.Lines())
        diagnosed |= line.rfind("[MainWindowController MakeSelectFolderImageArray] - 1: IPManager returned ", 0) == 0;
    EXPECT_TRUE(diagnosed) << "the garbage raw file is left out with a diagnostic";

    const auto link = Find(controller, Path("l.jpg"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->mFilename(), u"l.jpg");
    EXPECT_EQ(link->mFileUrlStr(), convertPathToBrenikURLString(std::string_view(Path("l.jpg"))));
    for (const auto& item : *controller.mThumbnailView->mThumbnailArray())
    {
        // A file in a folder counts as transferred without any attribute; only camera items can
        // have this off, as the camera test shows.
        EXPECT_TRUE(item->mIsTransfered()) << item->mFilePath();
        EXPECT_EQ(item->mIsLock(), item->mFilePath() == Path("locked.jpg")) << item->mFilePath();
        EXPECT_EQ(item->mIsMark(), item->mFilePath() == Path("m.k7r")) << item->mFilePath();
        EXPECT_GT(item->mFileSize(), 0u);
        EXPECT_EQ(item->IPManager(), controller.mainManager());
    }
    EXPECT_EQ(controller.mFolderText->text().toStdU16String().substr(0, 2), u"4 ");
    EXPECT_TRUE(m_alerts->alerts.empty());

    // An empty or missing folder empties the grid and its summary.
    Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
    controller.MakeSelectFolderImageArray();
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_TRUE(Paths(controller).empty());
    EXPECT_TRUE(controller.mFolderText->text().isEmpty());
}

TEST_F(GridContentsTest, AFileOfThreeGigabytesShowsItsRealSize)
{
    Jpeg(Path("big.jpg"));
    // Makes the file longer, not shorter: the JPEG stays at the start and zeros follow, so it can
    // still be read. 3 GB is 3221225472 bytes, more than a signed 32-bit size can hold, which
    // would turn it negative. On most file systems the added part takes up no disk space.
    ASSERT_EQ(truncate(Path("big.jpg").c_str(), 3ll << 30), 0);
    MainWindowController controller;
    controller.window();
    ShowFolder(controller, m_folder.Path());
    const auto big = Find(controller, Path("big.jpg"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->mFileSize(), 3ull << 30);
    EXPECT_EQ(big->mFileSizeStr(), u" 3.00GB");
    EXPECT_NE(controller.mFolderText->text().toStdU16String().find(u"(3.00GB)"), std::u16string::npos)
        << controller.mFolderText->text().toStdString();
}

TEST_F(GridContentsTest, AnItemThatCannotBeMadeEndsTheScanWithOneAlert)
{
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"})
        Jpeg(Path(name));
    ShortOfMemoryController controller;
    controller.failAt = 3;
    controller.window();
    ShowFolder(controller, m_folder.Path());
    // The third of four items fails: the two made before it stay and the fourth is not tried.
    // Which files those two are depends on the order of reading, so only their number is checked.
    EXPECT_EQ(Paths(controller).size(), 2u);
    ASSERT_EQ(m_alerts->alerts.size(), 1u);
    EXPECT_EQ(m_alerts->alerts[0].style, FAlert::kWarningStyle);
    EXPECT_EQ(m_alerts->alerts[0].informative, GridText("kMemoryAlert_SubMessage"));
    EXPECT_EQ(m_alerts->alerts[0].buttons, std::vector<std::u16string>{GridText("kImageAlertOK")});
    EXPECT_EQ(controller.mFolderText->text().toStdU16String().substr(0, 2), u"2 ");
}

// The summary's tool tip names the files that cannot be read in order, up
// to a limit.
TEST(ThumbnailItemTexts, UnreadableFilesAreNamed)
{
    const GridPlainLocale plain;
    EXPECT_EQ(UnreadableFilesText({}), u"");
    // The names go in unsorted and come out sorted below the title, each on its own line.
    EXPECT_EQ(UnreadableFilesText({u"b.k7r", u"a.jpg"}), GridText("UnreadableFilesTitle") + u"\na.jpg\nb.k7r");
    std::vector<std::u16string> lots;
    // Counting from 100 gives every name three digits, so that sorting as text agrees with
    // counting. Three names more than the limit leave a known remainder for the last line.
    for (std::size_t i = 0; i < kUnreadableNamesShown + 3; ++i)
        lots.push_back(u"f" + GridWide(std::to_string(100 + i).c_str()) + u".jpg");
    const std::u16string text = UnreadableFilesText(lots);
    EXPECT_NE(text.find(u"\nf100.jpg\n"), std::u16string::npos);
    // The last name within the limit has to be there and the next one must not. With a limit of
    // 10, for example, that would be f109.jpg and f110.jpg.
    EXPECT_NE(text.find(GridWide(("f" + std::to_string(100 + kUnreadableNamesShown - 1) + ".jpg").c_str())),
              std::u16string::npos);
    EXPECT_EQ(text.find(GridWide(("f" + std::to_string(100 + kUnreadableNamesShown) + ".jpg").c_str())),
              std::u16string::npos);
    std::u16string more = GridText("UnreadableFilesMore");
    // The remainder is put in for the placeholder. If a translation lacked "%1", find would give
    // npos and replace would throw, so the test would fail rather than compare a wrong text.
    more.replace(more.find(u"%1"), 2, u"3");
    // Compares the end of the text, so nothing may follow the line that gives the remainder, not
    // even a line break.
    EXPECT_EQ(text.substr(text.size() - more.size()), more);
}

// Files with a picture's name that cannot be read stay out of the grid, and
// the summary under it counts and names them.
TEST_F(GridContentsTest, UnreadableFilesAreLeftOutAndSaidInTheSummary)
{
    Jpeg(Path("good1.jpg"));
    Jpeg(Path("good2.JPG"));
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), Path("good3.k7r"));
    // What a folder of mixed files holds that no reader takes.
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), Path("truncated.k7r"));
    // Cuts a valid raw file down to its first 200 bytes, so it begins like a good one and breaks
    // off.
    ASSERT_EQ(truncate(Path("truncated.k7r").c_str(), 200), 0);
    std::ofstream(Path("empty.jpg")).flush();
    // The length has to be given because the data holds zero bytes; a string built from the
    // literal alone would end at the first of them.
    ASSERT_TRUE(lvtest::WriteFile(Path("picture.jpg"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02", 24)));
    Jpeg(Path("jpeg.k7r"));
    std::ofstream(Path("line\nbreak.jpg")).flush();
    // Without a picture's name a file is neither shown nor counted as unreadable. That is why the
    // summary below says 5 and not 6.
    std::ofstream(Path("notes.txt")) << "not a picture";

    MainWindowController controller;
    controller.window();
    ShowFolder(controller, m_folder.Path());

    std::vector<std::string> paths = Paths(controller);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{Path("good1.jpg"), Path("good2.JPG"), Path("good3.k7r")}));
    // Only the files in the grid add to the size. The bytes of the unreadable ones are left out,
    // though their number is told.
    std::uint64_t total = 0;
    for (const std::string& path : paths)
    {
        struct stat info{};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        total += static_cast<std::uint64_t>(info.st_size);
    }
    EXPECT_EQ(controller.mFolderText->text().toStdU16String(), FolderSummaryText(3, total, 5));
    // A name's line break shows as a symbol and keeps the name on its line.
    EXPECT_EQ(controller.mFolderText->toolTip().toStdU16String(),
              UnreadableFilesText({u"empty.jpg", u"jpeg.k7r", u"line\u21B5break.jpg", u"picture.jpg", u"truncated.k7r"}));
    EXPECT_TRUE(m_alerts->alerts.empty()) << "the scan itself shows no alert";

    // A folder of good files only has no such words and no tool tip.
    for (const char* name : {"truncated.k7r", "empty.jpg", "picture.jpg", "jpeg.k7r", "line\nbreak.jpg"})
        ASSERT_EQ(unlink(Path(name).c_str()), 0);
    // The controller is the same as before, so this also shows that a new scan clears the number
    // and the tool tip of the last one.
    controller.MakeSelectFolderImageArray();
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_EQ(controller.mFolderText->text().toStdU16String(), FolderSummaryText(3, total));
    EXPECT_TRUE(controller.mFolderText->toolTip().isEmpty());

    // Nothing readable at all still says what was left out.
    lvtest::TempFolder bad;
    std::ofstream(bad / "zero.tif").flush();
    ShowFolder(controller, bad.Path());
    EXPECT_TRUE(Paths(controller).empty());
    EXPECT_EQ(controller.mFolderText->text().toStdU16String(), FolderSummaryText(0, 0, 1));
    EXPECT_EQ(controller.mFolderText->toolTip().toStdU16String(), UnreadableFilesText({u"zero.tif"}));
}

// A controller that notes the review windows it would open.
class OpeningController : public MainWindowController
{
public:
    int opened = 0;
    // Counts instead of opening, so a test can tell that a picture would have been shown without a
    // second window coming up.
    void openFileInNewWindow() override { ++opened; }
    // Does nothing, so that applicationDidFinishLaunching in these tests does not look for a new
    // version.
    void checkNewVersion() override {}
};

// A file handed over from outside that the grid leaves out opens nothing
// and is named; a readable one opens.
TEST_F(GridContentsTest, AFileTheGridLeavesOutIsNamedAndOpensNoOtherPicture)
{
    Jpeg(Path("first.jpg"));
    Jpeg(Path("second.jpg"));
    Jpeg(Path("flipped.k7r"));
    std::ofstream(Path("empty.jpg")).flush();
    const auto message = [](const char* name) {
        return FQtText::Localized("OpenFileUnreadable").arg(QString::fromUtf8(name)).toStdU16String();
    };
    struct Case
    {
        const char* name;
        bool opens;
    };
    // One row for each outcome: a good picture, JPEG data under a raw name, an empty file and a
    // file that does not exist. "second.jpg" is the good one, and "first.jpg" is there as the
    // picture that might be opened by mistake.
    const Case cases[] = {{"second.jpg", true}, {"flipped.k7r", false}, {"empty.jpg", false}, {"missing.jpg", false}};
    lvtest::ManualClock clock;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_alerts->alerts.clear();
        // A new controller for each row, so that neither the count of opened windows nor the
        // selection carries over.
        OpeningController controller;
        controller.window();
        controller.application(nullptr, {Path(c.name)});
        EXPECT_TRUE(m_alerts->alerts.empty()) << "the hand-over is answered before any alert";
        // The order matters: the grid must be complete before it is known whether it holds the
        // file, and the answer, a window or an alert, is put off until the clock runs what is
        // pending.
        ASSERT_TRUE(lvtest::FinishFolderRead(controller));
        clock.RunPending();
        EXPECT_EQ(controller.opened, c.opens ? 1 : 0);
        if (c.opens)
        {
            EXPECT_TRUE(m_alerts->alerts.empty());
            // The selection must be exactly the file handed over, which excludes the neighbour
            // that was in the folder before it.
            EXPECT_EQ(controller.selectedFiles(), std::vector<std::string>{Path(c.name)});
            continue;
        }
        ASSERT_EQ(m_alerts->alerts.size(), 1u);
        EXPECT_EQ(m_alerts->alerts[0].message, message(c.name));
        EXPECT_TRUE(controller.selectedFiles().empty());
    }

    // At launch the alert comes once launching has shown the main window.
    m_alerts->alerts.clear();
    OpeningController launching;
    launching.window();
    // The file is handed over before launching is finished. Neither that call nor the end of
    // launching may show the alert; it comes only after the folder is read and the clock has run.
    launching.application(nullptr, {Path("flipped.k7r")});
    launching.applicationDidFinishLaunching();
    EXPECT_TRUE(m_alerts->alerts.empty());
    EXPECT_TRUE(launching.window()->isVisible());
    ASSERT_TRUE(lvtest::FinishFolderRead(launching));
    clock.RunPending();
    EXPECT_EQ(launching.opened, 0);
    ASSERT_EQ(m_alerts->alerts.size(), 1u);
    EXPECT_EQ(m_alerts->alerts[0].message, message("flipped.k7r"));
}

// A folder handed over from outside (LumiVane ~/Pictures/trip, or through a
// link to it) is shown in the tree and the grid and opens nothing; a folder
// in the trash is named as a file is.
TEST_F(GridContentsTest, AFolderHandedOverIsShownAndOpensNothing)
{
    const std::string trip = m_folder / "Trip";
    ASSERT_EQ(mkdir(trip.c_str(), 0755), 0);
    Jpeg(trip + "/a.jpg");
    Jpeg(trip + "/b.jpg");
    Jpeg(Path("elsewhere.jpg"));
    ASSERT_EQ(symlink(trip.c_str(), Path("link").c_str()), 0);
    // Trash/files below the data folder is where the desktop's trash keeps deleted files, so the
    // folder counts as deleted although it exists and holds a readable picture.
    const std::string trash = FPlatformFolders::Data() + "/Trash/files/Old trip";
    ASSERT_TRUE(FPlatformFolders::MakeFolders(trash, 0755));
    Jpeg(trash + "/c.jpg");

    lvtest::ManualClock clock;
    // Three spellings of the same folder: its path, a link to it and its path with a slash at the
    // end. In all of them the parent path must come out as the plain one, with the link followed
    // and the slash gone.
    for (const std::string& handed : {trip, Path("link"), trip + "/"})
    {
        SCOPED_TRACE(handed);
        m_alerts->alerts.clear();
        OpeningController controller;
        controller.window();
        // Another folder is shown first, so that finding "Trip" in the grid and the tree is the
        // work of the hand-over.
        ShowFolder(controller, m_folder.Path());
        // The file comes along with the folder and lies outside it. The folder wins: the file is
        // neither opened nor selected.
        controller.application(nullptr, {handed, Path("elsewhere.jpg")});
        ASSERT_TRUE(lvtest::FinishFolderRead(controller));
        clock.RunPending();
        EXPECT_EQ(controller.opened, 0);
        EXPECT_TRUE(m_alerts->alerts.empty());
        EXPECT_EQ(controller.thumbnailParentPath(), trip);
        std::vector<std::string> paths = Paths(controller);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{trip + "/a.jpg", trip + "/b.jpg"}));
        EXPECT_TRUE(controller.selectedFiles().empty());
        const FileSystemItem* chosen =
            FileSystemDataSource::itemOfIndex(controller.mFilesystemBrowserOutlineView->currentIndex());
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->fullPath(), trip);
    }

    m_alerts->alerts.clear();
    OpeningController controller;
    controller.window();
    ShowFolder(controller, m_folder.Path());
    controller.application(nullptr, {trash});
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    clock.RunPending();
    // The refused folder leaves the grid on the one shown before. The alert gives only the last
    // part of the path, "Old trip".
    EXPECT_EQ(controller.thumbnailParentPath(), m_folder.Path());
    ASSERT_EQ(m_alerts->alerts.size(), 1u);
    EXPECT_EQ(m_alerts->alerts[0].message,
              FQtText::Localized("OpenFileUnreadable").arg(QStringLiteral("Old trip")).toStdU16String());
}

TEST_F(GridContentsTest, TheCameraListBecomesGridItems)
{
    lvtest::CameraStandIn cameraClass;
    // The pictures lie under cf/images below the folder that the camera's URL stands for; the item
    // URLs checked below have the same parts.
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_EQ(mkdir((m_folder / "cam").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_folder / "cam/cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/e.k7r");
    // The file is written under a plain name and then renamed to one whose two UTF-8 bytes make up
    // "é", to see the name pass through list, path and URL unbroken.
    ASSERT_EQ(rename((images + "/e.k7r").c_str(), (images + "/\xc3\xa9.k7r").c_str()), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/b.k7r");
    Jpeg(images + "/c.jpg");
    // The flags go by file name. "é.k7r" has no entry on purpose and stands for a file whose
    // attributes cannot be read; it must come out neither locked nor transferred.
    lvtest::AttribCameraStorage::Flags() = {{"a.k7r", FIFile::kAttribReadOnly}, {"b.k7r", FIFile::kAttribTransferred}};

    MainWindowController controller;
    controller.window();
    const std::u16string camera = cameraClass.URL(m_folder / "cam");

    // Without a camera the grid stays as it is.
    Jpeg(Path("shown.jpg"));
    ShowFolder(controller, m_folder.Path());
    // The pointer is kept, not a copy of the items. The check after the call therefore asks for
    // the very same array, not for a new one with equal contents.
    const auto before = controller.mThumbnailView->mThumbnailArray();
    controller.getCameraImageList();
    EXPECT_EQ(controller.mThumbnailView->mThumbnailArray(), before);

    controller.setCameraForTesting(true, camera, false);
    // Must exist before the list is fetched, because it records from its construction on; exactly
    // one notification is expected, with the controller as its sender.
    lvtest::NotificationRecorder status(kNote_ImageStatusIsUpdated);
    controller.getCameraImageList();
    ASSERT_EQ(status.Seen().size(), 1u);
    EXPECT_EQ(status.Seen()[0].object.Sender(), &controller);
    const auto items = controller.mThumbnailView->mThumbnailArray();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u) << "raw files only";
    std::map<std::u16string, std::shared_ptr<NSThumbnailItem>> byName;
    for (const auto& item : *items)
        byName[item->mFilename()] = item;
    // Asserted before the lookups below, because operator[] on a map adds a null pointer for a
    // name it does not find.
    ASSERT_EQ(byName.count(u"a.k7r"), 1u);
    ASSERT_EQ(byName.count(u"\u00e9.k7r"), 1u) << "the name stays whole";
    // The path holds the URL as UTF-8 and mFileUrlStr holds it as UTF-16, so the path is decoded
    // before the two are compared. GridWide would split the "é" in two.
    EXPECT_EQ(FPlatformPath::DecodeName(byName[u"\u00e9.k7r"]->mFilePath()), byName[u"\u00e9.k7r"]->mFileUrlStr())
        << "the path is the whole URL";
    const auto& a = byName[u"a.k7r"];
    EXPECT_EQ(GridWide(a->mFilePath().c_str()), a->mFileUrlStr()) << "a camera item's path is its URL";
    EXPECT_EQ(a->mFileUrlStr().rfind(camera + u"/cf/images/", 0), 0u);
    EXPECT_TRUE(a->mIsLock());
    EXPECT_FALSE(a->mIsTransfered());
    EXPECT_FALSE(byName[u"b.k7r"]->mIsLock());
    EXPECT_TRUE(byName[u"b.k7r"]->mIsTransfered());
    EXPECT_FALSE(byName[u"\u00e9.k7r"]->mIsLock()) << "unreadable attributes";
    EXPECT_FALSE(byName[u"\u00e9.k7r"]->mIsTransfered());
    EXPECT_GT(a->mFileSize(), 0u);
    EXPECT_EQ(controller.thumbnailParentPath(), m_folder.Path()) << "a camera build keeps the folder";
    EXPECT_EQ(controller._cameraText->text().toStdU16String().substr(0, 2), u"3 ");

    // The thumbnail is the entry's, its bytes A, R, G, B turned into words.
    const FImageFileListEntry* entry = nullptr;
    // The entries form a linked list that ends with a null pointer; the one for "a.k7r" is looked
    // up because its pixels are compared with those of the grid item.
    for (const FImageFileListEntry* e = MainWindowController::_cameraImageList->m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_usFilename == "a.k7r")
            entry = e;
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_pThumbnail, nullptr);
    const FPixmap* pixmap = entry->m_pThumbnail->GetPixmapPtr();
    const auto picture = a->mThumbnailImageRep();
    ASSERT_TRUE(picture);
    ASSERT_EQ(int(picture->Columns()), pixmap->GetCols());
    ASSERT_EQ(int(picture->Rows()), pixmap->GetRows());
    const QImage shown = ThumbnailView::QImageOf(*picture);
    for (int y = 0; y < pixmap->GetRows(); y += 5)
        for (int x = 0; x < pixmap->GetCols(); x += 7)
        {
            // Rows lie GetRowBytes apart, which need not be four times the width, and a pixel
            // takes four bytes. QImage gives a pixel as 0xAARRGGBB, so the bytes FF 10 20 30 must
            // read as 0xFF102030. The loops take every fifth row and every seventh column, enough
            // to notice swapped channels or a wrong row length.
            const unsigned char* p = pixmap->GetBuffer() + std::size_t(y) * pixmap->GetRowBytes() + std::size_t(x) * 4;
            EXPECT_EQ(shown.pixel(x, y), (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3])
                << x << "," << y;
        }
    // The table belongs to the storage class and not to this test, so it is emptied for the tests
    // that come after.
    lvtest::AttribCameraStorage::Flags().clear();
}

// The header over the grid counts what the grid shows: a filter's hidden
// items are left out of its count and size, for the folder (whose unreadable
// files are still said) and for the camera (whose tab names all it holds).
TEST_F(GridContentsTest, TheHeaderCountsWhatTheFiltersLetThrough)
{
    K7RRecipe marked = K7RRecipe::SmallBasic();
    marked.markBits = 1;
    // Uses EXPECT because an ASSERT returns without a value and would not compile in a function
    // that returns one.
    const auto size = [](const std::string& path) {
        struct stat info{};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return static_cast<std::uint64_t>(info.st_size);
    };
    Jpeg(Path("a.jpg"), 32, 24);
    // Other dimensions than "a.jpg", so the two files differ in size and a sum with the wrong one
    // of them is noticed.
    Jpeg(Path("b.jpg"), 64, 48);
    K7RFixtureGenerator::Write(marked, Path("m.k7r"));
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), Path("u.k7r"));
    // Adds the one unreadable file that each folder row expects, also while the filter lets raw
    // files through only.
    std::ofstream(Path("empty.jpg")).flush();

    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_TRUE(FPlatformFolders::MakeFolders(images, 0755));
    K7RFixtureGenerator::Write(marked, images + "/m.k7r");
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/u1.k7r");
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/u2.k7r");

    MainWindowController controller;
    controller.window();
    ShowFolder(controller, m_folder.Path());
    const auto header = [&] { return controller.mFolderText->text().toStdU16String(); };

    struct Case
    {
        const char* what;
        // Applied on top of what the rows before it have set, so the rows depend on their order.
        std::function<void()> filter;
        std::vector<std::string> shown;
    };
    // showJPEGOnly and showK7ROnly work as switches, and showAll undoes showMarkedImages. Step by
    // step: JPEG on leaves a and b; marked as well leaves nothing; JPEG again turns it off and
    // leaves the marked m; raw on keeps m; showAll drops the mark filter, but raw stays on, so m
    // and u show; raw again turns it off and all four are back.
    const Case folderCases[] = {
        {"every item", [] {}, {"a.jpg", "b.jpg", "m.k7r", "u.k7r"}},
        {"JPEG only", [&] { controller.showJPEGOnly(nullptr); }, {"a.jpg", "b.jpg"}},
        {"JPEG, marked", [&] { controller.showMarkedImages(nullptr); }, {}},
        {"marked", [&] { controller.showJPEGOnly(nullptr); }, {"m.k7r"}},
        {"raw, marked", [&] { controller.showK7ROnly(nullptr); }, {"m.k7r"}},
        {"raw", [&] { controller.showAll(nullptr); }, {"m.k7r", "u.k7r"}},
        {"every item again", [&] { controller.showK7ROnly(nullptr); }, {"a.jpg", "b.jpg", "m.k7r", "u.k7r"}},
    };
    for (const Case& c : folderCases)
    {
        c.filter();
        std::uint64_t bytes = 0;
        for (const std::string& name : c.shown)
            bytes += size(Path(name));
        // The sizes are read from the disk anew, so the expected header does not rest on what the
        // items say. With nothing shown, the text still tells of the one unreadable file.
        EXPECT_EQ(header(), FolderSummaryText(c.shown.size(), bytes, 1)) << c.what;
    }

    controller.setCameraForTesting(true, cameraClass.URL(m_folder / "cam"), true);
    controller.refreshThumbnailView(&controller);
    // Worked out once from all three pictures; the text on the camera's tab has to stay at this
    // through every filter below.
    const std::u16string whole =
        CameraSummaryText(3, size(images + "/m.k7r") + size(images + "/u1.k7r") + size(images + "/u2.k7r"));
    const Case cameraCases[] = {
        {"every picture", [] {}, {"m.k7r", "u1.k7r", "u2.k7r"}},
        {"marked", [&] { controller.showMarkedImages(nullptr); }, {"m.k7r"}},
        {"every picture again", [&] { controller.showAll(nullptr); }, {"m.k7r", "u1.k7r", "u2.k7r"}},
    };
    for (const Case& c : cameraCases)
    {
        c.filter();
        std::uint64_t bytes = 0;
        for (const std::string& name : c.shown)
            bytes += size(images + "/" + name);
        EXPECT_EQ(header(), CameraSummaryText(c.shown.size(), bytes)) << c.what;
        EXPECT_EQ(controller._cameraText->text().toStdU16String(), whole) << c.what;
    }
}

TEST_F(GridContentsTest, TheSourceSwitchesBetweenFolderAndCamera)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_EQ(mkdir((m_folder / "cam").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_folder / "cam/cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    Jpeg(Path("one.jpg"));
    Jpeg(Path("two.jpg"));

    MainWindowController controller;
    controller.window();
    // Sets the folder without reading it. It is first read when the source changes, so the one
    // item counted before that can only come from the camera.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(m_folder.Path())));
    controller.setCameraForTesting(true, cameraClass.URL(m_folder / "cam"), true);
    // No FinishFolderRead is needed here: the camera's items are in the grid when the call
    // returns. The folder further down is read in the background and has to be waited for.
    controller.refreshThumbnailView(&controller);
    EXPECT_EQ(Paths(controller).size(), 1u) << "the camera while it is the target";
    EXPECT_TRUE(controller.isTargetViewCamera());

    // Asking for the folder's contents also ends the camera's turn as the target. The refresh that
    // follows must keep to that, although the camera is still connected.
    controller.UpdateFolderContents();
    EXPECT_FALSE(controller.isTargetViewCamera());
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_EQ(Paths(controller).size(), 2u);
    controller.refreshThumbnailView(&controller);
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_EQ(Paths(controller).size(), 2u) << "the folder again";
}

// The grid draws the pictures of the source it shows: the folder's items
// while it shows the folder, the camera's while it shows the camera, never
// an item of a folder it showed before.
TEST_F(GridContentsTest, TheGridDrawsTheItemsOfTheSourceItShows)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_EQ(mkdir((m_folder / "cam").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_folder / "cam/cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("old").c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    Jpeg(Path("shown.jpg"));
    Jpeg(Path("old/left.jpg"));

    MainWindowController controller;
    controller.window();
    const std::u16string camera = cameraClass.URL(m_folder / "cam");
    ShowFolder(controller, Path("old"));
    // Holding the pointer keeps the item alive after the grid has moved on to another folder, so
    // it can still be asked about at the end.
    const auto oldItem = controller.mThumbnailView->mThumbnailArray()->front();
    ShowFolder(controller, m_folder.Path());
    const auto folderItem = controller.mThumbnailView->mThumbnailArray()->front();
    controller.setCameraForTesting(true, camera, true);
    controller.refreshThumbnailView(&controller);
    ASSERT_EQ(controller.mThumbnailView->mThumbnailArray()->size(), 1u);
    const auto cameraItem = controller.mThumbnailView->mThumbnailArray()->front();
    EXPECT_EQ(controller.mFolderText->text().toStdU16String().substr(0, 2), u"1 ")
        << "the header names the camera's pictures";

    struct Case
    {
        const char* what;
        std::shared_ptr<NSThumbnailItem> item;
        bool drawnWithFolder;
        bool drawnWithCamera;
    };
    const Case cases[] = {
        {"an item of the folder", folderItem, true, false},
        {"an item of the camera", cameraItem, false, true},
        {"an item of a folder no longer shown", oldItem, false, false},
    };
    // Only the source is switched, with no refresh in between, so the grid's array still holds the
    // camera's item in both rounds. The answer has to follow the source being shown and the item's
    // origin, and the item of the old folder is refused in both.
    for (const bool showsCamera : {false, true})
    {
        controller.setCameraForTesting(true, camera, showsCamera);
        for (const Case& c : cases)
            EXPECT_EQ(controller.mThumbnailView->isDrawable(*c.item), showsCamera ? c.drawnWithCamera : c.drawnWithFolder)
                << c.what << (showsCamera ? " while the grid shows the camera" : " while it shows the folder");
    }
}

// ICU's default locale for the life of the object.
class ScopedDefaultLocale
{
public:
    // The default is copied into a string before it is changed, so the destructor does not depend
    // on a pointer into ICU's own storage. Controllers made afterwards format with the new locale,
    // so the object has to be created before them.
    explicit ScopedDefaultLocale(const char* locale) : m_saved(uloc_getDefault())
    {
        // ICU functions return without doing anything when the code passed in already says
        // failure, so it has to start out as zero.
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
        EXPECT_TRUE(U_SUCCESS(status)) << locale;
    }
    ~ScopedDefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(m_saved.c_str(), &status);
    }
    // Both copies would restore the locale when destroyed, the first of them too early.
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    std::string m_saved;
};

// The seconds of 7 October 2010, 12:00:00 in ICU's default time zone.
unsigned NoonOfOctoberSeventh()
{
    UErrorCode status = U_ZERO_ERROR;
    // A null zone with length -1 means the default time zone. The program is expected to format in
    // the same zone, so noon shows as 12:00:00 wherever the test runs. In UTC the result would be
    // 1286452800.
    UCalendar* calendar = ucal_open(nullptr, -1, "en_US", UCAL_GREGORIAN, &status);
    // ICU counts months from 0 and days from 1, so the month is given by its constant and the day
    // as a plain 7.
    ucal_setDateTime(calendar, 2010, UCAL_OCTOBER, 7, 12, 0, 0, &status);
    const UDate millis = ucal_getMillis(calendar, &status);
    ucal_close(calendar);
    EXPECT_TRUE(U_SUCCESS(status));
    // ICU gives milliseconds as a double. Dividing makes seconds of them, and the cast cuts off
    // any fraction left over from the moment the calendar was opened.
    return static_cast<unsigned>(millis / 1000.0);
}

// The capture date and time a raw file taken at noon shows in the status
// line, the detailed grid and as a camera item, as the locale writes them:
// en_US puts a narrow no-break space before "PM", ko_KR writes its names
// in Hangul and its date with blanks.
TEST_F(GridContentsTest, TheCaptureTimeShowsAsTheLocaleWritesIt)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_EQ(mkdir((m_folder / "cam").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_folder / "cam/cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    K7RRecipe noon = K7RRecipe::SmallBasic();
    // Replaces the recipe's capture time; this is the property from which FromProps takes
    // captureTime.
    noon.SetProperty("TIME", std::to_string(NoonOfOctoberSeventh()));
    K7RFixtureGenerator::Write(noon, images + "/noon.k7r");

    struct Case
    {
        const char* locale;
        std::u16string date;  // blanks inside it no-break
        std::u16string time;
    };
    const Case cases[] = {
        {"en_US", u"10/7/10", u"12:00:00\u202FPM"},
        {"ko_KR", u"10.\u00A010.\u00A07.", u"\uC624\uD6C4 12:00:00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.locale);
        ScopedDefaultLocale locale(c.locale);
        MainWindowController controller;
        controller.window();
        ShowFolder(controller, images);
        ASSERT_EQ(Paths(controller).size(), 1u);
        // Setting the indexes alone does not fill the status line; the notification posted next
        // stands for the click that makes the controller do it.
        controller.mThumbnailView->setSelIndexes({0});
        FNotificationCenter::Default().Post(kNote_SelectThumbnail, &controller);

        const std::u16string info = controller.mSelectedThumbInfo->text().toStdU16String();
        // Compares the start only: name, two blanks, date, blank, time, blank. What follows, such
        // as the exposure, is not part of this test.
        EXPECT_EQ(info.rfind(u"noon.k7r  " + c.date + u" " + c.time + u" ", 0), 0u)
            << controller.mSelectedThumbInfo->text().toStdString();
        const NSThumbnailItem& item = *(*controller.mThumbnailView->mThumbnailArray())[0];
        const std::vector<std::u16string> lines = ThumbnailView::PanelLines(item);
        ASSERT_GE(lines.size(), 2u);
        // In the detailed grid the date and the time have a line each, and the date keeps its
        // leading blank; the camera item further down has both in one text.
        EXPECT_EQ(lines[0], u" " + c.date);
        EXPECT_EQ(lines[1], c.time);

        controller.setCameraForTesting(true, cameraClass.URL(m_folder / "cam"), true);
        controller.getCameraImageList();
        ASSERT_EQ(Paths(controller).size(), 1u);
        EXPECT_EQ((*controller.mThumbnailView->mThumbnailArray())[0]->mCaptureDateStr(),
                  u" " + c.date + u" " + c.time);
        // Takes the camera away again before the controller and the locale of this round are gone.
        controller.setCameraForTesting(false, u"", false);
    }
}

// After a batch save into the shown folder the grid is read again and the
// selection selected again; the window then shows it as after a click.
TEST_F(GridContentsTest, TheSelectionKeptOverABatchSaveIsTheWindowsSelection)
{
    Jpeg(Path("a.jpg"));
    Jpeg(Path("b.jpg"));
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), Path("c.k7r"));
    MainWindowController controller;
    controller.window();
    ShowFolder(controller, m_folder.Path());
    ThumbnailView& grid = *controller.mThumbnailView;
    // The grid-order indexes of the files, in the order given.
    const auto indexes = [&grid](const std::vector<std::string>& paths) {
        // Returns the indexes in the order of the paths asked for, not in the grid's order. A path
        // that is not shown adds nothing, so the result can be shorter than the request.
        std::vector<int> found;
        const auto shown = grid.mViewArray();
        for (const std::string& path : paths)
            for (std::size_t i = 0; i < shown->size(); ++i)
                if ((*shown)[i]->mFilePath() == path)
                    found.push_back(static_cast<int>(i));
        return found;
    };
    // The selection is set with "c.k7r" first, although the grid may show it after "a.jpg"; after
    // the reload it is expected in ascending order.
    grid.setSelIndexes(indexes({Path("c.k7r"), Path("a.jpg")}));
    grid.SetSelectState();
    FNotificationCenter::Default().Post(kNote_SelectThumbnail, &controller);
    const QString count = controller.mSelectedThumbCount->text();
    ASSERT_FALSE(count.isEmpty());

    // The output folder named here is the one being shown, and that is what makes the controller
    // read the grid again.
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, {},
                                        {{kInfo_outputDirPath, FPlatformPath::DecodeName(m_folder.Path())}});
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));

    // Looked up again because reading the folder replaces the array, and an index from before need
    // not mean the same file.
    std::vector<int> selected = indexes({Path("c.k7r"), Path("a.jpg")});
    std::sort(selected.begin(), selected.end());
    ASSERT_EQ(grid.mSelIndexes(), selected);
    EXPECT_EQ(controller.mSelectedThumbCount->text(), count);
    for (QPushButton* button : {controller.mMarkButton, controller.mLockButton, controller.mTrashButton})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // The current item is the first one of the restored selection, the lowest index.
    EXPECT_EQ(grid.mCurIndex(), selected.front());
    const auto shown = grid.mViewArray();
    // The flag on the items has to agree with the list of indexes: "b.jpg" is the only one not
    // selected.
    for (std::size_t i = 0; i < shown->size(); ++i)
        EXPECT_EQ((*shown)[i]->isSelected(), (*shown)[i]->mFilePath() != Path("b.jpg")) << (*shown)[i]->mFilePath();
}

TEST_F(GridContentsTest, TheMainWindowsTreeMovesOnOneFileSystemAndCopiesFromAnother)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    ASSERT_EQ(mkdir(Path("into").c_str(), 0755), 0);
    Jpeg(Path("a.jpg"));
    const std::string elsewhere = Path("elsewhere.jpg");
    Jpeg(elsewhere);
    // Another file system, as the device numbers would tell it.
    FPlatformFileOps::ScopedFaultForTesting otherFileSystem([&](FPlatformFileOps::Operation op, const std::string& path) {
        // Returning 0 means no fault. EXDEV is the error a rename gives between two file systems,
        // and it is reported for this one path and this one operation only.
        return op == FPlatformFileOps::Operation::kFileSystem && path == elsewhere ? EXDEV : 0;
    });
    // Lets every target pass as writable, so the answers below depend on the file system and the
    // keys alone. The test is set for the whole class and is taken out again at the end.
    FileSystemItem::SetWritableTestForTesting([](const std::string&) { return true; });
    FileSystemItem target(Path("into"), nullptr);
    FileSystemDataSource* source = controller.mFilesystemBrowserOutlineView->fileSystemDataSource();
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    // The source offers both actions each time, so the choice is the tree's: move within one file
    // system, copy from another, and copy with the Control key even where a move would be
    // possible.
    EXPECT_EQ(source->validateDrop({Path("a.jpg")}, &target, {Qt::NoModifier, copyMove}), Qt::MoveAction);
    EXPECT_EQ(source->validateDrop({elsewhere}, &target, {Qt::NoModifier, copyMove}), Qt::CopyAction);
    EXPECT_EQ(source->validateDrop({Path("a.jpg")}, &target, {Qt::ControlModifier, copyMove}), Qt::CopyAction);
    FileSystemItem::SetWritableTestForTesting(nullptr);
}
}

// Stands outside the unnamed namespace, whose names are still visible here as it is the same
// source file.
TEST_F(GridContentsTest, ADropWhileTheCameraIsShownCopiesIntoTheFolderAndTheCameraStays)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    ASSERT_EQ(mkdir((m_folder / "cam").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_folder / "cam/cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    // The dropped file comes from a folder of its own, so its appearance in CurrentDir can only be
    // due to the copy.
    lvtest::TempFolder outside;
    Jpeg(outside / "dropped.jpg");

    MainWindowController controller;
    controller.window();
    // The folder is set but not shown: the drop has to take its target from the preference, as the
    // grid holds the camera's items at that time.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(m_folder.Path())));
    controller.setCameraForTesting(true, cameraClass.URL(m_folder / "cam"), true);
    controller.refreshThumbnailView(&controller);
    ASSERT_EQ(Paths(controller).size(), 1u);

    std::unique_ptr<QMimeData> data(FileSystemDataSource::MimeDataForPaths({outside / "dropped.jpg"}));
    // The data stays with the unique_ptr; the view only borrows it for the call. The Control key
    // asks for a copy, and the checks directly below expect the file to be in place when the call
    // returns.
    controller.mThumbnailView->concludeDragOperation(data.get(), {Qt::ControlModifier});
    EXPECT_TRUE(lvtest::Exists(m_folder / "dropped.jpg")) << "into CurrentDir";
    EXPECT_FALSE(lvtest::Exists(images + "/dropped.jpg"));
    EXPECT_TRUE(controller.isTargetViewCamera());
    const std::vector<std::string> paths = Paths(controller);
    ASSERT_EQ(paths.size(), 1u) << "the camera's pictures, read again";
    // An item from the folder would have a plain path here; the scheme at the start shows that the
    // one item still comes from the camera.
    EXPECT_EQ(paths[0].rfind("camera://", 0), 0u);
}
