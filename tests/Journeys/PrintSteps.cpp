/*
 * Drives printing as a user would, with clicks and keys, then judges the result from the file
 * through the command line tools pdfinfo and pdftoppm. The print window must be open before boxes
 * are cleared or printing starts, and RenderedPage needs the finished file that PrintToPdf waits
 * for.
 */
#include "PrintSteps.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include "Outputs.h"
#include "Windows.h"

namespace journey::printing
{
QWidget* PrintWindow()
{
    return ui::Window("PrintDialog");
}

void ClearBoxes(Journey& journey, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
    {
        // Looks the box up anew on each call, so no widget pointer is kept between steps.
        const auto find = [name]() -> QCheckBox* {
            return ui::Find<QCheckBox>(PrintWindow(), [&](QCheckBox* c) { return c->objectName() == name.c_str(); });
        };
        // A click toggles the box, so one already clear is left alone. A missing box is not
        // clicked either, but the wait below then cannot succeed.
        if (journey.Main([find] { return find() != nullptr && find()->isChecked(); }))
            journey.ClickOn("the box " + name, find);
        journey.Until("the box " + name + " cleared", [find] { return find() != nullptr && !find()->isChecked(); });
    }
}

void PrintToPdf(Journey& journey, const std::string& pdf)
{
    journey.ClickOn("the print window's Print button", [] { return ui::Button(PrintWindow(), ui::Text("PrintPrint")); });
    journey.ClickOn("the print panel's file field", [] {
        return ui::Find<QLineEdit>(ui::Window("PrintPanel"), [](QLineEdit* e) { return e->isEnabled(); });
    });
    // Selects the name already in the field, so that typing replaces it.
    journey.Key("ctrl+a");
    journey.Type(pdf);
    journey.ClickOn("the print panel's Print button", [] {
        QWidget* panel = ui::Window("PrintPanel");
        QAbstractButton* print = ui::Button(panel, QStringLiteral("Print"));
        return print != nullptr ? print : ui::Button(panel, QStringLiteral("&Print"));
    });
    // pdfinfo prints "Pages:" only for a file it can read; until then its error text is the
    // problem reported.
    journey.UntilRight("the PDF with its pages", [&] {
        const std::string info = outputs::CommandOutput("pdfinfo '" + pdf + "' 2>&1");
        return info.find("Pages:") != std::string::npos ? std::string() : info;
    }, 60);
}

QImage RenderedPage(Journey& journey, const std::string& pdf)
{
    // With -singlefile, pdftoppm adds just ".png" to this name, without a page number: print.pdf
    // gives print.pdf-page.png.
    const std::string png = pdf + "-page";
    outputs::CommandOutput("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "' 2>&1");
    const QImage page(QString::fromStdString(png + ".png"));
    journey.Check(!page.isNull(), "pdftoppm renders the page");
    return page;
}
}  // namespace journey::printing
