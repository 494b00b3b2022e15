/*
 * Builds the sheet that asks about automatic launch and hands its check box and default button
 * back through the two reference parameters. Only Cancel is connected in this function; the caller
 * uses the returned pointers to handle OK and read the box. Both widgets belong to the sheet and
 * go with it.
 */
#include "SetAutoLaunchSheet.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "FDialogLayout.h"
#include "FQtDrawing.h"
#include "FQtText.h"

QDialog* SetAutoLaunchSheet(QWidget* window, QPushButton*& activeAutoLaunchBt,
                            QAbstractButton*& activeAutoLaunchCheckBox)
{
    auto* sheet = new QDialog(window, Qt::Sheet | Qt::Dialog);
    sheet->setObjectName("SetAutoLaunchSheet");
    // Window modality blocks a parent window, so without one the sheet blocks the whole
    // application instead.
    sheet->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->setWindowTitle(FQtText::Localized("AutoLaunchSheetTitle"));

    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(10);

    auto* heading = new QLabel(FQtText::Localized("AutoLaunchSheetTitle"), sheet);
    heading->setFont(FQtDrawing::SansFont(13, true));
    layout->addWidget(heading);

    auto* text = new QLabel(FQtText::Localized("AutoLaunchSheetText"), sheet);
    text->setFont(FQtDrawing::SansFont(12));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text);

    auto* box = new QCheckBox(FQtText::Localized("AutoLaunchCheckBoxTitle"), sheet);
    box->setObjectName("AutoLaunchCheckBox");
    box->setFont(FQtDrawing::SansFont(12));
    layout->addWidget(box);
    activeAutoLaunchCheckBox = box;

    layout->addSpacing(6);
    QPushButton* cancel = nullptr;
    layout->addLayout(FDialogLayout::CancelAndDefaultButtons(sheet, cancel, activeAutoLaunchBt, "OKButtonLabel"));
    cancel->setMinimumWidth(90);
    activeAutoLaunchBt->setMinimumWidth(90);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);

    sheet->setFixedWidth(440);
    // The wrapped text makes the height depend on the width, so it is asked for at 440 after all
    // the content is in. A layout without such a dependence answers -1, and the size hint is used.
    sheet->setFixedHeight(sheet->heightForWidth(440) > 0 ? sheet->heightForWidth(440) : sheet->sizeHint().height());
    return sheet;
}
