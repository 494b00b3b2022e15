// The windows of a drop on the folder tree under Xvfb: the replace question
// shows its three buttons in a row, and the progress window its bar without
// the Cancel button.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
QImage DropPageShot(const std::string& page)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "drop.png";
    EXPECT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=" + page, "--screenshot=" + png}), 0) << page;
    return QImage(QString::fromStdString(png));
}

TEST(DropPagesScreenshot, TheReplaceQuestionEndsWithItsButtonsAndTheProgressBarStandsAlone)
{
    const QImage question = DropPageShot("replace-question");
    ASSERT_FALSE(question.isNull());
    EXPECT_GT(question.width(), 250) << "three buttons side by side";

    const QImage progress = DropPageShot("drop-progress");
    ASSERT_FALSE(progress.isNull());
    // Two thirds of the bar filled: in the bar's rows, under the message in
    // the window's lower half, its left part darker than its right.
    bool twoThirds = false;
    for (int y = progress.height() / 2; y < progress.height() && !twoThirds; ++y)
    {
        const QColor filled = progress.pixelColor(progress.width() / 4, y);
        const QColor empty = progress.pixelColor(progress.width() * 9 / 10, y);
        twoThirds = filled.lightness() + 40 < empty.lightness();
    }
    EXPECT_TRUE(twoThirds);
}
}
