// lv_manual <guide.md> <out.pdf>: renders the user's guide, written in
// Markdown, into the PDF that the Tool menu's manual item opens. It runs at
// build time on Qt's offscreen platform. The PDF is made in memory and put
// in place whole by the program's one safe replacement (FReplacementFile),
// so a failed run leaves no half-written guide.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

#include <cstdio>
#include <string>

#include "FPlatformPath.h"
#include "FReplacementFile.h"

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

    const std::string native = QFile::encodeName(outputPath).toStdString();
    if (!QDir().mkpath(QFile::decodeName(FPlatformPath::ParentFolder(native).c_str())))
    {
        std::fprintf(stderr, "lv_manual: cannot make the folder of %s\n", argv[2]);
        return 1;
    }
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&output);
        pdf.setTitle(QStringLiteral("LumiVane User's Guide"));
        pdf.setCreator(QStringLiteral("LumiVane"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        guide.print(&pdf);
    }
    if (FReplacementFile::ReplaceContents(native, output.data().constData(),
                                          static_cast<std::size_t>(output.data().size()), 0644) != 0)
    {
        std::fprintf(stderr, "lv_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
