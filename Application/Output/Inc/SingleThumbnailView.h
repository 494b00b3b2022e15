// The thumbnail and name of one image file in a white frame with cut
// corners: the file the saving window (and the camera import window) works
// on. The view keeps its own copy of the thumbnail and the name, so the
// caller may free the entry as soon as setImageEntry returns.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "FGeometryF.h"
#include "FQtDrawing.h"
#include "ThumbPicture.h"

class FImageFileListEntry;

class SingleThumbnailView : public QWidget
{
public:
    SingleThumbnailView(QWidget* parent, const QRect& frame);

    // Shows the entry's display thumbnail (bytes A, R, G, B) and file name;
    // null clears the view. An entry without a thumbnail shows the frame only.
    void setImageEntry(const FImageFileListEntry* entry);

    bool hasThumbnail() const { return _thumbImage != nullptr; }
    const QString& fileName() const { return _fileName; }
    // In the view's bounds, y up.
    FRectF thumbnailRect() const { return _thumbnailRect; }
    FRectF boundsRect() const;

    void drawRect(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Only compared with the next entry given; never read through.
    const FImageFileListEntry* _imageEntry = nullptr;
    ThumbPicture::Pointer _thumbImage;
    FTextAttributes _fontAttribsCentering;
    QString _fileName;
    FRectF _thumbnailRect;
};
