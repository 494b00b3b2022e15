/*
 * Builds the first-boot agreement dialog in code and stores its widgets in the controller's
 * fields. The buttons, the dialog's reject and its key presses all lead back to the controller,
 * which decides how the run ends. The dialog has no parent, so it belongs to whoever receives it,
 * and the controller must outlive it because the handlers hold a reference to it.
 */
#include "LicenseAgreeFirstBoot.h"

#include <QBoxLayout>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FQtDrawing.h"
#include "FQtText.h"
#include "LicenseAgreeFirstBootWindowController.h"

namespace
{
// Closing the dialog (its close box, Escape) declines, and its keys go
// through the controller's key watch.
class AgreementDialog : public QDialog
{
public:
    explicit AgreementDialog(LicenseAgreeFirstBootWindowController& owner)
        : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_owner(owner)
    {
    }

    // QDialog sends Escape and close requests here. The base reject is not called; noButtonPushed
    // ends the run through done, which does not come back to reject.
    void reject() override { m_owner.noButtonPushed(this); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The controller sees the key first. An accepted Q then stops here, with or without Ctrl,
        // while other keys go on to QDialog, which needs them for Enter and Escape.
        m_owner.timerAction(*event);
        if (!event->isAccepted() || event->key() != Qt::Key_Q)
            QDialog::keyPressEvent(event);
    }

private:
    LicenseAgreeFirstBootWindowController& m_owner;
};
}

QWidget* LicenseAgreeFirstBoot(LicenseAgreeFirstBootWindowController& owner)
{
    auto* dialog = new AgreementDialog(owner);
    dialog->setObjectName("LicenseAgreeFirstBoot");
    dialog->setWindowTitle(FQtText::Localized("LicenseAgreeFirstBootTitle"));
    dialog->resize(600, 500);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    owner.bgCustomView = new QWidget(dialog);
    // A plain child widget does not paint its own background by default; without this the palette
    // colour set below would not show.
    owner.bgCustomView->setAutoFillBackground(true);
    QPalette background = owner.bgCustomView->palette();
    background.setColor(QPalette::Window, FQtDrawing::Grey(0.93));
    owner.bgCustomView->setPalette(background);
    outer->addWidget(owner.bgCustomView);

    auto* layout = new QVBoxLayout(owner.bgCustomView);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(10);
    auto* heading = new QLabel(FQtText::Localized("LicenseAgreeFirstBootHeading"), owner.bgCustomView);
    heading->setFont(FQtDrawing::SansFont(13, true));
    heading->setWordWrap(true);
    layout->addWidget(heading);

    owner._textView = new QPlainTextEdit(owner.bgCustomView);
    owner._textView->setFont(FQtDrawing::SansFont(12));
    // The stretch of 1 gives the text the spare height, so the heading and buttons keep theirs
    // when the dialog grows.
    layout->addWidget(owner._textView, 1);

    auto* buttons = new QHBoxLayout;
    owner.pasteToClipBoardButton = new QPushButton(FQtText::Localized("LicenseAgreeCopyButton"), owner.bgCustomView);
    owner.pasteToClipBoardButton->setMinimumWidth(90);
    owner.noButton = new QPushButton(FQtText::Localized("LicenseAgreeNoButton"), owner.bgCustomView);
    owner.noButton->setMinimumWidth(130);
    owner.yesButton = new QPushButton(FQtText::Localized("LicenseAgreeYesButton"), owner.bgCustomView);
    owner.yesButton->setMinimumWidth(130);
    // Enter presses Yes unless the widget with the focus takes the key itself.
    owner.yesButton->setDefault(true);
    buttons->addWidget(owner.pasteToClipBoardButton);
    buttons->addStretch(1);
    buttons->addWidget(owner.noButton);
    buttons->addWidget(owner.yesButton);
    layout->addLayout(buttons);

    // The dialog is the context object of these connections, so they end when it is destroyed.
    QObject::connect(owner.pasteToClipBoardButton, &QPushButton::clicked, dialog,
                     [&owner] { owner.pasteToClipboardButtonPushed(owner.pasteToClipBoardButton); });
    QObject::connect(owner.noButton, &QPushButton::clicked, dialog, [&owner] { owner.noButtonPushed(owner.noButton); });
    QObject::connect(owner.yesButton, &QPushButton::clicked, dialog, [&owner] { owner.yesButtonPushed(owner.yesButton); });
    return dialog;
}
