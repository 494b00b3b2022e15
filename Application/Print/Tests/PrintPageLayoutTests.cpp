// The print page's arithmetic: page counts, the paper-shaped frame and the
// printable area, the cell grid with its information boxes and the
// header/footer band, the placement of an image in its cell, the clamping
// and dragging of the source rectangle, and the job title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintPageLayout.h"

namespace
{
using PrintPageLayout::Alignment;

void ExpectRect(const FPrintRect& actual, const FPrintRect& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 0.01) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.01) << what;
    EXPECT_NEAR(actual.width, expected.width, 0.01) << what;
    EXPECT_NEAR(actual.height, expected.height, 0.01) << what;
}

// US Letter with 18-point margins, one view unit a point.
constexpr FPrintRect kLetterPage{18, 18, 576, 756};
} // namespace

TEST(PrintPageLayout, PageCountsRoundUpAndNeedCells)
{
    struct Case
    {
        std::size_t images;
        int perPage;
        int pages;
    } cases[] = {{5, 4, 2}, {4, 4, 1}, {8, 4, 2}, {1, 6, 1}, {0, 4, 0}, {3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PrintPageLayout::PageCount(c.images, c.perPage), c.pages) << c.images << " at " << c.perPage;
}

TEST(PrintPageLayout, PaperFrameAndPrintableArea)
{
    // Portrait paper is centred across the box's frame, landscape paper down it.
    ExpectRect(PrintPageLayout::PaperFrame({14, 14, 352, 452}, {612, 792}),
               {14 + (352 - 612.0f * 452 / 792) / 2, 14, 612.0f * 452 / 792, 452}, "portrait");
    ExpectRect(PrintPageLayout::PaperFrame({14, 14, 352, 452}, {792, 612}),
               {14, 14 + (452 - 612.0f * 352 / 792) / 2, 352, 612.0f * 352 / 792}, "landscape");

    // The whole paper in its own points: the margins as they are.
    auto area = PrintPageLayout::PageRect({0, 0, 612, 792}, {612, 792}, {18, 18, 18, 18});
    ExpectRect(area.pageRect, kLetterPage, "points");
    EXPECT_FLOAT_EQ(area.resolution, 72.0f);
    // Half the size: margins and resolution halve; uneven margins keep their sides.
    area = PrintPageLayout::PageRect({0, 0, 306, 396}, {612, 792}, {10, 30, 20, 40});
    ExpectRect(area.pageRect, {10, 5, 306 - 20 - 10, 396 - 15 - 5}, "half");
    EXPECT_FLOAT_EQ(area.resolution, 36.0f);
}

// Cells of 3 × 5 inches on a 2 × 2 grid: cells 288 × 378, image boxes
// 216 × 360, insets 36 across and 9 down.
TEST(PrintPageLayout, CellsRunDownEachColumnWithTheirTextBoxes)
{
    struct Case
    {
        const char* name;
        bool info;
        bool basic;
        bool capture;
        int position;
        float rows;
        FPrintRect firstBox;
        FPrintRect firstInfo;
        Alignment alignment;
    } cases[] = {
        // Without text the box keeps its full height.
        {"no text", false, true, false, 0, 2, {54, 27, 216, 360}, {54, 360, 216, 36}, Alignment::Right},
        // Two lines of 12 points: 36 high, below the picture; the box
        // shortened by 36 − 9.
        {"position 0", true, true, false, 0, 2, {54, 27, 216, 333}, {54, 360, 216, 36}, Alignment::Right},
        {"position 3", true, true, false, 3, 2, {54, 27, 216, 333}, {54, 360, 216, 36}, Alignment::Right},
        {"position 1", true, true, true, 1, 2, {54, 27, 216, 315}, {54, 342, 216, 54}, Alignment::Left},
        {"position 2", true, false, true, 2, 2, {54, 27, 216, 351}, {54, 378, 216, 18}, Alignment::Centre},
        // Inside the picture: the box keeps its height.
        {"position 4", true, true, false, 4, 2, {54, 27, 216, 360}, {54, 351, 216, 36}, Alignment::Left},
        {"position 5", true, true, true, 5, 2, {54, 27, 216, 360}, {54, 333, 216, 54}, Alignment::Centre},
        {"position 6", true, true, false, 6, 2, {54, 27, 216, 360}, {54, 351, 216, 36}, Alignment::Right},
        // Out of range counts as 0.
        {"position 9", true, true, false, 9, 2, {54, 27, 216, 333}, {54, 360, 216, 36}, Alignment::Right},
        // One row: an inset of 198 below the box, more than the text's 36 grows the box.
        {"one row", true, true, false, 0, 1, {54, 216, 216, 522}, {54, 738, 216, 36}, Alignment::Right},
    };
    for (const Case& c : cases)
    {
        PrintPageLayout::Options options;
        options.rows = c.rows;
        options.columns = 2;
        options.eachImageSize = {3, 5};
        options.resolution = 72;
        options.infoPrint = c.info;
        options.basicInfo = c.basic;
        options.captureInfo = c.capture;
        options.infoFontSize = 12;
        options.infoPosition = c.position;
        const auto page = PrintPageLayout::Layout(kLetterPage, options);
        ASSERT_EQ(page.cells.size(), static_cast<std::size_t>(2 * c.rows)) << c.name;
        ExpectRect(page.cells[0].imageBox, c.firstBox, c.name);
        ExpectRect(page.cells[0].infoBox, c.firstInfo, c.name);
        EXPECT_EQ(page.cells[0].infoAlignment, c.alignment) << c.name;
        EXPECT_FALSE(page.hfBand) << c.name;
        if (c.rows == 2)
        {
            // Down the first column, then the second.
            EXPECT_FLOAT_EQ(page.cells[1].imageBox.x, 54) << c.name;
            EXPECT_FLOAT_EQ(page.cells[1].imageBox.y, 27 + 378) << c.name;
            EXPECT_FLOAT_EQ(page.cells[2].imageBox.x, 54 + 288) << c.name;
            EXPECT_FLOAT_EQ(page.cells[2].imageBox.y, 27) << c.name;
        }
    }
}

TEST(PrintPageLayout, HeaderAndFooterBands)
{
    struct Case
    {
        int position;
        FPrintRect band;
        FPrintRect area;
        Alignment alignment;
    } cases[] = {
        {0, {18, 18, 576, 18}, {18, 36, 576, 738}, Alignment::Left},
        {1, {18, 18, 576, 18}, {18, 36, 576, 738}, Alignment::Centre},
        {2, {18, 18, 576, 18}, {18, 36, 576, 738}, Alignment::Right},
        {3, {18, 756, 576, 18}, {18, 18, 576, 738}, Alignment::Left},
        {4, {18, 756, 576, 18}, {18, 18, 576, 738}, Alignment::Centre},
        {5, {18, 756, 576, 18}, {18, 18, 576, 738}, Alignment::Right},
        {7, {18, 18, 576, 18}, {18, 36, 576, 738}, Alignment::Left},
    };
    for (const Case& c : cases)
    {
        PrintPageLayout::Options options;
        options.rows = 2;
        options.columns = 2;
        options.eachImageSize = {3, 5};
        options.resolution = 72;
        options.hfPrint = true;
        options.hfFontSize = 12;
        options.hfPosition = c.position;
        const auto page = PrintPageLayout::Layout(kLetterPage, options);
        const std::string name = "position " + std::to_string(c.position);
        ASSERT_TRUE(page.hfBand) << name;
        ExpectRect(*page.hfBand, c.band, name);
        ExpectRect(page.area, c.area, name);
        EXPECT_EQ(page.hfAlignment, c.alignment) << name;
        // The cells share the height that is left: 738 / 2 rows.
        EXPECT_NEAR(page.cells[1].imageBox.y - page.cells[0].imageBox.y, 369, 0.01) << name;
    }
}

TEST(PrintPageLayout, PlacementOfAnImageInItsCell)
{
    struct Case
    {
        const char* name;
        FPrintSize image;
        FPrintSize cell;
        bool autoRotate;
        bool autoCrop;
        bool rotate;
        FPrintRect source;
        FPrintRect destination;
        float scale;
    } cases[] = {
        // A landscape picture in a portrait cell is turned, and fitted it
        // lies centred inside the cell.
        {"turned fit", {400, 300}, {216, 360}, true, false, true, {0, 0, 400, 300}, {0, 36, 216, 288}, 0.54f},
        {"not turned without auto-rotate", {400, 300}, {216, 360}, false, false, false, {0, 0, 400, 300},
         {0, 99, 216, 162}, 0.54f},
        // A square picture counts as landscape, and so does a square cell.
        {"square in square", {300, 300}, {200, 200}, true, false, false, {0, 0, 300, 300}, {0, 0, 200, 200},
         200.0f / 300},
        {"portrait fit", {300, 400}, {216, 360}, true, false, false, {0, 0, 300, 400}, {0, 36, 216, 288}, 0.72f},
        {"fit by height", {300, 400}, {300, 200}, false, false, false, {0, 0, 300, 400}, {75, 0, 150, 200}, 0.5f},
        // Crop mode: the cell's own proportions are drawn whole.
        {"crop whole", {216, 360}, {216, 360}, true, true, false, {0, 0, 216, 360}, {0, 0, 216, 360}, 1.0f},
        {"crop sides", {400, 300}, {216, 360}, false, true, false, {110, 0, 180, 300}, {0, 0, 216, 360}, 1.2f},
        {"crop top and bottom", {300, 400}, {300, 200}, false, true, false, {0, 100, 300, 200}, {0, 0, 300, 200},
         1.0f},
        {"crop turned", {400, 300}, {216, 360}, true, true, true, {0, 30, 400, 240}, {0, 0, 216, 360}, 0.9f},
        // An image whose size reads (0, 0) draws nothing.
        {"no size", {0, 0}, {216, 360}, true, true, false, {}, {}, 0.0f},
        {"no size fit", {0, 0}, {216, 360}, false, false, false, {}, {}, 0.0f},
    };
    for (const Case& c : cases)
    {
        const auto p = PrintPageLayout::Place(c.image, c.cell, c.autoRotate, c.autoCrop);
        EXPECT_EQ(p.rotate, c.rotate) << c.name;
        ExpectRect(p.source, c.source, c.name);
        ExpectRect(p.destination, c.destination, c.name);
        EXPECT_NEAR(p.scale, c.scale, 1e-4) << c.name;
        // Whatever is drawn lies inside the cell, and the source inside the image.
        EXPECT_GE(p.destination.x, 0) << c.name;
        EXPECT_GE(p.destination.y, 0) << c.name;
        EXPECT_LE(p.destination.x + p.destination.width, c.cell.width + 0.01) << c.name;
        EXPECT_LE(p.destination.y + p.destination.height, c.cell.height + 0.01) << c.name;
        EXPECT_LE(p.source.x + p.source.width, c.image.width + 0.01) << c.name;
        EXPECT_LE(p.source.y + p.source.height, c.image.height + 0.01) << c.name;
    }
}

TEST(PrintPageLayout, SourceRectanglesStayInsideTheImageWhenDragged)
{
    struct Clamp
    {
        FPrintRect in;
        bool withImage;
        FPrintRect out;
    } clamps[] = {
        {{250, 10, 100, 100}, true, {200, 10, 100, 100}},
        {{-5, 350, 100, 100}, true, {0, 300, 100, 100}},
        {{20, -30, 100, 100}, true, {20, 0, 100, 100}},
        // Wider than the image: the far edge is taken back, then the origin raised to 0.
        {{10, 0, 400, 100}, true, {0, 0, 400, 100}},
        {{-5, -5, 100, 100}, false, {0, 0, 100, 100}},
        {{500, 0, 100, 100}, false, {500, 0, 100, 100}},
    };
    for (const Clamp& c : clamps)
        ExpectRect(PrintPageLayout::ClampSource(c.in, c.withImage ? std::optional<FPrintSize>(FPrintSize{300, 400})
                                                                  : std::nullopt),
                   c.out, "clamp");

    // Dragged right by 10 and down by 5 (y-up: to 95) at 2 units a pixel.
    const FPrintRect start{10, 20, 100, 100};
    ExpectRect(PrintPageLayout::Dragged(start, 100, 100, 110, 95, 2, false), {5, 22.5f, 100, 100}, "plain");
    // A turned picture moves by (dy, −dx).
    ExpectRect(PrintPageLayout::Dragged(start, 100, 100, 110, 95, 2, true), {12.5f, 25, 100, 100}, "turned");
    ExpectRect(PrintPageLayout::Dragged(start, 100, 100, 110, 95, 0, false), start, "no scale");
}

TEST(PrintPageLayout, JobTitles)
{
    struct Case
    {
        std::vector<std::string> paths;
        std::u16string title;
    } cases[] = {
        {{}, u""},
        {{"/p/a.jpg"}, u"a.jpg"},
        {{"/p/a.jpg", "/q/b.jpg"}, u"a.jpg&b.jpg"},
        {{"/p/a.jpg", "/"}, u"a.jpg"},        // the root has no name
        {{"/p/a.jpg", "/p/"}, u"a.jpg&p"},    // a final slash does not count
        {{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, u"a.jpg & others"},
        {{"camera://Cam/DCIM/IMG_1.K7R"}, u"IMG_1.K7R"},
        // A name's control characters show as symbols.
        {{"/p/two\nlines.jpg", "/p/a\tb.jpg"}, u"two\u21B5lines.jpg&a\u2192b.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintPageLayout::JobTitle(c.paths), c.title) << c.paths.size();
}
