// Drawing helpers shared by the program's controls and drawn views: the sans
// fonts, colours by level, text measured and placed by its top-left corner,
// the rounded-corner step of a path, and the flip into coordinates whose y
// grows upwards from the bottom edge.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>

class QPainter;
class QPainterPath;
class QString;

// Font and colour of a drawn text (the colour is the painter's default,
// black, until one is given).
struct FTextAttributes
{
    QFont font;
    QColor colour = QColor(0, 0, 0);
};

namespace FQtDrawing
{
// The system's sans font (fontconfig's "sans-serif") at a size in pixels.
QFont SansFont(int pixelSize, bool bold = false);

// A grey of `level` (0 black, 1 white) and an RGB colour, components 0 to 1.
QColor Grey(double level, double alpha = 1.0);
QColor Rgb(double red, double green, double blue, double alpha = 1.0);

// The size of `text` set in `font`: its advance width and line height.
QSizeF TextSize(const QString& text, const QFont& font);

// `font` made smaller, a pixel at a time, until `text` fits `width` (at
// 6 pixels it stops): a control's text is shown whole rather than cut.
// A text that fits keeps the font as it is.
QFont FittedFont(const QString& text, const QFont& font, double width);

// Draws `text` with the top-left corner of its line box at `topLeft`.
void DrawText(QPainter& painter, QPointF topLeft, const QString& text, const FTextAttributes& attributes);

// Appends a line from the path's current point toward `corner` and an arc
// of `radius` tangent to the lines current point → `corner` and `corner` →
// `next`; the path ends at the arc's second tangent point. When the three
// points lie on one line (or the radius is not positive) only the line to
// `corner` is added.
void AppendArcFromPoint(QPainterPath& path, QPointF corner, QPointF next, double radius);

// Makes `painter` draw with y growing upwards from the bottom edge of an
// area `height` high.
void FlipY(QPainter& painter, double height);
}
