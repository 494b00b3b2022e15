// The about window: the program's name and version on a rounded panel, and a
// button that opens the terms panel (made on first use and kept).
#pragma once

#include <memory>
#include <string>

#include "FWindowController.h"

class AboutWindowRoudRectView;
class LicenseAgreementWindowController;
class QLabel;
class QPushButton;

class AboutWindowController : public FWindowController
{
public:
    AboutWindowController();
    ~AboutWindowController() override;

    // Shows `version` ("v0.1") in the version field.
    void setVersionString(const std::u16string& version);
    // Opens the terms panel, making it on first use.
    void openSubPanel(QWidget* sender);
    // Closes the about window.
    void close(QWidget* sender);
    using FWindowController::close;

    LicenseAgreementWindowController* licenseAgreementWindowController() const
    {
        return _licenseAgreementWindowController.get();
    }

    // Outlets, connected by the nib.
    QPushButton* okButton = nullptr;
    QPushButton* openButton = nullptr;
    QLabel* versionTextField = nullptr;
    AboutWindowRoudRectView* backgroundView = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    std::unique_ptr<LicenseAgreementWindowController> _licenseAgreementWindowController;
};
