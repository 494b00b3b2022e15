/*
 * Computes what a click, a key or a rubber band does to the selection of a grid of cells, without
 * touching a view. A selection is a list of cell indices in the order they were added, and its
 * first valid entry is the current cell. The functions take the old list and return the new one
 * with flags for the caller, who has to apply it, redraw and notify.
 */
#include "ThumbnailSelection.h"

#include <algorithm>

namespace ThumbnailSelection
{
namespace
{
bool SelRectIsEmpty(const ThumbRect& rect)
{
    // Written as negated comparisons so that a NaN size counts as empty too.
    return !(rect.width > 0.0f) || !(rect.height > 0.0f);
}

bool SelListHas(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

void SelAppendRun(std::vector<int>& list, int from, int to)
{
    for (int i = from; i <= to; ++i)
        list.push_back(i);
}
} // namespace

bool Contains(const ThumbRect& rect, Point point)
{
    if (SelRectIsEmpty(rect))
        return false;
    // The left and top edges belong to the cell, the right and bottom ones do not: a cell at x 100
    // and 50 wide takes 100 but not 150, so a shared edge hits one cell.
    return point.x >= rect.x && point.x < static_cast<double>(rect.x) + rect.width && point.y >= rect.y &&
           point.y < static_cast<double>(rect.y) + rect.height;
}

bool Intersects(const ThumbRect& a, const ThumbRect& b)
{
    if (SelRectIsEmpty(a) || SelRectIsEmpty(b))
        return false;
    // Rectangles that merely touch do not intersect.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

int CurrentIndex(const std::vector<int>& selection, int count)
{
    // Entries outside the grid are passed over, so a stale first entry does not hide a valid later
    // one.
    for (int index : selection)
        if (index >= 0 && index < count)
            return index;
    return -1;
}

int HitIndex(const std::vector<ThumbRect>& cells, Point point)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (Contains(cells[i], point))
            return static_cast<int>(i);
    return -1;
}

ClickResult Click(const std::vector<int>& selection, const std::vector<ThumbRect>& cells, Point point,
                  std::uint32_t modifiers, int clickCount, bool isDrag)
{
    ClickResult result;
    const bool shift = (modifiers & kShiftKeyMask) != 0;
    const bool command = (modifiers & kCommandKeyMask) != 0;
    std::vector<int> copy = selection;
    // Says whether the click may alter the selection: a plain click may even beside the cells,
    // where it clears; one with Shift or Command needs a hit.
    bool counted = false;
    if (!isDrag && !shift && !command)
    {
        copy.clear();
        counted = true;
    }
    const int hit = HitIndex(cells, point);
    if (hit >= 0)
    {
        result.hit = true;
        counted = true;
        result.curIndex = hit;
        // The run also fills gaps. From {3, 5}, a hit on 8 gives 3 to 8, on 1 gives 1 to 5, and on
        // 4 gives 3 to 5.
        if (shift)
        {
            int lo = hit;
            int hi = hit;
            if (!selection.empty())
            {
                lo = *std::min_element(selection.begin(), selection.end());
                hi = *std::max_element(selection.begin(), selection.end());
            }
            copy.clear();
            if (hit < lo)
                SelAppendRun(copy, hit, hi);
            else if (hit < hi)
                SelAppendRun(copy, lo, hi);
            else
                SelAppendRun(copy, lo, hit);
        }
        else if (const auto found = std::find(copy.begin(), copy.end(), hit); found != copy.end())
            copy.erase(found);
        else
            copy.push_back(hit);
    }
    // The comparison respects order: {4, 3} and {3, 4} differ, though no cell then needs a redraw.
    if (counted && copy != selection)
    {
        result.changed = true;
        result.redraw = ChangedCells(selection, copy);
        result.selection = std::move(copy);
        // Applying the selection makes its first valid entry current.
        result.curIndex = CurrentIndex(result.selection, static_cast<int>(cells.size()));
        result.post = true;
    }
    else
    {
        result.selection = selection;
        // A hit that leaves the selection as it was is still to be announced.
        result.post = result.hit;
    }
    result.open = result.hit && clickCount > 1;
    return result;
}

KeyResult Key(const std::vector<int>& selection, int key, std::uint32_t modifiers, int xDisp, int count,
              int pageCells)
{
    KeyResult result;
    result.selection = selection;
    const bool empty = selection.empty();
    // With an empty selection both ends are -1, so the test lo < 1 is enough for Left and Page Up.
    const int lo = empty ? -1 : *std::min_element(selection.begin(), selection.end());
    const int hi = empty ? -1 : *std::max_element(selection.begin(), selection.end());
    // A page is at least one row and at least one cell.
    const int page = std::max(pageCells, std::max(xDisp, 1));
    // Shift extends, as on every desktop here; the chord of Shift and Control
    // (the Meta key) still does, where a desktop lets it through.
    const bool extend = (modifiers & kShiftKeyMask) != 0;
    std::vector<int>& sel = result.selection;
    if (extend && !empty)
    {
        sel.clear();
        SelAppendRun(sel, lo, hi);
    }
    switch (key)
    {
    case kDownArrowKey:
        // With 4 columns and 10 cells, 5 goes down to 9, but from 6 the target 10 does not exist
        // and the key is left unhandled.
        if (empty || hi + xDisp >= count)
            break;
        result.handled = true;
        if (extend)
            SelAppendRun(sel, hi + 1, hi + xDisp);
        else
            sel = {hi + xDisp};
        break;
    case kUpArrowKey:
        if (lo < xDisp || empty)
            break;
        result.handled = true;
        // The new run goes behind the old one, so the former first cell stays current.
        if (extend)
            SelAppendRun(sel, lo - xDisp, lo - 1);
        else
            sel = {lo - xDisp};
        break;
    case kLeftArrowKey:
        if (lo < 1)
            break;
        result.handled = true;
        if (extend)
            sel.push_back(lo - 1);
        else
            sel = {lo - 1};
        break;
    case kRightArrowKey:
        if (empty || hi >= count - 1)
            break;
        result.handled = true;
        if (extend)
            sel.push_back(hi + 1);
        else
            sel = {hi + 1};
        break;
    case kPageDownKey:
        if (empty || hi >= count - 1)
            break;
        result.handled = true;
        // The step is cut at the last cell: from 5 with a page of 8 and 10 cells it ends at 9.
        if (extend)
            SelAppendRun(sel, hi + 1, std::min(hi + page, count - 1));
        else
            sel = {std::min(hi + page, count - 1)};
        break;
    case kPageUpKey:
        if (lo < 1)
            break;
        result.handled = true;
        if (extend)
            SelAppendRun(sel, std::max(lo - page, 0), lo - 1);
        else
            sel = {std::max(lo - page, 0)};
        break;
    case kHomeKey:
        // Already being there leaves the key unhandled. Without Shift that means exactly {0}, so
        // Home still reduces {0, 1} to {0}.
        if (count < 1 || (!empty && (extend ? lo == 0 : sel == std::vector<int>{0})))
            break;
        result.handled = true;
        if (extend && !empty)
            SelAppendRun(sel, 0, lo - 1);
        else
            sel = {0};
        break;
    case kEndKey:
        if (count < 1 || (!empty && (extend ? hi == count - 1 : sel == std::vector<int>{count - 1})))
            break;
        result.handled = true;
        if (extend && !empty)
            SelAppendRun(sel, hi + 1, count - 1);
        else
            sel = {count - 1};
        break;
    case kEscapeKey:
        if (selection.empty())
            break;
        result.handled = true;
        sel.clear();
        break;
    default: break;
    }
    result.curIndex = CurrentIndex(sel, count);
    return result;
}

std::vector<int> ChangedCells(const std::vector<int>& before, const std::vector<int>& after)
{
    // Collects the cells found in just one of the lists, without repeats: {1, 2, 3} and {3, 4}
    // give 1, 2, 4.
    std::vector<int> changed;
    for (int index : before)
        if (!SelListHas(after, index) && !SelListHas(changed, index))
            changed.push_back(index);
    for (int index : after)
        if (!SelListHas(before, index) && !SelListHas(changed, index))
            changed.push_back(index);
    return changed;
}

std::vector<int> BandSelection(const std::vector<ThumbRect>& cells, const ThumbRect& band)
{
    std::vector<int> selection;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (Intersects(cells[i], band))
            selection.push_back(static_cast<int>(i));
    return selection;
}

double NextAutoScrollInterval(double interval)
{
    // From 0.15 the first step reaches the lower limit of 0.05 and stays there.
    return std::max(interval - 0.1, 0.05);
}
} // namespace ThumbnailSelection
