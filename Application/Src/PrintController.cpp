#include "PrintController.h"

#include "FMeasurementSystem.h"
#include "FPrintInfo.h"
#include "PrintSizeLists.h"

PrintController::~PrintController()
{
    delete m_dialog.data();
    // The print manager goes with the dialog; the next dialog makes another.
    DestroyPrintManager();
    History().push_back(callsWithArguments());
}

std::unique_ptr<PrintSizeInfo> PrintController::checkPrintSize(FPrintSize printableArea, FPrintSize eachImageSize)
{
    return std::make_unique<PrintSizeInfo>(PrintSizeLists::checkPrintSize(printableArea, eachImageSize));
}

void PrintController::setPageSizeList()
{
    FPrintInfo& info = FPrintInfo::sharedPrintInfo();
    selectedPaperName.clear();
    selectedPaperName_localized.clear();
    const FPrintSize paper = info.paperSize();
    selectedPaperSize_inch = FPrintSize{paper.width / 72.0f, paper.height / 72.0f};
    m_offScreenFrameSize = paper;
    selectedPaperName = info.paperName();
    if (const auto options = info.paperOptions())
    {
        selectedPaperName_localized = PrintSizeLists::LocalizedPaperName(*options, selectedPaperName);
        if (paperSizeText)
            paperSizeText->setText(QString::fromStdU16String(PrintSizeLists::PaperText(
                selectedPaperName_localized, selectedPaperSize_inch, FMeasurementSystem::IsUS())));
    }
    setPrintSizeList();
}

void PrintController::setPrintSizeList()
{
    const bool inch = FMeasurementSystem::IsUS();
    if (printSizePopupSelector)
        printSizePopupSelector->clear();
    printSizeInfoArray.clear();
    const FPrintRect bounds = FPrintInfo::sharedPrintInfo().imageablePageBounds();
    const FPrintSize area{bounds.width / 72.0f, bounds.height / 72.0f};
    const auto items =
        PrintSizeLists::Build(area, selectedPaperSize_inch, selectedPaperName_localized, inch,
                              PrintSizeLists::DecimalComma(), FQtText::Localized("FitTOPrintableArea").toStdU16String());
    for (const PrintSizeLists::Item& item : items)
    {
        if (printSizePopupSelector)
            printSizePopupSelector->addItem(QString::fromStdU16String(item.title));
        printSizeInfoArray.push_back(std::make_unique<PrintSizeInfo>(item.info));
    }
}
