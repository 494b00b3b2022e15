// lv_manual <guide.md> <out.pdf>: renders the user's guide, written in
// Markdown, into the PDF that the Tool menu's manual item opens. It runs at
// build time on Qt's offscreen platform. The PDF is written under a
// temporary name beside its place and renamed into it once complete, so a
// failed run leaves no half-written guide.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QString>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: lv_manual <guide.md> <out.pdf>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
    {
        std::fprintf(stderr, "lv_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(source.readAll());

    QTextDocument guide;
    guide.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    guide.setMarkdown(markdown);

    if (!QDir().mkpath(QFileInfo(outputPath).absolutePath()))
    {
        std::fprintf(stderr, "lv_manual: cannot make the folder of %s\n", argv[2]);
        return 1;
    }
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
    {
        std::fprintf(stderr, "lv_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    {
        QPdfWriter pdf(&output);
        pdf.setTitle(QStringLiteral("LumiVane User's Guide"));
        pdf.setCreator(QStringLiteral("LumiVane"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        guide.print(&pdf);
    }
    if (!output.commit())
    {
        std::fprintf(stderr, "lv_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
