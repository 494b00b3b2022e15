// Save, export, slide show and print from the main window: the batch-save
// sheet and what it remembers, the JPEG export with its replace questions
// and kept-aside files, the slide show and print over the grid's pictures,
// and the end of a batch save.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DefaultsKeys.h"
#include "FApplication.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "CorrectionSlider.h"
#include "ImageSaveOptionView.h"
#include "ImageSavingWindowController.h"
#include "Support/FolderPanelTestSupport.h"
#include "Support/RecordingImageSavingWindowController.h"
#include "JPEGExportOptionView.h"
#include "K7RFixtureGenerator.h"
#include "Support/EmbeddedJpegFixtures.h"
#include "Support/RecordingK7RJPEGPicker.h"
#include "Support/RecordingSaveOptionViews.h"
#include "Support/ScriptedManager.h"
#include "MainMenus.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "PrintController.h"
#include "SettingEntryList.h"
#include "SimpleProgressWindowController.h"
#include "SlideShowWindowController.h"
#include "Support/RecordingPrintController.h"
#include "Support/RecordingSlideShowWindowController.h"
#include "ThumbnailView.h"
#include "Support/MainWindowTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace output_sheets_tests
{
using Items = ThumbnailView::ItemArray;

// The name is what follows the last slash: "/p/a.K7R" gives "a.K7R". A path without a slash is
// taken whole, because rfind then gives npos and adding one wraps to 0. The name is widened byte
// by byte, so paths passed here should be plain ASCII.
std::shared_ptr<NSThumbnailItem> Item(const std::string& path, bool marked = false)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    item->setFileName(std::u16string(name.begin(), name.end()));
    item->SetMark(marked);
    return item;
}

// The numbers in `selected` are zero-based positions in `items`, in the order the pictures count
// as clicked. The array goes in before the indexes, since they point into it, and SetSelectState
// comes last, once both are in place.
void Show(MainWindowController& controller, Items items, std::vector<int> selected)
{
    controller.mThumbnailView->SetThumbnailArray(std::make_shared<Items>(std::move(items)));
    controller.mThumbnailView->setSelIndexes(std::move(selected));
    controller.mThumbnailView->SetSelectState();
}

// a (marked), b.jpg (marked, selected), c (selected), d: the raw files in
// view are a, c, d; the marked a and b; the selected raw file c.
void ShowFour(MainWindowController& controller, const std::string& folder = "/p")
{
    // The two spellings of the raw extension are deliberate: a.K7R and c.k7r both have to count as
    // raw files in the expected lists. Positions 1 and 2 select b.jpg and c.k7r, so one selected
    // picture is raw and one is not, and b.jpg is the one picture both marked and selected.
    Show(controller,
         {Item(folder + "/a.K7R", true), Item(folder + "/b.jpg", true), Item(folder + "/c.k7r"), Item(folder + "/d.K7R")},
         {1, 2});
}

// The temporary stream truncates an existing file and closes at the end of the statement, so the
// bytes can be read back as soon as the function returns. A failed write is not reported; it shows
// up only when a test compares contents.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder's files by name with their contents.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    // The map sorts by name, so the order in which the directory is read does not matter. Hidden
    // names are listed too, which means that comparing the whole map also proves that no temporary
    // or kept-aside file is left next to the expected ones.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = lvtest::ReadFile(entry.path().string());
    return files;
}

// Answers the modal runs for the test's lifetime.
class ScopedResponder
{
public:
    // SetResponder hands back the responder it replaces, and the destructor puts that one in
    // again. Responders can therefore be stacked, as long as they go in reverse order, which block
    // scope ensures.
    explicit ScopedResponder(FModalRun::Responder responder) : m_previous(FModalRun::SetResponder(std::move(responder))) {}
    ~ScopedResponder() { FModalRun::SetResponder(std::move(m_previous)); }

private:
    FModalRun::Responder m_previous;
};

// A controller whose adjustment panel lists two named settings.
class NamedSettingsController : public MainWindowController
{
public:
    // The two settings differ in every number, so a test can tell which entry reached the save:
    // entry 1, "Evening", must arrive as setCustomSettings(-1.25, 0.75).
    NamedSettingsController()
    {
        FIPSettings first;
        first.m_fExposure = 0.5;
        FIPSettings second;
        second.m_fExposure = -1.25;
        second.m_fContrast = 0.75;
        m_list.AddEntry(FUnicodeStr("Portrait"), &first, FUnicodeStr());
        m_list.AddEntry(FUnicodeStr("Evening"), &second, FUnicodeStr());
    }
    // The list belongs to the controller and lives as long as it does; the caller gets a pointer
    // to a member and must not delete it.
    SettingEntryList* retrieveSettingList() override { return &m_list; }

private:
    SettingEntryList m_list;
};

// Fixture that replaces the saving window, the slide show and the print dialog with recording
// versions, so that a test reads what the main window hands over as a list of call texts. A test
// that needs the real saving window takes the factory out again itself; TearDown restores the
// saved one either way.
class OutputSheetsTest : public lvtest::MainWindowTest
{
protected:
    // The base fixture is set up first and torn down last, so the factories are swapped only while
    // its environment stands. Each SetFactory returns the factory it replaces, and that value has
    // to be kept for TearDown.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The saving window records what the main window hands it.
        m_savingFactory = ImageSavingWindowController::SetFactory(
            [] { return std::make_unique<lvtest::RecordingImageSavingWindowController>(); });
        // So does the slide show.
        m_slideShowFactory = SlideShowWindowController::SetFactory(
            [] { return std::make_unique<lvtest::RecordingSlideShowWindowController>(); });
        // And the print dialog.
        m_printFactory = PrintController::SetFactory([] { return std::make_unique<lvtest::RecordingPrintController>(); });
    }
    // The saved factories are moved back, because a recording factory left in place would leak
    // into tests of other fixtures. The current folder is cleared as well: a test may have pointed
    // it at a temporary folder of its own.
    void TearDown() override
    {
        ImageSavingWindowController::SetFactory(std::move(m_savingFactory));
        SlideShowWindowController::SetFactory(std::move(m_slideShowFactory));
        PrintController::SetFactory(std::move(m_printFactory));
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }
    // The preference holds text while the tests work with byte paths, so the path is decoded the
    // same way as the folder sent in the save-complete notification. Otherwise the two could not
    // be compared.
    static void SetCurrentDir(const std::string& folder)
    {
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
    }

    // These helpers are members and not locals of SetUp, so they are in place before SetUp runs
    // and remain until after TearDown has finished.
    lvtest::FakeManagers m_managers;
    lvtest::RecordingSaveOptionViews m_optionViews;
    // Holds the factory that was active before the test, not the recording one; the same goes for
    // the two below.
    ImageSavingWindowController::Factory m_savingFactory;
    SlideShowWindowController::Factory m_slideShowFactory;
    PrintController::Factory m_printFactory;
};

// --- Slide show and print ---

TEST_F(OutputSheetsTest, TheSlideShowGetsTheShownPathsInOrderAndStaysOnTop)
{
    MainWindowController controller;
    controller.window();
    controller.openSlideShowPanel(nullptr);
    auto* show = dynamic_cast<lvtest::RecordingSlideShowWindowController*>(controller.slideShowWindowController());
    ASSERT_NE(show, nullptr) << "made on first use, through the creation hook";
    EXPECT_TRUE(show->calls().empty()) << "an empty grid shows nothing";
    // isWindowLoaded is asked first, so window() is called only for a window that already exists
    // and the check does not itself bring one about.
    EXPECT_FALSE(show->isWindowLoaded() && show->window()->isVisible());

    Show(controller, {Item("/p/z.jpg"), Item("/p/a.K7R"), Item("/p/m.tif")}, {});
    // A disabled Qt button ignores click(), so the button is enabled by hand; the test is about
    // the command behind it, not about when the button is available.
    controller.mSlideShowButton->setEnabled(true);
    controller.mSlideShowButton->click();
    EXPECT_EQ(controller.slideShowWindowController(), show) << "kept for the next time";
    EXPECT_EQ(show->callsWithArguments(), std::vector<std::string>{"setFilePath(\"[/p/z.jpg,/p/a.K7R,/p/m.tif]\")"});
    EXPECT_TRUE(show->window()->isVisible());
    EXPECT_TRUE(show->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // One level above the modal panels, so the show also covers a panel that is open at the same
    // time.
    EXPECT_EQ(FWindowList::Shared().level(show->window()), FWindowList::kModalPanelWindowLevel + 1);

    // Only the pictures the filters let through, in the grid's order; the
    // menu item reaches the same command.
    controller.showJPEGOnly(nullptr);
    // Without clearing, the first call would still be in the list. Of z.jpg, a.K7R and m.tif only
    // z.jpg passes the JPEG filter set just before.
    show->clearCalls();
    EXPECT_TRUE(PerformMenuAction(controller, "openSlideShowPanel:", nullptr));
    EXPECT_EQ(show->callsWithArguments(), std::vector<std::string>{"setFilePath(\"[/p/z.jpg]\")"});
    show->close();
}

TEST_F(OutputSheetsTest, PrintHandsTheDialogTheGridsPicturesAndRunsItModal)
{
    MainWindowController controller;
    controller.window();
    ShowFour(controller);
    std::vector<std::string> runs;
    // The dialog is never really run: the responder notes its name and flags and answers 0 in
    // place of the user. Joining them in one string means that a missing flag shows directly in
    // the failed comparison.
    ScopedResponder responder([&](QDialog& dialog) {
        runs.push_back(dialog.objectName().toStdString() + (dialog.hasMouseTracking() ? " tracking" : "") +
                       (dialog.isModal() ? " modal" : ""));
        return 0;
    });
    // The history is reached through the class and not through an object of this test, so the test
    // counts from the length it finds and does not rely on an empty start.
    const std::size_t before = lvtest::RecordingPrintController::History().size();
    EXPECT_TRUE(PerformMenuAction(controller, "print:", nullptr));
    EXPECT_EQ(runs, std::vector<std::string>{"PrintDialog tracking modal"});
    ASSERT_EQ(lvtest::RecordingPrintController::History().size(), before + 1) << "the controller goes after the run";
    // The three lists are all pictures in view, the selected ones and the marked ones. With
    // ShowFour that is a to d, then b and c from positions 1 and 2, then a and b. The order of the
    // calls matters too: the pictures are handed over before the dialog is loaded, and the preview
    // is cleared after the run.
    EXPECT_EQ(lvtest::RecordingPrintController::History().back(),
              (std::vector<std::string>{
                  "setImageFileInfoArrayAllImage(\"[/p/a.K7R,/p/b.jpg,/p/c.k7r,/p/d.K7R]\", \"[/p/b.jpg,/p/c.k7r]\", "
                  "\"[/p/a.K7R,/p/b.jpg]\")",
                  "loadNib(\"Print\")", "printDialogWindow()", "clearPrintImageView()"}));

    // The selected pictures print as the grid reads them, whatever order
    // they were clicked in.
    controller.mThumbnailView->setSelIndexes({3, 0, 2});
    controller.mThumbnailView->SetSelectState();
    EXPECT_TRUE(PerformMenuAction(controller, "print:", nullptr));
    // front() on an empty vector is undefined behaviour, so this stops the test before the next
    // check could reach it.
    ASSERT_FALSE(lvtest::RecordingPrintController::History().back().empty());
    // Positions 3, 0, 2 come out as 0, 2, 3, which is a, c, d. The marked list does not follow the
    // selection and stays a, b.
    EXPECT_EQ(lvtest::RecordingPrintController::History().back().front(),
              "setImageFileInfoArrayAllImage(\"[/p/a.K7R,/p/b.jpg,/p/c.k7r,/p/d.K7R]\", "
              "\"[/p/a.K7R,/p/c.k7r,/p/d.K7R]\", \"[/p/a.K7R,/p/b.jpg]\")");
}

// --- The end of a batch save ---

// Records the grid's rebuilds instead of reading the folder.
struct RefreshRecording : MainWindowController
{
    std::vector<std::string> calls;
    // Does not call the base, so the items a test has put into the grid stay there and the folder
    // on disk, which holds no such files, is not read.
    void refreshThumbnailView(void*) override { calls.push_back("refreshThumbnailView"); }
    // Notes the call and then lets the base do the work, so the selection is really rebuilt and
    // the returned value is the true one. Together with the override above, `calls` shows that the
    // grid is refreshed before the selection is looked up again.
    bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths) override
    {
        calls.push_back("rebuildSelIndexesFromPaths " + lvtest::RecordingImageSavingWindowController::PathsText(paths));
        return MainWindowController::rebuildSelIndexesFromPaths(paths);
    }
};

TEST_F(OutputSheetsTest, TheEndOfABatchSaveRefreshesTheGridOnlyForTheShownFolder)
{
    lvtest::TempFolder shown;
    SetCurrentDir(shown.Path());
    struct Case
    {
        std::string output;
        bool refreshes;
    };
    // A trailing slash must not make a folder count as a different one. The "-other" folder begins
    // with the whole path of the shown one, so a comparison by prefix alone would wrongly refresh
    // for it. An empty output path matches nothing.
    const Case cases[] = {
        {shown.Path(), true},
        {shown.Path() + "/", true},
        {shown.Path() + "-other", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        // A new controller for each case starts with an empty call list, and the one before is
        // gone by the time the next notifications are posted, so it cannot react to them.
        RefreshRecording controller;
        controller.window();
        // The selection is given as 2 then 0, and the rebuild has to name c.K7R before a.jpg: the
        // click order survives the refresh. Print differs, as it puts the same kind of selection
        // into grid order.
        Show(controller, {Item(shown / "a.jpg"), Item(shown / "b.K7R"), Item(shown / "c.K7R")}, {2, 0});
        FNotificationCenter::Default().Post(kNote_SavingWillStart);
        // The saving state is asserted before the end is posted. Otherwise the later checks would
        // also pass for a controller that had ignored both notifications.
        ASSERT_TRUE(controller.isImageSaving());
        ASSERT_FALSE(controller.mSaveImageButton->isEnabled());
        FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, {},
                                            {{kInfo_outputDirPath, FPlatformPath::DecodeName(c.output)}});
        EXPECT_FALSE(controller.isImageSaving());
        EXPECT_TRUE(controller.mSaveImageButton->isEnabled()) << "raw files in view";
        if (c.refreshes)
            EXPECT_EQ(controller.calls, (std::vector<std::string>{"refreshThumbnailView", "rebuildSelIndexesFromPaths [" +
                                                                      (shown / "c.K7R") + "," + (shown / "a.jpg") + "]"}));
        else
            EXPECT_TRUE(controller.calls.empty());
    }

    // Without a raw file in view the save button stays off.
    RefreshRecording controller;
    controller.window();
    Show(controller, {Item(shown / "a.jpg")}, {});
    // The same pair of notifications with only a.jpg in view. The saving state ends as before, but
    // the button has no raw file to work on, so finishing a save must not switch it on regardless.
    FNotificationCenter::Default().Post(kNote_SavingWillStart);
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, {},
                                        {{kInfo_outputDirPath, FPlatformPath::DecodeName(shown.Path())}});
    EXPECT_FALSE(controller.isImageSaving());
    EXPECT_FALSE(controller.mSaveImageButton->isEnabled());
}
}

namespace output_sheets_tests
{
// --- The batch-save sheet ---

// The owner of the save sheet's option view in `dialog`.
lvtest::RecordingImageSaveOptionViewOwner* SaveOptions(QDialog& dialog)
{
    // Last() may be an owner left from an earlier sheet, so its view is compared with the one
    // found inside this dialog. When they are not the same object the result is null, and no test
    // reads the options of the wrong sheet.
    lvtest::RecordingImageSaveOptionViewOwner* owner = lvtest::RecordingImageSaveOptionViewOwner::Last();
    const bool shown = owner != nullptr && dialog.findChild<QWidget*>("ImageSaveOptionView") == owner->optionView();
    return shown ? owner : nullptr;
}

TEST(OutputNames, SuggestedAndExportNames)
{
    // The "_1" goes in front of the last dot, so "a.b.jpg" becomes "a.b_1.jpg". A dot at the very
    // start or the very end does not begin an extension: ".hidden" and "ends." count as names
    // without one and get the suffix at the end.
    const std::pair<std::u16string, std::u16string> suggested[] = {
        {u"IMG_1.K7R", u"IMG_1_1.K7R"},
        {u"a.b.jpg", u"a.b_1.jpg"},
        {u"noextension", u"noextension_1"},
        {u".hidden", u".hidden_1"},
        {u"ends.", u"ends._1"},
    };
    for (const auto& [name, expected] : suggested)
        EXPECT_EQ(MainWindowController::SuggestedSaveName(name), expected);
    // Only the last extension is replaced, so "a.b.k7r" keeps its first dot and becomes "a.b.jpg".
    // A name with no extension has ".jpg" added instead of losing anything.
    const std::pair<std::string, std::string> exported[] = {
        {"IMG_1.K7R", "IMG_1.jpg"},
        {"a.b.k7r", "a.b.jpg"},
        {"raw", "raw.jpg"},
    };
    for (const auto& [name, expected] : exported)
        EXPECT_EQ(MainWindowController::ExportOutputName(name), expected);
}

TEST_F(OutputSheetsTest, TheSaveSheetOpensWithTheStoredOptions)
{
    MainWindowController controller;
    controller.window();
    // IMG_1.K7R is raw, selected and marked at once, so all three groups hold just this file.
    // IMG_0.jpg comes first in the grid, which shows that the suggested name is not simply taken
    // from the first picture.
    Show(controller, {Item("/p/IMG_0.jpg"), Item("/p/IMG_1.K7R", true)}, {1});
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(kDefault_MainSaveTargetGroup, 1);
    defaults.SetInteger(kDefault_MainSaveAdjustMode, 1);
    defaults.SetInteger(kDefault_MainSaveOutputSize, 2);
    defaults.SetInteger(kDefault_MainSaveColorSpace, 3);
    // 5 is a value the format box must not show; the sheet has to fall back to entry 0 and
    // therefore also show the JPEG quality slider.
    defaults.SetInteger(kDefault_MainSaveFileFormat, 5);
    defaults.SetInteger(kDefault_MainSaveK7RSettingChBState, 1);
    // Whether the box is checked and whether it can be changed are stored under separate keys.
    // Here it is checked but disabled, a pair that would not come out right if one state were
    // worked out from the other.
    defaults.SetBool(kDefault_MainSaveK7RSettingChBEnabled, false);
    defaults.Synchronize();
    int runs = 0;
    ScopedResponder responder([&](QDialog& dialog) {
        ++runs;
        auto* panel = qobject_cast<QFileDialog*>(&dialog);
        auto* view = SaveOptions(dialog);
        // EXPECT is used with an explicit return because the fatal ASSERT macros return nothing
        // and so do not compile in a lambda that returns a value. The checks further down
        // dereference both pointers.
        EXPECT_NE(panel, nullptr);
        EXPECT_NE(view, nullptr);
        if (panel == nullptr || view == nullptr)
            return 0;
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        // Titled as its command (the menu item's text ends in an ellipsis).
        EXPECT_EQ(panel->windowTitle().toStdU16String() + u"\u2026", FLocalizedString::Get("MainMenu_Save"));
        EXPECT_EQ(panel->labelText(QFileDialog::Accept).toStdU16String(), FLocalizedString::Get("SaveButton"));
        EXPECT_EQ(panel->property("suggestedName").toString(), QString("IMG_1_1.K7R"));
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        EXPECT_TRUE(controller.isModalSaveingMain());
        // While the sheet is up the main window stands one level below the modal panels, so they
        // stay in front of it. After the run it must be back at the normal level, which is checked
        // below.
        EXPECT_EQ(FWindowList::Shared().level(controller.mWindow), FWindowList::kModalPanelWindowLevel - 1);
        // The view gets its manager and the three lists first, and targetImageChanged() comes
        // last, when there is something to work from. The manager is compared by its address as
        // text.
        EXPECT_EQ(view->view()->callsWithArguments(),
                  (std::vector<std::string>{"setIPManager(" + RecordingStub::ArgumentText(controller.mainManager()) + ")",
                                            "setAllThumbArray(\"[/p/IMG_1.K7R]\")",
                                            "setSelectedThumbArray(\"[/p/IMG_1.K7R]\")",
                                            "setMarkedThumbArray(\"[/p/IMG_1.K7R]\")", "targetImageChanged()"}));
        EXPECT_EQ(view->_targetImageRB->checkedId(), 1);
        EXPECT_EQ(view->_adjustModeRB->checkedId(), 1);
        EXPECT_EQ(view->_outputImageSizeCoB->currentIndex(), 2);
        EXPECT_EQ(view->_colorSpaceCoB->currentIndex(), 3);
        EXPECT_EQ(view->_fileFormatCoB->currentIndex(), 0) << "a stored 5 reads as JPEG";
        EXPECT_FALSE(view->_qualitySlider->isHidden()) << "JPEG shows its quality";
        EXPECT_TRUE(view->_saveSettingChB->isChecked());
        EXPECT_FALSE(view->_saveSettingChB->isEnabled());
        EXPECT_EQ(view->_customCoB->count(), 1) << "the panel's built-in entry alone";
        EXPECT_EQ(view->_customCoB->itemText(0).toStdU16String(), FLocalizedString::Get("EditPanelWBSettingOriginal"));
        return 0;
    });
    EXPECT_TRUE(PerformMenuAction(controller, "saveImage:", nullptr));
    // The checks on the sheet sit inside the responder, so they would pass unnoticed if no sheet
    // opened. The counter proves that they ran.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(controller.isModalSaveingMain());
    EXPECT_EQ(FWindowList::Shared().level(controller.mWindow), FWindowList::kNormalWindowLevel);

    // A TIFF format hides the quality; the save button opens the sheet too.
    defaults.SetInteger(kDefault_MainSaveFileFormat, 2);
    // This responder takes over from the first one, which is still in scope, and gives way to it
    // again at the end of the test. It shares the counter, so the second opening must bring it to
    // 2.
    ScopedResponder tiff([&](QDialog& dialog) {
        ++runs;
        auto* view = SaveOptions(dialog);
        EXPECT_EQ(view->_fileFormatCoB->currentIndex(), 2);
        EXPECT_TRUE(view->_qualitySlider->isHidden());
        return 0;
    });
    controller.mSaveImageButton->setEnabled(true);
    controller.mSaveImageButton->click();
    EXPECT_EQ(runs, 2);
}

TEST_F(OutputSheetsTest, TheFirstSaveAfterTheAgreementOffersQualityTen)
{
    struct Case
    {
        const char* name;
        // Empty means that the key is absent, which is not the same as a stored 0: only the absent
        // value is replaced by 10, while a stored 0 is offered as it is.
        std::optional<int> storedQuality;
        std::u16string needSetZero;
        int offered;
        std::optional<FDefaultsValue> storedAfter;
        std::u16string needSetZeroAfter;
    };
    // Only "ToDefault" together with no stored quality gives 10, and that case also turns the flag
    // to "ToZero" so the default is given once. A stored 7 wins and leaves the flag alone. Without
    // a flag the sheet offers 0 and writes nothing.
    const Case cases[] = {
        {"first save", std::nullopt, u"ToDefault", 10, FDefaultsValue(std::int64_t(10)), u"ToZero"},
        {"stored 0 after the first", 0, u"ToZero", 0, FDefaultsValue(std::int64_t(0)), u"ToZero"},
        {"stored 7", 7, u"ToDefault", 7, FDefaultsValue(std::int64_t(7)), u"ToDefault"},
        {"no agreement flag", std::nullopt, u"", 0, std::nullopt, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case has to begin without stored values; otherwise the 10 written by the first one
        // would be found by the "no agreement flag" case.
        lvtest::ClearDefaults();
        FUserDefaults& defaults = FUserDefaults::Standard();
        if (c.storedQuality)
            defaults.SetInteger(kDefault_MainSaveQualityValue, *c.storedQuality);
        if (!c.needSetZero.empty())
            defaults.SetText(kDefault_MainSaveQualityNeedSetZero, c.needSetZero);
        defaults.Synchronize();
        MainWindowController controller;
        controller.window();
        Show(controller, {Item("/p/a.K7R")}, {});
        // No case expects -1, so the comparison fails if the sheet never opened and the responder
        // did not run.
        int offered = -1;
        ScopedResponder responder([&](QDialog& dialog) {
            offered = SaveOptions(dialog)->_qualitySlider->intValue();
            return 0;
        });
        controller.saveImage(nullptr);
        EXPECT_EQ(offered, c.offered);
        // Stored when the sheet opened, even though it was cancelled.
        EXPECT_EQ(lvtest::Stored(kDefault_MainSaveQualityValue), c.storedAfter);
        EXPECT_EQ(lvtest::StoredText(kDefault_MainSaveQualityNeedSetZero), c.needSetZeroAfter);
    }
}

TEST_F(OutputSheetsTest, OKStoresTheOptionsAndHandsTheSavingWindowTheChosenGroup)
{
    lvtest::TempFolder out;
    struct Case
    {
        int group;
        const char* paths;
    };
    // Group 0 is every raw file in view, 1 the marked files and 2 the selected raw files. The
    // marked group keeps b.jpg although it is not raw, while the selected group drops it:
    // positions 1 and 2 are selected, but only c.k7r is saved.
    const Case cases[] = {
        {0, "[/p/a.K7R,/p/c.k7r,/p/d.K7R]"},
        {1, "[/p/a.K7R,/p/b.jpg]"},
        {2, "[/p/c.k7r]"},
    };
    // One controller serves all three rounds, so its saving window is used again each time. That
    // is why the recorded calls are cleared at the end of a round.
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.group);
        ScopedResponder responder([&](QDialog& dialog) {
            auto* panel = qobject_cast<QFileDialog*>(&dialog);
            auto* view = SaveOptions(dialog);
            EXPECT_EQ(view->_customCoB->count(), 2);
            // A real click, so whatever listens to the button is told, as it would be for a user.
            view->_targetImageRB->button(c.group)->click();
            view->_outputImageSizeCoB->setCurrentIndex(1);
            view->_colorSpaceCoB->setCurrentIndex(4);
            view->_fileFormatCoB->setCurrentIndex(1);
            view->_qualitySlider->setDoubleValue(7);
            // Choosing a named setting selects the custom mode and frees the
            // write-back box.
            view->_customCoB->setCurrentIndex(1);
            // setCurrentIndex changes the entry but does not send activated, which Qt keeps for a
            // choice by the user. The signal is sent by hand because the switch to the custom mode
            // hangs on it.
            emit view->_customCoB->activated(1);
            EXPECT_EQ(view->_adjustModeRB->checkedId(), 2);
            EXPECT_TRUE(view->_saveSettingChB->isEnabled());
            view->_saveSettingChB->setChecked(true);
            panel->setDirectory(QString::fromStdString(out.Path()));
            panel->selectFile(QString::fromStdString(out.Path()));
            // 1 is QDialog::Accepted and stands for the Save button; the responders that return 0
            // cancel the sheet.
            return 1;
        });
        controller.saveImage(nullptr);
        auto* saving = static_cast<lvtest::RecordingImageSavingWindowController*>(controller.imageSavingWinController());
        ASSERT_NE(saving, nullptr);
        // startSavingAsync must come last, since the run needs everything set before it. In mode 2
        // the three adjustment arguments are null and the numbers of "Evening" travel through
        // setCustomSettings instead. The JPEG quality is handed over even though the format chosen
        // here is not entry 0, the JPEG one.
        EXPECT_EQ(saving->callsWithArguments(),
                  (std::vector<std::string>{
                      "setSharedEngine(" + RecordingStub::ArgumentText(&controller.sharedEngine()) + ")",
                      std::string("setSaveImageList(\"") + c.paths + "\")", "setSaveFormat(1)", "setOutputImageSize(1)",
                      "setColorSpace(4)", "setJPEGQuality(7)", "setOUtputDirPath(\"" + out.Path() + "\")",
                      "setAdjustMode(2)", "setAdjustSettings(null)", "setAdjustNoiseSettings(null)",
                      "setFilterValues(null)", "setNeedSaveSettings(true)", "setCustomSettings(-1.25, 0.75)",
                      "startSavingAsync()"}));
        EXPECT_TRUE(saving->window()->isVisible());
        // The group is the one option that changes from round to round, so it is checked inside
        // the loop; the others are the same each time and are checked once after it.
        EXPECT_EQ(lvtest::Stored(kDefault_MainSaveTargetGroup), FDefaultsValue(std::int64_t(c.group)));
        saving->clearCalls();
    }
    const std::pair<const char*, FDefaultsValue> stored[] = {
        {kDefault_MainSaveAdjustMode, std::int64_t(2)},   {kDefault_MainSaveOutputSize, std::int64_t(1)},
        {kDefault_MainSaveColorSpace, std::int64_t(4)},   {kDefault_MainSaveFileFormat, std::int64_t(1)},
        {kDefault_MainSaveQualityValue, std::int64_t(7)}, {kDefault_MainSaveK7RSettingChBState, std::int64_t(1)},
        {kDefault_MainSaveK7RSettingChBEnabled, true},
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(lvtest::Stored(key), value) << key;
    controller.imageSavingWinController()->close();
}

TEST_F(OutputSheetsTest, TheNamedSettingChosenLastIsOfferedAgain)
{
    lvtest::TempFolder out;
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    // Opens the sheet once: `look` inspects or changes the options, then the output folder is
    // chosen and `answer` closes the sheet, 1 for Save and 0 for Cancel. The responder lives only
    // for this one run, so each call can bring its own checks.
    const auto sheet = [&](const std::function<void(lvtest::RecordingImageSaveOptionViewOwner&)>& look, int answer) {
        ScopedResponder responder([&](QDialog& dialog) {
            look(*SaveOptions(dialog));
            qobject_cast<QFileDialog*>(&dialog)->selectFile(QString::fromStdString(out.Path()));
            return answer;
        });
        controller.saveImage(nullptr);
        // The saving window does not exist until a save has been accepted, so it is tested before
        // closing. Once made it remains with the controller, and a cancelled sheet later on still
        // finds it here.
        if (auto* saving = controller.imageSavingWinController())
            saving->close();
    };
    sheet([](lvtest::RecordingImageSaveOptionViewOwner& view) {
        view._customCoB->setCurrentIndex(1);
        emit view._customCoB->activated(1);
    }, 1);
    EXPECT_EQ(lvtest::StoredText(kDefault_MainSaveCustomSetting), u"Evening");
    // Opened again: the named setting and its list as they were left.
    sheet([](lvtest::RecordingImageSaveOptionViewOwner& view) {
        EXPECT_EQ(view._adjustModeRB->checkedId(), 2);
        EXPECT_EQ(view._customCoB->currentText(), QString("Evening"));
    }, 0);
    // A cancelled sheet keeps the choice stored before it.
    EXPECT_EQ(lvtest::StoredText(kDefault_MainSaveCustomSetting), u"Evening");
    // A name the list no longer holds: its first entry.
    FUserDefaults::Standard().SetText(kDefault_MainSaveCustomSetting, u"Gone");
    // "Gone" is not in the list, so the sheet must show entry 0, "Portrait", and neither keep
    // "Evening" selected nor show an empty box.
    sheet([](lvtest::RecordingImageSaveOptionViewOwner& view) { EXPECT_EQ(view._customCoB->currentIndex(), 0); }, 0);
}

TEST_F(OutputSheetsTest, OneClickOnSaveRightAfterTypingAFolderSaves)
{
    lvtest::TempFolder out;
    mkdir((out / "Holiday").c_str(), 0700);
    // Both folders begin with the typed text, so a completion list would have something left to
    // offer even after "Holiday" is typed in full. An open list of that kind could take the first
    // click away from the Save button.
    mkdir((out / "Holidays").c_str(), 0700);
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    // Starts as false, so the test fails if the responder leaves early without having clicked.
    bool closedByTheClick = false;
    ScopedResponder responder([&](QDialog& dialog) {
        if (lvtest::TypeIntoFolderPanel(dialog, out / "Holiday") == nullptr)
            return 0;
        // What a completion list would have shown by now.
        QTest::qWait(300);
        QApplication::processEvents();
        QPushButton* save = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QString::fromStdU16String(FLocalizedString::Get("SaveButton")))
                save = button;
        EXPECT_NE(save, nullptr);
        if (save == nullptr)
            return 0;
        // A click through the window, as the window system delivers it.
        const QPoint at = save->mapTo(&dialog, save->rect().center());
        // The click goes to the window and not to the button, so a popup that holds the mouse
        // would receive it first. Calling click() on the button would get past such a popup and
        // prove nothing about the single click.
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        closedByTheClick = !dialog.isVisible();
        // The result is read before hide(), which is there for the case where the click did not
        // close the panel. A panel still open then reports that it was not accepted, and no save
        // follows.
        const int result = dialog.result();
        dialog.hide();
        return result;
    });
    controller.saveImage(nullptr);
    EXPECT_TRUE(closedByTheClick);
    auto* saving = static_cast<lvtest::RecordingImageSavingWindowController*>(controller.imageSavingWinController());
    ASSERT_NE(saving, nullptr);
    EXPECT_NE(std::find(saving->calls().begin(), saving->calls().end(), "startSavingAsync"), saving->calls().end());
    EXPECT_NE(std::find(saving->callsWithArguments().begin(), saving->callsWithArguments().end(),
                        "setOUtputDirPath(\"" + (out / "Holiday") + "\")"),
              saving->callsWithArguments().end());
    saving->close();
}

using lvtest::TypeIntoFolderPanel;

// Finds the button by its localized label, so it works in whatever language the strings are
// loaded. Returns null when no button has that text, and callers have to check for it.
QPushButton* SaveButtonOf(QDialog& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QString::fromStdU16String(FLocalizedString::Get("SaveButton")))
            return button;
    return nullptr;
}

// The save panel looks at the chosen folder before it ends: a folder that
// cannot be written to is refused with the reason and the panel stays for
// another choice; no run starts into it. (The tests run as root, so the
// refusal is injected.)
TEST_F(OutputSheetsTest, TheSavePanelRefusesAFolderItCannotWriteTo)
{
    using Op = FPlatformFileOps::Operation;
    lvtest::TempFolder out;
    const std::string locked = out / "Locked";
    mkdir(locked.c_str(), 0755);
    mkdir((out / "Open").c_str(), 0755);
    // rfind with start 0 tests whether the path begins with the locked folder, so creating the
    // folder itself or anything inside it fails with EACCES. For other paths and operations the
    // function returns 0, which means no fault, so "Open" can still be written to.
    FPlatformFileOps::ScopedFaultForTesting fault(
        [&](Op op, const std::string& path) { return op == Op::kCreate && path.rfind(locked, 0) == 0 ? EACCES : 0; });
    lvtest::AlertResponder alerts;
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    bool stayedOpen = false;
    ScopedResponder responder([&](QDialog& dialog) {
        TypeIntoFolderPanel(dialog, locked);
        QPushButton* save = SaveButtonOf(dialog);
        EXPECT_TRUE(save != nullptr && save->isEnabled());
        if (save == nullptr)
            return 0;
        save->click();
        // Both halves are needed: the panel must still be on screen and must not have taken the
        // refused folder as its result. click() returns after the refusal has been dealt with, so
        // the state can be read at once.
        stayedOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
        // Another folder is taken.
        TypeIntoFolderPanel(dialog, out / "Open");
        // The same button is pressed again, so the refusal must leave the panel in working order
        // and not only visible.
        save->click();
        const int result = dialog.result();
        dialog.hide();
        return result;
    });
    controller.saveImage(nullptr);
    EXPECT_TRUE(stayedOpen);
    lvtest::ExpectFolderRefused(alerts, u"Locked");
    auto* saving = static_cast<lvtest::RecordingImageSavingWindowController*>(controller.imageSavingWinController());
    ASSERT_NE(saving, nullptr);
    const auto& calls = saving->callsWithArguments();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setOUtputDirPath(\"" + (out / "Open") + "\")"), calls.end());
    // Exactly one start: the accepted click on "Open" began a run, and the refused click on
    // "Locked" did not.
    EXPECT_EQ(std::count(saving->calls().begin(), saving->calls().end(), "startSavingAsync"), 1);
    saving->close();
}

// A folder typed into the panel that does not exist yet leaves Save
// pressable and is offered to be made: made and saved into when the user
// agrees; with Cancel nothing is made and the panel stays.
TEST_F(OutputSheetsTest, ATypedFolderThatDoesNotExistIsOfferedToBeMade)
{
    lvtest::TempFolder out;
    // Neither "Shoot" nor "Day 2" exists, so agreeing has to make both levels. The question names
    // only the last one, as the expected message shows.
    const std::string shoot = out / "Shoot/Day 2";
    lvtest::AlertResponder alerts;
    // The answers are used in the order they are queued: the first click on Save meets Cancel, the
    // second one the offer to make the folder.
    alerts.Answer(FAlert::kFirstButton + 1);  // Cancel
    alerts.Answer(FAlert::kFirstButton);      // Make Folder
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    bool enabled = false;
    // Starts as true, the failing value, so the check below cannot pass unless the responder got
    // as far as the first click.
    bool madeAfterCancel = true;
    ScopedResponder responder([&](QDialog& dialog) {
        TypeIntoFolderPanel(dialog, shoot);
        QPushButton* save = SaveButtonOf(dialog);
        enabled = save != nullptr && save->isEnabled();
        if (!enabled)
            return 0;
        save->click();
        // Combines two failures in one flag: the folder was made in spite of Cancel, or the panel
        // closed. Either one makes it true.
        madeAfterCancel = lvtest::Exists(shoot) || !dialog.isVisible();
        save->click();
        const int result = dialog.result();
        dialog.hide();
        return result;
    });
    controller.saveImage(nullptr);
    EXPECT_TRUE(enabled) << "Save takes a folder still to be made";
    EXPECT_FALSE(madeAfterCancel);
    ASSERT_EQ(alerts.Count(), 2u);
    EXPECT_EQ(alerts.Alerts()[0].request.message, u"The folder \u201CDay 2\u201D does not exist yet.");
    EXPECT_EQ(alerts.Alerts()[0].request.buttons,
              (std::vector<std::u16string>{FLocalizedString::Get("SaveFolderMake"), FLocalizedString::Get("CancelButtonLabel")}));
    // The folder is looked up on disk, because the recording saving window only notes the path it
    // is given and would accept one that was never made.
    struct stat st{};
    EXPECT_TRUE(stat(shoot.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    auto* saving = static_cast<lvtest::RecordingImageSavingWindowController*>(controller.imageSavingWinController());
    ASSERT_NE(saving, nullptr);
    const auto& calls = saving->callsWithArguments();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setOUtputDirPath(\"" + shoot + "\")"), calls.end());
    saving->close();
}

// Quitting while a batch save runs asks first; Continue keeps the save
// going, Stop and Quit stops it before the program ends. With nothing
// running the program ends at once.
TEST_F(OutputSheetsTest, QuittingDuringABatchSaveAsksFirst)
{
    lvtest::TempFolder out;
    // Takes the recording window out, because the questions about quitting depend on a save that
    // is really running. TearDown still holds the factory saved in SetUp and puts that one back.
    ImageSavingWindowController::SetFactory({});
    FakeManager engine;
    // The engine is a local object, so the pool function that hands out its address has to be
    // replaced again before the test ends. It is declared outside the inner block and so outlives
    // the controller and its save.
    const ImageSavingRoad::PoolFunction previousPool = ImageSavingRoad::SetPoolFunction([&] { return &engine; });
    int ended = 0;
    // Counts the requests to end the program and does not end the event loop, so the test can go
    // on after "Stop and Quit".
    FApplication::Shared().setLoopEnder([&](int) { ++ended; });
    lvtest::AlertResponder answers;
    {
        NamedSettingsController controller;
        controller.window();
        ShowFour(controller);
        ScopedResponder responder([&](QDialog& dialog) {
            auto* panel = qobject_cast<QFileDialog*>(&dialog);
            panel->setDirectory(QString::fromStdString(out.Path()));
            panel->selectFile(QString::fromStdString(out.Path()));
            return 1;
        });
        controller.saveImage(nullptr);
        ImageSavingWindowController* saving = controller.imageSavingWinController();
        ASSERT_NE(saving, nullptr);
        ASSERT_TRUE(saving->isRunning());

        // The buttons are numbered from kFirstButton in the order they are listed, so the second
        // one is Continue. The save must then go on as if nothing had been asked.
        answers.Answer(FAlert::kFirstButton + 1);
        EXPECT_TRUE(PerformMenuAction(controller, "terminate:", nullptr));
        ASSERT_EQ(answers.Count(), 1u);
        const FAlert::Request question = answers.Alerts()[0].request;
        EXPECT_EQ(question.message, FLocalizedString::Get("QuitWhileSaving"));
        EXPECT_EQ(question.buttons, (std::vector<std::u16string>{FLocalizedString::Get("QuitStopAndQuit"),
                                                                 FLocalizedString::Get("QuitContinue")}));
        EXPECT_EQ(ended, 0) << "Continue";
        EXPECT_FALSE(FApplication::Shared().isTerminating());
        EXPECT_TRUE(saving->isRunning());
        EXPECT_TRUE(saving->window()->isVisible());

        // Ctrl+Q with the saving window in front asks the same.
        answers.Answer(FAlert::kFirstButton + 1);
        saving->window()->activateWindow();
        // Qt sends a shortcut only to the active window, so the key is pressed after the
        // activation has really taken effect; pressed earlier, it could get lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(saving->window()));
        QTest::keyClick(saving->window(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_EQ(answers.Count(), 2u) << "Ctrl+Q in the saving window asked nothing";
        EXPECT_EQ(answers.Alerts()[1].request.message, FLocalizedString::Get("QuitWhileSaving"));
        EXPECT_EQ(ended, 0) << "Continue";
        EXPECT_TRUE(saving->isRunning());

        // Closing the main window asks the same.
        answers.Answer(FAlert::kFirstButton);
        // The answer is false even though the user agreed to stop: the main window does not close
        // by itself, and the end of the program comes through the loop ender, which is why `ended`
        // goes to 1.
        EXPECT_FALSE(controller.windowShouldClose(controller.mWindow));
        EXPECT_EQ(answers.Count(), 3u);
        EXPECT_EQ(ended, 1) << "Stop and Quit";
        EXPECT_TRUE(FApplication::Shared().isTerminating());
        EXPECT_FALSE(saving->isRunning());
        EXPECT_FALSE(saving->window()->isVisible());
        // The stopped save must leave nothing in the output folder, not even a file it had begun.
        EXPECT_TRUE(lvtest::ListNames(out.Path()).empty());
    }

    // The first half leaves the application in its terminating state, which would spoil the second
    // half. The ender is then set again and goes on counting in the same variable, so a quit with
    // nothing running brings it from 1 to 2.
    FApplication::Shared().reset();
    FApplication::Shared().setLoopEnder([&](int) { ++ended; });
    {
        MainWindowController controller;
        controller.window();
        EXPECT_TRUE(PerformMenuAction(controller, "terminate:", nullptr));
        EXPECT_EQ(ended, 2);
        // No further answer was queued. The count still being 3 shows that the quit went through
        // without a question.
        EXPECT_EQ(answers.Count(), 3u) << "no question";
    }
    ImageSavingRoad::SetPoolFunction(previousPool);
}

TEST_F(OutputSheetsTest, WithoutANamedSettingTheSaveGetsNone)
{
    // A main window whose panel has no list of named settings.
    class NoNamedSettingsController : public MainWindowController
    {
    public:
        // Null stands for a panel with no list at all, not for an empty one. The combo box then
        // has no entry, and its current index is -1.
        SettingEntryList* retrieveSettingList() override { return nullptr; }
    };
    lvtest::TempFolder out;
    NoNamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    ScopedResponder responder([&](QDialog& dialog) {
        auto* panel = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_EQ(SaveOptions(dialog)->_customCoB->currentIndex(), -1);
        panel->selectFile(QString::fromStdString(out.Path()));
        return 1;
    });
    controller.saveImage(nullptr);
    auto* saving = static_cast<lvtest::RecordingImageSavingWindowController*>(controller.imageSavingWinController());
    ASSERT_NE(saving, nullptr);
    // Zero calls, not a call with null: with no named setting chosen the step is left out, while
    // the save itself still starts, as the next check shows.
    EXPECT_EQ(std::count(saving->calls().begin(), saving->calls().end(), "setCustomSettings"), 0);
    EXPECT_EQ(std::count(saving->calls().begin(), saving->calls().end(), "startSavingAsync"), 1);
    EXPECT_FALSE(saving->needSaveSettings()) << "the box is off for the stored settings";
    saving->close();
}

TEST_F(OutputSheetsTest, CancellingTheSaveSheetChangesNoOptionAndSavesNothing)
{
    // All the option keys the sheet writes on Save except the name of the custom setting. Only two
    // of them get a value below; for the others the test checks that a key that was absent stays
    // absent.
    const char* keys[] = {kDefault_MainSaveTargetGroup,   kDefault_MainSaveAdjustMode,
                          kDefault_MainSaveOutputSize,    kDefault_MainSaveColorSpace,
                          kDefault_MainSaveFileFormat,    kDefault_MainSaveQualityValue,
                          kDefault_MainSaveK7RSettingChBState, kDefault_MainSaveK7RSettingChBEnabled};
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(kDefault_MainSaveColorSpace, 2);
    defaults.SetInteger(kDefault_MainSaveQualityValue, 4);
    defaults.Synchronize();
    // Taken before the sheet opens and kept in the order of `keys`, since the two are compared by
    // index afterwards.
    std::vector<std::optional<FDefaultsValue>> before;
    for (const char* key : keys)
        before.push_back(lvtest::Stored(key));
    NamedSettingsController controller;
    controller.window();
    ShowFour(controller);
    ScopedResponder responder([&](QDialog& dialog) {
        auto* view = SaveOptions(dialog);
        view->_targetImageRB->button(2)->click();
        view->_colorSpaceCoB->setCurrentIndex(0);
        // Each control is moved away from its starting value, so an option stored in spite of the
        // cancel would show: the quality, for instance, would read 11 instead of 4.
        view->_qualitySlider->setDoubleValue(11);
        view->_customCoB->setCurrentIndex(0);
        emit view->_customCoB->activated(0);
        return 0;
    });
    controller.saveImage(nullptr);
    // Null here means that the saving window was not even made, which is a stronger proof than a
    // window without recorded calls.
    EXPECT_EQ(controller.imageSavingWinController(), nullptr);
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(lvtest::Stored(keys[i]), before[i]) << keys[i];
    EXPECT_FALSE(controller.isModalSaveingMain());
}

// --- The JPEG export ---

// The export's files in a private folder, the picker writing "new <source>"
// unless a test says otherwise, and the alerts answered.
class JPEGExportTest : public OutputSheetsTest
{
protected:
    // The three pictures are placed so that each group gives a different result: group 0 exports
    // a, b and c, group 1 the marked b, and group 2 the selected a.
    void SetUp() override
    {
        OutputSheetsTest::SetUp();
        // m_onSave is looked up at every call and not when the pickers are made, so a test can set
        // it after SetUp and change it between exports.
        m_pickers.emplace([this](const std::string& source, const std::string& output) {
            if (m_onSave)
                return m_onSave(source, output);
            WriteFile(output, "new " + source);
            return true;
        });
        m_controller.window();
        Show(m_controller, {Item("/src/a.K7R"), Item("/src/b.K7R", true), Item("/src/c.K7R")}, {0});
    }
    void TearDown() override
    {
        // The picker replacement is removed before the base is torn down, because its function
        // reaches back into this fixture.
        m_pickers.reset();
        OutputSheetsTest::TearDown();
    }
    // Runs the export sheet: OK into the output folder with `group`.
    void Export(int group = 0, int answer = 1)
    {
        // The responder lasts for one export only. The tests read the folder right after this
        // call, so the export has to be finished by the time the menu action returns.
        ScopedResponder responder([&](QDialog& dialog) {
            auto* panel = qobject_cast<QFileDialog*>(&dialog);
            auto* view = dynamic_cast<JPEGExportOptionView*>(dialog.findChild<QWidget*>("JPEGExportOptionView"));
            EXPECT_NE(view, nullptr);
            if (view == nullptr)
                return 0;
            // Read before the click below changes it, so it is the group the sheet opened with and
            // not the one the test asks for.
            m_offeredGroup = view->_targetImageRB->checkedId();
            view->_targetImageRB->button(group)->click();
            panel->selectFile(QString::fromStdString(m_out.Path()));
            return answer;
        });
        EXPECT_TRUE(PerformMenuAction(m_controller, "jpegExport:", nullptr));
    }
    // The old text carries the output name and the new text the source path, "old a.jpg" against
    // "new /src/a.K7R", so the contents tell both whether a file was replaced and from which
    // source.
    void Olds(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteFile(m_out / name, "old " + name);
    }

    lvtest::TempFolder m_out;
    lvtest::AlertResponder m_alerts;
    MainWindowController m_controller;
    int m_offeredGroup = -1;
    // Gets the source and the file to write, and returns whether the pick succeeded. While it is
    // empty the default writer set up in SetUp is used.
    std::function<bool(const std::string&, const std::string&)> m_onSave;
    // Optional, so that a test can drop the replacement halfway and work with the real pickers.
    std::optional<lvtest::RecordingK7RJPEGPickers> m_pickers;
};

// The picker's log with each new file's temporary name (the export writes
// beside the output) given as the output it becomes.
std::vector<std::string> ExportLog()
{
    // Turns "/out/.a.jpg.lvtmp-0123456789abcdef" followed by the closing quote into "/out/a.jpg"
    // and the quote. The sixteen hexadecimal digits differ from run to run, so the log could not
    // be compared without this. Requiring the quote limits the match to the end of a logged path.
    static const std::regex kTemporary("/\\.([^/]*)\\.lvtmp-[0-9a-f]{16}\"");
    std::vector<std::string> log;
    for (const std::string& entry : lvtest::RecordingK7RJPEGPicker::Log())
        log.push_back(std::regex_replace(entry, kTemporary, "/$1\""));
    return log;
}

TEST_F(JPEGExportTest, ReplaceAllAsksOnceAndLeavesNoKeptAsideFile)
{
    Olds({"a.jpg", "b.jpg", "c.jpg"});
    // The three buttons count from 1000 in the order they are listed: 1000 is Abort, 1001 Replace
    // All and 1002 Replace. One answer is enough for three existing files, as the count below
    // confirms.
    m_alerts.Answer(1001);
    Export();
    ASSERT_EQ(m_alerts.Count(), 1u);
    const FAlert::Request asked = m_alerts.Alerts()[0].request;
    EXPECT_EQ(asked.message, u"a.jpg" + FLocalizedString::Get("kReplaceInformativeText"));
    EXPECT_EQ(asked.informative, u"");
    EXPECT_EQ(asked.buttons, (std::vector<std::u16string>{FLocalizedString::Get("kAbort"), FLocalizedString::Get("kReplaceAll"),
                                                          FLocalizedString::Get("kReplace")}));
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{
                                          {"a.jpg", "new /src/a.K7R"}, {"b.jpg", "new /src/b.K7R"}, {"c.jpg", "new /src/c.K7R"}}));
    EXPECT_EQ(ExportLog(),
              (std::vector<std::string>{"jpegPickerWithFilePath(\"/src/a.K7R\")", "saveJpegToFile(\"" + (m_out / "a.jpg") + "\")",
                                        "jpegPickerWithFilePath(\"/src/b.K7R\")", "saveJpegToFile(\"" + (m_out / "b.jpg") + "\")",
                                        "jpegPickerWithFilePath(\"/src/c.K7R\")", "saveJpegToFile(\"" + (m_out / "c.jpg") + "\")"}));
    EXPECT_EQ(lvtest::Stored(kDefault_MainJPEGExportTargetGroup), FDefaultsValue(std::int64_t(0)));
}

TEST_F(JPEGExportTest, AbortLeavesTheFolderAsItWasAndReplaceAsksForEach)
{
    Olds({"a.jpg", "b.jpg", "c.jpg"});
    // Taken before the export, so the comparison covers both the names and the contents of all the
    // files.
    const auto before = Contents(m_out.Path());
    m_alerts.Answer(1000);
    Export();
    EXPECT_EQ(m_alerts.Count(), 1u);
    EXPECT_EQ(Contents(m_out.Path()), before);
    // Not one picker was made, so the question comes before any work on the file and Abort costs
    // nothing.
    EXPECT_TRUE(lvtest::RecordingK7RJPEGPicker::Log().empty());

    // Replace this one, then stop at the next question.
    m_alerts.Clear();
    // The first answer replaces a.jpg and the second stops at b.jpg. What was replaced before the
    // abort stays replaced; it is not rolled back.
    m_alerts.Answer(1002);
    m_alerts.Answer(1000);
    Export();
    EXPECT_EQ(m_alerts.Count(), 2u);
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{
                                          {"a.jpg", "new /src/a.K7R"}, {"b.jpg", "old b.jpg"}, {"c.jpg", "old c.jpg"}}));

    m_alerts.Clear();
    m_alerts.Answer(1002);
    m_alerts.Answer(1002);
    m_alerts.Answer(1002);
    Export();
    EXPECT_EQ(m_alerts.Count(), 3u);
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{
                                          {"a.jpg", "new /src/a.K7R"}, {"b.jpg", "new /src/b.K7R"}, {"c.jpg", "new /src/c.K7R"}}));
}

TEST_F(JPEGExportTest, AFailedPickRestoresTheOldFileAndTheExportGoesOn)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> olds;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"replacing", {"a.jpg", "b.jpg", "c.jpg"},
         {{"a.jpg", "new /src/a.K7R"}, {"b.jpg", "old b.jpg"}, {"c.jpg", "new /src/c.K7R"}}},
        {"new files", {}, {{"a.jpg", "new /src/a.K7R"}, {"c.jpg", "new /src/c.K7R"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The loop walks the map that Contents returned and not the directory itself, so removing
        // files does not disturb it. The folder has to be empty for the "new files" case.
        for (const auto& [name, bytes] : Contents(m_out.Path()))
            std::filesystem::remove(m_out / name);
        Olds(c.olds);
        m_alerts.Clear();
        m_alerts.Answer(1001);
        m_onSave = [](const std::string& source, const std::string& output) {
            if (source != "/src/b.K7R")
            {
                WriteFile(output, "new " + source);
                return true;
            }
            // The failing pick has already written part of its output. "half" must not appear
            // under any name afterwards: b.jpg gets its old contents back, or is missing when
            // there was none before.
            WriteFile(output, "half");
            return false;
        };
        Export();
        EXPECT_EQ(Contents(m_out.Path()), c.after);
        // The picker tells of its failure, naming the file.
        const auto alerts = m_alerts.Alerts();
        ASSERT_FALSE(alerts.empty());
        // The last alert is the one that matters, because in the "replacing" case the question
        // about a.jpg comes before it. A failed pick is told by the name of the source, b.K7R.
        EXPECT_EQ(alerts.back().request.message, FLocalizedString::Get("FailToJPEGExporting"));
        EXPECT_EQ(alerts.back().request.informative, u"b.K7R");
    }
}

// The export's file reaches its place by the safe replacement: a failure at
// its sync or its placing keeps the old file whole, leaves nothing beside it
// and is told by the file's name; the other files are still exported.
TEST_F(JPEGExportTest, AFailedSyncOrPlacingKeepsTheOldFileAndTheExportGoesOn)
{
    using Op = FPlatformFileOps::Operation;
    // Both steps come after the picker has succeeded, so they test the placing of the finished
    // file and not the pick. Olds rewrites all three files for each round, so the second one does
    // not start from the results of the first.
    for (const Op step : {Op::kSync, Op::kReplace})
    {
        SCOPED_TRACE(step == Op::kSync ? "sync" : "placing");
        Olds({"a.jpg", "b.jpg", "c.jpg"});
        m_alerts.Clear();
        m_alerts.Answer(1001); // Replace All
        {
            // The fault matches the last path component "b.jpg", the final name, so it hits that
            // one file and leaves a and c alone. The inner block ends it before the folder is
            // examined.
            FPlatformFileOps::ScopedFaultForTesting fault([step](Op op, const std::string& path) {
                return op == step && FPlatformPath::LastComponent(path) == "b.jpg" ? EIO : 0;
            });
            Export();
        }
        EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{
                                              {"a.jpg", "new /src/a.K7R"}, {"b.jpg", "old b.jpg"}, {"c.jpg", "new /src/c.K7R"}}));
        const auto alerts = m_alerts.Alerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back().request.message, FLocalizedString::Get("FailToJPEGExporting"));
        // A failure here names the output, b.jpg, whereas a failed pick names the source, b.K7R.
        EXPECT_EQ(alerts.back().request.informative, u"b.jpg");
    }
}

TEST_F(JPEGExportTest, TheOldFileStaysWholeUnderItsNameUntilTheNewOneIsComplete)
{
    Olds({"a.jpg"});
    // Only a.jpg exists, so there is one question; b and c are written as new files without
    // asking.
    m_alerts.Answer(1002);
    std::string whileWritten;
    m_onSave = [&](const std::string& source, const std::string& output) {
        if (source == "/src/a.K7R")
            whileWritten = lvtest::ReadFile(m_out / "a.jpg");
        // The new bytes go to `output`, which is not yet a.jpg itself. If the export handed out
        // the final name, or moved the old file aside first, the read above would not find "old
        // a.jpg".
        WriteFile(output, "new " + source);
        return true;
    };
    Export();
    EXPECT_EQ(whileWritten, "old a.jpg");
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{
                                          {"a.jpg", "new /src/a.K7R"}, {"b.jpg", "new /src/b.K7R"}, {"c.jpg", "new /src/c.K7R"}}));
}

TEST_F(JPEGExportTest, TheProgressWindowShowsWithoutCancelWhileTheExportRuns)
{
    std::vector<int> progress;
    m_onSave = [&](const std::string& source, const std::string& output) {
        // Asked for inside the picker because the window exists only while the export runs; after
        // the export the same call must give null.
        SimpleProgressWindowController* window = m_controller.exportProgressWindowController();
        EXPECT_NE(window, nullptr);
        if (window != nullptr)
        {
            EXPECT_TRUE(window->window()->isVisible());
            EXPECT_TRUE(window->cancelButton->isHidden());
            EXPECT_EQ(FWindowList::Shared().level(window->window()), FWindowList::kModalPanelWindowLevel);
            progress.push_back(window->indicator->value());
        }
        WriteFile(output, "new " + source);
        return true;
    };
    Export();
    // The value is read before each file is written, so it shows the files already done out of
    // three: 0, then 33.3 as 33, then 66.7 as 67. 100 is not seen from here.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67}));
    EXPECT_EQ(m_controller.exportProgressWindowController(), nullptr) << "closed at the end";
}

TEST_F(JPEGExportTest, TheGroupIsRememberedAndACancelledSheetChangesNothing)
{
    Export(1);
    EXPECT_EQ(m_offeredGroup, 0);
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{{"b.jpg", "new /src/b.K7R"}}));
    EXPECT_EQ(lvtest::Stored(kDefault_MainJPEGExportTargetGroup), FDefaultsValue(std::int64_t(1)));

    // The sheet opens with group 1 and the click chooses 2, but the answer 0 cancels it: neither
    // the stored group nor the folder may change.
    Export(2, 0);
    EXPECT_EQ(m_offeredGroup, 1) << "the stored group";
    EXPECT_EQ(lvtest::Stored(kDefault_MainJPEGExportTargetGroup), FDefaultsValue(std::int64_t(1)));
    EXPECT_EQ(Contents(m_out.Path()).size(), 1u);

    // b.jpg is left from the first export and a.jpg is added by this one. The two groups do not
    // overlap, so no replace question comes up.
    Export(2);
    EXPECT_EQ(Contents(m_out.Path()), (std::map<std::string, std::string>{{"a.jpg", "new /src/a.K7R"},
                                                                          {"b.jpg", "new /src/b.K7R"}}));
}

TEST_F(JPEGExportTest, TheRealPickerReplacesWithTheEmbeddedJPEGOrRestoresTheOldFile)
{
    // The pickers take the images out of real files, whose sizes the sheet
    // reads through a manager that answers.
    m_pickers.reset();
    lvtest::ScriptedManager answering;
    // Puts the previous main manager back in its destructor, so this also happens when an ASSERT
    // leaves the test early. It is declared after `answering` and therefore destroyed before it,
    // so the engine is not left pointing at a manager that is gone.
    struct MainManager
    {
        FIPManager* previous;
        ~MainManager() { SharedEngine::Current()->setMainManagerForTesting(previous); }
    } restore{SharedEngine::Current()->setMainManagerForTesting(&answering)};
    lvtest::TempFolder sources;
    const std::vector<uint8_t> stream = lvtest::EmbeddedJpegStream(8, 8, 90);
    lvtest::WriteFixtureBytes(sources / "a.K7R", lvtest::RawCarryingJpeg(stream));
    // A raw file of the program's own writer carries no JPEG image.
    lvtest::K7RFixtureGenerator::Write("F-basic", sources / "b.K7R");
    Show(m_controller, {Item(sources / "a.K7R"), Item(sources / "b.K7R")}, {});
    Olds({"a.jpg", "b.jpg"});
    // Both files exist, so Replace is answered twice. For b the answer is given before the picker
    // finds that there is no JPEG image, and the old file must survive all the same.
    m_alerts.Answer(1002);
    m_alerts.Answer(1002);
    Export();
    // a.jpg has to equal the embedded stream byte for byte: the image is copied out and not
    // decoded and compressed again.
    EXPECT_EQ(Contents(m_out.Path()),
              (std::map<std::string, std::string>{{"a.jpg", std::string(stream.begin(), stream.end())},
                                                  {"b.jpg", "old b.jpg"}}));
    const auto alerts = m_alerts.Alerts();
    ASSERT_EQ(alerts.size(), 3u) << "two questions and the failure";
    EXPECT_EQ(alerts[2].request.message, FLocalizedString::Get("FailToJPEGExporting"));
    EXPECT_EQ(alerts[2].request.informative, u"b.K7R");
}
}
