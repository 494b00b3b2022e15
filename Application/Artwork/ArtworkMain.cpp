// lv_artwork <folder>: draws every picture of the program into <folder> as
// PNG files. Runs at build time on Qt's offscreen platform.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "Artwork.h"
#include "SlideArtwork.h"

std::vector<artwork::Picture>& artwork::Pictures()
{
    static std::vector<Picture> pictures;
    return pictures;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: lv_artwork <folder>\n");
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
        QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            picture.draw(painter, image.size());
        }
        const QString path = folder + "/" + QString::fromLatin1(picture.name) + ".png";
        // Written to a new file and renamed over, so that a stopped build
        // leaves no half-written picture.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        {
            std::fprintf(stderr, "lv_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // The slide show's pictures lie at the top of the resources.
    if (!artwork::WriteSlidePictures(folder.toStdString() + "/.."))
        return 1;
    return 0;
}
