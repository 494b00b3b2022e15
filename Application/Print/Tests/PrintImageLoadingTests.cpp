// PrintController's image reading: the sizes and requests of raw files in
// each adjust mode (scripted managers as the print manager), the shared
// slot's wait and release, JPEG files through the print chain, and a raw
// fixture developed by the real engine.
#include <QImage>

#include <QPrintDialog>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ThumbnailFixtures.h"
#include "DebugCapture.h"
#include "TestFolders.h"
#include "FFilterContext.h"
#include "FIPManagerRequest.h"
#include "FImagingColorSpace.h"
#include "FIPSettings.h"
#include "FImageSource.h"
#include "FNoiseSettings.h"
#include "FPropList.h"
#include "ICCProfiles.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "PrintController.h"
#include "SCDiskPosix.h"
#include "Support/FakeMainWindow.h"
#include "Support/ScriptedManager.h"
#include "Support/PrintTestSupport.h"
#include "FPrintOperation.h"
#include "PrintImageView.h"
#include "PrintOffScreenView.h"
#include "PrintView.h"

namespace print_image_loading_tests
{
using lvtest::RequestScript;
using Req = FIPManagerRequest;

// A scripted manager that lets a test act at each Idle.
class HookedManager : public lvtest::ScriptedManager
{
public:
    using lvtest::ScriptedManager::ScriptedManager;
    // The hook runs before the base class does its step, so it sees the slot and the snapshots as
    // they stand before this Idle changes them.
    void Idle() override
    {
        if (onIdle)
            onIdle();
        lvtest::ScriptedManager::Idle();
    }
    // Empty by default: the manager then acts like a plain ScriptedManager. Tests set it after the
    // manager has been made and may replace or clear it between reads.
    std::function<void()> onIdle;
};

// What a request carried when its result was made.
struct Seen
{
    // The values are copied out of the request inside the result callback, so a test can check
    // them after the read has returned without touching the request itself.
    int type = 0;
    int settingMode = 0;
    int colorSpace = 0;
    double exposure = 0.0, contrast = 0.0, saturation = 0.0;
    double chroma = 0.0, luma = 0.0;
    FColorFloat colorAdjust;
};

class PrintLoadingTest : public ::testing::Test
{
protected:
    // Each setter hands back the function it replaces. The three are kept so that TearDown can put
    // them back, since they are static state of PrintController and would otherwise reach into
    // later tests with a dead `this`.
    void SetUp() override
    {
        RegisterStorageClassDisk();
        PrintController::ManagerFactory factory;
        // The fixture owns the manager through `managers`; PrintController gets only the raw
        // pointer. A second entry in `managers` would mean that a second print manager was made.
        factory.create = [this]() -> FIPManager* {
            auto made = std::make_unique<HookedManager>(scripts);
            made->SetSnapshotLog(&snapshots);
            manager = made.get();
            managers.push_back(std::move(made));
            return manager;
        };
        // Counts the call and clears the caller's pointer but deletes nothing, because the
        // unique_ptr in `managers` is the owner. Deleting here would free the object twice.
        factory.destroy = [this](FIPManager*& m) {
            ++destroyed;
            m = nullptr;
        };
        m_previousFactory = PrintController::SetManagerFactory(std::move(factory));
        m_previousSlot = PrintController::SetSlotFunction([this] { return &main.engine; });
        m_previousSleep = PrintController::SetSleepFunction([this](double s) {
            sleeps.push_back(s);
            if (onSleep)
                onSleep();
        });
    }
    void TearDown() override
    {
        // The manager must go first, while the test's factory is still installed, so that it is
        // given back through the `destroy` that leaves ownership with the fixture.
        PrintController::DestroyPrintManager();
        PrintController::SetManagerFactory(std::move(m_previousFactory));
        PrintController::SetSlotFunction(std::move(m_previousSlot));
        PrintController::SetSleepFunction(std::move(m_previousSleep));
    }

    // The script map is shared with the managers through a shared_ptr, so a script set here also
    // reaches a manager made earlier. Tests rely on this to change answers between two reads.
    void Script(int type, RequestScript script) { (*scripts)[type] = std::move(script); }
    // Properties, and a development that records what it carried.
    void ScriptRaw(std::vector<std::pair<std::u16string, std::u16string>> props)
    {
        // The properties script has no progress steps, unlike the development below, which has
        // one. Tests that act at Idle use that step to look at the slot while a development runs.
        RequestScript properties;
        properties.imageProps = std::move(props);
        Script(Req::kRequestProperties, properties);
        RequestScript develop;
        develop.progress = {0.5};
        // The picture is made as large as the right and bottom of the crop, so the size of the
        // returned QImage shows which crop was asked. The development and the preview share this
        // callback, and both add to `seen`.
        develop.result = [this](const Req& r) -> FIPMImage* {
            seen.push_back(Seen{static_cast<int>(r.m_eType), static_cast<int>(r.m_eSettingMode),
                                static_cast<int>(r.m_ColorSpace), r.m_fExposure, r.m_fContrast, r.m_fSaturation,
                                r.m_fChromaNoise, r.m_fLumaNoise, r.m_cfColorAdjust});
            return new lvtest::ScriptedImage(r.m_CropRect.right, r.m_CropRect.bottom, 0, 200, 0);
        };
        Script(Req::kRequestDevelop, develop);
        Script(Req::kRequestPreview, develop);
    }
    // The request types in the order they were logged. In the lists the tests compare, 1 is the
    // properties read, 2 the preview, 3 the development and 7 the automatic values.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const auto& s : snapshots)
            types.push_back(s.type);
        return types;
    }

    std::shared_ptr<lvtest::ScriptedManager::Scripts> scripts = std::make_shared<lvtest::ScriptedManager::Scripts>();
    std::vector<std::unique_ptr<HookedManager>> managers;
    // The manager made last, null until PrintController first asks the factory for one. A test
    // that wants to set `onIdle` therefore makes some call first, such as GetImageSize.
    HookedManager* manager = nullptr;
    int destroyed = 0;
    std::vector<lvtest::RequestSnapshot> snapshots;
    std::vector<Seen> seen;
    // Holds the request slot that SetSlotFunction hands to PrintController; curIPReq() reads the
    // record now in it and setCurIPReq() plays another window's use of it.
    lvtest::FakeMainWindow main;
    std::vector<double> sleeps;
    std::function<void()> onSleep;
    lvtest::TempFolder folder;

private:
    PrintController::ManagerFactory m_previousFactory;
    PrintController::SlotFunction m_previousSlot;
    PrintController::SleepFunction m_previousSleep;
};

TEST_F(PrintLoadingTest, ARawImageIsDevelopedAtFourPixelsAPointOfItsCell)
{
    struct SizeCase
    {
        const char16_t* cols;
        const char16_t* rows;
        FSize asked;
    };
    // The picture covers the cell instead of fitting inside it. A cell of 288 × 360 points is 1152
    // × 1440 pixels. For 2640 × 1760 the larger scale is 1440 / 1760, which gives 2160 × 1440,
    // wider than the cell. For 1760 × 2640 it is 1152 / 1760, which gives 1152 × 1728, taller than
    // the cell.
    const SizeCase cases[] = {{u"2640", u"1760", {2160, 1440}}, {u"1760", u"2640", {1152, 1728}}};
    for (const SizeCase& c : cases)
    {
        snapshots.clear();
        ScriptRaw({{u"COLS", c.cols}, {u"ROWS", c.rows}});
        const QImage image = PrintController::ReadImageByNSImage(folder / "a.k7r", 0, nullptr, FPrintSize{288, 360});
        // One properties read and one development. This has to be an ASSERT because the next line
        // indexes the second entry.
        ASSERT_EQ(snapshots.size(), 2u);
        const lvtest::RequestSnapshot& develop = snapshots[1];
        EXPECT_EQ(develop.type, Req::kRequestDevelop);
        EXPECT_EQ(develop.outputSize, c.asked);
        EXPECT_EQ(develop.crop, (FRect{0, 0, c.asked.m_h, c.asked.m_v}));
        EXPECT_EQ(develop.outputFormat, Req::kDisplay);
        EXPECT_EQ(image.size(), QSize(c.asked.m_h, c.asked.m_v));
        // The engine's Apple RGB green, shown in sRGB.
        EXPECT_GT(qGreen(image.pixel(3, 3)), 150);
        EXPECT_LT(qRed(image.pixel(3, 3)), 100);
        EXPECT_EQ(main.curIPReq(), nullptr) << "the slot is free again";
    }
    // A cell without a side asks for nothing and answers nothing.
    snapshots.clear();
    EXPECT_TRUE(PrintController::ReadImageByNSImage(folder / "a.k7r", 0, nullptr, FPrintSize{0, 360}).isNull());
    // The properties are still read, but no development follows, as an empty size leaves nothing
    // to ask for. The next check covers the other side: a zero height gives an empty size just as
    // a zero width does.
    EXPECT_EQ(Types(), (std::vector<int>{1}));
    EXPECT_EQ(PrintController::DevelopSize(FPrintSize{2640, 1760}, FPrintSize{288, 0}), FSize{});
}

// The review window's print: the raw file is developed, while the print
// runs, at four pixels a point of its cell on the printed page, in the
// window's mode with its custom values.
TEST_F(PrintLoadingTest, ReviewModePrintsTheRawAtFourPixelsAPointOfItsCell)
{
    const std::string path = folder / "basic.k7r";
    // A real file lies at the path, though the scripted manager answers for it. The scripted
    // "COLS" and "ROWS" repeat the fixture's own 320 × 240.
    lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), path);
    ScriptRaw({{u"COLS", u"320"}, {u"ROWS", u"240"}});
    lvtest::ScopedLetterPrinter printer;
    FIPSettings custom;
    custom.m_fExposure = 0.75;
    PrintController controller;
    // Mode 2 with `custom` is what the last checks look for: the custom setting mode and the
    // exposure of 0.75 must survive the way through the view and the print operation.
    controller.setIsReviewMode(2, &custom, QStringLiteral("Custom"));
    controller.setImageFileInfoArrayAllImage(PrintController::ItemArray{lvtest::PrintItem(path)}, {}, {});
    controller.loadNib();
    ASSERT_NE(controller.printView, nullptr);
    const std::vector<PrintImageView*>& cells = controller.printView->offScreenView()->imageViews();
    ASSERT_FALSE(cells.empty());
    // Taken before printing, as the size the print must use: the expected development is worked
    // out from this cell and not from a fixed number.
    const FPrintSize cell = cells[0]->boundsSize();
    ASSERT_GT(cell.width, 0.0f);

    const std::string pdf = folder / "review.pdf";
    lvtest::ScopedPrintResponder responder(lvtest::PrintIntoPdf(pdf));
    // Loading the view may already have asked for images. Clearing both logs here leaves just the
    // requests made by the print itself.
    snapshots.clear();
    seen.clear();
    ASSERT_TRUE(controller.print(controller.printButton));
    // print() has to finish the whole operation before it returns, otherwise the logs and the PDF
    // checked below would be incomplete.
    EXPECT_FALSE(FPrintOperation::IsRunning());

    const FSize expected = PrintController::DevelopSize(FPrintSize{320, 240}, cell);
    // Without this, an empty size on both sides would let the comparison with the developed size
    // pass for nothing.
    ASSERT_GT(expected.m_h, 0);
    // Which side matches depends on the shapes. For 320 × 240 in a cell of 100 × 60 points, the
    // pixels are 400 × 240, the larger scale is 400 / 320, and the result is 400 × 300: the width
    // matches and the height runs over.
    EXPECT_TRUE(expected.m_h == static_cast<int>(4.0f * cell.width) ||
                expected.m_v == static_cast<int>(4.0f * cell.height))
        << "one side is four pixels a point of the cell";
    std::vector<FSize> developed;
    for (const lvtest::RequestSnapshot& s : snapshots)
        if (s.type == Req::kRequestDevelop)
            developed.push_back(s.outputSize);
    ASSERT_FALSE(developed.empty()) << "the print develops the raw file";
    EXPECT_EQ(developed.back(), expected);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().settingMode, static_cast<int>(Req::kSettingModeCustom));
    EXPECT_DOUBLE_EQ(seen.back().exposure, 0.75);
    // pdfinfo must be installed. Its output is thrown away; the exit status 0 alone tells that the
    // file could be read as a PDF.
    EXPECT_EQ(lvtest::RunTool("pdfinfo " + lvtest::Quote(pdf) + " >/dev/null 2>&1").status, 0);
}

TEST_F(PrintLoadingTest, EachModeFillsTheRecordItsWay)
{
    const std::vector<std::pair<std::u16string, std::u16string>> file = {
        {u"COLS", u"640"},        {u"ROWS", u"480"},         {u"rpExposureCompensation", u"1.5"},
        {u"rpContrast", u"-1"},   {u"rpColorSpace", u"2"},   {u"rpChromaNoise", u"0.25"},
        {u"rpLumaNoise", u"0.75"}};
    // The custom values differ from the file's on purpose: Adobe RGB against the file's sRGB, and
    // -2.0 against 1.5 for the exposure. A value taken from the wrong source then shows in the
    // checks.
    FIPSettings custom;
    custom.m_fExposure = -2.0;
    custom.m_fSaturation = 3.0;
    custom.m_ColorSpace = kColorSpaceAdobeRGB;
    RequestScript automatic;
    // The cases below use three of these: the first, 0.7, is the exposure, the fifth, 0.4, the
    // saturation and the eighth, 0.9, the chroma noise.
    automatic.autoValues = std::array<double, 9>{0.7, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.9, 0.8};

    struct ModeCase
    {
        int mode;
        std::vector<int> types;
        int settingMode;
        double exposure;
        double saturation;
        double chroma;
    };
    // The saturation of 0.0 in mode 0 is the default, since the file has no such property. Only
    // mode 1 puts a type 7 request between the properties and the development.
    const ModeCase cases[] = {
        {0, {1, 3}, Req::kSettingModeFile, 1.5, 0.0, 0.25},
        {1, {1, 7, 3}, Req::kSettingModeAuto, 0.7, 0.4, 0.9},
        {2, {1, 3}, Req::kSettingModeCustom, -2.0, 3.0, 0.25},
    };
    for (const ModeCase& c : cases)
    {
        SCOPED_TRACE(c.mode);
        snapshots.clear();
        seen.clear();
        ScriptRaw(file);
        Script(Req::kRequestAutoSettings, automatic);
        // The upper-case ending must be taken for a raw file too. No such file is written; the
        // scripted manager supplies the properties and the picture.
        const QImage image = PrintController::ReadImageByNSImage(folder / "b.K7R", c.mode, &custom, FPrintSize{40, 30});
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(Types(), c.types);
        // The script for the automatic values has no result callback, so that request adds nothing
        // here and the single entry is the development.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].settingMode, c.settingMode);
        EXPECT_DOUBLE_EQ(seen[0].exposure, c.exposure);
        EXPECT_DOUBLE_EQ(seen[0].saturation, c.saturation);
        // The file's colour space and noise reduction in every mode.
        EXPECT_EQ(seen[0].colorSpace, kColorSpaceSRGB);
        // Modes 0 and 2 expect the file's 0.25, while mode 1 expects 0.9 from the automatic
        // values.
        EXPECT_DOUBLE_EQ(seen[0].chroma, c.chroma);
        // One record from the properties to the development.
        for (const auto& s : snapshots)
            EXPECT_EQ(s.record, snapshots.front().record);
        if (c.mode == 0)
        {
            EXPECT_DOUBLE_EQ(seen[0].contrast, -1.0);
        }
    }
}

TEST_F(PrintLoadingTest, AutomaticModeKeepsTheSlotBetweenItsTwoRequests)
{
    ScriptRaw({{u"COLS", u"64"}, {u"ROWS", u"48"}});
    RequestScript automatic;
    automatic.progress = {0.5};
    Script(Req::kRequestAutoSettings, automatic);
    // Another window's finished record in the slot makes nobody wait.
    FIPManagerRequest finished;
    // A record counts as in the way by its state, not by being in the slot: this one is done, so
    // the read may replace it at once.
    finished.m_Async.m_eState.store(FAsync::kStateDone);
    main.setCurIPReq(&finished);
    // The manager is made on first use, so this call is there to fill `manager` before the hook is
    // set.
    PrintController::GetImageSize(folder / "c.k7r");
    ASSERT_NE(manager, nullptr);
    // The slot holds this record from the automatic values to the end of
    // the development.
    std::vector<const FIPManagerRequest*> duringRuns;
    manager->onIdle = [&] { duringRuns.push_back(main.curIPReq()); };
    snapshots.clear();
    EXPECT_FALSE(PrintController::ReadImageByNSImage(folder / "c.k7r", 1, nullptr, FPrintSize{10, 10}).isNull());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(Types(), (std::vector<int>{1, 7, 3}));
    // Each of the two long requests has one progress step. A slot let go between them, or left
    // with the finished record, would show as a different pointer in the loop below.
    ASSERT_GE(duringRuns.size(), 2u);
    for (const FIPManagerRequest* r : duringRuns)
        EXPECT_EQ(r, snapshots.front().record);
    // The slot ends empty; the finished record that was in it before is not put back.
    EXPECT_EQ(main.curIPReq(), nullptr);
}

TEST_F(PrintLoadingTest, AWorkingRecordInTheSlotIsWaitedFor)
{
    ScriptRaw({{u"COLS", u"64"}, {u"ROWS", u"48"}});
    FIPManagerRequest other;
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    main.setCurIPReq(&other);
    // The preview does not wait for the slot.
    EXPECT_FALSE(PrintController::ReadPreviewImageByNSImage(folder / "d.k7r").isNull());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(main.curIPReq(), &other);

    // Each round waits for a change (10 ms at the most), turns the loop and
    // idles the print manager once; the third round finds the other record
    // done.
    std::string rounds;
    // One snapshot in the log means that the properties are read and the development has not
    // begun, which is the time of the wait. Idles during the development see two and are not
    // counted.
    manager->onIdle = [&] {
        if (snapshots.size() == 1)
            rounds += 'I';
    };
    int slept = 0;
    onSleep = [&] {
        rounds += 'S';
        if (++slept == 3)
            other.m_Async.m_eState.store(FAsync::kStateDone);
    };
    // The preview above left its own two snapshots. With them in the log, the hook's test for
    // exactly one would never hold during the wait.
    snapshots.clear();
    EXPECT_FALSE(PrintController::ReadImageByNSImage(folder / "d.k7r", 0, nullptr, FPrintSize{16, 12}).isNull());
    EXPECT_EQ(rounds, "SISISI");
    EXPECT_EQ(sleeps, (std::vector<double>{0.01, 0.01, 0.01}));
    // The reader must also leave the slot's list of waiters, not just stop sleeping.
    EXPECT_EQ(main.requestSlot().Waiting(), 0u);
    EXPECT_EQ(Types(), (std::vector<int>{1, 3}));
    EXPECT_EQ(main.curIPReq(), nullptr);
}

TEST_F(PrintLoadingTest, AFailedDevelopmentFreesOnlyItsOwnSlot)
{
    lvtest::DebugCapture debug;
    RequestScript properties;
    properties.imageProps = {{u"COLS", u"64"}, {u"ROWS", u"48"}};
    Script(Req::kRequestProperties, properties);
    RequestScript failing;
    // The failure comes after progress steps, so the request is idled while it holds the slot. The
    // hook further down needs that moment to put another record in.
    failing.progress = {0.5, 0.6};
    failing.endState = FAsync::kStateFailed;
    failing.error = FAsync::kErrFile;
    failing.errorText = u"broken";
    Script(Req::kRequestDevelop, failing);

    // Failing while it holds the slot: the slot is free for the window that
    // waits.
    EXPECT_TRUE(PrintController::ReadImageByNSImage(folder / "e.k7r", 0, nullptr, FPrintSize{8, 8}).isNull());
    EXPECT_EQ(main.curIPReq(), nullptr);
    // The log line carries the error number, kErrFile as 5, and the engine's text in brackets.
    EXPECT_FALSE(debug.LinesStartingWith("PrintController development: IPManager returned 5 (broken)").empty());

    // Another window took the slot meanwhile: it keeps it.
    FIPManagerRequest other;
    // Acts once, when the development is the latest request: after the first change the slot
    // already holds `other` and the first condition stops it.
    manager->onIdle = [&] {
        if (main.curIPReq() != &other && !snapshots.empty() && snapshots.back().type == Req::kRequestDevelop)
            main.setCurIPReq(&other);
    };
    EXPECT_TRUE(PrintController::ReadImageByNSImage(folder / "e.k7r", 0, nullptr, FPrintSize{8, 8}).isNull());
    // The release must compare the slot with its own record before clearing it. A plain clear
    // would take the slot from the window that now uses it.
    EXPECT_EQ(main.curIPReq(), &other);

    // A failed automatic request answers nothing and frees the slot.
    manager->onIdle = nullptr;
    // `other` is still in the slot from the step before. Emptying it here makes the final null
    // check speak of this read alone.
    main.setCurIPReq(nullptr);
    RequestScript failingAuto = failing;
    Script(Req::kRequestAutoSettings, failingAuto);
    snapshots.clear();
    EXPECT_TRUE(PrintController::ReadImageByNSImage(folder / "e.k7r", 1, nullptr, FPrintSize{8, 8}).isNull());
    // No development is asked once the automatic values have failed.
    EXPECT_EQ(Types(), (std::vector<int>{1, 7}));
    EXPECT_EQ(main.curIPReq(), nullptr);
}

TEST_F(PrintLoadingTest, SizesPathsAndPreviews)
{
    // Without "COLS" and "ROWS", a file no image reader opens: 1024 each.
    ScriptRaw({});
    EXPECT_EQ(PrintController::GetImageSize(folder / "f.k7r"), (FPrintSize{1024, 1024}));
    ScriptRaw({{u"COLS", u"300"}, {u"ROWS", u"200"}});
    // The same path gives a new size after the script has changed, so sizes are asked again on
    // each call and not remembered.
    EXPECT_EQ(PrintController::GetImageSize(folder / "f.k7r"), (FPrintSize{300, 200}));

    // A camera URL is asked as it is.
    snapshots.clear();
    // The returned size does not matter here; the call is made for the URL it leaves in the
    // snapshot.
    PrintController::GetImageSize("camera://Cam/DCIM/100/IMG_1.K7R");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].url, u"camera://Cam/DCIM/100/IMG_1.K7R");
    EXPECT_EQ(PrintController::EngineURL("camera://Cam/x.k7r"), u"camera://Cam/x.k7r");

    // The preview: type 2 at the full size, never through the slot.
    snapshots.clear();
    FIPManagerRequest other;
    // A record at work would make a read that uses the slot sleep. That `sleeps` stays empty shows
    // that the preview goes past it.
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    main.setCurIPReq(&other);
    const QImage preview = PrintController::ReadPreviewImageByNSImage(folder / "f.k7r");
    EXPECT_EQ(Types(), (std::vector<int>{1, 2}));
    EXPECT_EQ(snapshots[1].outputSize, (FSize{300, 200}));
    EXPECT_EQ(snapshots[1].crop, (FRect{0, 0, 300, 200}));
    EXPECT_EQ(snapshots[1].outputFormat, Req::kDisplay);
    EXPECT_EQ(preview.size(), QSize(300, 200));
    EXPECT_TRUE(sleeps.empty());

    // A failed properties read: (0, 0) and no image.
    RequestScript failing;
    failing.endState = FAsync::kStateFailed;
    failing.error = FAsync::kErrFile;
    Script(Req::kRequestProperties, failing);
    lvtest::DebugCapture debug;
    EXPECT_EQ(PrintController::GetImageSize(folder / "f.k7r"), FPrintSize{});
    EXPECT_TRUE(PrintController::ReadPreviewImageByNSImage(folder / "f.k7r").isNull());
    // One line from GetImageSize and one from the preview, which reads the properties first and
    // stops when that fails.
    EXPECT_EQ(debug.LinesStartingWith("PrintController properties: IPManager returned").size(), 2u);

    // The print manager is one for all calls and goes with a controller.
    EXPECT_EQ(managers.size(), 1u);
    {
        // The controller does nothing but end: its destructor gives back the shared manager, even
        // though the static calls above had made it.
        PrintController controller;
    }
    EXPECT_EQ(destroyed, 1);
    // Asking for the manager does not make a new one; it stays null until a read needs it.
    EXPECT_EQ(PrintController::printManager(), nullptr);
}

TEST(PrintSettingsFromProps, DefaultsOfMissingProperties)
{
    struct PropsCase
    {
        std::vector<std::pair<const char*, const char*>> props;
        FColorSpace space;
        double chroma;
        FColorFloat adjust;
        double exposure;
    };
    // A missing colour space and "0" both give Apple RGB, and "3" gives Adobe RGB. A missing
    // chroma gives 0.5, a missing exposure 0.0 and a missing colour adjustment 1.0 for each
    // channel.
    const PropsCase cases[] = {
        {{}, kColorSpaceAppleRGB, 0.5, {1.0, 1.0, 1.0}, 0.0},
        {{{"rpColorSpace", "0"}}, kColorSpaceAppleRGB, 0.5, {1.0, 1.0, 1.0}, 0.0},
        {{{"rpColorSpace", "3"}, {"rpChromaNoise", "0.2"}, {"rpExposureCompensation", "-0.5"}},
         kColorSpaceAdobeRGB,
         0.2,
         {1.0, 1.0, 1.0},
         -0.5},
    };
    for (const PropsCase& c : cases)
    {
        FPropList props(nullptr, "ImageProps");
        for (const auto& [key, value] : c.props)
            props.SetStrPropValue(FUnicodeStr(key), FUnicodeStr(value));
        FIPSettings settings;
        // The start values 9.0 and 0.9 are ones that no case expects. A field that the function
        // skipped when its property is missing would keep them and fail the checks, so each
        // default must really be written.
        settings.m_fContrast = 9.0;
        FNoiseSettings noise{0.9, 0.9};
        PrintController::retrieveK7RSettingsFromProp(&props, &settings, &noise);
        EXPECT_EQ(settings.m_ColorSpace, c.space);
        EXPECT_DOUBLE_EQ(noise.m_fChroma, c.chroma);
        EXPECT_DOUBLE_EQ(noise.m_fLuma, 0.5);
        EXPECT_EQ(settings.m_cfColorAdjust, c.adjust);
        EXPECT_DOUBLE_EQ(settings.m_fExposure, c.exposure);
        EXPECT_DOUBLE_EQ(settings.m_fContrast, 0.0);
    }
}

// JPEG files: decoded, adjusted by the chain, rendered in sRGB.
TEST_F(PrintLoadingTest, JpegFilesThroughThePrintChain)
{
    using namespace thumbfixtures;
    const lvtest::Bytes adobe(ICCProfile_AdobeRGB.begin(), ICCProfile_AdobeRGB.end());
    const PixelFn green = [](int, int) { return Rgb{60, 180, 60}; };
    // EXPECT is used inside because the lambda returns a path, and Google Test's ASSERT macros
    // work only in functions that return nothing.
    const auto put = [&](const std::string& name, const lvtest::Bytes& bytes) {
        const std::string path = folder / name;
        EXPECT_TRUE(lvtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    };
    ScriptRaw({{u"COLS", u"160"}, {u"ROWS", u"120"}});
    // The pictures are one flat colour, so a single pixel from the middle stands for the whole and
    // lies away from the edges.
    const auto centre = [](const QImage& image) {
        const QRgb c = image.pixel(image.width() / 2, image.height() / 2);
        return Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))};
    };
    // EXIF colour space 1: the bytes are sRGB whatever the profile says.
    const std::string srgb = put("srgb.jpg", MakeProfiledJpeg(160, 120, 2, adobe, green));
    const QImage plain = PrintController::ReadImageByNSImage(srgb, 0, nullptr, FPrintSize{1, 1});
    ASSERT_EQ(plain.size(), QSize(160, 120)) << "the target size plays no part";
    // Mode 0 is the plain decode, shown as sRGB.
    auto source = FImageSource::Create(PrintController::EngineURL(srgb));
    ASSERT_NE(source, nullptr);
    const auto decoded = FImageSource::WithColorSpace(source->CreateImage(), FImagingColorSpace::SRGB());
    ASSERT_NE(decoded, nullptr);
    // On a little-endian machine this format lies in memory as B, G, R, A, which is the order of
    // kBGRA8, so the filter context can render straight into the image's bits.
    QImage expected(160, 120, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(FFilterContext(FImagingColorSpace::SRGB(), 1)
                    .Render(*decoded, decoded->Extent(), FFilterContext::Format::kBGRA8, expected.bits(),
                            static_cast<std::size_t>(expected.bytesPerLine()), {}));
    for (const QPoint at : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119)})
    {
        const QRgb a = plain.pixel(at), b = expected.pixel(at);
        // The three channel differences are added up, so one rounding step in one channel is all
        // that is allowed between the two ways of decoding.
        EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)), 1)
            << at.x() << "," << at.y();
    }
    // The tolerance of 4 leaves room for the loss of JPEG compression.
    EXPECT_TRUE(Near(centre(plain), {60, 180, 60}, 4));
    // 65535: through the embedded profile.
    const std::string other = put("other.jpg", MakeProfiledJpeg(160, 120, 3, adobe, green));
    const QImage profiled = PrintController::ReadImageByNSImage(other, 0, nullptr, FPrintSize{1, 1});
    ASSERT_FALSE(profiled.isNull());
    // The same bytes read as Adobe RGB are a purer green than in sRGB, so after conversion the red
    // falls well below 60 and the colour leaves the tolerance of 8.
    EXPECT_FALSE(Near(centre(profiled), {60, 180, 60}, 8));
    // A custom exposure brightens; no engine development was asked.
    FIPSettings brighter;
    brighter.m_fExposure = 2.0;
    const QImage adjusted = PrintController::ReadImageByNSImage(srgb, 2, &brighter, FPrintSize{1, 1});
    ASSERT_FALSE(adjusted.isNull());
    // The unadjusted green is about 180, so a value above 200 can come only from the exposure.
    EXPECT_GT(qGreen(adjusted.pixel(80, 60)), 200);
    // Automatic values of a flat picture still give a picture.
    EXPECT_FALSE(PrintController::ReadImageByNSImage(srgb, 1, nullptr, FPrintSize{1, 1}).isNull());
    // This covers every read above, the automatic one too: for a JPEG the automatic values are not
    // asked of the engine as a type 7 request.
    for (const auto& s : snapshots)
        EXPECT_EQ(s.type, Req::kRequestProperties);
    // A text file named .jpg gives nothing.
    EXPECT_TRUE(PrintController::ReadImageByNSImage(put("text.jpg", lvtest::Bytes{'h', 'i'}), 0, nullptr,
                                                    FPrintSize{1, 1})
                    .isNull());
}

TEST(PrintSubImage, RendersTheImageForTheAutomaticValues)
{
    using namespace thumbfixtures;
    RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    const std::string path = folder / "g.jpg";
    // Red rises from 0 at the left to 159 at the right, while green stays at 100 and blue at 50.
    // The largest red is thus clearly above the largest blue, even after JPEG loss.
    const lvtest::Bytes bytes = MakeProfiledJpeg(160, 120, 2, {}, [](int x, int) {
        return Rgb{std::uint8_t(x), 100, 50};
    });
    ASSERT_TRUE(lvtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    auto source = FImageSource::Create(PrintController::EngineURL(path));
    ASSERT_NE(source, nullptr);
    const auto image = source->CreateImage();
    // Filled by getSubImage along with the picture it returns.
    FColorInt maxRGB{};
    const auto sub = PrintController::getSubImage(maxRGB, image);
    ASSERT_NE(sub, nullptr);
    EXPECT_GT(maxRGB.R, maxRGB.B);
    EXPECT_EQ(PrintController::getSubImage(maxRGB, nullptr), nullptr);
}

// The real engine develops F-basic for a 40 × 30-point cell at 160 × 120.
TEST(PrintEngine, ARawFixtureLoadsAtFourPixelsAPoint)
{
    RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    const std::string path = folder / "basic.k7r";
    lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), path);
    lvtest::FakeMainWindow main;
    // No manager factory is set here, so the default one supplies the engine. The slot needs a
    // window to live in, and the sleep is replaced so that a wait would cost no time.
    auto previousSlot = PrintController::SetSlotFunction([&] { return &main.engine; });
    auto previousSleep = PrintController::SetSleepFunction([](double) {});
    const QImage image = PrintController::ReadImageByNSImage(path, 0, nullptr, FPrintSize{40, 30});
    // 40 × 4 by 30 × 4. The cell and the 320 × 240 picture have the same 4:3 shape, so nothing
    // runs over on either side.
    EXPECT_EQ(image.size(), QSize(160, 120));
    EXPECT_EQ(PrintController::GetImageSize(path), (FPrintSize{320, 240}));
    EXPECT_EQ(main.curIPReq(), nullptr);
    // Done while the slot function still leads to main.engine, which ends with this test. The
    // functions are put back after it for the tests that follow.
    PrintController::DestroyPrintManager();
    PrintController::SetSlotFunction(std::move(previousSlot));
    PrintController::SetSleepFunction(std::move(previousSleep));
}
} // namespace print_image_loading_tests
