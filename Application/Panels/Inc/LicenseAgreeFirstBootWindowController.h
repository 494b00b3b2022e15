// The terms of use shown at the first start (nib "LicenseAgreeFirstBoot"),
// run application-modal: Yes (answer 0) records the acceptance, No (answer
// 1), closing the window and Ctrl+Q decline. The terms come from the
// resource "LicenseAgreement.txt"; without it the text stays empty and Copy
// does nothing.
#pragma once

#include "FWindowController.h"

class QDialog;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;

class LicenseAgreeFirstBootWindowController : public FWindowController
{
public:
    LicenseAgreeFirstBootWindowController();

    // Accept: stores "LicenseAgreeChecked" = "CHECKED" and the two save
    // dialogs' "ToDefault" marks, and ends the modal run with 0.
    void yesButtonPushed(QWidget* sender);
    // Decline: ends the modal run with 1.
    void noButtonPushed(QWidget* sender);
    // Puts the terms on the clipboard.
    void pasteToClipboardButtonPushed(QWidget* sender);
    // The key watch: Ctrl+Q queues a decline on the main queue.
    void timerAction(const QKeyEvent& event);

    QPlainTextEdit* textView() const { return _textView; }
    QDialog* dialog() const;

    // Outlets, connected by the nib.
    QWidget* bgCustomView = nullptr;
    QPushButton* noButton = nullptr;
    QPushButton* pasteToClipBoardButton = nullptr;
    QPlainTextEdit* _textView = nullptr;
    QPushButton* yesButton = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    void endModal(int code);
    bool m_watching = false;
};
