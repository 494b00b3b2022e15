// The saving window: its creation hook, what it shows during a run and after
// it, Cancel, its error sheet, and whole saves of raw fixtures through the
// real manager pool, read back by outside tools.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "ColorCompensation.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FPropList.h"
#include "ImageSavingWindowController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "RawFileWrites.h"
#include "SingleThumbnailView.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/SavingRoadTestSupport.h"
#include "Support/ScriptedManager.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
using lvtest::RequestScript;
using Request = FIPManagerRequest;

// The real controller on a pool the test chooses.
class ImageSavingWindowTest : public ::testing::Test
{
protected:
    // The result of mkdir is ignored: if the out folder can't be made, a test learns of it only
    // when its output file is not found.
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        mkdir((folder.Path() + "/out").c_str(), 0755);
        // Every file shows its own thumbnail on the test's clock.
        m_previousHold = ImageSavingRoad::SetThumbnailHold(0.0);
    }
    void TearDown() override
    {
        // The controller goes first, while the pool function and the fixture members it may use
        // are still in place. The pool function captures this fixture, so it must be replaced
        // before the fixture itself is gone.
        saving.reset();
        ImageSavingRoad::SetThumbnailHold(m_previousHold);
        // Tests on the real pool never fill m_previousPool. Without the flag its
        // default-constructed value would be installed in place of the pool they ran on.
        if (m_poolSet)
            ImageSavingRoad::SetPoolFunction(std::move(m_previousPool));
    }
    // Call this at most once per test and before the batch starts. A second call would store this
    // fixture's own lambda as the previous pool, and TearDown would then leave it installed.
    void UseScriptedPool()
    {
        RequestScript props;
        props.imageProps = {{u"COLS", u"160"}, {u"ROWS", u"120"}};
        scripted.Script(Request::kRequestProperties, props);
        RequestScript preview;
        // Each call makes a new image, and 16 x 12 keeps the 4:3 shape of the 160 x 120 given as
        // properties above.
        preview.result = [](const Request&) -> FIPMImage* { return new lvtest::ScriptedImage(16, 12, 255, 0, 0); };
        scripted.Script(Request::kRequestPreview, preview);
        // The values are matched to RequestScript's fields by position, so a field added or moved
        // in that struct changes what this line means.
        scripted.Script(Request::kRequestSave, RequestScript{{}, {0.5}, FAsync::kStateDone, {}, {}, {}, {}, {}});
        m_previousPool = ImageSavingRoad::SetPoolFunction([this] { return &scripted; });
        m_poolSet = true;
    }
    // The content is just the word "raw", which will do for the scripted pool because its answers
    // are set in advance. Tests on the real engine write a generated fixture instead.
    std::string Source(const std::string& name)
    {
        const std::string path = folder.Path() + "/" + name;
        lvtest::WriteFile(path, "raw");
        return path;
    }
    // The controller is built on first use, so a test can choose its pool beforehand. After
    // saving.reset() the next call builds a new one and ties it to the same engine.
    ImageSavingWindowController& Saving()
    {
        if (!saving)
        {
            saving = ImageSavingWindowController::Make();
            saving->setSharedEngine(&mainWindow.engine);
        }
        return *saving;
    }
    // Everything is set before startSavingAsync, which only begins the run: the caller has to turn
    // the clock until notes.completed rises. Format 0 gives a .jpg and 2 a .tif, as the raw
    // fixture test checks.
    void StartBatch(const std::vector<std::string>& paths, int format = 0)
    {
        ImageSavingWindowController& s = Saving();
        s.setSaveImageList(paths);
        s.setSaveFormat(format);
        s.setOUtputDirPath(folder.Path() + "/out");
        s.setAdjustSettings(nullptr);
        s.setFilterValues(nullptr);
        s.showWindow();
        s.startSavingAsync();
    }
    QString Label() { return Saving()._imageIndexText->text(); }

    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::FakeMainWindow mainWindow;
    lvtest::ScriptedManager scripted;
    lvtest::SavingNotes notes;
    // Members are destroyed in reverse order, so the controller also goes before mainWindow, whose
    // engine it was given by address.
    std::unique_ptr<ImageSavingWindowController> saving;

private:
    ImageSavingRoad::PoolFunction m_previousPool;
    bool m_poolSet = false;
    double m_previousHold = 0.0;
};

TEST_F(ImageSavingWindowTest, MakeBuildsTheWindowAndAFactoryReplacesIt)
{
    UseScriptedPool();
    std::unique_ptr<ImageSavingWindowController> made = ImageSavingWindowController::Make();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isWindowLoaded());
    EXPECT_EQ(made->windowNibName(), "ImageSavingWindow");
    ASSERT_NE(made->_thumbnailView, nullptr);
    ASSERT_NE(made->_imageIndexText, nullptr);
    ASSERT_NE(made->_progressIndicator, nullptr);
    EXPECT_EQ(made->_progressIndicator->maximum(), 100);

    int calls = 0;
    // The factory holds a reference to the local calls, so it must be taken out before the test
    // returns. Only EXPECT checks follow, since a failing ASSERT would leave early with the
    // factory still installed.
    ImageSavingWindowController::Factory previous = ImageSavingWindowController::SetFactory([&calls] {
        ++calls;
        return std::make_unique<ImageSavingWindowController>();
    });
    EXPECT_FALSE(previous) << "the real controller by default";
    EXPECT_NE(ImageSavingWindowController::Make(), nullptr);
    EXPECT_EQ(calls, 1);
    // This puts the empty factory back and gets the counting one in return, which is why the
    // result must be true here and false above.
    EXPECT_TRUE(ImageSavingWindowController::SetFactory(std::move(previous)));
}

TEST_F(ImageSavingWindowTest, TheWindowShowsEachFileItsNumberAndProgressAndClosesAtTheEnd)
{
    UseScriptedPool();
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i)
        paths.push_back(Source("IMG_" + std::to_string(i) + ".K7R"));
    StartBatch(paths);
    EXPECT_TRUE(Saving().window()->isVisible());
    // The bar shows the run: while file k of 5 is in hand it stands between
    // (k - 1) and k fifths, and it never goes back. Every value the bar
    // takes is checked as it is set: files that save quickly may all pass
    // within one turn of the main loop.
    int lowest = 0;
    // With the label at "3 / 5", k is 3 and the bar must stand from 40 to 60. An empty label is
    // skipped, because the bar falls back to 0 once the run is over. The label therefore has to be
    // emptied before the bar is zeroed, or 0 would fail against the last file's lower bound of 80.
    const auto watchBar = [&] {
        const QString label = Label();
        const int value = Saving()._progressIndicator->value();
        if (!label.isEmpty())
        {
            const int k = label.section(QLatin1Char(' '), 0, 0).toInt();
            EXPECT_GE(value, (k - 1) * 20) << label.toStdString();
            EXPECT_LE(value, k * 20) << label.toStdString();
            EXPECT_GE(value, lowest) << label.toStdString();
            lowest = value;
        }
    };
    const QMetaObject::Connection watching =
        QObject::connect(Saving()._progressIndicator, &QProgressBar::valueChanged, [&](int) { watchBar(); });
    // Checking on each poll as well covers a label that moves on while the bar stays put, since
    // valueChanged is not sent then.
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] {
        watchBar();
        return Label() == QStringLiteral("2 / 5");
    }));
    EXPECT_EQ(Saving()._thumbnailView->fileName(), QStringLiteral("IMG_2.K7R"));
    EXPECT_TRUE(Saving()._thumbnailView->hasThumbnail());
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] {
        watchBar();
        return notes.completed > 0;
    }));
    QObject::disconnect(watching);
    // At this point lowest holds the last value seen with a label showing. Had the bar stopped at
    // 60, the range checks alone could have passed for the files before the fifth.
    EXPECT_GE(lowest, 80) << "the last file brings the bar to its end";
    EXPECT_FALSE(Saving().window()->isVisible());
    EXPECT_TRUE(Label().isEmpty());
    EXPECT_EQ(Saving()._progressIndicator->value(), 0);
    EXPECT_FALSE(Saving()._thumbnailView->hasThumbnail());
    EXPECT_TRUE(Saving()._thumbnailView->fileName().isEmpty());
    EXPECT_EQ(notes.completed, 1);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(ImageSavingWindowTest, CancelWhileWaitingForTheSlotClearsTheWindowAndTheFileIsStillSaved)
{
    UseScriptedPool();
    // This request stands in the main window's slot in the working state and is never run. It
    // holds up the save until its state is set to done further down.
    Request other;
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    mainWindow.setCurIPReq(&other);
    StartBatch({Source("WAIT.K7R")});
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return mainWindow.requestSlot().Waiting() == 1; }));
    EXPECT_EQ(Label(), QStringLiteral("1 / 1"));
    // No turn of the clock comes between the click and the checks, so the window has to be cleared
    // within the click itself.
    Saving()._cancelButton->click();
    EXPECT_FALSE(Saving().window()->isVisible());
    EXPECT_TRUE(Label().isEmpty());
    EXPECT_EQ(Saving()._progressIndicator->value(), 0);
    EXPECT_FALSE(Saving()._thumbnailView->hasThumbnail());
    other.m_Async.m_eState.store(FAsync::kStateDone);
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return notes.completed > 0; }));
    // The extra second gives a second completion note the chance to arrive, so the count of 1 also
    // rules out a late duplicate.
    clock.Advance(1.0);
    EXPECT_EQ(notes.completed, 1);
    EXPECT_TRUE(lvtest::Exists(folder.Path() + "/out/WAIT.jpg"));
}

TEST_F(ImageSavingWindowTest, TheErrorSheetBelongsToTheWindowAndSaysTheErrorInWords)
{
    UseScriptedPool();
    Saving().brenikAsyncAlertSheet(FAsync::kErrDiskFull);
    // The number 42 stands for an error without a text of its own, which has to fall back to the
    // unknown error message.
    Saving().brenikAsyncAlertSheet(42);
    const auto seen = alerts.Alerts();
    // This has to be an ASSERT, because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].sheet);
    EXPECT_EQ(seen[0].request.window, Saving().window());
    EXPECT_EQ(seen[0].request.style, FAlert::kWarningStyle);
    EXPECT_EQ(seen[0].request.message, FLocalizedString::Get("GeneralErrorMsg")) << "no file in hand";
    EXPECT_EQ(seen[0].request.informative, FLocalizedString::Get("ErrorDiskFull"));
    EXPECT_EQ(seen[0].request.buttons, (std::vector<std::u16string>{FLocalizedString::Get("OK")}));
    EXPECT_EQ(seen[1].request.informative, FLocalizedString::Get("ErrorUnknown"));
}

// --- The real engine ---

lvtest::K7RRecipe SmallRaw()
{
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::ByName("F-basic");
    recipe.rawSize = {lvtest::K7RRecipe::kMinRawSide, lvtest::K7RRecipe::kMinRawSide};
    // The JPEG and TIFF checks below expect 320 x 240 in the saved files, so a change of size here
    // has to be made there too.
    recipe.headerSize = {320, 240};
    recipe.previews = {{160, 120}, {320, 240}};
    return recipe;
}

// A raw file's properties as a fresh manager reads them from disk.
std::map<std::string, std::string> FileProps(const std::string& path, const std::vector<std::string>& keys)
{
    FICache* cache = FICache::Create();
    // The limit is read first so that it can be put back. Dropping it to zero in between is there
    // to push out cached entries, so that the answer reflects the file as it is now.
    const unsigned limit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(0);
    cache->SetCacheMaxSize(limit);
    FIPManager* manager = FIPManager::Create();
    Request request;
    request.m_usURL = lvtest::DiskURL(path);
    request.m_eType = Request::kRequestProperties;
    RawFileWrites::RunRequest(*manager, request);
    std::map<std::string, std::string> out;
    for (const std::string& key : keys)
    {
        const FUnicodeStr& value = request.m_pImageProps->GetStrPropValue(FUnicodeStr(key.c_str()), FUnicodeStr(""));
        // Every key asked for gets an entry, so at() on the result can't throw for it. The values
        // are copied into strings before the manager is destroyed.
        out[key] = value.GetLength() ? value.GetASCIIString() : "";
    }
    FIPManager::Destroy(manager);
    return out;
}

TEST_F(ImageSavingWindowTest, RawFixturesAreSavedAsJPEGAndSixteenBitTIFFThatOutsideToolsRead)
{
    struct Case
    {
        int format;
        const char* output;
    };
    for (const Case& c : {Case{0, "BASIC.jpg"}, Case{2, "BASIC.tif"}})
    {
        SCOPED_TRACE(c.output);
        // Both resets matter for the second case: a count left at 1 would end its wait at once,
        // and the old controller would be used again.
        notes.completed = 0;
        saving.reset();
        const std::string source = folder.Path() + "/BASIC.K7R";
        lvtest::K7RFixtureGenerator::Write(SmallRaw(), source);
        StartBatch({source}, c.format);
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return notes.completed > 0; }, 240.0));
        EXPECT_TRUE(Saving().failedFiles().empty());
        EXPECT_EQ(alerts.Count(), 0u);
        const std::string out = folder.Path() + "/out/" + c.output;
        ASSERT_TRUE(lvtest::Exists(out));
        const std::string quoted = lvtest::Quote(out);
        if (c.format == 0)
        {
            // The expected header is 15 bytes long, so 16 bytes hold all of it plus the first byte
            // of pixel data. P6 with 255 means a colour image of 8 bits per channel.
            const lvtest::ToolResult decoded = lvtest::RunTool("djpeg -pnm " + quoted + " | head -c 16");
            EXPECT_EQ(decoded.status, 0);
            EXPECT_EQ(decoded.out.rfind("P6\n320 240\n255\n", 0), 0u) << decoded.out;
        }
        else
        {
            // Error output is joined in, so that a complaint from the tool shows up in the failure
            // message.
            const std::string info = lvtest::RunTool("tiffinfo " + quoted + " 2>&1").out;
            EXPECT_NE(info.find("Image Width: 320 Image Length: 240"), std::string::npos) << info;
            EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        }
        const std::string software = lvtest::RunTool("exiftool -s3 -Software " + quoted).out;
        EXPECT_EQ(software.rfind("TORVA Lumi Vane", 0), 0u) << software;
        // The out folder is not emptied between the cases, so the second finds the JPEG beside its
        // own TIFF. Any further name would be a leftover.
        EXPECT_EQ(lvtest::ListNames(folder.Path() + "/out").size(), c.format == 0 ? 1u : 2u) << "no temporary file";
    }
}

TEST_F(ImageSavingWindowTest, TheSettingsAreWrittenIntoALockedRawFileWhichStaysLocked)
{
    const std::string source = folder.Path() + "/LOCKED.K7R";
    lvtest::K7RFixtureGenerator::Write(SmallRaw(), source);
    ASSERT_EQ(chmod(source.c_str(), 0444), 0);
    FIPSettings named;
    named.m_fExposure = 0.5;
    named.m_fContrast = -0.25;
    named.m_cfColorAdjust = CCStringToRGBGains("12M+29Y");
    // StartBatch is not used here because it passes null adjust settings, while this run needs the
    // custom ones. No format is set either, so the .jpg expected below also checks the default.
    ImageSavingWindowController& s = Saving();
    s.setSaveImageList({source});
    s.setOUtputDirPath(folder.Path() + "/out");
    s.setAdjustMode(2);
    s.setCustomSettings(named);
    s.setNeedSaveSettings(true);
    s.startSavingAsync();
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return notes.completed > 0; }, 240.0));
    EXPECT_TRUE(lvtest::Exists(folder.Path() + "/out/LOCKED.jpg"));
    struct stat info{};
    ASSERT_EQ(stat(source.c_str(), &info), 0);
    // The mask 0222 covers the write bits of owner, group and others, and none may be set after
    // the run.
    EXPECT_EQ(info.st_mode & 0222, 0u) << "locked again";
    // The properties are read from the raw source, not from the saved JPEG, since that is where
    // the settings should have gone.
    const auto props = FileProps(source, {"rpExposureCompensation", "rpContrast", "rpShadow", "rpChromaNoise",
                                          "rpLumaNoise", "rpColorAdjust"});
    EXPECT_EQ(props.at("rpExposureCompensation"), "0.5000");
    EXPECT_EQ(props.at("rpContrast"), "-0.2500");
    // The test sets neither shadow nor noise, so these three lines pin the values written for
    // settings left alone. Numbers are stored as text with four decimals, so 0.5 reads back as
    // "0.5000".
    EXPECT_EQ(props.at("rpShadow"), "0.0000");
    EXPECT_EQ(props.at("rpChromaNoise"), "0.5000");
    EXPECT_EQ(props.at("rpLumaNoise"), "0.5000");
    EXPECT_EQ(props.at("rpColorAdjust"), "12M+29Y");
}
} // namespace
