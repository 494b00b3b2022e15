/*
 * Reduces images to numbers or a rectangle by visiting each pixel, so that journeys can compare
 * screen content with limits instead of exact pictures. The functions keep no state between calls,
 * and an empty image gives a defined result instead of a division by zero.
 */
#include "ScreenChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace journey::screen
{
double ShareNear(const QImage& image, const QColor& colour, int tolerance)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    long near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            // The comparison adds 1 or 0. With a channel of 100 and a tolerance of 8, levels 92 to
            // 108 count.
            near += std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance &&
                    std::abs(qBlue(p) - colour.blue()) <= tolerance;
        }
    return static_cast<double>(near) / (static_cast<double>(image.width()) * image.height());
}

double ShareDark(const QImage& image, int level)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    long dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            // The limit itself is excluded: at level 8, (7, 7, 7) counts but (8, 0, 0) does not.
            dark += qRed(p) < level && qGreen(p) < level && qBlue(p) < level;
        }
    return static_cast<double>(dark) / (static_cast<double>(image.width()) * image.height());
}

Means MeanOf(const QImage& image)
{
    Means means;
    const double count = static_cast<double>(image.width()) * image.height();
    // An empty image gives means of zero, the same as a black one.
    if (count == 0)
        return means;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            means.red += qRed(p);
            means.green += qGreen(p);
            means.blue += qBlue(p);
        }
    means.red /= count;
    means.green /= count;
    means.blue /= count;
    return means;
}

// Channels are compared with themselves across pixels, not with each other: an even area of (200,
// 10, 10) has a spread of 0.
int Spread(const QImage& image)
{
    // The limits start reversed so that the first pixel sets both. With no pixels each difference
    // is -255, and the 0 in the final max keeps the result at 0.
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int i = 0; i < 3; ++i)
            {
                low[i] = std::min(low[i], c[i]);
                high[i] = std::max(high[i], c[i]);
            }
        }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 0});
}

double Difference(const QImage& a, const QImage& b)
{
    // 255 is the largest mean difference possible, so pictures that cannot be compared count as
    // wholly different. Two null images have equal sizes, hence the extra test.
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Averaged over three channels: a difference of 30 in red alone, at each pixel, gives 10.
    return sum / (3.0 * a.width() * a.height());
}

double Linear(double level)
{
    const double v = level / 255.0;
    // The sRGB curve is a straight line near black: level 10 (0.039) takes the first branch, level
    // 11 (0.043) the power.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
QRect PictureBounds(const QImage& image, int low, int high)
{
    // The edges start beyond the opposite sides, so they stay crossed if no pixel matches. A
    // single stray pixel in range widens the result.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const int level = qGray(image.pixel(x, y));
            if (level >= low && level <= high)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    if (right < left || bottom < top)
        return QRect();
    // Both edges are inclusive, hence the + 1: columns 10 to 309 are 300 wide.
    return QRect(left, top, right - left + 1, bottom - top + 1);
}
}  // namespace journey::screen
