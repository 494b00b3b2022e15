// The print pages as widgets: pages of the print list shown in the cells,
// paging, the off-screen page's placement and title, the header/footer
// band and the preview's text sizes, dragging a crop in the preview, and an
// image whose size cannot be read.
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FPrintInfo.h"
#include "PrintController.h"
#include "PrintImageView.h"
#include "PrintInformationTextView.h"
#include "PrintOffScreenView.h"
#include "PrintView.h"
#include "Support/PrintTestSupport.h"

namespace
{
class PrintViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paths = lvtest::WritePrintFixtures(folder);
        for (const std::string& path : paths)
        {
            auto record = std::make_unique<PrintImageInfo>();
            record->setImageFilePath(path);
            list.push_back(std::move(record));
        }
        view.setGeometry(14, 14, 352, 452);
        view.awakeFromNib();
        view.setImageFileInfoArray(&list);
    }
    void TearDown() override { PrintController::DestroyPrintManager(); }

    // Lays both pages out for `rows` × `columns` cells of `size` inches.
    void Lay(FPrintSize size, float rows, float columns)
    {
        view.setPrintSize(size, rows, columns);
        view.setPaperSize(FPrintSize{612, 792}, 18, 18, 18, 18);
    }

    lvtest::TempFolder folder;
    lvtest::ScopedLetterPrinter printer;
    std::vector<std::string> paths;
    PrintView::InfoArray list;
    PrintView view;
};

TEST_F(PrintViewTest, FiveImagesOnTwoByTwoGiveTwoPages)
{
    view.setInfoPrintEnable(true);
    view.setBasicInfoPrintEnable(true);
    Lay(FPrintSize{3, 5}, 2, 2);
    EXPECT_EQ(view.getStoredNumberOfPage(), 2);
    EXPECT_EQ(view.PageCount(), 2);
    ASSERT_NE(view.offScreenView(), nullptr);
    EXPECT_EQ(view.offScreenView()->getStoredNumberOfPage(), 2) << "the off-screen page has the same settings";
    ASSERT_EQ(view.imageViews().size(), 4u);

    view.showPage(1);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(view.imageViews()[k]->imageIndex, k);
        EXPECT_FALSE(view.imageViews()[k]->image().isNull()) << k;
        EXPECT_NE(view.infoViews()[k]->text().toStdString().find(paths[k].substr(paths[k].size() - 5)),
                  std::string::npos)
            << k;
    }
    // Paging: previous on page 1 and next on the last change nothing.
    view.previousPage();
    EXPECT_EQ(view.getPageNumber(), 1);
    view.nextPage();
    EXPECT_EQ(view.getPageNumber(), 2);
    view.nextPage();
    EXPECT_EQ(view.getPageNumber(), 2);
    // Page 2: the fifth top-left, three empty cells with empty texts.
    EXPECT_EQ(view.imageViews()[0]->imageIndex, 4);
    EXPECT_FALSE(view.imageViews()[0]->image().isNull());
    EXPECT_NE(view.infoViews()[0]->text().indexOf("e.jpg"), -1);
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_TRUE(view.imageViews()[k]->image().isNull()) << k;
        EXPECT_TRUE(view.infoViews()[k]->text().isEmpty()) << k;
    }
    view.previousPage();
    EXPECT_EQ(view.getPageNumber(), 1);
    EXPECT_EQ(view.imageViews()[0]->imageIndex, 0);
}

TEST_F(PrintViewTest, CellsRunDownEachColumnAndTheOffScreenPageIsTheImageableArea)
{
    view.setIsAutoRotate(1);
    Lay(FPrintSize{2, 3}, 2, 3);
    ASSERT_EQ(view.imageViews().size(), 6u);
    view.showPage(1);
    const auto frame = [&](int k) { return view.imageViews()[k]->frameRect(); };
    EXPECT_FLOAT_EQ(frame(1).x, frame(0).x);
    EXPECT_GT(frame(1).y, frame(0).y);
    EXPECT_GT(frame(2).x, frame(0).x);
    EXPECT_FLOAT_EQ(frame(2).y, frame(0).y);
    EXPECT_EQ(view.imageViews()[4]->imageIndex, 4);

    // The preview is the paper's shape inside its frame; the off-screen
    // page is the imageable area at a point a unit, 72 to the inch.
    EXPECT_NEAR(view.width() / static_cast<double>(view.height()), 612.0 / 792.0, 0.01);
    PrintOffScreenView& off = *view.offScreenView();
    EXPECT_EQ(off.size(), QSize(576, 756));
    EXPECT_FLOAT_EQ(off.resolution(), 72.0f);
    // Both pages give the same decisions, the printed one its own rectangle.
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i]->isAutoRotate(), i == 4) << i;
        EXPECT_FALSE(list[i]->destinationRect().isEmpty()) << i;
        EXPECT_FALSE(list[i]->offScreen_destinationRect().isEmpty()) << i;
        EXPECT_GT(list[i]->offScreen_destinationRect().width, list[i]->destinationRect().width) << i;
    }
    EXPECT_EQ(off.printJobTitle(), u"a.jpg & others");
    list.resize(2);
    EXPECT_EQ(off.printJobTitle(), u"a.jpg&b.jpg");
    list.clear();
    EXPECT_EQ(off.printJobTitle(), u"");
    EXPECT_EQ(view.PageCount(), 0);
}

TEST_F(PrintViewTest, FooterBandAndPreviewTextSizes)
{
    QFont font;
    font.setPointSizeF(12);
    view.setHFPrintEnable(true);
    view.setHFPrintString("Footer text");
    view.setHFPrintFont(font);
    view.setHFPrintPositionIndex(4);
    view.setInfoPrintEnable(true);
    view.setBasicInfoPrintEnable(true);
    view.setInfoPrintFont(font);
    Lay(FPrintSize{3, 5}, 2, 2);
    const FPrintRect page = view.getPageRect();
    const double k = (page.width + 20.0) / 576.0;
    ASSERT_EQ(view.hfViews().size(), 1u);
    QLabel& footer = *view.hfViews()[0];
    EXPECT_EQ(footer.text(), "Footer text");
    EXPECT_TRUE(footer.alignment() & Qt::AlignHCenter);
    EXPECT_EQ(footer.font().pixelSize(), std::lround(12 * k));
    EXPECT_EQ(view.infoViews()[0]->font().pixelSize(), std::lround(12 * k));
    // The band lies across the bottom of the printable area; the cells above it.
    EXPECT_NEAR(footer.geometry().bottom() + 1, page.y + page.height, 1.0);
    EXPECT_NEAR(footer.width(), page.width, 1.0);
    for (PrintImageView* cell : view.imageViews())
        EXPECT_LE(cell->frameRect().y + cell->frameRect().height, footer.geometry().top() + 1.0);
    // The printed page keeps the chosen sizes.
    PrintOffScreenView& off = *view.offScreenView();
    ASSERT_EQ(off.hfViews().size(), 1u);
    EXPECT_EQ(off.hfViews()[0]->font().pixelSize(), 12);
    EXPECT_EQ(off.infoViews()[0]->font().pixelSize(), 12);
    // Its band is 1.5 × 12 high, at the bottom of its printable area.
    EXPECT_NEAR(off.hfViews()[0]->height(), 18, 1);
    const FPrintRect offPage = off.getPageRect();
    EXPECT_NEAR(off.hfViews()[0]->geometry().bottom() + 1, offPage.y + offPage.height, 1.0);
}

// A line longer than its box is drawn whole, smaller, inside its box, in the
// preview as on paper (the preview cut its start).
TEST_F(PrintViewTest, ALongInformationLineIsShownWhole)
{
    const std::string longName = folder / "a_picture_with_a_very_long_name_from_a_long_day_of_shooting.jpg";
    ASSERT_EQ(std::rename(paths[0].c_str(), longName.c_str()), 0);
    list[0]->setImageFilePath(longName);
    view.setInfoPrintEnable(true);
    view.setBasicInfoPrintEnable(true);
    for (int position : {0, 1, 2})
    {
        SCOPED_TRACE(position);
        view.setInfoPrintPositionIndex(position);
        Lay(FPrintSize{2, 3}, 2, 3);
        view.showPage(1);
        view.offScreenView()->showPage(1);
        for (PrintView* page : {static_cast<PrintView*>(&view), static_cast<PrintView*>(view.offScreenView())})
        {
            const PrintInformationTextView& info = *page->infoViews()[0];
            ASSERT_NE(info.text().indexOf("very_long_name"), -1) << info.text().toStdString();
            EXPECT_EQ(info.geometry(), info.box());
            const double widest = QFontMetricsF(info.font()).boundingRect(QRectF(0, 0, 1e6, 1e6), 0, info.text()).width();
            ASSERT_GT(widest, info.box().width()) << "the line is longer than its box";
            EXPECT_LT(info.textScale(), 1.0);
            EXPECT_LE(widest * info.textScale(), info.box().width() + 0.01) << "and set small enough to fit";
            // Drawn: ink at the box's very start, none left of it.
            QImage drawn(page->size(), QImage::Format_RGB32);
            drawn.fill(Qt::white);
            {
                QPainter painter(&drawn);
                if (page == &view)
                    page->render(&painter);
                else
                    page->printPage(painter);
            }
            const auto inked = [&](int from, int to) {
                for (int y = info.box().top(); y <= info.box().bottom(); ++y)
                    for (int x = std::max(0, from); x < to; ++x)
                        if (qGray(drawn.pixel(x, y)) < 160)
                            return true;
                return false;
            };
            EXPECT_TRUE(inked(info.box().left(), info.box().left() + info.box().width() / 8));
            // (Left of the box lies the printable area's margin.)
            EXPECT_FALSE(inked(static_cast<int>(page->getPageRect().x) + 2, info.box().left() - 1));
        }
    }
}

TEST_F(PrintViewTest, DraggingPansOnlyACropAndKeepsItInsideTheImage)
{
    // Fit mode: nothing moves.
    Lay(FPrintSize{3, 3}, 1, 1);
    view.showPage(1);
    PrintImageView& cell = *view.imageViews()[0];
    const FPrintRect fitted = list[0]->imageSourceRect();
    cell.mouseDown(QPointF(100, 100));
    cell.mouseDragged(QPointF(150, 40));
    cell.mouseUp();
    EXPECT_EQ(list[0]->imageSourceRect(), fitted);
    EXPECT_EQ(cell.MouseCursor, Qt::ArrowCursor);

    // Crop mode: a square cell cuts the portrait image at top and bottom.
    view.setIsAutoCrop(1);
    Lay(FPrintSize{3, 3}, 1, 1);
    view.showPage(1);
    PrintImageView& crop = *view.imageViews()[0];
    const FPrintRect start = list[0]->imageSourceRect();
    EXPECT_FLOAT_EQ(start.y, 50.0f);
    const float scale = list[0]->scaleRatio();
    crop.mouseDown(QPointF(100, 100));
    EXPECT_EQ(crop.MouseCursor, Qt::ClosedHandCursor);
    crop.mouseDragged(QPointF(100, 100 + 10 * scale));  // up by 10 pixels: the source moves down
    EXPECT_NEAR(list[0]->imageSourceRect().y, 40.0f, 0.01);
    crop.mouseDragged(QPointF(100 - 1000, 100 + 1000));  // far away: held at the image's corner
    EXPECT_FLOAT_EQ(list[0]->imageSourceRect().x, 0.0f);
    EXPECT_FLOAT_EQ(list[0]->imageSourceRect().y, 0.0f);
    crop.mouseDragged(QPointF(100 + 1000, 100 - 1000));
    EXPECT_FLOAT_EQ(list[0]->imageSourceRect().x, 0.0f) << "as wide as the image: no room across";
    EXPECT_FLOAT_EQ(list[0]->imageSourceRect().y, 100.0f);
    crop.mouseUp();
    EXPECT_EQ(crop.MouseCursor, Qt::OpenHandCursor);
    EXPECT_EQ(list[0]->imageSourceRect().width, start.width);
    EXPECT_EQ(list[0]->imageSourceRect().height, start.height);

    // A turned image (the landscape fifth in a portrait cell) moves by (dy, −dx).
    view.setIsAutoRotate(1);
    Lay(FPrintSize{3, 5}, 1, 1);
    view.showPage(5);
    PrintImageView& turned = *view.imageViews()[0];
    ASSERT_EQ(turned.imageIndex, 4);
    ASSERT_TRUE(list[4]->isAutoRotate());
    turned.grab();  // drawn turned
    EXPECT_TRUE(turned.m_Rotated);
    const FPrintRect before = list[4]->imageSourceRect();
    const float s = list[4]->scaleRatio();
    turned.mouseDown(QPointF(100, 100));
    turned.mouseDragged(QPointF(100 - 5 * s, 100));  // dx = 5 pixels
    turned.mouseUp();
    EXPECT_NEAR(list[4]->imageSourceRect().x, before.x, 0.01);
    EXPECT_NEAR(list[4]->imageSourceRect().y, before.y - 5, 0.01);
}

TEST_F(PrintViewTest, AnImageWithoutASizeLeavesItsCellEmpty)
{
    const std::string text = folder / "text.jpg";
    ASSERT_TRUE(lvtest::WriteFile(text, "not a picture"));
    list[1]->setImageFilePath(text);
    view.setIsAutoCrop(1);
    view.setIsAutoRotate(1);
    Lay(FPrintSize{3, 5}, 2, 2);
    view.showPage(1);
    EXPECT_TRUE(list[1]->imageSourceRect().isEmpty());
    EXPECT_TRUE(list[1]->destinationRect().isEmpty());
    EXPECT_TRUE(view.imageViews()[1]->image().isNull());
    view.imageViews()[1]->grab();
    EXPECT_FALSE(view.imageViews()[0]->image().isNull());
    view.clearPrintImageViewArray();
    EXPECT_TRUE(view.imageViews().empty());
}
} // namespace
