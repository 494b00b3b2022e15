/*
 * Runs the first-boot agreement and turns the user's choice into an exit code: 0 for yes, 1 for
 * no. Yes also stores the acceptance and two reset markers in the user defaults before the dialog
 * closes. Both choices end in endModal, which also stops the watch for Ctrl+Q.
 */
#include "LicenseAgreeFirstBootWindowController.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <optional>

#include "DefaultsKeys.h"
#include "FMainQueue.h"
#include "FUserDefaults.h"
#include "LicenseAgreeFirstBoot.h"
#include "LicenseAgreementWindowController.h"

LicenseAgreeFirstBootWindowController::LicenseAgreeFirstBootWindowController()
    : FWindowController("LicenseAgreeFirstBoot")
{
}

QWidget* LicenseAgreeFirstBootWindowController::loadNib()
{
    return LicenseAgreeFirstBoot(*this);
}

// Asking window() for a window not yet loaded could build one, so that case gives null instead.
// The cast relies on loadNib returning a QDialog.
QDialog* LicenseAgreeFirstBootWindowController::dialog() const
{
    return isWindowLoaded() ? static_cast<QDialog*>(const_cast<LicenseAgreeFirstBootWindowController*>(this)->window())
                            : nullptr;
}

void LicenseAgreeFirstBootWindowController::awakeFromNib()
{
    // The window watches its own keys for Ctrl+Q while it runs.
    m_watching = true;
}

// The decline is posted so that it runs after the key event rather than inside it. The flag is
// tested again then, because a button may have ended the run in between.
void LicenseAgreeFirstBootWindowController::timerAction(const QKeyEvent& event)
{
    if (!m_watching)
        return;
    // Command is Ctrl here; the key is q whatever else is held.
    if ((event.modifiers() & Qt::ControlModifier) && event.key() == Qt::Key_Q)
        FMainQueue::Post([this] {
            if (m_watching)
                noButtonPushed(nullptr);
        });
}

// These codes are the reverse of QDialog's own, where Accepted is 1 and Rejected is 0.
void LicenseAgreeFirstBootWindowController::endModal(int code)
{
    m_watching = false;
    if (QDialog* shown = dialog())
        shown->done(code);
}

void LicenseAgreeFirstBootWindowController::yesButtonPushed(QWidget*)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_LicenseAgreeChecked, u"CHECKED");
    defaults.SetText(kDefault_MainSaveQualityNeedSetZero, u"ToDefault");
    defaults.SetText(kDefault_ReviewSaveQualityNeedSetZero, u"ToDefault");
    defaults.Synchronize();
    endModal(0);
}

void LicenseAgreeFirstBootWindowController::noButtonPushed(QWidget*)
{
    endModal(1);
}

// When the terms cannot be read, the clipboard keeps what it held.
void LicenseAgreeFirstBootWindowController::pasteToClipboardButtonPushed(QWidget*)
{
    const std::optional<QString> text = LicenseAgreementWindowController::TermsText();
    if (!text)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(*text, QClipboard::Clipboard);
}
