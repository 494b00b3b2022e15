// Every modal run of the program's dialogs goes through here: application-
// modal runs (the dialog's own event loop) and window-modal sheets (the
// dialog open over its parent window, a callback when it ends). Tests
// install a responder that answers instead of a user.
#pragma once

#include <functional>

class QDialog;
class QPoint;
class QRect;
class QSize;

namespace FModalRun
{
// Answers a modal run in place of the user: it may look at the dialog and
// change it (fill fields, click buttons), and returns the run's answer.
using Responder = std::function<int(QDialog& dialog)>;

// Runs `dialog` application-modal and returns its answer: the code that
// ended it (QDialog::done), or the responder's answer. A dialog without a
// parent belongs, for its run, to the window the user works in
// (FWindowList::workingWindow): it opens above that window, which it blocks.
int Run(QDialog& dialog);

// Ends the innermost application-modal run of Run that is waiting for the
// user, with the answer 0; does nothing when none is.
void StopModal();

// Opens `dialog` window-modal over its parent window and calls `done` with
// its answer when it ends (with a responder: before this returns). The run
// takes the dialog over and deletes it after `done`.
void RunSheet(QDialog* dialog, std::function<void(int)> done);

// Where a sheet of size `sheet` opens over a parent window whose inside
// (without its frame) is `parentInside`: centred across the parent, its top
// at the top of the parent's inside, and moved wholly into `available` (the
// screen's usable area) where it would reach past it. A sheet larger than
// `available` keeps its top left corner on it.
QPoint SheetPosition(const QRect& parentInside, const QSize& sheet, const QRect& available);

// Installs `responder` (an empty one restores the user) and returns the one
// it replaces. Main thread only.
Responder SetResponder(Responder responder);
}
