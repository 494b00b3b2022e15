/*
 * Drives the preferences dialog and the copy progress window through their real widgets, clicking
 * buttons and then reading the stored setting, the flags and the geometry. The preferences run
 * modally, so the clicks come from a responder set up before runModal() and act while that call is
 * waiting. The progress window is not modal to the test, which shows it, moves the bar, cancels
 * and closes it in plain sequence. The cases that loop build a new controller on each pass, so no
 * state passes from one to the next except the user defaults, which are set afresh.
 */
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>

#include "DefaultsKeys.h"
#include "FQtText.h"
#include "FWindowList.h"
#include "PreferencesWindowController.h"
#include "SimpleProgressWindowController.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"

namespace
{
using lvtest::MainWindowTest;

TEST_F(MainWindowTest, PreferencesKeepTheChoiceUntilOK)
{
    enum class End
    {
        Cancel,
        CloseBox,
        OK,
    };
    for (End end : {End::Cancel, End::CloseBox, End::OK})
    {
        SCOPED_TRACE(static_cast<int>(end));
        // Written on every pass, because the OK case leaves the other mode stored. It comes before
        // the controller is built, so the dialog starts from a known choice that differs from the
        // one clicked below.
        FUserDefaults::Standard().SetInteger(kDefault_OpeningAdjustmentMode, PreferencesWindowController::kOpenByK7RMode);
        FUserDefaults::Standard().Synchronize();
        PreferencesWindowController preferences;
        // Must exist before runModal(), which does not return until the dialog has ended.
        lvtest::ModalResponder responder([&](QDialog& dialog) {
            EXPECT_TRUE(preferences._adjustModeMatrix->button(PreferencesWindowController::kOpenByK7RMode)->isChecked());
            preferences._adjustModeMatrix->button(PreferencesWindowController::kOpenByAutoMode)->click();
            // The click has changed the button but not the setting: the zero expected here is
            // still the K7R mode stored at the start.
            EXPECT_EQ(lvtest::Stored(kDefault_OpeningAdjustmentMode), FDefaultsValue(int64_t(0))) << "pending";
            switch (end)
            {
            case End::Cancel:
                // The button is found by its visible text, so a wrong label would leave the dialog
                // unanswered by this case.
                for (QPushButton* button : dialog.findChildren<QPushButton*>())
                    if (button->text() == FQtText::Localized("CancelButtonLabel"))
                        button->click();
                break;
            case End::CloseBox:
                dialog.close();
                break;
            case End::OK:
                for (QPushButton* button : dialog.findChildren<QPushButton*>())
                    if (button->text() == FQtText::Localized("OKButtonLabel"))
                        button->click();
                break;
            }
            return dialog.result();
        });
        const int answer = preferences.runModal();
        // 1 and 0 are QDialog's Accepted and Rejected; the close box counts as a rejection, just
        // like Cancel.
        EXPECT_EQ(answer, end == End::OK ? 1 : 0);
        EXPECT_FALSE(preferences.window()->isVisible());
        const int64_t expected = end == End::OK ? PreferencesWindowController::kOpenByAutoMode
                                                : PreferencesWindowController::kOpenByK7RMode;
        // The setting is read back in two ways, and both must agree, so a change that reached only
        // one of them would show.
        EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_OpeningAdjustmentMode)), expected);
        EXPECT_EQ(FUserDefaults::Standard().GetInteger(kDefault_OpeningAdjustmentMode), expected);
    }
}

TEST_F(MainWindowTest, PreferencesShowTheirLabelsAndStartOnTheWindowsOwnMode)
{
    PreferencesWindowController preferences;
    EXPECT_EQ(preferences.window()->windowTitle(), FQtText::Localized("PreferencesWindowTitle"));
    for (const char* key : {"PreferencesWindowTitle", "OpeningAdjustmentMode", "AlwaysOpenByK7RMode",
                            "AlwaysOpenByAutoMode", "OpenByPreviousMode", "OKButtonLabel", "CancelButtonLabel"})
        EXPECT_EQ(preferences.uiStrings().at(key), FQtText::Localized(key)) << key;
    // This test stores no mode first, so the button checked here is the default.
    EXPECT_TRUE(preferences._adjustModeMatrix->button(PreferencesWindowController::kOpenByPreviousMode)->isChecked());
    EXPECT_EQ(preferences._adjustModeMatrix->buttons().size(), 3);
}

TEST_F(MainWindowTest, ProgressWindowCancelFlag)
{
    {
        SimpleProgressWindowController progress;
        progress.showWindow();
        EXPECT_EQ(progress.window()->windowTitle(), FQtText::Localized("CopyImageDialogTitle"));
        EXPECT_EQ(progress.cancelButton->text(), FQtText::Localized("Cancel"));
        EXPECT_EQ(progress.indicator->value(), 0);
        EXPECT_EQ(FWindowList::Shared().level(progress.window()), FWindowList::kModalPanelWindowLevel);
        EXPECT_FALSE(progress.isCanceled());
        // 33.3 shows as 33 and, further down, 66.7 as 67: the value is rounded to the nearest
        // whole number, not cut off.
        progress.setProgressValue(100.0 * 1 / 3);
        EXPECT_EQ(progress.indicator->value(), 33);
        progress.cancelButton->click();
        EXPECT_TRUE(progress.isCanceled());
        progress.setProgressValue(100.0 * 2 / 3);
        EXPECT_TRUE(progress.isCanceled()) << "until the window is closed";
        EXPECT_EQ(progress.indicator->value(), 67);
        progress.close();
    }
    SimpleProgressWindowController next;
    next.showWindow();
    EXPECT_FALSE(next.isCanceled()) << "a new operation starts clear";
    EXPECT_FALSE(next.cancelButton->isHidden());
    next.setCancelButtonHidden(true);
    EXPECT_TRUE(next.cancelButton->isHidden());
    // QProgressBar ignores a value outside its range, so reaching 100 shows that the value was
    // limited before it got to the bar; otherwise the bar would not have moved.
    next.setProgressValue(250.0);
    EXPECT_EQ(next.indicator->value(), 100);
    next.close();
}

// The window ends under what it shows: as much room under its last part (the
// Cancel button, or the bar while the button is hidden) as over its first.
TEST_F(MainWindowTest, ProgressWindowEndsUnderTheBarWithoutItsCancelButton)
{
    for (const bool hidden : {false, true})
    {
        SCOPED_TRACE(hidden ? "Cancel hidden" : "Cancel shown");
        SimpleProgressWindowController progress;
        // Hidden before the window is shown, so the size is measured as the user first sees it.
        progress.setCancelButtonHidden(hidden);
        progress.showWindow();
        const QWidget* window = progress.window();
        // The cast gives both branches one type, since a progress bar pointer and a button pointer
        // do not convert to each other.
        const QWidget* last = hidden ? static_cast<QWidget*>(progress.indicator) : progress.cancelButton;
        // QRect::bottom() is the last row inside the widget, hence the 1: in a window 200 high, a
        // widget with its bottom at 179 leaves 200 - 1 - 179 = 20 rows free.
        EXPECT_EQ(window->height() - 1 - last->geometry().bottom(), progress.messageTF->geometry().top());
        EXPECT_GT(progress.indicator->geometry().top(), progress.messageTF->geometry().bottom());
        if (!hidden)
        {
            EXPECT_GT(progress.cancelButton->geometry().top(), progress.indicator->geometry().bottom());
        }
        // Taking the left margin twice means the bar must have equal room on both sides.
        EXPECT_EQ(progress.indicator->width(), window->width() - 2 * progress.indicator->geometry().left());
        progress.close();
    }
}
}
