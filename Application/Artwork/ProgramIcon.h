// The program's icon, for its windows (the picture LumiVaneIcon) and for the
// desktop's icon theme.
#pragma once

#include <QPainter>
#include <QSize>

namespace artwork
{
// Draws the icon filling a transparent square of `size`.
void DrawProgramIcon(QPainter& painter, QSize size);

// The sizes of the desktop's icons, in pixels: lv_artwork writes each as
// <icon theme folder>/<N>x<N>/apps/<name>.png.
inline constexpr int kDesktopIconSizes[] = {48, 128, 256};
}
