// Journey 13, the camera as a photographer uses it, started by the helper:
// the helper runs, the virtual camera is attached and the helper starts
// LumiVane, whose grid shows the camera's pictures with their names and the
// lock badge; an import that deletes from the camera into a folder holding
// one of the names asks about that name and keeps the locked picture; the
// camera unplugged and plugged in with new pictures, then unplugged during
// a second import, which ends with one alert on the screen and no partial
// file.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "Fixtures.h"
#include "FLocalizedString.h"
#include "FPlatformIpc.h"
#include "Journey.h"
#include "MainWindowController.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "ThumbnailView.h"
#include "VirtualCamera.h"
#include "Windows.h"

namespace journey
{
namespace camera
{
// On the card at first: IMG_0003 locked, IMG_0002 also in the folder.
const std::vector<std::string> kFirst = {"IMG_0001.K7R", "IMG_0002.K7R", "IMG_0003.K7R", "IMG_0004.K7R"};
const std::string kLocked = "IMG_0003.K7R";
const std::string kClash = "IMG_0002.K7R";
// Taken later: more than the alert at the end names one by one.
constexpr int kSecondCount = 12;

std::string SecondName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.K7R", 101 + i);
    return name;
}

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Imported";
}

std::string Camera(const std::string& home)
{
    return home + "/cam/VirtualCamera";
}

// The host file of a picture on the card.
std::string OnCard(const std::string& home, const std::string& name)
{
    return Camera(home) + "/cf\\images\\" + name;
}

// The originals, kept beside the camera to compare the copies with.
std::string Original(const std::string& home, const std::string& name)
{
    return home + "/originals/" + name;
}

std::string Marker(const std::string& home)
{
    return Camera(home) + "/" + kVirtualCameraMarker;
}

bool Present(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Puts pictures on the card (copies of the originals) and writes its listing.
void PutOnCard(const std::string& home, const std::vector<std::string>& names)
{
    std::string listing;
    for (const std::string& name : names)
    {
        if (!Present(OnCard(home, name)))
            fixtures::WriteBytes(OnCard(home, name), fixtures::ReadFile(Original(home, name)));
        listing += "/cf/images/" + name + "\tA\n";
    }
    fixtures::WriteBytes(Camera(home) + "/cf\\images\\*", {listing.begin(), listing.end()});
}

void Prepare(const std::string& home)
{
    // One raw made and copied under every name: each copy the import makes
    // is compared with its original by name, and one raw is much quicker to
    // make than sixteen.
    fixtures::Folder(home + "/originals");
    fixtures::WriteRaw(Original(home, kFirst.front()));
    const std::vector<std::uint8_t> raw = fixtures::ReadFile(Original(home, kFirst.front()));
    for (const std::string& name : kFirst)
        fixtures::WriteBytes(Original(home, name), raw);
    for (int i = 0; i < kSecondCount; ++i)
        fixtures::WriteBytes(Original(home, SecondName(i)), raw);
    fixtures::Folder(Camera(home));
    PutOnCard(home, kFirst);
    if (chmod(OnCard(home, kLocked).c_str(), 0444) != 0)
        throw std::runtime_error("cannot lock " + kLocked);
    // A card of 1 GB, half free (KiB, little-endian); external power.
    fixtures::WriteBytes(Camera(home) + "/dev\\CF", {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00});
    fixtures::WriteBytes(Camera(home) + "/dev\\Battery", {0xE1, 0x00, 0x00, 0x00});
    fixtures::WriteBytes(Marker(home), {});
    // The folder the photographer imports into holds one of the names.
    const std::string folder = fixtures::Folder(Folder(home));
    fixtures::WriteBytes(folder + "/" + kClash, {'o', 'l', 'd'});
    // Automatic launching stays on, as it is at first.
    fixtures::AgreeToTerms(home);
    fixtures::SetCurrentFolder(home, folder);
    // Wide enough for the four pictures at the middle size.
    fixtures::SetWindowFrame(home, "MainWindow", QRect(0, 0, 1240, 980));
}

bool ShowsCamera()
{
    MainWindowController* controller = ui::Controller();
    return controller != nullptr && controller->isTargetViewCamera();
}

std::string CellNames(Journey& journey)
{
    std::string names;
    for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
        names += " " + cell.name.toStdString();
    return names;
}

// The grid shows the camera with exactly these pictures.
void WaitForCamera(Journey& journey, const std::vector<std::string>& pictures)
{
    std::string expected;
    for (const std::string& name : pictures)
        expected += " " + name;
    journey.UntilRight("the grid showing the camera's pictures", [&] {
        const bool camera = journey.Main(ShowsCamera);
        const std::string names = CellNames(journey);
        if (camera && names == expected)
            return std::string();
        return std::string("the grid shows ") + (camera ? "the camera" : "the folder") + " with" +
               (names.empty() ? " nothing" : names);
    });
}

// Opens the import panel on the folder, sets "delete afterwards" as asked
// and accepts it.
void Import(Journey& journey, bool withDelete)
{
    const std::string folder = Folder(journey.Home());
    mainwindow::ClickButton(journey, "the Import button", [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr ? static_cast<QWidget*>(controller->_importButton) : nullptr;
    });
    journey.Until("the import panel on the folder, titled after its command", [folder] {
        auto* panel = qobject_cast<QFileDialog*>(ui::Window("ImportPanel"));
        return panel != nullptr && panel->directory().absolutePath() == QString::fromStdString(folder) &&
               panel->windowTitle() == ui::Text("ImportPanelTitle");
    });
    const auto deleteBox = [] {
        return static_cast<QWidget*>(ui::Find<QCheckBox>(ui::Window("ImportPanel"), [](QCheckBox* box) {
            return box->text() == ui::Text("ImportOptionDeleteAfterImport");
        }));
    };
    if (journey.Main([&] { return static_cast<QCheckBox*>(deleteBox())->isChecked(); }) != withDelete)
    {
        journey.ClickOn("the option to delete after importing", deleteBox);
        journey.Until("the option set", [&] { return static_cast<QCheckBox*>(deleteBox())->isChecked() == withDelete; });
    }
    journey.ClickOn("the import panel's accept button", []() -> QWidget* {
        auto* buttons = ui::Find<QDialogButtonBox>(ui::Window("ImportPanel"));
        if (buttons == nullptr)
            return nullptr;
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                return button;
        return nullptr;
    });
}

// The message box in front whose text begins with `start`; null when none.
QMessageBox* AlertBeginning(const QString& start)
{
    auto* box = qobject_cast<QMessageBox*>(ui::Modal());
    return box != nullptr && box->text().startsWith(start) ? box : nullptr;
}

QString Before(const char* key)
{
    const QString text = ui::Text(key);
    return text.left(text.indexOf("%1"));
}

// Waits for the question whether `name` is replaced.
void WaitForClash(Journey& journey, const std::string& name)
{
    const QString question = ui::Text("ImportOverWriteText").replace("%1", QString::fromStdString(name));
    journey.Until("the question naming " + name, [question] {
        auto* box = qobject_cast<QMessageBox*>(ui::Modal());
        return box != nullptr && box->text() == question;
    });
}

// Answers the question whether `name` is replaced with the button `key`.
void AnswerClash(Journey& journey, const std::string& name, const char* key)
{
    WaitForClash(journey, name);
    journey.ClickOn(std::string("the question's ") + key + " button", [key] { return ui::Button(ui::Modal(), ui::Text(key)); });
}

void Run(Journey& journey)
{
    const std::string home = journey.Home();
    const std::string folder = Folder(home);

    journey.Step("the helper starts LumiVane for the virtual camera");
    mainwindow::WaitForMainWindow(journey);
    WaitForCamera(journey, kFirst);

    journey.Step("the camera's pictures drawn with their names, and the lock badge, at the middle size");
    mainwindow::ClickCell(journey, "IMG_0001.K7R");
    journey.Key("ctrl+2");
    journey.UntilRight("the cells larger than 100", [&] {
        const mainwindow::Cell cell = mainwindow::CellNamed(journey, "IMG_0001.K7R");
        return cell.cell.width() > 130 ? std::string() : "cells " + std::to_string(cell.cell.width()) + " wide";
    });
    journey.Until("the header naming the camera's pictures", [] {
        MainWindowController* controller = ui::Controller();
        return controller->mFolderText->text().startsWith("4 ");
    });
    journey.UntilRight("each camera picture drawn, with its name", [&] {
        std::string problem;
        for (const mainwindow::Cell& cell : mainwindow::Cells(journey))
        {
            if (cell.picture.isEmpty())
            {
                problem += " " + cell.name.toStdString() + ": no picture yet";
                continue;
            }
            const QImage picture = journey.Grab(cell.picture.adjusted(4, 4, -4, -4));
            int coloured = 0;
            for (int y = 0; y < picture.height(); y += 2)
                for (int x = 0; x < picture.width(); x += 2)
                    coloured += QColor(picture.pixel(x, y)).value() < 240 ? 1 : 0;
            if (coloured < picture.width() * picture.height() / 16)
                problem += " " + cell.name.toStdString() + ": blank";
            // The name under the picture: dark pixels in the cell's last rows.
            const QImage name = journey.Grab(QRect(cell.cell.left() + 6, cell.cell.bottom() - 18, cell.cell.width() - 12, 16));
            int dark = 0;
            for (int y = 0; y < name.height(); ++y)
                for (int x = 0; x < name.width(); ++x)
                    dark += QColor(name.pixel(x, y)).value() < 100 ? 1 : 0;
            if (dark < 10)
                problem += " " + cell.name.toStdString() + ": no name";
        }
        return problem;
    });
    const mainwindow::Cell locked = mainwindow::CellNamed(journey, QString::fromStdString(kLocked));
    journey.Check(locked.locked, "the locked picture's item is locked");
    journey.UntilRight("the lock badge on the locked picture", [&] {
        // The badge is gold; the pictures are grey.
        const QImage corner = journey.Grab(QRect(locked.cell.topLeft(), QSize(48, 40)));
        for (int y = 0; y < corner.height(); ++y)
            for (int x = 0; x < corner.width(); ++x)
            {
                const QColor c(corner.pixel(x, y));
                if (c.red() > 180 && c.green() > 120 && c.blue() < 90)
                    return std::string();
            }
        return std::string("no gold badge in the cell's corner");
    });

    journey.Step("Import… with deletion into a folder that holds one of the names");
    Import(journey, true);
    AnswerClash(journey, kClash, "OverWriteYes");
    journey.Until("the end saying the locked picture was kept", [] {
        auto* box = AlertBeginning(ui::Text("ImportKeptLockedTitle"));
        return box != nullptr && box->informativeText().contains(QString::fromStdString(kLocked));
    });
    journey.ClickOn("the alert's OK button", [] { return ui::Button(ui::Modal(), ui::Text("OK")); });
    journey.UntilRight("the pictures copied, the unlocked ones gone from the camera", [&] {
        std::string problem;
        for (const std::string& name : kFirst)
        {
            if (fixtures::ReadFile(folder + "/" + name) != fixtures::ReadFile(Original(home, name)))
                problem += " " + name + " not copied whole;";
            if (Present(OnCard(home, name)) != (name == kLocked))
                problem += " " + name + (name == kLocked ? " deleted from" : " left on") + " the camera;";
        }
        if (Names(folder).size() != kFirst.size())
            problem += " other files in the folder;";
        return problem;
    });

    journey.Step("the camera unplugged: the grid returns to the folder");
    unlink(Marker(home).c_str());
    journey.Until("the grid showing the folder", [] { return !ShowsCamera(); });

    journey.Step("plugged in with new pictures");
    std::vector<std::string> second = {kLocked};
    for (int i = 0; i < kSecondCount; ++i)
        second.push_back(SecondName(i));
    PutOnCard(home, second);
    fixtures::WriteBytes(Marker(home), {});
    WaitForCamera(journey, second);

    journey.Step("the camera unplugged during a second import");
    Import(journey, false);
    // The import holds at its first picture, whose name the folder has,
    // until the question is answered: the cable goes meanwhile, so that the
    // run meets a camera that went, however busy the machine.
    WaitForClash(journey, kLocked);
    // The helper, seeing a camera come, starts the program again, which
    // hands the running one an activation: the question must stay in
    // front of the window it blocks, where it can be answered.
    journey.Step("the program brought forward while the question is up");
    std::string reply;
    journey.Check(FPlatformIpc::Send("main", {"ACTIVATE"}, reply) == 0 && reply == "OK",
                  "the running program takes the activation");
    journey.Main([] {});
    unlink(Marker(home).c_str());
    AnswerClash(journey, kLocked, "OverWriteNo");
    journey.Until("one short alert that fits the screen", [] {
        auto* box = AlertBeginning(Before("ImportDisconnected"));
        if (box == nullptr || !box->text().endsWith(QString::number(kSecondCount + 1) +
                                                    ui::Text("ImportDisconnected").section("%2", 1)))
            return false;
        const QRect screen(0, 0, 1280, 1024);
        return screen.contains(box->frameGeometry()) && box->informativeText().count('\n') <= 11;
    }, 60);
    journey.UntilRight("no partial file, every copy whole", [&] {
        std::string problem;
        for (const std::string& name : Names(folder))
        {
            const bool known = name == kLocked || name == kClash || Present(Original(home, name));
            if (!known)
                problem += " " + name + " is not a picture's name;";
            else if (name != kClash && fixtures::ReadFile(folder + "/" + name) != fixtures::ReadFile(Original(home, name)))
                problem += " " + name + " not whole;";
        }
        if (Names(folder).size() != kFirst.size())
            problem += " a picture of the camera that went was imported;";
        return problem;
    });
    journey.ClickOn("the alert's OK button", [] { return ui::Button(ui::Modal(), ui::Text("OK")); });
    journey.Until("the grid back on the folder", [] { return !ShowsCamera(); });
}
}

std::vector<Phase> CameraPhases()
{
    return {{"camera", camera::Prepare, camera::Run}};
}
}  // namespace journey
