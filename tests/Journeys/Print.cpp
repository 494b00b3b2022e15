// Journey 7, printing: File > Print shows the print window; with the size
// 4" x 6" chosen and the picture printed alone, Print… and Qt's print panel
// write a PDF file of one page on which the picture has that size.
#include <QComboBox>
#include <QRegularExpression>


#include "Fixtures.h"
#include "Journey.h"
#include "Outputs.h"
#include "ScreenChecks.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "PrintSteps.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace print
{
// The picture's bounding box on a page rendered at 72 pixels an inch is
// its size in points, to within the rendering's rounding at each edge.
constexpr int kPointTolerance = 3;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Print";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    fixtures::WriteJpeg(folder + "/editor.jpg", 600, 400, 1, true);
    fixtures::ReturningUser(home, folder);
}

void Run(Journey& journey)
{
    const std::string pdf = journey.Path("print.pdf");
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"editor.jpg"});
    mainwindow::ClickCell(journey, "editor.jpg");

    journey.Step("File > Print, the size 4\" x 6\"");
    mainwindow::ChooseMenu(journey, ui::Text("MainMenu_File"), ui::Text("MainMenu_Print"));
    mainwindow::ChooseFromList(
        journey, "the print size list",
        [] {
            return ui::Find<QComboBox>(printing::PrintWindow(),
                                       [](QComboBox* c) { return c->objectName() == "printSizePopupSelector"; });
        },
        [](const QString& entry) { return entry.startsWith("4\"x6\""); });

    // The picture alone: no information text under it (which takes its
    // room from the picture's cell), no header or footer.
    printing::ClearBoxes(journey, {"informationPrintCheckBox", "headerFooterPrintCheckBox"});

    journey.Step("Print… to a PDF file");
    printing::PrintToPdf(journey, pdf);

    journey.Step("one page, the picture 4\" x 6\"");
    const std::string info = outputs::CommandOutput("pdfinfo '" + pdf + "' 2>&1");
    QRegularExpression pages("Pages:\\s+(\\d+)");
    journey.Check(pages.match(QString::fromStdString(info)).captured(1) == "1", "the PDF has one page: " + info);
    const QImage page = printing::RenderedPage(journey, pdf);
    // The picture: its dark, light and mid grey parts (text is black, paper white).
    const QRect picture = screen::PictureBounds(page, fixtures::kDark - 20, fixtures::kLight + 20);
    const int width = picture.width(), height = picture.height();
    journey.Step("the picture measures " + std::to_string(width) + " x " + std::to_string(height) + " points");
    // A 3:2 picture in a 4" x 6" cell, turned to fit it best: 6" x 4".
    const int longSide = std::max(width, height), shortSide = std::min(width, height);
    journey.Check(std::abs(longSide - 6 * 72) <= kPointTolerance && std::abs(shortSide - 4 * 72) <= kPointTolerance,
                  "the picture is 4\" x 6\" on the page, not " + std::to_string(width) + " x " +
                      std::to_string(height) + " points");
}
}

std::vector<Phase> PrintPhases()
{
    return {{"print", print::Prepare, print::Run}};
}
}  // namespace journey
