/*
 * Turns lengths in points into whole device pixels, with the widget's own ratio unless one was
 * forced for testing. A missing widget or an unusable ratio counts as 1.
 */
#include "FDevicePixels.h"

#include <QWidget>

#include <atomic>
#include <cmath>

namespace
{
std::atomic<double> gRatioForTesting{0.0};
}

double FDevicePixels::Ratio(const QWidget* widget)
{
    if (const double forced = gRatioForTesting.load(); forced > 0.0)
        return forced;
    if (widget == nullptr)
        return 1.0;
    const double ratio = widget->devicePixelRatioF();
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
}

int FDevicePixels::Length(double points, double ratio)
{
    // Halves round away from zero: 101 points at ratio 1.5 are 151.5 and give 152.
    return static_cast<int>(std::lround(points * ratio));
}

QSize FDevicePixels::Size(QSizeF points, double ratio)
{
    return QSize(Length(points.width(), ratio), Length(points.height(), ratio));
}

QSize FDevicePixels::Size(const QWidget& widget)
{
    return Size(QSizeF(widget.size()), Ratio(&widget));
}

void FDevicePixels::SetRatioForTesting(double ratio)
{
    // Zero, a negative number or NaN ends the forcing, as 0 means none.
    gRatioForTesting.store(ratio > 0.0 ? ratio : 0.0);
}
