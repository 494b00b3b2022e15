/*
 * Reads PNG pictures from the resources by name and converts between their points and pixels.
 * `Named` picks the plain or the "@2x" file by the display's ratio and keeps each result, found or
 * not, under its name and scale. A picture from an "@2x" file carries the ratio 2, on which the
 * other methods base their sums.
 */
#include "FBundleImage.h"

#include <QGuiApplication>
#include <QString>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "FBundle.h"
#include "FDebug.h"

namespace
{
// The picture of the resources named `name` ("" when there is none): its
// file read, as premultiplied ARGB.
QImage Load(const std::string& name)
{
    QImage image;
    const std::string path = FBundle::ResourcePath(name, "png");
    if (path.empty() || !image.load(QString::fromStdString(path), "PNG"))
        return QImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}
}

QImage FBundleImage::Named(std::string_view name)
{
    // Without a GUI application there is no display to ask, so the plain picture is used.
    return Named(name, qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0);
}

QImage FBundleImage::Named(std::string_view name, double ratio)
{
    // Null images are kept too, so that a missing picture is reported once.
    static std::map<std::pair<std::string, int>, QImage, std::less<>> loaded;
    // Two scales exist: ratios such as 1.25 or 3 both take the "@2x" file, and 1 or less the plain
    // one.
    const int scale = ratio > 1.0 ? 2 : 1;
    const auto key = std::make_pair(std::string(name), scale);
    if (const auto found = loaded.find(key); found != loaded.end())
        return found->second;
    QImage image;
    if (scale == 2)
    {
        image = Load(key.first + "@2x");
        // With this a file of 64 by 64 pixels measures 32 by 32 points, the size of its plain
        // counterpart.
        if (!image.isNull())
            image.setDevicePixelRatio(2.0);
    }
    if (image.isNull())
        image = Load(key.first);
    if (image.isNull() && scale == 1)
        FDebugPrintf("FBundleImage::Named: no picture \"%.*s\" among the resources.\n", static_cast<int>(name.size()),
                     name.data());
    // Reached when neither file could be loaded. The call at scale 1 reports the missing picture
    // and keeps its null image, and the null is then kept for scale 2 as well.
    if (image.isNull() && scale == 2)
        image = Named(name, 1.0);
    loaded.emplace(key, image);
    return image;
}

QSize FBundleImage::PointSize(const QImage& picture)
{
    const QSizeF points = picture.deviceIndependentSize();
    // Half points round away from zero: 33 pixels at ratio 2 are 16.5 points and give 17.
    return QSize(static_cast<int>(std::lround(points.width())), static_cast<int>(std::lround(points.height())));
}

QRectF FBundleImage::PixelRect(const QImage& picture, const QRectF& points)
{
    const double ratio = picture.devicePixelRatio();
    return QRectF(points.x() * ratio, points.y() * ratio, points.width() * ratio, points.height() * ratio);
}

QImage FBundleImage::Part(const QImage& picture, const QRect& points)
{
    // `toAlignedRect` rounds outwards, so pixels only partly covered by the rectangle are
    // included. At ratio 2, x 1 and width 3 in points become x 2 and width 6 in pixels.
    QImage part = picture.copy(PixelRect(picture, points).toAlignedRect());
    part.setDevicePixelRatio(picture.devicePixelRatio());
    return part;
}
