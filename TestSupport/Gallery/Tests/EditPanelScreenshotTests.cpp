// The adjustment panel's gallery pages under Xvfb: the raw layout and the
// JPEG/TIFF layout at the same width, the second shorter by exactly the
// sections and rows it drops, both drawn (not a blank window).
#include <QColor>
#include <QImage>
#include <QString>

#include <set>

#include "EditPanelPageLayout.h"
#include "XvfbProgram.h"

namespace
{
// How many different colours a picture holds (a blank window has one or two).
int Colours(const QImage& shot)
{
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(EditPanelScreenshot, BothLayoutsDifferInHeightByWhatTheJTLayoutDrops)
{
    lvtest::XvfbProgram program;
    const std::string raw = program.Home() / "editpanel.png";
    const std::string jpeg = program.Home() / "editpanel-jpeg.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=editpanel", "--screenshot=" + raw}), 0);
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=editpanel-jpeg", "--screenshot=" + jpeg}), 0);
    const QImage rawShot(QString::fromStdString(raw));
    const QImage jpegShot(QString::fromStdString(jpeg));
    ASSERT_FALSE(rawShot.isNull());
    ASSERT_FALSE(jpegShot.isNull());
    EXPECT_EQ(rawShot.width(), gallery::kEditPanelWidth);
    EXPECT_EQ(jpegShot.width(), gallery::kEditPanelWidth);
    EXPECT_EQ(rawShot.height() - jpegShot.height(), gallery::kEditPanelJTRemoved);
    EXPECT_GT(Colours(rawShot), 200) << "the histogram, the wheel and the controls are drawn";
    EXPECT_GT(Colours(jpegShot), 200);
}
}
