// The arithmetic of a print page, apart from its widgets: the page count,
// the paper-shaped frame and printable area, the grid of cells with their
// information boxes and the header/footer band, the placement of one image
// in its cell (turned, cropped or fitted), the clamping and dragging of the
// source rectangle and the print job's title.
//
// Page coordinates are y-down (the page views' own); the placement of an
// image in its cell is y-up, with source rectangles from the image's lower
// left corner, as the cell image view draws it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PrintGeometry.h"

namespace PrintPageLayout
{
// Pages for `count` images at `perPage` a page, rounded up; none for an
// empty list or a page without cells.
int PageCount(std::size_t count, int perPage);

// The frame of the preview page: the paper's shape fitted into `original`
// (centred across for portrait paper, down for other paper).
FPrintRect PaperFrame(FPrintRect original, FPrintSize paper);

struct Margins
{
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
};

// The printable area of a page whose bounds show the whole paper, and its
// view units per inch.
struct PageArea
{
    FPrintRect pageRect;
    float resolution = 0.0f;
};
PageArea PageRect(FPrintRect bounds, FPrintSize paper, Margins margins);

enum class Alignment
{
    Left,
    Centre,
    Right
};

struct Options
{
    float rows = 1.0f;
    float columns = 1.0f;
    FPrintSize eachImageSize;  // inches
    float resolution = 0.0f;   // view units per inch
    bool infoPrint = false;
    bool basicInfo = false;
    bool captureInfo = false;
    float infoFontSize = 12.0f;  // already scaled for the preview
    int infoPosition = 0;        // 0..6, others count as 0
    bool hfPrint = false;
    float hfFontSize = 12.0f;
    int hfPosition = 0;  // 0..5, others count as 0
};

struct Cell
{
    FPrintRect imageBox;  // the image view's frame
    FPrintRect infoBox;   // the information text's frame
    Alignment infoAlignment = Alignment::Right;
};

struct Page
{
    std::optional<FPrintRect> hfBand;
    Alignment hfAlignment = Alignment::Left;
    FPrintRect area;  // what the cells share
    std::vector<Cell> cells;  // down each column in turn
};
Page Layout(FPrintRect pageRect, const Options& options);

// Where one image of `imageSize` pixels goes in a cell image view of
// `bounds` (origin 0, 0).
struct Placement
{
    bool rotate = false;
    FPrintRect source;       // image pixels, from the lower left
    FPrintRect destination;  // the view's coordinates, y-up
    float scale = 0.0f;      // view units per image pixel
};
Placement Place(FPrintSize imageSize, FPrintSize bounds, bool autoRotate, bool autoCrop);

// A source rectangle kept inside an image of `imageSize` (none: only
// negative origins are raised to 0); its size stays.
FPrintRect ClampSource(FPrintRect rect, std::optional<FPrintSize> imageSize);

// The source rectangle after dragging from `down` to `to` (window
// coordinates, y-up) at `scale` view units per pixel: moved by (dx, dy), or
// (dy, -dx) for a turned image; unclamped. A scale of 0 moves nothing.
FPrintRect Dragged(FPrintRect start, float downX, float downY, float toX, float toY, float scale, bool rotated);

// The job title of a list of paths: the first name, "a&b" for two,
// "a & others" for three or more, "" for none.
std::u16string JobTitle(const std::vector<std::string>& paths);
} // namespace PrintPageLayout
