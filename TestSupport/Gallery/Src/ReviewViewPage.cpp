// The page "review": the review window's image view in its scroll area with
// both rulers in pixels, showing a JPEG-like picture (a sky gradient over a
// dark field with a clipped sun) with the clipping warning on, and the loupe
// at the sun's edge, magnified twice, with its colour readout.
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <vector>

#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "GalleryPages.h"
#include "ReviewImageView.h"
#include "ReviewImageViewDelegate.h"
#include "ReviewVirticalRulerView.h"
#include "RulerScrollArea.h"

namespace
{
// The loupe at a fixed point, the window taken as key.
class PageView : public ReviewImageView
{
public:
    using ReviewImageView::ReviewImageView;
    FPointF mouse;

protected:
    FPointF mouseLocation() const override { return mouse; }
    bool isWindowKey() const override { return true; }
};

class PageDelegate : public ReviewImageViewDelegate
{
public:
    bool isGrayPointMode() override { return false; }
    void updateGrayPoint(FPointF) override {}
    bool isSafeSizeForAuto() override { return true; }
    bool isMarked() override { return false; }
    bool isLocked() override { return false; }
    bool isK7RFile() override { return false; }
    void updateCurrentImage() override {}
    bool makeK7RLoupeImageRep(FRectF, FPointF) override { return false; }
};

std::shared_ptr<const FFilterImage> Picture(int w, int h)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            const double sky = static_cast<double>(y) / h;
            double r = 60 + 120 * sky, g = 110 + 90 * sky, b = 200 - 40 * sky;
            if (y > h * 0.72)
            {
                // A dark field, darkest at the bottom.
                const double depth = (y - h * 0.72) / (h * 0.28);
                r = g = b = 40 - 38 * depth;
                g += 12;
            }
            const double dx = x - w * 0.68, dy = y - h * 0.3;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 46)
                r = g = b = 255;
            else if (d < 70)
            {
                const double glow = 1.0 - (d - 46) / 24;
                r += (255 - r) * glow;
                g += (250 - g) * glow;
                b += (230 - b) * glow;
            }
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
        }
    return FFilterImage::FromPixels8(w, h, 3, pixels.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::AppleRGB());
}

class ReviewViewPage : public gallery::Page
{
public:
    ReviewViewPage() : m_window(new QWidget)
    {
        m_window->setWindowTitle(QStringLiteral("LumiVane review view"));
        m_window->setFixedSize(640, 480);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* area = new RulerScrollArea(m_window.get());
        layout->addWidget(area);
        auto* view = new PageView(nullptr, QRect(0, 0, 600, 440));
        view->setDelegate(&m_delegate);
        area->setWidget(view);
        area->setHasHorizontalRuler(true);
        auto* ruler = new ReviewVirticalRulerView;
        ruler->setScrollArea(area);
        area->setVerticalRulerView(ruler);
        area->setRulersVisible(true);
        area->setWidgetResizable(false);

        const int w = 800, h = 560;
        view->setJTImage(Picture(w, h), true, true);
        view->makeWarningImageWithHVal(250, 20, FUiColor{220, 0, 0, 255}, FUiColor{100, 130, 255, 255});
        view->setWarningVisible(true);
        const ReviewImageViewGeometry::Layout layout0 = view->currentLayout();
        // Pixels, as the window registers them: points per image pixel.
        const double s = layout0.drRect.width / w;
        RulerView::registerUnitWithName("Pixels", "px", s, {10}, {0.5});
        area->horizontalRulerView()->setMeasurementUnits("Pixels");
        ruler->setMeasurementUnits("Pixels");
        area->horizontalRulerView()->setOriginOffset(layout0.drRect.x);
        ruler->setOriginOffset(-(layout0.drRect.y + layout0.drRect.height));
        // The loupe on the sun's left edge, twice magnified.
        const FRectF dr = layout0.drRect;
        view->mouse = FPointF{dr.x + (w * 0.68 - 52) / layout0.scale, dr.y + (h - h * 0.3) / layout0.scale};
        view->setLoupeRatio(2);
        view->setLoupeMode(true);
        m_view = view;
    }
    QWidget* window() override { return m_window.get(); }
    // The loupe shows once the image has been laid out by a drawing.
    bool ready() override
    {
        if (!m_view->needDrawLoupe())
        {
            m_view->repaint();
            m_view->trackMouseForLoupeDrawing();
        }
        return m_view->needDrawLoupe();
    }

private:
    PageDelegate m_delegate;
    std::unique_ptr<QWidget> m_window;
    PageView* m_view = nullptr;
};

const gallery::PageRegistration kReviewViewPage("review", [] { return std::make_unique<ReviewViewPage>(); });
}
