/*
 * Composes a picture's file and capture data into a label's text and draws it, shrunk if needed,
 * into a box. A new path or a changed switch leads to updateString(), which builds the text anew.
 * The box is in the parent's coordinates, so drawText() also serves a painter that is not the
 * widget's own, and paintEvent() shifts its painter to match.
 */
#include "PrintInformationTextView.h"

#include <QFontMetricsF>
#include <QPainter>

PrintInformationTextView::PrintInformationTextView(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
}

void PrintInformationTextView::setFilePath(const std::optional<std::string>& path)
{
    _printInfo.reset();
    // Without a file the cell's text is empty.
    if (path)
        _printInfo = std::make_unique<PrintInformations>(path);
    updateString();
}

void PrintInformationTextView::setEnableBasicInfo(bool enable, bool andUpdate)
{
    _enableBasicInfo = enable;
    // Without the update, the old text stays until the next updateString().
    if (andUpdate)
        updateString();
}

void PrintInformationTextView::setEnableCaptureInfo(bool enable, bool andUpdate)
{
    _enableCaptureInfo = enable;
    if (andUpdate)
        updateString();
}

std::u16string PrintInformationTextView::ComposeText(const PrintInformations* info, bool basic, bool capture)
{
    std::u16string text;
    if (info == nullptr)
        return text;
    if (basic)
        text += info->fileName() + u" " + info->captureDate() + u"\n" + info->cameraName();
    if (capture)
    {
        // The line break is only needed after the basic lines; capture data alone makes a single
        // line.
        if (basic)
            text += u"\n";
        text += info->shutterSpeed() + u" " + info->apertureValue() + u" " + info->ISOSpeed() + u" " +
                info->exposureCompensation() + u" " + info->focalLength();
    }
    return text;
}

void PrintInformationTextView::updateString()
{
    setText(QString::fromStdU16String(ComposeText(_printInfo.get(), _enableBasicInfo, _enableCaptureInfo)));
    update();
}

void PrintInformationTextView::setBox(const QRect& box)
{
    m_box = box;
    setGeometry(box);
}

// Only the width counts: a widest line of 200 in a box of 150 gives 0.75, and text that fits is
// never enlarged.
double PrintInformationTextView::textScale() const
{
    if (text().isEmpty() || m_box.width() <= 0)
        return 1.0;
    const double widest = QFontMetricsF(font()).boundingRect(QRectF(0, 0, 1e6, 1e6), 0, text()).width();
    return widest > m_box.width() ? m_box.width() / widest : 1.0;
}

void PrintInformationTextView::drawText(QPainter& painter) const
{
    if (text().isEmpty())
        return;
    painter.save();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // A line longer than the box is drawn smaller, whole, from the box's
    // corner: the same on the screen and on paper, and never over the
    // next cell or off the page.
    const QRectF box(m_box);
    const double scale = textScale();
    painter.translate(box.topLeft());
    painter.scale(scale, scale);
    // The box is divided by the scale to cancel the painter's scaling: at 0.75, a width of 150
    // becomes 200, so alignment still refers to the whole box.
    painter.drawText(QRectF(0.0, 0.0, box.width() / scale, box.height() / scale),
                     static_cast<int>(alignment()) | Qt::TextDontClip, text());
    painter.restore();
}

void PrintInformationTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(-geometry().topLeft());
    drawText(painter);
}
