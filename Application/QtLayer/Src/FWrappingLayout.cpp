/*
 * Places items from left to right and starts a new line when the next one would pass the width.
 * One routine, layOut, does both the measuring and the placing: heightForWidth calls it with place
 * false and setGeometry with place true, so the height asked for always matches the lines that are
 * set. Items are kept in m_entries in the order added, each with a flag that sends it to the right
 * end of its line. Items whose isEmpty() holds, such as hidden widgets, take no room and no
 * spacing.
 */
#include "FWrappingLayout.h"

#include <QWidget>

#include <algorithm>

FWrappingLayout::FWrappingLayout(QWidget* parent, int spacing, bool atTop)
    : QLayout(parent), m_spacing(spacing), m_atTop(atTop)
{
}

FWrappingLayout::~FWrappingLayout()
{
    // The layout owns its items, and takeAt hands over ownership, so each one is deleted here. The
    // widgets behind them belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FWrappingLayout::addItem(QLayoutItem* item)
{
    m_entries.push_back({item, false});
}

void FWrappingLayout::addWidget(QWidget* widget, bool atEnd)
{
    QLayout::addWidget(widget);
    // QLayout::addWidget calls addItem, which appends the entry with the flag false. The flag can
    // therefore be set only afterwards, on the last entry.
    m_entries.back().atEnd = atEnd;
}

int FWrappingLayout::count() const
{
    return static_cast<int>(m_entries.size());
}

QLayoutItem* FWrappingLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_entries[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* FWrappingLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_entries[static_cast<std::size_t>(index)].item;
    m_entries.erase(m_entries.begin() + index);
    return item;
}

Qt::Orientations FWrappingLayout::expandingDirections() const
{
    return {};
}

bool FWrappingLayout::hasHeightForWidth() const
{
    return true;
}

int FWrappingLayout::heightForWidth(int width) const
{
    // The rectangle's height plays no part in the result, so 0 will do.
    return layOut(QRect(0, 0, width, 0), false);
}

QSize FWrappingLayout::minimumSize() const
{
    // The widest item alone on a line.
    QSize size;
    for (const Entry& entry : m_entries)
        if (!entry.item->isEmpty())
            size = size.expandedTo(entry.item->minimumSize());
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

QSize FWrappingLayout::sizeHint() const
{
    // Every item on one line.
    int width = 0, height = 0, shown = 0;
    for (const Entry& entry : m_entries)
        if (!entry.item->isEmpty())
        {
            const QSize hint = entry.item->sizeHint();
            width += hint.width();
            height = std::max(height, hint.height());
            ++shown;
        }
    // Spacing stands only between items: three of width 100 with spacing 10 give 320. The max
    // keeps an empty layout from getting a negative width.
    width += std::max(shown - 1, 0) * m_spacing;
    return QSize(width, height).grownBy(contentsMargins());
}

void FWrappingLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    layOut(rect, true);
}

int FWrappingLayout::layOut(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Margins wider than the rectangle would give a negative width, which is raised to 0.
    const int width = std::max(area.width(), 0);
    std::vector<const Entry*> shown;
    for (const Entry& entry : m_entries)
        if (!entry.item->isEmpty())
            shown.push_back(&entry);

    int top = area.top();
    std::size_t first = 0;
    while (first < shown.size())
    {
        // The items of this line: as many as fit, at least one.
        std::size_t end = first;
        int used = 0, height = 0;
        while (end < shown.size())
        {
            const int itemWidth = shown[end]->item->sizeHint().width();
            const int needed = used + (end > first ? m_spacing : 0) + itemWidth;
            // The first item of a line is taken whatever its width, otherwise the outer loop would
            // never advance. With a width of 290, spacing 10 and items of 100, two use 210 and the
            // third would need 320, so it starts the next line.
            if (end > first && needed > width)
                break;
            used = needed;
            height = std::max(height, shown[end]->item->sizeHint().height());
            ++end;
        }
        if (place)
        {
            // The part from the first item at the end side stands at the
            // right edge.
            std::size_t split = end;
            // If no item of the line is flagged, split stays at end and the placing loop below
            // never jumps to the right.
            for (std::size_t n = first; n < end; ++n)
                if (shown[n]->atEnd)
                {
                    split = n;
                    break;
                }
            int x = area.left();
            for (std::size_t n = first; n < end; ++n)
            {
                if (n == split)
                {
                    int rest = 0;
                    for (std::size_t m = n; m < end; ++m)
                        rest += shown[m]->item->sizeHint().width() + (m > n ? m_spacing : 0);
                    // Never moves left over the items already placed. With left 5, width 490 and
                    // one end item of 100, x goes from 225 to 395.
                    x = std::max(x, area.left() + width - rest);
                }
                QLayoutItem* item = shown[n]->item;
                const QSize hint = item->sizeHint();
                // An item is narrowed to the line's width, but not below its minimum.
                const int itemWidth = std::max(std::min(hint.width(), width), item->minimumSize().width());
                const int itemHeight = std::min(hint.height(), height);
                const int y = m_atTop ? top : top + (height - itemHeight) / 2;
                item->setGeometry(QRect(x, y, itemWidth, itemHeight));
                x += itemWidth + m_spacing;
            }
        }
        top += height + m_spacing;
        first = end;
    }
    // The loop adds spacing after the last line too, so it is taken off again. With nothing shown
    // the result is just the vertical margins.
    if (!shown.empty())
        top -= m_spacing;
    return top - area.top() + contentsMargins().top() + contentsMargins().bottom();
}
