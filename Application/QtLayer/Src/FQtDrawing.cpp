/*
 * Small helpers for painting with QPainter: fonts, colours, text placed by its top left corner,
 * rounded path corners and a flipped y axis. They keep no state of their own. DrawText puts the
 * painter back as it found it, while FlipY leaves its change in place for the caller to undo.
 */
#include "FQtDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

QFont FQtDrawing::SansFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QColor FQtDrawing::Grey(double level, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(alpha));
}

QColor FQtDrawing::Rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

QSizeF FQtDrawing::TextSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QFont FQtDrawing::FittedFont(const QString& text, const QFont& font, double width)
{
    constexpr int kSmallest = 6;
    QFont fitted(font);
    // A font set in points reports a pixel size of -1, so its line height serves as the starting
    // size.
    int size = font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(std::lround(QFontMetricsF(font).height()));
    // The width is tested before each step, so a font that fits comes back unchanged. Text too
    // wide at 13 and 12 but not at 11 gets 11; at the smallest size it may still be too wide.
    while (size > kSmallest && QFontMetricsF(fitted).horizontalAdvance(text) > width)
        fitted.setPixelSize(--size);
    return fitted;
}

void FQtDrawing::DrawText(QPainter& painter, QPointF topLeft, const QString& text, const FTextAttributes& attributes)
{
    painter.save();
    painter.setFont(attributes.font);
    painter.setPen(attributes.colour);
    const QFontMetricsF metrics(attributes.font);
    // QPainter places text by its baseline, which lies one ascent below the top.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    painter.restore();
}

// Rounds the corner between the current position and next: a line to the first tangent point, then
// an arc that ends at the second. The path stops there, so the caller draws on towards next.
void FQtDrawing::AppendArcFromPoint(QPainterPath& path, QPointF corner, QPointF next, double radius)
{
    const QPointF from = path.currentPosition();
    const QPointF toFrom = from - corner;
    const QPointF toNext = next - corner;
    const double lenFrom = std::hypot(toFrom.x(), toFrom.y());
    const double lenNext = std::hypot(toNext.x(), toNext.y());
    // Written as a negation so that a NaN radius also gets the plain corner; a zero length would
    // be divided by below.
    if (!(radius > 0.0) || lenFrom == 0.0 || lenNext == 0.0)
    {
        path.lineTo(corner);
        return;
    }
    const QPointF a = toFrom / lenFrom;
    const QPointF b = toNext / lenNext;
    // Rounding can push the product just past 1, where acos gives NaN.
    const double cosAngle = std::clamp(a.x() * b.x() + a.y() * b.y(), -1.0, 1.0);
    const double angle = std::acos(cosAngle);
    // On a straight line the bisector has no length, and on a path that folds back the tangent is
    // zero; both would end in a division by zero.
    if (angle < 1e-9 || std::numbers::pi - angle < 1e-9)
    {
        path.lineTo(corner);
        return;
    }
    // The tangent points lie radius / tan(angle / 2) from the corner, the
    // centre on the bisector radius / sin(angle / 2) from it.
    const double toTangent = radius / std::tan(angle / 2.0);
    // At a right angle with radius 10, the tangent points lie 10 from the corner and the centre
    // about 14.14.
    const QPointF first = corner + a * toTangent;
    const QPointF second = corner + b * toTangent;
    QPointF bisector = a + b;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2.0));

    path.lineTo(first);
    // QPainterPath measures angles counter-clockwise with y pointing down:
    // the point at angle t is (cx + r cos t, cy - r sin t).
    const auto degreesOf = [&](QPointF p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / std::numbers::pi;
    };
    const double start = degreesOf(first);
    // From 170 to -170 degrees the difference is -340, which the loops below turn into a sweep of
    // 20.
    double sweep = degreesOf(second) - start;
    // The arc between the two tangent points is always the short one.
    while (sweep > 180.0)
        sweep -= 360.0;
    while (sweep < -180.0)
        sweep += 360.0;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

void FQtDrawing::FlipY(QPainter& painter, double height)
{
    // The later scale applies to the coordinates first, so y becomes height - y: with height 100,
    // 30 lands at 70.
    painter.translate(0.0, height);
    painter.scale(1.0, -1.0);
}
