// A print page: a grid of rows by columns cells inside the printable area,
// one PrintImageView and one PrintInformationTextView per cell and an
// optional header or footer line. The preview (this class, placed in the
// dialog) makes a second page, PrintOffScreenView, that the print operation
// prints; every setter passes its value on to it, so both carry the same
// settings. The page is y-down. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "PrintGeometry.h"
#include "PrintImageInfo.h"

class PrintController;
class PrintImageView;
class PrintInformationTextView;
class PrintOffScreenView;
class QLabel;
class QPainter;

class PrintView : public QWidget
{
public:
    using InfoArray = std::vector<std::unique_ptr<PrintImageInfo>>;

    explicit PrintView(QWidget* parent = nullptr);
    ~PrintView() override;

    // Records the frame it has now (the paper's shape is fitted into it)
    // and makes the off-screen page.
    void awakeFromNib();

    void setImageFileInfoArray(InfoArray* slot);
    void setIsAutoRotate(int rotate);
    void setIsAutoCrop(int crop);
    void setPrintController(PrintController* controller) { printController = controller; }

    // The printed size of one image (inches) and the grid; counts the pages.
    void setPrintSize(FPrintSize size, float numberOfRow, float numberOfColumn);
    // The paper (points) and its margins (points); lays out the page (and
    // then the off-screen page).
    void setPaperSize(FPrintSize paperSize, float MarginTop, float MarginBottom, float MarginLeft, float MarginRight);

    void setInfoPrintEnable(bool enable);
    void setBasicInfoPrintEnable(bool enable);
    void setCaptureInfoPrintEnable(bool enable);
    void setInfoPrintFont(const QFont& font);
    void setInfoPrintTextColor(const QColor& color);
    void setInfoPrintPositionIndex(int index);
    void setHFPrintEnable(bool enable);
    void setHFPrintString(const QString& text);
    void setHFPrintFont(const QFont& font);
    void setHFPrintTextColor(const QColor& color);
    void setHFPrintPositionIndex(int index);

    bool isEnableInfoPrint() const { return enableInfoPrint; }
    bool isEnableBasicInfoPrint() const { return enableBasicInfoPrint; }
    bool isEnableCaptureInfoPrint() const { return enableCaptureInfoPrint; }
    const QFont& fontOfInfoPrint() const { return infoPrintFont; }
    const QColor& colorOfInfoPrint() const { return infoPrintTextColor; }
    int positionIndexOfInfoPrint() const { return infoPrintPositionIndex; }
    bool isEnableHFPrint() const { return enableHFPrint; }
    const QString& stringForHFPrint() const { return hfString; }
    const QFont& fontOfHFPrint() const { return hfPrintFont; }
    const QColor& colorOfHFPrint() const { return hfPrintTextColor; }
    int positionIndexOfHFPrint() const { return hfPrintPositionIndex; }
    FPrintRect getPageRect() const { return pageRect; }

    // Rebuilds the cells and places every image of the list.
    void calcPrintSize();
    // Shows page `page` (from 1): reads its images into the cells.
    void showPage(int page);
    void previousPage();
    void nextPage();

    int getNumberOfPage() const;
    int PageCount() const;
    int getPageNumber() const { return pageNumber; }
    int getStoredNumberOfPage() const { return numberOfPage; }

    PrintOffScreenView* offScreenView() const;
    void setOffScreenFrameSize(FPrintSize size);
    // Removes every cell image view.
    void clearPrintImageViewArray();

    // For the print operation: pages 1 to PageCount().
    bool knowsPageRange(int& first, int& length) const;
    // Shows `page` and answers the bounds.
    FPrintRect rectForPage(int page);
    bool isFlipped() const { return true; }

    const std::vector<PrintImageView*>& imageViews() const { return printImageViewArray; }
    const std::vector<PrintInformationTextView*>& infoViews() const { return printInfoViewArray; }
    const std::vector<QLabel*>& hfViews() const { return printHFViewArray; }
    float resolution() const { return x_resolution_pixel_per_inch; }
    int imagesPerPage() const { return imagePerPage; }

    // Draws the page: white, a black frame and the printable area in red
    // on the screen; nothing but the cells when printing.
    virtual void drawRect(QPainter& painter, bool toScreen);
    void mouseEntered();
    void mouseExited();
    // Draws the page's cells and texts into a printer's painter, one view
    // unit a painter unit (the widgets themselves are never rendered: that
    // would print a picture of the page).
    void printPage(QPainter& painter);

    // True while the mouse is over a preview page.
    static bool s_isMouseWithIn;
    // Whether a painter draws to the screen: not while a print operation
    // runs, and never into a printer.
    static bool DrawsToScreen(const QPainter& painter);

    float numberOfRow = 1.0f;
    float numberOfColumn = 1.0f;
    FPrintSize eachImageDomainSize;
    int pageNumber = 1;
    int numberOfPage = 0;
    int isAutoRotate = 0;
    int isAutoCrop = 0;
    bool enableInfoPrint = false;
    bool enableBasicInfoPrint = false;
    bool enableCaptureInfoPrint = false;
    QFont infoPrintFont;
    QColor infoPrintTextColor = Qt::black;
    int infoPrintPositionIndex = 0;
    bool enableHFPrint = false;
    QString hfString;
    QFont hfPrintFont;
    QColor hfPrintTextColor = Qt::black;
    int hfPrintPositionIndex = 0;
    PrintController* printController = nullptr;
    bool isPaperPortrate = true;
    FPrintRect pageRect;
    float paperMarginTop = 0.0f;
    float paperMarginBottom = 0.0f;
    float paperMarginLeft = 0.0f;
    float paperMarginRight = 0.0f;
    FPrintRect myOriginalFrame;
    InfoArray* imageFileInfoArray = nullptr;
    int imagePerPage = 1;
    bool isOFFScreen = false;
    float x_resolution_pixel_per_inch = 0.0f;
    float y_resolution_pixel_per_inch = 0.0f;

protected:
    // The off-screen page's own construction.
    struct OffScreenTag
    {
    };
    explicit PrintView(OffScreenTag);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void discardPage();
    void placeImages(int cell, PrintImageView& view);
    std::size_t listSize() const { return imageFileInfoArray ? imageFileInfoArray->size() : 0; }

    std::vector<PrintImageView*> printImageViewArray;
    std::vector<PrintInformationTextView*> printInfoViewArray;
    std::vector<QLabel*> printHFViewArray;
    std::unique_ptr<PrintOffScreenView> printOffScreenView;
    // The bounds' size (whole-unit widgets cannot hold the fitted frame).
    FPrintSize m_boundsSize;
};
