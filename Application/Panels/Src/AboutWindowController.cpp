/*
 * Runs the about window, whose widgets AboutWindow builds through loadNib, and opens the terms of
 * use in a second window made on first demand.
 */
#include "AboutWindowController.h"

#include <QLabel>
#include <QString>

#include "AboutWindow.h"
#include "LicenseAgreementWindowController.h"

AboutWindowController::AboutWindowController() : FWindowController("AboutWindow") {}

AboutWindowController::~AboutWindowController() = default;

QWidget* AboutWindowController::loadNib()
{
    return AboutWindow(*this);
}

void AboutWindowController::awakeFromNib() {}

void AboutWindowController::setVersionString(const std::u16string& version)
{
    // Called for its effect: versionTextField is set while the window is built.
    window();
    versionTextField->setText(QString::fromStdU16String(version));
}

void AboutWindowController::openSubPanel(QWidget*)
{
    // Later presses show the same controller again, so its owner window is set once.
    if (!_licenseAgreementWindowController)
    {
        _licenseAgreementWindowController = std::make_unique<LicenseAgreementWindowController>();
        _licenseAgreementWindowController->setOwnerWindow(window());
    }
    _licenseAgreementWindowController->showWindow();
}

void AboutWindowController::close(QWidget*)
{
    close();
}
