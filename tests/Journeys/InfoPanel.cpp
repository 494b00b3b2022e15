// Journey 6, the information panel: the Info button under the grid shows
// the panel with the selected file's facts, above the main window; selecting
// another file shows that one's; the button hides the panel again.
#include <QLabel>
#include <QWidget>

#include "Fixtures.h"
#include "ImageInfoPanelController.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace infopanel
{
std::string Folder(const std::string& home)
{
    return home + "/Pictures/Info";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    fixtures::WriteRaw(folder + "/DSC_0001.K7R");
    // Orientation 1 stores the picture as it is shown, so the size the panel must report is 160 x
    // 120, as Run expects.
    fixtures::WriteJpeg(folder + "/editor.jpg", 160, 120, 1, true);
    fixtures::ReturningUser(home, folder);
}

// Gives null until the controller, its panel controller and the loaded window all exist. It
// touches widgets, so call it on the main thread.
QWidget* Panel()
{
    MainWindowController* controller = ui::Controller();
    ImageInfoPanelController* panel = controller != nullptr ? controller->imageInfoPanelController() : nullptr;
    return panel != nullptr && panel->isWindowLoaded() ? panel->window() : nullptr;
}

// The panel's file facts: kind, pixel size and folder.
std::string Facts(Journey& journey)
{
    // The fields are read in one call, so they are not a mix of two selections. An empty text
    // means the panel is not ready, which keeps WaitForFacts waiting.
    return journey.Main([] {
        MainWindowController* controller = ui::Controller();
        ImageInfoPanelController* panel = controller != nullptr ? controller->imageInfoPanelController() : nullptr;
        if (panel == nullptr || panel->FileTypeTextField == nullptr)
            return std::string();
        return (panel->FileTypeTextField->text() + " | " + panel->ImageSizeTextField->text() + " | " +
                panel->FilePathTextField->text())
            .toStdString();
    });
}

// What keeps the panel from being seen whole on the screen: empty when the
// screen shows what the panel draws.
std::string PanelNotSeen(Journey& journey)
{
    // The place and the picture are taken together, so they match even if the panel moves later. A
    // hidden panel gives an empty rectangle, which is reported below.
    const auto [frame, drawn] = journey.Main([] {
        QWidget* panel = Panel();
        if (panel == nullptr || !panel->isVisible())
            return std::pair(QRect(), QImage());
        return std::pair(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()), panel->grab().toImage());
    });
    if (frame.isEmpty())
        return "the panel is not shown";
    // The panel's own drawing is compared with the real screen, so a panel covered by another
    // window is noticed. A difference below 6 is accepted as the same picture.
    const QImage seen = journey.Grab(frame);
    return screen::Difference(seen, drawn) < 6 ? std::string() : "the screen does not show the panel there";
}

// Both texts may stand anywhere in the facts, so a size can be given in part: "(320 x 240" leaves
// open what follows it.
void WaitForFacts(Journey& journey, const std::string& kind, const std::string& size)
{
    // Declared outside the test so that the reading that passed can be printed with the step.
    std::string facts;
    journey.UntilRight("the panel's facts of the " + kind + " file", [&] {
        facts = Facts(journey);
        if (facts.find(kind) == std::string::npos || facts.find(size) == std::string::npos)
            return "it says \"" + facts + "\"";
        return std::string();
    });
    journey.Step("the panel says: " + facts);
}

void Run(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "editor.jpg"});
    journey.Step("select the raw and click Info");
    mainwindow::ClickCell(journey, "DSC_0001.K7R");
    mainwindow::ClickButton(journey, "the Info button", mainwindow::InfoButton);
    journey.UntilRight("the information panel on the screen", [&] { return PanelNotSeen(journey); });
    WaitForFacts(journey, "K7R", "(320 x 240");

    journey.Step("select the JPEG: the panel follows, above the main window");
    mainwindow::ClickCell(journey, "editor.jpg");
    WaitForFacts(journey, "JPEG", "(160 x 120)");
    // The click on the cell went to the main window, so this checks that the panel has not ended
    // up behind it.
    journey.UntilRight("the information panel still on the screen", [&] { return PanelNotSeen(journey); });

    journey.Step("click Info again: the panel goes");
    // Taken before the click, because a hidden panel can no longer be asked for its place. Panel()
    // is not null here: the step before saw it visible.
    const auto [frame, drawn] = journey.Main([] {
        return std::pair(QRect(Panel()->mapToGlobal(QPoint(0, 0)), Panel()->size()), Panel()->grab().toImage());
    });
    mainwindow::ClickButton(journey, "the Info button", mainwindow::InfoButton);
    journey.Until("the panel hidden", [] { return Panel() == nullptr || !Panel()->isVisible(); });
    // The widget can be hidden before the screen is repainted, so the pixels are awaited too. The
    // bound of 20 lies well above the 6 that counts as seen.
    journey.UntilSeen("the main window where the panel was",
                      [&] { return screen::Difference(journey.Grab(frame), drawn) > 20; });
}
}

std::vector<Phase> InfoPanelPhases()
{
    return {{"info-panel", infopanel::Prepare, infopanel::Run}};
}
}  // namespace journey
