// The terms panel: the program's terms text ("LicenseAgreement.txt" of the
// resources), read-only, with a button that copies it to the clipboard. The
// panel is not modal; it reopens where the user left it.
#pragma once

#include <optional>

#include <QString>

#include "FWindowController.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class LicenseAgreementWindowController : public FWindowController
{
public:
    LicenseAgreementWindowController();

    // Puts the terms text on the clipboard as plain text; without the
    // resource nothing happens.
    void copy(QWidget* sender);
    // Closes the panel.
    void close(QWidget* sender);
    using FWindowController::close;

    // The terms text of the resources, or none when it is missing or
    // cannot be read.
    static std::optional<QString> TermsText();

    // Outlets, connected by the nib.
    QPushButton* copyButton = nullptr;
    QLabel* textField = nullptr;
    QPlainTextEdit* textView = nullptr;
    QPushButton* okButton = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
