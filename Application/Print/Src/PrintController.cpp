/*
 * Drives the print dialog: it turns the chosen image group into the list to print, keeps the
 * preview in step with the controls and stores the options. Image groups and review mode have to
 * be set before runDialog, because awakeFromNib reads them once, when the dialog is loaded. After
 * that an option change updates a member, changeTargetImages rebuilds imageFileInfoArray and
 * passes the options to the view, and DrawPreViewImage works out margins, print size and pages.
 * The print-size popup and printSizeInfoArray share one index and are refilled together.
 */
#include "PrintController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <variant>

#include "CNSMatrix.h"
#include "DefaultsKeys.h"
#include "FIPSettings.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FPlatformPath.h"
#include "FNumberFormat.h"
#include "FPrintOperation.h"
#include "FQtText.h"
#include "HeaderFooterPrintWindowController.h"
#include "INTFormatter.h"
#include "InformationPrintWindowController.h"
#include "NamedSettingsFile.h"
#include "PrintDialog.h"
#include "PrintImageInfo.h"
#include "PrintOffScreenView.h"
#include "PrintView.h"
#include "PrintWindow.h"
#include "Preferences.h"
#include "SaveTargetGroupText.h"
#include "SettingEntry.h"
#include "SettingEntryList.h"
#include "TextWithArrows.h"
#include "UnicodeTextConversion.h"

#include "FMeasurementSystem.h"
#include "FPrintInfo.h"
#include "PrintSizeLists.h"

#include <utility>

namespace
{
// Empty until SetFactory installs one, in which case Make() builds a plain PrintController. As a
// local static it is built on first use, so it is ready even for callers that run during static
// initialisation.
PrintController::Factory& InstalledPrintFactory()
{
    static PrintController::Factory factory;
    return factory;
}
} // namespace

PrintController::PrintController() : customSettings(std::make_unique<FIPSettings>())
{
    imageFileInfoArray.reserve(10);
    infoPrintFont.setPointSizeF(12.0);
    hfPrintFont.setPointSizeF(12.0);
}

PrintController::~PrintController()
{
    // The pointer is null if the dialog was never loaded; deleting null does nothing.
    delete m_dialog.data();
    // The print manager goes with the dialog; the next dialog makes another.
    DestroyPrintManager();
}

std::unique_ptr<PrintController> PrintController::Make()
{
    return InstalledPrintFactory() ? InstalledPrintFactory()() : std::make_unique<PrintController>();
}

// Hands back the former factory, so a caller can install its own for a while and then restore the
// old one.
PrintController::Factory PrintController::SetFactory(Factory factory)
{
    return std::exchange(InstalledPrintFactory(), std::move(factory));
}

// Only stores the values; the controls get them in awakeFromNib, so a call after the dialog is
// loaded does not change what they show. Without CustomSettings the current customSettings stay,
// and fields not copied below keep their values in either case.
void PrintController::setIsReviewMode(int mode, const FIPSettings* CustomSettings, const QString& ComboBoxTitle)
{
    isReviewMode = true;
    K7RMode = mode;
    settingComboBoxTitle = ComboBoxTitle;
    if (CustomSettings != nullptr)
    {
        customSettings->m_fExposure = CustomSettings->m_fExposure;
        customSettings->m_fBlackness = CustomSettings->m_fBlackness;
        customSettings->m_fContrast = CustomSettings->m_fContrast;
        customSettings->m_fHighlight = CustomSettings->m_fHighlight;
        customSettings->m_fSaturation = CustomSettings->m_fSaturation;
        customSettings->m_fSharpness = CustomSettings->m_fSharpness;
        customSettings->m_fRetinex = CustomSettings->m_fRetinex;
        customSettings->m_cfColorAdjust = CustomSettings->m_cfColorAdjust;
        customSettings->m_ColorSpace = CustomSettings->m_ColorSpace;
    }
}

// A null list leaves its group as it was, while an empty list replaces the group with an empty
// one, whose radio button awakeFromNib then disables. Records and size text are rebuilt from
// scratch, so a second call does not add to the first.
void PrintController::setImageFileInfoArrayAllImage(const ItemArray* all, const ItemArray* selectedImage,
                                                    const ItemArray* checkedImage)
{
    const auto fill = [](const ItemArray* items, ItemArray& kept, std::unique_ptr<InfoArray>& group,
                         QString& text) {
        if (items == nullptr)
            return;
        kept = *items;
        group = std::make_unique<InfoArray>();
        text.clear();
        setToImageFileInfoArray(group.get(), items, &text);
    };
    fill(all, m_all, allImageInfoArray, allImageSizeString);
    fill(selectedImage, m_selected, selectedImageInfoArray, selectedImageSizeString);
    fill(checkedImage, m_checked, checkedImageInfoArray, checkImageSizeString);
}

QString PrintController::SizeText(std::size_t count, double bytes)
{
    return QString::fromStdU16String(SaveTargetGroupText::CountAndSize(count, static_cast<std::uint64_t>(bytes)));
}

// Expects an empty target and a cleared string: the text is appended, and its count is
// target->size(), while the byte sum covers only the items of this call. Null items are left out
// of both.
void PrintController::setToImageFileInfoArray(InfoArray* target, const ItemArray* FromThumbnailItemArray,
                                              QString* SizeString)
{
    if (target == nullptr || FromThumbnailItemArray == nullptr || SizeString == nullptr)
        return;
    // The running sum is single precision, as the size text shows it.
    float sum = 0.0f;
    for (const auto& item : *FromThumbnailItemArray)
    {
        if (!item)
            continue;
        // Above 16777216 bytes a float no longer holds each whole number, so the total is rounded:
        // 16777216 + 1 stays 16777216.
        sum += static_cast<float>(item->mFileSize());
        auto record = std::make_unique<PrintImageInfo>();
        record->setImageFilePath(item->mFilePath());
        target->push_back(std::move(record));
    }
    *SizeString += SizeText(target->size(), sum);
}

void PrintController::loadNib()
{
    // The dialog is built once. A second runDialog finds the controls as the user left them and
    // does not read the preferences again.
    if (m_dialog)
        return;
    // This connects the outlets, so it has to come before awakeFromNib, which skips outlets that
    // are null.
    m_dialog = PrintWindow(*this);
    awakeFromNib();
}

QDialog* PrintController::printDialogWindow()
{
    return m_dialog;
}

void PrintController::runDialog()
{
    loadNib();
    if (QDialog* dialog = printDialogWindow())
    {
        dialog->setMouseTracking(true);
        FModalRun::Run(*dialog);
        dialog->hide();
    }
    // Reached after OK and Cancel alike, and even if no dialog was made.
    clearPrintImageView();
}

void PrintController::clearPrintImageView()
{
    if (printView != nullptr)
        printView->clearPrintImageViewArray();
}

namespace
{
// A stored integer counts as true unless it is 0. The missing value is returned for an absent key
// and also for a value of another type.
bool PrintPrefFlag(const char* key, bool missing = false)
{
    const auto value = Preferences::getPreferenceByKey(key);
    if (!value)
        return missing;
    if (const auto* flag = std::get_if<bool>(&*value))
        return *flag;
    if (const auto* number = std::get_if<std::int64_t>(&*value))
        return *number != 0;
    return missing;
}

// Reals are cut towards zero, so 2.9 gives 2, and flags give 1 or 0; a value of another type
// counts as missing.
std::int64_t PrintPrefInteger(const char* key, std::int64_t missing)
{
    const auto value = Preferences::getPreferenceByKey(key);
    if (!value)
        return missing;
    if (const auto* number = std::get_if<std::int64_t>(&*value))
        return *number;
    if (const auto* real = std::get_if<double>(&*value))
        return static_cast<std::int64_t>(*real);
    if (const auto* flag = std::get_if<bool>(&*value))
        return *flag ? 1 : 0;
    return missing;
}

QByteArray PrintPrefBytes(const char* key)
{
    const auto value = Preferences::getPreferenceByKey(key);
    if (!value)
        return {};
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*value))
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    return {};
}

// Fonts and colours are stored in this byte form because PrintPrefBytes accepts nothing else when
// they are read back.
FDefaultsValue PrintBytesValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return FDefaultsValue(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
}

// A font stored as QFont::toString() bytes; the system font of size 12
// when missing or unreadable.
QFont PrintPrefFont(const char* key)
{
    QFont font;
    font.setPointSizeF(12.0);
    const QByteArray bytes = PrintPrefBytes(key);
    QFont stored;
    if (!bytes.isEmpty() && stored.fromString(QString::fromUtf8(bytes)))
        return stored;
    return font;
}

// A colour stored as "#AARRGGBB" bytes; black when missing or unreadable.
QColor PrintPrefColour(const char* key)
{
    const QColor colour = QColor::fromString(QString::fromUtf8(PrintPrefBytes(key)));
    return colour.isValid() ? colour : QColor(Qt::black);
}

// Positions run from 0 to last inclusive. A value outside falls back to 0, not to the nearer end:
// with last 6, both 7 and -1 give 0.
int PrintPosition(std::int64_t stored, int last)
{
    return stored >= 0 && stored <= last ? static_cast<int>(stored) : 0;
}

// A missing box counts as off, a partially checked one as on.
bool PrintChecked(const QCheckBox* box)
{
    return box != nullptr && box->checkState() != Qt::Unchecked;
}

// The result is between 0 and 9999: "12000" gives 9999, while an empty field gives 0. Digits too
// many for a long long also give 0 rather than 9999, because the conversion itself fails.
int PrintFieldInteger(const QLineEdit* field)
{
    if (field == nullptr)
        return 0;
    bool ok = false;
    const long long value = field->text().toLongLong(&ok);
    if (!ok || value < 0)
        return 0;
    return static_cast<int>(std::min<long long>(value, 9999));
}
} // namespace

// The order matters. Options and check boxes are restored first, since changeTargetImages reads
// them; the size list is filled before the stored index can be selected; only then can the preview
// be drawn.
void PrintController::awakeFromNib()
{
    if (copyNumberEdit != nullptr)
        copyNumberEdit->setValidator(new INTFormatter(copyNumberEdit));
    if (autoRotateCheckBox != nullptr)
        autoRotateCheckBox->setChecked(PrintPrefFlag(kPref_Auto_Rotate_Enable));
    if (cropCheckBox != nullptr)
        cropCheckBox->setChecked(PrintPrefFlag(kPref_Auto_Crop_Enable));

    const bool copies = PrintPrefFlag(kPref_Image_Dup_Num_Enable);
    if (copyNumberBt != nullptr)
        copyNumberBt->setChecked(copies);
    // 0 is a valid stored count, as an empty field is saved as 0; the list to print is then empty.
    imageDupNum = static_cast<int>(std::clamp<std::int64_t>(PrintPrefInteger(kPref_Image_Dup_Num, 1), 0, 9999));
    if (copyNumberEdit != nullptr)
        copyNumberEdit->setText(QString::number(imageDupNum));
    if (copyNumberStepper != nullptr)
    {
        // Without the block, restoring the number could set off a rebuild before the other options
        // have been read.
        const QSignalBlocker block(copyNumberStepper);
        copyNumberStepper->setValue(imageDupNum);
    }
    // Comes after the field is filled: with the box unticked, a stored 5 stays visible in the
    // disabled field, but each image is printed once.
    if (!copies)
        imageDupNum = 1;
    if (copyNumberEdit != nullptr)
        copyNumberEdit->setEnabled(copies);
    if (copyNumberStepper != nullptr)
        copyNumberStepper->setEnabled(copies);

    // An empty or unset group disables its button and leaves the button's text alone.
    const auto group = [](QRadioButton* button, const QString& title, const InfoArray* list, const QString& size) {
        if (button == nullptr)
            return;
        if (list != nullptr && !list->empty())
        {
            button->setEnabled(true);
            button->setText(title + QStringLiteral(" ") + size);
        }
        else
            button->setEnabled(false);
    };
    group(allImage, allImageTitle, allImageInfoArray.get(), allImageSizeString);
    group(checkImage, checkImageTitle, checkedImageInfoArray.get(), checkImageSizeString);
    group(selectImage, selectImageTitle, selectedImageInfoArray.get(), selectedImageSizeString);
    // A non-empty selection is preferred as the target. This has to happen before
    // changeTargetImages below, which reads the matrix.
    if (printTargetModeMatrix != nullptr && selectedImageInfoArray && !selectedImageInfoArray->empty())
        printTargetModeMatrix->selectCellAtRow(2);

    const bool infoPrint = PrintPrefFlag(kPref_Enable_Print_Info);
    // Until the user chooses, ticking "Print information" prints the basic
    // part (the file name first): with both parts off it would print nothing.
    enableBasicInfoPrint = PrintPrefFlag(kPref_Enable_Basic_Print_Info, true);
    enableCaptureInfoPrint = PrintPrefFlag(kPref_Enable_Capture_Print_Info);
    infoPrintFont = PrintPrefFont(kPref_Print_Info_Font);
    infoPrintTextColor = PrintPrefColour(kPref_Print_Info_Text_Color);
    // The information has seven positions, 0 to 6, but the header/footer only six, 0 to 5; the
    // option windows' results are checked against the same limits.
    printInfoPositionIndex = PrintPosition(PrintPrefInteger(kPref_Print_Info_Position_Index, 0), 6);
    const bool hfPrint = PrintPrefFlag(kPref_Enable_Print_HeaderFooter);
    hfString.clear();
    if (const auto value = Preferences::getPreferenceByKey(kPref_Print_HeaderFooter_Strijng))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            hfString = QString::fromStdU16String(*text);
    hfPrintFont = PrintPrefFont(kPref_Print_HF_Font);
    hfPrintTextColor = PrintPrefColour(kPref_Print_HF_Text_Color);
    printHFPositionIndex = PrintPosition(PrintPrefInteger(kPref_Print_HeaderFooter_Position_Index, 0), 5);

    if (informationPrintCheckBox != nullptr)
        informationPrintCheckBox->setChecked(infoPrint);
    if (informationPrintSetButton != nullptr)
        informationPrintSetButton->setEnabled(infoPrint);
    if (headerFooterPrintCheckBox != nullptr)
        headerFooterPrintCheckBox->setChecked(hfPrint);
    if (headerFooterPrintSetButton != nullptr)
        headerFooterPrintSetButton->setEnabled(hfPrint);

    changeTargetImages();
    // The view gets the list's address once, here. Later rebuilds refill the same vector and do
    // not pass it again, so the member must not be replaced by another object.
    if (printView != nullptr)
        printView->setImageFileInfoArray(&imageFileInfoArray);

    setPageSizeList();
    if (printSizePopupSelector != nullptr)
    {
        // A stored index beyond the list selects the first item.
        const std::int64_t stored = PrintPrefInteger(kPref_Print_Size_Index, 0);
        const int count = printSizePopupSelector->count();
        printSizePopupSelector->setCurrentIndex(stored >= 0 && stored < count ? static_cast<int>(stored) : 0);
    }
    DrawPreViewImage();
    initSettingComboBox();
    if (isReviewMode)
    {
        setK7RMode(K7RMode);
        // initSettingComboBox has just selected the first entry, so the caller's title has to be
        // written after it or it would be lost.
        if (_settingComboBox != nullptr)
            _settingComboBox->setEditText(settingComboBoxTitle);
    }
    else
        changeK7RMode(nullptr);
}

// Rebuilds the list to print from the chosen group and sends the current options to the view. It
// does not redraw; callers follow it with DrawPreViewImage, as the number of pages may have
// changed.
void PrintController::changeTargetImages()
{
    const int tag = printTargetModeMatrix != nullptr ? printTargetModeMatrix->selectedTag() : 0;
    // Tag 1 means the checked images and 2 the selected ones; another tag, or no matrix at all,
    // means all images.
    const InfoArray* group = tag == 1 ? checkedImageInfoArray.get()
                             : tag == 2 ? selectedImageInfoArray.get()
                                        : allImageInfoArray.get();
    imageFileInfoArray.clear();
    // Copies of an image stay together: images A and B with imageDupNum 2 give A, A, B, B. Each
    // entry is a record of its own, so the group itself is not altered.
    if (group != nullptr)
        for (const auto& record : *group)
            for (int n = 0; n < imageDupNum; ++n)
                imageFileInfoArray.push_back(record->copy());

    showInformationChoice();
    // The whole set of options is sent each time, so a handler only has to update its member
    // before calling this.
    if (printView != nullptr)
    {
        printView->setInfoPrintEnable(PrintChecked(informationPrintCheckBox));
        printView->setBasicInfoPrintEnable(enableBasicInfoPrint);
        printView->setCaptureInfoPrintEnable(enableCaptureInfoPrint);
        printView->setInfoPrintFont(infoPrintFont);
        printView->setInfoPrintTextColor(infoPrintTextColor);
        printView->setInfoPrintPositionIndex(printInfoPositionIndex);
        printView->setHFPrintEnable(PrintChecked(headerFooterPrintCheckBox));
        printView->setHFPrintString(hfString);
        printView->setHFPrintFont(hfPrintFont);
        printView->setHFPrintTextColor(hfPrintTextColor);
        printView->setHFPrintPositionIndex(printHFPositionIndex);
    }

    const QString text = sourceSizeText();
    // With nothing to print the label keeps its former text.
    if (imageSizeText && !imageFileInfoArray.empty())
        imageSizeText->setText(text);
}

// A ticked box with both parts switched off would print nothing, so the title says so. It is built
// anew from the localized text each time, which keeps the addition from piling up.
void PrintController::showInformationChoice()
{
    if (informationPrintCheckBox == nullptr)
        return;
    QString title = FQtText::Localized("PrintInformation");
    if (PrintChecked(informationPrintCheckBox) && !enableBasicInfoPrint && !enableCaptureInfoPrint)
        title += QStringLiteral(" ") + FQtText::Localized("PrintInformationNothingChosen");
    informationPrintCheckBox->setText(title);
}

// An image's path occurs once per copy, so three copies of one image pass the same path three
// times. An empty list returns early, without asking for the print manager; a failed lookup gives
// an empty string too.
QString PrintController::sourceSizeText()
{
    std::vector<std::string> paths;
    paths.reserve(imageFileInfoArray.size());
    for (const auto& record : imageFileInfoArray)
        paths.push_back(record->imageFilePath());
    std::u16string text;
    if (paths.empty() || !SaveTargetGroupText::SourceSizeTextOfPaths(paths, makePrintManager(), text))
        return {};
    return QString::fromStdU16String(text);
}

int PrintController::selectedPrintSizeIndex() const
{
    if (printSizePopupSelector == nullptr)
        return 0;
    // The popup reports -1 when nothing is selected; this turns it into 0, so that the index can
    // be cast to an unsigned type.
    return std::max(0, printSizePopupSelector->currentIndex());
}

// Brings the view up to date in a fixed order: crop and rotate flags, margins, print size, paper,
// then the page count that results, and at last page 1. After each call the preview is therefore
// back on the first page.
void PrintController::DrawPreViewImage()
{
    if (printView != nullptr)
    {
        printView->setIsAutoCrop(PrintChecked(cropCheckBox) ? 1 : 0);
        printView->setIsAutoRotate(PrintChecked(autoRotateCheckBox) ? 1 : 0);
    }
    FPrintInfo& info = FPrintInfo::sharedPrintInfo();
    const FPrintSize paper = info.paperSize();
    const FPrintRect bounds = info.imageablePageBounds();
    // The bounds are measured from the bottom left corner, so the top margin is what remains above
    // them: paper height 842, y 20 and height 800 give 842 - 20 - 800 = 22, with a bottom margin
    // of 20.
    info.setTopMargin(paper.height - bounds.y - bounds.height);
    info.setLeftMargin(bounds.x);
    info.setBottomMargin(bounds.y);
    info.setRightMargin(paper.width - bounds.x - bounds.width);
    if (printView == nullptr)
        return;
    const std::size_t index = static_cast<std::size_t>(selectedPrintSizeIndex());
    // An index without an entry, as when the size list is empty, falls back to one image filling
    // the printable area, converted from points to inches.
    if (index < printSizeInfoArray.size())
    {
        const PrintSizeInfo& size = *printSizeInfoArray[index];
        printView->setPrintSize(size.eachImageSize(), static_cast<float>(size.rowNumber()),
                                static_cast<float>(size.columnNumber()));
    }
    else
        printView->setPrintSize(FPrintSize{bounds.width / 72.0f, bounds.height / 72.0f}, 1.0f, 1.0f);
    printView->setPaperSize(paper, info.topMargin(), info.bottomMargin(), info.leftMargin(), info.rightMargin());
    // An empty list leaves the page chooser and the shown page as they were.
    if (imageFileInfoArray.empty())
        return;
    // Asked only now, after print size and paper have been handed to the view. Three pages give
    // the items "1 / 3", "2 / 3" and "3 / 3".
    const int pages = printView->getStoredNumberOfPage();
    QStringList items;
    for (int page = 1; page <= pages; ++page)
        items << QString::number(page) + QStringLiteral(" / ") + QString::number(pages);
    // Set before the chooser, so that an indexChanged set off by setValue(0) sees no difference
    // and does not show the page a second time.
    _curIndex = 0;
    if (_indexChangeBt != nullptr)
    {
        _indexChangeBt->setItem(items);
        _indexChangeBt->setValue(0);
    }
    printView->showPage(1);
}

void PrintController::redrawWindow()
{
    if (m_dialog)
        m_dialog->update();
}

void PrintController::checkCopyNumber(void*)
{
    const bool on = PrintChecked(copyNumberBt);
    if (copyNumberEdit != nullptr)
        copyNumberEdit->setEnabled(on);
    if (copyNumberStepper != nullptr)
        copyNumberStepper->setEnabled(on);
    // Unticking counts as one copy but leaves the field's number alone, so ticking again brings
    // the old count back.
    imageDupNum = on ? PrintFieldInteger(copyNumberEdit) : 1;
    changeTargetImages();
    DrawPreViewImage();
    redrawWindow();
}

// The sender has to be passed as a QLineEdit pointer, since the cast from void* checks nothing.
void PrintController::changeCopyNubmerStepper(void* sender)
{
    // The field's value goes to the stepper.
    const auto* field = static_cast<QLineEdit*>(sender);
    if (copyNumberStepper != nullptr && field != nullptr)
    {
        // Keeps the stepper from sending the value straight back to the field it came from.
        const QSignalBlocker block(copyNumberStepper);
        copyNumberStepper->setValue(PrintFieldInteger(field));
    }
}

void PrintController::changeCopyNumberEdit(void* sender)
{
    // The stepper's value goes to the field.
    const auto* stepper = static_cast<QSpinBox*>(sender);
    if (copyNumberEdit != nullptr && stepper != nullptr)
    {
        copyNumberEdit->setText(QString::number(stepper->value()));
        copyNumberEdit->update();
    }
    // Read back through the field rather than taken from the stepper, so the limit of 9999 applies
    // here too.
    imageDupNum = PrintFieldInteger(copyNumberEdit);
    changeTargetImages();
    DrawPreViewImage();
    redrawWindow();
}

// The common path for options that need both a new list and a new preview. The sender is not used,
// so the option window handlers can pass on whatever they were given.
void PrintController::changePrintOption(void*)
{
    changeTargetImages();
    DrawPreViewImage();
    redrawWindow();
}

void PrintController::openPrintSettingDialog(void*)
{
    // Remembered now, because setPageSizeList empties the popup.
    const QString title = printSizePopupSelector != nullptr ? printSizePopupSelector->currentText() : QString();
    {
        QPageSetupDialog dialog(&FPrintInfo::sharedPrintInfo().printer(), m_dialog.data());
        dialog.setObjectName("PageSetupDialog");
        if (FModalRun::Run(dialog) != QDialog::Accepted)
            return;
    }
    setPageSizeList();
    if (printSizePopupSelector != nullptr)
    {
        // The size is found again by its title, as another paper can shift the indexes. Without a
        // match the first item is taken, and among equal titles the last one wins; an empty popup
        // gets -1.
        int found = 0;
        for (int i = 0; i < printSizePopupSelector->count(); ++i)
            if (printSizePopupSelector->itemText(i) == title)
                found = i;
        printSizePopupSelector->setCurrentIndex(printSizePopupSelector->count() > 0 ? found : -1);
    }
    DrawPreViewImage();
    redrawWindow();
}

void PrintController::indexChanged(void*)
{
    if (_indexChangeBt == nullptr)
        return;
    const int value = _indexChangeBt->getValue();
    // The chooser counts from 0 and the view from 1, so value 2 shows page 3. An unchanged value
    // does not draw the page again.
    if (value != _curIndex)
    {
        _curIndex = value;
        if (printView != nullptr)
            printView->showPage(value + 1);
    }
}

void PrintController::previousPage(void*)
{
    if (printView != nullptr)
        printView->previousPage();
}

void PrintController::nextPage(void*)
{
    if (printView != nullptr)
        printView->nextPage();
}

void PrintController::setK7RMode(int mode)
{
    K7RMode = mode;
    // The row has to be selected before changeK7RMode runs, because that reads the mode back from
    // the matrix.
    if (K7RModeMatrix != nullptr)
        K7RModeMatrix->selectCellAtRow(mode);
    changeK7RMode(nullptr);
}

void PrintController::changeK7RMode(void*)
{
    // A negative tag, or no matrix, leaves K7RMode as it was.
    if (K7RModeMatrix != nullptr && K7RModeMatrix->selectedTag() >= 0)
        K7RMode = K7RModeMatrix->selectedTag();
    // The named settings can be chosen only in mode 2.
    if (_settingComboBox != nullptr)
        _settingComboBox->setEnabled(K7RMode == 2);
    if (isReviewMode)
        DrawPreViewImage();
}

void PrintController::initSettingComboBox()
{
    if (_settingComboBox == nullptr)
        return;
    // Qt makes the first item added to an empty box current, which could run settingComboChanged
    // on a half-filled list. With signals blocked, filling the box also leaves customSettings
    // unchanged.
    const QSignalBlocker block(_settingComboBox);
    _settingComboBox->clear();
    if (!namedSettings)
        namedSettings = std::make_unique<SettingEntryList>();
    NamedSettingsFile::ReadSettings(*namedSettings);
    for (const SettingEntry* entry = namedSettings->m_pFirst; entry != nullptr; entry = entry->m_pNext)
        _settingComboBox->addItem(QString::fromStdU16String(ToU16(entry->m_strName)));
    if (_settingComboBox->count() > 0)
        _settingComboBox->setCurrentIndex(0);
}

void PrintController::settingComboChanged(void*)
{
    if (_settingComboBox == nullptr)
        return;
    if (!namedSettings)
        initSettingComboBox();
    if (namedSettings)
    {
        // The lookup goes by the box's text and not by its index, so a title set with setEditText
        // is looked up like a listed name.
        const QByteArray name = _settingComboBox->currentText().toUtf8();
        namedSettings->CopyNamedSettings(ToFUnicode(FPlatformPath::DecodeName(std::string(name.constData(), name.size()))),
                                         customSettings.get());
    }
    if (isReviewMode)
        DrawPreViewImage();
}

void PrintController::informationPrintCheckBoxChanged(void* sender)
{
    const auto* box = static_cast<QCheckBox*>(sender);
    // The button follows the box, and a null sender disables it. changeTargetImages reads the
    // box's state again through the outlet, not from the sender.
    if (informationPrintSetButton != nullptr)
        informationPrintSetButton->setEnabled(box != nullptr && box->checkState() != Qt::Unchecked);
    changePrintOption(sender);
}

void PrintController::headerFooterPrintCheckBoxChanged(void* sender)
{
    const auto* box = static_cast<QCheckBox*>(sender);
    if (headerFooterPrintSetButton != nullptr)
        headerFooterPrintSetButton->setEnabled(box != nullptr && box->checkState() != Qt::Unchecked);
    changePrintOption(sender);
}

void PrintController::openInformationPrintWindow(void* sender)
{
    {
        // The inner block destroys this controller, and with it its hold on the window, before the
        // preview is rebuilt.
        InformationPrintWindowController window;
        window.setOwnerWindow(m_dialog);
        window.window();
        window.setBasicInfoCheckBox(enableBasicInfoPrint);
        window.setCaptureInfoCheckBox(enableCaptureInfoPrint);
        window.setPrintFont(infoPrintFont);
        window.setTextColor(infoPrintTextColor);
        window.setPositionIndex(printInfoPositionIndex);
        // The members change only on result 1. After any other result the preview is still rebuilt
        // below, with the old values.
        if (window.runModal() == 1)
        {
            enableBasicInfoPrint = window.isBasicInfoCheckBoxOn();
            enableCaptureInfoPrint = window.isCaptureInfoCheckBoxOn();
            infoPrintFont = window.printFont();
            infoPrintTextColor = window.textColor();
            printInfoPositionIndex = PrintPosition(window.positionIndex(), 6);
        }
    }
    changePrintOption(sender);
}

void PrintController::openHeaderFooterPrintWindow(void* sender)
{
    {
        HeaderFooterPrintWindowController window;
        window.setOwnerWindow(m_dialog);
        window.window();
        // A string is passed even when hfString is empty, so the field is cleared rather than left
        // as it was.
        window.setHFString(hfString.toStdU16String());
        window.setPrintFont(hfPrintFont);
        window.setTextColor(hfPrintTextColor);
        window.setPositionIndex(printHFPositionIndex);
        if (window.runModal() == 1)
        {
            hfString = QString::fromStdU16String(window.hfString());
            hfPrintFont = window.printFont();
            hfPrintTextColor = window.textColor();
            printHFPositionIndex = PrintPosition(window.positionIndex(), 5);
        }
    }
    changePrintOption(sender);
}

// Called by OK and Cancel alike, but not by print(). The check boxes, the print size and the copy
// count are read from the controls, the remaining options from the members that the option windows
// update.
void PrintController::savePrintInformationsToPreferences()
{
    const auto flag = [](const char* key, bool on) { Preferences::setPreferenceKey(key, FDefaultsValue(on)); };
    const auto number = [](const char* key, std::int64_t value) {
        Preferences::setPreferenceKey(key, FDefaultsValue(value));
    };
    number(kPref_Print_Size_Index, selectedPrintSizeIndex());
    flag(kPref_Auto_Rotate_Enable, PrintChecked(autoRotateCheckBox));
    flag(kPref_Auto_Crop_Enable, PrintChecked(cropCheckBox));
    flag(kPref_Image_Dup_Num_Enable, PrintChecked(copyNumberBt));
    // Takes the field's number and not imageDupNum, which is 1 while the box is unticked; a
    // disabled 5 is thus still there the next time.
    number(kPref_Image_Dup_Num, PrintFieldInteger(copyNumberEdit));
    flag(kPref_Enable_Print_Info, PrintChecked(informationPrintCheckBox));
    flag(kPref_Enable_Basic_Print_Info, enableBasicInfoPrint);
    flag(kPref_Enable_Capture_Print_Info, enableCaptureInfoPrint);
    Preferences::setPreferenceKey(kPref_Print_Info_Font, PrintBytesValue(infoPrintFont.toString()));
    // The alpha part comes first, so opaque black is stored as "#FF000000", the form
    // PrintPrefColour reads.
    Preferences::setPreferenceKey(kPref_Print_Info_Text_Color,
                                  PrintBytesValue(infoPrintTextColor.name(QColor::HexArgb).toUpper()));
    number(kPref_Print_Info_Position_Index, printInfoPositionIndex);
    flag(kPref_Enable_Print_HeaderFooter, PrintChecked(headerFooterPrintCheckBox));
    Preferences::setPreferenceKey(kPref_Print_HeaderFooter_Strijng, FDefaultsValue(hfString.toStdU16String()));
    Preferences::setPreferenceKey(kPref_Print_HF_Font, PrintBytesValue(hfPrintFont.toString()));
    Preferences::setPreferenceKey(kPref_Print_HF_Text_Color,
                                  PrintBytesValue(hfPrintTextColor.name(QColor::HexArgb).toUpper()));
    number(kPref_Print_HeaderFooter_Position_Index, printHFPositionIndex);
}

void PrintController::dialogOk(void*)
{
    savePrintInformationsToPreferences();
    if (K7RModeMatrix != nullptr && K7RModeMatrix->selectedTag() >= 0)
        K7RMode = K7RModeMatrix->selectedTag();
    if (m_dialog)
        m_dialog->done(1);
}

// Cancel stores the print options too; it differs from OK in the result 0 and in not reading the
// mode from the matrix again.
void PrintController::dialogCancel(void*)
{
    savePrintInformationsToPreferences();
    if (m_dialog)
        m_dialog->done(0);
}

// The dialog stays open after printing, as done() is not called here. False stands for a missing
// view, a cancelled panel or a failed job.
bool PrintController::print(void*)
{
    if (K7RModeMatrix != nullptr && K7RModeMatrix->selectedTag() >= 0)
        K7RMode = K7RModeMatrix->selectedTag();
    if (printView == nullptr || printView->offScreenView() == nullptr)
        return false;
    FPrintOperation operation(*printView->offScreenView(), FPrintInfo::sharedPrintInfo());
    operation.setHorizontalPagination(FPrintOperation::kClipPagination);
    operation.setVerticalPagination(FPrintOperation::kClipPagination);
    return operation.runOperation();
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
    // Points become inches: a paper of 595 x 842 points gives about 8.26 x 11.69.
    selectedPaperSize_inch = FPrintSize{paper.width / 72.0f, paper.height / 72.0f};
    m_offScreenFrameSize = paper;
    selectedPaperName = info.paperName();
    // Without paper options the localized name stays empty and the label keeps its former text.
    if (const auto options = info.paperOptions())
    {
        selectedPaperName_localized = PrintSizeLists::LocalizedPaperName(*options, selectedPaperName);
        if (paperSizeText)
            paperSizeText->setText(QString::fromStdU16String(PrintSizeLists::PaperText(
                selectedPaperName_localized, selectedPaperSize_inch, FMeasurementSystem::IsUS())));
    }
    // Has to come last, since it builds the titles from the paper size in inches and the localized
    // name set above.
    setPrintSizeList();
}

void PrintController::setPrintSizeList()
{
    const bool inch = FMeasurementSystem::IsUS();
    if (printSizePopupSelector)
        printSizePopupSelector->clear();
    // Popup and array are emptied and refilled in step, so item i of the popup belongs to entry i
    // here; DrawPreViewImage relies on that when it looks up the selected size.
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
