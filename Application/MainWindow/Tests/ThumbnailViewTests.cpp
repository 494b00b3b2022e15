/*
 * Checks a thumbnail grid inside a real scroll area by laying it out, filtering it, painting it
 * into images and reading the results back as numbers, item lists and pixel colours. The helpers
 * build items with solid colour pictures and a grid whose viewport has an exact size, because
 * columns, frame height and scroll range all follow from that size. A typical test hands the grid
 * an array, sets a thumbnail size so that the cells get their rectangles, and then compares cells,
 * notifications or pixels with values worked out by hand. Order matters: rectangles and scroll
 * positions are read after the layout that produces them.
 */
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "AlertResponder.h"
#include "TestFolders.h"
#include "FBundleImage.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "NotificationNames.h"
#include "Support/WidgetTestSupport.h"
#include "SelectionSummary.h"
#include "ThumbnailView.h"

namespace
{
using Item = ThumbnailView::Item;
using ItemArray = ThumbnailView::ItemArray;

// A picture word holds alpha in the top byte, then red, green and blue, so this one reads back as
// an opaque QColor(255, 0, 0).
constexpr std::uint32_t kRed = 0xFFFF0000u;
// The ring round a selected cell is orange, and the ring round an unselected one is the light grey
// below.
const QColor kOrange(255, 128, 0);
const QColor kLightGrey(170, 170, 170);
// The faces of the badges (as drawn by the artwork).
const QColor kLockGold(230, 173, 31);
const QColor kMarkRed(219, 31, 31);
const QColor kTransferGreen(46, 168, 77);
const QColor kJpegBlue(51, 102, 204);
const QColor kTiffTeal(31, 140, 115);
const QColor kK7ROrange(191, 77, 31);

// Builds an item that needs no file on disk. With the default of zero columns it has no picture at
// all, which the layout and drawing code must cope with.
Item MakeItem(const std::u16string& name, const std::string& folder = "/photos", std::uint32_t columns = 0,
              std::uint32_t rows = 0, std::uint32_t colour = kRed)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->setFileName(name);
    // The path is made by narrowing each UTF-16 unit to a char, so a name has to be plain ASCII
    // for the path to match it.
    item->SetPath(folder + "/" + std::string(name.begin(), name.end()));
    if (columns > 0)
        item->setSmallThumbCGImage(
            ThumbPicture::FromWords(columns, rows, std::vector<std::uint32_t>(std::size_t{columns} * rows, colour)));
    return item;
}

std::shared_ptr<const ItemArray> Items(std::initializer_list<Item> items)
{
    return std::make_shared<const ItemArray>(items);
}

// Makes items named IMG_1000.JPG, IMG_1001.JPG and so on, so that each has a path of its own. The
// pictures are left out unless a size is given.
std::shared_ptr<const ItemArray> Many(int count, std::uint32_t columns = 0, std::uint32_t rows = 0)
{
    auto items = std::make_shared<ItemArray>();
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        items->push_back(MakeItem(std::u16string(name.begin(), name.end()), "/photos", columns, rows));
    }
    return items;
}

::testing::AssertionResult Near(const QImage& image, QPointF at, const QColor& want, int tolerance = 12)
{
    // The point is rounded to the nearest pixel. Only red, green and blue are compared; alpha
    // appears in the failure text but never decides the result.
    const QColor c = image.pixelColor(at.toPoint());
    if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
        std::abs(c.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << at.x() << ", " << at.y() << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue() << "," << c.alpha() << ", not " << want.red() << "," << want.green()
                                         << "," << want.blue();
}

// A grid in its scroll area, shown on the offscreen screen with a viewport
// of the given size.
struct Grid
{
    QScrollArea area;
    ThumbnailView* view;

    explicit Grid(int width = 800, int height = 500, bool show = true)
    {
        // Without a frame, the area's size is shared between the viewport and the scroll bars
        // alone, which keeps the arithmetic for the viewport simple.
        area.setFrameShape(QFrame::NoFrame);
        view = new ThumbnailView(&area);
        // A first guess that leaves room for a vertical scroll bar. SetViewport then corrects
        // whatever the guess missed.
        area.resize(width + area.verticalScrollBar()->sizeHint().width(), height);
        if (show)
            area.show();
        SetViewport(width, height);
    }
    // Resizes the area by the difference between the wanted and the actual viewport. A resize can
    // make a scroll bar come or go and so change the viewport again, hence the repeated measuring.
    // It stops after three tries even if the size is still off.
    void SetViewport(int width, int height)
    {
        for (int i = 0; i < 3; ++i)
        {
            const QSize have = area.viewport()->size();
            if (have == QSize(width, height))
                break;
            area.resize(area.width() + width - have.width(), area.height() + height - have.height());
        }
    }
    // Returns the rectangle stored by the latest layout, so it is out of date until a new array or
    // size has been laid out. The index counts the shown items after filtering, and it is not
    // checked against the array's bounds.
    ThumbRect Cell(int index) const { return (*view->mViewArray())[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect; }
};

QPointF At(const ThumbRect& cell, double dx, double dy)
{
    return {cell.x + dx, cell.y + dy};
}

// --- Layout -----------------------------------------------------------------

TEST(ThumbnailViewLayout, CellsColumnsFrameAndVisibleRangeFollowSizeAndViewport)
{
    // These two stand in the size column where no real thumbnail size applies; real sizes are
    // positive, so they cannot clash.
    constexpr int kInitial = 0;   // no size change yet
    constexpr int kDetailed = -1; // the detailed layout
    const struct
    {
        // A cell is the thumbnail size plus the margin: 160 + 32 = 192. The columns are the whole
        // cells that fit, 800 / 192 = 4, and never fewer than one, as the 150 wide viewport shows.
        // Ten items then take 3 rows, 3 * 192 = 576. The frame is never lower than the viewport,
        // so the same grid is 700 high in a viewport of 700.
        int size, viewportWidth, viewportHeight, items;
        float cellWidth, cellHeight, margin;
        int columns, frameHeight;
    } cases[] = {
        {160, 800, 500, 10, 192, 192, 32, 4, 576},
        {160, 800, 700, 10, 192, 192, 32, 4, 700},
        {100, 800, 500, 10, 120, 120, 20, 6, 500},
        {120, 800, 500, 10, 148, 148, 28, 5, 500},
        {150, 800, 500, 10, 180, 180, 30, 4, 540},
        {384, 800, 500, 3, 460, 460, 76, 1, 1380},
        {kDetailed, 800, 500, 10, 240, 140, 50, 3, 560},
        {kInitial, 800, 500, 10, 128, 128, 28, 6, 500},
        {160, 150, 500, 3, 192, 192, 32, 1, 576},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", viewport " + std::to_string(c.viewportWidth));
        // Each case gets a fresh grid, so no size or scroll position carries over from the case
        // before; the initial layout in particular depends on that.
        Grid grid(c.viewportWidth, c.viewportHeight);
        grid.view->SetThumbnailArray(Many(c.items));
        if (c.size == kDetailed)
            grid.view->ThumbanilViewWithInfo();
        else if (c.size == kInitial)
            grid.view->SetRelatedDispArg(true);
        else
            grid.view->ChangeThumbnailSize(c.size);
        EXPECT_EQ(grid.view->cellWidth(), c.cellWidth);
        EXPECT_EQ(grid.view->cellHeight(), c.cellHeight);
        EXPECT_EQ(grid.view->mAddWidth(), c.margin);
        EXPECT_EQ(grid.view->mXDisp(), c.columns);
        EXPECT_EQ(grid.view->height(), c.frameHeight);
        EXPECT_EQ(grid.view->width(), c.viewportWidth);
        // Checking the last cell covers both directions. For ten items in 4 columns it is index 9,
        // so column 1 and row 2, at x 192 and y 384.
        const int last = c.items - 1;
        EXPECT_EQ(grid.Cell(last).x, static_cast<float>(last % c.columns) * c.cellWidth);
        EXPECT_EQ(grid.Cell(last).y, static_cast<float>(last / c.columns) * c.cellHeight);
    }

    // At the top of the 160 grid with 500 visible: 12 cells, reduced to 10.
    Grid grid(800, 500);
    grid.view->SetThumbnailArray(Many(10));
    grid.view->ChangeThumbnailSize(160);
    grid.view->setVisibleFirstThumbnailIndex();
    EXPECT_EQ(grid.view->mFirstThumbnailIndex(), 0);
    EXPECT_EQ(grid.view->mVisibleThumbnailCount(), 10);
    // Scrolled into a longer grid: the range starts at the first visible row.
    grid.view->SetThumbnailArray(Many(40));
    // The layout for 40 items must come before the scroll, since the bar stops at the frame's
    // height less the viewport. Ten rows make 1920, so 400 can be reached; the 576 of ten items
    // would stop it at 76.
    grid.view->SetRelatedDispArg(true);
    grid.area.verticalScrollBar()->setValue(400);
    grid.view->setVisibleFirstThumbnailIndex();
    // Scrolled by 400, the first row in view is 400 / 192 = 2, so the range starts at 2 * 4 = 8.
    // The view ends at 900, inside row 4, and rows 2 to 4 hold 12 cells. Rows only partly in view
    // count too.
    EXPECT_EQ(grid.view->mFirstThumbnailIndex(), 8);
    EXPECT_EQ(grid.view->mVisibleThumbnailCount(), 12);
    // A wider viewport lays the cells out again by itself.
    grid.SetViewport(1000, 500);
    // 1000 / 192 gives 5 whole columns. No layout call is made here, so the new count has to come
    // from the resize itself.
    EXPECT_EQ(grid.view->mXDisp(), 5);
    EXPECT_EQ(grid.view->width(), 1000);
}

// The picture area is the cell less half the margin on each side, here 160 by 160 starting at 16,
// 16. The longer side of a picture fills it and the shorter side keeps the proportions.
TEST(ThumbnailViewLayout, PictureRectanglesSitInTheirCells)
{
    Grid grid(800, 500);
    const Item wide = MakeItem(u"wide.jpg", "/photos", 160, 120);
    const Item tall = MakeItem(u"tall.jpg", "/photos", 120, 160);
    const Item none = MakeItem(u"none.jpg");
    grid.view->SetThumbnailArray(Items({wide, tall, none}));
    grid.view->ChangeThumbnailSize(160);
    const ThumbRect cell{0, 0, 192, 192};
    // Landscape: at the left of the area, centred vertically; portrait:
    // centred horizontally, resting on the bottom of the area.
    EXPECT_EQ(grid.view->CalcThumbnailRect(cell, *wide), (ThumbRect{16, 36, 160, 120}));
    // The 120 by 160 picture is 40 narrower than the area, so it moves in by 20: 16 + 20 = 36. The
    // 160 by 120 one above gets the same 36 vertically.
    EXPECT_EQ(grid.view->CalcThumbnailRect(cell, *tall), (ThumbRect{36, 16, 120, 160}));
    EXPECT_TRUE(grid.view->CalcThumbnailRect(cell, *none).IsZero());
    // The layout stores them, moved with their cells.
    EXPECT_EQ(tall->mThumbnailDisps().thumbRect, (ThumbRect{192 + 36, 16, 120, 160}));
    // A bitmap rep decides the size before the thumbnails.
    wide->SetThumbImageRep(ThumbPicture::FromWords(80, 80, std::vector<std::uint32_t>(6400)), nullptr);
    // The 80 by 80 bitmap replaces the 160 by 120 thumbnail as the source of the proportions, and
    // it is enlarged to fill the area instead of keeping its own size.
    EXPECT_EQ(grid.view->CalcThumbnailRect(cell, *wide), (ThumbRect{16, 16, 160, 160}));
}

// The position is kept as a share of the frame's height and not as a number of pixels or an item
// index. 1200 of 4800 is a quarter, so the bar moves to 11500 of 46000 and then to 1190 of 4760.
TEST(ThumbnailViewLayout, SizeChangesKeepTheScrollPosition)
{
    Grid grid(800, 500);
    grid.view->SetThumbnailArray(Many(100));
    grid.view->ChangeThumbnailSize(160); // 25 rows of 192
    ASSERT_EQ(grid.view->height(), 4800);
    grid.area.verticalScrollBar()->setValue(1200);
    grid.view->ChangeThumbnailSize(384); // 100 rows of 460
    EXPECT_EQ(grid.view->height(), 46000);
    EXPECT_EQ(grid.area.verticalScrollBar()->value(), 11500);
    grid.view->ThumbanilViewWithInfo(); // 34 rows of 140
    EXPECT_EQ(grid.view->height(), 4760);
    EXPECT_EQ(grid.area.verticalScrollBar()->value(), 1190);
}

TEST(ThumbnailViewLayout, RefreshOnlyWhenShownAndAskedToDraw)
{
    // Declared before both grids, so the single notification expected at the end also proves that
    // the hidden grid sent none.
    lvtest::NotificationRecorder selections(kNote_SelectThumbnail);
    {
        Grid hidden(800, 500, false);
        hidden.view->SetThumbnailArray(Many(10));
        hidden.view->setCurIndex(3);
        hidden.view->UpdateThumbnailView(true, true, true);
        // The refresh of a grid that was never shown leaves the current cell alone, where the same
        // call on a shown grid resets it to -1.
        EXPECT_EQ(hidden.view->mCurIndex(), 3);
        EXPECT_TRUE(selections.Seen().empty());
    }
    Grid grid(800, 500);
    grid.view->SetThumbnailArray(Many(40));
    grid.view->ChangeThumbnailSize(160);
    grid.area.verticalScrollBar()->setValue(300);
    grid.view->setCurIndex(3);
    grid.view->UpdateThumbnailView(false, true, false);
    EXPECT_EQ(grid.view->mCurIndex(), 3) << "nothing to draw";
    grid.view->UpdateThumbnailView(true, true, true);
    // A refresh that does draw starts afresh: no current cell, the scroll bar back at the top from
    // 300, and one selection notification so that listeners learn of the change.
    EXPECT_EQ(grid.view->mCurIndex(), -1);
    EXPECT_EQ(grid.area.verticalScrollBar()->value(), 0);
    EXPECT_FALSE(grid.view->mIsClear());
    EXPECT_FALSE(grid.view->mNeedStartThumbnailReading());
    EXPECT_EQ(selections.Seen().size(), 1u);
}

// --- Arrays and filters -----------------------------------------------------------

TEST(ThumbnailViewArrays, KindAndModeFilterTheShownItems)
{
    const auto item = [](const char16_t* name, bool mark, bool lock) {
        Item made = MakeItem(name);
        made->SetMark(mark);
        made->SetLock(lock);
        return made;
    };
    // The set mixes letter case, similar endings and mark and lock states, and the first letters
    // differ, so that a filter's result can be written as a short string.
    const auto all = Items({item(u"a.jpg", true, false), item(u"b.JPEG", true, false), item(u"c.JPG", false, false),
                            item(u"d.jpe", true, false), item(u"e.k7r", true, true), item(u"f.tif", false, false),
                            item(u"g.TIFF", false, true)});
    const struct
    {
        // Kind 7 takes .jpg and .jpeg in either case but not .jpe, 6 takes .k7r, 8 takes .tif and
        // .tiff, and 5 takes everything. Mode 1 keeps marked items, 2 unmarked, 3 locked and 4
        // unlocked; 0 and modes without a meaning, such as 9 and -1, filter nothing. Thus 7 with 1
        // gives a and b: c is unmarked and d is a .jpe.
        int kind, mode;
        std::u16string shown;
    } cases[] = {
        {7, 1, u"ab"}, {7, 0, u"abc"}, {5, 1, u"abde"}, {5, 0, u"abcdefg"}, {6, 3, u"e"},
        {8, 4, u"f"},  {8, 3, u"g"},   {5, 2, u"cfg"},  {8, 9, u"fg"},      {5, -1, u"abcdefg"},
    };
    Grid grid(800, 500);
    grid.view->SetThumbnailArray(all);
    // Recording starts after the array is set, so only the notifications of the setters below are
    // counted.
    lvtest::NotificationRecorder rebuilt(kNote_ThumbnailViewArrayUpdated);
    std::size_t rebuilds = 0;
    for (const auto& c : cases)
    {
        grid.view->SetViewKind(c.kind);
        grid.view->SetViewMode_withoutSuperViewDisplay(c.mode);
        // Each setter rebuilds the shown array and notifies once, even when it is given the value
        // already in force, as with kind 7 in the first two cases.
        rebuilds += 2;
        std::u16string shown;
        for (const Item& each : *grid.view->mViewArray())
            shown += each->mFilename().front();
        EXPECT_EQ(shown, c.shown) << "kind " << c.kind << ", mode " << c.mode;
        EXPECT_EQ(grid.view->thumbnailCount(), static_cast<int>(c.shown.size()));
        EXPECT_EQ(rebuilt.Seen().size(), rebuilds);
    }
    grid.view->SetViewMode(1);
    EXPECT_EQ(grid.view->mViewMode(), 1);
    EXPECT_EQ(rebuilt.Seen().size(), rebuilds + 1);
    EXPECT_FALSE(grid.view->mIsClear());
}

TEST(ThumbnailViewArrays, FindReplaceAndRemoveItems)
{
    Grid grid(800, 500);
    const Item a = MakeItem(u"a.jpg");
    const Item b = MakeItem(u"b.jpg");
    const Item c = MakeItem(u"c.jpg");
    grid.view->SetThumbnailArray(Items({a, b, c}));
    // The lookup goes by the full path and ignores letter case; a path that is not in the grid
    // gives null.
    EXPECT_EQ(grid.view->findThumbnailItem("/PHOTOS/B.JPG"), b);
    EXPECT_EQ(grid.view->findThumbnailItem("/photos/x.jpg"), nullptr);

    // A worker that took the array keeps it whole while an item goes.
    const ThumbnailView::ItemArrayPtr taken = grid.view->mViewArray();
    grid.view->removeThumbnailObject(b);
    ASSERT_EQ(taken->size(), 3u);
    EXPECT_EQ((*taken)[1], b);
    // The item goes from the full array as well as from the filtered one; otherwise the next
    // change of filter would bring it back.
    EXPECT_EQ(*grid.view->mViewArray(), (ItemArray{a, c}));
    EXPECT_EQ(*grid.view->mThumbnailArray(), (ItemArray{a, c}));

    // A new array empties the selection.
    grid.view->setSelIndexes({1, 0});
    // The selected state lives in the items as well as in the index list, so replacing the array
    // must also clear it in the old items, which may live on elsewhere.
    EXPECT_TRUE(a->isSelected());
    grid.view->SetThumbnailArray(Items({b}));
    EXPECT_TRUE(grid.view->mSelIndexes().empty());
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(c->isSelected());
    grid.view->SetThumbnailArray(nullptr);
    // A null array is accepted and counts as empty.
    EXPECT_EQ(grid.view->thumbnailCount(), 0);
}

// --- Drawing ----------------------------------------------------------------------

TEST(ThumbnailViewDrawing, BadgesArePictures)
{
    for (const char* name : {"LockUp", "MarkUp", "ReviewWindow-TransferIcon"})
        EXPECT_EQ(FBundleImage::Named(name).size(), QSize(18, 18)) << name;
    for (const char* name : {"TnailTypeJPG", "TnailTypeTIF", "TnailTypeK7R"})
        EXPECT_EQ(FBundleImage::Named(name).size(), QSize(22, 9)) << name;
}

// For an 18 point badge the picture must be 18 pixels at ratio 1 and 36 at ratio 2, carrying that
// ratio so that it still measures 18 points.
TEST(ThumbnailViewDrawing, BadgesAreDrawnPixelForPixelForTheDevicePixelRatio)
{
    // For a device of two pixels to a point a badge has twice the pixels
    // and the same size in points.
    const struct
    {
        const char* name;
        QSize points;
    } badges[] = {{"LockUp", {18, 18}},      {"MarkUp", {18, 18}},       {"ReviewWindow-TransferIcon", {18, 18}},
                  {"TnailTypeJPG", {22, 9}}, {"TnailTypeTIF", {22, 9}}, {"TnailTypeK7R", {22, 9}}};
    for (const auto& badge : badges)
        for (const double ratio : {1.0, 2.0})
        {
            const QImage picture = ThumbnailView::BadgePicture(badge.name, ratio);
            EXPECT_EQ(picture.size(), badge.points * ratio) << badge.name << " at " << ratio;
            EXPECT_EQ(picture.devicePixelRatio(), ratio) << badge.name;
            EXPECT_EQ(FBundleImage::PointSize(picture), badge.points) << badge.name;
        }

    // The grid drawn on such a device: where the lock's picture is opaque,
    // the cell shows its pixels one for one, not a blurred enlargement.
    Grid grid(800, 500);
    const Item locked = MakeItem(u"locked.jpg", "/photos", 160, 120);
    locked->SetLock(true);
    grid.view->SetThumbnailArray(Items({locked}));
    grid.view->ChangeThumbnailSize(160);
    // The image has twice the view's pixels in each direction. With its ratio set to 2, the view
    // goes on drawing in points and still fills it.
    QImage shot(grid.view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2.0);
    shot.fill(Qt::transparent);
    grid.view->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage lock = ThumbnailView::BadgePicture("LockUp", 2.0).convertToFormat(QImage::Format_ARGB32);
    const ThumbRect c = grid.Cell(0);
    // The lock of a landscape cell sits 15 points in from the left at the cell's top edge. Doubled
    // for this device, the first cell's lock starts at pixel 30, 0.
    const QPoint origin(static_cast<int>(std::lround((c.x + 15.0) * 2)), static_cast<int>(std::lround(c.y * 2)));
    int opaque = 0, different = 0;
    for (int y = 0; y < lock.height(); ++y)
        for (int x = 0; x < lock.width(); ++x)
        {
            const QColor want = lock.pixelColor(x, y);
            // Pixels that are partly transparent blend with the cell behind them, so only opaque
            // ones can be compared directly.
            if (want.alpha() != 255)
                continue;
            ++opaque;
            const QColor have = shot.pixelColor(origin + QPoint(x, y));
            if (std::abs(have.red() - want.red()) > 2 || std::abs(have.green() - want.green()) > 2 ||
                std::abs(have.blue() - want.blue()) > 2)
                ++different;
        }
    // Guards against an empty pass: with no opaque pixels there would be nothing to compare and no
    // difference to find.
    EXPECT_GT(opaque, 200);
    EXPECT_EQ(different, 0) << "of " << opaque << " opaque pixels of the lock";
}

// One rendering covers four cells: locked and marked, transferred and selected, portrait and
// locked, and an item from another folder. The sample offsets are written as a badge's corner plus
// a point inside it, so 38 + 9 is 9 pixels into the mark, which starts at 38.
TEST(ThumbnailViewDrawing, CellsShowPicturesBadgesAndTheSelectionFrame)
{
    Grid grid(800, 500);
    const Item jpeg = MakeItem(u"lockmark.jpg", "/photos", 160, 120);
    jpeg->SetLock(true);
    jpeg->SetMark(true);
    // A pale picture, so that it cannot be mistaken for the strong colours of the badges or the
    // ring.
    const Item raw = MakeItem(u"sent.K7R", "/photos", 160, 106, 0xFFFFD0D0u);
    raw->SetTransfered(true);
    const Item tiff = MakeItem(u"tall.tif", "/photos", 120, 160, 0xFFFFD0D0u);
    tiff->SetLock(true);
    const Item stranger = MakeItem(u"other.jpg", "/elsewhere", 160, 120);
    ThumbnailView::Hooks hooks;
    // The grid draws contents only for items whose folder matches this path, which is what leaves
    // the fourth cell blank.
    hooks.thumbnailParentPath = [] { return std::string("/photos"); };
    grid.view->setHooks(hooks);
    grid.view->SetThumbnailArray(Items({jpeg, raw, tiff, stranger}));
    grid.view->ChangeThumbnailSize(160);
    grid.view->setSelIndexes({1});
    const QImage shot = lvtest::Render(*grid.view);

    const ThumbRect c0 = grid.Cell(0);
    EXPECT_TRUE(Near(shot, At(c0, 15 + 5, 12), kLockGold));
    EXPECT_TRUE(Near(shot, At(c0, 38 + 9, 4), kMarkRed));
    EXPECT_TRUE(Near(shot, At(c0, c0.width - 28 + 1, 5 + 4), kJpegBlue));
    const ThumbRect t0 = jpeg->mThumbnailDisps().thumbRect;
    // The tolerance is 0, because a picture of one colour must come out unchanged when drawn.
    EXPECT_TRUE(Near(shot, At(t0, t0.width / 2, t0.height / 2), QColor(255, 0, 0), 0));
    EXPECT_EQ(shot.pixelColor(At(c0, 2, c0.height / 2).toPoint()), kLightGrey);

    const ThumbRect c1 = grid.Cell(1);
    EXPECT_TRUE(Near(shot, At(c1, 17 + 2, 4 + 6), kTransferGreen));
    EXPECT_TRUE(Near(shot, At(c1, c1.width - 28 + 1, 5 + 4), kK7ROrange));
    EXPECT_EQ(shot.pixelColor(At(c1, 2, c1.height / 2).toPoint()), kOrange) << "selected: orange, 2 pixels";
    EXPECT_EQ(shot.pixelColor(At(c1, 1, c1.height / 2).toPoint()), kOrange);
    // Four pixels in, the ring has ended and the white of the cell begins.
    EXPECT_EQ(shot.pixelColor(At(c1, 4, c1.height / 2).toPoint()), QColor(Qt::white));

    // Portrait: the lock down the right side.
    const ThumbRect c2 = grid.Cell(2);
    EXPECT_TRUE(Near(shot, At(c2, c2.width - 23 + 5, 15 + 12), kLockGold));
    EXPECT_TRUE(Near(shot, At(c2, c2.width - 28 + 1, 5 + 4), kTiffTeal));

    // An item of another folder shows its cell, no picture and no badge.
    const ThumbRect c3 = grid.Cell(3);
    EXPECT_EQ(shot.pixelColor(At(c3, c3.width / 2, c3.height / 2).toPoint()), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(At(c3, c3.width - 28 + 1, 5 + 4).toPoint()), QColor(Qt::white));
}

TEST(ThumbnailViewDrawing, NamesAndBadgesShowAbove100)
{
    // Counts dark pixels in the strip at the cell's foot where the name stands, keeping 6 pixels
    // from the sides and 3 from the bottom to miss the ring. value() is the largest of the three
    // channels, so the red picture at 255 and the grey ring at 170 do not count as text.
    const auto darkPixelsOfName = [](const QImage& shot, const ThumbRect& c) {
        int dark = 0;
        for (int y = static_cast<int>(c.y + c.height - 16); y < static_cast<int>(c.y + c.height - 3); ++y)
            for (int x = static_cast<int>(c.x + 6); x < static_cast<int>(c.x + c.width - 6); ++x)
                if (QColor(shot.pixel(x, y)).value() < 100)
                    ++dark;
        return dark;
    };
    // The two sizes lie on either side of the limit: at 100 the name and the lock are left out, at
    // 101 both appear.
    for (int size : {100, 101})
    {
        Grid grid(800, 500);
        const Item item = MakeItem(u"locked.jpg", "/photos", 160, 120);
        item->SetLock(true);
        grid.view->SetThumbnailArray(Items({item}));
        grid.view->ChangeThumbnailSize(size);
        const QImage shot = lvtest::Render(*grid.view);
        const ThumbRect c = grid.Cell(0);
        if (size == 100)
        {
            EXPECT_EQ(darkPixelsOfName(shot, c), 0);
            EXPECT_EQ(shot.pixelColor(At(c, 15 + 5, 12).toPoint()), QColor(Qt::white));
        }
        else
        {
            EXPECT_GT(darkPixelsOfName(shot, c), 10);
            EXPECT_TRUE(Near(shot, At(c, 15 + 5, 12), kLockGold));
        }
    }
}

// Here single cells are drawn straight into an image without a paint event. The image is filled
// with magenta, which the grid does not use, so a pixel that is still magenta was not touched.
TEST(ThumbnailViewDrawing, OneCellDrawsAloneAndDeselectingRepaintsOnlyTheRing)
{
    Grid grid(800, 500);
    const Item shown = MakeItem(u"a.jpg", "/photos", 160, 120);
    grid.view->SetThumbnailArray(Items({shown}));
    grid.view->ChangeThumbnailSize(160);
    QImage target(grid.view->size(), QImage::Format_ARGB32);
    target.fill(Qt::magenta);
    grid.view->setCellTargetForTesting(&target);
    const ThumbRect c = grid.Cell(0);
    const QPoint centre = At(c, c.width / 2, c.height / 2).toPoint();
    const QPoint frame = At(c, 2, c.height / 2).toPoint();

    // Nothing is selected in this grid, so the orange comes from the last argument and not from
    // the selection list. With false in the middle the whole cell is filled, which is why the
    // centre turns white.
    grid.view->DrawThumbnailBackRect(0, false, true);
    EXPECT_EQ(target.pixelColor(centre), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(frame), kOrange);
    target.fill(Qt::magenta);
    grid.view->DrawThumbnailBackRect(0, true, false);
    EXPECT_EQ(target.pixelColor(frame), kLightGrey);
    EXPECT_EQ(target.pixelColor(centre), QColor(Qt::magenta)) << "the picture stays";
    // Six pixels in is already inside the ring. Filling more than the ring would wipe the picture
    // and force it to be drawn again on each deselection.
    EXPECT_EQ(target.pixelColor(At(c, 6, c.height / 2).toPoint()), QColor(Qt::magenta));

    // A worker's late hand-off of an item the grid no longer shows draws
    // nothing; the item it shows draws its picture.
    const Item gone = MakeItem(u"gone.jpg", "/photos", 160, 120, 0xFF00FF00u);
    // The stray item gets the same rectangles as the shown one, so its place cannot be what stops
    // it; only its absence from the grid's array can. Its green would show up if it were drawn.
    gone->mThumbnailDisps() = shown->mThumbnailDisps();
    target.fill(Qt::magenta);
    grid.view->DrawThumbnail(gone, true);
    grid.view->DrawInfoString(gone, true);
    EXPECT_EQ(target.pixelColor(centre), QColor(Qt::magenta));
    grid.view->drawThumbnailAndInfoString(shown);
    EXPECT_EQ(target.pixelColor(centre), QColor(Qt::red));
    // The image is destroyed before the grid, being declared later, so the grid must let go of it
    // first.
    grid.view->setCellTargetForTesting(nullptr);
}

// Collects the areas of the paint events a widget gets.
struct PaintWatch : QObject
{
    // Grows with each paint event until a test clears it, so several small repaints add up to one
    // area.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the widget still paints as usual while being
        // watched.
        return false;
    }
};

// A scroll paints all that is in view, not only what came into view: the
// cells' repaints paint part of a cell each, so the rest of what is in view
// must not depend on a copy of the window moved by the window system.
TEST(ThumbnailViewDrawing, AScrollPaintsAllThatIsInView)
{
    Grid grid(800, 500);
    // Sixteen items in 4 columns make 4 rows, 768 high. The bar therefore goes up to 268 and all
    // three positions below can be reached.
    grid.view->SetThumbnailArray(Many(16, 160, 120));
    grid.view->ChangeThumbnailSize(160);
    // Lets the first paint happen before the watch begins; otherwise it would count as the work of
    // the scroll.
    QApplication::processEvents();
    PaintWatch watch;
    grid.view->installEventFilter(&watch);
    for (const int scrolled : {40, 100, 230})
    {
        SCOPED_TRACE(scrolled);
        watch.painted = QRegion();
        grid.area.verticalScrollBar()->setValue(scrolled);
        // Repaints are queued, so they arrive only when the events are processed.
        QApplication::processEvents();
        const QRect visible = grid.view->visibleRect().toRect();
        EXPECT_EQ(watch.painted.intersected(visible), QRegion(visible));
    }
    grid.view->removeEventFilter(&watch);
}

// A new cell size or view mode paints all that is in view, also when the
// new layout keeps the view's size (a folder in one row at both sizes): no
// resize then repaints the grid for it.
TEST(ThumbnailViewDrawing, ANewSizeOrModePaintsAllThatIsInView)
{
    const struct
    {
        const char* what;
        bool readSizeGrows;
        std::function<void(ThumbnailView&)> change;
    } cases[] = {
        {"a larger size whose pictures are read again", true, [](ThumbnailView& v) { v.ChangeThumbnailSize(242); }},
        {"a larger size", false, [](ThumbnailView& v) { v.ChangeThumbnailSize(242); }},
        {"a smaller size", false, [](ThumbnailView& v) { v.ChangeThumbnailSize(100); }},
        {"another mode", false, [](ThumbnailView& v) { v.SetViewMode(v.mViewMode() == 0 ? 1 : 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Wide enough to keep three items in one row at every size used: even at 384, with cells
        // of 460, they need only 1380. The row is lower than the viewport, so the frame stays at
        // the viewport's height.
        Grid grid(1400, 500);
        ThumbnailView::Hooks hooks;
        bool grows = false;
        hooks.setThumbnailReadSize = [&] { return grows; };
        grid.view->setHooks(hooks);
        grid.view->SetThumbnailArray(Many(3, 160, 120));
        grid.view->ChangeThumbnailSize(160);
        QApplication::processEvents();
        const QSize before = grid.view->size();
        PaintWatch watch;
        grid.view->installEventFilter(&watch);
        // Switched on only now, so that the first change to 160 above ran with the hook answering
        // false.
        grows = c.readSizeGrows;
        c.change(*grid.view);
        QApplication::processEvents();
        grid.view->removeEventFilter(&watch);
        // The hook refers to a local variable that goes before the grid does, so it is removed
        // here, ahead of the assertion that may leave the test early.
        grid.view->setHooks({});
        // If the size did change, the resize would repaint the view by itself and the check below
        // would prove nothing.
        ASSERT_EQ(grid.view->size(), before) << "the layout kept the view's size";
        const QRect visible = grid.view->visibleRect().toRect();
        EXPECT_EQ(watch.painted.intersected(visible), QRegion(visible));
    }
}

// An item without a bitmap is offered to the hook, which must supply one; the drawable image then
// refers to the same pixels instead of holding a second copy.
TEST(ThumbnailViewDrawing, DrawableImageSharesTheBitmapsPixels)
{
    Grid grid(800, 500);
    const Item item = MakeItem(u"a.jpg");
    int asked = 0;
    ThumbnailView::Hooks hooks;
    hooks.MakeThumbnailImageRep = [&](NSThumbnailItem& it) {
        ++asked;
        it.SetThumbImageRep(ThumbPicture::FromWords(4, 2, std::vector<std::uint32_t>(8, 0xFF0000FFu)), nullptr);
    };
    grid.view->setHooks(hooks);
    EXPECT_TRUE(grid.view->SetThumbnailImage(*item));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(item->mThumbnailImage()->SharesPixelsWith(*item->mThumbnailImageRep()));
    grid.view->setHooks({});
    const Item bare = MakeItem(u"b.jpg");
    // With neither a hook nor a bitmap there is nothing to draw from, so the call reports false
    // and leaves the item without an image.
    EXPECT_FALSE(grid.view->SetThumbnailImage(*bare));
    EXPECT_FALSE(bare->mThumbnailImage());
}

// A full date is split into a date line, which keeps its leading space, and a time line, making
// nine lines. A date that is empty or has no such two parts gives one empty line, so eight remain.
// The focal length is cut at the bracket, leaving the space before it, and an empty one still
// keeps its line.
TEST(ThumbnailViewDrawing, DetailedPanelLines)
{
    const struct
    {
        std::u16string date, focal;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u" 2026/12/14 10:30:00", u"50 mm (17-70)",
         {u" 2026/12/14", u"10:30:00", u"F5.6", u"1/250", u"200", u"3008 x 2000", u"9.8 MB", u"50 mm ", u"Manual"}},
        {u"", u"35 mm", {u"", u"F5.6", u"1/250", u"200", u"3008 x 2000", u"9.8 MB", u"35 mm", u"Manual"}},
        {u" 12:00", u"", {u"", u"F5.6", u"1/250", u"200", u"3008 x 2000", u"9.8 MB", u"", u"Manual"}},
    };
    for (const auto& c : cases)
    {
        NSThumbnailItem item;
        item.SetCaptureDateStr(c.date);
        item.SetFValue(u"5.6");
        item.SetShutterSpeed(u"1/250");
        item.SetISOSpeed(u"200");
        item.SetResolution(u"3008 x 2000");
        item.SetFileSizeStr(u"9.8 MB");
        item.SetFocalLength(c.focal);
        item.SetExTime(u"Manual");
        EXPECT_EQ(ThumbnailView::PanelLines(item), c.lines);
    }
}

// A control character of a file's name shows as a symbol in the caption and
// in the line under the grid, which stay one line each.
TEST(ThumbnailViewDrawing, ANamesControlCharactersShowAsSymbols)
{
    // Line feed and carriage return both become the return arrow U+21B5, and a tab becomes U+2192.
    // The other characters pass unchanged.
    const struct
    {
        std::u16string name, shown;
    } cases[] = {
        {u"IMG_0001.K7R", u"IMG_0001.K7R"},
        {u"two\nlines.jpg", u"two\u21B5lines.jpg"},
        {u"tab\there\r.tif", u"tab\u2192here\u21B5.tif"},
    };
    for (const auto& c : cases)
    {
        const Item item = MakeItem(c.name);
        EXPECT_EQ(ThumbnailView::Caption(*item), c.shown);
        // The line under the grid uses the same replaced name and puts a space after it; the rest
        // stays empty because this item carries no capture details.
        EXPECT_EQ(SelectionSummary::InfoText(*item), c.shown + u" ");
    }
}

// --- Dragging --------------------------------------------------------------------------

TEST(ThumbnailViewDrag, ThirdSizeHalfTransparentPictureWithCountAndPathsInSelectionOrder)
{
    // The pictures are 90 by 60, so a third is 30 by 20. Both the URLs and the path list must
    // follow the order in which the cells were selected, 2, 0, 1, and not their order in the grid.
    Grid grid(800, 500);
    const auto items = Items({MakeItem(u"a.jpg", "/photos", 90, 60), MakeItem(u"b.jpg", "/photos", 90, 60),
                              MakeItem(u"c.jpg", "/photos", 90, 60)});
    grid.view->SetThumbnailArray(items);
    // Without a current cell there is no picture to drag, and the missing mime data is how a
    // caller can tell.
    EXPECT_FALSE(grid.view->makeDragContents().mimeData) << "no current cell";

    grid.view->setSelIndexes({2, 0, 1});
    grid.view->setCurIndex(2);
    ThumbnailView::DragContents drag = grid.view->makeDragContents();
    ASSERT_EQ(drag.image.size(), QSize(30, 20));
    // This point near the lower right corner lies clear of the count badge, so it shows the plain
    // picture at half opacity, with alpha near 128 and the red itself unchanged.
    const QColor half = drag.image.pixelColor(25, 15);
    EXPECT_NEAR(half.alpha(), 128, 2);
    EXPECT_EQ(half.red(), 255);
    EXPECT_TRUE(Near(drag.image, QPointF(12, 8), QColor(199, 161, 199), 4)) << "count badge";
    ASSERT_TRUE(drag.mimeData);
    const QList<QUrl> urls = drag.mimeData->urls();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0].toLocalFile(), "/photos/c.jpg");
    EXPECT_EQ(urls[1].toLocalFile(), "/photos/a.jpg");
    EXPECT_EQ(urls[2].toLocalFile(), "/photos/b.jpg");
    EXPECT_EQ(drag.paths, (std::vector<std::string>{"/photos/c.jpg", "/photos/a.jpg", "/photos/b.jpg"}));

    // One file: no badge.
    grid.view->setSelIndexes({2});
    drag = grid.view->makeDragContents();
    // The very point that showed the badge for three files now has the picture's own half opacity.
    EXPECT_NEAR(drag.image.pixelColor(12, 8).alpha(), 128, 2);
    EXPECT_EQ(drag.paths.size(), 1u);
}
}
