// Where a controller's window opens when it is shown over another window:
// at the frame the user left it at, fitted into the screen, else centred
// over that window.
#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "FUserDefaults.h"
#include "FWindowController.h"
#include "FWindowPlacement.h"

namespace window_controller_tests
{
class PlainWindowController : public FWindowController
{
public:
    PlainWindowController() : FWindowController("PlainWindow") {}

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget;
        window->resize(200, 100);
        return window;
    }
};

TEST(FWindowController, AWindowOpensAtItsStoredFrameFittedIntoTheScreenElseCentredOverTheOneItIsShownOver)
{
    const std::string name = "WindowControllerTestPlacement";
    QWidget owner;
    owner.setGeometry(50, 50, 400, 300);
    owner.show();
    QCoreApplication::processEvents();
    const QRect area = FWindowPlacement::ScreenArea(&owner);
    ASSERT_FALSE(area.isEmpty());
    // The decorations the window will get: those of the shown owner.
    const QMargins m = FWindowPlacement::Decorations(&owner);
    const auto text = [](const QRect& r) { return QString::fromStdString(FWindowController::FrameText(r)).toStdU16String(); };
    struct Case
    {
        const char* what;
        std::u16string stored; // empty: none
        std::optional<QRect> opensAt; // none: centred over the owner
    };
    const Case cases[] = {
        {"nothing stored", u"", std::nullopt},
        {"a frame on the screen", text({area.left() + 20, area.top() + 60, 200, 100}),
         QRect(area.left() + 20, area.top() + 60, 200, 100)},
        {"a frame partly off the screen: moved inside it", text({area.right() - 99, area.bottom() - 49, 200, 100}),
         QRect(area.right() + 1 - m.right() - 200, area.bottom() + 1 - m.bottom() - 100, 200, 100)},
        {"a frame larger than the screen: shrunk to it", text({area.left() + 10, area.top() + 60, 2800, 1800}),
         QRect(area.topLeft() + QPoint(m.left(), m.top()), area.size().shrunkBy(m))},
        // The frame is not restored, so the window is placed as with none.
        {"a frame on a screen that is gone", u"9000 9000 200 100", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FUserDefaults::Standard().Remove(FWindowController::FrameKey(name));
        if (!c.stored.empty())
            FUserDefaults::Standard().SetText(FWindowController::FrameKey(name), c.stored);
        PlainWindowController controller;
        controller.setWindowFrameAutosaveName(name);
        controller.showWindowOver(&owner);
        const QRect shown = controller.window()->geometry();
        if (c.opensAt)
        {
            EXPECT_EQ(shown, *c.opensAt);
        }
        else
        {
            EXPECT_LE(std::abs(shown.center().x() - owner.geometry().center().x()), 1);
            EXPECT_LE(std::abs(shown.center().y() - owner.geometry().center().y()), 1);
        }
        controller.close();
    }
    FUserDefaults::Standard().Remove(FWindowController::FrameKey(name));
}
} // namespace window_controller_tests
