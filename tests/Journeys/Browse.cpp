// Journey 2, browsing: a folder chosen in the tree shows every picture it
// holds, each upright as any viewer shows it (raws by the preview they
// carry, JPEGs and TIFFs of every layout a photographer meets, a phone's
// JPEG stored turned with EXIF orientation 6 and no EXIF thumbnail among
// them), and a selected raw's facts read whole in the status line.
#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace browse
{
const std::vector<QString> kPictures = {"DSC_0001.K7R", "DSC_0002.K7R", "phone.jpg", "editor.jpg",
                                        "rgb8.tif",     "rgb16.tif",    "grey8.tif"};

void Prepare(const std::string& home)
{
    const std::string trip = fixtures::Folder(home + "/Pictures/Trip");
    fixtures::WriteRaw(trip + "/DSC_0001.K7R");
    fixtures::WriteRaw(trip + "/DSC_0002.K7R");
    // Shown 120 x 160, stored 160 x 120 turned.
    fixtures::WriteJpeg(trip + "/phone.jpg", 120, 160, 6, false);
    fixtures::WriteJpeg(trip + "/editor.jpg", 160, 120, 1, true);
    fixtures::WriteTiff(trip + "/rgb8.tif", 160, 120, 3, 8);
    fixtures::WriteTiff(trip + "/rgb16.tif", 160, 120, 3, 16);
    fixtures::WriteTiff(trip + "/grey8.tif", 160, 120, 1, 8);
    // The last session showed the folder above.
    fixtures::ReturningUser(home, home + "/Pictures");
}

// What is wrong with the cells' pictures on the screen now; empty when
// every cell shows its picture upright.
std::string CellProblems(Journey& journey)
{
    std::string problems;
    for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
    {
        std::string problem;
        if (cell.picture.isEmpty())
            problem = "no picture";
        else
        {
            const QImage shown = journey.Grab(cell.picture);
            if (cell.name.endsWith(".K7R"))
                problem = mainwindow::HoldsPicture(shown) ? "" : "no picture";
            else
            {
                problem = mainwindow::UprightProblem(shown);
                // The portrait fixture is shown as a portrait.
                if (problem.empty() && cell.name == "phone.jpg" && cell.picture.height() <= cell.picture.width())
                    problem = "lies on its side";
            }
        }
        if (!problem.empty())
            problems += "\n  " + cell.name.toStdString() + ": " + problem;
    }
    return problems;
}

void Run(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    journey.Step("choose the folder Trip in the tree");
    mainwindow::ChooseFolderInTree(journey, "Trip");
    mainwindow::WaitForCells(journey, kPictures);

    journey.Step("every cell shows its picture, upright");
    journey.UntilRight("every cell's picture, upright", [&] { return CellProblems(journey); }, 20);

    journey.Step("select a raw: its facts in the status line");
    mainwindow::ClickCell(journey, "DSC_0001.K7R");
    QString status;
    journey.UntilRight("the status line naming the selected raw", [&] {
        status = mainwindow::StatusLine(journey);
        return status.contains("DSC_0001.K7R") ? std::string() : "it says \"" + status.toStdString() + "\"";
    });
    journey.Check(!status.contains('?'), "the status line's texts are whole: " + status.toStdString());
}
}

std::vector<Phase> BrowsePhases()
{
    return {{"browse", browse::Prepare, browse::Run}};
}
}  // namespace journey
