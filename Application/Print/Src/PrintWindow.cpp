/*
 * Builds the print dialog in code: one function creates the widgets at fixed positions, with the
 * preview and its page controls on the left and a column of options on the right. The widgets the
 * controller works with later go into its fields, so it can fill, enable and read them directly.
 * Once the last widget exists, signals and actions are tied to the controller's methods, which do
 * the actual work. Because the wiring comes last, start values set on the option widgets during
 * construction do not reach those methods.
 */
#include "PrintWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "CNSMatrix.h"
#include "FQtText.h"
#include "PreviewContainerBox.h"
#include "PrintController.h"
#include "PrintDialog.h"
#include "PrintView.h"
#include "TextWithArrows.h"

namespace
{
// Plain text format keeps Qt from guessing at rich text, so a localized string with a character
// such as < is shown as written. The parent owns the label, so a caller may drop the returned
// pointer when the text never changes.
QLabel* PrintWindowLabel(QWidget* parent, const QString& text, const QRect& frame)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(frame);
    return label;
}

QPushButton* PrintWindowButton(QWidget* parent, const char* name, const QString& text, const QRect& frame)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // QDialog lets a focused auto-default button take over the Enter key. With that off, Enter
    // goes to the one button marked as default, even when another button has the focus.
    button->setAutoDefault(false);
    button->setGeometry(frame);
    return button;
}

QCheckBox* PrintWindowCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& frame)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setGeometry(frame);
    return box;
}
} // namespace

// The widgets are children of the dialog or of its preview box and are deleted with it, so owner
// must not use the stored pointers after that. A second call for the same owner would point the
// fields at the new dialog while the old one's signals still reach owner.
PrintDialog* PrintWindow(PrintController& owner)
{
    auto* dialog = new PrintDialog(owner);
    dialog->setObjectName("PrintDialog");
    dialog->setWindowTitle(FQtText::Localized("PrintDialogTitle"));
    dialog->setFixedSize(800, 580);

    // The preview: a paper-shaped page fitted into the box.
    auto* box = new PreviewContainerBox(dialog);
    box->setObjectName("PreviewContainerBox");
    box->setGeometry(16, 16, 380, 480);
    owner.printView = new PrintView(box);
    owner.printView->setObjectName("printView");
    // Leaves a margin of 14 on each side of the box: 14 + 352 + 14 = 380 across and 14 + 452 + 14
    // = 480 down. Change the box and the view together.
    owner.printView->setGeometry(14, 14, 352, 452);
    owner.printView->setPrintController(&owner);
    // Runs after the view has its size and its controller, so the view's own setup can rely on
    // both.
    owner.printView->awakeFromNib();

    // The two page buttons stay local, since only the connections below need them. The next button
    // ends at 356 + 40 = 396, level with the right edge of the preview box.
    auto* previous = PrintWindowButton(dialog, "previousPageButton", QStringLiteral("◀"), QRect(16, 506, 40, 28));
    owner._indexChangeBt = new TextWithArrows(dialog, QRect(130, 506, 132, 28));
    owner._indexChangeBt->setObjectName("indexChangeBt");
    auto* next = PrintWindowButton(dialog, "nextPageButton", QStringLiteral("▶"), QRect(356, 506, 40, 28));

    // Left edge and width of the option column. It runs from 416 to 784, which leaves 16 free at
    // the right of the 800 wide window; right-aligned widgets are placed from x + w.
    const int x = 416;
    const int w = 368;
    // Starts empty. The width w - 120 ends the label at 664, 8 short of the page setup button at
    // 672.
    owner.paperSizeText = PrintWindowLabel(dialog, QString(), QRect(x, 16, w - 120, 24));
    owner.paperSizeText->setObjectName("paperSizeText");
    owner.pageSetupButton =
        PrintWindowButton(dialog, "pageSetupButton", FQtText::Localized("PrintPageSetup"), QRect(x + w - 112, 14, 112, 28));

    PrintWindowLabel(dialog, FQtText::Localized("PrintSizeLabel"), QRect(x, 50, 90, 24));
    owner.printSizePopupSelector = new QComboBox(dialog);
    owner.printSizePopupSelector->setObjectName("printSizePopupSelector");
    owner.printSizePopupSelector->setGeometry(x + 92, 48, w - 92, 28);

    owner.autoRotateCheckBox =
        PrintWindowCheckBox(dialog, "autoRotateCheckBox", FQtText::Localized("PrintAutoRotate"), QRect(x, 84, 180, 24));
    owner.cropCheckBox =
        PrintWindowCheckBox(dialog, "cropCheckBox", FQtText::Localized("PrintAutoCrop"), QRect(x + 184, 84, 184, 24));

    // The group: tag 0 all, 1 marked, 2 selected, one row each.
    owner.allImageTitle = FQtText::Localized("PrintAllImages");
    owner.checkImageTitle = FQtText::Localized("PrintMarkedImages");
    owner.selectImageTitle = FQtText::Localized("PrintSelectedImages");
    owner.printTargetModeMatrix = new CNSMatrix(dialog);
    owner.printTargetModeMatrix->setObjectName("printTargetModeMatrix");
    owner.printTargetModeMatrix->setGeometry(x, 114, w, 78);
    // The rows are kept one by one so that the controller can disable an empty group and put the
    // size text behind the title. The tags, not the row pointers, tell which group is chosen.
    owner.allImage = owner.printTargetModeMatrix->addRow(owner.allImageTitle, 0);
    owner.checkImage = owner.printTargetModeMatrix->addRow(owner.checkImageTitle, 1);
    owner.selectImage = owner.printTargetModeMatrix->addRow(owner.selectImageTitle, 2);
    // Only the starting choice: loading pictures with a selected group moves it to tag 2.
    owner.printTargetModeMatrix->selectCellAtRow(0);

    owner.copyNumberBt =
        PrintWindowCheckBox(dialog, "copyNumberBt", FQtText::Localized("PrintCopies"), QRect(x, 200, 200, 24));
    owner.copyNumberEdit = new QLineEdit(dialog);
    owner.copyNumberEdit->setObjectName("copyNumberEdit");
    owner.copyNumberEdit->setGeometry(x + 210, 198, 60, 28);
    owner.copyNumberStepper = new QSpinBox(dialog);
    owner.copyNumberStepper->setObjectName("copyNumberStepper");
    // Keeps the copy count at 1 or more. Raising the minimum moves the spin box from 0 to 1 and
    // emits valueChanged, which is harmless here only because the handler is connected further
    // down.
    owner.copyNumberStepper->setRange(1, 999);
    owner.copyNumberStepper->setGeometry(x + 276, 198, 60, 28);

    // The adjust mode of raw files and the named setting.
    PrintWindowLabel(dialog, FQtText::Localized("PrintK7RMode"), QRect(x, 234, w, 22));
    // The tag of the chosen row is the mode number the controller keeps in K7RMode, so the tags
    // must stay in step with it.
    owner.K7RModeMatrix = new CNSMatrix(dialog);
    owner.K7RModeMatrix->setObjectName("K7RModeMatrix");
    owner.K7RModeMatrix->setGeometry(x, 256, 220, 78);
    owner.K7RModeMatrix->addRow(FQtText::Localized("PrintModeFileSettings"), 0);
    owner.K7RModeMatrix->addRow(FQtText::Localized("PrintModeAutomatic"), 1);
    owner.K7RModeMatrix->addRow(FQtText::Localized("PrintModeCustom"), 2);
    owner.K7RModeMatrix->selectCellAtRow(0);
    owner._settingComboBox = new QComboBox(dialog);
    owner._settingComboBox->setObjectName("settingComboBox");
    // An editable box can show the name of a setting that is not among its items.
    owner._settingComboBox->setEditable(true);
    // The lower edge, 306 + 28 = 334, matches that of the mode group, 256 + 78, so the box sits
    // beside the last row, the custom mode.
    owner._settingComboBox->setGeometry(x + 224, 306, w - 224, 28);

    owner.informationPrintCheckBox = PrintWindowCheckBox(dialog, "informationPrintCheckBox",
                                                         FQtText::Localized("PrintInformation"), QRect(x, 346, w - 120, 24));
    owner.informationPrintSetButton = PrintWindowButton(dialog, "informationPrintSetButton",
                                                        FQtText::Localized("PrintOptions"), QRect(x + w - 112, 344, 112, 28));
    owner.headerFooterPrintCheckBox = PrintWindowCheckBox(dialog, "headerFooterPrintCheckBox",
                                                          FQtText::Localized("PrintHeaderFooter"), QRect(x, 380, 240, 24));
    owner.headerFooterPrintSetButton = PrintWindowButton(dialog, "headerFooterPrintSetButton",
                                                         FQtText::Localized("PrintOptions"), QRect(x + w - 112, 378, 112, 28));

    owner.imageSizeText = PrintWindowLabel(dialog, QString(), QRect(x, 420, w, 24));
    owner.imageSizeText->setObjectName("imageSizeText");

    owner.printButton = PrintWindowButton(dialog, "printButton", FQtText::Localized("PrintPrint"), QRect(x, 536, 112, 30));
    owner.cancelButton = PrintWindowButton(dialog, "cancelButton", FQtText::Localized("Cancel"), QRect(x + w - 232, 536, 112, 30));
    owner.okButton = PrintWindowButton(dialog, "okButton", FQtText::Localized("InfoPrintOK"), QRect(x + w - 112, 536, 112, 30));
    // Set after the helper has turned auto default off; being the default is a separate property,
    // so OK still answers Enter.
    owner.okButton->setDefault(true);

    // The lambdas copy this plain pointer and read the widget fields when they run, not now. The
    // dialog is the context object, so deleting it ends the signal connections; owner has to live
    // as long as the dialog can still send signals.
    PrintController* c = &owner;
    QObject::connect(previous, &QPushButton::clicked, dialog, [c] { c->previousPage(nullptr); });
    QObject::connect(next, &QPushButton::clicked, dialog, [c] { c->nextPage(nullptr); });
    owner._indexChangeBt->setAction([c](QWidget* sender) { c->indexChanged(sender); });
    QObject::connect(owner.pageSetupButton, &QPushButton::clicked, dialog, [c] { c->openPrintSettingDialog(nullptr); });
    // activated comes only from the user's choice, not from setCurrentIndex, so the controller can
    // refill the list and reselect an item without running changePrintOption. The check boxes use
    // clicked for the same reason: setChecked does not emit it.
    QObject::connect(owner.printSizePopupSelector, qOverload<int>(&QComboBox::activated), dialog,
                     [c] { c->changePrintOption(c->printSizePopupSelector.data()); });
    QObject::connect(owner.autoRotateCheckBox, &QCheckBox::clicked, dialog,
                     [c] { c->changePrintOption(c->autoRotateCheckBox); });
    QObject::connect(owner.cropCheckBox, &QCheckBox::clicked, dialog, [c] { c->changePrintOption(c->cropCheckBox); });
    owner.printTargetModeMatrix->setAction([c](CNSMatrix& sender) { c->changePrintOption(&sender); });
    QObject::connect(owner.copyNumberBt, &QCheckBox::clicked, dialog, [c] { c->checkCopyNumber(c->copyNumberBt); });
    // Fires on Enter or loss of focus, not on each key. The typed number goes to the stepper
    // first, then the stepper's value comes back into the field. The second call is needed because
    // a spin box set to the value it already has emits no valueChanged.
    QObject::connect(owner.copyNumberEdit, &QLineEdit::editingFinished, dialog, [c] {
        c->changeCopyNubmerStepper(c->copyNumberEdit);
        c->changeCopyNumberEdit(c->copyNumberStepper);
    });
    // Unlike clicked and activated, valueChanged is also emitted when code sets the value, so a
    // change made by the program updates the field and the print list too.
    QObject::connect(owner.copyNumberStepper, qOverload<int>(&QSpinBox::valueChanged), dialog,
                     [c] { c->changeCopyNumberEdit(c->copyNumberStepper); });
    owner.K7RModeMatrix->setAction([c](CNSMatrix& sender) { c->changeK7RMode(&sender); });
    QObject::connect(owner._settingComboBox, qOverload<int>(&QComboBox::activated), dialog,
                     [c] { c->settingComboChanged(c->_settingComboBox); });
    QObject::connect(owner.informationPrintCheckBox, &QCheckBox::clicked, dialog,
                     [c] { c->informationPrintCheckBoxChanged(c->informationPrintCheckBox); });
    QObject::connect(owner.headerFooterPrintCheckBox, &QCheckBox::clicked, dialog,
                     [c] { c->headerFooterPrintCheckBoxChanged(c->headerFooterPrintCheckBox); });
    QObject::connect(owner.informationPrintSetButton, &QPushButton::clicked, dialog,
                     [c] { c->openInformationPrintWindow(c->informationPrintSetButton); });
    QObject::connect(owner.headerFooterPrintSetButton, &QPushButton::clicked, dialog,
                     [c] { c->openHeaderFooterPrintWindow(c->headerFooterPrintSetButton); });
    QObject::connect(owner.printButton, &QPushButton::clicked, dialog, [c] { c->print(c->printButton); });
    QObject::connect(owner.cancelButton, &QPushButton::clicked, dialog, [c] { c->dialogCancel(c->cancelButton); });
    QObject::connect(owner.okButton, &QPushButton::clicked, dialog, [c] { c->dialogOk(c->okButton); });
    return dialog;
}
