/*
 * Builds the panel that shows the licence terms again on request, and stores its widgets in the
 * controller's fields. The text view is left empty here; the controller fills it and makes it
 * read-only in awakeFromNib. Copy and OK call back into the controller, which must therefore
 * outlive the panel.
 */
#include "LicenseAgreementPanel.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FQtDrawing.h"
#include "FQtText.h"
#include "LicenseAgreementWindowController.h"

// The panel has no parent, so the receiver owns it. The child widgets belong to the panel, and the
// controller's pointers to them are valid only as long as it exists.
QWidget* LicenseAgreementPanel(LicenseAgreementWindowController& owner)
{
    auto* panel = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(FQtText::Localized("LicenseAgreementPanelTitle"));
    panel->resize(560, 480);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 14, 20, 12);
    layout->setSpacing(8);

    owner.textField = new QLabel(FQtText::Localized("LicenseAgreementPanelHeading"), panel);
    owner.textField->setFont(FQtDrawing::SansFont(13, true));
    layout->addWidget(owner.textField);

    // The text grows with the panel; the buttons stay below it.
    owner.textView = new QPlainTextEdit(panel);
    owner.textView->setFont(FQtDrawing::SansFont(12));
    layout->addWidget(owner.textView, 1);

    auto* buttons = new QHBoxLayout;
    owner.copyButton = new QPushButton(FQtText::Localized("LicenseAgreementCopyButton"), panel);
    owner.copyButton->setMinimumWidth(100);
    QObject::connect(owner.copyButton, &QPushButton::clicked, panel, [&owner] { owner.copy(owner.copyButton); });
    owner.okButton = new QPushButton(FQtText::Localized("OKButtonLabel"), panel);
    owner.okButton->setMinimumWidth(100);
    owner.okButton->setDefault(true);
    // Passing the button picks the controller's close overload that takes a widget, which forwards
    // to the one without arguments.
    QObject::connect(owner.okButton, &QPushButton::clicked, panel, [&owner] { owner.close(owner.okButton); });
    buttons->addWidget(owner.copyButton);
    buttons->addStretch(1);
    buttons->addWidget(owner.okButton);
    layout->addLayout(buttons);
    return panel;
}
