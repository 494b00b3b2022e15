// The journey of live folders: while the grid shows a folder, other programs
// work in it. A picture copied in by a file manager appears in the grid with
// its picture, a folder made beside it appears in the tree, and when the
// shown folder is removed the grid goes to the folder above it and the
// status line says why. A folder named to a second start of the program is
// shown by the running window.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"

extern char** environ;

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace livefolders
{
const std::vector<QString> kTrip = {"DSC_0001.K7R", "beach.jpg"};

void Prepare(const std::string& home)
{
    const std::string trip = fixtures::Folder(home + "/Pictures/Trip");
    fixtures::WriteRaw(trip + "/DSC_0001.K7R");
    fixtures::WriteJpeg(trip + "/beach.jpg", 160, 120, 1, true);
    fixtures::WriteJpeg(home + "/Pictures/top.jpg", 160, 120, 1, true);
    // What the file manager copies in later.
    fixtures::WriteJpeg(fixtures::Folder(home + "/Card") + "/harbour.jpg", 160, 120, 1, true);
    fixtures::ReturningUser(home, home + "/Pictures");
}

// Runs a program of the system (another program than this one) and waits
// for its end; fails unless it ends well.
void RunProgram(Journey& journey, std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    journey.Check(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0,
                  "cannot start " + arguments[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    journey.Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, arguments[0] + " failed");
}

// The program LumiVane beside this one (the journeys run in a program of
// their own, which a second start must not be).
std::string TheProgram()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    return self.substr(0, self.rfind('/') + 1) + "LumiVane";
}

void Run(Journey& journey)
{
    const std::string pictures = journey.Path("Pictures");
    mainwindow::WaitForMainWindow(journey);
    journey.Step("choose the folder Trip in the tree");
    mainwindow::ChooseFolderInTree(journey, "Trip");
    mainwindow::WaitForCells(journey, kTrip);

    journey.Step("a file manager copies harbour.jpg into Trip: it appears with its picture");
    const auto copied = std::chrono::steady_clock::now();
    RunProgram(journey, {"cp", journey.Path("Card/harbour.jpg"), pictures + "/Trip/harbour.jpg"});
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "beach.jpg", "harbour.jpg"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - copied).count();
    std::printf("journey: the copied picture appeared after %.2f s\n", seconds);
    journey.UntilRight("harbour.jpg's picture in its cell", [&] {
        const mainwindow::Cell cell = mainwindow::CellNamed(journey, "harbour.jpg");
        if (cell.picture.isEmpty())
            return std::string("no picture");
        return mainwindow::UprightProblem(journey.Grab(cell.picture));
    });

    journey.Step("another program makes the folder Later beside Trip: the tree shows it");
    RunProgram(journey, {"mkdir", pictures + "/Later"});
    journey.Until("the folder Later in the tree", [] { return mainwindow::TreeShowsFolder("Later"); });

    journey.Step("a picture is copied into Later and LumiVane is started again on that folder: the running "
                 "window shows it in the tree and the grid");
    RunProgram(journey, {"cp", journey.Path("Card/harbour.jpg"), pictures + "/Later/harbour.jpg"});
    RunProgram(journey, {TheProgram(), pictures + "/Later"});
    mainwindow::WaitForCells(journey, {"harbour.jpg"});
    journey.UntilRight("Later chosen in the tree", [] {
        const QString chosen = mainwindow::ChosenFolderInTree();
        return chosen == "Later" ? std::string() : "the tree has \"" + chosen.toStdString() + "\" chosen";
    });

    journey.Step("back to Trip in the tree");
    mainwindow::ChooseFolderInTree(journey, "Trip");
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "beach.jpg", "harbour.jpg"});

    journey.Step("another program removes Trip: the grid shows Pictures and says why");
    RunProgram(journey, {"rm", "-r", pictures + "/Trip"});
    mainwindow::WaitForCells(journey, {"top.jpg"});
    journey.UntilRight("the status line saying Trip went", [&] {
        const QString status = mainwindow::StatusLine(journey);
        return status.contains("“Trip” is gone") ? std::string() : "it says \"" + status.toStdString() + "\"";
    });
    journey.Until("Trip gone from the tree", [] { return !mainwindow::TreeShowsFolder("Trip"); });
}
}

std::vector<Phase> LiveFoldersPhases()
{
    return {{"live-folders", livefolders::Prepare, livefolders::Run}};
}
}  // namespace journey
