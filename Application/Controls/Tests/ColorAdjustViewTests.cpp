// The colour-adjust wheel: plane points, gains and filter values, panning,
// the field and its shown window, the marker, and the mouse through a fake
// panel.
#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <string>
#include <vector>

#include "ColorAdjustGeometry.h"
#include "ColorAdjustView.h"
#include "ColorAdjustViewDelegate.h"
#include "ColorCompensation.h"
#include "ReviewImageViewDelegate.h"
#include "Support/WidgetTestSupport.h"

namespace
{
namespace geo = ColorAdjustGeometry;

FColorFloat FilterGains(int c, int m, int y)
{
    return CMYFilterToRGBGains(FColorInt{c, m, y});
}

TEST(ColorAdjustGeometry, PlanePointsRoundToFilterTriplesAndTheirTexts)
{
    struct Case
    {
        double X, Y;
        FColorInt filter;
        const char* text;
    };
    for (const Case c : {Case{0.5, 0.0, {0, 12, 29}, "12M+29Y"}, Case{-0.5, 0.0, {29, 12, 0}, "29C+12M"},
                         Case{0.0, 0.5, {0, 28, 0}, "28M"}, Case{0.0, -0.5, {23, 0, 23}, "23C+23Y"},
                         Case{2.0, 0.0, {0, 36, 156}, "36M+156Y"}, Case{0.0, 0.0, {0, 0, 0}, "0"}})
    {
        SCOPED_TRACE(std::to_string(c.X) + ", " + std::to_string(c.Y));
        const FColorInt filter = geo::QuantizedFilter(c.X, c.Y);
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(geo::CCText(CMYFilterToRGBGains(filter)), c.text);
    }
    // The raw gains of (0.5, 0) before rounding, and the gains stored for
    // its triple.
    const FColorFloat raw = geo::PointToRGB(0.5, 0.0);
    EXPECT_NEAR(raw.R, 0.98156, 5e-6);
    EXPECT_NEAR(raw.G, 0.74093, 5e-6);
    EXPECT_NEAR(raw.B, 0.50031, 5e-6);
    const FColorFloat stored = FilterGains(0, 12, 29);
    EXPECT_DOUBLE_EQ(stored.G, std::pow(10.0, -0.12));
    EXPECT_DOUBLE_EQ(stored.B, std::pow(10.0, -0.29));
    // Beyond 1.3028 from the centre the strength stays at its limit.
    EXPECT_EQ(geo::QuantizedFilter(1.31, 0.0), geo::QuantizedFilter(3.0, 0.0));
    EXPECT_NE(geo::QuantizedFilter(1.2, 0.0), geo::QuantizedFilter(3.0, 0.0));
}

TEST(ColorAdjustGeometry, GainsGoBackToTheirPlanePointUnusableGainsToTheCentre)
{
    const FPointF neutral = geo::ConvertRGB({1.0, 1.0, 1.0});
    EXPECT_EQ(neutral.x, 0.0);
    EXPECT_EQ(neutral.y, 0.0);
    for (const FColorFloat bad : {FColorFloat{0.0, 0.0, 0.0}, FColorFloat{-1.0, 0.5, 0.5},
                                  FColorFloat{1.0, NAN, 1.0}, FColorFloat{INFINITY, 1.0, 1.0}})
    {
        const FPointF p = geo::ConvertRGB(bad);
        EXPECT_EQ(p.x, 0.0);
        EXPECT_EQ(p.y, 0.0);
    }
    // Within the clamps the conversion inverts PointToRGB (the scale of the
    // gains does not matter).
    for (const FPointF p : {FPointF{0.3, 0.1}, FPointF{-0.2, 0.4}, FPointF{0.1, -0.6}})
    {
        const FColorFloat g = geo::PointToRGB(p.x, p.y);
        const FPointF back = geo::ConvertRGB(g / 2.0);
        EXPECT_NEAR(back.x, p.x, 1e-4);
        EXPECT_NEAR(back.y, p.y, 1e-4);
    }
}

TEST(ColorAdjustGeometry, TheWindowPansTowardTheChosenPixel)
{
    geo::Offset offset;
    std::vector<geo::Offset> steps;
    for (int i = 0; i < 4; ++i)
    {
        offset = geo::PanToward(offset, 99, 49, geo::kScale, 100, 100);
        steps.push_back(offset);
    }
    EXPECT_EQ(steps, (std::vector<geo::Offset>{{9, 0}, {16, 0}, {22, 0}, {27, 0}}));
    EXPECT_EQ(geo::PanToward({}, 57, 49, geo::kScale, 100, 100), geo::Offset{}) << "close to the centre: stays";
    // Toward the neutral point the offset moves to the target at once, not
    // halfway; outward it stops at half a unit (55 pixels) from the centre.
    EXPECT_EQ(geo::PanToward({27, 0}, 49, 49, geo::kScale, 100, 100), (geo::Offset{26, 0}));
    offset = {};
    for (int i = 0; i < 40; ++i)
        offset = geo::PanToward(offset, 99, 99, geo::kScale, 100, 100);
    EXPECT_LE(std::hypot(offset.x, offset.y), 55.0);
    EXPECT_GT(offset.x, 30);
    EXPECT_EQ(offset.x, offset.y);
    EXPECT_EQ(geo::OffsetForPoint({0.4965, -0.0024}, geo::kScale), (geo::Offset{27, 0}));
}

TEST(ColorAdjustGeometry, TheHitCircleAndWhereADragOutsideGoes)
{
    EXPECT_TRUE(geo::InCircle({50, 0}));
    EXPECT_TRUE(geo::InCircle({99.5, 50.5}));
    EXPECT_FALSE(geo::InCircle({2, 2}));
    const FPointF inside{60, 70};
    EXPECT_EQ(geo::InscribedPoint(inside).x, 60);
    EXPECT_EQ(geo::InscribedPoint(inside).y, 70);
    struct Case
    {
        FPointF outside, onCircle;
    };
    for (const Case c : {Case{{120, 50}, {100, 50}}, Case{{50, 130}, {50, 100}},
                         Case{{150, 150}, {50 + 50 / std::sqrt(2.0), 50 + 50 / std::sqrt(2.0)}}})
    {
        const FPointF p = geo::InscribedPoint(c.outside);
        EXPECT_NEAR(p.x, c.onCircle.x, 1e-9);
        EXPECT_NEAR(p.y, c.onCircle.y, 1e-9);
    }
}

TEST(ColorAdjustGeometry, TheFieldItsDotsAndTheRoundWindow)
{
    const int side = geo::FieldSide(100.0);
    ASSERT_EQ(side, 285);
    std::vector<std::uint8_t> field(static_cast<std::size_t>(side) * side * 4);
    geo::MakeField(field.data(), side, side, side * 4, geo::kScale);
    const auto at = [&](int x, int y) { return &field[(static_cast<std::size_t>(y) * side + x) * 4]; };
    // The neutral dot is drawn six times: white darkened by 2/3 six times.
    int white = 255;
    for (int i = 0; i < 6; ++i)
        white = white * 2 / 3;
    EXPECT_EQ(white, 22);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(142, 142)[i], white);
    EXPECT_EQ(at(142, 142)[3], 255);
    // Right of the centre warm (less blue), below it magenta (less green):
    // the plane's Y grows with the rows.
    EXPECT_GT(at(142 + 50, 141)[0], at(142 + 50, 141)[2] + 40);
    EXPECT_LT(at(141, 142 + 50)[1] + 40, at(141, 142 + 50)[0]);
    // The dot of (0, 0, 10) lies where the gains of that triple fall.
    const FPointF dot = geo::ConvertRGB(FilterGains(0, 0, 10));
    const int dx = static_cast<int>(std::trunc(geo::kScale * dot.x + 142 + 0.49));
    const int dy = static_cast<int>(std::trunc(geo::kScale * dot.y + 142 + 0.49));
    // Drawn in both rounds of dots: darkened twice, to about 4/9 of its
    // neighbour.
    EXPECT_NEAR(at(dx, dy)[0], at(dx - 1, dy)[0] * 4.0 / 9.0, 3.0);

    EXPECT_EQ(geo::WindowOrigin({}, side, side, 100, 100), (geo::Offset{93, 93}));
    EXPECT_EQ(geo::WindowOrigin({27, -3}, side, side, 100, 100), (geo::Offset{120, 90}));
    std::vector<std::uint8_t> window(100 * 100 * 4, 0x7f);
    geo::MakeWindow(field.data(), side, side, side * 4, {}, window.data(), 100, 100, 400);
    const auto win = [&](int x, int y) { return &window[(static_cast<std::size_t>(y) * 100 + x) * 4]; };
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}})
        EXPECT_EQ(win(x, y)[3], 0) << x << "," << y;
    // Inside the round shape it is the field from the origin on.
    EXPECT_EQ(std::vector<std::uint8_t>(win(49, 49), win(49, 49) + 4), std::vector<std::uint8_t>(at(142, 142), at(142, 142) + 4));
    EXPECT_EQ(win(10, 49)[0], at(103, 142)[0]);
}

TEST(ColorAdjustGeometry, TheMarkerStaysOnTheGainsOrIsLeftOut)
{
    const FRectF bounds{0, 0, 100, 100};
    const std::optional<FRectF> neutral = geo::MarkerRect({1, 1, 1}, {}, geo::kScale, 100, 100, bounds, 11, 11);
    ASSERT_TRUE(neutral.has_value());
    EXPECT_EQ(*neutral, (FRectF{44.5, 45.5, 11, 11}));
    // 12M+29Y with the window panned halfway toward it.
    const FColorFloat warm = FilterGains(0, 12, 29);
    const geo::Offset offset = geo::OffsetForPoint(geo::ConvertRGB(warm), geo::kScale);
    EXPECT_EQ(offset, (geo::Offset{27, 0}));
    const std::optional<FRectF> marker = geo::MarkerRect(warm, offset, geo::kScale, 100, 100, bounds, 11, 11);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, (FRectF{72.5, 45.5, 11, 11}));
    // A strong correction without the pan lies outside the window's circle.
    EXPECT_FALSE(geo::MarkerRect(geo::PointToRGB(1.3, 0.0), {}, geo::kScale, 100, 100, bounds, 11, 11).has_value());
}

// --- The widget ---

class FakeReview : public ReviewImageViewDelegate
{
public:
    bool safe = true;
    bool isGrayPointMode() override { return false; }
    void updateGrayPoint(FPointF) override {}
    bool isSafeSizeForAuto() override { return safe; }
    bool isMarked() override { return false; }
    bool isLocked() override { return false; }
    bool isK7RFile() override { return true; }
    void updateCurrentImage() override {}
    bool makeK7RLoupeImageRep(FRectF, FPointF) override { return false; }
};

class FakePanel : public ColorAdjustViewDelegate
{
public:
    FakeReview review;
    bool hasReview = true;
    std::vector<FColorFloat> clicks, drags;
    std::vector<std::string> texts;

    ReviewImageViewDelegate* getCurrentReviewWindowController() override { return hasReview ? &review : nullptr; }
    void updateReviewByNewColorAdjust(const FColorFloat& gains) override { clicks.push_back(gains); }
    void updateReviewByNewColorAdjustInDragging(const FColorFloat& gains) override { drags.push_back(gains); }
    void setColorAdjustText(const std::string& text) override { texts.push_back(text); }
};

struct WheelFixture
{
    FakePanel panel;
    ColorAdjustView view{nullptr, QRect(0, 0, 100, 100)};
    WheelFixture() { view.setDelegate(&panel); }

    // The widget point (y down) in the middle of window pixel (x, y).
    static QPointF Pixel(int x, int y) { return {x + 0.5, y + 0.5}; }
    geo::Offset Offset() const { return {view.centerX(), view.centerY()}; }
};

TEST(ColorAdjustView, AClickAndDragsPanTheWindowAndReportTheGains)
{
    WheelFixture f;
    lvtest::Press(f.view, WheelFixture::Pixel(99, 49));
    EXPECT_EQ(f.Offset(), (geo::Offset{9, 0}));
    ASSERT_EQ(f.panel.clicks.size(), 1u);
    EXPECT_EQ(f.panel.clicks[0], f.view.rgbGains());
    EXPECT_EQ(f.view.rgbGains(), CMYFilterToRGBGains(f.view.cmyFilter())) << "the gains of a filter triple";
    EXPECT_EQ(f.view.cmyFilter().R, 0);
    EXPECT_GT(f.view.cmyFilter().B, f.view.cmyFilter().G) << "right of the centre: warm";

    std::vector<geo::Offset> offsets;
    for (int i = 0; i < 3; ++i)
    {
        lvtest::Drag(f.view, WheelFixture::Pixel(99, 49));
        offsets.push_back(f.Offset());
    }
    EXPECT_EQ(offsets, (std::vector<geo::Offset>{{16, 0}, {22, 0}, {27, 0}}));
    ASSERT_EQ(f.panel.drags.size(), 3u);
    EXPECT_EQ(f.panel.drags.back(), f.view.rgbGains());
    EXPECT_EQ(f.panel.clicks.size(), 1u);
    lvtest::Release(f.view, WheelFixture::Pixel(99, 49));

    WheelFixture near;
    lvtest::Press(near.view, WheelFixture::Pixel(57, 49));
    EXPECT_EQ(near.Offset(), geo::Offset{});
    EXPECT_EQ(near.panel.clicks.size(), 1u);
}

TEST(ColorAdjustView, InputWithoutAUsableReviewWindowOrOutsideTheCircleSendsNothing)
{
    enum class Setup
    {
        NoReview,
        SmallPicture,
        OutsideTheCircle
    };
    for (const Setup setup : {Setup::NoReview, Setup::SmallPicture, Setup::OutsideTheCircle})
    {
        SCOPED_TRACE(static_cast<int>(setup));
        WheelFixture f;
        f.panel.hasReview = setup != Setup::NoReview;
        f.panel.review.safe = setup != Setup::SmallPicture;
        const int before = f.view.redrawRequests();
        lvtest::Press(f.view, setup == Setup::OutsideTheCircle ? WheelFixture::Pixel(2, 2) : WheelFixture::Pixel(99, 49));
        if (setup != Setup::OutsideTheCircle)
            lvtest::Drag(f.view, WheelFixture::Pixel(90, 30));
        EXPECT_TRUE(f.panel.clicks.empty());
        EXPECT_TRUE(f.panel.drags.empty());
        EXPECT_EQ(f.Offset(), geo::Offset{});
        EXPECT_EQ(f.view.cmyFilter(), (FColorInt{0, 0, 0}));
        EXPECT_EQ(f.view.redrawRequests(), before);
    }
}

TEST(ColorAdjustView, ADragOutsideTheCircleKeepsItsDirection)
{
    WheelFixture f;
    lvtest::Press(f.view, WheelFixture::Pixel(2, 2));
    EXPECT_TRUE(f.panel.clicks.empty()) << "outside: the click is refused";
    // Far right of the view, level with the centre: chosen on the circle's
    // right edge (window pixel 99, 49), so the hue is that of a point right
    // of the centre and the strength that of the full reach.
    lvtest::Drag(f.view, QPointF(400.0, 49.5));
    ASSERT_EQ(f.panel.drags.size(), 1u);
    const FColorInt filter = f.view.cmyFilter();
    EXPECT_EQ(filter.R, 0);
    EXPECT_GT(filter.B, filter.G);
    EXPECT_EQ(filter, geo::QuantizedFilter(geo::ConvertWndCoordToScaledFloat(99, geo::kScale, 0, 100),
                                           geo::ConvertWndCoordToScaledFloat(49, geo::kScale, 0, 100)));
}

TEST(ColorAdjustView, GainsFromThePanelMoveTheWheelAndRedrawOnlyForANewTriple)
{
    WheelFixture f;
    const FColorFloat warm = FilterGains(0, 12, 29);
    f.view.updateFromRGBGains(warm);
    EXPECT_EQ(f.view.cmyFilter(), (FColorInt{0, 12, 29}));
    EXPECT_EQ(f.view.rgbGains(), warm);
    EXPECT_EQ(f.Offset(), (geo::Offset{27, 0}));
    EXPECT_EQ(f.view.redrawRequests(), 1);

    // Gains that round to the same triple: no redraw, the stored gains stay
    // those of the triple, but the pan offset is set again.
    f.view.setCenterX(0, 0);
    ASSERT_NE(f.Offset(), (geo::Offset{27, 0}));
    const FColorFloat near{0.999, warm.G * 0.999, warm.B * 1.001};
    ASSERT_EQ(RGBGainsToCMYFilter(near), (FColorInt{0, 12, 29}));
    f.view.updateFromRGBGains(near);
    EXPECT_EQ(f.view.rgbGains(), warm);
    EXPECT_EQ(f.view.redrawRequests(), 1);
    EXPECT_EQ(f.Offset(), (geo::Offset{27, 0}));

    // Neutral gains, and gains that cannot be used, put the wheel at the centre.
    f.view.updateFromRGBGains({0.0, 0.0, 0.0});
    EXPECT_EQ(f.view.cmyFilter(), (FColorInt{0, 0, 0}));
    EXPECT_EQ(f.view.rgbGains(), (FColorFloat{1.0, 1.0, 1.0}));
    EXPECT_EQ(f.Offset(), geo::Offset{});
    EXPECT_EQ(f.view.redrawRequests(), 2);
    // reset redraws even at the centre.
    f.view.reset();
    EXPECT_EQ(f.view.redrawRequests(), 3);
}

TEST(ColorAdjustView, EveryDrawingShowsTheWindowAndHandsThePanelTheText)
{
    WheelFixture f;
    const QImage first = lvtest::Render(f.view);
    ASSERT_EQ(f.panel.texts, std::vector<std::string>{"0"});
    EXPECT_EQ(f.view.bigImage().size(), QSize(285, 285));
    EXPECT_EQ(f.view.image().size(), QSize(100, 100));
    EXPECT_EQ(qAlpha(f.view.image().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(first.pixel(1, 1)), 0) << "outside the round field nothing is drawn";
    EXPECT_EQ(qAlpha(first.pixel(50, 20)), 255);

    f.view.updateFromRGBGains(FilterGains(0, 12, 29));
    const QImage second = lvtest::Render(f.view);
    EXPECT_EQ(f.panel.texts.back(), "12M+29Y");
    EXPECT_EQ(f.panel.texts.size(), 2u);
    // The marker's dark edge around (78, 49) (rows from the top).
    int dark = 0;
    for (int y = 44; y < 55; ++y)
        for (int x = 72; x < 84; ++x)
        {
            const QColor c = second.pixelColor(x, y);
            dark += c.red() < 90 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(dark, 10);
}

TEST(ColorAdjustView, TakesTheFirstClickAndKeepsPressesFromTheWindow)
{
    WheelFixture f;
    EXPECT_TRUE(f.view.acceptsFirstMouse());
    EXPECT_FALSE(f.view.mouseDownCanMoveWindow());
    QWidget window;
    f.view.setParent(&window);
    const QPointF at = WheelFixture::Pixel(60, 60);
    QMouseEvent press(QEvent::MouseButtonPress, at, f.view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.ignore();
    QApplication::sendEvent(&f.view, &press);
    EXPECT_TRUE(press.isAccepted());
    f.view.setParent(nullptr);
}
}
