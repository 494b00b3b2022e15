// The program's pictures are drawn at build time by lv_artwork, one function
// per picture. A source file adds its pictures with LV_ARTWORK_PICTURE:
//
//   LV_ARTWORK_PICTURE(ModeChangerLine, 1, 16)
//   {
//       painter.fillRect(...);   // on a transparent size.width() x size.height()
//   }
//
// The picture is written as png/<name>.png of the resources, and drawn at
// twice the size (the painter scaled by 2, `size` as before) as
// png/<name>@2x.png for screens of two device pixels to a point.
#pragma once

#include <QPainter>
#include <QSize>

#include <vector>

namespace artwork
{
using DrawFunction = void (*)(QPainter& painter, QSize size);

struct Picture
{
    const char* name;
    int width;
    int height;
    DrawFunction draw;
};

// Every picture registered so far.
std::vector<Picture>& Pictures();

struct Registration
{
    Registration(const char* name, int width, int height, DrawFunction draw)
    {
        Pictures().push_back({name, width, height, draw});
    }
};
}

#define LV_ARTWORK_PICTURE(name, width, height)                                                                       \
    static void DrawPicture_##name(QPainter& painter, QSize size);                                                    \
    static const artwork::Registration kPicture_##name(#name, width, height, &DrawPicture_##name);                    \
    static void DrawPicture_##name([[maybe_unused]] QPainter& painter, [[maybe_unused]] QSize size)

// The same for a picture whose file name is not an identifier
// ("ReviewWindow-TransferIcon"): `name` names the function, `fileName` the file.
#define LV_ARTWORK_PICTURE_NAMED(name, fileName, width, height)                                                       \
    static void DrawPicture_##name(QPainter& painter, QSize size);                                                    \
    static const artwork::Registration kPicture_##name(fileName, width, height, &DrawPicture_##name);                 \
    static void DrawPicture_##name([[maybe_unused]] QPainter& painter, [[maybe_unused]] QSize size)
