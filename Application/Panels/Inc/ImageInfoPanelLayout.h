// Where the image information panel puts its boxes, in points from the
// panel's top-left corner (the tables' rows, the thumbnail and the icons
// inside them). The gallery's screenshot test reads the same places.
#pragma once

#include <QRect>

namespace ImageInfoPanelLayout
{
inline constexpr int kPanelWidth = 360;
inline constexpr int kPanelHeight = 762;
inline constexpr double kPanelGrey = 0.93;
inline constexpr int kRowHeight = 16;
// The file-facts box; the thumbnail and the icons lie in its facts page,
// which starts 4 points inside the box.
inline constexpr QRect kFileBox(12, 12, 336, 230);
inline constexpr QRect kImageView(4, 2, 172, 138);
inline constexpr int kIconX = 190;
inline constexpr int kIconTop = 10;
inline constexpr int kIconSide = 18;
inline constexpr int kIconStep = 24;
inline constexpr int kFactsTop = 144;
inline constexpr int kFactLabelWidth = 80;
// The capture box (header band, 15 rows, a footer pair) and the
// development-settings box (header band, 5 rows, two footer pairs).
inline constexpr QRect kCaptureBox(12, 254, 336, 294);
inline constexpr QRect kSettingsBox(12, 560, 336, 151);
inline constexpr int kCaptureKeyWidth = 150;
inline constexpr int kSettingsKeyWidth = 90;
inline constexpr int kButtonTop = 722;
inline constexpr int kButtonWidth = 100;
}
