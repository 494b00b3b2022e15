// Journey 7, printing: File > Print shows the print window; with the size
// 4" x 6" chosen and the picture printed alone, Print… and Qt's print panel
// write a PDF file of one page on which the picture has that size.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"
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

// The output of a command line.
std::string Output(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe)
        return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        text += buffer;
    return text;
}

QWidget* PrintWindow()
{
    return ui::Window("PrintDialog");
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
            return ui::Find<QComboBox>(PrintWindow(),
                                       [](QComboBox* c) { return c->objectName() == "printSizePopupSelector"; });
        },
        [](const QString& entry) { return entry.startsWith("4\"x6\""); });

    // The picture alone: no information text under it (which takes its
    // room from the picture's cell), no header or footer.
    for (const char* box : {"informationPrintCheckBox", "headerFooterPrintCheckBox"})
    {
        const std::string name = box;
        const auto find = [name]() -> QCheckBox* {
            return ui::Find<QCheckBox>(PrintWindow(), [&](QCheckBox* c) { return c->objectName() == name.c_str(); });
        };
        if (journey.Main([find] { return find() != nullptr && find()->isChecked(); }))
            journey.ClickOn("the box " + name, find);
        journey.Until("the box " + name + " cleared", [find] { return find() != nullptr && !find()->isChecked(); });
    }

    journey.Step("Print… to a PDF file");
    journey.ClickOn("the print window's Print button", [] { return ui::Button(PrintWindow(), ui::Text("PrintPrint")); });
    journey.ClickOn("the print panel's file field", [] {
        return ui::Find<QLineEdit>(ui::Window("PrintPanel"), [](QLineEdit* e) { return e->isEnabled(); });
    });
    journey.Key("ctrl+a");
    journey.Type(pdf);
    journey.ClickOn("the print panel's Print button", [] {
        QWidget* panel = ui::Window("PrintPanel");
        QAbstractButton* print = ui::Button(panel, QStringLiteral("Print"));
        return print != nullptr ? print : ui::Button(panel, QStringLiteral("&Print"));
    });

    journey.Step("one page, the picture 4\" x 6\"");
    journey.UntilRight("the PDF with its pages", [&] {
        const std::string info = Output("pdfinfo '" + pdf + "' 2>&1");
        return info.find("Pages:") != std::string::npos ? std::string() : info;
    }, 60);
    const std::string info = Output("pdfinfo '" + pdf + "' 2>&1");
    QRegularExpression pages("Pages:\\s+(\\d+)");
    journey.Check(pages.match(QString::fromStdString(info)).captured(1) == "1", "the PDF has one page: " + info);
    const std::string png = journey.Path("page");
    Output("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "' 2>&1");
    const QImage page(QString::fromStdString(png + ".png"));
    journey.Check(!page.isNull(), "pdftoppm renders the page");
    // The picture: its dark, light and mid grey parts (text is black, paper white).
    int top = page.height(), bottom = -1, left = page.width(), right = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
        {
            const int level = qGray(page.pixel(x, y));
            if (level >= fixtures::kDark - 20 && level <= fixtures::kLight + 20)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    const int width = right - left + 1, height = bottom - top + 1;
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
