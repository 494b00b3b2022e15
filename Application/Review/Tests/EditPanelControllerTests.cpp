// The adjustment panel with its window, driving a recording review window:
// the rows' steps and the tenths they send, the reset, the clip limits and
// warnings, the white-balance and colour-mode lists, the gray point, the
// enabling after a load, the named-settings combo box, the state kept in the
// user defaults, the seven sections and the two layouts, the close box, the
// review window let go when it closes, and the panel the main window makes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "ColorAdjustView.h"
#include "CorrectionSlider.h"
#include "CounterWithArrows.h"
#include "DefaultsKeys.h"
#include "EditPanel.h"
#include "EditPanelController.h"
#include "FIPSettings.h"
#include "FImageView.h"
#include "FLocalizedString.h"
#include "FNoiseSettings.h"
#include "FNotificationCenter.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "FWindowPlacement.h"
#include "HistogramView.h"
#include "FPixmap.h"
#include "FIHistogram.h"
#include "ImageInfoPanelData.h"
#include "MainWindowController.h"
#include "ModeChanger.h"
#include "NSThumbnailItem.h"
#include "NoiseReductionLevelChanger.h"
#include "NotificationNames.h"
#include "ReviewWindowController.h"
#include "WhiteBalanceChangeWindowController.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingReviewWindowController.h"

namespace edit_panel_controller_tests
{
using lvtest::RecordingReviewWindowController;
using Section = EditPanelRules::Section;

// Builds the text expected from callsWithArguments(), so that a message's name and its arguments
// are compared as one string, such as setGrayPointMode(false).
std::string Text(std::string_view name, const auto&... args)
{
    return RecordingStub::CallText(name, args...);
}

// Expected titles are looked up by their key, so that no test spells out a translated text.
QString Localized(const char* key)
{
    return QString::fromStdU16String(FLocalizedString::Get(key));
}

// Counts the postings of one notification while it lives.
class Watch
{
public:
    // The observer is registered under this object's address and its lambda writes to the members,
    // so a Watch has to stay where it was made. Each posting adds one entry to both lists, whether
    // or not it carries that value; the -1 differs from the button states 0 and 1 that the tests
    // expect.
    explicit Watch(const char* name)
    {
        FNotificationCenter::Default().AddObserver(this, name, [this](const FNotification& note) {
            ++count;
            texts.push_back(note.Text(kInfo_SettingName));
            numbers.push_back(note.Double(kInfo_grayPointButtonState, -1));
        });
    }
    // Removed under the same address, so that a later posting does not reach a dead object. The
    // tests that loop make a new Watch for each case and so count from zero.
    ~Watch() { FNotificationCenter::Default().RemoveObserver(this); }
    int count = 0;
    std::vector<std::u16string> texts;
    std::vector<double> numbers;
};

// A press and release at `x` of a control (its arrows, its knob).
void Press(QWidget* control, double x)
{
    // Half the height keeps the point inside the control, so `x` alone decides which part is hit.
    const QPointF at(x, control->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    // Qt reports the buttons still held after the event, hence NoButton here where the press has
    // LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent returns once the event is handled, so a test can check the result on its next
    // line.
    QApplication::sendEvent(control, &release);
}

// Gives each test a panel attached to a recording review window, with empty user defaults on both
// sides of the test. A test acts on the panel's controls and then reads what the review window
// recorded.
class EditPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the panel is made, so that nothing an earlier test stored can reach it.
        lvtest::ClearDefaults();
        panel = std::make_unique<EditPanelController>();
        panel->window();
        review = std::make_unique<RecordingReviewWindowController>();
        // Both sides are well above the 99 pixels that the clip-limit test shows to be too small
        // for the warning.
        review->setImageSize(400, 300);
        panel->setCurrentReviewWindowController(review.get());
        // Drops whatever the attaching itself sent, so that a test's list starts with its own
        // first message.
        review->clearCalls();
    }
    void TearDown() override
    {
        // The panel goes first because it was handed a plain pointer to the review window.
        panel.reset();
        review.reset();
        lvtest::ClearDefaults();
    }
    // A review window that shows a raw file.
    void ShowRaw()
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath("/photos/a.k7r");
        // The array goes in before the index that selects from it; index 0 is its single item. The
        // calls made on the way are cleared, so a test may call this halfway through.
        review->setThumbnailArray(
            std::make_shared<const std::vector<std::shared_ptr<NSThumbnailItem>>>(std::vector{item}));
        review->setCurrentIndex(0);
        review->clearCalls();
    }
    EditPanelController& p() { return *panel; }
    QWidget& window() { return *p().window(); }

    // Declared before the panel, so that the panel is destroyed first even without TearDown,
    // members being destroyed in reverse order.
    std::unique_ptr<RecordingReviewWindowController> review;
    std::unique_ptr<EditPanelController> panel;
};

// Runs one step on each of the seven rows and checks everything it should cause: the slider's new
// value, a single message with the value in tenths, custom mode (2), and the named setting giving
// way to the custom title.
TEST_F(EditPanelTest, EveryRowStepsAndSendsWholeTenthsInCustomMode)
{
    enum Sender
    {
        kDec,
        kInc,
        kSlider
    };
    struct Row
    {
        QPushButton* dec;
        QPushButton* inc;
        CorrectionSlider* slider;
        const char* message;
    };
    EditPanelController& c = p();
    const Row rows[] = {
        {c.mExposureDecButton, c.mExposureIncButton, c.mExposureSlider, "updateExposure"},
        {c.mContrastDecButton, c.mContrastIncButton, c.mContrastSlider, "updateContrast"},
        {c.mShadowDecButton, c.mShadowIncButton, c.mShadowSlider, "updateBlackness"},
        {c.mHighlightDecButton, c.mHighlightIncButton, c.mHighlightSlider, "updateHighlight"},
        {c.mChromaDecButton, c.mChromaIncButton, c.mChromaSlider, "updateSaturation"},
        {c.mSharpnessDecButton, c.mSharpnessIncButton, c.mSharpnessSlider, "updateSharpness"},
        {c.m7KFillLightDecButton, c.m7KFillLightIncButton, c.m7KFillLightSlider, "updateRetinex"},
    };
    struct Case
    {
        int row;
        Sender sender;
        // The figures fit a step of 0.1 whose result loses its digits past the tenth, towards
        // zero: 0.95 + 0.1 = 1.05 gives 1.0, and -0.35 + 0.1 = -0.25 gives -0.2. A drag takes no
        // step: the slider stays at 0.37 and 0.3 is sent.
        double start;
        double shown;
        double sent;
        // The cases start from modes 0, 1 and 2, so that a step made in custom mode is shown to
        // stay there.
        int modeBefore;
    };
    const Case cases[] = {
        {0, kInc, 0.95, 1.0, 1.0, 0},    {1, kDec, -0.05, -0.1, -0.1, 1},  {2, kDec, -0.35, -0.4, -0.4, 0},
        {3, kInc, -0.35, -0.2, -0.2, 1}, {4, kSlider, 0.37, 0.37, 0.3, 0}, {5, kInc, 1.95, 2.0, 2.0, 2},
        {6, kDec, 0.0, -0.1, -0.1, 0},
    };
    for (const Case& k : cases)
    {
        const Row& row = rows[k.row];
        c.setAdjustMode(k.modeBefore);
        // A named setting is chosen first, so that the custom title checked at the end comes from
        // the step.
        c.selectNamedSettingsByIndex(0);
        row.slider->setDoubleValue(k.start);
        review->clearCalls();
        // Made after the preparations, whose own postings would otherwise spoil the count of one.
        Watch untitled(kNote_SettingComboBoxSetTitleUnTitled);
        if (k.sender == kSlider)
            row.slider->action()(row.slider); // as the slider sends while dragged
        else
            (k.sender == kDec ? row.dec : row.inc)->click();
        // The tolerance allows for tenths having no exact binary form.
        EXPECT_NEAR(row.slider->doubleValue(), k.shown, 1e-12) << row.message;
        // The whole list is compared, so a second message or one meant for another row fails as
        // well.
        EXPECT_EQ(review->callsWithArguments(), std::vector<std::string>{Text(row.message, k.sent)}) << row.message;
        EXPECT_EQ(c.adjustMode(), 2) << row.message;
        EXPECT_EQ(untitled.count, 1) << row.message;
        EXPECT_EQ(c.settingComboTitle(), Localized("InitialCustomSettingName")) << row.message;
    }
}

TEST_F(EditPanelTest, AResetZeroesTheSlidersAndLeavesTheRestAlone)
{
    EditPanelController& c = p();
    FIPSettings settings;
    settings.m_fExposure = 0.5;
    settings.m_fContrast = -1.0;
    settings.m_fRetinex = 0.3;
    // The second and third factors are about 0.759 and 0.513, far enough from 1.0 to move the
    // colour wheel off its centre.
    settings.m_cfColorAdjust = FColorFloat{1.0, std::pow(10.0, -0.12), std::pow(10.0, -0.29)};
    c.setAdjustSettingsToControls(&settings);
    // Two different levels, so that a mix-up of chroma and luma would show. Both are exact in
    // binary.
    const FNoiseSettings noise{0.75, 0.25};
    c.setNoiseSettingsToControls(&noise);
    c.setCurrentWhiteBalance(4, false);
    c.setCurrentColorMode(3);
    // Any mode but 2 would do; the reset has to make the change to custom mode itself.
    c.setAdjustMode(1);
    const FColorInt wheel = c._colorAdjustView->cmyFilter();
    // With a wheel at zero, the comparison after the reset would pass even if the reset had
    // cleared it.
    ASSERT_NE(wheel.R != 0 || wheel.G != 0 || wheel.B != 0, false);

    c.mImageCompensationResetButton->click();
    for (CorrectionSlider* slider : {c.mExposureSlider, c.mContrastSlider, c.mShadowSlider, c.mHighlightSlider,
                                     c.mChromaSlider, c.mSharpnessSlider, c.m7KFillLightSlider})
        EXPECT_EQ(slider->doubleValue(), 0.0);
    EXPECT_EQ(c.adjustMode(), 2);
    // One message covers all seven rows: putting the sliders to zero sends no update of their own.
    EXPECT_EQ(review->calls(), std::vector<std::string>{"resetAdjustSettings"});
    const FColorInt after = c._colorAdjustView->cmyFilter();
    EXPECT_TRUE(after.R == wheel.R && after.G == wheel.G && after.B == wheel.B) << "the colour adjust stays";
    EXPECT_EQ(c._whiteBalanceComboBox->currentIndex(), 4);
    EXPECT_EQ(c._colorModeComboBox->currentIndex(), 3);
    EXPECT_FLOAT_EQ(c._chromaNoiseReductionLevelChanger->getLevelValue(), 0.75f);
    EXPECT_FLOAT_EQ(c._lumaNoiseReductionLevelChanger->getLevelValue(), 0.25f);
}

// Brings the two limits next to each other, tries to make each cross the other, then checks the
// four conditions under which the limits are offered for the warning.
TEST_F(EditPanelTest, TheClipLimitsKeepRedAboveBlueAndTheWarningNeedsALargePicture)
{
    EditPanelController& c = p();
    EXPECT_EQ(c.mRedCounter->getCounterValue(), 250);
    EXPECT_EQ(c.mBlueCounter->getCounterValue(), 10);
    EXPECT_GT(c.mRedCounter->textColour().red(), c.mRedCounter->textColour().blue()) << "red text";
    EXPECT_GT(c.mBlueCounter->textColour().blue(), c.mBlueCounter->textColour().red()) << "blue text";

    // 11 is the lowest red that still lies above the blue limit of 10, so one step of either
    // counter would make them equal.
    c.mRedCounter->setCounterValue(11);
    // Setting the counter is followed by its handler, as after a user's change, and what that
    // sends is cleared before the two presses.
    c.doRedHistgramLimit(c.mRedCounter);
    review->clearCalls();
    Press(c.mRedCounter, 2); // the left arrow: 11 -> 10, then back to 11
    EXPECT_EQ(c.mRedCounter->getCounterValue(), 11);
    Press(c.mBlueCounter, c.mBlueCounter->width() - 2); // the right arrow: 10 -> 11, then back to 10
    EXPECT_EQ(c.mBlueCounter->getCounterValue(), 10);
    EXPECT_EQ(c.mHistogramDataView->getRedLimit(), 11);
    EXPECT_EQ(c.mHistogramDataView->getBlueLimit(), 10);
    // A refused step still redraws the picture, once for each press.
    EXPECT_EQ(review->calls(), (std::vector<std::string>{"redrawImage", "redrawImage"}));

    struct Case
    {
        const char* what;
        bool window;
        // Passed on as the second argument of setImageSize, so this varies the picture's height;
        // the width stays at 400.
        int width;
        bool warning;
        // True only in the last case: each of the other three takes away one condition, so each is
        // shown to be needed.
        bool answer;
    };
    const Case cases[] = {
        {"no review window", false, 400, true, false},
        {"a picture 99 pixels high", true, 99, true, false},
        {"the warning off", true, 400, false, false},
        {"all there", true, 400, true, true},
    };
    for (const Case& k : cases)
    {
        c.setCurrentReviewWindowController(k.window ? review.get() : nullptr);
        review->setImageSize(400, k.width);
        // Toggled only where the state differs, so that a case does not depend on how the one
        // before it left the box.
        if ((c.intValueOfWarningBt() == 1) != k.warning)
            c.toggleWarningBt();
        // Starting at zero shows that the limits 11 and 10 are written even when the answer is
        // false.
        int red = 0;
        int blue = 0;
        EXPECT_EQ(c.getHighlightValue(&red, &blue), k.answer) << k.what;
        EXPECT_EQ(red, 11) << k.what;
        EXPECT_EQ(blue, 10) << k.what;
    }
}

// Each white balance bears one name in every window: the panel's list, the
// white-balance dialog, the review window's status line and the information
// panel, also for the other words some cameras write for a preset.
// A picture's histogram fills the view; none (a development that failed)
// empties it rather than leaving the previous picture's.
TEST_F(EditPanelTest, AHistogramFillsTheViewAndNoneEmptiesIt)
{
    EditPanelController& c = p();
    // 128 opaque pixels of one middle gray, in rows of 16 pixels at 4 bytes each, which is the 64
    // given as the row length. The vector is declared before the pixmap and outlives it.
    std::vector<std::uint32_t> argb(16 * 8, 0xFF808080u);
    FPixmap_Display pixmap(argb.data(), 16, 8, 16 * 4);
    FIHistogram histogram;
    histogram.SetData(&pixmap);
    c.setHistogram(&histogram);
    // A sum is enough here, as a curve of no counts adds up to zero. The start value 0.0f keeps
    // the sum in float.
    const auto total = [](const HistogramView::Counts& counts) {
        return std::accumulate(counts.begin(), counts.end(), 0.0f);
    };
    EXPECT_GT(total(c.mHistogramDataView->brightCounts()), 0.0f);
    c.setHistogram(nullptr);
    // All four curves are checked, since one left standing would still show part of the previous
    // picture.
    for (const HistogramView::Counts* counts :
         {&c.mHistogramDataView->redCounts(), &c.mHistogramDataView->greenCounts(),
          &c.mHistogramDataView->blueCounts(), &c.mHistogramDataView->brightCounts()})
        EXPECT_EQ(total(*counts), 0.0f);
}

// Takes a camera's label through the four places that name it and expects the same localized name:
// the panel's list by way of an index, the status line's translation, the information panel's key
// and the dialog's list of keys.
TEST_F(EditPanelTest, EachWhiteBalanceHasOneNameInEveryWindow)
{
    EditPanelController& c = p();
    QComboBox& wb = *c._whiteBalanceComboBox;
    const std::vector<const char*>& dialog = WhiteBalanceChangeWindowController::EntryKeys();
    const ImageInfoPanelData info;
    struct Case
    {
        const char* label;
        const char* name;  // the key of its one name
    };
    // Twelve labels share nine names: Daylight goes with Sunlight, Cloudy with Overcast, and
    // Tungsten with Incandescent.
    const Case cases[] = {
        {"Sunlight", "InfoWinWBSettingSunlight185"},     {"Daylight", "InfoWinWBSettingSunlight185"},
        {"Shade", "InfoWinWBSettingShade186"},           {"Overcast", "InfoWinWBSettingOvercast187"},
        {"Cloudy", "InfoWinWBSettingOvercast187"},       {"Incandescent", "InfoWinWBSettingIncandescent188"},
        {"Tungsten", "InfoWinWBSettingIncandescent188"}, {"Fluorescent", "InfoWinWBSettingFluorescent189"},
        {"Flash", "InfoWinWBSettingFlash190"},           {"Auto", "InfoWinWBSettingAuto184"},
        {"Monochrome", "InfoWinWBSettingMonochrome"},    {"Custom", "InfoWinWBSettingCustom191"},
    };
    for (const Case& k : cases)
    {
        const std::u16string name = FLocalizedString::Get(k.name);
        const bool custom = std::string(k.label) == "Custom";
        // The second argument is 1 for the custom label alone. The same flag then makes the panel
        // add its custom entry, without which the index would have no entry to select.
        const int index = ReviewWindowController::whiteBalanceIndexFromString(FUnicodeStr(k.label), custom ? 1 : 0);
        c.setCurrentWhiteBalance(index, custom);
        EXPECT_EQ(wb.currentText().toStdU16String(), name) << k.label;
        EXPECT_EQ(ReviewWindowController::translateWhiteBalance(FUnicodeStr(k.label)), name) << k.label;
        // The information panel answers with the key, not the translated text, so this compares
        // keys.
        EXPECT_EQ(info.getLongKeyName(k.label, "WBSetting"), k.name) << k.label;
        if (!custom)
        {
            // Stops before the subscript. A negative index turns into a huge unsigned number and
            // is caught here too.
            ASSERT_LT(std::size_t(index), dialog.size()) << k.label;
            EXPECT_EQ(FLocalizedString::Get(dialog[std::size_t(index)]), name) << k.label;
        }
    }
}

// Switches the list between its form with the custom entry (ten entries) and without it (nine),
// then checks that a user's choice in either list is sent on, and that an unavailable colour mode
// is shown and locked.
TEST_F(EditPanelTest, TheWhiteBalanceListHoldsTheCustomEntryOnlyWhenAskedAndColourModeMayBeUnavailable)
{
    EditPanelController& c = p();
    QComboBox& wb = *c._whiteBalanceComboBox;
    ASSERT_EQ(wb.count(), 10);
    // The custom entry sits in the middle, so the entries behind it move up by one when it is
    // taken out.
    EXPECT_EQ(wb.itemText(6), Localized("InfoWinWBSettingCustom191"));
    EXPECT_EQ(wb.itemText(9), Localized("EditPanelWBSettingOriginal"));
    struct Step
    {
        int index;
        bool custom;
        int count;
    };
    // Two steps without the custom entry follow each other, so that a second removal would show as
    // a count of 8; the next step must put it back at index 6.
    const Step steps[] = {{8, true, 10}, {3, false, 9}, {4, false, 9}, {6, true, 10}, {2, false, 9}};
    for (const Step& s : steps)
    {
        c.setCurrentWhiteBalance(s.index, s.custom);
        EXPECT_EQ(wb.count(), s.count) << s.index;
        EXPECT_EQ(wb.currentIndex(), s.index);
        // findText gives -1 for a missing entry, so this one comparison checks both that the entry
        // is absent when not asked for and that it is in its place when it is.
        EXPECT_EQ(wb.findText(Localized("InfoWinWBSettingCustom191")) == 6, s.custom) << s.index;
    }

    review->clearCalls();
    wb.setCurrentIndex(5);
    // Changing the index from code does not emit activated, which Qt keeps for a user's choice;
    // the test emits it in the user's place. Index 5 lies before the custom entry and means the
    // same in both forms of the list.
    emit wb.activated(5);
    EXPECT_EQ(review->callsWithArguments(), std::vector<std::string>{Text("updateWhiteBalanceIndex", 5)});

    QComboBox& mode = *c._colorModeComboBox;
    ASSERT_EQ(mode.count(), 6);
    // -1 stands for no colour mode: the box shows the unavailable text and is disabled, and the
    // next valid index has to undo both.
    c.setCurrentColorMode(-1);
    EXPECT_EQ(EditPanelController::ShownText(&mode), Localized("InfWinUnavailable473S"));
    EXPECT_FALSE(mode.isEnabled());
    c.setCurrentColorMode(2);
    EXPECT_EQ(EditPanelController::ShownText(&mode), Localized("ColorModeNeutral"));
    EXPECT_TRUE(mode.isEnabled());
    review->clearCalls();
    emit mode.activated(2);
    EXPECT_EQ(review->callsWithArguments(), std::vector<std::string>{Text("updateColorModeIndex", 2)});
}

// The reset switches the gray-point mode off and clears the point in both cases. Only a text other
// than "0" also enters custom mode, so the mode stays 1 in the first case and becomes 2 in the
// second.
TEST_F(EditPanelTest, ResettingTheGrayPointEntersCustomModeOnlyWhenTheColourWasAdjusted)
{
    EditPanelController& c = p();
    // Stored as true while the reset turns the button off, so that a reset that wrote the key
    // would be noticed.
    FUserDefaults::Standard().SetBool(kDefault_EditPanelIsGrayPointMode, true);
    struct Case
    {
        const char* text;
        int modeAfter;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"0", 1, {"setGrayPointMode(false)", "clearGrayPoint()"}},
        {"12M+29Y", 2, {"setGrayPointMode(false)", "clearGrayPoint()", "enterCustomMode()"}},
    };
    for (const Case& k : cases)
    {
        c.setAdjustMode(1);
        // The button is checked before the watches exist, so that a posting caused here is not
        // counted.
        c._grayPointModeButton->setChecked(true);
        c.setColorAdjustText(k.text);
        review->clearCalls();
        Watch state(kNote_EditPanelGrayPointButtonStateChanged);
        Watch untitled(kNote_SettingComboBoxSetTitleUnTitled);
        c._colorAdjustResetButton->click();
        EXPECT_EQ(review->callsWithArguments(), k.sent) << k.text;
        EXPECT_EQ(c.adjustMode(), k.modeAfter) << k.text;
        EXPECT_FALSE(c._grayPointModeButton->isChecked());
        // Comparing the list checks two things at once: a single posting, and the off state in it.
        EXPECT_EQ(state.numbers, std::vector<double>{0.0});
        // The title becomes untitled in both cases, even where the mode does not change.
        EXPECT_EQ(untitled.count, 1);
        EXPECT_TRUE(FUserDefaults::Standard().GetBool(kDefault_EditPanelIsGrayPointMode))
            << "only the button writes the gray-point key";
    }

    // The button: sent, posted and stored.
    review->clearCalls();
    Watch state(kNote_EditPanelGrayPointButtonStateChanged);
    // The loop left the button off, so this click switches it on and the next one switches it off
    // again.
    c._grayPointModeButton->click();
    EXPECT_EQ(review->callsWithArguments(), std::vector<std::string>{Text("setGrayPointMode", true)});
    EXPECT_EQ(state.numbers, std::vector<double>{1.0});
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelIsGrayPointMode), std::optional<FDefaultsValue>(true));
    c._grayPointModeButton->click();
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelIsGrayPointMode), std::optional<FDefaultsValue>(false));
}

// Enabling the controls for a loaded picture and enabling the noise controls are separate steps,
// and the first switches the second off. After enableButtons_forSafeImage the noise controls need
// setDisableNoiseReduction(false) to come back.
TEST_F(EditPanelTest, ASafePictureEnablesTheControlsButNeverTheNoiseControls)
{
    EditPanelController& c = p();
    // Enabled beforehand, so that finding them disabled in the loop is the doing of
    // enableButtons_forSafeImage.
    c.setDisableNoiseReduction(false);
    for (bool safe : {false, true})
    {
        c.enableButtons_forSafeImage(safe);
        for (QWidget* control : std::initializer_list<QWidget*>{c._modeChanger, c.mExposureSlider, c.mChromaIncButton,
                                                                c.m7KFillLightText, c._grayPointModeButton,
                                                                c.mRedCounter, c._warningCheckBox})
            EXPECT_EQ(control->isEnabled(), safe);
        EXPECT_FALSE(c._chromaNoiseReductionLevelChanger->isEnabled());
        EXPECT_FALSE(c._lumaNoiseReductionLevelChanger->isEnabled());
    }
    c.setDisableNoiseReduction(false);
    EXPECT_TRUE(c._chromaNoiseReductionLevelChanger->isEnabled());
    EXPECT_TRUE(c._lumaNoiseReductionLevelChanger->isEnabled());
    // Their titles are greyed with them, so that steps that do not apply (a
    // low ISO) do not read as active.
    const QList<QLabel*> titles = c.mNoiseReductionBox->findChildren<QLabel*>();
    // Without this, an empty list of titles would let the loop below pass without checking
    // anything.
    ASSERT_EQ(titles.size(), 2);
    // The order true, false, true covers the change in both directions.
    for (bool disable : {true, false, true})
    {
        c.setDisableNoiseReduction(disable);
        for (const QLabel* title : titles)
            EXPECT_EQ(title->isEnabled(), !disable) << title->text().toStdString();
    }
    c.setDisableNoiseReduction(false);

    // Their levels go to the review window as they are.
    c._lumaNoiseReductionLevelChanger->setLevelValue(0.75f);
    review->clearCalls();
    // The handler is called directly after the clearing, so that the one message is its own. 0.75
    // is exact in float and in double, so the sent text matches.
    c.lumaNoiseReductionLevelChanged(c._lumaNoiseReductionLevelChanger);
    EXPECT_EQ(review->callsWithArguments(), std::vector<std::string>{Text("updateLumaNR", 0.75)});
}

// At the start the combo takes its title from the saved name, or the untitled text if none is
// saved. A choice by the user then sends the name first and the index after it.
TEST_F(EditPanelTest, TheSettingsComboShowsTheSavedNameOrUntitledAndAppliesAChoice)
{
    EditPanelController& c = p();
    const QString original = Localized("EditPanelWBSettingOriginal");
    struct Case
    {
        std::u16string saved;
        int titled;
        int untitled;
        QString shown;
    };
    // In each case exactly one of the two notifications is posted, once.
    const Case cases[] = {
        {u"", 0, 1, Localized("InitialCustomSettingName")},
        {original.toStdU16String(), 1, 0, original},
    };
    for (const Case& k : cases)
    {
        FUserDefaults::Standard().SetText(kDefault_EditPanelSettingName, k.saved);
        Watch titled(kNote_SettingComboBoxSetTitleNotification);
        Watch untitled(kNote_SettingComboBoxSetTitleUnTitled);
        c.initSettingComboBox();
        EXPECT_EQ(titled.count, k.titled);
        EXPECT_EQ(untitled.count, k.untitled);
        EXPECT_EQ(c.settingComboTitle(), k.shown);
        // Still one entry after the second round: initialising again refills the list and does not
        // append to it.
        EXPECT_EQ(c._settingComboBox->count(), 1) << "the built-in entry";
    }

    review->clearCalls();
    c._settingComboBox->setCurrentIndex(0);
    // Emitted by hand, because setCurrentIndex alone does not count as a user's choice.
    emit c._settingComboBox->activated(0);
    EXPECT_EQ(review->callsWithArguments(), (std::vector<std::string>{Text("setNamedCustomSettings", original.toStdString()),
                                                                      Text("selectNamedSettingsByIndex", 0)}));

    // The combo is open to a choice only for a raw file in custom mode.
    ShowRaw();
    for (int mode : {0, 1, 2})
    {
        c.setAdjustMode(mode);
        EXPECT_EQ(c._settingComboBox->isEnabled(), mode == 2) << mode;
    }
}

// First restores the stored counters into a new panel for each case, then closes the fixture's
// panel and reads what it stored. The saved flag decides whether the other keys are used at all.
TEST_F(EditPanelTest, TheCountersAndWarningComeBackOnlyOnceSavedAndClosingKeepsThemAndThePlace)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    struct Case
    {
        const char* what;
        bool saved;
        int red;
        int blue;
        int shownRed;
        int shownBlue;
        bool warning;
    };
    // Without the flag the panel keeps 250 and 10, and the warning stays off although its key says
    // true. Restored values are brought into range: red 20 with blue 30 gives blue 19, one below
    // red, and 900 and -4 become 255 and 0.
    const Case cases[] = {
        {"never saved", false, 100, 50, 250, 10, false},
        {"saved", true, 200, 30, 200, 30, true},
        {"red below blue", true, 20, 30, 20, 19, true},
        {"outside the levels", true, 900, -4, 255, 0, true},
    };
    for (const Case& k : cases)
    {
        // A new panel for each case, so that no value is left over from the one before. The keys
        // are written before the restoring call that reads them.
        EditPanelController fresh;
        fresh.window();
        defaults.SetBool(kDefault_EditPanelRedAndBlueValueSaved, k.saved);
        defaults.SetInteger(kDefault_EditPanelRedCounterValue, k.red);
        defaults.SetInteger(kDefault_EditPanelBlueCounterValue, k.blue);
        defaults.SetBool(kDefault_EditPanelIsWarningCheckBoxPushed, true);
        fresh.restoreWarningCheckBoxAndCounterValueState(nullptr);
        EXPECT_EQ(fresh.mRedCounter->getCounterValue(), k.shownRed) << k.what;
        EXPECT_EQ(fresh.mBlueCounter->getCounterValue(), k.shownBlue) << k.what;
        EXPECT_EQ(fresh.mHistogramDataView->getRedLimit(), k.shownRed) << k.what;
        EXPECT_EQ(fresh.intValueOfWarningBt() == 1, k.warning) << k.what;
    }

    // Wipes what the loop wrote, so that the values read below can come only from closing the
    // panel.
    lvtest::ClearDefaults();
    EditPanelController& c = p();
    c.mRedCounter->setCounterValue(240);
    c.mBlueCounter->setCounterValue(12);
    c.toggleWarningBt();
    window().show();
    // A known place: 50 from the left and 60 below the top of the primary screen. The size is
    // kept, since the sections determine it.
    const QRect frame(50, FScreenFrames::PrimaryScreenTop() + 60, window().width(), window().height());
    window().setGeometry(frame);
    c.close();
    // The defaults hold the frame in the converted form, where the upper edge is y + height; that
    // sum is what the stored top is compared with.
    const FStoredFrame stored = FScreenFrames::FromWindowFrame(frame);
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelRedCounterValue), std::optional<FDefaultsValue>(std::int64_t{240}));
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelBlueCounterValue), std::optional<FDefaultsValue>(std::int64_t{12}));
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelIsWarningCheckBoxPushed), std::optional<FDefaultsValue>(true));
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelRedAndBlueValueSaved), std::optional<FDefaultsValue>(true));
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelRectSaved), std::optional<FDefaultsValue>(true));
    // A missing key reads as -1, which fails the comparison instead of throwing.
    EXPECT_DOUBLE_EQ(FDefaultsAsDouble(lvtest::Stored(kDefault_EditPanelRectLeft).value_or(-1.0)), 50.0);
    EXPECT_DOUBLE_EQ(FDefaultsAsDouble(lvtest::Stored(kDefault_EditPanelRectTop).value_or(-1.0)),
                     stored.y + stored.height);
    EXPECT_FALSE(lvtest::Stored(kDefault_IsClosedEditPanelKey)) << "the program closed it, not the user";
}

// --- Sections and layouts ---

class EditPanelLayoutTest : public EditPanelTest
{
protected:
    // Frames in the order of the Section values, so a Section can be used as an index into the
    // result. Two such lists can be compared as a whole to see whether anything moved.
    std::vector<QRect> Sections() const
    {
        std::vector<QRect> frames;
        for (int s = 0; s < EditPanelRules::kSectionCount; ++s)
            frames.push_back(panel->sectionView(s)->geometry());
        return frames;
    }
    // Cut to whole pixels, as widget heights are integers.
    int StoredHeight() const { return static_cast<int>(panel->windowRect().height); }
    // The column of sections as laid out; the window shows as much of it as
    // the screen has room for.
    const QWidget& Column() const { return *panel->mEditItemView; }
};

// The column's height is the stored height less the boxes of closed sections. Closing the
// histogram therefore shortens it by that box alone, keeps the header, and leaves both the
// sections before it and the window's top edge in place.
TEST_F(EditPanelLayoutTest, TheRawLayoutWithEverySectionOpenTakesTheStoredSizeAndClosingOneMovesOnlyIt)
{
    EditPanelController& c = p();
    const std::vector<QRect> recorded = Sections();
    const int top = window().geometry().top();
    // A size that is plainly wrong, so that the right one afterwards has to come from
    // doEditPanelControll.
    window().setFixedSize(150, 90);
    c.doEditPanelControll(nullptr);
    EXPECT_EQ(Column().size(), QSize(static_cast<int>(c.windowRect().width), StoredHeight()));
    EXPECT_EQ(window().geometry().top(), top);

    // Noted while the section is open, as the height that closing it should take away.
    const int box = c.mHistogramBox->height();
    c.mHistogramButton->click();
    EXPECT_FALSE(c.isSectionOpen(Section::kHistogram));
    EXPECT_FALSE(c.mHistogramBox->isVisible());
    const std::vector<QRect> after = Sections();
    // Sections before the histogram must not move at all; the histogram's own frame is checked
    // below, as it keeps its top but shrinks to its header.
    for (int s = 0; s < EditPanelRules::kHistogram; ++s)
        EXPECT_EQ(after[s], recorded[s]) << s;
    EXPECT_EQ(after[Section::kHistogram].top(), recorded[Section::kHistogram].top()) << "its header stays";
    EXPECT_EQ(after[Section::kHistogram].height(), EditPanel::kHeaderHeight);
    EXPECT_EQ(Column().height(), StoredHeight() - box);
    EXPECT_EQ(window().geometry().top(), top);
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelIsHistogramViewClose), std::optional<FDefaultsValue>(true));

    c.mHistogramButton->click();
    // Opening has to undo closing exactly, or repeated clicks would make the sections drift.
    EXPECT_EQ(Sections(), recorded) << "a header clicked twice";
    EXPECT_EQ(Column().height(), StoredHeight());
    EXPECT_EQ(lvtest::Stored(kDefault_EditPanelIsHistogramViewClose), std::optional<FDefaultsValue>(false));
}

// The window's height is limited by the screen, the column's is not. While the column is taller,
// the difference is scrolled; once enough sections are closed, window and column have the same
// size.
TEST_F(EditPanelLayoutTest, APanelTallerThanItsScreenScrollsItsSectionsAndShowsThemWholeOnceTheyFit)
{
    EditPanelController& c = p();
    auto& panelWindow = dynamic_cast<EditPanel&>(window());
    const QRect area = FWindowPlacement::ScreenArea(&panelWindow);
    // The greatest height left for the window's contents once its title bar and lower border are
    // taken off the screen area.
    const int room = area.height() - FWindowPlacement::Decorations(&panelWindow).top() -
                     FWindowPlacement::Decorations(&panelWindow).bottom();
    // Every section open: the column is taller than the tests' screen.
    c.restoreBoxesCloseState(nullptr);
    // The rest of the test has a meaning only if the column does not fit, so it stops here
    // otherwise.
    ASSERT_GT(Column().height(), room);
    panelWindow.show();
    // Lets Qt carry out the pending show and layout events, on which the window's height and the
    // scroll bar's range depend.
    QApplication::processEvents();
    EXPECT_EQ(panelWindow.height(), room);
    EXPECT_GT(panelWindow.width(), EditPanel::kWidth) << "a scroll bar wider";
    QScrollBar* bar = panelWindow.columnScrollArea()->verticalScrollBar();
    // The scrolling range is the hidden part: column height less window height.
    EXPECT_EQ(bar->maximum(), Column().height() - panelWindow.height());
    // The last control is reached by scrolling.
    panelWindow.columnScrollArea()->ensureWidgetVisible(c._warningCheckBox);
    EXPECT_TRUE(panelWindow.rect().contains(
        QRect(c._warningCheckBox->mapTo(&panelWindow, QPoint(0, 0)), c._warningCheckBox->size())));

    // Sections closed until the column fits: the window shows it whole.
    for (QPushButton* header : {c.mColorAdjustButton, c.mNoiseReductionButton, c.mWhiteBalanceButton})
        header->click();
    ASSERT_LE(Column().height(), room);
    // The width is compared too, so the room taken by the scroll bar must be given back.
    EXPECT_EQ(panelWindow.size(), Column().size());
    EXPECT_EQ(bar->maximum(), 0);
}

// For JPEG and TIFF files three sections go entirely and two boxes lose part of their height.
// Going back to raw must restore the recorded frames exactly.
TEST_F(EditPanelLayoutTest, TheJTLayoutDropsTheRawSectionsAndRowsAndRawBringsThemBack)
{
    EditPanelController& c = p();
    const std::vector<QRect> recorded = Sections();
    const QRect imageModeBox = c.mImageModeBox->geometry();
    const QRect compensationBox = c.mImageCompensationBox->geometry();
    // A child of a hidden window is never visible, so without this the checks for dropped controls
    // would pass for the wrong reason.
    window().show();
    const int top = window().geometry().top();

    // The second round starts from the already reduced layout. The height must again be the stored
    // one less d, so the cuts may not be taken twice.
    for (bool jpeg : {true, false})
    {
        c.setK7RMode(false, jpeg);
        // The whole loss of height: the cuts of the two shortened boxes and the full heights of
        // the white-balance, colour-mode and noise sections.
        const int d = EditPanelRules::kJTImageModeCut + EditPanelRules::kJTCompensationCut +
                      static_cast<int>(c.sectionRect(Section::kWhiteBalance).height) +
                      static_cast<int>(c.sectionRect(Section::kColorMode).height) +
                      static_cast<int>(c.sectionRect(Section::kNoiseReduction).height);
        EXPECT_EQ(Column().height(), StoredHeight() - d);
        EXPECT_EQ(window().geometry().top(), top);
        for (QWidget* gone : std::initializer_list<QWidget*>{c._k7rButton, c.m7KFillLightSlider, c.m7KFillLightText,
                                                             c._settingComboBox, c.mWhiteBalanceView,
                                                             c.mColorModeView, c.mNoiseReductionView})
            EXPECT_FALSE(gone->isVisible());
        EXPECT_TRUE(c._JPEGImage->isVisible());
        EXPECT_EQ(c._JPEGImage->image(), jpeg ? c.jpegBadge() : c.tiffBadge());
        EXPECT_EQ(c.mImageModeBox->height(), imageModeBox.height() - EditPanelRules::kJTImageModeCut);
        EXPECT_EQ(c.mImageCompensationBox->height(), compensationBox.height() - EditPanelRules::kJTCompensationCut);
        EXPECT_EQ(c._settingText->text(), Localized("ReviewWinFile"));
        // Every shown control lies inside the window.
        for (QWidget* kept : std::initializer_list<QWidget*>{c._JPEGImage, c.mSharpnessIncButton, c.mRedCounter,
                                                             c._colorAdjustResetButton})
        {
            // The control's rectangle in the window's coordinates, its own position being relative
            // to its parent. A control cut off by a shortened box would reach outside.
            const QRect inWindow(kept->mapTo(&window(), QPoint(0, 0)), kept->size());
            EXPECT_TRUE(window().rect().contains(inWindow)) << kept->metaObject()->className();
        }
    }

    c.setK7RMode(true, false);
    EXPECT_EQ(Sections(), recorded);
    EXPECT_EQ(c.mImageModeBox->geometry(), imageModeBox);
    EXPECT_EQ(c.mImageCompensationBox->geometry(), compensationBox);
    EXPECT_EQ(Column().height(), StoredHeight());
    EXPECT_TRUE(c._k7rButton->isVisible());
    EXPECT_TRUE(c.m7KFillLightSlider->isVisible());
    EXPECT_TRUE(c._settingComboBox->isVisible());
    EXPECT_FALSE(c._JPEGImage->isVisible());
    EXPECT_EQ(c._settingText->text(), Localized("ReviewWinK7R"));
}

// With no keys stored, every section is open. A second panel then reads two keys set to closed and
// must leave the other five sections open.
TEST_F(EditPanelLayoutTest, SectionsComeBackAsTheUserLeftThemAndAllOpenOnAFirstStart)
{
    EditPanelController& c = p();
    c.restoreBoxesCloseState(nullptr);
    for (int s = 0; s < EditPanelRules::kSectionCount; ++s)
        EXPECT_TRUE(c.isSectionOpen(s)) << s;
    EXPECT_EQ(Column().height(), StoredHeight());

    FUserDefaults::Standard().SetBool(kDefault_EditPanelIsColorAdjustViewClose, true);
    FUserDefaults::Standard().SetBool(kDefault_EditPanelIsImageModeViewClose, true);
    // A new panel, because the first has already restored its sections from the empty defaults.
    EditPanelController next;
    next.window();
    next.restoreBoxesCloseState(nullptr);
    for (int s = 0; s < EditPanelRules::kSectionCount; ++s)
        EXPECT_EQ(next.isSectionOpen(s), s != Section::kColorAdjust && s != Section::kImageMode) << s;
    // A closed section gives up its box and keeps its header, so only the two box heights are
    // subtracted.
    EXPECT_EQ(next.mEditItemView->height(), StoredHeight() - next.mColorAdjustBox->height() -
                                           static_cast<int>(next.imageModeBoxRect().height));
}

// Checks the focus settings, then the two ways of closing: performClose(true) hides the panel and
// keeps it marked as opened, while a close event from the window clears that mark and stores the
// closed key.
TEST_F(EditPanelLayoutTest, ThePanelTakesTheKeyboardWhenAskedAndItsCloseBoxIsRemembered)
{
    EditPanelController& c = p();
    auto* panelWindow = dynamic_cast<EditPanel*>(&window());
    ASSERT_NE(panelWindow, nullptr);
    // Shown, it leaves the keyboard where it was; a click or Tab gives it
    // the keyboard, and Tab reaches the adjustments.
    EXPECT_TRUE(panelWindow->canBecomeKeyWindow());
    EXPECT_FALSE(panelWindow->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panelWindow->testAttribute(Qt::WA_ShowWithoutActivating));
    std::vector<QWidget*> tabStops;
    // Qt's focus chain is a ring, so the walk starts behind the panel and ends on reaching it
    // again.
    for (QWidget* next = panelWindow->nextInFocusChain(); next != panelWindow; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) != 0)
            tabStops.push_back(next);
    for (QWidget* control : std::initializer_list<QWidget*>{c.mExposureDecButton, c.mExposureIncButton,
                                                             c._whiteBalanceComboBox, c._colorModeComboBox,
                                                             c.mImageCompensationResetButton, c._warningCheckBox})
        EXPECT_NE(std::find(tabStops.begin(), tabStops.end(), control), tabStops.end()) << control->metaObject()->className();
    for (QWidget* control : std::initializer_list<QWidget*>{c.mExposureIncButton, c._whiteBalanceComboBox})
        EXPECT_TRUE((control->focusPolicy() & Qt::ClickFocus) != 0);

    c.setOpenedFlag(true);
    window().show();
    c.performClose(true);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(c.openedFlag()) << "hidden, to come back";
    EXPECT_FALSE(lvtest::Stored(kDefault_IsClosedEditPanelKey));

    window().show();
    QCloseEvent closeBox;
    // Sent straight to the window, as the window's close box would, without going through the
    // controller's own closing methods.
    QApplication::sendEvent(&window(), &closeBox);
    EXPECT_FALSE(c.openedFlag());
    EXPECT_EQ(lvtest::Stored(kDefault_IsClosedEditPanelKey), std::optional<FDefaultsValue>(true));
}

// Closing the review window must make the panel forget it. The controls are then used with no
// review window attached, each through its own handler.
TEST_F(EditPanelTest, AClosedReviewWindowIsNeverMessagedAgain)
{
    EditPanelController& c = p();
    review->window()->show();
    review->window()->close();
    EXPECT_EQ(c.getCurrentReviewWindowController(), nullptr);
    // Destroyed only after the panel has let go, so any pointer still in use below would be a
    // dangling one.
    review.reset();
    // Every control still works and messages nobody.
    c.mExposureIncButton->click();
    // One step up from the starting value of zero; the slider's movement does not depend on a
    // review window.
    EXPECT_DOUBLE_EQ(c.mExposureSlider->doubleValue(), 0.1) << "the control still moves";
    c._colorAdjustResetButton->click();
    c.mImageCompensationResetButton->click();
    c.toggleWarningBt();
    c.modeChanged(c._modeChanger);
    c.updateReviewByNewColorAdjust(FColorFloat{1.0, 0.9, 0.8});
    int red = 0;
    int blue = 0;
    EXPECT_FALSE(c.getHighlightValue(&red, &blue));
}

// Dragging sends its own message and keeps the mode, so mode 0 survives it. The final update sends
// a different message and enters custom mode, and the two must arrive in that order.
TEST_F(EditPanelTest, TheWheelSendsItsGainsAndItsText)
{
    EditPanelController& c = p();
    const FColorFloat gains{1.0, 0.9, 0.8};
    c.setAdjustMode(0);
    c.updateReviewByNewColorAdjustInDragging(gains);
    EXPECT_EQ(c.adjustMode(), 0) << "a drag step changes no mode";
    c.updateReviewByNewColorAdjust(gains);
    EXPECT_EQ(c.adjustMode(), 2);
    EXPECT_EQ(review->calls(), (std::vector<std::string>{"updateColorAdjustInDrag", "updateColorAdjust"}));
    c.setColorAdjustText("5C");
    EXPECT_EQ(c._colorAdjustText->text(), QString("5C"));
}

// --- The panel the main window makes ---

class EditPanelMainWindowTest : public lvtest::MainWindowTest
{
};

// The first toggle command makes and shows the panel, the second hides it. The controller keeps
// the panel, so the pointer taken in between still serves for the last check.
TEST_F(EditPanelMainWindowTest, ThePanelCommandShowsTheRealPanel)
{
    // Declared before the controller, so that it is still there while the controller is being
    // destroyed.
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    controller.reviewWindows().toggleEditPanel();
    EditPanelController* panel = controller.reviewWindows().editPanelController();
    ASSERT_NE(panel, nullptr);
    // The cast fails for any other kind of window, which shows that the panel's own window class
    // is in use.
    EXPECT_NE(dynamic_cast<EditPanel*>(panel->window()), nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->_whiteBalanceComboBox->count(), 10);
    controller.reviewWindows().toggleEditPanel();
    EXPECT_FALSE(panel->window()->isVisible());
}
}
