// Steps in the review window and the adjustment panel.
#pragma once

#include <QRect>

#include "Journey.h"

class EditPanelController;
class QMenuBar;
class QScrollArea;
class ReviewWindowController;

namespace journey::review
{
// The front review window's controller (main thread); null when none.
ReviewWindowController* Front();
QMenuBar* MenuBar();
// The front review window's picture area (main thread); null when none.
QScrollArea* PictureArea();
// The adjustment panel's controller (main thread); null when the main
// window has none.
EditPanelController* Panel();
// Waits for the front review window to show `name` with its development
// ended.
void WaitForDeveloped(Journey& journey, const QString& name);
// The middle of the picture the front review window shows, in screen
// coordinates: half its width and height, inside the visible part.
QRect PictureMiddle(Journey& journey);
}  // namespace journey::review
