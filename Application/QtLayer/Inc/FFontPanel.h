// The program's one font panel: a process-wide selected font and text
// colour, and a modal panel that edits them (a font chooser whose choice
// becomes the selected font at once, and a colour button that opens a colour
// chooser). Windows push their font and colour in, let the user work in the
// panel, and read the two back. Main thread only.
#pragma once

#include <QColor>
#include <QFont>

class QDialog;
class QWidget;

class FFontPanel
{
public:
    // The system font of size 12 and black until something is set.
    static QFont selectedFont();
    static void setSelectedFont(const QFont& font);
    static QColor color();
    static void setColor(const QColor& color);

    // Builds the panel over `parent` (deleted when closed by the caller).
    static QDialog* MakePanel(QWidget* parent);
    // Runs the panel modally above the modal window `parent`.
    static void Run(QWidget* parent);
};
