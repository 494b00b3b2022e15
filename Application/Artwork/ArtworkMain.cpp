// lv_artwork <folder> [<icon theme folder> <icon name>]: draws every picture
// of the program into <folder> as PNG files and, when asked, the program's
// icon for the desktop into the icon theme's folder. Runs at build time on
// Qt's offscreen platform.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "Artwork.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "ProgramIcon.h"
#include "SlideArtwork.h"

std::vector<artwork::Picture>& artwork::Pictures()
{
    static std::vector<Picture> pictures;
    return pictures;
}

namespace
{
// Draws one picture of `size` on a transparent ground, `scale` pixels to a
// unit of the drawing, and writes it as the PNG file `path`, making its
// folder when missing. Written to a new file and renamed over, so that a
// stopped build leaves no half-written picture.
bool WritePicture(const QString& path, QSize size, artwork::DrawFunction draw, int scale = 1)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter, size);
    }
    // Encoded in memory, then put in place whole (FReplacementFile).
    QBuffer png;
    const std::string native = QFile::encodeName(path).toStdString();
    if (!QDir().mkpath(QFile::decodeName(FPlatformPath::ParentFolder(native).c_str())) ||
        !png.open(QIODevice::WriteOnly) || !image.save(&png, "PNG") ||
        FReplacementFile::ReplaceContents(native, png.data().constData(), static_cast<std::size_t>(png.data().size()),
                                          0644) != 0)
    {
        std::fprintf(stderr, "lv_artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::fprintf(stderr, "usage: lv_artwork <folder> [<icon theme folder> <icon name>]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder))
    {
        std::fprintf(stderr, "lv_artwork: cannot make %s\n", argv[1]);
        return 1;
    }
    std::set<std::string> names;
    for (const artwork::Picture& picture : artwork::Pictures())
    {
        if (!names.insert(picture.name).second)
        {
            std::fprintf(stderr, "lv_artwork: the picture %s is drawn twice\n", picture.name);
            return 1;
        }
        // Each picture also drawn at twice its size, "<name>@2x.png", for
        // screens of two device pixels to a point.
        const QString stem = folder + "/" + QString::fromLatin1(picture.name);
        const QSize size(picture.width, picture.height);
        if (!WritePicture(stem + ".png", size, picture.draw) ||
            !WritePicture(stem + "@2x.png", size, picture.draw, 2))
            return 1;
    }
    if (argc == 4)
    {
        const QString themeFolder = QString::fromLocal8Bit(argv[2]);
        const QString iconName = QString::fromLocal8Bit(argv[3]);
        for (const int side : artwork::kDesktopIconSizes)
        {
            const QString sizeFolder = QString("%1x%1").arg(side);
            if (!WritePicture(themeFolder + "/" + sizeFolder + "/apps/" + iconName + ".png", QSize(side, side),
                              &artwork::DrawProgramIcon))
                return 1;
        }
    }
    // The slide show's pictures lie at the top of the resources.
    if (!artwork::WriteSlidePictures(folder.toStdString() + "/.."))
        return 1;
    return 0;
}
