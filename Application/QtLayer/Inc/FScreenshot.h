// Saves a shown window as a PNG picture once it is on the screen and
// drawn: the program's --screenshot option and the gallery use it.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace FScreenshot
{
// Waits (running the event loop, at most `timeoutSeconds`) until `window`
// is exposed and drawn, then writes what the screen shows of it to `path`
// (from the window system where it can read the screen, else drawn by the
// window itself). False when it was never exposed or the file could not be
// written.
bool Save(QWidget* window, const std::string& path, double timeoutSeconds = 10.0);
}
