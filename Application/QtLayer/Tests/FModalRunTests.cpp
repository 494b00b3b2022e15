#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "FModalRun.h"
#include "Support/WidgetTestSupport.h"

namespace
{
struct SheetCase
{
    const char* what;
    QRect parentInside;
    QSize sheet;
    QRect available;
    QPoint expected;
};

TEST(FModalRun, SheetPositionCentresUnderTheTitleAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const SheetCase cases[] = {
        {"narrower sheet centred across the window", QRect(100, 50, 800, 600), QSize(400, 300), screen, QPoint(300, 50)},
        {"wider sheet at the left edge moves right", QRect(0, 20, 800, 600), QSize(1000, 500), screen, QPoint(0, 20)},
        {"wider sheet at the right edge moves left", QRect(600, 20, 680, 600), QSize(900, 500), screen, QPoint(380, 20)},
        {"taller sheet low on the screen moves up", QRect(100, 900, 800, 100), QSize(400, 500), screen, QPoint(300, 524)},
        {"sheet larger than the screen keeps its corner on it", QRect(10, 10, 400, 300), QSize(2000, 1500), screen,
         QPoint(0, 0)},
        {"screen not at the origin", QRect(1300, 10, 200, 200), QSize(600, 300), QRect(1280, 0, 1920, 1080),
         QPoint(1280, 10)},
    };
    for (const SheetCase& c : cases)
        EXPECT_EQ(FModalRun::SheetPosition(c.parentInside, c.sheet, c.available), c.expected) << c.what;
}

// A sheet wider than a window at the screen's corner opens wholly on the
// screen (it opened centred on the window, partly past the screen's left edge).
TEST(FModalRun, AWideSheetOverAWindowAtTheCornerOpensOnTheScreen)
{
    // The sheet's own run, whatever responder an earlier test left.
    const lvtest::ModalResponder none(nullptr);
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    window.show();
    auto* sheet = new QDialog(&window);
    sheet->setMinimumSize(700, 200);
    int answer = -2;
    FModalRun::RunSheet(sheet, [&answer](int code) { answer = code; });
    ASSERT_TRUE(sheet->isVisible());
    const QRect available = window.screen()->availableGeometry();
    EXPECT_GE(sheet->geometry().left(), available.left());
    EXPECT_GE(sheet->geometry().top(), available.top());
    EXPECT_GE(sheet->width(), 700);
    sheet->done(QDialog::Accepted);
    EXPECT_EQ(answer, QDialog::Accepted);
}
}

// A dialog made without a parent (an alert, a small window of the program's)
// belongs for its run to the window the user works in: its transient parent
// is that window, which the window manager keeps it above. A dialog that has
// a parent keeps it.
TEST(FModalRun, AParentlessDialogRunsAsAWindowOfTheActiveWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    const QWindow* transient = nullptr;
    QWidget* parent = &window;
    const lvtest::ModalResponder responder([&](QDialog& dialog) {
        transient = dialog.windowHandle() != nullptr ? dialog.windowHandle()->transientParent() : nullptr;
        parent = dialog.parentWidget();
        return 1;
    });
    QDialog alert;
    EXPECT_EQ(FModalRun::Run(alert), 1);
    EXPECT_EQ(transient, window.windowHandle());
    EXPECT_EQ(parent, nullptr) << "the dialog stays its own caller's";
    window.hide();
}
