// The grid page: the thumbnail grid at size 100 (pictures only, a rubber band
// held over three cells), at size 160 (captions, badges and a selected cell)
// and in the detailed layout, with pictures drawn here.
#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include "GalleryLayout.h"
#include "GalleryPages.h"
#include "ThumbnailView.h"

namespace
{
// A small scene: sky, sun and two hills in the colours of `hue`.
ThumbPicture::Pointer Scene(int width, int height, int hue)
{
    // A new QImage holds undefined pixels; the sky fill below covers them all. This format keeps a
    // pixel in one 32-bit word, which the copy at the end relies on.
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor::fromHsv(hue, 120, 240));
    sky.setColorAt(1.0, QColor::fromHsv(hue, 40, 255));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 90));
    painter.drawEllipse(QPointF(width * 0.72, height * 0.28), width * 0.1, width * 0.1);
    // The remainder keeps the hue within the 0 to 359 that fromHsv accepts: hue 340 gives 430,
    // which becomes 70.
    painter.setBrush(QColor::fromHsv((hue + 90) % 360, 160, 140));
    // The centre lies below the picture, so only the top of the ellipse shows as a hill. At height
    // 120 the centre is at y 126 with a radius of 54, and the hill rises to y 72.
    painter.drawEllipse(QPointF(width * 0.25, height * 1.05), width * 0.55, height * 0.45);
    painter.setBrush(QColor::fromHsv((hue + 110) % 360, 180, 100));
    painter.drawEllipse(QPointF(width * 0.85, height * 1.1), width * 0.5, height * 0.4);
    // Painting must be finished before the pixels are read.
    painter.end();
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows are copied one at a time, each to y * width in the packed vector, so the result does
    // not depend on the image's bytes per line.
    for (int y = 0; y < height; ++y)
        std::memcpy(words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), image.constScanLine(y),
                    static_cast<std::size_t>(width) * 4);
    return ThumbPicture::FromWords(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(words));
}

std::shared_ptr<NSThumbnailItem> Item(const char16_t* name, int hue, bool portrait = false)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->setFileName(name);
    const std::u16string text(name);
    // Each char16_t is narrowed to one char, which keeps the name intact only for ASCII. The page
    // puts no file at this path; the picture and the texts are set directly.
    item->SetPath("/home/photographer/Pictures/" + std::string(text.begin(), text.end()));
    item->setSmallThumbCGImage(portrait ? Scene(120, 160, hue) : Scene(160, 120, hue));
    item->SetCaptureDateStr(u" 2026/06/21 18:42:07");
    item->SetFValue(u"5.6");
    item->SetShutterSpeed(u"1/250");
    item->SetISOSpeed(u"200");
    item->SetResolution(u"3008 x 2000");
    item->SetFileSizeStr(u"9.8 MB");
    item->SetFocalLength(u"50 mm (17-70)");
    item->SetExTime(u"Aperture priority (+0.3)");
    return item;
}

// m_window owns the scroll areas as its children; the raw pointers kept here only refer to them
// and to their grids.
class GridPage : public gallery::Page
{
public:
    GridPage()
    {
        m_window.setWindowTitle("Thumbnail grid");
        // The three strips meet without gaps: 0 to 130, 130 to 330 and 330 to 480, which is the
        // page height.
        m_small = AddGrid(0, gallery::kGrid100Height);
        m_medium = AddGrid(gallery::kGrid160Top, gallery::kGrid160Height);
        m_detailed = AddGrid(gallery::kGridDetailedTop, gallery::kGridDetailedHeight);
        // AddGrid gives each area the same width, so the first one stands for all. It must have
        // run before front() is called.
        m_window.setFixedSize(m_areas.front()->width(), gallery::kGridPageHeight);

        auto smallItems = std::make_shared<ThumbnailView::ItemArray>();
        for (int i = 0; i < 6; ++i)
        {
            std::u16string name = u"IMG_010";
            // One digit is appended, giving IMG_0100.JPG to IMG_0105.JPG; this works for up to ten
            // items. The hues run from 180 to 330, still below 360.
            name.push_back(static_cast<char16_t>(u'0' + i));
            name += u".JPG";
            smallItems->push_back(Item(name.c_str(), 30 * i + 180, i == 2));
        }
        smallItems->at(1)->SetLock(true);
        m_small->SetThumbnailArray(smallItems);

        auto mediumItems = std::make_shared<ThumbnailView::ItemArray>();
        mediumItems->push_back(Item(u"DSC_0001.JPG", 200));
        mediumItems->push_back(Item(u"DSC_0002.K7R", 30));
        mediumItems->push_back(Item(u"DSC_0003.K7R", 260));
        mediumItems->push_back(Item(u"DSC_0004_with_a_long_name.TIF", 120, true));
        (*mediumItems)[0]->SetLock(true);
        (*mediumItems)[0]->SetMark(true);
        (*mediumItems)[2]->SetTransfered(true);
        (*mediumItems)[3]->SetMark(true);
        m_medium->SetThumbnailArray(mediumItems);
        // Indexes count from 0, so this selects DSC_0002.K7R.
        m_medium->setSelIndexes({1});

        auto detailedItems = std::make_shared<ThumbnailView::ItemArray>();
        detailedItems->push_back(Item(u"DSC_0005.K7R", 340));
        detailedItems->push_back(Item(u"DSC_0006.JPG", 60, true));
        detailedItems->push_back(Item(u"DSC_0007.TIF", 150));
        (*detailedItems)[1]->SetCaptureDateStr(u"");
        (*detailedItems)[1]->SetLock(true);
        m_detailed->SetThumbnailArray(detailedItems);
        m_detailed->setSelIndexes({2});

        // Sizes are set once the page shows, as the main window does.
        QTimer::singleShot(0, &m_window, [this] {
            // Runs from the event loop, and is dropped if m_window is destroyed first. Each grid
            // gets its size or layout before it is updated, and the band comes last because its
            // coordinates are meant for the size-100 cells.
            m_small->ChangeThumbnailSize(100);
            m_medium->ChangeThumbnailSize(160);
            m_detailed->ThumbanilViewWithInfo();
            for (ThumbnailView* grid : {m_small, m_medium, m_detailed})
                grid->UpdateThumbnailView(true, true, true);
            HoldRubberBand(*m_small);
        });
    }
    QWidget* window() override { return &m_window; }

private:
    // Presses the mouse in the grid and drags it without releasing, as a
    // user holding a rubber band.
    static void HoldRubberBand(ThumbnailView& grid)
    {
        const QPointF from(gallery::kGridBandFromX, gallery::kGridBandFromY);
        const QPointF to(gallery::kGridBandToX, gallery::kGridBandToY);
        const auto send = [&grid](QEvent::Type type, QPointF at) {
            // Qt reports no button as the cause of a move; the held left button is passed
            // separately as the button state, and without it the moves would not be a drag.
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, grid.mapToGlobal(at), button, Qt::LeftButton, Qt::NoModifier);
            // sendEvent delivers before it returns, so the event can live on the stack and the
            // three events arrive in order.
            QApplication::sendEvent(&grid, &event);
        };
        // The band's anchor is where the first move is seen.
        send(QEvent::MouseButtonPress, from + QPointF(1, 1));
        // The press was one point off at (791, 116), so this move to (790, 115) is a real change
        // of position.
        send(QEvent::MouseMove, from);
        // Stretches the band to (380, 30), 410 wide and 85 high. No release follows, so it stays
        // on screen.
        send(QEvent::MouseMove, to);
    }

    ThumbnailView* AddGrid(int top, int height)
    {
        auto* area = new QScrollArea(&m_window);
        area->setFrameShape(QFrame::NoFrame);
        auto* grid = new ThumbnailView(area);
        // The scroll bar's width is added so that the viewport still has its 800 points when the
        // vertical bar takes its place.
        area->setGeometry(0, top, gallery::kGridViewportWidth + area->verticalScrollBar()->sizeHint().width(), height);
        m_areas.push_back(area);
        return grid;
    }

    QWidget m_window;
    std::vector<QScrollArea*> m_areas;
    ThumbnailView* m_small = nullptr;
    ThumbnailView* m_medium = nullptr;
    ThumbnailView* m_detailed = nullptr;
};

// The grids and their pictures are made only when the page named "grid" is asked for.
const gallery::PageRegistration kGridPage("grid", [] { return std::make_unique<GridPage>(); });
}
