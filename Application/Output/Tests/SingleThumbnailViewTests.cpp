// The single-file thumbnail view: where it puts the thumbnail, what it draws
// with and without one, and that it keeps its own copy of what it shows.
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

#include "FImageFileListEntry.h"
#include "SingleThumbnailGeometry.h"
#include "SingleThumbnailView.h"
#include "Support/ScriptedManager.h"

namespace
{
TEST(SingleThumbnailGeometry, ThumbnailsFitTheRoomUnderTheTopOrCentredVertically)
{
    struct Case
    {
        FRectF bounds;
        int columns, rows;
        FRectF expected;
    };
    const Case cases[] = {
        // Landscape: 10 points from the left inset edge, centred vertically.
        {{0, 0, 200, 200}, 160, 120, {12, 34, 176, 132}},
        // Portrait: 20 points under the top, centred horizontally.
        {{0, 0, 200, 200}, 120, 160, {41.5, 22, 117, 156}},
        // Square counts as portrait.
        {{0, 0, 200, 200}, 100, 100, {22, 22, 156, 156}},
        {{10, 20, 200, 200}, 160, 120, {22, 54, 176, 132}},
        // Nothing to draw into or nothing to draw.
        {{0, 0, 20, 40}, 160, 120, {}},
        {{0, 0, 200, 200}, 0, 120, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " in " << c.bounds.width);
        const FRectF r = SingleThumbnailGeometry::ThumbnailRect(c.bounds, c.columns, c.rows);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_DOUBLE_EQ(r.width, c.expected.width);
        EXPECT_DOUBLE_EQ(r.height, c.expected.height);
    }
    EXPECT_EQ(SingleThumbnailGeometry::NameRect({0, 0, 200, 200}), (FRectF{2, 2, 196, 16}));
}

// An entry of a file named `name` with a thumbnail of one colour, or none.
std::unique_ptr<FImageFileListEntry> Entry(const char* name, int columns, int rows, bool withThumbnail = true)
{
    auto entry = std::make_unique<FImageFileListEntry>();
    entry->SetImageURL(FUnicodeStr((std::string("disk://Computer/tmp/") + name).c_str()));
    if (withThumbnail)
        entry->m_pThumbnail = new lvtest::ScriptedImage(columns, rows, 255, 0, 0);
    return entry;
}

QImage Drawn(SingleThumbnailView& view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(SingleThumbnailView, ARedThumbnailIsDrawnRedInItsRectangleAboveItsName)
{
    SingleThumbnailView view(nullptr, QRect(0, 0, 200, 200));
    auto entry = Entry("IMG_0001.K7R", 160, 120);
    view.setImageEntry(entry.get());
    // The view keeps its own copy: the entry may go at once.
    entry.reset();
    EXPECT_TRUE(view.hasThumbnail());
    EXPECT_EQ(view.fileName(), QStringLiteral("IMG_0001.K7R"));
    EXPECT_EQ(view.thumbnailRect(), (FRectF{12, 34, 176, 132}));
    const QImage image = Drawn(view);
    // y up: the rectangle (12, 34, 176, 132) spans rows 34 to 166 from the top.
    const QRgb centre = image.pixel(100, 100);
    EXPECT_EQ(qRed(centre), 255);
    EXPECT_EQ(qGreen(centre), 0);
    EXPECT_EQ(qBlue(centre), 0);
    EXPECT_EQ(image.pixel(100, 30), qRgb(255, 255, 255)) << "white frame above the picture";
    // The name: dark pixels in the band along the bottom.
    int dark = 0;
    for (int y = 182; y < 198; ++y)
        for (int x = 2; x < 198; ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
}

TEST(SingleThumbnailView, ANameShowsItsControlCharactersAsSymbols)
{
    SingleThumbnailView view(nullptr, QRect(0, 0, 200, 200));
    auto entry = Entry("TWO\nLINES.K7R", 160, 120);
    view.setImageEntry(entry.get());
    EXPECT_EQ(view.fileName(), QString::fromStdU16String(u"TWO\u21B5LINES.K7R"));
}

TEST(SingleThumbnailView, WithoutAThumbnailOnlyTheFrameIsDrawn)
{
    SingleThumbnailView view(nullptr, QRect(0, 0, 200, 200));
    auto entry = Entry("EMPTY.K7R", 0, 0, false);
    view.setImageEntry(entry.get());
    EXPECT_FALSE(view.hasThumbnail());
    const QImage image = Drawn(view);
    for (int y = 4; y < 196; y += 6)
        for (int x = 4; x < 196; x += 6)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    // Outside the cut corners the window shows through.
    EXPECT_NE(image.pixel(2, 2), qRgb(255, 255, 255));

    // Clearing a shown thumbnail removes picture and name at the next drawing.
    auto shown = Entry("SHOWN.K7R", 120, 160);
    view.setImageEntry(shown.get());
    EXPECT_NE(Drawn(view).pixel(100, 100), qRgb(255, 255, 255));
    view.setImageEntry(nullptr);
    EXPECT_TRUE(view.fileName().isEmpty());
    EXPECT_EQ(Drawn(view).pixel(100, 100), qRgb(255, 255, 255));
}
} // namespace
