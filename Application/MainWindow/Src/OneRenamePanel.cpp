/*
 * Builds the dialog for renaming one file: its current name, a field for the new name and the two
 * buttons. The widgets the controller needs later are stored in its members while the layout is
 * put together, and the finished dialog is returned without being shown.
 */
#include "OneRenamePanel.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "FDialogLayout.h"
#include "FQtText.h"
#include "OneRenamePanelController.h"

QWidget* OneRenamePanel(OneRenamePanelController& owner)
{
    auto* panel = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(FQtText::Localized("OneRenamePanelTitle"));
    panel->setMinimumWidth(380);
    panel->resize(440, 136);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(10);
    fields->addWidget(new QLabel(FQtText::Localized("OneRenamePanelCurrentName"), panel), 0, 0, Qt::AlignRight);
    owner.mFileNameText = new QLabel(panel);
    owner.mFileNameText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A label guesses the format by default, so a file name that looks like markup would be drawn
    // as rich text instead of letter by letter.
    owner.mFileNameText->setTextFormat(Qt::PlainText);
    fields->addWidget(owner.mFileNameText, 0, 1);
    fields->addWidget(new QLabel(FQtText::Localized("OneRenamePanelNewName"), panel), 1, 0, Qt::AlignRight);
    owner.mRenameText = new QLineEdit(panel);
    fields->addWidget(owner.mRenameText, 1, 1);
    fields->setColumnStretch(1, 1);

    QHBoxLayout* buttons =
        FDialogLayout::CancelAndDefaultButtons(panel, owner.mCancelButton, owner.mOKButton, "RenameButtonLabel");

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(14);
    layout->addLayout(fields);
    // Extra height goes here, between the fields and the buttons.
    layout->addStretch(1);
    layout->addLayout(buttons);
    return panel;
}
