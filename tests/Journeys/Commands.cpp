// Journey 5, commands on the selected pictures: Turn Right turns a JPEG's
// pixels on disk and its cell, every other cell unchanged and upright;
// Lock takes a file's write bits; Mark writes the mark into a raw; Rename
// renames a file; Move to Trash puts a file and its info file into the
// user's Trash.
#include <QTransform>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Outputs.h"
#include "Plans.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace commands
{
// The six names match the files Prepare writes one for one; the later waits spell their own lists,
// because the rename and the trash change the set.
const std::vector<QString> kPictures = {"turn.jpg", "phone.jpg", "rgb8.tif", "DSC_0001.K7R", "rename.jpg",
                                        "trash.jpg"};

// Prepare is handed the home and Run asks the journey for it, so both build the path here and
// cannot drift apart.
std::string Folder(const std::string& home)
{
    return home + "/Pictures/Commands";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    fixtures::WriteJpeg(folder + "/turn.jpg", 160, 120, 1, true);
    // Shown 120 x 160 but stored 160 x 120 with orientation 6, so its cell is upright only when
    // the orientation is applied. It also has no EXIF thumbnail.
    fixtures::WriteJpeg(folder + "/phone.jpg", 120, 160, 6, false);
    fixtures::WriteTiff(folder + "/rgb8.tif", 160, 120, 3, 8);
    fixtures::WriteRaw(folder + "/DSC_0001.K7R");
    fixtures::WriteJpeg(folder + "/rename.jpg", 160, 120, 1, true);
    fixtures::WriteJpeg(folder + "/trash.jpg", 160, 120, 1, true);
    fixtures::ReturningUser(home, folder);
}

// The pictures of the cells on the screen, by name.
std::map<QString, QImage> Pictures(Journey& journey)
{
    std::map<QString, QImage> pictures;
    // A cell that has no picture yet keeps its entry, with a null image, so callers still see its
    // name.
    for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
        pictures[cell.name] = cell.picture.isEmpty() ? QImage() : journey.Grab(cell.picture);
    return pictures;
}

// The steps run on one window and one folder, and their order matters: each wait for cells expects
// the names the earlier steps left behind.
void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, kPictures);
    journey.Step("every cell shows its picture, upright");
    // An empty string means right; otherwise the text names the cells at fault. The raw is left
    // out because its picture comes from a recipe and not from UprightLevel, so the upright test
    // does not apply to it.
    journey.UntilRight("every cell's picture, upright", [&] {
        std::string problems;
        for (const auto& [name, picture] : Pictures(journey))
            if (!name.endsWith(".K7R") && !mainwindow::UprightProblem(picture).empty())
                problems += " " + name.toStdString() + ": " + mainwindow::UprightProblem(picture);
        return problems;
    });
    // Taken only after every JPEG and TIFF cell is upright, as the baseline for the comparison
    // after the turn.
    const std::map<QString, QImage> before = Pictures(journey);

    journey.Step("Turn Right on turn.jpg");
    mainwindow::ClickCell(journey, "turn.jpg");
    mainwindow::ClickButton(journey, "the Turn Right button", mainwindow::RotateRightButton);
    outputs::DecodedJpeg turned;
    // The turn swaps the sides, 160 x 120 to 120 x 160. Size alone cannot tell right from left, so
    // the direction is left to the check of the cell.
    journey.UntilRight("turn.jpg turned on disk", [&] {
        turned = outputs::DecodeJpeg(folder + "/turn.jpg");
        return turned.ok && turned.width == 120 && turned.height == 160
                   ? std::string()
                   : "it is " + std::to_string(turned.width) + " x " + std::to_string(turned.height);
    });
    journey.UntilRight("the turned cell", [&] {
        // Turned a quarter right: turned back it is the upright picture.
        const QImage turnedCell = journey.Grab(mainwindow::CellNamed(journey, "turn.jpg").picture);
        // With y pointing down, Qt's positive angles turn clockwise, so -90 undoes a right turn. A
        // cell turned left by mistake would end up upside down here and fail.
        const std::string problem = mainwindow::UprightProblem(turnedCell.transformed(QTransform().rotate(-90)));
        return problem.empty() ? problem : "turned back: " + problem;
    });
    // Every redraw the turn caused is done once the grid is still.
    journey.UntilStill(mainwindow::GridArea(journey));
    std::string changed;
    // A difference of up to 8 passes as unchanged. Every cell is looked at before the single check
    // below, so that one failure message names all that changed, and says whether each also lost
    // its upright picture.
    for (const auto& [name, picture] : Pictures(journey))
        if (name != "turn.jpg" && screen::Difference(picture, before.at(name)) > 8)
        {
            const std::string upright = name.endsWith(".K7R") ? "" : mainwindow::UprightProblem(picture);
            changed += " " + name.toStdString() + (upright.empty() ? "" : " (" + upright + ")") + ";";
        }
    journey.Check(changed.empty(), "other cells changed with the turn:" + changed);

    journey.Step("Lock rgb8.tif");
    mainwindow::ClickCell(journey, "rgb8.tif");
    mainwindow::ClickButton(journey, "the Lock button", mainwindow::LockButton);
    journey.UntilRight("rgb8.tif locked on disk and in its cell", [&] {
        struct stat info{};
        stat((folder + "/rgb8.tif").c_str(), &info);
        // 0222 covers the write bits of owner, group and others: 0644 leaves 0200 and is not
        // locked, 0444 leaves 0 and is.
        if ((info.st_mode & 0222) != 0)
            return std::string("the file keeps its write bits");
        return mainwindow::CellNamed(journey, "rgb8.tif").locked ? std::string() : "the cell shows no lock";
    });

    journey.Step("Mark the raw");
    // Read before the click, as the reference: any changed byte counts as the file being written,
    // and the cell must show the mark as well.
    const std::vector<std::uint8_t> unmarked = fixtures::ReadFile(folder + "/DSC_0001.K7R");
    mainwindow::ClickCell(journey, "DSC_0001.K7R");
    mainwindow::ClickButton(journey, "the Mark button", mainwindow::MarkButton);
    journey.UntilRight("the raw marked in its file and its cell", [&] {
        if (fixtures::ReadFile(folder + "/DSC_0001.K7R") == unmarked)
            return std::string("the file is unchanged");
        return mainwindow::CellNamed(journey, "DSC_0001.K7R").marked ? std::string() : "the cell shows no mark";
    });

    journey.Step("Rename rename.jpg to renamed.jpg");
    // Read while the old name still exists; after the rename there is nothing left to compare with
    // under it.
    const std::vector<std::uint8_t> renamedBytes = fixtures::ReadFile(folder + "/rename.jpg");
    mainwindow::ClickCell(journey, "rename.jpg");
    mainwindow::ChooseMenu(journey, ui::Text("MainMenu_Tool"), ui::Text("MainMenu_RenameOne"));
    // The panel blocks the window behind it while it waits for the name.
    mainwindow::RenameInPanel(journey, "renamed.jpg");
    // Both halves are needed: the bytes under the new name show that nothing was lost, the missing
    // old name that the file was not merely copied.
    journey.UntilRight("renamed.jpg on disk with the same bytes", [&] {
        return fixtures::ReadFile(folder + "/renamed.jpg") == renamedBytes && !fixtures::Exists(folder + "/rename.jpg")
                   ? std::string()
                   : "not yet";
    });
    mainwindow::WaitForCells(journey, {"turn.jpg", "phone.jpg", "rgb8.tif", "DSC_0001.K7R", "renamed.jpg", "trash.jpg"});

    journey.Step("Move trash.jpg to the Trash");
    const std::vector<std::uint8_t> trashBytes = fixtures::ReadFile(folder + "/trash.jpg");
    mainwindow::ClickCell(journey, "trash.jpg");
    mainwindow::ClickButton(journey, "the Trash button", mainwindow::TrashButton);
    // The button only raises a question; the checks below expect the file to go once Remove is
    // clicked.
    journey.ClickOn("the question's Remove button", [] { return ui::Button(ui::Modal(), ui::Text("Remove")); });
    const std::string trash = journey.Path("data/Trash");
    journey.UntilRight("trash.jpg in the Trash with its info file", [&] {
        if (fixtures::Exists(folder + "/trash.jpg"))
            return std::string("the file is still in its folder");
        // The content is compared, not just the name, so a partly copied file keeps the wait
        // going.
        if (fixtures::ReadFile(trash + "/files/trash.jpg") != trashBytes)
            return std::string("the Trash does not hold the file whole");
        std::ifstream info(trash + "/info/trash.jpg.trashinfo");
        std::stringstream text;
        text << info.rdbuf();
        // The info file must give the original absolute path. The Trash format percent-encodes
        // special characters, so this plain match relies on a path without any.
        if (text.str().find("Path=" + folder + "/trash.jpg") == std::string::npos)
            return "its info file says \"" + text.str() + "\"";
        return std::string();
    });
    mainwindow::WaitForCells(journey, {"turn.jpg", "phone.jpg", "rgb8.tif", "DSC_0001.K7R", "renamed.jpg"});
}
}

std::vector<Phase> CommandsPhases()
{
    return {{"commands", commands::Prepare, commands::Run}};
}
}  // namespace journey
