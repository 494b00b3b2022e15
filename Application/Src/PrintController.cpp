/*
 * Keeps the state behind the print dialog: the images to print, the window, and the paper and
 * print sizes on offer. Make creates the controller, through an installed factory if there is one.
 * setPageSizeList takes the paper from the shared print info and ends by calling setPrintSizeList,
 * which depends on the values just stored. Sizes arrive in points and are turned into inches at 72
 * points to the inch.
 */
#include "PrintController.h"

#include "FMeasurementSystem.h"
#include "FPrintInfo.h"
#include "PrintSizeLists.h"

#include <utility>

namespace
{
// A static inside a function is built at first use, so a factory can be installed even while other
// files' globals are still being initialised.
PrintController::Factory& InstalledPrintFactory()
{
    static PrintController::Factory factory;
    return factory;
}
} // namespace

PrintController::~PrintController()
{
    // Deleting null does nothing, so a controller whose dialog was never loaded passes through
    // here too.
    delete m_dialog.data();
    // The print manager goes with the dialog; the next dialog makes another.
    DestroyPrintManager();
}

std::unique_ptr<PrintController> PrintController::Make()
{
    return InstalledPrintFactory() ? InstalledPrintFactory()() : std::make_unique<PrintController>();
}

// Hands back the previous factory so that the caller can reinstall it later; an empty one makes
// Make return to the plain controller.
PrintController::Factory PrintController::SetFactory(Factory factory)
{
    return std::exchange(InstalledPrintFactory(), std::move(factory));
}

void PrintController::setImageFileInfoArrayAllImage(const ItemArray& all, const ItemArray& selectedImage,
                                                    const ItemArray& checkedImage)
{
    m_all = all;
    m_selected = selectedImage;
    m_checked = checkedImage;
}

void PrintController::loadNib()
{
    if (m_dialog)
        return;
    m_dialog = new QDialog;
    m_dialog->setObjectName("PrintDialog");
    m_dialog->setWindowTitle(FQtText::Localized("PrintDialogTitle"));
    auto* layout = new QVBoxLayout(m_dialog);
    auto* text = new QLabel(m_dialog);
    // The count is taken once, when the dialog is built, so setImageFileInfoArrayAllImage has to
    // run before the first loadNib.
    text->setText(FQtText::Localized("PrintDialogImages").arg(static_cast<qulonglong>(m_all.size())));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(m_dialog);
    buttons->addButton(FQtText::Localized("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog.data(), &QDialog::reject);
    layout->addWidget(buttons);
}

QDialog* PrintController::printDialogWindow()
{
    return m_dialog;
}

void PrintController::clearPrintImageView() {}

std::unique_ptr<PrintSizeInfo> PrintController::checkPrintSize(FPrintSize printableArea, FPrintSize eachImageSize)
{
    return std::make_unique<PrintSizeInfo>(PrintSizeLists::checkPrintSize(printableArea, eachImageSize));
}

void PrintController::setPageSizeList()
{
    FPrintInfo& info = FPrintInfo::sharedPrintInfo();
    // Cleared first, so a paper without options leaves an empty localized name rather than that of
    // the previous paper.
    selectedPaperName.clear();
    selectedPaperName_localized.clear();
    const FPrintSize paper = info.paperSize();
    // A paper of 612 by 792 points becomes 8.5 by 11 inches; m_offScreenFrameSize keeps the
    // points.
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
    // Must come last: it reads the inch size and the localized name set above.
    setPrintSizeList();
}

// The popup and printSizeInfoArray are emptied and refilled together in the same order, so a popup
// row is also the index of its size. The array is filled even when there is no popup.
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
