// Every window fits the screen it is shown on: moved inside it, shrunk to
// it as far as its layout allows, and its contents scrolling where its
// parts cannot shrink; bars of wrapping lines take the lines they need.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "FWindowFit.h"
#include "FWindowPlacement.h"
#include "FWrappingLayout.h"

namespace window_fit_tests
{
// The usable area of the tests' screen.
QRect Area()
{
    return FWindowPlacement::ScreenArea(nullptr);
}

class FWindowFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Area().isEmpty());
        FWindowFit::Install();
        // A shown window of the program: the decorations the others get.
        m_shown.setGeometry(Area().left() + 10, Area().top() + 10, 40, 30);
        m_shown.show();
        Settle();
        m_room = FWindowPlacement::Decorations(&m_shown);
    }
    void TearDown() override { FWindowFit::Uninstall(); }

    static void Settle()
    {
        for (int n = 0; n < 3; ++n)
            QCoreApplication::processEvents();
    }

    // The window's frame, with its decorations, lies on the screen.
    static ::testing::AssertionResult OnTheScreen(const QWidget& window)
    {
        const QRect outer = window.frameGeometry();
        if (Area().contains(outer))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the frame (" << outer.x() << ", " << outer.y() << ", "
                                             << outer.width() << " x " << outer.height() << ") leaves the screen ("
                                             << Area().width() << " x " << Area().height() << ")";
    }

    // The largest own area a window can have on the screen.
    QSize Room() const
    {
        return Area().size().shrunkBy(m_room);
    }

    QWidget m_shown;
    QMargins m_room;
};

TEST_F(FWindowFitTest, AWindowIsMovedInsideTheScreenAndShrunkToItAsItIsShown)
{
    struct Case
    {
        const char* what;
        QRect frame;
        QRect expected; // its own area once shown
    };
    const QRect a = Area();
    const QMargins m = m_room;
    const QRect atTheCorner(a.right() + 1 - m.right() - 300, a.bottom() + 1 - m.bottom() - 200, 300, 200);
    const Case cases[] = {
        {"inside: as it is", {a.left() + 40, a.top() + 80, 300, 200}, {a.left() + 40, a.top() + 80, 300, 200}},
        {"partly off the right and the bottom: moved in", {a.right() - 99, a.bottom() - 49, 300, 200}, atTheCorner},
        {"larger than the screen: shrunk to it", {a.left() + 40, a.top() + 80, 3000, 2000},
         {a.topLeft() + QPoint(m.left(), m.top()), Room()}},
        {"a frame on a screen that is gone: on this one", {a.left() + 9000, a.top() + 9000, 300, 200}, atTheCorner},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel("A window with a layout"));
        window.setGeometry(c.frame);
        window.show();
        Settle();
        EXPECT_EQ(window.geometry(), c.expected);
        EXPECT_TRUE(OnTheScreen(window));
        EXPECT_EQ(FWindowFit::ScrollingContents(&window), nullptr);
    }

    // A window the program did not place is left to the window manager
    // where it fits; where it does not, it only shrinks.
    QWidget unplaced;
    unplaced.resize(300, 200);
    unplaced.show();
    Settle();
    EXPECT_EQ(unplaced.size(), QSize(300, 200));
    EXPECT_FALSE(unplaced.testAttribute(Qt::WA_Moved));
    QWidget large;
    large.resize(3000, 2000);
    large.show();
    Settle();
    EXPECT_EQ(large.size(), Room());
    EXPECT_FALSE(large.testAttribute(Qt::WA_Moved));
}

TEST_F(FWindowFitTest, AWindowWhosePartsCannotShrinkScrollsItsContents)
{
    // A dialog of parts placed by hand, of a fixed size taller than the
    // screen, with a part it hides.
    const QRect a = Area();
    const QSize nib(a.width() / 2, a.height() + 300);
    QWidget window;
    window.setFixedSize(nib);
    auto* top = new QPushButton("Top", &window);
    top->setGeometry(10, 10, 80, 24);
    auto* foot = new QPushButton("Foot", &window);
    foot->setGeometry(10, nib.height() - 34, 80, 24);
    auto* hidden = new QLabel("Hidden", &window);
    hidden->setGeometry(100, 10, 80, 24);
    hidden->hide();
    foot->setFocus();
    window.move(a.topLeft() + QPoint(20, 40));
    window.show();
    Settle();

    EXPECT_TRUE(OnTheScreen(window));
    EXPECT_EQ(window.focusWidget(), foot) << "the part that had the keyboard keeps it";
    // As high as the screen, a scroll bar wider, and still of a fixed size.
    EXPECT_EQ(window.height(), Room().height());
    EXPECT_GT(window.width(), nib.width());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    QScrollArea* scroll = FWindowFit::ScrollingContents(&window);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->geometry(), window.rect());
    // The parts where they were, in contents of the window's former size;
    // the hidden one still hidden; the foot reached by scrolling.
    QWidget* contents = scroll->widget();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(top->parentWidget(), contents);
    EXPECT_EQ(top->geometry(), QRect(10, 10, 80, 24));
    EXPECT_EQ(foot->geometry(), QRect(10, nib.height() - 34, 80, 24));
    EXPECT_GE(contents->height(), nib.height());
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(foot->isVisibleTo(&window));
    EXPECT_FALSE(hidden->isVisibleTo(&window));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->ensureWidgetVisible(foot);
    EXPECT_TRUE(window.rect().contains(QRect(foot->mapTo(&window, QPoint(0, 0)), foot->size())));

    // Shown again it is not wrapped twice.
    window.hide();
    window.show();
    Settle();
    EXPECT_EQ(FWindowFit::ScrollingContents(&window), scroll);
    EXPECT_EQ(scroll->widget(), contents);
}

TEST_F(FWindowFitTest, AWindowWhoseLayoutNeedsMoreThanTheScreenScrollsItsContents)
{
    // A dialog whose laid-out parts need more height than the screen has,
    // with a line that wraps, a text that would rather be higher than it
    // must, and a row at its foot.
    const QRect a = Area();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tall = new QWidget;
    tall->setMinimumSize(200, a.height() + 200);
    column->addWidget(tall);
    auto* bar = new QWidget;
    auto* line = new FWrappingLayout(bar, 4);
    auto* item = new QWidget;
    item->setFixedSize(100, 20);
    line->addWidget(item);
    column->addWidget(bar);
    auto* text = new QTextEdit;
    column->addWidget(text);
    auto* foot = new QPushButton("Foot");
    column->addWidget(foot);
    window.move(a.topLeft() + QPoint(20, 40));
    window.show();
    Settle();

    EXPECT_TRUE(OnTheScreen(window));
    EXPECT_EQ(window.height(), Room().height());
    QScrollArea* scroll = FWindowFit::ScrollingContents(&window);
    ASSERT_NE(scroll, nullptr);
    // The layout went with the parts: the contents are laid out as the
    // window was, as high as they need, and scroll to the foot.
    QWidget* contents = scroll->widget();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->layout(), column);
    EXPECT_EQ(column->indexOf(tall), 0);
    EXPECT_EQ(column->indexOf(foot), 3);
    EXPECT_EQ(tall->parentWidget(), contents);
    EXPECT_GE(contents->height(), column->minimumSize().height());
    EXPECT_GE(tall->height(), a.height() + 200);
    EXPECT_GT(foot->y(), tall->geometry().bottom());
    EXPECT_GE(contents->width(), scroll->viewport()->width());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // At their least height: the text no higher than it must be.
    EXPECT_EQ(contents->height(), column->minimumHeightForWidth(contents->width()));
    EXPECT_LT(text->height(), text->sizeHint().height());
}

TEST_F(FWindowFitTest, AWindowCutAtItsFootByWrappedLinesTakesTheHeightTheyNeedAndWhereTheScreenIsTooLowTheWidth)
{
    // A bar of six items that wraps, in a window a third of the screen wide
    // and too low for its lines there.
    const QRect a = Area();
    struct Case
    {
        const char* what;
        int itemHeight;
        bool widened;
    };
    const Case cases[] = {
        {"the screen has room for the lines: as wide, higher", 60, false},
        {"the screen is too low for them: as wide as the screen, fewer lines", a.height() / 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* bar = new QWidget;
        auto* lines = new FWrappingLayout(bar, 4);
        for (int n = 0; n < 6; ++n)
        {
            auto* item = new QWidget;
            item->setFixedSize(a.width() / 5, c.itemHeight);
            lines->addWidget(item);
        }
        column->addWidget(bar);
        const int width = a.width() / 3;
        window.setGeometry(a.left() + 20, a.top() + 60, width, 100);
        ASSERT_LT(window.height(), column->totalHeightForWidth(window.width()));
        window.show();
        Settle();

        EXPECT_TRUE(OnTheScreen(window));
        EXPECT_EQ(window.width(), c.widened ? Room().width() : width);
        EXPECT_GE(window.height(), column->totalHeightForWidth(window.width())) << "nothing cut";
        EXPECT_EQ(FWindowFit::ScrollingContents(&window), nullptr);
    }
}

TEST(FWrappingLayout, ItemsStandOnOneLineWhereTheyFitElseWrapAndTheEndSideStandsRight)
{
    QWidget bar;
    auto* lines = new FWrappingLayout(&bar, 10);
    lines->setContentsMargins(5, 2, 5, 2);
    QWidget* items[3];
    for (QWidget*& item : items)
    {
        item = new QWidget;
        item->setFixedSize(100, 30);
    }
    items[1]->setFixedSize(100, 20);
    lines->addWidget(items[0]);
    lines->addWidget(items[1]);
    lines->addWidget(items[2], true);
    EXPECT_EQ(lines->sizeHint(), QSize(5 + 320 + 5, 2 + 30 + 2));
    EXPECT_EQ(lines->minimumSize(), QSize(5 + 100 + 5, 2 + 30 + 2));
    struct Case
    {
        const char* what;
        int width;
        int height;
        QPoint at[3];
    };
    const Case cases[] = {
        // One line; the lower item in the middle of it; the end side at the
        // right edge.
        {"wide", 500, 34, {{5, 2}, {115, 7}, {395, 2}}},
        {"just wide enough", 330, 34, {{5, 2}, {115, 7}, {225, 2}}},
        {"two lines", 300, 74, {{5, 2}, {115, 7}, {195, 42}}},
        {"a line each", 150, 2 + 30 + 10 + 20 + 10 + 30 + 2, {{5, 2}, {5, 42}, {45, 72}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines->heightForWidth(c.width), c.height);
        lines->setGeometry(QRect(0, 0, c.width, c.height));
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(items[n]->pos(), c.at[n]) << n;
    }

    // Lined up at the top instead.
    QWidget topBar;
    auto* atTop = new FWrappingLayout(&topBar, 10, true);
    auto* high = new QWidget;
    high->setFixedSize(100, 30);
    auto* low = new QWidget;
    low->setFixedSize(100, 20);
    atTop->addWidget(high);
    atTop->addWidget(low);
    atTop->setContentsMargins(0, 0, 0, 0);
    atTop->setGeometry(QRect(0, 0, 300, 30));
    EXPECT_EQ(low->pos(), QPoint(110, 0));
}
} // namespace window_fit_tests
