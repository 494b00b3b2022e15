// The folder tree's name cell: an icon, then the folder's name. The icon is
// a square as high as the text; it stands 3 points from the cell's left
// edge and the text 3 points right of it. Editing uses the frame right of
// the icon. As the tree's delegate the cell is set up for each row before it
// draws (willDisplayCell gives it the row's icon).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class IconAndFileNameCell : public QStyledItemDelegate
{
public:
    using WillDisplayCell = std::function<void(IconAndFileNameCell& cell, const QModelIndex& index)>;

    // The gap left of the icon and between the icon and the text.
    static constexpr int kIconGap = 3;

    explicit IconAndFileNameCell(QObject* parent = nullptr);

    // A new cell like this one, holding the same icon.
    std::unique_ptr<IconAndFileNameCell> copyWithZone() const;

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }
    void setFont(const QFont& font) { m_font = font; }
    const QFont& font() const { return m_font; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    void setBackgroundColor(const QColor& colour) { m_backgroundColour = colour; }
    void setWillDisplayCell(WillDisplayCell callback) { m_willDisplay = std::move(callback); }
    // The height of the rows the cell sizes (0: the text's natural height).
    void setRowHeight(int height) { m_rowHeight = height; }

    // The side of the icon: the height of the text cell's natural size.
    int iconSide() const;
    // The text cell's natural size for `text`; the whole cell's (text, icon
    // and gaps).
    QSize textCellSize(const QString& text) const;
    QSize cellSize(const QString& text) const;
    // Where the icon goes in `cellFrame` (y grows downwards); the zero
    // rectangle without an icon.
    QRect imageFrameForCellFrame(const QRect& cellFrame) const;
    // Where the text is drawn and edited.
    QRect textFrameForCellFrame(const QRect& cellFrame) const;

    // Draws the icon and the text in `cellFrame`.
    void drawWithFrame(QPainter& painter, const QRect& cellFrame, const QString& text, const QColor& textColour) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // True once when the last editing ended with Return (or Enter).
    bool takeEndedByReturn();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void prepare(const QModelIndex& index) const;

    QImage m_image;
    bool m_editable = true;
    QFont m_font;
    bool m_drawsBackground = false;
    QColor m_backgroundColour;
    WillDisplayCell m_willDisplay;
    bool m_endedByReturn = false;
    int m_rowHeight = 0;
};
