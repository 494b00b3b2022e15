// Journey 9, long work: Colour Mode… on 30 raws shows the progress window;
// a real click on its Cancel stops the run between two files (or before the
// first): the files before it carry the new colour mode, every file after it
// is byte for byte as it was.
#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "SimpleProgressWindowController.h"
#include "ThumbnailView.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace longwork
{
constexpr int kRaws = 30;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Many";
}

std::string Name(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.K7R", i + 1);
    return name;
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    for (int i = 0; i < kRaws; ++i)
        fixtures::WriteRaw(folder + "/" + Name(i));
    fixtures::ReturningUser(home, folder);
}

void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    std::vector<std::vector<std::uint8_t>> originals;
    std::vector<QString> names;
    for (int i = 0; i < kRaws; ++i)
    {
        originals.push_back(fixtures::ReadFile(folder + "/" + Name(i)));
        names.push_back(QString::fromStdString(Name(i)));
    }
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, names);

    journey.Step("select every raw, then Colour Mode…");
    mainwindow::ChooseMenu(journey, ui::Text("MainMenu_Edit"), ui::Text("MainMenu_SelectAll"));
    journey.Until("every raw selected", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr && controller->get_mThumbnailView()->selectCount() == kRaws;
    });
    mainwindow::ChooseMenu(journey, ui::Text("MainMenu_Edit"), ui::Text("MainMenu_ColorMode"));

    journey.Step("choose another colour mode than the files have");
    const auto list = [] { return ui::Find<QComboBox>(ui::Modal()); };
    // The dialog opens on Standard, the mode the fixtures have: any other
    // entry changes the files.
    QString shown;
    journey.Until("the colour mode dialog", [&] {
        shown = list() != nullptr ? list()->currentText() : QString();
        return !shown.isEmpty();
    });
    mainwindow::ChooseFromList(journey, "the colour mode's list", list,
                               [shown](const QString& entry) { return entry != shown; });

    journey.Step("click OK, then Cancel on the progress window");
    // The progress window's Cancel, recorded as the window shows: the main
    // thread is busy with the files from then on.
    journey.WatchShown("SimpleProgressWindow", [](QWidget* window) {
        auto* cancel = ui::Button(window, ui::Text("Cancel"));
        if (cancel == nullptr)
            cancel = window->findChild<QPushButton*>();
        return cancel != nullptr ? QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size()) : QRect();
    });
    journey.ClickOn("the dialog's OK button", [] { return ui::Button(ui::Modal(), ui::Text("SaveButton")); });
    const QRect cancel = journey.ShownPart();
    journey.Check(!cancel.isEmpty(), "the progress window has a Cancel button");
    journey.Click(cancel.center());

    journey.Step("the run stops between two files");
    journey.Until("the progress window gone", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr && controller->batchProgressWindowController() == nullptr;
    }, 120);
    int changed = 0;
    for (int i = 0; i < kRaws; ++i)
        if (fixtures::ReadFile(folder + "/" + Name(i)) != originals[i])
        {
            journey.Check(changed == i, Name(i) + " changed after an unchanged file");
            ++changed;
        }
    // The click lands as soon as the window shows, and the run checks for a
    // cancel between files: on a loaded machine the click can come before the
    // first file is written, and stopping there is as right as stopping later.
    journey.Check(changed < kRaws, "Cancel did not stop the run: all " + std::to_string(kRaws) + " files changed");
    journey.Step(std::to_string(changed) + " of " + std::to_string(kRaws) + " files changed before the run stopped");
}
}

std::vector<Phase> LongWorkPhases()
{
    return {{"long-work", longwork::Prepare, longwork::Run}};
}
}  // namespace journey
