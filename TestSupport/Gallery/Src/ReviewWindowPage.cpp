// The page "reviewwindow": the real review window as its nib and set-up
// leave it, over a list of one JPEG file it opens (a sky over a dark field,
// written when the page opens), the rulers in pixels and the mark and lock
// badges shown. The page "reviewraw": the window opening a raw file through
// the engine, its preview and then its developed picture. The page
// "reviewmenu": the "reviewwindow" page with its Adjust menu open.
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "FJPEGLineWriter.h"
#include "K7RFixtureGenerator.h"
#include "Support/FileTestSupport.h"
#include "FImageView.h"
#include "FImagingColorSpace.h"
#include "GalleryPages.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewVirticalRulerView.h"
#include "ReviewWindowController.h"
#include "RulerScrollArea.h"
#include "RulerView.h"

namespace
{
// The landscape as a JPEG file by the program's own writer.
void WriteLandscape(const std::string& path, int w, int h)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            const double sky = static_cast<double>(y) / h;
            double r = 70 + 110 * sky, g = 120 + 80 * sky, b = 210 - 40 * sky;
            // Hills: a dark green field under a wavy line.
            const double ridge = h * (0.62 + 0.06 * std::sin(x * 6.0 / w));
            if (y > ridge)
            {
                const double depth = (y - ridge) / (h - ridge);
                r = 40 - 20 * depth;
                g = 90 - 40 * depth;
                b = 40 - 20 * depth;
            }
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
        }
    FJPEGLineWriter writer(lvtest::DiskURL(path).GetUnicodeString(), 10, true);
    writer.SetDimensions(w, h, 7);
    writer.WriteProperties(nullptr);
    for (int y = 0; y < h; ++y)
        writer.WriteLine(&pixels[static_cast<std::size_t>(y) * w * 3], 7);
    writer.Finish();
}

std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>> OneItem(const std::string& path,
                                                                             const std::u16string& name)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    item->setFileName(name);
    return std::make_shared<const std::vector<std::shared_ptr<NSThumbnailItem>>>(1, item);
}

class ReviewWindowPage : public gallery::Page
{
public:
    ReviewWindowPage() : m_controller(ReviewWindowController::Make())
    {
        lvtest::EnsureDiskRegistered();
        const std::string path = m_folder.Path() + "/IMG_0042.JPG";
        WriteLandscape(path, 600, 400);
        m_controller->setThumbnailArray(OneItem(path, u"IMG_0042.JPG"));
        m_controller->setCurrentIndex(0);
        ReviewImageView* view = m_controller->_imageView;
        view->resize(600, 400);
        // Pixels from the image's corner, as the window registers them.
        RulerView::registerUnitWithName("Pixels", "px", 1.0, {10}, {0.5});
        RulerScrollArea* area = m_controller->_scrollView;
        area->horizontalRulerView()->setMeasurementUnits("Pixels");
        area->verticalRulerView()->setMeasurementUnits("Pixels");
        m_view = view;
        m_controller->_markImageView->setHidden(false);
        m_controller->_lockImageView->setHidden(false);
        m_controller->_trashBtn->setEnabled(false);
    }
    QWidget* window() override { return m_controller->window(); }
    // The rulers count from the image's corner once the view has laid it
    // out.
    bool ready() override
    {
        const FRectF drawn = m_view->currentLayout().drRect;
        if (drawn.width <= 0)
        {
            m_view->repaint();
            return false;
        }
        RulerScrollArea* area = m_controller->_scrollView;
        area->horizontalRulerView()->setOriginOffset(drawn.x);
        area->verticalRulerView()->setOriginOffset(-(drawn.y + drawn.height));
        area->updateRulers();
        return true;
    }

protected:
    lvtest::TempFolder m_folder;
    std::unique_ptr<ReviewWindowController> m_controller;
    ReviewImageView* m_view = nullptr;
};

class ReviewMenuPage : public ReviewWindowPage
{
public:
    // Opens the Adjust menu once the window shows, and waits until it is up.
    bool ready() override
    {
        if (!ReviewWindowPage::ready())
            return false;
        QMenuBar* bar = m_controller->_menuBar;
        if (bar == nullptr || !bar->isVisible())
            return false;
        QAction* adjust = bar->actions().value(3);
        if (adjust == nullptr || adjust->menu() == nullptr)
            return true;
        if (!adjust->menu()->isVisible())
        {
            bar->setActiveAction(adjust);
            return false;
        }
        return true;
    }
};

class ReviewRawPage : public gallery::Page
{
public:
    ReviewRawPage() : m_controller(ReviewWindowController::Make())
    {
        lvtest::EnsureDiskRegistered();
        const std::string path = m_folder.Path() + "/IMG_0043.K7R";
        lvtest::K7RFixtureGenerator::Write("F-basic", path);
        m_controller->setThumbnailArray(OneItem(path, u"IMG_0043.K7R"));
        m_controller->setCurrentIndex(0);
    }
    QWidget* window() override { return m_controller->window(); }
    // Ready once the development is shown.
    bool ready() override { return !m_controller->processCompleteTimer() && m_controller->shownResultImage(); }

private:
    lvtest::TempFolder m_folder;
    std::unique_ptr<ReviewWindowController> m_controller;
};

const gallery::PageRegistration kReviewWindowPage("reviewwindow",
                                                  [] { return std::make_unique<ReviewWindowPage>(); });
const gallery::PageRegistration kReviewMenuPage("reviewmenu", [] { return std::make_unique<ReviewMenuPage>(); });
const gallery::PageRegistration kReviewRawPage("reviewraw", [] { return std::make_unique<ReviewRawPage>(); });
}
