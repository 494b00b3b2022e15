/*
 * Holds what the white balance and colour mode dialogs share: setting texts, filling the list,
 * reading the choice and running the dialog modally. Calls to window() come before the widget
 * fields are used, since loading the window is what sets them.
 */
#include "SettingChangeWindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>

#include "FModalRun.h"
#include "FQtText.h"

SettingChangeWindowController::SettingChangeWindowController(std::string nibName)
    : FWindowController(std::move(nibName))
{
}

QDialog* SettingChangeWindowController::dialog()
{
    return static_cast<QDialog*>(window());
}

// A null text leaves the label as it is.
void SettingChangeWindowController::setSelectedFileText(const std::u16string* text)
{
    if (text == nullptr)
        return;
    window();
    if (_selectedFileTF != nullptr)
        _selectedFileTF->setText(QString::fromStdU16String(*text));
}

// Gives -1 when there is no combo box or no entry is chosen.
int SettingChangeWindowController::comboSelectedIndex()
{
    window();
    return _comboBox != nullptr ? _comboBox->currentIndex() : -1;
}

void SettingChangeWindowController::canceled(void*)
{
    stopModalWithCode(0);
}

void SettingChangeWindowController::stopModalWithCode(int code)
{
    dialog()->done(code);
}

int SettingChangeWindowController::runModal()
{
    QDialog* shown = dialog();
    // The texts are set after the window is built, so it is fitted to them just before it is
    // shown.
    shown->adjustSize();
    return FModalRun::Run(*shown);
}

void SettingChangeWindowController::setTexts(const std::u16string& title, const char* boxKey, const char* messageKey)
{
    window()->setWindowTitle(QString::fromStdU16String(title));
    _box->setTitle(FQtText::Localized(boxKey));
    _messageTF->setText(FQtText::Localized(messageKey));
    _saveButton->setText(FQtText::Localized("SaveButton"));
    _cancelButton->setText(FQtText::Localized("CancelButtonLabel"));
}

// The index counts from 0 in the order of the keys. Clearing first keeps a second call from
// appending to the old list.
void SettingChangeWindowController::fillComboBox(const std::vector<const char*>& keys, int selected)
{
    _comboBox->clear();
    for (const char* key : keys)
        _comboBox->addItem(FQtText::Localized(key));
    _comboBox->setCurrentIndex(selected);
}
