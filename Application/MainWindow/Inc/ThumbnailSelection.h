// ThumbnailSelection: the grid's selection rules as plain functions, so that
// they run without a widget. The grid (ThumbnailView) feeds them its
// selection list (indices into the shown items, in the order they were
// added), the cells' back rectangles, the number of items per row and the
// event's position, modifier bits, click count and key, and applies what
// they answer: the new selection, the current item, the cells to redraw,
// whether to announce the change and whether to open the current item.
#pragma once

#include <cstdint>
#include <vector>

#include "NSThumbDisps.h"

namespace ThumbnailSelection
{
// Modifier bits of an event: Shift, Control (the Meta key here) and Command
// (the Ctrl key here).
inline constexpr std::uint32_t kShiftKeyMask = 1u << 17;
inline constexpr std::uint32_t kControlKeyMask = 1u << 18;
inline constexpr std::uint32_t kCommandKeyMask = 1u << 20;

// Key characters of the arrow keys, Home, End, Page Up, Page Down and Escape.
inline constexpr int kUpArrowKey = 0xF700;
inline constexpr int kDownArrowKey = 0xF701;
inline constexpr int kLeftArrowKey = 0xF702;
inline constexpr int kRightArrowKey = 0xF703;
inline constexpr int kHomeKey = 0xF729;
inline constexpr int kEndKey = 0xF72B;
inline constexpr int kPageUpKey = 0xF72C;
inline constexpr int kPageDownKey = 0xF72D;
inline constexpr int kEscapeKey = 0x1B;

struct Point
{
    double x = 0.0;
    double y = 0.0;
};

// Whether a cell's rectangle holds the point: the left and top edges belong
// to the cell, the right and bottom ones to its neighbours. An empty
// rectangle holds nothing.
bool Contains(const ThumbRect& rect, Point point);
// Whether two rectangles overlap; an empty one meets nothing.
bool Intersects(const ThumbRect& a, const ThumbRect& b);

// The first entry of the selection below `count` (the current item), or -1.
int CurrentIndex(const std::vector<int>& selection, int count);
// The first cell, in grid order, whose rectangle holds the point, or -1.
int HitIndex(const std::vector<ThumbRect>& cells, Point point);

// What a click does (the click rule).
struct ClickResult
{
    bool hit = false;
    // The current item the click leaves: the hit cell, or the first valid
    // entry of a changed selection, or -1.
    int curIndex = -1;
    // The selection was replaced by `selection`.
    bool changed = false;
    std::vector<int> selection;
    // Cells whose selected state changed (ChangedCells).
    std::vector<int> redraw;
    // "SelectThumbnail" is to be posted, and the current item opened.
    bool post = false;
    bool open = false;
};
// A click at `point` with the event's modifier bits and click count. A plain
// click selects the hit cell alone (on empty space: clears the selection);
// Command toggles the hit cell; Shift extends the run from the smallest to
// the largest entry to the hit cell. `isDrag` keeps the selection as the
// base even without a modifier.
ClickResult Click(const std::vector<int>& selection, const std::vector<ThumbRect>& cells, Point point,
                  std::uint32_t modifiers, int clickCount, bool isDrag);

// What a key does.
struct KeyResult
{
    bool handled = false;
    // The selection after the key. With Shift down it is the run from the
    // smallest to the largest entry even when the key is not handled.
    std::vector<int> selection;
    int curIndex = -1;
};
// Up, Down, Left and Right move the selection to one cell (the row above or
// below, the cell before or after), Page Up and Page Down by `pageCells`
// (the cells of the rows one screen shows; at least a row) or to the first
// or last cell where fewer remain, Home and End to the first and the last
// cell; with Shift they extend it instead (Shift with Control, the chord the
// system this grid comes from extends with, too). Escape empties it. A key
// that changes nothing (at an edge, Escape with nothing selected), any other
// key and an arrow or page key with an empty selection are not handled;
// Home and End with an empty selection select the first or the last cell.
KeyResult Key(const std::vector<int>& selection, int key, std::uint32_t modifiers, int xDisp, int count,
              int pageCells = 0);

// The cells in one selection and not in the other: the old entries that
// left, then the new ones that came, each once.
std::vector<int> ChangedCells(const std::vector<int>& before, const std::vector<int>& after);

// The cells, in grid order, that the rubber band `band` meets.
std::vector<int> BandSelection(const std::vector<ThumbRect>& cells, const ThumbRect& band);

// The delay of the next auto-scroll step after one that found the pointer
// resting: 0.1 s less, at least 0.05 s.
double NextAutoScrollInterval(double interval);
} // namespace ThumbnailSelection
