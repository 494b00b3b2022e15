/*
 * Puts the header/footer option window behind plain calls that set and return its text; the rest
 * comes from the shared option window base.
 */
#include "HeaderFooterPrintWindowController.h"

#include <QDialog>
#include <QLineEdit>

#include "PrintOptionWindows.h"

HeaderFooterPrintWindowController::HeaderFooterPrintWindowController()
    : PrintOptionWindowController("HeaderFooterPrintWindow")
{
}

QWidget* HeaderFooterPrintWindowController::loadNib()
{
    return HeaderFooterPrintWindow(*this);
}

void HeaderFooterPrintWindowController::awakeFromNib()
{
    setCommonTexts("HeaderFooterWindowTitle", std::vector<const char*>(kPositionKeys.begin(), kPositionKeys.end()));
}

void HeaderFooterPrintWindowController::setHFString(const std::optional<std::u16string>& text)
{
    window();
    // No text leaves the field as it is, whereas an empty string clears it.
    if (text)
        headerFooterTextField->setText(QString::fromStdU16String(*text));
}

std::u16string HeaderFooterPrintWindowController::hfString()
{
    window();
    return headerFooterTextField->text().toStdU16String();
}
