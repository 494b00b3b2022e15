// A text cell that draws a small icon right after its text (the lock and
// mark icons of the capture table). As a table's cell it is set up for each
// row before it draws: its text comes from the row's display data and the
// willDisplayCell callback may change it and its icon. Without an icon it
// is a plain text cell.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class ImageInfoPanelTextFieldWithIconCell : public QStyledItemDelegate
{
public:
    using WillDisplayCell = std::function<void(ImageInfoPanelTextFieldWithIconCell& cell, const QModelIndex& index)>;

    explicit ImageInfoPanelTextFieldWithIconCell(QObject* parent = nullptr);

    // A new cell like this one, holding the same icon.
    std::unique_ptr<ImageInfoPanelTextFieldWithIconCell> copyWithZone() const;

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

    // The text cell's content and look.
    void setStringValue(const QString& text) { m_text = text; }
    const QString& stringValue() const { return m_text; }
    void setFont(const QFont& font) { m_font = font; }
    const QFont& font() const { return m_font; }
    void setTextColor(const QColor& colour) { m_textColour = colour; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setBackgroundColor(const QColor& colour) { m_backgroundColour = colour; }
    const QColor& backgroundColor() const { return m_backgroundColour; }
    void setWillDisplayCell(WillDisplayCell callback) { m_willDisplay = std::move(callback); }

    // The size of the text cell alone; of the text, the gap and the icon.
    QSizeF textCellSize() const;
    QSizeF cellSize() const;
    int imagePaddingWidth() const { return _ImagePadding_width; }

    // Where the icon goes in `cellFrame`; sets the gap before the icon to 2.
    // Without an icon the zero rectangle.
    QRectF imageFrameForCellFrame(const QRectF& cellFrame);

    // Draws the text and after it the icon in `cellFrame` of a view whose y
    // grows downwards, as the table views do.
    void drawWithFrame(QPainter& painter, const QRectF& cellFrame) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The plain text cell: its text in `frame`.
    void drawText(QPainter& painter, const QRectF& frame) const;
    // Sets the cell up for `index`.
    void prepare(const QModelIndex& index) const;

    QImage m_image;
    int _ImagePadding_width = 0;
    // Set up anew for each row a table draws.
    mutable QString m_text;
    QFont m_font;
    QColor m_textColour;
    bool m_drawsBackground = false;
    QColor m_backgroundColour;
    WillDisplayCell m_willDisplay;
};
