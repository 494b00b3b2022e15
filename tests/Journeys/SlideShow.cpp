// Journey 8, the slide show: Start covers the screen and plays the grid's
// pictures in a loop; Escape ends it, the main window is seen again, and nothing on
// the screen changes after that (no picture handed over, no transition
// started by a show that was told to stop).
#include <QCheckBox>
#include <QWidget>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace slideshow
{
// A show hands a picture over after its still phase and moves to the next
// in 2.5 s: watching the screen for 4 s after the end covers one of each.
constexpr double kWatchSeconds = 4.0;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Show";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        fixtures::WriteJpeg(folder + "/" + name, 160, 120, 1, false);
    fixtures::ReturningUser(home, folder);
}

void Run(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"a.jpg", "b.jpg", "c.jpg"});
    journey.Step("click Slide Show, then Start");
    mainwindow::ClickButton(journey, "the Slide Show button", mainwindow::SlideShowButton);
    // In a loop the show never ends by itself: only Escape ends it.
    const auto loop = [] {
        return ui::Find<QCheckBox>(ui::Window("SlideShowWindow"), [](QCheckBox* b) { return b->objectName() == "loopCheckBox"; });
    };
    if (!journey.Main([loop] { return loop() != nullptr && loop()->isChecked(); }))
        journey.ClickOn("the slide show's Loop box", loop);
    journey.Until("the Loop box checked", [loop] { return loop() != nullptr && loop()->isChecked(); });
    journey.ClickOn("the slide show's Start button", mainwindow::SlideShowStartButton);
    journey.Until("the slide window", mainwindow::SlideWindowShown);
    const QRect screenArea(0, 0, journey.Screen().Width(), journey.Screen().Height());
    journey.UntilSeen("a picture on the black screen", [&] {
        const QImage shot = journey.Grab(screenArea);
        const double black = screen::ShareDark(shot, 8);
        return black > 0.5 && black < 0.995;
    });

    journey.Step("press Escape: the show ends");
    journey.Key("Escape");
    journey.Until("the slide window gone", [] { return !mainwindow::SlideWindowShown(); });
    journey.UntilSeen("the main window on the screen again", [&] {
        return screen::ShareDark(journey.Grab(screenArea), 8) < 0.9;
    });

    journey.Step("nothing changes on the screen afterwards");
    // Once every paint the program had pending is done, the screen stays
    // as it is: everything right of the folder tree, which follows the
    // folders made and removed around the shown one (a picture handed over,
    // or a show's window, would cover the grid there).
    const QRect tree = mainwindow::TreeArea(journey);
    const QRect watched(tree.right() + 1, 0, screenArea.width() - tree.right() - 1, screenArea.height());
    const QImage settled = journey.UntilStill(watched);
    journey.WatchUnchanged(watched, settled, kWatchSeconds);
}
}

std::vector<Phase> SlideShowPhases()
{
    return {{"slide-show", slideshow::Prepare, slideshow::Run}};
}
}  // namespace journey
