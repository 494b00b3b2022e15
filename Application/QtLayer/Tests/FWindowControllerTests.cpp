// Where a controller's window opens when it is shown over another window:
// at the frame the user left it at, else centred over that window.
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FUserDefaults.h"
#include "FWindowController.h"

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

TEST(FWindowController, AWindowOpensAtItsStoredFrameElseCentredOverTheOneItIsShownOver)
{
    const std::string name = "WindowControllerTestPlacement";
    QWidget owner;
    owner.setGeometry(50, 50, 400, 300);
    owner.show();
    struct Case
    {
        const char* what;
        const char16_t* stored; // null: none
        bool opensAtStored;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, false},
        {"a frame on the screen", u"20 30 200 100", true},
        // The frame is not restored, so the window is placed as with none.
        {"a frame on a screen that is gone", u"9000 9000 200 100", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FUserDefaults::Standard().Remove(FWindowController::FrameKey(name));
        if (c.stored != nullptr)
            FUserDefaults::Standard().SetText(FWindowController::FrameKey(name), c.stored);
        PlainWindowController controller;
        controller.setWindowFrameAutosaveName(name);
        controller.showWindowOver(&owner);
        const QRect shown = controller.window()->geometry();
        if (c.opensAtStored)
        {
            EXPECT_EQ(shown, QRect(20, 30, 200, 100));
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
