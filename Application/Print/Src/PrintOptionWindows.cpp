/*
 * Builds the widgets of the two print option dialogs and connects them to their controllers. Each
 * builder makes the dialog, adds its own fields on top, and lets AddCommonRows append the font,
 * position and button rows that both share. The widgets are children of the dialog, so the
 * pointers stored in the controller are valid only as long as the dialog lives.
 */
#include "PrintOptionWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "FDialogLayout.h"
#include "HeaderFooterPrintWindowController.h"
#include "InformationPrintWindowController.h"

namespace PrintOptionWindowsLayout
{
QDialog* NewDialog(const char* objectName)
{
    // The dialog has no parent, so Qt does not delete it and the caller must take it over.
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(objectName);
    dialog->setSizeGripEnabled(false);
    return dialog;
}

// The font button and the position row, then Cancel and OK.
void AddCommonRows(QDialog* dialog, QVBoxLayout* layout, PrintOptionWindowController& owner)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    owner.fontButton = new QPushButton(dialog);
    owner.fontButton->setObjectName("fontButton");
    // Push buttons in a dialog are auto-default; without this, Enter would open the font panel
    // while this button has the focus.
    owner.fontButton->setAutoDefault(false);
    grid->addWidget(owner.fontButton, 0, 1, Qt::AlignLeft);
    owner.positionTextField = new QLabel(dialog);
    // Plain text keeps characters such as "<" from being read as markup.
    owner.positionTextField->setTextFormat(Qt::PlainText);
    grid->addWidget(owner.positionTextField, 1, 0, Qt::AlignRight);
    owner.positionPopUpButton = new QComboBox(dialog);
    owner.positionPopUpButton->setObjectName("positionPopUpButton");
    owner.positionPopUpButton->setEditable(false);
    grid->addWidget(owner.positionPopUpButton, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Spare height goes here, keeping the buttons at the bottom edge.
    layout->addStretch(1);

    QHBoxLayout* buttons = FDialogLayout::CancelAndDefaultButtons(dialog, owner.cancelButton, owner.okButton, "InfoPrintOK");
    layout->addLayout(buttons);
    // The slots hold the controller by reference, so it must outlive the dialog; the dialog as
    // context ends the connections when it is destroyed.
    QObject::connect(owner.fontButton, &QPushButton::clicked, dialog, [&owner] { owner.openFontPanel(&owner); });
    QObject::connect(owner.cancelButton, &QPushButton::clicked, dialog, [&owner] { owner.closeByCancel(&owner); });
    QObject::connect(owner.okButton, &QPushButton::clicked, dialog, [&owner] { owner.closeByOK(&owner); });
    // The close box and Escape cancel too.
    QObject::connect(dialog, &QDialog::rejected, dialog, [&owner] { owner.putBackOpenedValues(); });
}

QLabel* DetailLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setIndent(22);
    QFont small = label->font();
    // Relative to the inherited size, so the detail text follows the application's font: 10 points
    // become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}
} // namespace PrintOptionWindowsLayout

QDialog* InformationPrintWindow(InformationPrintWindowController& owner)
{
    QDialog* dialog = PrintOptionWindowsLayout::NewDialog("InformationPrintWindow");
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    owner.basicInfoCBox = new QCheckBox(dialog);
    owner.basicInfoCBox->setObjectName("basicInfoCBox");
    layout->addWidget(owner.basicInfoCBox);
    owner.basicInfoTextField = PrintOptionWindowsLayout::DetailLabel(dialog);
    layout->addWidget(owner.basicInfoTextField);
    owner.captureInfoCBox = new QCheckBox(dialog);
    owner.captureInfoCBox->setObjectName("captureInfoCBox");
    layout->addWidget(owner.captureInfoCBox);
    owner.captureInfoTextField = PrintOptionWindowsLayout::DetailLabel(dialog);
    // A wrapping label can shrink to a narrow column; this minimum gives the dialog its width when
    // adjustSize runs before it is shown.
    owner.captureInfoTextField->setMinimumWidth(360);
    layout->addWidget(owner.captureInfoTextField);
    layout->addSpacing(6);
    PrintOptionWindowsLayout::AddCommonRows(dialog, layout, owner);
    return dialog;
}

QDialog* HeaderFooterPrintWindow(HeaderFooterPrintWindowController& owner)
{
    QDialog* dialog = PrintOptionWindowsLayout::NewDialog("HeaderFooterPrintWindow");
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    owner.headerFooterTextField = new QLineEdit(dialog);
    owner.headerFooterTextField->setObjectName("headerFooterTextField");
    owner.headerFooterTextField->setMinimumWidth(360);
    layout->addWidget(owner.headerFooterTextField);
    PrintOptionWindowsLayout::AddCommonRows(dialog, layout, owner);
    return dialog;
}
