/*
 * Loads the licence terms from a bundled text file, shows them read-only and copies them to the
 * clipboard. TermsText is the single source for both uses and also serves the first-boot dialog.
 */
#include "LicenseAgreementWindowController.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "FBundle.h"
#include "FDebug.h"
#include "LicenseAgreementPanel.h"

LicenseAgreementWindowController::LicenseAgreementWindowController() : FWindowController("LicenseAgreementPanel") {}

QWidget* LicenseAgreementWindowController::loadNib()
{
    return LicenseAgreementPanel(*this);
}

// A missing resource or a file that cannot be opened gives nullopt; an empty file gives an empty
// string, which callers treat as valid text. The bytes are read as UTF-8.
std::optional<QString> LicenseAgreementWindowController::TermsText()
{
    const std::string path = FBundle::ResourcePath("LicenseAgreement", "txt");
    if (path.empty())
        return std::nullopt;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        FDebugPrintf("LicenseAgreementWindowController: cannot read %s.\n", path.c_str());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

void LicenseAgreementWindowController::awakeFromNib()
{
    setWindowFrameAutosaveName("LicenseAgreementWindow");
    if (const std::optional<QString> text = TermsText())
        textView->setPlainText(*text);
    textView->setReadOnly(true);
}

void LicenseAgreementWindowController::copy(QWidget*)
{
    // The file is read afresh, so the whole text is copied whatever is selected in the view.
    const std::optional<QString> text = TermsText();
    if (!text)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(*text, QClipboard::Clipboard);
}

void LicenseAgreementWindowController::close(QWidget*)
{
    // This is the overload without arguments, so the call does not recurse.
    close();
}
