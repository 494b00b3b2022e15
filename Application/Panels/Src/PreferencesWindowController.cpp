/*
 * Edits the opening mode setting in a modal dialog. awakeFromNib creates a pending set of defaults
 * and checks the matching radio button, clicks write into that set, and OK saves it while Cancel
 * reverts it. The dialog ends with 1 for OK and 0 for Cancel.
 */
#include "PreferencesWindowController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>

#include "DefaultsKeys.h"
#include "FModalRun.h"
#include "FQtText.h"
#include "FUserDefaultsPending.h"
#include "PreferencesWindow.h"

PreferencesWindowController::PreferencesWindowController() : FWindowController("PreferencesWindow") {}

PreferencesWindowController::~PreferencesWindowController() = default;

QWidget* PreferencesWindowController::loadNib()
{
    // The labels are known before the nib builds the window from them.
    for (const char* key : {"PreferencesWindowTitle", "OpeningAdjustmentMode", "AlwaysOpenByK7RMode",
                            "AlwaysOpenByAutoMode", "OpenByPreviousMode", "OKButtonLabel", "CancelButtonLabel"})
        _uiStringObjectController[key] = FQtText::Localized(key);
    return PreferencesWindow(*this);
}

// The cast holds because PreferencesWindow builds a QDialog.
QDialog* PreferencesWindowController::dialog()
{
    return static_cast<QDialog*>(window());
}

void PreferencesWindowController::awakeFromNib()
{
    // Changes wait for OK.
    m_pending = std::make_unique<FUserDefaultsPending>();
    const std::optional<FDefaultsValue> stored = m_pending->Get(kDefault_OpeningAdjustmentMode);
    const int64_t value = stored ? FDefaultsAsInteger(stored) : kOpenByPreviousMode;
    // A missing or unknown stored value shows as the previous-mode choice. This affects only the
    // display; nothing is written until the user clicks a mode.
    const int shown = value == kOpenByK7RMode || value == kOpenByAutoMode ? static_cast<int>(value) : kOpenByPreviousMode;
    if (QAbstractButton* button = _adjustModeMatrix->button(shown))
        button->setChecked(true);
}

void PreferencesWindowController::adjustModeChosen(int value)
{
    if (m_pending)
        m_pending->Set(kDefault_OpeningAdjustmentMode, FDefaultsValue(int64_t(value)));
}

void PreferencesWindowController::okButtonPushed(QWidget*)
{
    m_pending->Save();
    dialog()->done(1);
    close();
}

// Closing the window or pressing Escape also arrives here, through the dialog's reject, so those
// drop the pending change too.
void PreferencesWindowController::cancelButtonPushed(QWidget*)
{
    m_pending->Revert();
    dialog()->done(0);
    close();
}

int PreferencesWindowController::runModal()
{
    return FModalRun::Run(*dialog());
}
