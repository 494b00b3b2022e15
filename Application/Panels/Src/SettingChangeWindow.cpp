/*
 * Builds the shared dialog for picking one setting from a list, used for both white balance and
 * colour mode. BuildPickDialog stores the widgets in the base controller's fields, and the two
 * public functions supply only an object name and a save action. Titles and most texts are left to
 * the controller.
 */
#include "SettingChangeWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "ColorModeChangeWindowController.h"
#include "FDialogLayout.h"
#include "WhiteBalanceChangeWindowController.h"

namespace
{
QDialog* BuildPickDialog(SettingChangeWindowController& owner, const char* objectName, std::function<void()> save)
{
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(objectName);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);

    owner._box = new QGroupBox(dialog);
    auto* inside = new QVBoxLayout(owner._box);
    inside->setSpacing(8);
    owner._selectedFileTF = new QLabel(owner._box);
    // Plain text shows a file name literally; automatic detection could take characters such as <
    // and > for markup.
    owner._selectedFileTF->setTextFormat(Qt::PlainText);
    owner._selectedFileTF->setMinimumWidth(320);
    inside->addWidget(owner._selectedFileTF);
    owner._comboBox = new QComboBox(owner._box);
    // The nib's choice: no typed text, so one entry is always chosen.
    owner._comboBox->setEditable(false);
    inside->addWidget(owner._comboBox);
    owner._messageTF = new QLabel(owner._box);
    owner._messageTF->setTextFormat(Qt::PlainText);
    owner._messageTF->setWordWrap(true);
    inside->addWidget(owner._messageTF);
    layout->addWidget(owner._box);

    QHBoxLayout* buttons =
        FDialogLayout::CancelAndDefaultButtons(dialog, owner._cancelButton, owner._saveButton, "SaveButton");
    layout->addLayout(buttons);
    QObject::connect(owner._cancelButton, &QPushButton::clicked, dialog, [&owner] { owner.canceled(&owner); });
    // The connection takes over the save action, which holds a reference to the controller, so the
    // controller must outlive the dialog.
    QObject::connect(owner._saveButton, &QPushButton::clicked, dialog, std::move(save));
    dialog->setSizeGripEnabled(false);
    return dialog;
}
}

QDialog* WhiteBalanceChangeWindow(WhiteBalanceChangeWindowController& owner)
{
    // The action captures the derived controller because the builder sees only its base type.
    return BuildPickDialog(owner, "WhiteBalanceChangeWindow", [&owner] { owner.saveWB(&owner); });
}

QDialog* ColorModeChangeWindow(ColorModeChangeWindowController& owner)
{
    return BuildPickDialog(owner, "ColorModeChangeWindow", [&owner] { owner.saveCM(&owner); });
}
