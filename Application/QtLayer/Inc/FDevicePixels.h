// The device pixels of what a window shows. On a screen of more than one
// device pixel to a point (a device pixel ratio above 1: QT_SCALE_FACTOR=2,
// or a HiDPI screen) a view that shows a photo asks for it, and scales it,
// in device pixels, its size in points times the ratio, so that one pixel
// of the picture is one pixel of the screen; at ratio 1 points and pixels
// are the same and every size stays as it was.
//
// Main thread only: a worker that makes pictures for a view is handed the
// ratio by the view.
#pragma once

#include <QSize>
#include <QSizeF>

class QWidget;

namespace FDevicePixels
{
// The device pixel ratio `widget` is drawn at (its screen's); 1 without a
// widget.
double Ratio(const QWidget* widget);

// A length in points as whole device pixels at `ratio` (rounded).
int Length(double points, double ratio);
// A size in points as whole device pixels at `ratio` (rounded).
QSize Size(QSizeF points, double ratio);
// The size of `widget` in device pixels.
QSize Size(const QWidget& widget);

// Benchmarks and tests: every widget counts as drawn at `ratio` (0 gives
// each its screen's ratio again), so that both ratios run in one process.
void SetRatioForTesting(double ratio);
} // namespace FDevicePixels
