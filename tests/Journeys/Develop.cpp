// Journey 3, developing a raw: a double click opens the review window, whose
// picture shows the level the engine develops the raw to; Exposure +1.0 on
// the adjustment panel brightens it by about one stop; Save As writes a JPEG
// into the shown folder that libjpeg decodes, with the raw's EXIF facts.
#include <QMenuBar>
#include <QPushButton>

#include <cmath>
#include <fstream>

#include "EditPanelController.h"
#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Outputs.h"
#include "Plans.h"
#include "ReviewSteps.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace develop
{
// A flat grey scene, about a fifth of the sensor's range: one stop more
// stays clear of white.
constexpr double kFlatSignal = 700;
// The screen shows the engine's picture after two 8-bit roundings (the
// display picture, then its conversion to the screen's sRGB), each within
// half a level, and the window's display transform, which may differ from
// the engine's sRGB output by a level on neutral greys: the flat picture's
// mean stays within 3 levels of the reference.
constexpr double kLevelTolerance = 3.0;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Develop";
}

void Prepare(const std::string& home)
{
    const std::string raw = fixtures::Folder(Folder(home)) + "/grey.K7R";
    fixtures::WriteRaw(raw, "F-basic", true, kFlatSignal);
    std::ofstream(home + "/expected-levels") << outputs::DevelopedMean(raw) << ' '
                                             << outputs::DevelopedMeanWithExposure(raw, 1.0) << '\n';
    fixtures::ReturningUser(home, Folder(home));
}

// Waits until the middle of the shown picture is flat at `level`.
double WaitForLevel(Journey& journey, double level, const std::string& what)
{
    double seen = 0;
    journey.UntilRight(what, [&] {
        const QImage middle = journey.Grab(review::PictureMiddle(journey));
        seen = screen::MeanOf(middle).Level();
        if (std::abs(seen - level) > kLevelTolerance)
            return "the picture's mean level is " + std::to_string(seen) + ", not " + std::to_string(level);
        if (screen::Spread(middle) > 24)
            return "the picture is not flat (its levels spread over " + std::to_string(screen::Spread(middle)) + ")";
        return std::string();
    });
    return seen;
}

void Run(Journey& journey)
{
    double expected = 0, brighter = 0;
    std::ifstream(journey.Path("expected-levels")) >> expected >> brighter;
    journey.Check(expected > 20 && brighter > expected, "the reference levels were made");

    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"grey.K7R"});
    journey.Step("double-click the raw");
    journey.UntilRight("the raw's picture in the grid", [&] {
        return mainwindow::CellNamed(journey, "grey.K7R").picture.isEmpty() ? "none yet" : "";
    });
    mainwindow::DoubleClickCell(journey, "grey.K7R");
    review::WaitForDeveloped(journey, "grey.K7R");

    journey.Step("the review window shows the developed level");
    const double before = WaitForLevel(journey, expected, "the developed picture's level");

    journey.Step("Exposure +1.0 on the adjustment panel");
    for (int step = 0; step < 10; ++step)
        journey.ClickOn("the panel's exposure + button", [] {
            EditPanelController* panel = review::Panel();
            return panel != nullptr ? static_cast<QWidget*>(panel->mExposureIncButton) : nullptr;
        });
    const double after = WaitForLevel(journey, brighter, "the picture one stop brighter");
    // About one stop in light: between 1.6 and 2.5 times as much.
    const double ratio = screen::Linear(after) / screen::Linear(before);
    journey.Step("seen levels " + std::to_string(before) + " and " + std::to_string(after) + " (engine " +
                 std::to_string(expected) + " and " + std::to_string(brighter) + "): " + std::to_string(ratio) +
                 " times the light");
    journey.Check(ratio > 1.6 && ratio < 2.5, "+1.0 gives " + std::to_string(ratio) + " times the light");

    journey.Step("Save As a JPEG into the shown folder");
    // (The adjustment panel covers the window's menu bar: its button.)
    journey.ClickOn("the review window's Save As button",
                    [] { return ui::Button(ui::Window("ReviewWindow"), ui::Text("ReviewSaveButton")); });
    journey.ClickOn("the save dialog's Save button", [] {
        return ui::Button(ui::Window("ReviewSavePanel") != nullptr ? ui::Window("ReviewSavePanel") : ui::Modal(),
                          ui::Text("SaveButton"));
    });
    const std::string saved = Folder(journey.Home()) + "/grey.jpg";
    outputs::DecodedJpeg decoded;
    journey.UntilRight("grey.jpg written and decoded by libjpeg", [&] {
        decoded = outputs::DecodeJpeg(saved);
        return decoded.ok ? std::string() : decoded.error;
    }, 60);
    journey.Check(decoded.width == 320 && decoded.height == 240,
                  "the JPEG is the raw's size: " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height));
    journey.Check(std::abs(decoded.meanLevel - brighter) <= kLevelTolerance,
                  "the JPEG has the shown level: " + std::to_string(decoded.meanLevel));

    journey.Step("the JPEG carries the raw's EXIF facts");
    const auto exif = outputs::ExifTool(saved, {"Make", "Model", "ISO", "FNumber", "ExposureTime", "FocalLength",
                                                "DateTimeOriginal"});
    const std::map<std::string, std::string> wanted = {
        {"Make", "TORVA"}, {"Model", "TORVA KR24"}, {"ISO", "100"}, {"FNumber", "5.6"},
        {"ExposureTime", "0.01"}, {"FocalLength", "50"}, {"DateTimeOriginal", "2007:01:01 12:00:00"}};
    for (const auto& [tag, value] : wanted)
    {
        const auto found = exif.find(tag);
        journey.Check(found != exif.end() && found->second == value,
                      "EXIF " + tag + " is " + (found == exif.end() ? "missing" : found->second) + ", not " + value);
    }
}
}

std::vector<Phase> DevelopPhases()
{
    return {{"develop", develop::Prepare, develop::Run}};
}
}  // namespace journey
