// Journey 4, a batch save: three of four raws selected, Save…, the group of
// selected raws, the shown folder: three JPEGs that libjpeg decodes; the
// grid shows them beside their raws with the three raws selected again, and
// the status line and the Mark, Lock and Trash buttons agree with that
// selection. Then a batch of many raws cancelled on its saving window.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>

#include "Fixtures.h"
#include "ImageSaveOptionView.h"
#include "ImageSavingWindowController.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Outputs.h"
#include "Plans.h"
#include "SelectionSummary.h"
#include "ThumbnailView.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace batch
{
// The selection the journey makes and later expects back. Names are compared whole, extension
// included, so DSC_0001.jpg never counts as DSC_0001.K7R. Each stem must stay eight characters
// long, because Run derives the JPEG's name from the first eight.
const std::vector<QString> kSelected = {"DSC_0001.K7R", "DSC_0002.K7R", "DSC_0003.K7R"};

// Prepare and Run both take the path from here, so the files written and the files checked lie in
// the same folder.
std::string Folder(const std::string& home)
{
    return home + "/Pictures/Batch";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (const QString& name : kSelected)
        fixtures::WriteRaw(folder + "/" + name.toStdString());
    // The raw left out of the selection: a DSC_0004.jpg after the save would show that the batch
    // went beyond the selected group.
    fixtures::WriteRaw(folder + "/DSC_0004.K7R");
    fixtures::WriteJpeg(folder + "/editor.jpg", 160, 120, 1, true);
    fixtures::ReturningUser(home, folder);
}

// The status line and button states read before the save are kept and compared after it, so the
// selection must have settled before either is read.
void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "DSC_0002.K7R", "DSC_0003.K7R", "DSC_0004.K7R", "editor.jpg"});

    journey.Step("select three raws");
    mainwindow::ClickCell(journey, kSelected[0]);
    mainwindow::ClickCell(journey, kSelected[1], "ctrl");
    mainwindow::ClickCell(journey, kSelected[2], "ctrl");
    // Judges every cell both ways: a listed raw not selected and any other cell selected are both
    // named. With DSC_0004.K7R selected as well, the result is "selected wrongly: DSC_0004.K7R".
    // An empty grid would pass, which is why the cells are waited for first.
    journey.UntilRight("three raws selected", [&] {
        std::string wrong;
        for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
            if (cell.selected != (std::find(kSelected.begin(), kSelected.end(), cell.name) != kSelected.end()))
                wrong += " " + cell.name.toStdString();
        return wrong.empty() ? wrong : "selected wrongly:" + wrong;
    });
    // What the window says of the three: their count and size.
    std::uint64_t bytes = 0;
    // The sizes are summed from the files on disk, and the program's own CountText words the
    // result, so the expected text follows its format and language.
    for (const QString& name : kSelected)
        bytes += fixtures::ReadFile(folder + "/" + name.toStdString()).size();
    const QString count = QString::fromStdU16String(SelectionSummary::CountText(kSelected.size(), bytes));
    QString status;
    // The lambda writes to the outer status, which therefore holds the matching text once the wait
    // succeeds. That exact text is the baseline for the comparison after the save.
    journey.UntilRight("the status line counting the three", [&] {
        status = mainwindow::StatusLine(journey);
        return status.contains(count) ? std::string() : "it says \"" + status.toStdString() + "\"";
    });
    const mainwindow::CommandStates commands = mainwindow::Commands(journey);
    journey.Check(commands.mark && commands.lock && commands.trash, "Mark, Lock and Trash are not all enabled");

    journey.Step("Save…: the selected raws into the shown folder");
    mainwindow::ClickButton(journey, "the Save button", mainwindow::SaveButton);
    // Button id 2 is the group of selected raws. The lookup gives null while the panel, its option
    // view or the button group is not there.
    journey.ClickOn("the group of selected raws", []() -> QWidget* {
        auto* options = ui::Find<ImageSaveOptionView>(mainwindow::SavePanel());
        return options != nullptr && options->_targetImageRB != nullptr ? options->_targetImageRB->button(2) : nullptr;
    });
    // The panel must stand on this folder before it is accepted, since the JPEGs are looked for
    // nowhere else. absolutePath() has no trailing slash, so it can equal the plain path.
    journey.Until("the folder panel on the shown folder", [folder] {
        auto* panel = qobject_cast<QFileDialog*>(mainwindow::SavePanel());
        return panel != nullptr && panel->directory().absolutePath() == QString::fromStdString(folder);
    });
    journey.ClickOn("the panel's Save button", [] { return ui::Button(mainwindow::SavePanel(), ui::Text("SaveButton")); });

    journey.Step("three JPEGs, each decoding");
    // Decoding inside the wait, rather than testing for existence, means that a JPEG still being
    // written counts as missing until it is whole and measures 320 x 240.
    journey.UntilRight("the three JPEGs", [&] {
        std::string missing;
        for (const QString& name : kSelected)
        {
            // Cuts the raw's extension off: "DSC_0001.K7R" gives "DSC_0001", then "DSC_0001.jpg".
            const std::string jpeg = folder + "/" + name.left(8).toStdString() + ".jpg";
            const outputs::DecodedJpeg decoded = outputs::DecodeJpeg(jpeg);
            if (!decoded.ok || decoded.width != 320 || decoded.height != 240)
                missing += " " + jpeg + " (" + decoded.error + ")";
        }
        return missing;
    }, 90);
    journey.Check(!fixtures::Exists(folder + "/DSC_0004.jpg"), "the raw not selected was saved too");

    journey.Step("the grid shows them, the raws selected again");
    // All eight cells have to be there first, because the selection test below judges only the
    // cells it finds.
    mainwindow::WaitForCells(journey, {"DSC_0001.K7R", "DSC_0002.K7R", "DSC_0003.K7R", "DSC_0004.K7R", "editor.jpg",
                                       "DSC_0001.jpg", "DSC_0002.jpg", "DSC_0003.jpg"});
    // The new JPEGs must be unselected too, as kSelected holds raws only.
    journey.UntilRight("the three raws selected, and the window agreeing", [&] {
        std::string wrong;
        for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
            if (cell.selected != (std::find(kSelected.begin(), kSelected.end(), cell.name) != kSelected.end()))
                wrong += " " + cell.name.toStdString() + (cell.selected ? " selected;" : " not selected;");
        // As the user's own selection of the three left them.
        const QString now = mainwindow::StatusLine(journey);
        if (now != status)
            wrong += " the status line says \"" + now.toStdString() + "\", not \"" + status.toStdString() + "\";";
        const mainwindow::CommandStates nowCommands = mainwindow::Commands(journey);
        if (nowCommands.mark != commands.mark || nowCommands.lock != commands.lock ||
            nowCommands.trash != commands.trash)
            wrong += " Mark, Lock and Trash are not as they were;";
        return wrong;
    });
}
}

// A batch cancelled on its saving window: a real click on Cancel ends the
// run between two files. The JPEGs made before it are whole and come first
// in the run's order, none follows, and no temporary output is left beside
// them (not even of the file the run had set up ahead).
namespace cancel
{
// Must be large enough that the run is still going when the click lands: the journey fails if all
// the files were saved.
constexpr int kRaws = 80;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Cancelled";
}

// Counts from 1 while i counts from 0: 0 gives DSC_0001 and 79 gives DSC_0080. The zero padding
// makes the order by name the same as the order by number.
std::string Name(int i, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.%s", i + 1, extension);
    return name;
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (int i = 0; i < kRaws; ++i)
        fixtures::WriteRaw(folder + "/" + Name(i, "K7R"));
    fixtures::ReturningUser(home, folder);
}

void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    std::vector<QString> names;
    for (int i = 0; i < kRaws; ++i)
        names.push_back(QString::fromStdString(Name(i, "K7R")));
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, names);

    journey.Step("Save… every raw into the shown folder, then Cancel on the saving window");
    // Set up before Save is clicked, so that the window's showing is not missed. It notes the
    // Cancel button's place in screen coordinates; an empty rectangle means that no button was
    // found.
    journey.WatchShown("ImageSavingWindow", [](QWidget* window) {
        auto* cancel = ui::Button(window, ui::Text("Cancel"));
        return cancel != nullptr ? QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size()) : QRect();
    });
    mainwindow::ClickButton(journey, "the Save button", mainwindow::SaveButton);
    journey.Until("the folder panel on the shown folder", [folder] {
        auto* panel = qobject_cast<QFileDialog*>(mainwindow::SavePanel());
        return panel != nullptr && panel->directory().absolutePath() == QString::fromStdString(folder);
    });
    journey.ClickOn("the panel's Save button", [] { return ui::Button(mainwindow::SavePanel(), ui::Text("SaveButton")); });
    const QRect cancel = journey.ShownPart();
    journey.Check(!cancel.isEmpty(), "the saving window has a Cancel button");
    // Cancel in the middle of the run, once the first file is saved.
    journey.Until("the first JPEG", [&] { return fixtures::Exists(folder + "/" + Name(0, "jpg")); }, 60);
    journey.Click(cancel.center());

    journey.Step("the run stops between two files");
    // The files are counted only after the run has ended, when the number can no longer grow. A
    // missing controller counts as not ended yet.
    journey.Until("the saving window gone", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr && controller->imageSavingWinController() != nullptr &&
               !controller->imageSavingWinController()->isRunning();
    }, 120);
    int saved = 0;
    for (int i = 0; i < kRaws; ++i)
        if (fixtures::Exists(folder + "/" + Name(i, "jpg")))
        {
            // Holds only while there is no gap. With files 1 and 3 but not 2, saved is 1 when i is
            // 2, and the check fails.
            journey.Check(saved == i, Name(i, "jpg") + " was saved after a file that was not");
            const outputs::DecodedJpeg decoded = outputs::DecodeJpeg(folder + "/" + Name(i, "jpg"));
            journey.Check(decoded.ok, Name(i, "jpg") + " does not decode: " + decoded.error);
            ++saved;
        }
    journey.Check(saved >= 1, "the first JPEG went away");
    journey.Check(saved < kRaws, "Cancel did not stop the run: all " + std::to_string(kRaws) + " files were saved");
    QDir dir(QString::fromStdString(folder));
    // Hidden and System are asked for because a plain listing would leave out a temporary file
    // whose name starts with a dot.
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    std::string others;
    // Both the start and the end of a name must fit, so a leftover such as DSC_0005.jpg.tmp is
    // reported.
    for (const QString& name : all)
        if (!(name.startsWith("DSC_") && (name.endsWith(".K7R") || name.endsWith(".jpg"))))
            others += " " + name.toStdString();
    journey.Check(others.empty(), "files left beside the outputs:" + others);
    journey.Step(std::to_string(saved) + " of " + std::to_string(kRaws) + " files saved before the run stopped");
}
}

std::vector<Phase> BatchPhases()
{
    // Each phase pairs its own Prepare and Run, and the two use different folders, so neither sees
    // the other's JPEGs.
    return {{"batch", batch::Prepare, batch::Run}, {"batch-cancel", cancel::Prepare, cancel::Run}};
}
}  // namespace journey
