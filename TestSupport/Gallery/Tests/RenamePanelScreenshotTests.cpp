// The rename panels under Xvfb: each opens at its size, and the batch panel's
// table shows its white body inside the grey panel.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
QImage RenamePanelShot(const std::string& page)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "rename.png";
    EXPECT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=" + page, "--screenshot=" + png}), 0) << page;
    return QImage(QString::fromStdString(png));
}

TEST(RenamePanelScreenshot, BatchPanelShowsItsTable)
{
    const QImage shot = RenamePanelShot("rename");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(520, 400));
    // Below the last row the table is empty and lighter than the panel.
    const QColor table = shot.pixelColor(260, 330);
    const QColor panel = shot.pixelColor(6, 390);
    EXPECT_GT(table.lightness(), panel.lightness());
}

TEST(RenamePanelScreenshot, SingleFilePanelOpens)
{
    const QImage shot = RenamePanelShot("onerename");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(440, 136));
}
}
