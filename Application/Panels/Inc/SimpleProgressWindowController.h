// The progress window of a batch operation run on the main thread (nib
// "SimpleProgressWindow"): a title ("Copying Images" unless the operation
// names itself), a message line, a bar, and a Cancel button whose press the
// operation polls through isCanceled. One window per operation; it runs no
// modal loop of its own and stays at the modal-panel level. While shown it
// is application-modal: the operation lets the user's input through between
// two files (flushWindow), and only this window can take it.
#pragma once

#include "FWindowController.h"

class QLabel;
class QString;
class QProgressBar;
class QPushButton;

class SimpleProgressWindowController : public FWindowController
{
public:
    SimpleProgressWindowController();

    // Shows the window as FWindowController::showWindow does and lets it
    // appear on the screen (waitUntilExposed) before the operation holds
    // the main thread: until its first expose event nothing it paints
    // reaches the screen, and a drop showed an empty window for its run.
    void showWindow();

    // The line above the bar, redrawn at once; a text too long for it loses
    // its middle.
    void setMessage(const QString& text);
    // The Cancel button's action: only sets the flag.
    void cancelPushed(QWidget* sender);
    // Sets the bar (a percentage) and redraws it at once.
    void setProgressValue(double value);
    // Between two files: redraws the window and delivers the events that
    // wait for it, so that a Cancel lands before the next file, also while
    // the platform does not show the window. Other windows get no input (the
    // modality drops it, and while the window is not shown no input is
    // delivered); the main queue's work and timers run as in any modal
    // window.
    void flushWindow();
    void setCancelButtonHidden(bool hidden);
    bool isCanceled() const { return m_isCanceled; }

    // Outlets, connected by the nib.
    QLabel* messageTF = nullptr;
    QProgressBar* indicator = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    bool m_isCanceled = false;
};
