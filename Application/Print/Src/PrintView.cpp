/*
 * Shows a preview of the printed page and, through a second off-screen instance, supplies the page
 * for printing. Options are passed on to this twin, which lays out its cells for the printable
 * area instead of the screen. setPaperSize computes the page and calls calcPrintSize, which
 * replaces the cell and text widgets; showPage then loads one page's pictures and texts into them.
 * The option setters do not lay out again themselves. In printing, rectForPage loads a page and
 * printPage paints what was loaded.
 */
#include "PrintView.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPaintDevice>
#include <QPainter>

#include "FPrintInfo.h"
#include "FPrintOperation.h"
#include "PrintController.h"
#include "PrintImageView.h"
#include "PrintInformationTextView.h"
#include "PrintOffScreenView.h"
#include "PrintPageLayout.h"

// Static, so one flag serves all instances; the off-screen view's enter and leave events do not
// touch it.
bool PrintView::s_isMouseWithIn = false;

namespace
{
QRect PrintViewWholeRect(FPrintRect frame)
{
    // Outward rounding covers the whole frame: x 10.4 with width 20.2 gives 10 to 31. A negative
    // size becomes 0.
    const int left = static_cast<int>(std::floor(frame.x));
    const int top = static_cast<int>(std::floor(frame.y));
    const int right = static_cast<int>(std::ceil(frame.x + frame.width));
    const int bottom = static_cast<int>(std::ceil(frame.y + frame.height));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

Qt::Alignment PrintViewAlignment(PrintPageLayout::Alignment alignment)
{
    switch (alignment)
    {
    case PrintPageLayout::Alignment::Left:
        return Qt::AlignLeft | Qt::AlignTop;
    case PrintPageLayout::Alignment::Centre:
        return Qt::AlignHCenter | Qt::AlignTop;
    case PrintPageLayout::Alignment::Right:
        break;
    }
    return Qt::AlignRight | Qt::AlignTop;
}

// A font of `size` view units (a point on paper is one view unit of the
// printed page).
QFont PrintViewFont(const QFont& font, double size)
{
    QFont sized(font);
    // Set in pixels because a point size would be scaled again by the device's resolution; Qt
    // accepts no size below 1.
    sized.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return sized;
}

double PrintViewFontSize(const QFont& font)
{
    // Qt returns -1 for the unit a font was not set in, so points are tried first, then pixels,
    // and 12 stands in when neither is usable.
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return 12.0;
}

void PrintViewColour(QWidget& widget, const QColor& colour)
{
    // A QLabel draws with WindowText, and printPage reads the same role back for the header or
    // footer.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}
} // namespace

PrintView::PrintView(QWidget* parent) : QWidget(parent)
{
    infoPrintFont.setPointSizeF(12.0);
    hfPrintFont.setPointSizeF(12.0);
}

PrintView::PrintView(OffScreenTag) : QWidget(nullptr)
{
    isOFFScreen = true;
    infoPrintFont.setPointSizeF(12.0);
    hfPrintFont.setPointSizeF(12.0);
    // Lets the view count as shown without a window appearing.
    setAttribute(Qt::WA_DontShowOnScreen);
}

PrintView::~PrintView()
{
    // The cell views are deleted here, while this view is still whole; each deleted child leaves
    // its parent's list, so the QWidget destructor does not delete it again.
    discardPage();
}

void PrintView::awakeFromNib()
{
    const QRect frame = geometry();
    // Kept as the space each paper is fitted into, so this must run before setPaperSize. Measuring
    // the current frame instead would let one paper's shape limit the next.
    myOriginalFrame = FPrintRect{static_cast<float>(frame.x()), static_cast<float>(frame.y()),
                                 static_cast<float>(frame.width()), static_cast<float>(frame.height())};
    m_boundsSize = FPrintSize{myOriginalFrame.width, myOriginalFrame.height};
    // The off-screen view makes no twin of its own, which ends the chain, and a second call keeps
    // the existing one.
    if (!isOFFScreen && !printOffScreenView)
    {
        printOffScreenView = std::make_unique<PrintOffScreenView>();
        printOffScreenView->setPrintController(printController);
    }
    setMouseTracking(true);
}

PrintOffScreenView* PrintView::offScreenView() const
{
    return printOffScreenView.get();
}

void PrintView::setOffScreenFrameSize(FPrintSize size)
{
    if (printOffScreenView)
    {
        printOffScreenView->m_boundsSize = size;
        printOffScreenView->resize(PrintViewWholeRect(FPrintRect{0, 0, size.width, size.height}).size());
    }
}

void PrintView::setImageFileInfoArray(InfoArray* slot)
{
    // Both views read the same list through this pointer, so it must stay valid as long as either
    // is in use.
    imageFileInfoArray = slot;
    if (printOffScreenView)
        printOffScreenView->setImageFileInfoArray(slot);
}

void PrintView::setIsAutoRotate(int rotate)
{
    isAutoRotate = rotate;
    if (printOffScreenView)
        printOffScreenView->setIsAutoRotate(rotate);
}

void PrintView::setIsAutoCrop(int crop)
{
    isAutoCrop = crop;
    if (printOffScreenView)
        printOffScreenView->setIsAutoCrop(crop);
}

// Each setter stores its value and calls the setter of the same name on the twin, so preview and
// print keep the same options. The twin has none of its own, so the calls stop there.
#define PRINT_VIEW_SETTER(name, field, type)                                                                           \
    void PrintView::name(type value)                                                                                   \
    {                                                                                                                  \
        field = value;                                                                                                 \
        if (printOffScreenView)                                                                                        \
            printOffScreenView->name(value);                                                                           \
    }
PRINT_VIEW_SETTER(setInfoPrintEnable, enableInfoPrint, bool)
PRINT_VIEW_SETTER(setBasicInfoPrintEnable, enableBasicInfoPrint, bool)
PRINT_VIEW_SETTER(setCaptureInfoPrintEnable, enableCaptureInfoPrint, bool)
PRINT_VIEW_SETTER(setInfoPrintFont, infoPrintFont, const QFont&)
PRINT_VIEW_SETTER(setInfoPrintTextColor, infoPrintTextColor, const QColor&)
PRINT_VIEW_SETTER(setInfoPrintPositionIndex, infoPrintPositionIndex, int)
PRINT_VIEW_SETTER(setHFPrintEnable, enableHFPrint, bool)
PRINT_VIEW_SETTER(setHFPrintString, hfString, const QString&)
PRINT_VIEW_SETTER(setHFPrintFont, hfPrintFont, const QFont&)
PRINT_VIEW_SETTER(setHFPrintTextColor, hfPrintTextColor, const QColor&)
PRINT_VIEW_SETTER(setHFPrintPositionIndex, hfPrintPositionIndex, int)
#undef PRINT_VIEW_SETTER

void PrintView::setPrintSize(FPrintSize size, float rows, float columns)
{
    eachImageDomainSize = size;
    numberOfRow = rows;
    numberOfColumn = columns;
    // 3 rows and 2 columns make 6 a page, and 13 pictures then need 3 pages. The page count is
    // stored here for placeImages, so call this again before a layout when the list has grown.
    imagePerPage = static_cast<int>(rows * columns);
    numberOfPage = PrintPageLayout::PageCount(listSize(), imagePerPage);
    if (printOffScreenView)
        printOffScreenView->setPrintSize(size, rows, columns);
}

int PrintView::getNumberOfPage() const
{
    return PrintPageLayout::PageCount(listSize(), imagePerPage);
}

int PrintView::PageCount() const
{
    return getNumberOfPage();
}

void PrintView::setPaperSize(FPrintSize paperSize, float MarginTop, float MarginBottom, float MarginLeft,
                             float MarginRight)
{
    isPaperPortrate = paperSize.width < paperSize.height;
    paperMarginTop = MarginTop;
    paperMarginBottom = MarginBottom;
    paperMarginLeft = MarginLeft;
    paperMarginRight = MarginRight;
    if (isOFFScreen)
    {
        // The printed view takes its size from the shared print info and not from paperSize, so
        // that info must be up to date first.
        const FPrintRect imageable = FPrintInfo::sharedPrintInfo().imageablePageBounds();
        m_boundsSize = FPrintSize{imageable.width, imageable.height};
        resize(PrintViewWholeRect(FPrintRect{0, 0, imageable.width, imageable.height}).size());
    }
    else
    {
        const FPrintRect frame = PrintPageLayout::PaperFrame(myOriginalFrame, paperSize);
        m_boundsSize = FPrintSize{frame.width, frame.height};
        setGeometry(PrintViewWholeRect(frame));
    }
    // The preview shows the whole paper, scaled, with its margins. The
    // printed view is the imageable area itself, in points (the printer's
    // painter starts at its corner): its page is the whole view at 72
    // pixels an inch, so that every picture prints at its print size.
    const FPrintRect bounds{0, 0, m_boundsSize.width, m_boundsSize.height};
    const PrintPageLayout::PageArea area =
        isOFFScreen ? PrintPageLayout::PageRect(bounds, m_boundsSize, PrintPageLayout::Margins{})
                    : PrintPageLayout::PageRect(bounds, paperSize,
                                                PrintPageLayout::Margins{MarginTop, MarginBottom, MarginLeft, MarginRight});
    // The layout reads pageRect and the resolution, so both are set before calcPrintSize.
    pageRect = area.pageRect;
    x_resolution_pixel_per_inch = area.resolution;
    y_resolution_pixel_per_inch = area.resolution;
    calcPrintSize();
    if (printOffScreenView)
        printOffScreenView->setPaperSize(paperSize, MarginTop, MarginBottom, MarginLeft, MarginRight);
    update();
}

void PrintView::discardPage()
{
    // The tracking area is removed while the view still exists. The arrays are emptied below, so
    // that no pointer to a deleted view remains.
    for (PrintImageView* view : printImageViewArray)
    {
        view->removeTrackingRect();
        view->hide();
        delete view;
    }
    for (PrintInformationTextView* view : printInfoViewArray)
        delete view;
    for (QLabel* view : printHFViewArray)
        delete view;
    printImageViewArray.clear();
    printInfoViewArray.clear();
    printHFViewArray.clear();
}

void PrintView::calcPrintSize()
{
    discardPage();
    double fi = PrintViewFontSize(infoPrintFont);
    double fh = PrintViewFontSize(hfPrintFont);
    if (!isOFFScreen)
    {
        const float imageableWidth = FPrintInfo::sharedPrintInfo().imageablePageBounds().width;
        if (imageableWidth > 0.0f)
        {
            // Font sizes are in points on paper, so the preview scales them by its width against
            // the printable width: a page 268 wide for 576 printable gives 288 / 576 = 0.5, and 12
            // points become 6. A printable width of 0 leaves them unscaled.
            const double k = (pageRect.width + 20.0) / imageableWidth;
            fi *= k;
            fh *= k;
        }
    }
    PrintPageLayout::Options options;
    options.rows = numberOfRow;
    options.columns = numberOfColumn;
    options.eachImageSize = eachImageDomainSize;
    options.resolution = x_resolution_pixel_per_inch;
    options.infoPrint = enableInfoPrint;
    options.basicInfo = enableBasicInfoPrint;
    options.captureInfo = enableCaptureInfoPrint;
    options.infoFontSize = static_cast<float>(fi);
    options.infoPosition = infoPrintPositionIndex;
    options.hfPrint = enableHFPrint;
    options.hfFontSize = static_cast<float>(fh);
    options.hfPosition = hfPrintPositionIndex;
    const PrintPageLayout::Page page = PrintPageLayout::Layout(pageRect, options);

    if (page.hfBand)
    {
        auto* label = new QLabel(this);
        label->setObjectName("PrintHeaderFooter");
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAutoFillBackground(false);
        label->setFrameShape(QFrame::NoFrame);
        label->setText(hfString);
        label->setFont(PrintViewFont(hfPrintFont, fh));
        PrintViewColour(*label, hfPrintTextColor);
        label->setAlignment(PrintViewAlignment(page.hfAlignment));
        label->setGeometry(PrintViewWholeRect(*page.hfBand));
        label->show();
        printHFViewArray.push_back(label);
    }
    for (std::size_t k = 0; k < page.cells.size(); ++k)
    {
        const PrintPageLayout::Cell& cell = page.cells[k];
        auto* view = new PrintImageView(this, cell.imageBox, !isOFFScreen);
        view->setImageFileInfoArray(imageFileInfoArray);
        view->setIsAutoCrop(isAutoCrop);
        // A child added to a view that is already shown stays hidden until show() is called, and
        // printPage skips hidden views.
        view->show();
        printImageViewArray.push_back(view);
        view->setTrackRect();

        auto* info = new PrintInformationTextView(this);
        info->setAlignment(PrintViewAlignment(cell.infoAlignment));
        info->setEnableBasicInfo(enableBasicInfoPrint, false);
        info->setEnableCaptureInfo(enableCaptureInfoPrint, false);
        info->setFont(PrintViewFont(infoPrintFont, fi));
        PrintViewColour(*info, infoPrintTextColor);
        info->setBox(PrintViewWholeRect(cell.infoBox));
        // Built even when texts are off, then hidden, so that cell and text keep the same index in
        // showPage.
        info->setVisible(enableInfoPrint);
        printInfoViewArray.push_back(info);

        placeImages(static_cast<int>(k), *view);
    }
}

void PrintView::placeImages(int cell, PrintImageView& view)
{
    if (imageFileInfoArray == nullptr || imagePerPage < 1)
        return;
    // One cell serves the same place on each page: cell 1 at 4 a page takes pictures 1, 5, 9 and
    // so on, counted from 0. The check against the list size ends the loop on a part-filled last
    // page.
    for (int p = 0; p <= numberOfPage; ++p)
    {
        const std::size_t i = static_cast<std::size_t>(cell) + static_cast<std::size_t>(p) * imagePerPage;
        if (i >= imageFileInfoArray->size())
            break;
        PrintImageInfo& record = *(*imageFileInfoArray)[i];
        const FPrintSize size = PrintController::GetImageSize(record.imageFilePath());
        const PrintPageLayout::Placement placement =
            PrintPageLayout::Place(size, view.boundsSize(), isAutoRotate != 0, isAutoCrop != 0);
        // Rotation and source are shared by both views, and the twin, laid out last in
        // setPaperSize, leaves its own; the destination is kept separately for each view.
        record.setIsAutoRotate(placement.rotate);
        record.setImageSourceRect(placement.source);
        if (isOFFScreen)
            record.setoffScreen_DestinationRect(placement.destination);
        else
        {
            record.setDestinationRect(placement.destination);
            record.setScaleRatio(placement.scale);
        }
    }
}

void PrintView::showPage(int page)
{
    pageNumber = page;
    // Pages count from 1 and pictures from 0: page 3 at 4 a page starts at picture 8. A page
    // number below 1 starts at picture 0 too.
    const std::size_t first = static_cast<std::size_t>(std::max(0, page - 1)) * std::max(1, imagePerPage);
    const bool review = printController != nullptr && printController->isReviewMode;
    const int mode = printController != nullptr ? printController->K7RMode : 0;
    const FIPSettings* custom = printController != nullptr ? printController->customSettings.get() : nullptr;
    for (std::size_t j = 0; j < printImageViewArray.size(); ++j)
    {
        PrintImageView& view = *printImageViewArray[j];
        PrintInformationTextView* info = j < printInfoViewArray.size() ? printInfoViewArray[j] : nullptr;
        const std::size_t i = first + j;
        if (i >= listSize())
        {
            // Cells past the end of the list are emptied, or the last page would still show
            // pictures from the page before.
            view.setImageIndex(-1);
            view.setImage(QImage());
            if (info)
                info->setFilePath(std::nullopt);
            continue;
        }
        PrintImageInfo& record = *(*imageFileInfoArray)[i];
        const std::string path = record.imageFilePath();
        view.setImageIndex(static_cast<int>(i));
        if (info)
        {
            info->setFilePath(path);
            info->updateString();
        }
        const FPrintSize cellSize = view.boundsSize();
        QImage image;
        if (!isOFFScreen)
        {
            if (review)
            {
                image = PrintController::ReadImageByNSImage(path, mode, custom, cellSize);
                // The image may be read smaller than the file: 1000 of 4000 pixels gives 0.25. The
                // record is told that ratio because its source rectangle was worked out in the
                // file's full size.
                const float full = PrintController::GetImageSize(path).width;
                if (!image.isNull() && full > 0.0f)
                    record.updateSourceRatioByImageRatio(static_cast<float>(image.width()) / full);
            }
            else
                image = PrintController::ReadPreviewImageByNSImage(path);
            view.setImage(image);
            continue;
        }
        const float full = PrintController::GetImageSize(path).width;
        // Reading with the mode and settings is kept for a running print; at other times the
        // preview image is used.
        if (FPrintOperation::IsRunning())
            image = PrintController::ReadImageByNSImage(path, mode, custom, cellSize);
        else
            image = PrintController::ReadPreviewImageByNSImage(path);
        view.setImage(image);
        if (!image.isNull())
            record.setSrcRectOfOffscreenByImageRatio(full > 0.0f ? static_cast<float>(image.width()) / full : 0.0f);
    }
    update();
}

void PrintView::nextPage()
{
    if (pageNumber < getNumberOfPage())
    {
        ++pageNumber;
        showPage(pageNumber);
    }
}

void PrintView::previousPage()
{
    if (pageNumber > 1)
    {
        --pageNumber;
        showPage(pageNumber);
    }
}

void PrintView::clearPrintImageViewArray()
{
    // Only the picture views go; the texts and their arrays stay until the next layout.
    for (PrintImageView* view : printImageViewArray)
    {
        view->removeTrackingRect();
        view->hide();
        delete view;
    }
    printImageViewArray.clear();
}

bool PrintView::knowsPageRange(int& first, int& length) const
{
    first = 1;
    length = PageCount();
    return true;
}

FPrintRect PrintView::rectForPage(int page)
{
    // Loading happens here, so a page's rectangle must be asked for before printPage paints it.
    showPage(page);
    return FPrintRect{0, 0, m_boundsSize.width, m_boundsSize.height};
}

bool PrintView::DrawsToScreen(const QPainter& painter)
{
    // During a print operation even a widget's painter counts as printing.
    if (FPrintOperation::IsRunning())
        return false;
    const QPaintDevice* device = painter.device();
    return device == nullptr || device->devType() != QInternal::Printer;
}

void PrintView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawRect(painter, DrawsToScreen(painter));
}

void PrintView::drawRect(QPainter& painter, bool toScreen)
{
    // Printed, the page is only its cells and texts.
    if (!toScreen || isOFFScreen)
        return;
    const QRectF bounds(0.0, 0.0, m_boundsSize.width, m_boundsSize.height);
    painter.fillRect(bounds, Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1.0));
    // The half-pixel inset puts the one-pixel line on pixel centres, inside the edge; the red
    // frame drawn next marks the printable area.
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(Qt::red, 1.0));
    painter.drawRect(QRectF(pageRect.x, pageRect.y, pageRect.width, pageRect.height));
}

void PrintView::printPage(QPainter& painter)
{
    for (PrintImageView* view : printImageViewArray)
    {
        // isHidden tells whether the view itself was hidden, whereas isVisible would also be false
        // when its parent is not shown.
        if (view->isHidden())
            continue;
        painter.save();
        // A picture view draws from its own corner, so the origin is moved to its place and then
        // restored.
        painter.translate(view->pos());
        view->drawRect(painter, false);
        painter.restore();
    }
    const auto text = [&painter](const QLabel& label) {
        if (label.isHidden() || label.text().isEmpty())
            return;
        painter.save();
        painter.setFont(label.font());
        painter.setPen(label.palette().color(QPalette::WindowText));
        painter.drawText(QRectF(label.geometry()), static_cast<int>(label.alignment()), label.text());
        painter.restore();
    };
    // Texts come after the pictures so that those laid over a picture stay on top.
    for (PrintInformationTextView* view : printInfoViewArray)
        if (!view->isHidden())
            view->drawText(painter);
    for (QLabel* view : printHFViewArray)
        text(*view);
}

void PrintView::mouseEntered()
{
    s_isMouseWithIn = true;
    update();
}

void PrintView::mouseExited()
{
    s_isMouseWithIn = false;
    update();
}

void PrintView::enterEvent(QEnterEvent*)
{
    if (!isOFFScreen)
        mouseEntered();
}

void PrintView::leaveEvent(QEvent*)
{
    if (!isOFFScreen)
        mouseExited();
}
