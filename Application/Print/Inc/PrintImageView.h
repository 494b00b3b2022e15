// One cell of a print page: it shows an image of the print list, the part
// its record's source rectangle names drawn into its destination rectangle,
// turned a quarter counter-clockwise when the record says so. Its geometry
// is computed y-up (origin at the lower left) and flipped once when drawn.
// In crop mode a press and drag in the preview pans the record's source
// rectangle, kept inside the image.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "PrintGeometry.h"
#include "PrintImageInfo.h"

class PrintImageView : public QWidget
{
public:
    using InfoArray = std::vector<std::unique_ptr<PrintImageInfo>>;

    // `frame`: the cell's image box in the page's coordinates (y-down);
    // `onScreen`: the cell belongs to the preview.
    PrintImageView(QWidget* parent, FPrintRect frame, bool onScreen);

    void setImageIndex(int index) { imageIndex = index; }
    void setImageFileInfoArray(InfoArray* slot) { imageFileInfoArray = slot; }
    void setIsAutoCrop(int crop) { isAutoCrop = crop; }

    // The image the cell draws (null: none).
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

    // The fields of the record at imageIndex (empty without one).
    FPrintRect imageSourceRect() const;
    FPrintRect destinationRect() const;
    FPrintRect offScreen_destinationRect() const;
    void setDestinationRect(FPrintRect rect);
    void setoffScreen_DestinationRect(FPrintRect rect);
    // Keeps the rectangle inside the image, then stores it.
    void setImageSourceRect(FPrintRect rect);

    // The box in the page's coordinates and its size.
    FPrintRect frameRect() const { return m_frame; }
    FPrintSize boundsSize() const { return FPrintSize{m_frame.width, m_frame.height}; }

    void setTrackRect();
    void removeTrackingRect();

    // Draws the frame (preview, mouse over the page) and the image.
    void drawRect(QPainter& painter, bool toScreen);
    void drawImage(QPainter& painter, bool toScreen);

    void mouseEntered();
    void mouseExited() {}
    void mouseDown(QPointF windowPointUp);
    void mouseDragged(QPointF windowPointUp);
    void mouseUp();
    bool isFlipped() const { return false; }
    bool isDragging() const { return m_dragging; }

    int imageIndex = -1;
    int trackingRectTag = -1;
    InfoArray* imageFileInfoArray = nullptr;
    int isAutoCrop = 0;
    std::optional<Qt::CursorShape> MouseCursor;
    bool m_Rotated = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PrintImageInfo* record() const;
    QPointF windowPointUp(const QPointF& scenePosition) const;

    FPrintRect m_frame;
    bool m_onScreen = true;
    QImage m_image;
    bool m_dragging = false;
    QPointF m_down;
    FPrintRect m_startSource;
    float m_startScale = 0.0f;
};
