// The program's pictures: PNG files of the resources folder ("png/<name>.png",
// FBundle), loaded once and kept for the life of the process, as the
// controls load them by name when they are made. Each picture is drawn twice
// at build time: at its size and at twice it ("<name>@2x.png"), for screens
// of more than one device pixel to a point.
//
// A picture for such a screen has twice the pixels and a device pixel ratio
// of 2: QPainter draws it at its size in points, pixel for pixel on the
// screen. Sizes and parts of a picture are therefore taken in points
// (PointSize, Part, PixelRect), never from its pixels.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <string_view>

namespace FBundleImage
{
// The picture `name` for the application's screens (their largest device
// pixel ratio), or a null image (reported once through the debug print) when
// the resources hold none. Main thread only.
QImage Named(std::string_view name);
// The picture `name` for a device pixel ratio: above 1, the picture drawn at
// twice the size with a ratio of 2 (the picture itself where the resources
// hold no such drawing); else the picture itself.
QImage Named(std::string_view name, double ratio);

// A picture's size in points: its pixels over its device pixel ratio.
QSize PointSize(const QImage& picture);
// A rectangle of a picture given in points, in the picture's pixels: the
// source rectangle of QPainter::drawImage.
QRectF PixelRect(const QImage& picture, const QRectF& points);
// The part `points` of a picture, with the picture's device pixel ratio.
QImage Part(const QImage& picture, const QRect& points);
}
