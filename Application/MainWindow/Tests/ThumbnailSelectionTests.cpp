/*
 * Checks the click, key, rubber band and auto-scroll rules of ThumbnailSelection by plain calls on
 * a small fixed grid, with no window involved. The click and key rules are tables of cases walked
 * by a loop, where each row brings its own starting selection, so no state passes from one row to
 * the next. Small helpers turn a cell index into a rectangle or a point to press and build the
 * expected selections. Selections are compared as ordered lists, so the tables fix the order of
 * the entries as well as which cells are selected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ThumbnailSelection.h"

namespace grid_selection_rule_tests
{
using namespace ThumbnailSelection;
using Sel = std::vector<int>;

// 12 cells of 100 x 100 in rows of 4, 10 points apart.
constexpr int kCount = 12;
// The rows hold cells 0 to 3, 4 to 7 and 8 to 11, which is the key to reading the expected indexes
// below.
constexpr int kPerRow = 4;

std::vector<ThumbRect> Cells(int count = kCount)
{
    std::vector<ThumbRect> cells;
    // The pitch of 110 is the cell's 100 plus the gap of 10, after a margin of 10. Cell 6 is in
    // column 2 of row 1, so it starts at x = 230, y = 120 and ends at 330, 220.
    for (int i = 0; i < count; ++i)
        cells.push_back({static_cast<float>(10 + (i % kPerRow) * 110), static_cast<float>(10 + (i / kPerRow) * 110), 100.0f,
                         100.0f});
    return cells;
}

// Looks the cell up in the full grid of 12, so the index must lie from 0 to 11. Cell 6 gives (280,
// 170).
Point Centre(int index)
{
    const ThumbRect cell = Cells()[static_cast<std::size_t>(index)];
    return {cell.x + cell.width / 2.0, cell.y + cell.height / 2.0};
}

// Both ends are included: Span(3, 5) is {3, 4, 5}.
Sel Span(int from, int to)
{
    Sel run;
    for (int i = from; i <= to; ++i)
        run.push_back(i);
    return run;
}

// Neither sorts nor drops duplicates, because the extending keys are expected to append new cells
// behind the existing run.
Sel Concat(Sel a, const Sel& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr Point kEmptySpace{5.0, 5.0}; // the margin before the first cell

struct ClickCase
{
    std::string name;
    Sel before;
    int target; // cell index, or -1 for empty space
    std::uint32_t modifiers;
    int clickCount;
    Sel after;
    bool changed;
    // Not the same as `changed`: the table expects it for a press on a cell even when the
    // selection stays as it was, but on empty space only when the press cleared something.
    bool post;
    bool open;
};

TEST(ThumbnailSelectionClick, RuleTable)
{
    const std::uint32_t shift = kShiftKeyMask;
    const std::uint32_t command = kCommandKeyMask;
    // Shift fills from the smallest or largest selected cell to the pressed one: with {3, 4, 5},
    // pressing 1 gives 1 to 5 and pressing 8 gives 3 to 8. For {5, 2} and a press on 3 the run is
    // 2 to 5, whatever order the entries had. On empty space a modifier protects the selection,
    // while a plain press clears it.
    const std::vector<ClickCase> cases = {
        {"plain on unselected", {}, 4, 0, 1, {4}, true, true, false},
        {"plain replaces a selection", {3, 4, 5}, 7, 0, 1, {7}, true, true, false},
        {"double click on the selected cell keeps it and opens", {4}, 4, 0, 2, {4}, false, true, true},
        {"plain on empty space clears", {3, 4, 5}, -1, 0, 1, {}, true, true, false},
        {"plain on empty space with nothing selected", {}, -1, 0, 1, {}, false, false, false},
        {"command toggles off", {3, 4, 5}, 4, command, 1, {3, 5}, true, true, false},
        {"command toggles on", {3, 4, 5}, 7, command, 1, {3, 4, 5, 7}, true, true, false},
        {"shift before the run", {3, 4, 5}, 1, shift, 1, Span(1, 5), true, true, false},
        {"shift inside the run", {3, 4, 5}, 4, shift, 1, Span(3, 5), false, true, false},
        {"shift after the run", {3, 4, 5}, 8, shift, 1, Span(3, 8), true, true, false},
        {"shift with nothing selected", {}, 6, shift, 1, {6}, true, true, false},
        {"shift on a scattered selection fills the run", {5, 2}, 3, shift, 1, Span(2, 5), true, true, false},
        {"shift on empty space", {3, 4, 5}, -1, shift, 1, {3, 4, 5}, false, false, false},
        {"command on empty space", {3, 4, 5}, -1, command, 1, {3, 4, 5}, false, false, false},
        {"double click on empty space opens nothing", {3}, -1, 0, 2, {}, true, true, false},
    };
    for (const ClickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Point at = c.target >= 0 ? Centre(c.target) : kEmptySpace;
        const ClickResult r = Click(c.before, Cells(), at, c.modifiers, c.clickCount, false);
        EXPECT_EQ(r.selection, c.after);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.post, c.post);
        EXPECT_EQ(r.open, c.open);
        // The hit depends on the point alone, not on the modifiers or on whether the selection
        // changed.
        EXPECT_EQ(r.hit, c.target >= 0);
    }
}

TEST(ThumbnailSelectionClick, CurrentItemAndCellsToRedraw)
{
    // A changed selection makes its first entry current; an unchanged one
    // keeps the hit cell current (what a double click opens).
    ClickResult r = Click({3, 4, 5}, Cells(), Centre(8), kShiftKeyMask, 1, false);
    // The selection becomes 3 to 8, and its first entry is current rather than the pressed cell 8.
    EXPECT_EQ(r.curIndex, 3);
    r = Click({4}, Cells(), Centre(4), 0, 2, false);
    EXPECT_EQ(r.curIndex, 4);
    r = Click({3, 4, 5}, Cells(), kEmptySpace, 0, 1, false);
    EXPECT_EQ(r.curIndex, -1);

    // Only the cells whose state changed are redrawn.
    r = Click({3, 4, 5}, Cells(), Centre(7), kCommandKeyMask, 1, false);
    EXPECT_EQ(r.redraw, (Sel{7}));
    r = Click({3, 4, 5}, Cells(), Centre(4), 0, 1, false);
    // Cell 4 was selected before and stays so; only 3 and 5 lose their state.
    EXPECT_EQ(r.redraw, (Sel{3, 5}));
    // Cell 6 is in both lists and drops out. Cells 2 and 7 are each in one list only and are
    // reported once, although they are entered twice.
    EXPECT_EQ(ChangedCells({2, 2, 6}, {6, 7, 7}), (Sel{2, 7}));
    r = Click({}, Cells(), Centre(9), 0, 1, false);
    EXPECT_EQ(r.redraw, (Sel{9}));
}

TEST(ThumbnailSelectionClick, DragKeepsTheSelectionAsBaseAndEdgesBelongToOneCell)
{
    // During a drag a plain press adds the cell instead of replacing.
    EXPECT_EQ(Click({1}, Cells(), Centre(6), 0, 1, true).selection, (Sel{1, 6}));
    // The gap between cells hits nothing; a cell's left/top edge is its own,
    // its right/bottom edge is not.
    EXPECT_EQ(HitIndex(Cells(), {110.0, 50.0}), -1);
    // Exactly the top left corner of cell 5: column 1 and row 1 both start at 10 + 110 = 120.
    EXPECT_EQ(HitIndex(Cells(), {120.0, 120.0}), 5);
    EXPECT_EQ(HitIndex(Cells(), {119.9, 120.0}), -1);
    // A cell without a rectangle yet is never hit.
    std::vector<ThumbRect> cells = Cells(3);
    // A zero-sized rectangle at the origin. The point (0, 0) lies on its left and top edge, but
    // also on its right and bottom edge, which do not belong to a cell.
    cells[0] = ThumbRect{};
    EXPECT_EQ(HitIndex(cells, {0.0, 0.0}), -1);
}

struct KeyCase
{
    std::string name;
    Sel before;
    int key;
    std::uint32_t modifiers;
    bool handled;
    Sel after;
};

TEST(ThumbnailSelectionKey, RuleTable)
{
    const std::uint32_t extend = kShiftKeyMask | kControlKeyMask;
    // An extending key first fills the run between the smallest and largest entry, then appends
    // what it adds: {2, 6} with down gives 2 to 6, then 7 to 10, as 6 + 4 = 10. A page is 8 cells
    // here, so page down from 1 reaches 9, while from 6 it would reach 14 and stops at 11. With
    // nothing selected, Home and End still pick a cell, but the arrow and page keys do nothing.
    const std::vector<KeyCase> cases = {
        {"down in the last row", {9}, kDownArrowKey, 0, false, {9}},
        {"up in the first row", {2}, kUpArrowKey, 0, false, {2}},
        {"left on the first cell", {0}, kLeftArrowKey, 0, false, {0}},
        {"right on the last cell", {11}, kRightArrowKey, 0, false, {11}},
        {"down with nothing selected", {}, kDownArrowKey, 0, false, {}},
        {"up with nothing selected", {}, kUpArrowKey, 0, false, {}},
        {"left with nothing selected", {}, kLeftArrowKey, 0, false, {}},
        {"right with nothing selected", {}, kRightArrowKey, 0, false, {}},
        {"extended up with nothing selected", {}, kUpArrowKey, extend, false, {}},
        {"down", {1}, kDownArrowKey, 0, true, {5}},
        {"up", {6}, kUpArrowKey, 0, true, {2}},
        {"right goes past the largest", {5, 7}, kRightArrowKey, 0, true, {8}},
        {"left goes before the smallest", {5, 7}, kLeftArrowKey, 0, true, {4}},
        {"right wraps to the next row", {3}, kRightArrowKey, 0, true, {4}},
        {"extended down adds the row below", {2, 6}, kDownArrowKey, extend, true, Concat(Span(2, 6), Span(7, 10))},
        {"extended up adds the row above", {5, 9}, kUpArrowKey, extend, true, Concat(Span(5, 9), Span(1, 4))},
        {"extended left adds one", {2, 6}, kLeftArrowKey, extend, true, Concat(Span(2, 6), {1})},
        {"extended right adds one", {2, 6}, kRightArrowKey, extend, true, Concat(Span(2, 6), {7})},
        // Shift alone extends too: Shift with Super is a chord desktops keep.
        {"shift alone extends", {2, 6}, kDownArrowKey, kShiftKeyMask, true, Concat(Span(2, 6), Span(7, 10))},
        {"home", {5, 7}, kHomeKey, 0, true, {0}},
        {"end", {5, 7}, kEndKey, 0, true, {11}},
        {"home with nothing selected", {}, kHomeKey, 0, true, {0}},
        {"end with nothing selected", {}, kEndKey, 0, true, {11}},
        {"home on the first cell", {0}, kHomeKey, 0, false, {0}},
        {"end on the last cell", {11}, kEndKey, 0, false, {11}},
        {"shift home extends to the first", {5, 7}, kHomeKey, kShiftKeyMask, true, Concat(Span(5, 7), Span(0, 4))},
        {"shift end extends to the last", {5, 7}, kEndKey, kShiftKeyMask, true, Concat(Span(5, 7), Span(8, 11))},
        {"page down by two rows", {1}, kPageDownKey, 0, true, {9}},
        {"page down near the end goes to the last", {6}, kPageDownKey, 0, true, {11}},
        {"page down on the last cell", {11}, kPageDownKey, 0, false, {11}},
        {"page up by two rows", {10}, kPageUpKey, 0, true, {2}},
        {"page up near the start goes to the first", {5}, kPageUpKey, 0, true, {0}},
        {"page up on the first cell", {0}, kPageUpKey, 0, false, {0}},
        {"page keys with nothing selected", {}, kPageDownKey, 0, false, {}},
        {"shift page down extends", {1, 2}, kPageDownKey, kShiftKeyMask, true, Concat(Span(1, 2), Span(3, 10))},
        {"shift page up extends", {9, 10}, kPageUpKey, kShiftKeyMask, true, Concat(Span(9, 10), Span(1, 8))},
        {"escape clears", {3, 5}, kEscapeKey, 0, true, {}},
        {"escape with nothing selected", {}, kEscapeKey, 0, false, {}},
        // Extend mode fills the run even when the key is then not handled.
        {"extended down at the edge still fills the run", {2, 9}, kDownArrowKey, extend, false, Span(2, 9)},
        {"another key with extend fills the run", {1, 3}, 'a', extend, false, Span(1, 3)},
        {"another key", {1, 3}, 'a', 0, false, {1, 3}},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A page of two rows.
        const KeyResult r = Key(c.before, c.key, c.modifiers, kPerRow, kCount, 2 * kPerRow);
        EXPECT_EQ(r.handled, c.handled);
        EXPECT_EQ(r.selection, c.after);
        // Derived from the expected selection, so the table needs no column for it. After an
        // extended up from {5, 9} the current cell is still 5, because cells 1 to 4 come behind it
        // in the list.
        EXPECT_EQ(r.curIndex, CurrentIndex(c.after, kCount));
    }
}

TEST(ThumbnailSelectionQueries, CurrentIndexPassesOverEntriesBeyondTheItems)
{
    EXPECT_EQ(CurrentIndex({}, 5), -1);
    // 7 and 9 are too large for 5 items and -1 is negative, so 3 is the first usable entry; the
    // smaller 1 behind it does not win.
    EXPECT_EQ(CurrentIndex({7, -1, 9, 3, 1}, 5), 3);
    // With 5 items the last valid index is 4.
    EXPECT_EQ(CurrentIndex({5}, 5), -1);
}

TEST(ThumbnailSelectionBand, SelectsTheCellsItMeetsInGridOrder)
{
    // A band from the middle of cell 6 back to the middle of cell 5.
    const Point a = Centre(6);
    const Point b = Centre(5);
    // Starts at the left cell's centre (170, 170) and is 110 wide, so it ends at 280 inside cell
    // 6. The height is 1 because a band without height selects nothing.
    const ThumbRect band{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(a.x - b.x), 1.0f};
    EXPECT_EQ(BandSelection(Cells(), band), (Sel{5, 6}));
    // A band in the gap between cells, and a flat one, meet nothing.
    EXPECT_TRUE(BandSelection(Cells(), ThumbRect{111.0f, 0.0f, 8.0f, 400.0f}).empty());
    // This one runs straight through the first row, so only its zero height keeps it from
    // selecting cells there.
    EXPECT_TRUE(BandSelection(Cells(), ThumbRect{50.0f, 50.0f, 300.0f, 0.0f}).empty());
    // Touching a cell's edge is not meeting it.
    EXPECT_TRUE(BandSelection(Cells(), ThumbRect{0.0f, 0.0f, 10.0f, 10.0f}).empty());
    // Reaches half a point past the corner of cell 0 at (10, 10), which is enough to select it.
    EXPECT_EQ(BandSelection(Cells(), ThumbRect{0.0f, 0.0f, 10.5f, 10.5f}), (Sel{0}));
}

TEST(ThumbnailSelectionBand, AutoScrollIntervalFallsToItsFloor)
{
    EXPECT_DOUBLE_EQ(NextAutoScrollInterval(0.0), 0.05);
    EXPECT_DOUBLE_EQ(NextAutoScrollInterval(0.15), 0.05);
    // 0.3 is expected to drop by 0.1, and 0.15 lands on the floor of 0.05 by the same step. The
    // tolerance allows for rounding, as these decimals have no exact binary form.
    EXPECT_NEAR(NextAutoScrollInterval(0.3), 0.2, 1e-12);
}
} // namespace grid_selection_rule_tests
