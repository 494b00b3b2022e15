// Steps in the print window and Qt's print panel.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "Journey.h"

class QWidget;

namespace journey::printing
{
// The print window (main thread); null when it is not shown.
QWidget* PrintWindow();
// Clears each named check box of the print window, with a real click on a
// checked one.
void ClearBoxes(Journey& journey, const std::vector<std::string>& names);
// Print… from the print window into the PDF file `pdf` through Qt's print
// panel; waits until the file has its pages.
void PrintToPdf(Journey& journey, const std::string& pdf);
// The PDF file's first page rendered at 72 pixels an inch.
QImage RenderedPage(Journey& journey, const std::string& pdf);
}  // namespace journey::printing
