// A row of items, left to right, that wraps onto further lines where its
// width is too small for all of them on one: a bar of a window that must
// still fit a narrow screen. Each item keeps its preferred width (an item
// alone on a line narrower than that gets the line's width) and stands in
// the middle of its line's height, or at its top. An item added at the end side starts the
// part of its line that stands at the right edge, as after a stretch.
#pragma once

#include <QLayout>

#include <vector>

class FWrappingLayout : public QLayout
{
public:
    // `spacing` between the items of a line and between the lines; items
    // lower than their line stand in its middle, or with `atTop` at its
    // top.
    explicit FWrappingLayout(QWidget* parent, int spacing, bool atTop = false);
    ~FWrappingLayout() override;

    void addItem(QLayoutItem* item) override;
    // Adds `widget`; with `atEnd` it and the items after it on its line
    // stand at the right edge.
    void addWidget(QWidget* widget, bool atEnd = false);

    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (placing them when `place`) and returns
    // the height they take.
    int layOut(const QRect& rect, bool place) const;

    struct Entry
    {
        QLayoutItem* item;
        bool atEnd;
    };
    std::vector<Entry> m_entries;
    int m_spacing;
    bool m_atTop;
};
