// Journey 11, windows where a user finds them and the keyboard where a user
// looks for it: the grid's sizes by their keys; review windows opened by
// Return, each one cascaded from the one in front; the adjustment panel
// beside the front review window and owned by it; Tab from the picture to
// the panel's buttons; Ctrl+W; the save sheet taking its first click after
// a typed folder; the saving and slide show windows over the main window.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <cmath>

#include "CorrectionSlider.h"
#include "EditPanelController.h"
#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "ReviewSteps.h"
#include "ReviewWindowController.h"
#include "ThumbnailView.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace placement
{
const std::vector<QString> kPictures = {"a.jpg", "b.jpg", "c.jpg"};

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Places";
}

void PreparePictures(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (const QString& name : kPictures)
        fixtures::WriteJpeg(folder + "/" + name.toStdString(), 320, 240, 1, true);
    fixtures::ReturningUser(home, folder);
}

// The same, with the main window in the screen's top-left corner and the
// review window's last frame below it, so that the grid stays in sight
// beside the review windows and the panel has room right of them.
void PrepareReviews(const std::string& home)
{
    PreparePictures(home);
    fixtures::SetWindowFrame(home, "MainWindow", QRect(0, 0, 640, 400));
    fixtures::SetReviewWindowFrame(home, QRect(180, 430, 540, 460));
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// --- The grid's sizes ---

// What is wrong with the cells on the screen: each cell `side` wide, each
// visible picture drawn upright across its cell's picture area.
std::string SizeProblems(Journey& journey, int side)
{
    const QRect grid = mainwindow::GridArea(journey);
    std::string problems;
    for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
    {
        if (cell.cell.width() != side)
            problems += " " + cell.name.toStdString() + " is " + std::to_string(cell.cell.width()) + " wide;";
        else if (cell.picture.isEmpty())
            problems += " " + cell.name.toStdString() + " has no picture;";
        else if (grid.contains(cell.picture))
            if (const std::string upright = mainwindow::UprightProblem(journey.Grab(cell.picture)); !upright.empty())
                problems += " " + cell.name.toStdString() + " at " + Text(cell.picture) + ": " + upright + ";";
    }
    return problems;
}

void RunGridSizes(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, kPictures);
    mainwindow::ClickCell(journey, "a.jpg");

    // Ctrl+1: the smallest cells, the folder in one row; Ctrl+2 right
    // after: cells of the middle size, drawn so at once.
    const struct
    {
        const char* keys;
        int side;
    } steps[] = {{"ctrl+1", 120}, {"ctrl+2", 290}, {"ctrl+1", 120}, {"ctrl+2", 290}};
    for (const auto& step : steps)
    {
        journey.Step(std::string(step.keys) + ": cells " + std::to_string(step.side) + " wide on the screen");
        journey.Key(step.keys);
        journey.UntilRight("the cells " + std::to_string(step.side) + " wide, their pictures drawn",
                           [&] { return SizeProblems(journey, step.side); }, 15);
    }
}

// --- Review windows, the panel and the keyboard ---

QWidget* PanelWindow()
{
    EditPanelController* panel = review::Panel();
    return panel != nullptr && panel->isWindowLoaded() ? panel->window() : nullptr;
}

// The shown review windows, front first, with their X windows.
struct ReviewWindows
{
    std::vector<QRect> frames;
    std::vector<unsigned long> ids;
    std::vector<QString> titles;
};

ReviewWindows Reviews(Journey& journey)
{
    return journey.Main([] {
        ReviewWindows shown;
        MainWindowController* controller = ui::Controller();
        const auto reviews = controller != nullptr ? controller->reviewWindows().getReviewWindowControllers() : std::nullopt;
        if (reviews)
            for (ReviewWindowController* review : *reviews)
                if (review->isWindowLoaded() && review->window()->isVisible())
                {
                    shown.frames.push_back(review->window()->geometry());
                    shown.ids.push_back(Journey::TopWindow(review->window()));
                    shown.titles.push_back(review->window()->windowTitle());
                }
        return shown;
    });
}

// What is wrong with the panel's place: beside `owner` (the review window
// whose X window is `ownerId`), wholly on the screen, belonging to it, and
// off the grid.
std::string PanelProblems(Journey& journey, const QRect& owner, unsigned long ownerId)
{
    struct Seen
    {
        QRect panel, grid;
        unsigned long id = 0;
        bool visible = false;
    };
    const Seen seen = journey.Main([] {
        Seen s;
        if (QWidget* panel = PanelWindow(); panel != nullptr && panel->isVisible())
        {
            s.visible = true;
            s.panel = panel->geometry();
            s.id = Journey::TopWindow(panel);
        }
        return s;
    });
    if (!seen.visible)
        return "the panel is not shown";
    const QRect grid = mainwindow::GridArea(journey);
    const QRect screen(0, 0, journey.Screen().Width(), journey.Screen().Height());
    std::string problems;
    if (seen.panel.intersects(owner))
        problems += " it covers its review window (" + Text(seen.panel) + " over " + Text(owner) + ");";
    if (seen.panel.left() <= owner.right() && seen.panel.right() >= owner.left())
        problems += " it is not beside its review window;";
    if (!screen.contains(seen.panel))
        problems += " it leaves the screen (" + Text(seen.panel) + ");";
    if (seen.panel.intersects(grid))
        problems += " it covers the grid (" + Text(seen.panel) + " over " + Text(grid) + ");";
    if (journey.Screen().TransientFor(seen.id) != ownerId)
        problems += " it does not belong to the front review window;";
    if (journey.Screen().TopWindowAt(seen.panel.center().x(), seen.panel.center().y()) != seen.id)
        problems += " the screen does not show it;";
    return problems;
}

void RunReviewWindows(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, kPictures);

    journey.Step("the smallest cells, all in sight");
    mainwindow::ClickCell(journey, "a.jpg");
    journey.Key("ctrl+1");
    journey.UntilRight("the cells 120 wide", [&] { return SizeProblems(journey, 120); });

    journey.Step("a.jpg selected, Return: a review window shows it");
    mainwindow::ClickCell(journey, "a.jpg");
    journey.Key("Return");
    review::WaitForDeveloped(journey, "a.jpg");
    ReviewWindows reviews = Reviews(journey);
    journey.Check(reviews.frames.size() == 1, "one review window is open");
    const QRect first = reviews.frames[0];
    const unsigned long firstId = reviews.ids[0];

    journey.Step("the panel beside the review window, belonging to it");
    journey.UntilRight("the panel's place", [&] { return PanelProblems(journey, first, firstId); });

    journey.Step("the picture has the keyboard and shows a ring");
    journey.ClickIn(firstId, review::PictureMiddle(journey).center());
    const QRect area = journey.Main([] {
        QScrollArea* scroll = review::PictureArea();
        return scroll != nullptr && scroll->hasFocus() ? QRect(scroll->mapToGlobal(QPoint(0, 0)), scroll->size())
                                                       : QRect();
    });
    journey.Check(!area.isEmpty(), "the picture area has the keyboard");
    const QColor ring = journey.Main([] { return QApplication::palette().color(QPalette::Highlight); });
    journey.UntilRight("a ring round the picture", [&] {
        const QImage top = journey.Grab(QRect(area.left() + area.width() / 4, area.top(), area.width() / 2, 2));
        for (int x = 0; x < top.width(); x += 7)
            if (QColor(top.pixel(x, 1)) != ring)
                return "the top edge is " + QColor(top.pixel(x, 1)).name().toStdString() + ", not " +
                       ring.name().toStdString();
        return std::string();
    });

    journey.Step("Tab: the panel has the keyboard; Tab on to Exposure +, Space");
    journey.Key("Tab");
    journey.Until("the panel active, one of its controls focused", [] {
        QWidget* panel = PanelWindow();
        return panel != nullptr && QApplication::activeWindow() == panel && panel->isAncestorOf(QApplication::focusWidget());
    });
    auto exposurePlus = [] {
        EditPanelController* panel = review::Panel();
        return panel != nullptr ? static_cast<QWidget*>(panel->mExposureIncButton) : nullptr;
    };
    // Each Tab is awaited before the next: the X server hands a key over a
    // little later, and a check made at once pressed again and passed the
    // button on a loaded machine.
    for (int press = 0; press < 12 && !journey.Main([&] { return QApplication::focusWidget() == exposurePlus(); });
         ++press)
    {
        QWidget* const before = journey.Main([] { return QApplication::focusWidget(); });
        journey.Key("Tab");
        journey.Until("the keyboard moves on by Tab",
                      [before] { return QApplication::focusWidget() != before; });
    }
    journey.Check(journey.Main([&] { return QApplication::focusWidget() == exposurePlus(); }),
                  "Tab reaches the panel's Exposure + button");
    journey.Key("space");
    journey.Until("Exposure raised by the keyboard", [] {
        EditPanelController* panel = review::Panel();
        return panel != nullptr && panel->mExposureSlider->doubleValue() > 0.0;
    });

    journey.Step("b.jpg in a new window: cascaded from the first, the panel handed to it");
    mainwindow::ClickCell(journey, "b.jpg");
    journey.Key("ctrl+shift+o");
    review::WaitForDeveloped(journey, "b.jpg");
    reviews = Reviews(journey);
    journey.Check(reviews.frames.size() == 2, "two review windows are open");
    const QRect second = reviews.frames[0];
    const unsigned long secondId = reviews.ids[0];
    const QPoint step = second.topLeft() - first.topLeft();
    journey.Check(step.x() == step.y() && step.x() >= 10 && step.x() <= 60,
                  "the second window lies a title bar's height right of and below the first: " + Text(first) +
                      " then " + Text(second));
    journey.Check(second.size() == first.size(), "the second window has the first one's size");
    journey.UntilRight("the panel beside the second window",
                       [&] { return PanelProblems(journey, second, secondId); });

    journey.Step("a click in the first window hands it the panel");
    // (On the strip of it the second window leaves in sight.)
    journey.ClickIn(firstId, first.topLeft() + QPoint(first.width() / 2, step.y() / 2));
    journey.UntilRight("the panel beside the first window", [&] { return PanelProblems(journey, first, firstId); });

    journey.Step("Ctrl+W closes the first window; the panel goes to the second");
    journey.Key("ctrl+w");
    journey.Until("one review window left", [] {
        int shown = 0;
        for (QWidget* window : ui::Windows())
            shown += window->objectName() == "ReviewWindow" ? 1 : 0;
        return shown == 1;
    });
    journey.UntilRight("the panel beside the second window", [&] { return PanelProblems(journey, second, secondId); });
}

// --- The save sheet and the windows over the main window ---

std::string OutFolder(const std::string& home)
{
    return home + "/Pictures/Out";
}

std::string RawFolder(const std::string& home)
{
    return home + "/Pictures/Raws";
}

void PrepareSaving(const std::string& home)
{
    const std::string folder = fixtures::Folder(RawFolder(home));
    fixtures::WriteRaw(folder + "/DSC_0001.K7R");
    fixtures::WriteRaw(folder + "/DSC_0002.K7R");
    fixtures::Folder(OutFolder(home));
    fixtures::ReturningUser(home, folder);
}

// What is wrong with a window shown at `shown` over the main window.
std::string CentredProblem(Journey& journey, const QRect& shown)
{
    const QRect main = journey.Main([] { return ui::Window("MainWindow")->geometry(); });
    const QPoint off = shown.center() - main.center();
    // (The rule centres the whole frame, title bar included.)
    if (std::abs(off.x()) > 2 || off.y() < 0 || off.y() > 40)
        return "it is at " + Text(shown) + ", the main window at " + Text(main);
    return {};
}

void RunSaving(Journey& journey)
{
    const std::string out = OutFolder(journey.Home());
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "DSC_0002.K7R"});

    journey.Step("Save…: the sheet is titled as its command");
    mainwindow::ClickButton(journey, "the Save button", mainwindow::SaveButton);
    journey.Until("the save sheet", [] { return mainwindow::SavePanel() != nullptr; });
    const QString title = journey.Main([] { return mainwindow::SavePanel()->windowTitle(); });
    const QString command = journey.Main([] { return ui::Text("MainMenu_Save"); });
    journey.Check(!title.isEmpty() && command.startsWith(title) && title.size() + 3 >= command.size(),
                  "the sheet is titled \"" + title.toStdString() + "\", not as its command");

    journey.Step("type the folder, one click on Save");
    journey.ClickOn("the sheet's name field", [] {
        return ui::Find<QLineEdit>(mainwindow::SavePanel(), [](QLineEdit* e) { return e->objectName() == "fileNameEdit"; });
    });
    journey.Key("ctrl+a");
    journey.Type(out);
    // As a user looks at what was typed before clicking.
    journey.Pause(1.0);
    journey.WatchShown("ImageSavingWindow", [](QWidget* window) { return window->geometry(); });
    journey.ClickOn("the sheet's Save button", [] { return ui::Button(mainwindow::SavePanel(), ui::Text("SaveButton")); });
    journey.Until("the sheet closed by that one click", [] { return mainwindow::SavePanel() == nullptr; }, 5);

    journey.Step("the saving window over the main window; the files saved");
    const QRect saving = journey.ShownPart();
    const std::string savingProblem = CentredProblem(journey, saving);
    journey.Check(savingProblem.empty(), "the saving window is not over the main window: " + savingProblem);
    journey.UntilRight("two JPEGs in the chosen folder", [&] {
        std::string missing;
        for (const char* name : {"/DSC_0001.jpg", "/DSC_0002.jpg"})
            if (!fixtures::Exists(out + name))
                missing += std::string(" ") + name;
        return missing;
    }, 90);

    journey.Step("Slide Show: its window over the main window");
    journey.Until("the saving window gone", [] { return ui::Window("ImageSavingWindow") == nullptr; }, 60);
    journey.WatchShown("SlideShowWindow", [](QWidget* window) { return window->geometry(); });
    mainwindow::ClickButton(journey, "the Slide Show button", mainwindow::SlideShowButton);
    const QRect slideShow = journey.ShownPart();
    const std::string slideShowProblem = CentredProblem(journey, slideShow);
    journey.Check(slideShowProblem.empty(), "the slide show window is not over the main window: " + slideShowProblem);
}
}

std::vector<Phase> PlacementPhases()
{
    return {{"grid-sizes", placement::PreparePictures, placement::RunGridSizes},
            {"review-windows", placement::PrepareReviews, placement::RunReviewWindows},
            {"saving-windows", placement::PrepareSaving, placement::RunSaving}};
}
}  // namespace journey
