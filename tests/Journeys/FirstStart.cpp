// Journey 1, the first start: the terms of use come first; declining them
// ends the program and leaves no user defaults behind; on the next start,
// accepting them shows the main window, with the user's pictures folder in
// its grid, and keeps the acceptance.
#include <QPlainTextEdit>
#include <QWidget>

#include <fstream>
#include <string>

#include "Fixtures.h"
#include "FUserDefaults.h"
#include "Journey.h"
#include "LicenseAgreeFirstBootWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace firststart
{
// The terms' window on the screen: its text on a white page over the
// window's grey.
void TermsAreShown(Journey& journey)
{
    journey.Step("the terms of use are shown");
    journey.Until("the terms' window", [] { return ui::Window("LicenseAgreeFirstBoot") != nullptr; });
    const auto [frame, page, text] = journey.Main([] {
        QWidget* window = ui::Window("LicenseAgreeFirstBoot");
        auto* view = ui::Find<QPlainTextEdit>(window);
        const QRect viewport = view != nullptr ? view->viewport()->rect() : QRect();
        return std::tuple(window->frameGeometry(),
                          view != nullptr ? QRect(view->viewport()->mapToGlobal(viewport.topLeft()), viewport.size())
                                          : QRect(),
                          view != nullptr ? view->toPlainText() : QString());
    });
    journey.Check(text.trimmed().size() > 100, "the terms' text is there (" + std::to_string(text.size()) + " characters)");
    journey.Check(!page.isEmpty(), "the terms have a page");
    // Drawn: mostly white page (black text covers some), grey frame. The
    // X server maps a window a little after Qt shows it, and a busy machine
    // draws it later still: until then the screen shows what was there.
    journey.UntilRight("the terms' window drawn", [&journey, page = page, frame = frame]() -> std::string {
        const QImage shot = journey.Grab(page);
        if (screen::ShareNear(shot, QColor(255, 255, 255), 8) <= 0.5)
            return "the page of the terms is not white on the screen";
        if (screen::ShareDark(shot, 100) <= 0.002)
            return "the terms' text is not drawn on its page";
        const QImage corner = journey.Grab(QRect(frame.topLeft() + QPoint(2, 2), QSize(8, 8)));
        if (screen::ShareNear(corner, QColor(237, 237, 237), 4) <= 0.9)
            return "the terms' window is not drawn in its grey";
        return {};
    });
}

void Declined(Journey& journey)
{
    TermsAreShown(journey);
    journey.Step("click \"I Do Not Agree\"");
    journey.ClickOn("the terms' decline button",
                    [] { return ui::Button(ui::Window("LicenseAgreeFirstBoot"), ui::Text("LicenseAgreeNoButton")); });
    journey.Step("the program ends");
    journey.Check(journey.WaitForProgramEnd() == 0, "the program ends with status 0");
    journey.Step("no user defaults are left");
    const FUserDefaults defaults(journey.Path("config/LumiVane"));
    journey.Check(defaults.Keys().empty(), "the user defaults hold no key");
}

void Accepted(Journey& journey)
{
    TermsAreShown(journey);
    journey.Step("click \"I Agree\"");
    journey.ClickOn("the terms' accept button",
                    [] { return ui::Button(ui::Window("LicenseAgreeFirstBoot"), ui::Text("LicenseAgreeYesButton")); });
    journey.Step("the main window is shown");
    journey.Until("the main window", [] { return ui::Window("MainWindow") != nullptr; });
    journey.Until("the terms' window gone", [] { return ui::Window("LicenseAgreeFirstBoot") == nullptr; });
    const QRect grid = journey.Main([] {
        QWidget* pane = ui::Find<QWidget>(ui::Window("MainWindow"),
                                          [](QWidget* w) { return w->objectName() == "ThumbnailPane"; });
        return pane != nullptr ? QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()) : QRect();
    });
    journey.Check(!grid.isEmpty(), "the main window has its grid");
    journey.Step("the grid shows the user's pictures folder");
    mainwindow::WaitForCells(journey, {"first.jpg"});
    journey.UntilRight("the picture of first.jpg, upright", [&] {
        const mainwindow::Cell cell = mainwindow::CellNamed(journey, "first.jpg");
        return cell.picture.isEmpty() ? std::string("no picture") : mainwindow::UprightProblem(journey.Grab(cell.picture));
    });
    journey.Step("the acceptance is kept");
    const FUserDefaults defaults(journey.Path("config/LumiVane"));
    journey.Check(defaults.GetText("LicenseAgreeChecked") == u"CHECKED", "the user defaults keep the acceptance");
}
}

std::vector<Phase> FirstStartPhases()
{
    return {
        {"first-start-declined", [](const std::string&) {}, firststart::Declined},
        // The helper's automatic launch is off, so that no helper outlives the run.
        {"first-start-accepted",
         [](const std::string& home) {
             fixtures::AutoLaunchOff(home);
             // The desktop names the pictures folder; no folder was chosen before.
             fixtures::WriteJpeg(fixtures::Folder(home + "/Photos") + "/first.jpg", 160, 120, 1, true);
             std::ofstream(home + "/config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Photos\"\n";
         },
         firststart::Accepted},
    };
}
}  // namespace journey
