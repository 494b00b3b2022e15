// The review window's writes into raw files, on raw files our fixture
// generator writes: the settings with their confirmation, the labels of the
// white balance and colour mode, a quarter turn and the noise values; a
// locked file stays locked, and a write that fails changes nothing the
// window shows. The window runs on the engine's own managers, each wrapped
// so that the pairs of every write are recorded in order.

#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AlertResponder.h"
#include "DebugCapture.h"
#include "ManualClock.h"
#include "TestFolders.h"
#include "ColorCompensation.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPropList.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "RawFileWrites.h"
#include "ManagerFactory.h"
#include "ReviewWindowController.h"
#include "VbnPathAddition.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/MainWindowTestSupport.h"

namespace review_window_writes_tests
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Property keys and values as plain strings for comparison. An empty text is answered without
// asking it for its characters.
std::string Narrow(const FUnicodeStr& text)
{
    return text.GetLength() == 0 ? std::string() : std::string(text.GetASCIIString());
}

// An engine manager whose type-9 requests are recorded, pairs in order.
class RecordingManager : public FIPManager
{
public:
    // The list of writes is borrowed and must outlive the manager; several managers add to the
    // same one, which keeps their writes in a single order.
    RecordingManager(std::vector<Pairs>* writes) : m_inner(FIPManager::Create()), m_writes(writes) {}
    ~RecordingManager() override { FIPManager::Destroy(m_inner); }
    bool IsBusy() override { return m_inner->IsBusy(); }
    void Idle() override { m_inner->Idle(); }
    // Notes the pairs before the request is passed on, so a write that then fails is recorded too.
    // Other request types go through unrecorded.
    void Request(FIPManagerRequest* r) override
    {
        if (r != nullptr && r->m_eType == FIPManagerRequest::kRequestModify && r->m_pImageProps != nullptr)
        {
            Pairs pairs;
            // The properties form a linked list; walking it from its head gives the pairs in the
            // order the request carries them.
            for (const FPropPair* pair = r->m_pImageProps->m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair)
                pairs.emplace_back(Narrow(pair->m_Key), Narrow(pair->m_Value));
            // A request without pairs is recorded as an empty entry, so a test can tell an empty
            // write from none at all.
            m_writes->push_back(std::move(pairs));
        }
        m_inner->Request(r);
    }

private:
    // Owned: created in the constructor and given back through FIPManager::Destroy, not by delete.
    FIPManager* m_inner;
    std::vector<Pairs>* m_writes;
};

// Review windows get recording managers (the pool one of its own) while
// this lives.
class RecordingManagers
{
public:
    // The pool manager is a member while the others are made on demand, yet they share one list of
    // writes.
    RecordingManagers() : m_pool(&writes)
    {
        ReviewManagerFactory::Factory factory;
        factory.create = [this]() -> FIPManager* { return new RecordingManager(&writes); };
        // Pairs with the new in create. The destructor is virtual, so deleting through the base
        // pointer also ends the inner manager; the caller's pointer is set to null through the
        // reference.
        factory.destroy = [](FIPManager*& manager) {
            delete manager;
            manager = nullptr;
        };
        // Hands out the member itself, so whoever receives it must not delete it.
        factory.createPool = [this]() -> FIPManager* { return &m_pool; };
        m_previous = ReviewManagerFactory::SetFactory(std::move(factory));
    }
    // The factory's functions hold this object's address, so the previous factory has to be back
    // before the object is gone.
    ~RecordingManagers() { ReviewManagerFactory::SetFactory(std::move(m_previous)); }
    std::vector<Pairs> writes;

private:
    RecordingManager m_pool;
    ReviewManagerFactory::Factory m_previous;
};

// Opens the controller's inner state to the tests and replaces the image update by a counter. The
// working set, adj(), holds what the user has chosen; the file set, file(), holds what the raw
// file is known to contain.
class WriteWindow : public ReviewWindowController
{
public:
    int updates = 0;
    void updateCurrentImage() override { ++updates; }
    FIPSettings& adj() { return *_adjSettings; }
    FIPSettings& file() { return *_defaultSettings; }
    FNoiseSettings& adjNoise() { return *_adjNoiseSettings; }
    FNoiseSettings& fileNoise() { return *_defaultNoiseSettings; }
    bool needInfo() const { return _needInfoUpdate; }
    bool needWB() const { return _needUpdateWhiteBalance; }
    int wbIndex() const { return _curWBIndex; }
    int cmIndex() const { return _curCMIndex; }
    // Sets the choice and its pending mark directly, so that a label can be tested without the
    // steps that normally lead to it. Nothing is written until setWhiteBalenceToImageFile() is
    // called.
    void chooseWhiteBalance(int index, int customFlag)
    {
        _customWBFlag = customFlag;
        _curWBIndex = index;
        _needUpdateWhiteBalance = true;
    }
    void chooseColorMode(int index)
    {
        _curCMIndex = index;
        _needUpdateColorMode = true;
    }
    void setShownLock(bool locked) { _isLocked = locked; }
    // Puts the window in the state of showing this one item, already processed, without loading an
    // image. The index 0 fits the list of one.
    void show(const std::shared_ptr<NSThumbnailItem>& item)
    {
        setThumbnailArray(std::make_shared<std::vector<std::shared_ptr<NSThumbnailItem>>>(1, item));
        _curIndex = 0;
        _reviewShowingFilePath = item->mFilePath();
        _wasK7RProcessed = true;
    }
};

// Forgets every cached property list, so that files are read again.
void DropCache()
{
    // Setting the limit to 0 makes the cache give up its entries. The old limit is read first and
    // put back, so later tests run with the usual cache.
    FICache* cache = FICache::Create();
    const unsigned limit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(0);
    cache->SetCacheMaxSize(limit);
}

// A property of the file as a fresh manager reads it ("<unread>" when the
// read fails, "" for a key the file lacks).
std::string Prop(const std::string& path, const char* key)
{
    // Without this the value could come from the property list cached before the write, and a test
    // would not see what is on disk.
    DropCache();
    FIPManager* manager = FIPManager::Create();
    FIPManagerRequest request;
    request.m_usURL = lvtest::DiskURL(path);
    request.m_eType = FIPManagerRequest::kRequestProperties;
    RawFileWrites::RunRequest(*manager, request);
    std::string value = "<unread>";
    // The request has to have finished by now, as its state and properties are read directly after
    // it ran. A failure leaves the marker text, which matches no expected value.
    if (request.m_Async.m_eState.load() == FAsync::kStateDone && request.m_pImageProps != nullptr)
        value = Narrow(request.m_pImageProps->GetStrPropValue(FUnicodeStr(key), FUnicodeStr("")));
    FIPManager::Destroy(manager);
    return value;
}

mode_t ModeOf(const std::string& path)
{
    // Zeroed first: if stat fails the answer is 0, which no test expects. The mask keeps the
    // permission bits and drops the file type.
    struct stat info{};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Counts "NoiseSettingsPropertyUpdatedNotification" with its path.
class NoiseNotes
{
public:
    NoiseNotes()
    {
        // Registered under this object's address, which is also how the destructor removes it. The
        // callback uses the object, so it must not stay registered longer than that.
        FNotificationCenter::Default().AddObserver(this, kNote_NoiseSettingsPropertyUpdatedNotification,
                                                   [this](const FNotification& n) {
                                                       // A notice whose object is no text is still counted,
                                                       // under a marker in place of the path.
                                                       const std::u16string* path = n.object.Text();
                                                       paths.push_back(path != nullptr ? *path : u"<none>");
                                                   });
    }
    ~NoiseNotes() { FNotificationCenter::Default().RemoveObserver(this); }
    std::vector<std::u16string> paths;
};

// Beware of the order: blackness comes before contrast and saturation before sharpness, while the
// written pairs have contrast and sharpness first. Fields not named here, such as the colour
// space, keep their defaults.
FIPSettings Values(double e, double b, double c, double h, double s, double sh, double r, FColorFloat gains)
{
    FIPSettings settings;
    settings.m_fExposure = e;
    settings.m_fBlackness = b;
    settings.m_fContrast = c;
    settings.m_fHighlight = h;
    settings.m_fSaturation = s;
    settings.m_fSharpness = sh;
    settings.m_fRetinex = r;
    settings.m_cfColorAdjust = gains;
    return settings;
}

// Gives each test a review window on real files in a temporary folder, with a fake main window,
// recording managers and a manual clock.
class ReviewWindowWritesTest : public ::testing::Test
{
protected:
    // The window is made last, when its main window, its owner and the engine are already set.
    void SetUp() override
    {
        lvtest::ClearDefaults();
        lvtest::EnsureDiskRegistered();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
    }
    // The cache and the defaults are shared by the process, so neither may carry entries of this
    // test's files into the next one.
    void TearDown() override
    {
        DropCache();
        lvtest::ClearDefaults();
    }

    // Writes a small F-basic raw file and shows it; `locked` makes it 0444
    // with the grid item saying so; `truncated` cuts it to its first bytes,
    // so that every write fails.
    std::string ShowRaw(const std::string& name, bool locked = false, bool truncated = false)
    {
        // The smallest sensor size and no dark frame keep the file small; these tests look at
        // properties, not at the picture.
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
        recipe.darkFrame = false;
        const std::string path = folder / name;
        K7RFixtureGenerator::Write(recipe, path);
        if (truncated)
        {
            EXPECT_EQ(truncate(path.c_str(), 100), 0);
        }
        // Comes last because the earlier steps need write access: truncate would be refused on a
        // file that is already 0444 for an ordinary user.
        if (locked)
        {
            EXPECT_EQ(chmod(path.c_str(), 0444), 0);
        }
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(path);
        item->setFileURl(convertPathToBrenikURLString(std::string_view(path)));
        // The lock is told three times: as the file's mode, on the grid item and, further down, to
        // the window. The tests rely on the three agreeing.
        item->SetLock(locked);
        review.show(item);
        review.setShownLock(locked);
        return path;
    }

    // Members are destroyed in reverse order, so the review window goes first, while its main
    // window and the recording managers it may still hold are alive.
    lvtest::ManualClock clock;
    lvtest::TempFolder folder;
    RecordingManagers managers;
    lvtest::FakeMainWindow main;
    WriteWindow review;
};

// Each value is given its own number where it can be, so a pair written under the wrong key is
// noticed.
TEST_F(ReviewWindowWritesTest, SavingWritesTheTenPairsInOrderAndTheFileSetFollows)
{
    const std::string path = ShowRaw("IMG_0001.K7R");
    // The gains are chosen to give whole numbers: a gain of 10 to the power -0.12 is written as
    // 12M and one of -0.29 as 29Y. The first gain, 1.0, has an exponent of 0 and leaves no part in
    // the text.
    const FColorFloat gains{1.0, std::pow(10.0, -0.12), std::pow(10.0, -0.29)};
    review.adj() = Values(0.5, -0.25, 1, 0.5, 0.75, -1, 0.3, gains);
    review.adj().m_ColorSpace = kColorSpaceSRGB;
    review.adjNoise() = {0.25, 0.75};
    // Differs from the working set on purpose, to show below that saving does not carry the colour
    // space over.
    review.file().m_ColorSpace = kColorSpaceAdobeRGB;
    review._k7rButton->setEnabled(true);
    NoiseNotes notes;

    // With false no confirmation is asked.
    review.saveK7RSettings(false);

    ASSERT_EQ(managers.writes.size(), 1u);
    // Two names change on the way: the blackness of -0.25 is written as rpShadow and the retinex
    // of 0.3 as rpFillFlash. Numbers have four decimals.
    EXPECT_EQ(managers.writes[0], (Pairs{{"rpExposureCompensation", "0.5000"},
                                         {"rpContrast", "1.0000"},
                                         {"rpShadow", "-0.2500"},
                                         {"rpHighlight", "0.5000"},
                                         {"rpSharpness", "-1.0000"},
                                         {"rpSaturation", "0.7500"},
                                         {"rpFillFlash", "0.3000"},
                                         {"rpChromaNoise", "0.2500"},
                                         {"rpLumaNoise", "0.7500"},
                                         {"rpColorAdjust", "12M+29Y"}}));
    // The file holds them.
    EXPECT_EQ(Prop(path, "rpExposureCompensation"), "0.5000");
    EXPECT_EQ(Prop(path, "rpSharpness"), "-1.0000");
    EXPECT_EQ(Prop(path, "rpLumaNoise"), "0.7500");
    EXPECT_EQ(Prop(path, "rpColorAdjust"), "12M+29Y");
    // The file set is the working set but for its own colour space.
    EXPECT_TRUE(ReviewWindowController::compareSettings(review.file(), review.adj()));
    // compareSettings answers true above although the colour spaces differ, so this field needs a
    // check of its own.
    EXPECT_EQ(review.file().m_ColorSpace, kColorSpaceAdobeRGB);
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.75);
    // With nothing left to save the button goes off in the window, and the panel is told the same.
    EXPECT_FALSE(review._k7rButton->isEnabled());
    EXPECT_EQ(main.calls.back(), "setK7RButtonEnabled off");
    EXPECT_EQ(notes.paths, std::vector<std::u16string>{std::u16string(path.begin(), path.end())});
}

// One locked file is used for both answers, so the second half also shows that the cancel left the
// window ready to save.
TEST_F(ReviewWindowWritesTest, TheConfirmationAsksFirstAndItsCancelDoesNothing)
{
    const std::string path = ShowRaw("IMG_0002.K7R", true);
    lvtest::AlertResponder alerts;
    NoiseNotes notes;
    review.adj().m_fExposure = 1.0;

    // The buttons are numbered in the order they are listed, so the second one is Cancel.
    alerts.Answer(FAlert::kFirstButton + 1);
    review.saveToK7R(nullptr);
    ASSERT_EQ(alerts.Count(), 1u);
    const FAlert::Request asked = alerts.Alerts().front().request;
    EXPECT_EQ(asked.message, FLocalizedString::Get("K7RSaveDialogTitle"));
    EXPECT_EQ(asked.informative, FLocalizedString::Get("K7RSaveDialogText"));
    EXPECT_EQ(asked.buttons, (std::vector<std::u16string>{FLocalizedString::Get("OKButtonLabel"),
                                                           FLocalizedString::Get("CancelButtonLabel")}));
    // No request may have been made at all: the mode, the file set and the notices are untouched
    // as well.
    EXPECT_TRUE(managers.writes.empty());
    EXPECT_TRUE(notes.paths.empty());
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_EQ(review.file().m_fExposure, 0.0);

    // OK writes, into the locked file, which stays locked.
    alerts.Answer(FAlert::kFirstButton);
    review.saveToK7R(nullptr);
    // One write in total, so the cancelled attempt has added none even late.
    EXPECT_EQ(managers.writes.size(), 1u);
    EXPECT_EQ(Prop(path, "rpExposureCompensation"), "1.0000");
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_EQ(notes.paths.size(), 1u);
}

// The label depends on the index and the custom flag together: index 6 is Custom with the flag and
// Auto without it, and index 8 is a label only with it.
TEST_F(ReviewWindowWritesTest, LabelsAreWrittenByTheirListIndex)
{
    const std::string path = ShowRaw("IMG_0003.K7R");
    struct Case
    {
        int index;
        int customFlag;
        const char* written;  // null: the request carries no pair
    };
    const Case cases[] = {{6, 1, "Custom"}, {8, 1, "Monochrome"}, {6, 0, "Auto"}, {0, 0, "Sunlight"},
                          {8, 0, nullptr},   {-1, 0, nullptr}};
    for (const Case& c : cases)
    {
        managers.writes.clear();
        // For a case without a label the property must keep what the case before it left, here
        // Sunlight, since one file serves the whole table.
        const std::string before = Prop(path, "WB_DESC");
        review.chooseWhiteBalance(c.index, c.customFlag);
        review.setWhiteBalenceToImageFile();
        // A choice without a label still sends its request, only with no pair in it.
        ASSERT_EQ(managers.writes.size(), 1u) << c.index;
        const Pairs expected = c.written != nullptr ? Pairs{{"WB_DESC", c.written}} : Pairs{};
        EXPECT_EQ(managers.writes[0], expected) << c.index;
        EXPECT_EQ(Prop(path, "WB_DESC"), c.written != nullptr ? std::string(c.written) : before) << c.index;
        EXPECT_FALSE(review.needWB());
        // After a successful write the choice no longer waits, and the shown information is marked
        // as out of date.
        EXPECT_TRUE(review.needInfo());
    }
    // Nothing waits: nothing is written.
    managers.writes.clear();
    review.setWhiteBalenceToImageFile();
    review.setColorModeToImageFile();
    EXPECT_TRUE(managers.writes.empty());

    review.chooseColorMode(1);
    review.setColorModeToImageFile();
    // The space after Vivid belongs to the label and has to reach the file; trimming it would
    // break the comparison.
    EXPECT_EQ(managers.writes, (std::vector<Pairs>{{{"CM_DESC", "Vivid "}}}));
    EXPECT_EQ(Prop(path, "CM_DESC"), "Vivid ");
}

TEST_F(ReviewWindowWritesTest, AQuarterTurnIsWrittenAndALockedFileStaysLocked)
{
    const std::string path = ShowRaw("IMG_0004.K7R", true);
    EXPECT_TRUE(review.rotateImageByIPManager(true));
    // The request carries a relative turn, while the file holds the resulting angle: +90 on a file
    // at 0 reads back as 90, and the turn the other way brings it to 0 again.
    EXPECT_EQ(managers.writes, (std::vector<Pairs>{{{"ROTATION", "+90"}}}));
    EXPECT_EQ(Prop(path, "ROTATION"), "90");
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_TRUE(review.rotateImageByIPManager(false));
    EXPECT_EQ(Prop(path, "ROTATION"), "0");
    EXPECT_EQ(ModeOf(path), 0444u);

    // Noise and labels too.
    review.updateLumaNR(0.9);
    review.chooseColorMode(3);
    review.setColorModeToImageFile();
    EXPECT_EQ(Prop(path, "rpLumaNoise"), "0.9000");
    EXPECT_EQ(Prop(path, "CM_DESC"), "Portrait");
    EXPECT_EQ(ModeOf(path), 0444u);
}

// The file set and the working set get different exposures, 0.25 and 2, to show which one goes
// along with a noise value.
TEST_F(ReviewWindowWritesTest, NoiseValuesAreWrittenAtOnceWithTheFilesOtherSettings)
{
    const std::string path = ShowRaw("IMG_0005.K7R");
    review.file() = Values(0.25, 0, 0, 0, 0, 0, 0, {1, 1, 1});
    review.adj() = Values(2, 0, 0, 0, 0, 0, 0, {1, 1, 1});
    NoiseNotes notes;

    // 0.5 is the value the window starts with, so there is no change to write.
    review.updateLumaNR(0.5);
    EXPECT_TRUE(managers.writes.empty()) << "an equal value writes nothing";
    EXPECT_EQ(review.updates, 0);

    review.updateLumaNR(0.8);
    review.updateChromaNR(0.1);
    ASSERT_EQ(managers.writes.size(), 2u);
    // 0.2500 is the file's exposure. The working value of 2 has not been saved by the user, and a
    // noise change must not slip it into the file.
    EXPECT_EQ(managers.writes[1].front(), (std::pair<std::string, std::string>{"rpExposureCompensation", "0.2500"}));
    EXPECT_EQ(managers.writes[1][7], (std::pair<std::string, std::string>{"rpChromaNoise", "0.1000"}));
    // The second write changed only chroma but still carries the luma of the first: the values are
    // taken from the updated file set, not from the one at the start.
    EXPECT_EQ(managers.writes[1][8], (std::pair<std::string, std::string>{"rpLumaNoise", "0.8000"}));
    EXPECT_EQ(Prop(path, "rpExposureCompensation"), "0.2500");
    EXPECT_EQ(Prop(path, "rpChromaNoise"), "0.1000");
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.8);
    EXPECT_EQ(review.fileNoise().m_fChroma, 0.1);
    EXPECT_EQ(notes.paths.size(), 2u);
    EXPECT_EQ(review.updates, 2);

    // A JPEG's noise is not written.
    auto jpeg = std::make_shared<NSThumbnailItem>();
    jpeg->SetPath(folder / "a.JPG");
    review.show(jpeg);
    review.updateLumaNR(0.2);
    review.saveK7RSettings(false);
    // Still the two writes from before: neither the noise value nor the explicit save produced a
    // request for the JPEG.
    EXPECT_EQ(managers.writes.size(), 2u);
}

TEST_F(ReviewWindowWritesTest, AFailedWriteShowsTheSheetAndKeepsWhatTheFileHolds)
{
    // Locked and cut short at once, so the lock has to be restored even when the write in between
    // fails.
    const std::string path = ShowRaw("IMG_0006.K7R", true, true);
    lvtest::AlertResponder alerts;
    lvtest::DebugCapture debug;
    NoiseNotes notes;
    review.adj().m_fExposure = 1.0;
    review._k7rButton->setEnabled(true);

    // Settings: the sheet, the button on, the file set kept, no notice.
    review.saveK7RSettings(false);
    // The request was made and recorded; it is the engine that then fails on the file.
    EXPECT_EQ(managers.writes.size(), 1u);
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_TRUE(review._k7rButton->isEnabled());
    EXPECT_EQ(review.file().m_fExposure, 0.0);
    // Listeners would take a notice as a sign that the file has new values, so a failed write must
    // not send one.
    EXPECT_TRUE(notes.paths.empty());
    EXPECT_EQ(ModeOf(path), 0444u);

    // Luma: the working and shown value back.
    main.calls.clear();
    review.updateLumaNR(0.9);
    EXPECT_EQ(alerts.Count(), 2u);
    // 0.5 is the value from before the attempt. Both sets must agree on it, and the panel is sent
    // it too, or its control would go on showing 0.9.
    EXPECT_EQ(review.adjNoise().m_fLuma, 0.5);
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.5);
    EXPECT_EQ(main.calls, std::vector<std::string>{"setNoiseSettingsToEditPanel settings"});
    EXPECT_EQ(main.lastNoise.m_fLuma, 0.5);
    EXPECT_EQ(review.updates, 0);
    EXPECT_TRUE(notes.paths.empty());

    // White balance: the list shows the file's label again; the write
    // still waits.
    FPropList props(nullptr, "ImageProps");
    // Shade is index 1 in the list, which is the index expected after the failure, while the
    // user's choice is 4.
    props.SetStrPropValue(FUnicodeStr("WB_DESC"), FUnicodeStr("Shade"));
    review.setInitialWhiteBalance(props);
    review.updateWhiteBalanceIndex(4);
    main.calls.clear();
    review.setWhiteBalenceToImageFile();
    EXPECT_EQ(review.wbIndex(), 1);
    EXPECT_EQ(main.calls, std::vector<std::string>{"setWhiteBalanceIndex 1"});
    // These two flags are the reverse of what a successful write leaves: the choice is still
    // pending and the shown information is not marked for an update.
    EXPECT_TRUE(review.needWB());
    EXPECT_FALSE(review.needInfo());
    EXPECT_EQ(debug.LinesStartingWith("[ReviewWindowController updateWhiteBalanceIndex]: IPManager returned").size(),
              1u);

    // A failed turn answers false.
    EXPECT_FALSE(review.rotateImageByIPManager(true));
    EXPECT_EQ(debug.LinesStartingWith("[ReviewWindowController rotateImageByIPManager:]: IPManager returned").size(),
              1u);
    // One sheet for each failure: the settings, the luma value, the white balance and the turn.
    EXPECT_EQ(alerts.Count(), 4u);
    EXPECT_EQ(ModeOf(path), 0444u);
}
} // namespace review_window_writes_tests
