/*
 * Paints, measures and edits the rows of an item view as an icon followed by a file name. One cell
 * object serves all rows, so prepare() sets it up for an index through the m_willDisplay hook
 * before a row is painted, measured or given its editor's place. The frame helpers then split the
 * row into an icon strip and a text part. Size and frames rest on the same gap and icon side, so
 * they must change together.
 */
#include "IconAndFileNameCell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <cmath>

#include "FQtDrawing.h"

IconAndFileNameCell::IconAndFileNameCell(QObject* parent)
    : QStyledItemDelegate(parent), m_font(FQtDrawing::SansFont(12)), m_backgroundColour(255, 255, 255)
{
}

// The caller owns the copy. It takes over the look and the m_willDisplay hook, but not
// m_endedByReturn, which belongs to an edit under way in this cell.
std::unique_ptr<IconAndFileNameCell> IconAndFileNameCell::copyWithZone() const
{
    auto copy = std::make_unique<IconAndFileNameCell>();
    copy->m_image = m_image;
    copy->m_editable = m_editable;
    copy->m_font = m_font;
    copy->m_drawsBackground = m_drawsBackground;
    copy->m_backgroundColour = m_backgroundColour;
    copy->m_willDisplay = m_willDisplay;
    copy->m_rowHeight = m_rowHeight;
    return copy;
}

void IconAndFileNameCell::setImage(const QImage& image)
{
    m_image = image;
}

int IconAndFileNameCell::iconSide() const
{
    return textCellSize(QString()).height();
}

QSize IconAndFileNameCell::textCellSize(const QString& text) const
{
    const QSizeF size = FQtDrawing::TextSize(text, m_font);
    return {static_cast<int>(std::ceil(size.width())) + 2 * kIconGap, static_cast<int>(std::ceil(size.height()))};
}

QSize IconAndFileNameCell::cellSize(const QString& text) const
{
    QSize size = textCellSize(text);
    // For a name 50 wide and an icon side of 16, the width is 50 + 16 + 3 gaps. The icon strip
    // takes 16 + 1 gap and the text inset 2 gaps, which leaves 50 for the name.
    size.setWidth(size.width() + (m_image.isNull() ? 0 : iconSide()) + kIconGap);
    return size;
}

QRect IconAndFileNameCell::imageFrameForCellFrame(const QRect& cellFrame) const
{
    if (m_image.isNull())
        return {};
    const int side = iconSide();
    // The icon's bottom edge, as a flipped view places it, less its side.
    const int bottom = cellFrame.y() + static_cast<int>(std::ceil((cellFrame.height() + side) / 2.0));
    // In a cell at y 0 with height 21 and side 16, 37 / 2 rounds up to 19, so the icon runs from 3
    // to 19 and the odd pixel is above it.
    return {cellFrame.x() + kIconGap, bottom - side, side, side};
}

QRect IconAndFileNameCell::textFrameForCellFrame(const QRect& cellFrame) const
{
    if (m_image.isNull())
        return cellFrame;
    return cellFrame.adjusted(iconSide() + kIconGap, 0, 0, 0);
}

void IconAndFileNameCell::drawWithFrame(QPainter& painter, const QRect& cellFrame, const QString& text,
                                        const QColor& textColour) const
{
    if (!m_image.isNull())
    {
        const QRect strip(cellFrame.x(), cellFrame.y(), iconSide() + kIconGap, cellFrame.height());
        if (m_drawsBackground)
            painter.fillRect(strip, m_backgroundColour);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(imageFrameForCellFrame(cellFrame), m_image);
        painter.restore();
    }
    const QRect textFrame = textFrameForCellFrame(cellFrame);
    painter.save();
    painter.setClipRect(textFrame, Qt::IntersectClip);
    painter.setFont(m_font);
    painter.setPen(textColour);
    const QRect inset = textFrame.adjusted(kIconGap, 0, -kIconGap, 0);
    // Cutting in the middle keeps the start of the name and its extension readable.
    const QString shown = QFontMetrics(m_font).elidedText(text, Qt::ElideMiddle, inset.width());
    painter.drawText(inset, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}

void IconAndFileNameCell::prepare(const QModelIndex& index) const
{
    // Qt's overrides are const, yet the cell holds state for the current row, hence the cast. The
    // image is cleared first so that a row for which the hook sets none does not show the icon of
    // the row before.
    auto* self = const_cast<IconAndFileNameCell*>(this);
    // Each row sets the one shared cell up before it draws.
    self->m_image = QImage();
    if (m_willDisplay)
        m_willDisplay(*self, index);
}

void IconAndFileNameCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style would draw the text and icon itself; emptied, the option yields only the
    // background and selection, and the name is drawn once, below.
    opt.text.clear();
    opt.icon = QIcon();
    // The row's background and selection, as the view's style draws them.
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    prepare(index);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    drawWithFrame(*painter, option.rect, text, colour);
}

QSize IconAndFileNameCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    prepare(index);
    QSize size = cellSize(index.data(Qt::DisplayRole).toString());
    if (m_rowHeight > 0)
        size.setHeight(m_rowHeight);
    return size;
}

QWidget* IconAndFileNameCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    if (!m_editable)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(m_font);
    return editor;
}

void IconAndFileNameCell::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
    {
        line->setText(index.data(Qt::EditRole).toString());
        line->selectAll();
    }
}

void IconAndFileNameCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    // Other rows may have been painted since the editor was made, leaving their image or none in
    // the cell; without this the editor could start at the wrong x.
    prepare(index);
    editor->setGeometry(textFrameForCellFrame(option.rect));
}

bool IconAndFileNameCell::takeEndedByReturn()
{
    // Reading clears the flag, so one Return is reported once.
    const bool ended = m_endedByReturn;
    m_endedByReturn = false;
    return ended;
}

bool IconAndFileNameCell::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Each key press rewrites the flag, so only the last key counts. It is set before the base
        // class sees the key, as that handling leads to the commit and closing of the editor.
        m_endedByReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
