// The views that show a photo, on a screen of two device pixels to a point:
// each asks for its picture in the screen's pixels and draws it pixel for
// pixel. The table runs in a child process of this program on Qt's
// offscreen platform with QT_SCALE_FACTOR=2, the scale a photographer sets
// for such a screen; at one pixel to a point each view's own tests hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DefaultsKeys.h"
#include "FDevicePixels.h"
#include "FFilterImage.h"
#include "FIPManagerRequest.h"
#include "FImageView.h"
#include "FImagingColorSpace.h"
#include "FUserDefaults.h"
#include "ImageInfoPanelController.h"
#include "ImageSavingWindowController.h"
#include "ManualClock.h"
#include "NSThumbnailItem.h"
#include "PrintController.h"
#include "PrintImageView.h"
#include "ReviewImageView.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowController.h"
#include "RulerScrollArea.h"
#include "SCDiskPosix.h"
#include "SlideViewState.h"
#include "SlideWindowOpenGLView.h"
#include "TestFolders.h"
#include "TextWithArrows.h"
#include "ThumbnailFixtures.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace device_pixel_views_tests
{
using Req = FIPManagerRequest;
constexpr double kRatio = 2.0;

// A picture whose neighbouring pixels differ: drawn scaled, even by a
// little, it shows blended pixels.
std::uint8_t Checker(int x, int y, int channel)
{
    return ((x + y) & 1) != 0 ? static_cast<std::uint8_t>(40 + 30 * channel) : static_cast<std::uint8_t>(220 - 20 * channel);
}

// A display result (bytes A, R, G, B) of the size the request asks for,
// checkered.
lvtest::RequestScript CheckeredResult()
{
    lvtest::RequestScript script;
    script.result = [](const Req& r) -> FIPMImage* {
        auto* image = new lvtest::ScriptedImage(r.m_OutputSize.m_h, r.m_OutputSize.m_v, 0, 0, 0);
        FPixmap* pixmap = image->GetPixmapPtr();
        for (int y = 0; y < pixmap->GetRows(); ++y)
        {
            std::uint8_t* p = static_cast<std::uint8_t*>(pixmap->GetRow(y));
            for (int x = 0; x < pixmap->GetCols(); ++x, p += 4)
                for (int c = 0; c < 3; ++c)
                    p[1 + c] = Checker(x, y, c);
        }
        return image;
    };
    return script;
}

lvtest::RequestScript Size(const char16_t* columns, const char16_t* rows)
{
    lvtest::RequestScript script;
    script.imageProps = {{u"COLS", columns}, {u"ROWS", rows}};
    return script;
}

// The pixels of `picture` that `drawn` does not show, to within 2 a
// channel, with the picture's first pixel at `at`.
int Differences(const QImage& drawn, QPoint at, const QImage& picture)
{
    const QImage a = drawn.convertToFormat(QImage::Format_RGB32);
    const QImage b = picture.convertToFormat(QImage::Format_RGB32);
    int differ = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
        {
            const QPoint p = at + QPoint(x, y);
            if (!a.rect().contains(p))
            {
                ++differ;
                continue;
            }
            const QRgb have = a.pixel(p), want = b.pixel(x, y);
            if (std::abs(qRed(have) - qRed(want)) > 2 || std::abs(qGreen(have) - qGreen(want)) > 2 ||
                std::abs(qBlue(have) - qBlue(want)) > 2)
                ++differ;
        }
    return differ;
}

// A JPEG of `width` x `height` pixels without a thumbnail, written into
// `folder`; its path.
std::string WriteJpeg(const lvtest::TempFolder& folder, const char* name, int width, int height,
                      thumbfixtures::PixelFn pixel)
{
    const std::string path = folder.Path() + "/" + name;
    lvtest::WriteFileBytes(
        path, thumbfixtures::MakeJpeg({.width = width, .height = height, .thumbnail = false, .pixel = std::move(pixel)}));
    return path;
}

QImage Drawn(QWidget& view)
{
    const QPixmap shot = view.grab();
    EXPECT_EQ(shot.devicePixelRatio(), kRatio);
    return shot.toImage();
}

// What a view showed: the size it asked for, its size on the screen in
// device pixels, and, where they are the same, the picture and the view as
// the screen shows it, with the place of the picture's first pixel.
struct Shown
{
    QSize asked;
    QSize wanted;
    // The picture covers its place on the screen with pixels to spare (a
    // picture for printing, a thumbnail kept for larger cells): asked is at
    // least wanted, nothing is compared pixel for pixel.
    bool atLeast = false;
    QImage picture;
    QImage drawn;
    QPoint at;
};

// The review window on the screen, opening one file at a time.
struct Review
{
    Review()
    {
        lvtest::ClearDefaults();
        RegisterStorageClassDisk();
        FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
        FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 0);
        review.setMainWindowController(&main);
        review.window()->resize(640, 360);
        review.window()->show();
        QApplication::processEvents();
        managers.Script(Req::kRequestPreview, CheckeredResult());
        managers.Script(Req::kRequestDevelop, CheckeredResult());
    }
    ~Review() { lvtest::ClearDefaults(); }
    void Open(const std::string& path)
    {
        review.setThumbnailArray(lvtest::ItemsOf({path}));
        review.setCurrentIndex(0);
        Settle();
    }
    // Runs the opening's and the live update's timers to their end.
    void Settle()
    {
        for (int i = 0; i < 500 && (review.processCompleteTimer() || review.updateCompleteTimer() ||
                                    review.keepRetryTimer() || review.updateAgainTimer() || review.checkTimer() ||
                                    review.waitingUpdatingTimer());
             ++i)
            clock.Advance(0.01);
    }
    void ZoomTo(const std::u16string& title)
    {
        // The list shown holds the fit ratio while fitted.
        const auto& ratios =
            review.curZoomRatioArray().empty() ? review.baseZoomRatioArray() : review.curZoomRatioArray();
        review._zoomRatioBt->setValue(static_cast<int>(std::find(ratios.begin(), ratios.end(), title) - ratios.begin()));
        review.zoomRatioChanged(review._zoomRatioBt);
        Settle();
    }
    QSize LastDevelopment() const
    {
        for (auto it = managers.Snapshots().rbegin(); it != managers.Snapshots().rend(); ++it)
            if (it->type == Req::kRequestDevelop)
                return {it->outputSize.m_h, it->outputSize.m_v};
        return {};
    }
    // The shown picture, drawn where the view lays it out.
    Shown Drawn(const QImage& picture)
    {
        ReviewImageView& view = *review._imageView;
        Shown shown;
        shown.drawn = device_pixel_views_tests::Drawn(view);
        const FRectF drawn = view.currentLayout().drRect;
        shown.wanted = FDevicePixels::Size(QSizeF(drawn.width, drawn.height), kRatio);
        shown.picture = picture;
        shown.at = QPoint(FDevicePixels::Length(drawn.x, kRatio),
                          FDevicePixels::Length(view.height() - drawn.MaxY(), kRatio));
        return shown;
    }

    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    ReviewWindowController review;
};

Shown ReviewRawFitted()
{
    Review r;
    r.managers.Script(Req::kRequestProperties, Size(u"3000", u"2000"));
    r.Open(lvtest::Photo("fitted.k7r"));
    EXPECT_TRUE(r.review.isFit());
    // The picture for the fitted view, as the window's resize asks for it.
    r.review.updateCurrentImage();
    r.Settle();
    Shown shown = r.Drawn(r.review._imageView->image());
    shown.asked = r.LastDevelopment();
    // The preview before it was asked for in the same pixels.
    EXPECT_EQ(r.managers.Snapshots().at(1).type, Req::kRequestPreview);
    EXPECT_EQ(r.managers.Snapshots().at(1).outputSize, (FSize{shown.asked.width(), shown.asked.height()}));
    return shown;
}

Shown ReviewRawActualPixels()
{
    // At 100 % one image pixel is one pixel of the screen: 600 x 400
    // pixels take 300 x 200 points.
    Review r;
    r.managers.Script(Req::kRequestProperties, Size(u"600", u"400"));
    r.Open(lvtest::Photo("actual.k7r"));
    r.ZoomTo(u"100%");
    EXPECT_FLOAT_EQ(r.review.curZoomRatio(), 1.0f);
    EXPECT_DOUBLE_EQ(r.review._imageView->currentLayout().drRect.width, 300.0);
    Shown shown = r.Drawn(r.review._imageView->image());
    shown.asked = r.LastDevelopment();
    return shown;
}

Shown ReviewJpegActualPixels()
{
    lvtest::TempFolder folder;
    const std::string path = WriteJpeg(folder, "actual.jpg", 600, 400, [](int x, int y) {
        return thumbfixtures::Rgb{Checker(x, y, 0), Checker(x, y, 1), Checker(x, y, 2)};
    });
    Review r;
    r.managers.Script(Req::kRequestProperties, Size(u"600", u"400"));
    r.Open(path);
    r.ZoomTo(u"100%");
    const QImage& picture = r.review._imageView->jtPicture();
    Shown shown = r.Drawn(picture);
    shown.asked = picture.size();
    return shown;
}

Shown InformationPanel()
{
    lvtest::TempFolder folder;
    const std::string path = WriteJpeg(folder, "panel.jpg", 900, 600, [](int x, int y) {
        const bool dark = ((x / 9 + y / 9) & 1) != 0;
        return thumbfixtures::Rgb{static_cast<std::uint8_t>(dark ? 30 : 220), static_cast<std::uint8_t>(x * 255 / 900),
                                  static_cast<std::uint8_t>(y * 255 / 600)};
    });
    RegisterStorageClassDisk();
    ImageInfoPanelController panel;
    panel.window();
    // The preview's room: 150 x 108 points, 300 x 216 pixels.
    panel.ImageView->resize(162, 126);
    panel.setSelectedFilePath(std::vector<std::string>{path});
    Shown shown;
    // A copy: the panel's picture lies over the panel's own pixels.
    shown.picture = panel.thumbImageRep().copy();
    shown.asked = shown.picture.size();
    shown.wanted = QSize(300, 200);
    shown.drawn = Drawn(*panel.ImageView);
    const QRectF rect = panel.ImageView->imageRect();
    shown.at = QPoint(FDevicePixels::Length(rect.x(), kRatio), FDevicePixels::Length(rect.y(), kRatio));
    EXPECT_EQ(rect.size(), QSizeF(150, 100)) << "drawn at its size in points";
    return shown;
}

Shown SlideShow()
{
    auto state = std::make_shared<SlideViewState>();
    SlideWindowOpenGLView view(state);
    view.resize(200, 150);
    const QSize pixels = view.pixelSize();
    std::vector<std::uint8_t> bytes(std::size_t(pixels.width()) * pixels.height() * 3);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            for (int c = 0; c < 3; ++c)
                bytes[(std::size_t(y) * pixels.width() + x) * 3 + c] = Checker(x, y, c);
    const auto slide = FFilterImage::FromPixels8(pixels.width(), pixels.height(), 3, bytes.data(),
                                                 std::size_t(pixels.width()) * 3, FImagingColorSpace::SRGB());
    QImage picture(pixels, QImage::Format_RGB888);
    for (int y = 0; y < pixels.height(); ++y)
        std::copy_n(bytes.data() + std::size_t(y) * pixels.width() * 3, pixels.width() * 3, picture.scanLine(y));
    state->setShadingImage(slide);
    state->setMaskImage(slide);
    state->setBlankImage(slide);
    view.setupView();
    view.setTimer(nullptr);
    Shown shown;
    shown.asked = QSize(static_cast<int>(state->thumbnailWidth()), static_cast<int>(state->thumbnailHeight()));
    shown.wanted = QSize(400, 300);
    shown.picture = picture;
    shown.drawn = Drawn(view);
    return shown;
}

// The grid's picture for cells of `cell` points: the small one up to 160
// points (320 pixels), the large one above (384 points, 768 pixels), made
// at the grid's ratio.
Shown Grid(int cell)
{
    lvtest::TempFolder folder;
    const std::string path = folder.Path() + "/grid.jpg";
    lvtest::WriteFileBytes(path, thumbfixtures::MakeJpeg({}));
    QScrollArea area;
    auto* view = new ThumbnailView(&area);
    area.resize(900, 600);
    view->setPictureMakers([](NSThumbnailItem&) {}, [](NSThumbnailItem&) {});
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    item->setFileName(u"grid.jpg");
    item->setFileURl(convertPathToBrenikURLString(std::string_view(path)));
    view->SetThumbnailArray(
        std::make_shared<const ThumbnailView::ItemArray>(ThumbnailView::ItemArray{item}));
    view->ChangeThumbnailSize(cell);
    const double ratio = view->publishedGeometry().pixelRatio;
    EXPECT_EQ(ratio, kRatio);
    item->makeSmallThumbnail(ratio);
    const bool large = cell > static_cast<int>(NSThumbnailItem::kSmallPictureSide);
    if (large)
        item->makeLargeThumbnail(ratio);
    Drawn(*view);
    const ThumbRect T = item->mThumbnailDisps().thumbRect;
    const NSThumbnailItem::Picture picture = large ? item->largeThumbCGImage() : item->smallThumbCGImage();
    Shown shown;
    shown.atLeast = true;
    if (picture)
        shown.asked = QSize(static_cast<int>(picture->Columns()), static_cast<int>(picture->Rows()));
    shown.wanted = FDevicePixels::Size(QSizeF(T.width, T.height), kRatio);
    view->stopThumbnailThreads();
    return shown;
}

Shown PrintPreview()
{
    // A raw picture is developed at four pixels per point of its cell,
    // more than the screen's two: a cell of 180 x 120 points.
    const FSize size = PrintController::DevelopSize(FPrintSize{3000, 2000}, FPrintSize{180, 120});
    Shown shown;
    shown.atLeast = true;
    shown.asked = QSize(size.m_h, size.m_v);
    shown.wanted = FDevicePixels::Size(QSizeF(180, 120), kRatio);
    return shown;
}

struct SavingWindow : ImageSavingWindowController
{
    using ImageSavingWindowController::thumbnailPixels;
};

Shown SavingThumbnail()
{
    // The saving window's thumbnail of 160 points is asked for in 320
    // pixels (drawn a little larger, as at one pixel to a point).
    SavingWindow saving;
    saving.window();
    Shown shown;
    shown.atLeast = true;
    shown.asked = QSize(saving.thumbnailPixels(), saving.thumbnailPixels());
    shown.wanted = QSize(320, 320);
    return shown;
}

TEST(DevicePixelViewsAtRatio2, DISABLED_EachViewAsksForItsPhotoInDevicePixelsAndDrawsItPixelForPixel)
{
    ASSERT_EQ(qApp->devicePixelRatio(), kRatio) << "run with QT_SCALE_FACTOR=2";
    const struct
    {
        const char* view;
        std::function<Shown()> show;
    } rows[] = {
        {"review window, raw file, fitted", ReviewRawFitted},
        {"review window, raw file, 100 %", ReviewRawActualPixels},
        {"review window, JPEG file, 100 %", ReviewJpegActualPixels},
        {"information panel", InformationPanel},
        {"slide show", SlideShow},
        {"grid, cells of 150 points", [] { return Grid(150); }},
        {"grid, cells of 384 points", [] { return Grid(384); }},
        {"print preview", PrintPreview},
        {"saving window's thumbnail", SavingThumbnail},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.view);
        const Shown shown = row.show();
        if (shown.atLeast)
        {
            EXPECT_GE(shown.asked.width(), shown.wanted.width());
            EXPECT_GE(shown.asked.height(), shown.wanted.height());
            continue;
        }
        EXPECT_EQ(shown.asked.width(), shown.wanted.width());
        EXPECT_EQ(shown.asked.height(), shown.wanted.height());
        ASSERT_FALSE(shown.picture.isNull());
        EXPECT_EQ(shown.picture.width(), shown.wanted.width());
        EXPECT_EQ(shown.picture.height(), shown.wanted.height());
        EXPECT_EQ(Differences(shown.drawn, shown.at, shown.picture), 0)
            << "of " << shown.picture.width() * shown.picture.height() << " pixels";
    }
}

TEST(DevicePixelViews, OnAScreenOfTwoPixelsToAPointPhotosAreAskedForAndDrawnInItsPixels)
{
    const pid_t child = lvtest::StartChildTest("DevicePixelViewsAtRatio2.DISABLED_*", {{"QT_SCALE_FACTOR", "2"}});
    ASSERT_GT(child, 0);
    EXPECT_EQ(lvtest::WaitChild(child), 0) << "the views at two pixels to a point failed (their output is above)";
}
} // namespace device_pixel_views_tests
