// What a look at a piece of the screen tells: shares of pixels near a
// colour, dark or light, and mean levels.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace journey::screen
{
// The share (0 to 1) of pixels whose channels are each within `tolerance`
// of `colour`.
double ShareNear(const QImage& image, const QColor& colour, int tolerance);
// The share of pixels whose channels are all below `level`.
double ShareDark(const QImage& image, int level);
// The mean of each channel over the image, and of the three.
struct Means
{
    double red = 0, green = 0, blue = 0;
    double Level() const { return (red + green + blue) / 3; }
};
Means MeanOf(const QImage& image);
// The largest difference of a channel between the pixels of the image.
int Spread(const QImage& image);
// The mean difference per channel of two pictures of one size (255 when
// their sizes differ).
double Difference(const QImage& a, const QImage& b);
// The smallest rectangle holding every pixel whose grey level lies in
// [low, high] (a picture on paper white or screen black); empty when none.
QRect PictureBounds(const QImage& image, int low, int high);
// sRGB level (0 to 255) to linear light (0 to 1).
double Linear(double level);
}  // namespace journey::screen
