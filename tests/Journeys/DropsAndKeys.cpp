// Journey, drops and keys as on a Linux desktop: pictures dragged from the
// grid onto folders of the tree with Ctrl held are copied there (the
// picture stays in the grid), with Shift held moved (it leaves the grid);
// Delete asks before a picture goes to the Trash, and F2 renames one.
#include <functional>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace dropsandkeys
{
std::string Folder(const std::string& home)
{
    return home + "/Pictures/Drops";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (const char* name : {"copy.jpg", "move.jpg", "trash.jpg", "rename.jpg"})
        fixtures::WriteJpeg(folder + "/" + name, 160, 120, 1, true);
    fixtures::Folder(folder + "/Copies");
    fixtures::Folder(folder + "/Moved");
    fixtures::ReturningUser(home, folder);
}

// Drags the picture of the cell `name` onto the tree's folder `target`
// with `modifier` held, and waits until `done` says the files are there.
void DragOnto(Journey& journey, const QString& name, const QString& target, const std::string& modifier,
              const std::function<std::string()>& done)
{
    mainwindow::ClickCell(journey, name);
    const QPoint from = mainwindow::CellNamed(journey, name).picture.center();
    const QPoint to = mainwindow::FolderInTree(journey, target);
    journey.DragWith(modifier, from, to);
    journey.UntilRight(name.toStdString() + " dropped on " + target.toStdString() + " with " + modifier, done);
}

void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"copy.jpg", "move.jpg", "trash.jpg", "rename.jpg"});

    journey.Step("Ctrl+drag copy.jpg onto the folder Copies: copied");
    const std::vector<std::uint8_t> copyBytes = fixtures::ReadFile(folder + "/copy.jpg");
    DragOnto(journey, "copy.jpg", "Copies", "ctrl", [&] {
        if (fixtures::ReadFile(folder + "/Copies/copy.jpg") != copyBytes)
            return std::string("Copies/copy.jpg is not the picture");
        return fixtures::ReadFile(folder + "/copy.jpg") == copyBytes ? std::string()
                                                                     : std::string("copy.jpg left its folder");
    });
    mainwindow::WaitForCells(journey, {"copy.jpg", "move.jpg", "trash.jpg", "rename.jpg"});

    journey.Step("Shift+drag move.jpg onto the folder Moved: moved");
    const std::vector<std::uint8_t> moveBytes = fixtures::ReadFile(folder + "/move.jpg");
    DragOnto(journey, "move.jpg", "Moved", "shift", [&] {
        if (fixtures::ReadFile(folder + "/Moved/move.jpg") != moveBytes)
            return std::string("Moved/move.jpg is not the picture");
        return fixtures::Exists(folder + "/move.jpg") ? std::string("move.jpg is still in its folder")
                                                      : std::string();
    });
    mainwindow::WaitForCells(journey, {"copy.jpg", "trash.jpg", "rename.jpg"});

    journey.Step("Delete on trash.jpg asks, then puts it in the Trash");
    const std::vector<std::uint8_t> trashBytes = fixtures::ReadFile(folder + "/trash.jpg");
    mainwindow::ClickCell(journey, "trash.jpg");
    journey.Key("Delete");
    journey.ClickOn("the question's Remove button", [] { return ui::Button(ui::Modal(), ui::Text("Remove")); });
    const std::string trash = journey.Path("data/Trash");
    journey.UntilRight("trash.jpg in the Trash", [&] {
        if (fixtures::Exists(folder + "/trash.jpg"))
            return std::string("the file is still in its folder");
        return fixtures::ReadFile(trash + "/files/trash.jpg") == trashBytes
                   ? std::string()
                   : std::string("the Trash does not hold the file whole");
    });
    mainwindow::WaitForCells(journey, {"copy.jpg", "rename.jpg"});

    journey.Step("F2 on rename.jpg renames it");
    const std::vector<std::uint8_t> renameBytes = fixtures::ReadFile(folder + "/rename.jpg");
    mainwindow::ClickCell(journey, "rename.jpg");
    journey.Key("F2");
    mainwindow::RenameInPanel(journey, "renamed.jpg");
    journey.UntilRight("renamed.jpg on disk with the same bytes", [&] {
        return fixtures::ReadFile(folder + "/renamed.jpg") == renameBytes && !fixtures::Exists(folder + "/rename.jpg")
                   ? std::string()
                   : std::string("not yet");
    });
    mainwindow::WaitForCells(journey, {"copy.jpg", "renamed.jpg"});
}
}

std::vector<Phase> DropsAndKeysPhases()
{
    return {{"drops-and-keys", dropsandkeys::Prepare, dropsandkeys::Run}};
}
}  // namespace journey
