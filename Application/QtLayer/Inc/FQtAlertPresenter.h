// Shows FAlert's alerts as Qt message boxes: application-modal, or as a
// sheet (window-modal over the request's window, a QWidget) whose answer
// arrives through the completion callback. The answer is 1000 + the index of
// the pressed button; both runs go through FModalRun.
#pragma once

#include "FAlert.h"

class QMessageBox;
class QWidget;

class FQtAlertPresenter : public FAlert::Presenter
{
public:
    int Run(const FAlert::Request& request) override;
    void RunSheet(const FAlert::Request& request, std::function<void(int)> done) override;

    // The message box of an alert (its buttons in the request's order), not
    // yet shown; `parent` is its window, or null.
    static QMessageBox* MakeBox(const FAlert::Request& request, QWidget* parent);
    // The answer of a box made by MakeBox once its run ended with `result`.
    static int Answer(const QMessageBox& box, int result);
};
