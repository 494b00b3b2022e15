// The page "slideshow": the slide window half way through the page fold
// from one picture to the next, the first picture marked, both narrower
// than the window and centred on black.
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "GalleryPages.h"
#include "SlideShowClock.h"
#include "SlideShowRoad.h"
#include "SlideWindow.h"
#include "SlideWindowOpenGLView.h"
#include "FBundleImage.h"
#include "SCDiskPosix.h"

namespace
{
constexpr int kSlideW = 800;
constexpr int kSlideH = 500;

// A `w` × `h` slide with a picture of `cols` × `rows` centred on black:
// sky over hills in the first, stripes of colour in the second.
std::shared_ptr<const FFilterImage> GallerySlide(int cols, int rows, bool second)
{
    std::vector<std::uint8_t> bytes(std::size_t(kSlideW) * kSlideH * 4, 0);
    const int left = (kSlideW - cols) / 2;
    const int top = (kSlideH - rows) / 2;
    for (int y = 0; y < kSlideH; ++y)
        for (int x = 0; x < kSlideW; ++x)
        {
            std::uint8_t* p = bytes.data() + (std::size_t(y) * kSlideW + x) * 4;
            p[3] = 255;
            const int u = x - left;
            const int v = y - top;
            if (u < 0 || v < 0 || u >= cols || v >= rows)
                continue;
            if (!second)
            {
                const double hill = rows * (0.62 + 0.08 * std::sin(u * 0.02) + 0.05 * std::sin(u * 0.047 + 1.0));
                if (v < hill)
                {
                    p[0] = static_cast<std::uint8_t>(90 + v * 80 / rows);
                    p[1] = static_cast<std::uint8_t>(150 + v * 60 / rows);
                    p[2] = 235;
                }
                else
                {
                    p[0] = static_cast<std::uint8_t>(40 + (v * 30) / rows);
                    p[1] = static_cast<std::uint8_t>(120 + (u % 40));
                    p[2] = 50;
                }
            }
            else
            {
                const int band = (u * 6) / cols;
                static const std::uint8_t colours[6][3] = {{220, 60, 50},  {240, 170, 40}, {240, 230, 90},
                                                           {70, 170, 90},  {60, 120, 210}, {140, 80, 180}};
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(colours[band][c] * (0.7 + 0.3 * v / rows));
            }
        }
    return FFilterImage::FromPixels8(kSlideW, kSlideH, 4, bytes.data(), std::size_t(kSlideW) * 4,
                                     FImagingColorSpace::SRGB());
}

class SlideShowPage : public gallery::Page
{
public:
    SlideShowPage()
    {
        // The frame stays at its moment: the show's time stands still.
        m_previousNow = SlideShowClock::SetNowHook([] { return 500.0; });
        // The blank, mask and shading pictures are read through the file
        // space, as the program reads them once it has started.
        RegisterStorageClassDisk();
        m_state = std::make_shared<SlideViewState>();
        m_window = std::make_unique<SlideWindow>();
        m_window->resize(kSlideW, kSlideH);
        m_view = new SlideWindowOpenGLView(m_state, m_window.get());
        m_view->setGeometry(0, 0, kSlideW, kSlideH);
        m_state->setSender(m_view);
        m_view->setMarkIconImage(FBundleImage::Named("InfoWinMarkIcon").scaled(32, 32));
        m_state->setBlankImage(SlideShowRoad::createCIImageFromBundleFile("Blank", "jpg", kSlideW, kSlideH));
        m_state->setMaskImage(SlideShowRoad::createCIImageFromBundleFile("Mask", "jpg", kSlideW, kSlideH));
        m_state->setShadingImage(
            SlideShowRoad::createCIImageFromBundleFileShadingImage("Shading", "tiff", kSlideW, kSlideH));
        m_view->setupView();
        m_view->stopTimer();
        m_state->setSourceImage(GallerySlide(660, 440, false));
        m_state->setTargetImage(GallerySlide(560, 480, true));
        m_state->setHasMarkIcon(true);
        // The page fold, 1.25 s in.
        for (std::size_t i = 0; i < m_state->transitions().size(); ++i)
            if (m_state->transitions()[i]->Name() == "CIPageCurlTransition")
                m_state->set_transIndex(static_cast<int>(i));
        m_state->set_showTrans(true);
        SlideShowClock::SetNowHook([] { return 501.25; });
    }
    ~SlideShowPage() override { SlideShowClock::SetNowHook(std::move(m_previousNow)); }
    QWidget* window() override { return m_window.get(); }

private:
    SlideShowClock::NowHook m_previousNow;
    std::shared_ptr<SlideViewState> m_state;
    std::unique_ptr<SlideWindow> m_window;
    SlideWindowOpenGLView* m_view = nullptr;
};

const gallery::PageRegistration kSlideShowPage("slideshow", [] { return std::make_unique<SlideShowPage>(); });
} // namespace
