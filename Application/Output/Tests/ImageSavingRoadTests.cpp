// The saving window's road on a scripted pool and the manual clock: the
// request it fills from the options and settings, the start and the order of
// a run, the overwrite question, the free-space test, the automatic
// adjustment, the write of the settings into the raw file, the shared slot
// and the failures the run reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ColorCompensation.h"
#include "FPlatformFileOps.h"
#include "FAlert.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "ImageSavingRoad.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/SavingRoadTestSupport.h"
#include "Support/ScriptedManager.h"
#include "AlertResponder.h"
#include "DebugCapture.h"
#include "TestFolders.h"

namespace
{
using lvtest::NotingSavingRoad;
using lvtest::RequestScript;
using Request = FIPManagerRequest;

// --- Rules without state ---

TEST(ImageSavingRules, OptionCodesFillTheRequest)
{
    struct Case
    {
        int format, size, space, quality;
        float width, height;
        Request::FileKind kind;
        Request::OutputFormat pixels;
        bool exif;
        int outWidth, outHeight;
        FColorSpace colourSpace;
        unsigned quality12;
    };
    const Case cases[] = {
        {0, 1, 0, 10, 4000, 3000, Request::kFileKindJPEG, Request::kRGB24, true, 2000, 1500, kColorSpaceSRGB, 10},
        {1, 1, 1, 0, 3001, 3001, Request::kFileKindTIFF, Request::kRGB24, false, 1501, 1501, kColorSpaceAppleRGB, 0},
        {2, 0, 2, 12, 4000, 3000, Request::kFileKindTIFF, Request::kRGB48, false, 4000, 3000, kColorSpaceAdobeRGB, 12},
        {0, 2, 3, 5, 100, 50, Request::kFileKindJPEG, Request::kRGB24, true, 200, 100, kColorSpaceColorMatchRGB, 5},
        {1, 0, 4, 5, 10, 10, Request::kFileKindTIFF, Request::kRGB24, false, 10, 10, kColorSpaceROMMRGB, 5},
        // Codes outside the tables count as 0; the quality stays in 0..12.
        {7, 7, 7, 40, 4000, 3000, Request::kFileKindJPEG, Request::kRGB24, true, 4000, 3000, kColorSpaceSRGB, 12},
        {-1, -1, -1, -3, 4000, 3000, Request::kFileKindJPEG, Request::kRGB24, true, 4000, 3000, kColorSpaceSRGB, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.size << " " << c.space << " " << c.quality);
        Request request;
        ImageSavingRoad::FillOutputOptions(request, c.format, c.size, c.space, c.quality, c.width, c.height);
        EXPECT_EQ(request.m_eFileKind, c.kind);
        EXPECT_EQ(request.m_eOutputFormat, c.pixels);
        EXPECT_EQ(request.m_bWriteExif, c.exif);
        EXPECT_EQ(request.m_OutputSize, (FSize{c.outWidth, c.outHeight}));
        EXPECT_EQ(request.m_CropRect, (FRect{0, 0, c.outWidth, c.outHeight}));
        EXPECT_EQ(request.m_ColorSpace, c.colourSpace);
        EXPECT_EQ(request.m_uiQuality, c.quality12);
    }
}

TEST(ImageSavingRules, BundleVersionsAndNeededSpace)
{
    const std::pair<const char*, FAppVersion> versions[] = {
        {"4.2.0(1234)", {4, 2, 0, 1234}}, {"0.1", {0, 1, 0, 0}},      {"7", {7, 0, 0, 0}},
        {"1.2.3(56789)", {1, 2, 3, 5678}}, {"", {0, 0, 0, 0}},       {"2.x.5(", {2, 0, 5, 0}},
    };
    for (const auto& [text, version] : versions)
        EXPECT_EQ(ImageSavingRoad::ParseBundleVersion(text), version) << text;
    EXPECT_EQ(ImageSavingRoad::NeededSpace(4000, 3000, 2), 72000000u);
    EXPECT_EQ(ImageSavingRoad::NeededSpace(4000, 3000, 1), 36000000u);
    EXPECT_EQ(ImageSavingRoad::NeededSpace(4000, 3000, 0), 3960000u);
    EXPECT_STREQ(ImageSavingRoad::OutputExtension(0), "jpg");
    EXPECT_STREQ(ImageSavingRoad::OutputExtension(2), "tif");
}

// --- Runs ---

// A road over a scripted pool, with files in a private folder.
class ImageSavingRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        m_previousPool = ImageSavingRoad::SetPoolFunction([this] { return &pool; });
        m_previousSpace = ImageSavingRoad::SetFreeSpaceFunction([this](const std::string&) { return freeSpace.load(); });
        // Every file shows its own thumbnail, however quickly the files go by
        // on the test's clock; the tests of the hold set it.
        m_previousHold = ImageSavingRoad::SetThumbnailHold(0.0);
        mkdir((folder.Path() + "/out").c_str(), 0755);
        ScriptSource(160, 120);
        scripted.Script(Request::kRequestSave, RequestScript{{}, {0.25, 0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}});
    }
    void TearDown() override
    {
        road.reset();
        ImageSavingRoad::SetPoolFunction(std::move(m_previousPool));
        ImageSavingRoad::SetFreeSpaceFunction(std::move(m_previousSpace));
        ImageSavingRoad::SetThumbnailHold(m_previousHold);
    }

    // Sources of columns × rows with a red thumbnail and the extra properties.
    void ScriptSource(int columns, int rows, std::vector<std::pair<std::u16string, std::u16string>> extra = {})
    {
        ScriptSourceOn(scripted, columns, rows, std::move(extra));
    }
    static void ScriptSourceOn(lvtest::ScriptedManager& manager, int columns, int rows,
                               std::vector<std::pair<std::u16string, std::u16string>> extra = {})
    {
        RequestScript props;
        props.imageProps = {{u"COLS", Wide(std::to_string(columns))}, {u"ROWS", Wide(std::to_string(rows))}};
        props.imageProps.insert(props.imageProps.end(), extra.begin(), extra.end());
        manager.Script(Request::kRequestProperties, props);
        RequestScript preview;
        preview.result = [](const Request&) -> FIPMImage* { return new lvtest::ScriptedImage(16, 12, 255, 0, 0); };
        manager.Script(Request::kRequestPreview, preview);
    }
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    std::string Source(const std::string& name)
    {
        const std::string path = folder.Path() + "/" + name;
        lvtest::WriteFile(path, "raw");
        return path;
    }
    std::string Out(const std::string& name) const { return folder.Path() + "/out/" + name; }

    NotingSavingRoad& Road()
    {
        if (!road)
        {
            road = std::make_unique<NotingSavingRoad>();
            road->setSharedEngine(&mainWindow.engine);
            pool.Watch(road.get());
        }
        return *road;
    }
    // A batch as the main window starts it.
    void StartBatch(const std::vector<std::string>& paths, int format = 0, int mode = 0)
    {
        NotingSavingRoad& r = Road();
        r.setSaveImageList(paths);
        r.setSaveFormat(format);
        r.setOutputImageSize(0);
        r.setColorSpace(0);
        r.setJPEGQuality(10);
        r.setOUtputDirPath(folder.Path() + "/out");
        r.setAdjustMode(mode);
        r.setAdjustSettings(nullptr);
        r.setAdjustNoiseSettings(nullptr);
        r.setFilterValues(nullptr);
        r.startSavingAsync();
    }
    bool RunToEnd() { return lvtest::RunClockUntil(clock, [this] { return notes.completed > 0; }); }


    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::FakeMainWindow mainWindow;
    lvtest::ScriptedManager scripted;
    lvtest::NotingPool pool{scripted};
    lvtest::SavingNotes notes;
    std::atomic<std::uint64_t> freeSpace{std::uint64_t{1} << 40};
    std::unique_ptr<NotingSavingRoad> road;

private:
    ImageSavingRoad::PoolFunction m_previousPool;
    ImageSavingRoad::FreeSpaceFunction m_previousSpace;
    double m_previousHold = 0.0;
};

TEST_F(ImageSavingRoadTest, ARunStartsAfterATenthOfASecondAndNumbersItsFiles)
{
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i)
        paths.push_back(Source("IMG_" + std::to_string(i) + ".K7R"));
    StartBatch(paths);
    EXPECT_EQ(notes.started, 1);
    clock.Advance(0.09);
    EXPECT_TRUE(Road().indexTexts.empty()) << "nothing before 0.1 s";
    clock.Advance(0.01);
    ASSERT_EQ(Road().indexTexts.size(), 1u);
    EXPECT_EQ(Road().indexTexts[0], "1 / 5");
    ASSERT_TRUE(RunToEnd());
    const std::vector<std::string> numbers(Road().indexTexts.begin(), Road().indexTexts.end() - 1);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"}));
    EXPECT_EQ(Road().indexTexts.back(), "");
    EXPECT_EQ(Road().entries.front(), "IMG_1.K7R");
    EXPECT_EQ(Road().entries.back(), "");
    EXPECT_EQ(Road().closes, 1);
    EXPECT_EQ(notes.completed, 1);
    EXPECT_EQ(std::get<std::u16string>(notes.completeInfo.at("outputDirPath")), Wide(folder.Path() + "/out"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(lvtest::Exists(Out("IMG_" + std::to_string(i) + ".jpg"))) << i;
    EXPECT_TRUE(Road().failedFiles().empty());
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(mainWindow.curIPReq(), &Road().saveRequest()) << "the slot keeps the finished save";
    // The output folder holds the outputs only: no temporary file is left.
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out").size(), 5u);
}

TEST_F(ImageSavingRoadTest, AnEmptyListPostsNothingAndArmsNoTimer)
{
    StartBatch({});
    EXPECT_EQ(notes.started, 0);
    EXPECT_EQ(clock.Clock().TimerCount(), 0u);
    clock.Advance(1.0);
    EXPECT_EQ(notes.completed, 0);
    EXPECT_EQ(Road().closes, 0) << "the window stays as shown";
}

TEST_F(ImageSavingRoadTest, CancelBetweenTwoFilesStartsNoFurtherSave)
{
    // Cancelled as the bar shows the first of three files done, before the
    // next one starts.
    bool cancelled = false;
    Road().onBar = [&](double value) {
        if (std::abs(value - 100.0 / 3.0) < 1e-9 && !cancelled)
        {
            cancelled = true;
            Road().canceled(nullptr);
        }
    };
    StartBatch({Source("C1.K7R"), Source("C2.K7R"), Source("C3.K7R")});
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(cancelled);
    clock.Advance(2.0);
    EXPECT_EQ(notes.completed, 1);
    EXPECT_TRUE(lvtest::Exists(Out("C1.jpg")));
    EXPECT_FALSE(lvtest::Exists(Out("C2.jpg")));
    EXPECT_FALSE(lvtest::Exists(Out("C3.jpg")));
    EXPECT_EQ(Road().indexTexts.back(), "");
}

TEST_F(ImageSavingRoadTest, TheOverwriteQuestionAsksOncePerFileUnlessToldOtherwise)
{
    struct Case
    {
        const char* name;
        std::vector<int> answers;
        // Outputs present before the run (1-based), the questions asked, the
        // files saved over their old content, and whether the run was cancelled.
        std::vector<int> present;
        std::size_t questions;
        std::vector<bool> replaced;
        bool cancelled;
    };
    const Case cases[] = {
        {"yes", {ImageSavingRoad::kOverwriteYes}, {2}, 1, {true, true, true}, false},
        {"yes to all", {ImageSavingRoad::kOverwriteYesToAll}, {2, 3}, 1, {true, true, true}, false},
        {"no", {ImageSavingRoad::kOverwriteNo}, {2}, 1, {true, false, true}, false},
        {"cancel", {ImageSavingRoad::kOverwriteCancel}, {2}, 1, {true, false, false}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lvtest::AlertResponder answers;
        for (int answer : c.answers)
            answers.Answer(answer);
        notes.completed = 0;
        road.reset();
        std::vector<std::string> paths;
        for (int i = 1; i <= 3; ++i)
        {
            paths.push_back(Source(std::string("F") + std::to_string(i) + ".K7R"));
            std::remove(Out("F" + std::to_string(i) + ".jpg").c_str());
        }
        for (int i : c.present)
            lvtest::WriteFile(Out("F" + std::to_string(i) + ".jpg"), "old picture");
        StartBatch(paths);
        ASSERT_TRUE(RunToEnd());
        clock.Advance(1.0);
        EXPECT_EQ(notes.completed, 1) << "one end notification";
        ASSERT_EQ(answers.Count(), c.questions);
        EXPECT_EQ(answers.Alerts()[0].request.message, FLocalizedString::Get("OverWriteText"));
        EXPECT_EQ(answers.Alerts()[0].request.buttons.size(), 4u);
        EXPECT_FALSE(answers.Alerts()[0].sheet);
        for (int i = 1; i <= 3; ++i)
        {
            const std::string out = Out("F" + std::to_string(i) + ".jpg");
            const bool wasPresent = std::find(c.present.begin(), c.present.end(), i) != c.present.end();
            if (c.replaced[i - 1])
                EXPECT_TRUE(lvtest::Exists(out) && lvtest::ReadFile(out) != "old picture") << i;
            else if (wasPresent)
                EXPECT_EQ(lvtest::ReadFile(out), "old picture") << i;
            else
                EXPECT_FALSE(lvtest::Exists(out)) << i;
        }
        EXPECT_EQ(Road().closes, 1);
        EXPECT_EQ(Road()._canceled.load(), c.cancelled);
        EXPECT_TRUE(Road().failedFiles().empty()) << "No and Cancel are no failures";
    }
}

TEST_F(ImageSavingRoadTest, AGivenSettingsSaveNeverAsksAndNamesNoFolder)
{
    const std::string source = Source("ONE.K7R");
    const std::string target = Out("chosen.tif");
    lvtest::WriteFile(target, "old picture");
    FIPSettings settings;
    settings.m_fExposure = 1.5;
    FNoiseSettings noise{0.2, 0.9};
    NotingSavingRoad& r = Road();
    r.setSaveImageList({source});
    r.setSaveFormat(1);
    r.setOutputImageSize(0);
    r.setColorSpace(0);
    r.setJPEGQuality(10);
    r.setOutputFilePath(target);
    r.setAdjustMode(0);
    r.setAdjustSettings(&settings);
    r.setAdjustNoiseSettings(&noise);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_TRUE(notes.completeInfo.empty());
    EXPECT_NE(lvtest::ReadFile(target), "old picture");
    EXPECT_DOUBLE_EQ(r.saveRequest().m_fExposure, 1.5);
    EXPECT_DOUBLE_EQ(r.saveRequest().m_fLumaNoise, 0.9);
}

TEST_F(ImageSavingRoadTest, TheFreeSpaceMustExceedTheSourceSizeTimesTheFormatFactor)
{
    ScriptSource(4000, 3000);
    struct Case
    {
        std::uint64_t free;
        int size;
        bool saved;
    };
    const Case cases[] = {{72000000, 0, false}, {72000001, 0, true}, {72000000, 2, false}, {72000001, 2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.free << " size " << c.size);
        road.reset();
        notes.completed = 0;
        std::remove(Out("BIG.tif").c_str());
        freeSpace = c.free;
        const std::string source = Source("BIG.K7R");
        NotingSavingRoad& r = Road();
        r.setSaveImageList({source});
        r.setSaveFormat(2);
        r.setOutputImageSize(c.size);
        r.setOUtputDirPath(folder.Path() + "/out");
        r.startSavingAsync();
        lvtest::AlertResponder summary;
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(lvtest::Exists(Out("BIG.tif")), c.saved);
        EXPECT_EQ(r.savedCount(), c.saved ? 1 : 0);
        if (c.saved)
        {
            EXPECT_EQ(r.saveRequest().m_OutputSize, (c.size == 2 ? FSize{8000, 6000} : FSize{4000, 3000}));
            EXPECT_EQ(summary.Count(), 0u);
        }
        else
        {
            // Too little room is a full disk: it is said so.
            ASSERT_EQ(summary.Count(), 1u);
            EXPECT_EQ(summary.Alerts()[0].request.message, u"The disk is full: the picture was not saved.");
        }
    }
}

TEST_F(ImageSavingRoadTest, SettingsComeFromTheFileTheNamedSettingOrTheCaller)
{
    FIPSettings named;
    named.m_fExposure = -0.75;
    named.m_fContrast = 0.25;
    named.m_cfColorAdjust = FColorFloat{0.9, 1.0, 0.8};
    FIPSettings given;
    given.m_fExposure = 2.0;
    given.m_cfColorAdjust = FColorFloat{0.5, 0.6, 0.7};
    const FNoiseSettings givenNoise{0.1, 0.2};
    const FColorFloat cc = CCStringToRGBGains("12M+29Y");
    struct Case
    {
        const char* name;
        int mode;
        std::vector<std::pair<std::u16string, std::u16string>> props;
        bool giveSettings;
        double exposure, chroma, luma;
        FColorFloat colour;
        int settingMode;
    };
    const Case cases[] = {
        {"file without keys", 0, {}, false, 0.0, 0.5, 0.5, {1, 1, 1}, Request::kSettingModeFile},
        {"file with keys", 0,
         {{u"rpColorAdjust", u"12M+29Y"}, {u"rpChromaNoise", u"0.3"}, {u"rpLumaNoise", u"0.7"},
          {u"rpExposureCompensation", u"0.5"}},
         false, 0.5, 0.3, 0.7, cc, Request::kSettingModeFile},
        {"named", 2, {{u"rpChromaNoise", u"0.3"}}, false, -0.75, 0.5, 0.5, {0.9, 1.0, 0.8}, Request::kSettingModeCustom},
        {"given in mode 0", 0, {{u"rpExposureCompensation", u"0.5"}}, true, 2.0, 0.1, 0.2, {0.5, 0.6, 0.7},
         Request::kSettingModeFile},
        {"given in mode 2", 2, {}, true, 2.0, 0.1, 0.2, {0.5, 0.6, 0.7}, Request::kSettingModeCustom},
        {"given in mode 1", 1, {}, true, 2.0, 0.1, 0.2, {0.5, 0.6, 0.7}, Request::kSettingModeAuto},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        road.reset();
        notes.completed = 0;
        ScriptSource(64, 48, c.props);
        const std::string source = Source("S.K7R");
        NotingSavingRoad& r = Road();
        r.setSaveImageList({source});
        r.setOUtputDirPath(folder.Path() + "/out");
        r.setAdjustMode(c.mode);
        r.setCustomSettings(named);
        if (c.giveSettings)
        {
            r.setAdjustSettings(&given);
            r.setAdjustNoiseSettings(&givenNoise);
        }
        r.startSavingAsync();
        ASSERT_TRUE(RunToEnd());
        const Request& saved = r.saveRequest();
        EXPECT_EQ(saved.m_eType, Request::kRequestSave);
        EXPECT_EQ(saved.m_eSettingMode, c.settingMode);
        EXPECT_EQ(std::string(saved.m_usSettingName.GetLength() ? saved.m_usSettingName.GetASCIIString() : ""), "");
        EXPECT_DOUBLE_EQ(saved.m_fExposure, c.exposure);
        EXPECT_DOUBLE_EQ(saved.m_fChromaNoise, c.chroma);
        EXPECT_DOUBLE_EQ(saved.m_fLumaNoise, c.luma);
        EXPECT_NEAR(saved.m_cfColorAdjust.R, c.colour.R, 1e-9);
        EXPECT_NEAR(saved.m_cfColorAdjust.G, c.colour.G, 1e-9);
        EXPECT_NEAR(saved.m_cfColorAdjust.B, c.colour.B, 1e-9);
        EXPECT_EQ(std::string(saved.m_usSoftware.GetASCIIString()), "TORVA Lumi Vane");
        const std::vector<int> types = pool.Types();
        EXPECT_EQ(types.back(), Request::kRequestSave);
        EXPECT_EQ(std::count(types.begin(), types.end(), int(Request::kRequestAutoSettings)), 0);
    }
}

TEST_F(ImageSavingRoadTest, AutomaticModeAdjustsFirstAndTheBarRunsToEightyThenToAHundred)
{
    RequestScript automatic{{}, {0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}};
    automatic.autoValues = std::array<double, 9>{0.75, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.45, 0.55};
    scripted.Script(Request::kRequestAutoSettings, automatic);
    StartBatch({Source("AUTO.K7R")}, 0, 1);
    ASSERT_TRUE(RunToEnd());
    const std::vector<int> types = pool.Types();
    // The entry's properties and thumbnail, then one record: type 7, then 6.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[types.size() - 2], Request::kRequestAutoSettings);
    EXPECT_EQ(types.back(), Request::kRequestSave);
    EXPECT_EQ(pool.TakenRequests().back().settingMode, Request::kSettingModeAuto);
    std::vector<double> adjusting, saving;
    for (const auto& [type, value] : pool.Progress())
        if (type == Request::kRequestAutoSettings)
            adjusting.push_back(value);
        else if (type == Request::kRequestSave)
            saving.push_back(value);
    ASSERT_FALSE(adjusting.empty());
    ASSERT_FALSE(saving.empty());
    for (double v : adjusting)
        EXPECT_LE(v, 80.0);
    EXPECT_DOUBLE_EQ(adjusting.back(), 40.0);
    for (double v : saving)
        EXPECT_GE(v, 80.0);
    EXPECT_DOUBLE_EQ(saving.back(), 90.0);
    EXPECT_DOUBLE_EQ(Road().saveRequest().m_fExposure, 0.75);
    EXPECT_DOUBLE_EQ(Road().saveRequest().m_fLumaNoise, 0.55);
    EXPECT_DOUBLE_EQ(Road().bars.back(), 0.0);
    EXPECT_NE(std::find(Road().bars.begin(), Road().bars.end(), 100.0), Road().bars.end());
}

TEST_F(ImageSavingRoadTest, OtherModesRunTheBarFromZeroAndGivenAutomaticSettingsFromEighty)
{
    StartBatch({Source("PLAIN.K7R")}, 0, 0);
    ASSERT_TRUE(RunToEnd());
    std::vector<double> saving;
    for (const auto& [type, value] : pool.Progress())
        if (type == Request::kRequestSave)
            saving.push_back(value);
    EXPECT_EQ(saving, (std::vector<double>{0.0, 25.0, 50.0}));

    road.reset();
    notes.completed = 0;
    pool.Watch(nullptr);
    lvtest::NotingPool given(scripted);
    ImageSavingRoad::SetPoolFunction([&given] { return &given; });
    FIPSettings settings;
    NotingSavingRoad& r = Road();
    given.Watch(&r);
    r.setSaveImageList({Source("GIVEN.K7R")});
    r.setOutputFilePath(Out("GIVEN.jpg"));
    r.setAdjustMode(1);
    r.setAdjustSettings(&settings);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    const std::vector<int> types = given.Types();
    EXPECT_EQ(std::count(types.begin(), types.end(), int(Request::kRequestAutoSettings)), 0);
    std::vector<double> values;
    for (const auto& [type, value] : given.Progress())
        if (type == Request::kRequestSave)
            values.push_back(value);
    EXPECT_EQ(values, (std::vector<double>{80.0, 85.0, 90.0}));
}

TEST_F(ImageSavingRoadTest, AFailedAutomaticAdjustmentShowsTheSheetAndSkipsTheFile)
{
    RequestScript failing{{}, {}, FAsync::kStateFailed, FAsync::kErrDataNotAvailable, u"no data", {}, {}, {}};
    scripted.Script(Request::kRequestAutoSettings, failing);
    lvtest::DebugCapture debug;
    StartBatch({Source("BAD.K7R"), Source("GOOD.K7R")}, 0, 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(debug.LinesStartingWith("[ImageSavingWindowController getAutoAdjustmentSettings:]: IPManager returned 3 (no data)").size(),
              2u);
    const auto seen = alerts.Alerts();
    // Two sheets, then the run's summary.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].sheet);
    EXPECT_EQ(seen[0].request.message, u"\u201CBAD.K7R\u201D could not be processed.");
    const std::u16string undevelopable = FLocalizedString::Get("ErrorRawNotDevelopable");
    EXPECT_EQ(seen[0].request.informative, undevelopable);
    EXPECT_FALSE(seen[2].sheet);
    EXPECT_EQ(seen[2].request.message, FLocalizedString::Get("SaveFailedTitle"));
    EXPECT_EQ(seen[2].request.informative, u"BAD.K7R: " + undevelopable + u"\nGOOD.K7R: " + undevelopable);
    EXPECT_FALSE(lvtest::Exists(Out("BAD.jpg")));
}

TEST_F(ImageSavingRoadTest, AFailedPropertiesReadShowsTheSheetAndSavesWithDefaults)
{
    RequestScript failing{{}, {}, FAsync::kStateFailed, FAsync::kErrFileReadError, u"unreadable", {}, {}, {}};
    scripted.Script(Request::kRequestProperties, failing);
    lvtest::DebugCapture debug;
    const std::string source = Source("P.K7R");
    NotingSavingRoad& r = Road();
    r.setSaveImageList({source});
    r.setOUtputDirPath(folder.Path() + "/out");
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(debug.LinesStartingWith("[ImageSavingWindowController startSaveAFile] getting property: IPManager returned 8").size(),
              1u);
    ASSERT_EQ(alerts.Count(), 1u) << "the sheet only: the file is saved";
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("ErrorFileUnreadable"));
    EXPECT_DOUBLE_EQ(r.saveRequest().m_fChromaNoise, 0.5);
    EXPECT_DOUBLE_EQ(r.saveRequest().m_cfColorAdjust.G, 1.0);
    EXPECT_TRUE(lvtest::Exists(Out("P.jpg")));
}

TEST_F(ImageSavingRoadTest, TheSettingsGoIntoTheRawFileBeforeTheSave)
{
    ScriptSource(64, 48, {{u"rpColorAdjust", u"12M+29Y"}, {u"rpChromaNoise", u"0.3"}, {u"rpLumaNoise", u"0.7"}});
    NotingSavingRoad& r = Road();
    r.setSaveImageList({Source("W.K7R")});
    r.setOUtputDirPath(folder.Path() + "/out");
    r.setNeedSaveSettings(true);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    const auto taken = pool.TakenRequests();
    std::vector<int> types;
    for (const auto& t : taken)
        types.push_back(t.type);
    // Entry (1, 2), whose properties give the settings, the write (9), the
    // save (6): the file's properties are read once.
    EXPECT_EQ(types, (std::vector<int>{1, 2, 9, 6}));
    const auto& write = taken[2];
    EXPECT_EQ(write.keys, (std::vector<std::string>{"rpExposureCompensation", "rpContrast", "rpShadow", "rpHighlight",
                                                    "rpSharpness", "rpSaturation", "rpFillFlash", "rpChromaNoise",
                                                    "rpLumaNoise", "rpColorAdjust"}));
    EXPECT_EQ(write.values[7], "0.3000");
    EXPECT_EQ(write.values[8], "0.7000");
    EXPECT_EQ(write.values[9], "12M+29Y");
    EXPECT_TRUE(r.lockCalls.empty()) << "an unlocked file is not unlocked";
}

TEST_F(ImageSavingRoadTest, ALockedFileIsUnlockedForTheWriteAndAFailedWriteStillSaves)
{
    scripted.Script(Request::kRequestModify,
                    RequestScript{{}, {}, FAsync::kStateFailed, FAsync::kErrFileLocked, u"locked", {}, {}, {}});
    const std::string source = Source("L.K7R");
    ASSERT_EQ(chmod(source.c_str(), 0444), 0);
    NotingSavingRoad& r = Road();
    r.setSaveImageList({source});
    r.setOUtputDirPath(folder.Path() + "/out");
    r.setNeedSaveSettings(true);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(r.lockCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(pool.Types().back(), Request::kRequestSave);
    EXPECT_TRUE(lvtest::Exists(Out("L.jpg")));
    EXPECT_TRUE(r.failedFiles().empty()) << "the write's result is not the save's";
    EXPECT_EQ(alerts.Count(), 0u);
}

// After an automatic adjustment the settings go into the raw file as well,
// the file unlocked for the write as the entry found it, without reading its
// properties again.
TEST_F(ImageSavingRoadTest, AutomaticSettingsGoIntoALockedRawFileWithOnePropertiesRead)
{
    scripted.Script(Request::kRequestAutoSettings, RequestScript{{}, {0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}});
    const std::string source = Source("LA.K7R");
    ASSERT_EQ(chmod(source.c_str(), 0444), 0);
    NotingSavingRoad& r = Road();
    r.setSaveImageList({source});
    r.setOUtputDirPath(folder.Path() + "/out");
    r.setAdjustMode(1);
    r.setNeedSaveSettings(true);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    // Entry (1, 2), the adjustment (7), the write (9), the save (6).
    EXPECT_EQ(pool.Types(), (std::vector<int>{1, 2, 7, 9, 6}));
    EXPECT_EQ(r.lockCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(lvtest::Exists(Out("LA.jpg")));
}

TEST_F(ImageSavingRoadTest, AWorkerWaitsForTheSlotAndCancelStillSaves)
{
    Request other;
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    mainWindow.setCurIPReq(&other);
    StartBatch({Source("SLOT.K7R")});
    // The worker stands in the slot's line while the other request works.
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return mainWindow.requestSlot().Waiting() == 1; }));
    EXPECT_TRUE(Road()._aFileSaving.load());
    EXPECT_EQ(pool.Types(), (std::vector<int>{1, 2})) << "the entry's reads only: nothing is submitted while it waits";
    Road().canceled(nullptr);
    EXPECT_EQ(Road().closes, 1);
    EXPECT_FALSE(Road().saveRequest().m_Async.m_bCancel.load()) << "a waiting request is not cancelled";
    // The other caller's end wakes the worker: no pause is counted out.
    other.m_Async.m_eState.store(FAsync::kStateDone);
    ASSERT_TRUE(RunToEnd());
    clock.Advance(1.0);
    EXPECT_EQ(notes.completed, 1);
    EXPECT_EQ(mainWindow.requestSlot().Waiting(), 0u);
    EXPECT_TRUE(lvtest::Exists(Out("SLOT.jpg"))) << "the file is still saved";
    EXPECT_EQ(mainWindow.curIPReq(), &Road().saveRequest());
    road.reset();
    EXPECT_EQ(mainWindow.curIPReq(), nullptr) << "the slot is cleared when the road goes";
}

// An engine that writes the first half of every output into the file it was
// given and then works on until it is cancelled.
class HalfWritingManager : public lvtest::ScriptedManager
{
public:
    explicit HalfWritingManager(std::string folder) : m_folder(std::move(folder)) {}
    void Request(FIPManagerRequest* r) override
    {
        lvtest::ScriptedManager::Request(r);
        if (r == nullptr || r->m_eType != FIPManagerRequest::kRequestSave)
            return;
        // The road's temporary output is the one hidden file of the folder.
        for (const std::string& name : lvtest::ListNames(m_folder))
            if (name[0] == '.')
                lvtest::WriteFile(m_folder + "/" + name, "half a picture");
        m_saving.store(true);
    }
    void Idle() override
    {
        FIPManagerRequest* r = Current();
        if (r != nullptr && r->m_eType == FIPManagerRequest::kRequestSave && !r->m_Async.m_bCancel.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        lvtest::ScriptedManager::Idle();
    }
    std::atomic<bool> m_saving{false};

private:
    std::string m_folder;
};

// Stopping a run as the program ends: whether the worker is writing a file
// or still waiting for the request slot, no output is left half written, the
// outputs saved before stay, and nothing is reported.
TEST_F(ImageSavingRoadTest, StoppingARunLeavesNoFileHalfWritten)
{
    for (const bool waitingForSlot : {false, true})
    {
        SCOPED_TRACE(waitingForSlot ? "waiting for the slot" : "writing");
        road.reset();
        for (const std::string& name : lvtest::ListNames(folder.Path() + "/out"))
            unlink(Out(name).c_str());
        HalfWritingManager engine(folder.Path() + "/out");
        ImageSavingRoad::SetPoolFunction([&] { return &engine; });
        ScriptSourceOn(engine, 160, 120);
        lvtest::WriteFile(Out("S2.jpg"), "old picture");
        lvtest::AlertResponder answers;
        answers.Answer(ImageSavingRoad::kOverwriteYes);
        Request other;
        other.m_Async.m_eState.store(FAsync::kStateWorking);
        if (waitingForSlot)
            mainWindow.setCurIPReq(&other);
        StartBatch({Source("S2.K7R"), Source("S3.K7R")});
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] {
            return waitingForSlot ? mainWindow.requestSlot().Waiting() == 1 : engine.m_saving.load();
        }));
        ASSERT_TRUE(Road().isRunning());
        ASSERT_TRUE(Road()._aFileSaving.load()) << "a file is in hand";
        const int closes = Road().closes;
        Road().stopRun();
        EXPECT_FALSE(Road().isRunning());
        EXPECT_FALSE(Road()._aFileSaving.load());
        EXPECT_EQ(Road().closes, closes + 1) << "the window closes";
        EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), std::vector<std::string>{"S2.jpg"})
            << "no temporary file and no second output";
        EXPECT_EQ(lvtest::ReadFile(Out("S2.jpg")), "old picture");
        clock.Advance(2.0);
        EXPECT_EQ(notes.completed, 0) << "a stopped run announces no end";
        EXPECT_EQ(answers.Count(), 1u) << "only the overwrite question, no summary";
        EXPECT_EQ(clock.Clock().TimerCount(), 0u);
        mainWindow.setCurIPReq(nullptr);
        road.reset();
        ImageSavingRoad::SetPoolFunction([this] { return &pool; });
    }
}

TEST_F(ImageSavingRoadTest, AFailedSaveKeepsTheOldOutputAndTheSummaryNamesItAndTheJPEGSource)
{
    RequestScript failing{{}, {0.5}, FAsync::kStateFailed, FAsync::kErrFileWriteError, u"disk", {}, {}, {}};
    scripted.Script(Request::kRequestSave, failing);
    lvtest::WriteFile(Out("OLD.jpg"), "old picture");
    lvtest::AlertResponder answers;
    answers.Answer(ImageSavingRoad::kOverwriteYes);
    const std::string jpeg = Source("photo.jpg");
    StartBatch({Source("OLD.K7R"), jpeg});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(lvtest::ReadFile(Out("OLD.jpg")), "old picture");
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), (std::vector<std::string>{"OLD.jpg"})) << "no temporary file";
    EXPECT_EQ(Road().failedFiles(), (std::vector<std::string>{"OLD.K7R", "photo.jpg"}));
    const auto seen = answers.Alerts();
    ASSERT_EQ(seen.size(), 2u);
    // Each file with its reason.
    EXPECT_EQ(seen[1].request.message, FLocalizedString::Get("SaveFailedTitle"));
    EXPECT_EQ(seen[1].request.informative, u"OLD.K7R: " + FLocalizedString::Get("ErrorFileUnwritable") +
                                               u"\nphoto.jpg: " + FLocalizedString::Get("ErrorFileUnreadable"));
    EXPECT_EQ(seen[1].request.buttons, (std::vector<std::u16string>{FLocalizedString::Get("OK")}));
}

// A write the engine's writer was refused says why by its errno: the file is
// named with the reason, or a reason that dooms every later file stops the
// run; never an error of the program's own, and never saved.
TEST_F(ImageSavingRoadTest, AWriteTheEngineWasRefusedSaysWhy)
{
    const struct
    {
        int error;
        FAsync::ErrorCode code;
        std::u16string message;
        std::u16string informative;
    } cases[] = {
        {EIO, FAsync::kErrFileWriteError, FLocalizedString::Get("SaveFailedTitle"),
         u"W1.K7R: " + FLocalizedString::Get("ErrorFileUnwritable") + u"\nW2.K7R: " +
             FLocalizedString::Get("ErrorFileUnwritable")},
        {ENAMETOOLONG, FAsync::kErrFileWriteError, FLocalizedString::Get("SaveFailedTitle"),
         u"W1.K7R: " + FLocalizedString::Get("ErrorNameUnusable") + u"\nW2.K7R: " +
             FLocalizedString::Get("ErrorNameUnusable")},
        {EROFS, FAsync::kErrFileWriteError,
         u"The folder \u201Cout\u201D cannot be written to: 0 of 2 pictures were saved.",
         FLocalizedString::Get("SaveStoppedFolderAdvice")},
        {EDQUOT, FAsync::kErrDiskFull, u"The disk is full: 0 of 2 pictures were saved.",
         FLocalizedString::Get("SaveStoppedDiskFullAdvice")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        road.reset();
        notes.completed = 0;
        RequestScript refused{{}, {0.5}, FAsync::kStateFailed, c.code, u"refused", {}, {}, {}};
        refused.writeErrno = c.error;
        scripted.Script(Request::kRequestSave, refused);
        lvtest::AlertResponder summary;
        StartBatch({Source("W1.K7R"), Source("W2.K7R")});
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(Road().savedCount(), 0);
        EXPECT_TRUE(lvtest::ListNames(folder.Path() + "/out").empty()) << "no output, no temporary file";
        ASSERT_EQ(summary.Count(), 1u);
        EXPECT_EQ(summary.Alerts()[0].request.message, c.message);
        EXPECT_EQ(summary.Alerts()[0].request.informative, c.informative);
    }
}

// What dooms every later file stops the run, and the alert says how many
// pictures were saved: a full disk (found by the engine, or by the sync of
// the output) or an output folder that no longer takes files. The tests run
// as root, so the refusals are injected.
TEST_F(ImageSavingRoadTest, AFullDiskOrAFolderThatRefusesStopsTheRunWithTheCount)
{
    using Op = FPlatformFileOps::Operation;
    struct Case
    {
        const char* name;
        bool engineFindsItFull;
        Op fault;
        int error;
        std::u16string message;
        std::u16string advice;
        int saved;
    };
    const Case cases[] = {
        {"the engine finds the disk full", true, Op::kSync, 0, u"The disk is full: 0 of 5 pictures were saved.",
         FLocalizedString::Get("SaveStoppedDiskFullAdvice"), 0},
        {"no room to sync the third output", false, Op::kSync, ENOSPC,
         u"The disk is full: 2 of 5 pictures were saved.", FLocalizedString::Get("SaveStoppedDiskFullAdvice"), 2},
        {"the folder refuses the third file", false, Op::kCreate, EACCES,
         u"The folder \u201Cout\u201D cannot be written to: 2 of 5 pictures were saved.",
         FLocalizedString::Get("SaveStoppedFolderAdvice"), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        road.reset();
        notes.completed = 0;
        for (const std::string& name : lvtest::ListNames(folder.Path() + "/out"))
            unlink(Out(name).c_str());
        scripted.Script(Request::kRequestSave,
                        c.engineFindsItFull
                            ? RequestScript{{}, {0.5}, FAsync::kStateFailed, FAsync::kErrDiskFull, u"full", {}, {}, {}}
                            : RequestScript{{}, {0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}});
        // The third file meets the refusal: the disk fills up, or the
        // folder stops taking files, once two outputs are in place.
        const std::string second = Out("F2.jpg");
        FPlatformFileOps::ScopedFaultForTesting fault([&](Op op, const std::string&) {
            return op == c.fault && lvtest::Exists(second) ? c.error : 0;
        });
        const auto saves = [this] {
            const std::vector<int> types = pool.Types();
            return std::count(types.begin(), types.end(), int(Request::kRequestSave));
        };
        const auto savesBefore = saves();
        lvtest::AlertResponder summary;
        std::vector<std::string> paths;
        for (int i = 1; i <= 5; ++i)
            paths.push_back(Source("F" + std::to_string(i) + ".K7R"));
        StartBatch(paths);
        ASSERT_TRUE(RunToEnd());
        clock.Advance(1.0);
        EXPECT_EQ(notes.completed, 1);
        EXPECT_EQ(Road().savedCount(), c.saved);
        EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out").size(), static_cast<std::size_t>(c.saved))
            << "no temporary file, no later output";
        EXPECT_EQ(saves() - savesBefore, c.fault == Op::kCreate ? c.saved : c.saved + 1)
            << "no save after the one that met the refusal";
        EXPECT_TRUE(Road().failedFiles().empty()) << "the stop is said once, not per file";
        EXPECT_GE(Road().closes, 1);
        ASSERT_EQ(summary.Count(), 1u);
        EXPECT_EQ(summary.Alerts()[0].request.message, c.message);
        EXPECT_EQ(summary.Alerts()[0].request.informative, c.advice);
        EXPECT_FALSE(summary.Alerts()[0].sheet);
    }
}

// A folder that takes no file is refused before the run: nothing is asked
// of the engine, nothing announced, and the alert names the folder.
TEST_F(ImageSavingRoadTest, AFolderThatCannotBeWrittenToIsRefusedBeforeTheRun)
{
    using Op = FPlatformFileOps::Operation;
    const std::string out = folder.Path() + "/out";
    FPlatformFileOps::ScopedFaultForTesting fault(
        [&](Op op, const std::string& path) { return op == Op::kCreate && path.rfind(out, 0) == 0 ? EROFS : 0; });
    StartBatch({Source("R1.K7R"), Source("R2.K7R"), Source("R3.K7R")});
    clock.Advance(2.0);
    EXPECT_FALSE(Road().isRunning());
    EXPECT_EQ(notes.started, 0);
    EXPECT_EQ(notes.completed, 0);
    EXPECT_TRUE(pool.Types().empty()) << "nothing was asked of the engine";
    EXPECT_TRUE(lvtest::ListNames(out).empty());
    EXPECT_EQ(Road().closes, 1) << "the window goes";
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.message,
              u"The folder \u201Cout\u201D cannot be written to: 0 of 3 pictures were saved.");
    EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("SaveStoppedFolderAdvice"));

    // A folder that is gone says so.
    road.reset();
    alerts.Clear();
    NotingSavingRoad& r = Road();
    r.setSaveImageList({Source("R1.K7R")});
    r.setOUtputDirPath(folder.Path() + "/gone");
    r.startSavingAsync();
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.message, u"The folder \u201Cgone\u201D is no longer there: the picture was not saved.");
}

// The engine's output reaches its place through the one safe replacement: a
// save that ended done but whose file cannot be synced or renamed over the
// old output is a failed save, with the old output whole and nothing beside.
class ImageSavingReplacementTest : public ImageSavingRoadTest,
                                   public ::testing::WithParamInterface<FPlatformFileOps::Operation>
{
};

TEST_P(ImageSavingReplacementTest, AnOutputThatCannotBeSyncedOrPutInPlaceKeepsTheOldOne)
{
    using Op = FPlatformFileOps::Operation;
    const Op step = GetParam();
    RequestScript done;
    done.progress = {0.5};
    scripted.Script(Request::kRequestSave, done);
    lvtest::WriteFile(Out("OLD.jpg"), "old picture");
    lvtest::AlertResponder answers;
    answers.Answer(ImageSavingRoad::kOverwriteYes);
    FPlatformFileOps::ScopedFaultForTesting fault([step](Op op, const std::string&) { return op == step ? EIO : 0; });
    StartBatch({Source("OLD.K7R")});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(lvtest::ReadFile(Out("OLD.jpg")), "old picture");
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), (std::vector<std::string>{"OLD.jpg"})) << "no temporary file";
    EXPECT_EQ(Road().failedFiles(), (std::vector<std::string>{"OLD.K7R"}));
}

INSTANTIATE_TEST_SUITE_P(SyncAndRename, ImageSavingReplacementTest,
                         ::testing::Values(FPlatformFileOps::Operation::kSync, FPlatformFileOps::Operation::kReplace));

TEST_F(ImageSavingRoadTest, ALongPathReachesTheRequestWhole)
{
    std::string deep = folder.Path();
    while (deep.size() < 620)
    {
        deep += "/" + std::string(120, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string source = deep + "/LONG.K7R";
    lvtest::WriteFile(source, "raw");
    NotingSavingRoad& r = Road();
    r.setSaveImageList({source});
    r.setOUtputDirPath(deep);
    r.startSavingAsync();
    ASSERT_TRUE(RunToEnd());
    EXPECT_GT(r.saveRequest().m_usURL.GetLength(), 600u);
    EXPECT_EQ(lvtest::DiskURL(source).GetLength(), r.saveRequest().m_usURL.GetLength());
    EXPECT_TRUE(lvtest::Exists(deep + "/LONG.jpg"));
}

// A pool that serves a save and the reading of a file side by side, as the
// process's pool does with its managers: saves go to one scripted manager,
// every other request to another. It notes each request's type, file and
// whether the test's thread (the main thread) made it. A test may hold a
// save in work (holdSave) and see each save as it is taken (onSave).
class SideBySidePool : public FIPManager
{
public:
    struct Taken
    {
        int type = 0;
        std::string file;
        bool onMainThread = false;
    };
    explicit SideBySidePool(std::thread::id mainThread) : m_mainThread(mainThread) {}
    bool IsBusy() override { return false; }
    void Idle() override
    {
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const FIPManagerRequest* save = saving.Current();
            held = save != nullptr && !save->m_Async.m_bCancel.load() && holdSave && holdSave(FileOf(*save));
            if (!held)
                saving.Idle();
            reading.Idle();
        }
        if (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Request(FIPManagerRequest* r) override
    {
        if (r == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string file = FileOf(*r);
        m_taken.push_back({r->m_eType, file, std::this_thread::get_id() == m_mainThread});
        if (r->m_eType == FIPManagerRequest::kRequestSave && onSave)
            onSave(file);
        (r->m_eType == FIPManagerRequest::kRequestSave ? saving : reading).Request(r);
    }
    static std::string FileOf(const FIPManagerRequest& r)
    {
        const std::string url = r.m_usURL.GetLength() > 0 ? r.m_usURL.GetASCIIString() : "";
        return url.substr(url.find_last_of('/') + 1);
    }
    std::vector<Taken> TakenRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    lvtest::ScriptedManager saving;
    lvtest::ScriptedManager reading;
    // Set before the run: a save of the named source stays in work while
    // this answers true (and it is not cancelled); called with each save's
    // source as it is taken.
    std::function<bool(const std::string& file)> holdSave;
    std::function<void(const std::string& file)> onSave;

private:
    std::thread::id m_mainThread;
    std::mutex m_mutex;
    std::vector<Taken> m_taken;
};

// While a raw file saves, the next file's properties and thumbnail are read
// beside the save, off the main thread, and its settings are taken from the
// properties read there: the main thread reads only the first file.
TEST_F(ImageSavingRoadTest, TheNextFilesFactsAreReadBesideTheSaveNotOnTheMainThread)
{
    SideBySidePool sideBySide(std::this_thread::get_id());
    ScriptSourceOn(sideBySide.reading, 160, 120, {{u"rpExposureCompensation", u"0.5"}});
    sideBySide.saving.Script(Request::kRequestSave, RequestScript{{}, {0.25, 0.5, 0.75}, FAsync::kStateDone, {}, {}, {}, {}, {}});
    road.reset();
    ImageSavingRoad::SetPoolFunction([&] { return &sideBySide; });
    StartBatch({Source("N1.K7R"), Source("N2.K7R"), Source("N3.K7R")});
    const bool ended = RunToEnd();
    const double exposure = Road().saveRequest().m_fExposure;
    road.reset();
    ImageSavingRoad::SetPoolFunction([this] { return &pool; });
    ASSERT_TRUE(ended);

    std::map<std::string, std::vector<std::pair<int, bool>>> byFile;
    for (const SideBySidePool::Taken& taken : sideBySide.TakenRequests())
        byFile[taken.file].emplace_back(taken.type, taken.onMainThread);
    for (const char* file : {"N1.K7R", "N2.K7R", "N3.K7R"})
    {
        SCOPED_TRACE(file);
        const bool first = std::string(file) == "N1.K7R";
        int reads = 0;
        for (const auto& [type, onMain] : byFile[file])
        {
            if (type == Request::kRequestSave)
            {
                EXPECT_FALSE(onMain) << "the save runs on its worker";
                continue;
            }
            ++reads;
            EXPECT_EQ(onMain, first) << "request of type " << type;
        }
        // The entry's properties, which give the settings too, and its
        // thumbnail.
        EXPECT_EQ(reads, 2);
    }
    EXPECT_DOUBLE_EQ(exposure, 0.5) << "the last file's settings, from the properties read ahead";
    for (const char* name : {"N1.jpg", "N2.jpg", "N3.jpg"})
        EXPECT_TRUE(lvtest::Exists(Out(name))) << name;
}

// Answers each alert with what `answer` gives.
class AnsweringPresenter : public FAlert::Presenter
{
public:
    explicit AnsweringPresenter(std::function<int(const FAlert::Request&)> answer) : m_answer(std::move(answer)) {}
    int Run(const FAlert::Request& request) override { return m_answer(request); }

private:
    std::function<int(const FAlert::Request&)> m_answer;
};

// The temporary outputs of an output folder: its hidden files.
std::size_t TemporaryFiles(const std::string& folder)
{
    std::size_t count = 0;
    for (const std::string& name : lvtest::ListNames(folder))
        count += name[0] == '.';
    return count;
}

// A run on the side-by-side pool in which each save but the last stays in
// work until the next file's temporary output is made beside it (or half a
// second has passed, for a file that is not set up ahead), so that the
// files after the first are set up while the one before saves.
class ImageSavingAheadTest : public ImageSavingRoadTest
{
protected:
    void SetUp() override
    {
        ImageSavingRoadTest::SetUp();
        road.reset();
        ScriptSourceOn(sideBySide.reading, 160, 120);
        sideBySide.saving.Script(Request::kRequestSave, Done());
        sideBySide.onSave = [this](const std::string&) { saveTaken = std::chrono::steady_clock::now(); };
        sideBySide.holdSave = [this](const std::string& file) {
            return file != last && TemporaryFiles(folder.Path() + "/out") < 2 &&
                   std::chrono::steady_clock::now() - saveTaken < std::chrono::milliseconds(500);
        };
        ImageSavingRoad::SetPoolFunction([this] { return &sideBySide; });
    }
    void TearDown() override
    {
        road.reset();
        ImageSavingRoadTest::TearDown();
    }
    static RequestScript Done() { return RequestScript{{}, {0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}}; }
    // F1.K7R to F<count>.K7R.
    std::vector<std::string> Sources(int count)
    {
        std::vector<std::string> paths;
        for (int i = 1; i <= count; ++i)
            paths.push_back(Source("F" + std::to_string(i) + ".K7R"));
        last = "F" + std::to_string(count) + ".K7R";
        return paths;
    }
    std::size_t Saves()
    {
        std::size_t saves = 0;
        for (const SideBySidePool::Taken& taken : sideBySide.TakenRequests())
            saves += taken.type == Request::kRequestSave;
        return saves;
    }

    SideBySidePool sideBySide{std::this_thread::get_id()};
    std::string last;
    // When the save in work was taken (under the pool's lock).
    std::chrono::steady_clock::time_point saveTaken;
};

// The file set up ahead starts as soon as the one before it is in place,
// without waiting for a turn of the main loop, and the window follows in
// order.
TEST_F(ImageSavingAheadTest, TheFileSetUpAheadStartsWithoutATurnOfTheMainLoop)
{
    std::atomic<bool> release{false};
    sideBySide.holdSave = [&](const std::string& file) {
        return file == "F1.K7R" && (!release.load() || TemporaryFiles(folder.Path() + "/out") < 2);
    };
    StartBatch(Sources(3));
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return TemporaryFiles(folder.Path() + "/out") == 2; }));
    EXPECT_EQ(Saves(), 1u);
    // The main loop stands still from here: F2's save starts on its own.
    release.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Saves() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Saves(), 2u);
    EXPECT_TRUE(lvtest::Exists(Out("F1.jpg")));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Road().indexTexts, (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3", ""}));
    EXPECT_EQ(Road().entries, (std::vector<std::string>{"F1.K7R", "F2.K7R", "F3.K7R", ""}));
    for (std::size_t i = 1; i < Road().bars.size(); ++i)
        if (Road().bars[i] != 0.0)
            EXPECT_GE(Road().bars[i], Road().bars[i - 1]) << "the bar never goes back within the run";
    EXPECT_EQ(Road().savedCount(), 3);
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), (std::vector<std::string>{"F1.jpg", "F2.jpg", "F3.jpg"}));
    EXPECT_EQ(alerts.Count(), 0u);
}

// Files set up ahead within the hold of the thumbnail shown keep it shown
// and have no thumbnail read; the first set up once the hold has passed
// shows its own. The file numbers follow every file.
TEST_F(ImageSavingAheadTest, FilesSetUpWithinTheHoldKeepTheThumbnailShown)
{
    ImageSavingRoad::SetThumbnailHold(ImageSavingRoad::kThumbnailHold);
    std::atomic<bool> release{false};
    const auto base = sideBySide.holdSave;
    sideBySide.holdSave = [&](const std::string& file) { return (file == "F1.K7R" && !release.load()) || base(file); };
    StartBatch(Sources(3));
    clock.Advance(ImageSavingRoad::kStartDelay);
    // F2 is set up beside F1's save with the clock standing still.
    const auto turnUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until)
        {
            clock.Advance(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(turnUntil([&] { return TemporaryFiles(folder.Path() + "/out") == 2; }));
    // F3 is read once F2's save starts, the hold past.
    clock.Advance(ImageSavingRoad::kThumbnailHold);
    release.store(true);
    ASSERT_TRUE(turnUntil([&] { return notes.completed > 0; }));
    EXPECT_EQ(Road().indexTexts, (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3", ""}));
    EXPECT_EQ(Road().entries, (std::vector<std::string>{"F1.K7R", "F3.K7R", ""}));
    std::vector<std::string> thumbnails;
    for (const SideBySidePool::Taken& taken : sideBySide.TakenRequests())
        if (taken.type == Request::kRequestPreview)
            thumbnails.push_back(taken.file);
    EXPECT_EQ(thumbnails, (std::vector<std::string>{"F1.K7R", "F3.K7R"}));
    EXPECT_EQ(Road().savedCount(), 3);
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), (std::vector<std::string>{"F1.jpg", "F2.jpg", "F3.jpg"}));
}

// The overwrite question is asked at the turn of the file it concerns, once
// the files before it are saved and with the window showing that file: also
// for an output that a file before it in the run made.
TEST_F(ImageSavingAheadTest, TheOverwriteQuestionWaitsForTheFileItConcerns)
{
    // Whatever the thumbnails' hold, the file asked about shows its own.
    ImageSavingRoad::SetThumbnailHold(ImageSavingRoad::kThumbnailHold);
    struct Asked
    {
        std::string shown;
        std::string entry;
        std::vector<std::string> outputs;
    };
    std::vector<Asked> asked;
    lvtest::ScopedAlertPresenter presenter(std::make_shared<AnsweringPresenter>([&](const FAlert::Request&) {
        asked.push_back({Road().indexTexts.back(), Road().entries.back(), lvtest::ListNames(folder.Path() + "/out")});
        return int(ImageSavingRoad::kOverwriteYes);
    }));
    // F2 comes twice, from two folders: the second is asked about the
    // output the first made. F4's output is there before the run.
    std::vector<std::string> paths = Sources(4);
    mkdir((folder.Path() + "/other").c_str(), 0755);
    lvtest::WriteFile(folder.Path() + "/other/F2.K7R", "raw");
    paths[2] = folder.Path() + "/other/F2.K7R";
    lvtest::WriteFile(Out("F4.jpg"), "old picture");
    StartBatch(paths);
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].shown, "3 / 4");
    EXPECT_EQ(asked[0].entry, "F2.K7R");
    EXPECT_EQ(asked[0].outputs, (std::vector<std::string>{"F1.jpg", "F2.jpg", "F4.jpg"}))
        << "the files before it are in place, and nothing is set up ahead of it";
    EXPECT_EQ(asked[1].shown, "4 / 4");
    EXPECT_EQ(asked[1].entry, "F4.K7R");
    EXPECT_EQ(Road().savedCount(), 4);
    EXPECT_NE(lvtest::ReadFile(Out("F4.jpg")), "old picture");
    EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), (std::vector<std::string>{"F1.jpg", "F2.jpg", "F4.jpg"}));
}

// A file that fails while the next one is set up stops the run or is named
// in the summary just as before: nothing after a stop is saved or reported,
// and the temporary output set up ahead goes.
TEST_F(ImageSavingAheadTest, AFailureWhileTheNextFileIsSetUpCountsInOrder)
{
    using Op = FPlatformFileOps::Operation;
    struct Case
    {
        const char* name;
        // F2's save ends with this errno; or its sync (kSync), or the folder
        // once F2 is in place (kCreate), meets it.
        int saveErrno;
        Op fault;
        int faultErrno;
        std::vector<std::string> outputs;
        std::u16string message;
        std::u16string informative;
    };
    const std::u16string unwritable = FLocalizedString::Get("ErrorFileUnwritable");
    const Case cases[] = {
        {"the engine finds the disk full", ENOSPC, Op::kRead, 0, {"F1.jpg"},
         u"The disk is full: 1 of 4 pictures was saved.", FLocalizedString::Get("SaveStoppedDiskFullAdvice")},
        {"no room to sync F2", 0, Op::kSync, ENOSPC, {"F1.jpg"}, u"The disk is full: 1 of 4 pictures was saved.",
         FLocalizedString::Get("SaveStoppedDiskFullAdvice")},
        {"the folder refuses F3", 0, Op::kCreate, EACCES, {"F1.jpg", "F2.jpg"},
         u"The folder \u201Cout\u201D cannot be written to: 2 of 4 pictures were saved.",
         FLocalizedString::Get("SaveStoppedFolderAdvice")},
        {"F2 cannot be written", EIO, Op::kRead, 0, {"F1.jpg", "F3.jpg", "F4.jpg"},
         FLocalizedString::Get("SaveFailedTitle"), u"F2.K7R: " + unwritable},
        {"F2 cannot be synced", 0, Op::kSync, EIO, {"F1.jpg", "F3.jpg", "F4.jpg"},
         FLocalizedString::Get("SaveFailedTitle"), u"F2.K7R: " + unwritable},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        road.reset();
        notes.completed = 0;
        for (const std::string& name : lvtest::ListNames(folder.Path() + "/out"))
            unlink(Out(name).c_str());
        sideBySide.onSave = [&](const std::string& file) {
            saveTaken = std::chrono::steady_clock::now();
            RequestScript script = Done();
            if (file == "F2.K7R" && c.saveErrno != 0)
            {
                script.endState = FAsync::kStateFailed;
                script.error = FAsync::kErrFileWriteError;
                script.writeErrno = c.saveErrno;
            }
            sideBySide.saving.Script(Request::kRequestSave, script);
        };
        const std::string second = Out("F2.jpg");
        FPlatformFileOps::ScopedFaultForTesting fault([&](Op op, const std::string& path) {
            if (op != c.fault || c.faultErrno == 0)
                return 0;
            return (op == Op::kSync ? path == second : lvtest::Exists(second)) ? c.faultErrno : 0;
        });
        lvtest::AlertResponder summary;
        StartBatch(Sources(4));
        ASSERT_TRUE(RunToEnd());
        clock.Advance(1.0);
        EXPECT_EQ(notes.completed, 1);
        EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out"), c.outputs) << "no temporary file is left";
        EXPECT_EQ(Road().savedCount(), static_cast<int>(c.outputs.size()));
        ASSERT_EQ(summary.Count(), 1u);
        EXPECT_EQ(summary.Alerts()[0].request.message, c.message);
        EXPECT_EQ(summary.Alerts()[0].request.informative, c.informative);
    }
}

// Cancel, or the program's end, while the next file is set up: no further
// save starts, and its temporary output goes with the one in hand.
TEST_F(ImageSavingAheadTest, CancelOrStopWhileTheNextFileIsSetUpLeavesNoTemporaryFile)
{
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "stopped" : "cancelled");
        road.reset();
        notes.completed = 0;
        for (const std::string& name : lvtest::ListNames(folder.Path() + "/out"))
            unlink(Out(name).c_str());
        sideBySide.holdSave = [](const std::string&) { return true; };
        const std::size_t savesBefore = Saves();
        StartBatch(Sources(3));
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return TemporaryFiles(folder.Path() + "/out") == 2; }));
        if (stop)
            Road().stopRun();
        else
            Road().canceled(nullptr);
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return !Road().isRunning(); }));
        clock.Advance(1.0);
        EXPECT_TRUE(lvtest::ListNames(folder.Path() + "/out").empty()) << "no output and no temporary file";
        EXPECT_EQ(Saves() - savesBefore, 1u) << "only the file in hand was saving";
        EXPECT_EQ(Road().savedCount(), 0);
        EXPECT_EQ(notes.completed, stop ? 0 : 1);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}
} // namespace
