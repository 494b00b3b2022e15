// Journey 10, importing: a simulated USB camera with three raws on its
// card appears in the camera bar and the grid; Import… into the folder
// shown in the panel copies all three whole.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "CameraSim.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace import
{
// Prepare, AttachedCamera and the last check of Run all loop over this list, but the grid check
// spells the names out again, so a change here must be made there too.
const std::vector<std::string> kPictures = {"IMG_0001.K7R", "IMG_0002.K7R", "IMG_0003.K7R"};

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Imported";
}

// These files are both the source of the simulated card's bytes and the reference the imported
// copies are compared with, so nothing may alter them during the run.
std::string CardFile(const std::string& home, const std::string& name)
{
    return home + "/card/" + name;
}

void Prepare(const std::string& home)
{
    fixtures::Folder(home + "/card");
    for (const std::string& name : kPictures)
        fixtures::WriteRaw(CardFile(home, name));
    // The inner Folder only builds the path; fixtures::Folder makes the directory and hands the
    // path back. It starts without pictures, so whatever the last check finds there was copied by
    // the import.
    fixtures::ReturningUser(home, fixtures::Folder(Folder(home)));
}

// The camera on its USB bus, in the program's process while it runs.
struct AttachedCamera
{
    // The order of these members matters: scope points at usb, and members are destroyed in
    // reverse, so scope goes before usb and usb before camera.
    lvtest::CameraSim camera;
    lvtest::CameraSimUSB usb;
    lvtest::ScopedPlatformUSB scope{&usb};

    // Prepare must have run, as the raws are read from disk here. In the card entry below, 00 00
    // 10 00 is 0x00100000, or 1,048,576 kB, and 00 00 08 00 is half of that, 524,288 kB.
    explicit AttachedCamera(const std::string& home)
    {
        camera.SetTranscript(false);
        usb.SetTranscript(false);
        auto put = [&](const std::string& path, std::vector<std::uint8_t> bytes) {
            lvtest::CameraSimFile file;
            file.bytes = std::move(bytes);
            file.attributes = kFileAttributeNotTransferred;
            camera.AddFile(path, file);
        };
        for (const std::string& name : kPictures)
            put("/cf/images/" + name, fixtures::ReadFile(CardFile(home, name)));
        // The card: 1 GB, half free (kilobytes, little-endian); external power.
        put("/dev/CF", {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00});
        put("/dev/Battery", {0xE1, 0x00, 0x00, 0x00});
        // Attached last, so that the camera already holds its pictures and device entries when it
        // joins the bus.
        usb.Attach(camera, lvtest::MatchingUSBCamera());
    }
};

std::shared_ptr<void> Attach(const std::string& home)
{
    // The shared_ptr<void> still destroys a whole AttachedCamera, so its holder needs no knowledge
    // of the type; the camera lasts as long as the last copy.
    return std::make_shared<AttachedCamera>(home);
}

void Run(Journey& journey)
{
    const std::string folder = Folder(journey.Home());
    mainwindow::WaitForMainWindow(journey);

    journey.Step("the camera appears with its three pictures");
    journey.Until("the camera in the camera bar", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr && controller->isCameraConnected() && controller->isCFCardPresent() &&
               controller->_importButton->isEnabled();
    });
    journey.UntilRight("the grid showing the camera's pictures", [&] {
        // Both values come from one call on the main thread and so belong to the same moment. The
        // cells are read separately, and a mismatch in between just leads to another try.
        const auto [camera, url] = journey.Main([] {
            MainWindowController* controller = ui::Controller();
            return std::pair(controller->isTargetViewCamera(), QString::fromStdU16String(controller->cameraURL()));
        });
        // Each name is added with a space before it, hence the leading space in the expected text.
        // The comparison also fixes the order and rejects extra cells.
        std::string names;
        for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
            names += " " + cell.name.toStdString();
        if (camera && names == " IMG_0001.K7R IMG_0002.K7R IMG_0003.K7R")
            return std::string();
        return std::string("the grid shows ") + (camera ? "the camera " : "the folder ") + url.toStdString() +
               " with" + (names.empty() ? " nothing" : names);
    });

    journey.Step("Import… into the shown folder");
    mainwindow::ClickButton(journey, "the Import button", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr ? static_cast<QWidget*>(controller->_importButton) : nullptr;
    });
    journey.Until("the import panel on the folder", [folder] {
        auto* panel = qobject_cast<QFileDialog*>(ui::Window("ImportPanel"));
        return panel != nullptr && panel->directory().absolutePath() == QString::fromStdString(folder);
    });
    // The button is found by its role, so its label does not matter. Null makes ClickOn look again
    // until the panel has such a button.
    journey.ClickOn("the import panel's accept button", []() -> QWidget* {
        auto* buttons = ui::Find<QDialogButtonBox>(ui::Window("ImportPanel"));
        if (buttons == nullptr)
            return nullptr;
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                return button;
        return nullptr;
    });

    journey.Step("the pictures copied whole");
    // Whole contents are compared, so a half-written copy counts as missing and is read again.
    // This runs on the journey's thread, leaving the program free to copy, and gets 60 s instead
    // of the usual 30.
    journey.UntilRight("the three pictures in the folder", [&] {
        std::string missing;
        for (const std::string& name : kPictures)
            if (fixtures::ReadFile(folder + "/" + name) != fixtures::ReadFile(CardFile(journey.Home(), name)))
                missing += " " + name;
        return missing;
    }, 60);
}
}

std::vector<Phase> ImportPhases()
{
    return {{"import", import::Prepare, import::Run, import::Attach}};
}
}  // namespace journey
