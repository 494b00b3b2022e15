/*
 * Asks for a name and stores a set of adjustment settings under it in a shared list. The caller
 * passes the list and the settings through setSettingList, then calls runModal. A successful save
 * adds the entry, writes the list out and ends the run with 1; cancelling ends it with 0.
 * Afterwards needUpdateSettingList tells whether a save took place.
 */
#include "SaveSettingsWindowController.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "FModalRun.h"
#include "NamedSettingsFile.h"
#include "NamedSettingsWindows.h"
#include "SettingEntryList.h"
#include "SettingListTableModel.h"
#include "UnicodeTextConversion.h"
#include "VisibleText.h"

namespace
{
FUnicodeStr ToName(const QString& text)
{
    return ToFUnicode(text.toStdU16String());
}
} // namespace

SaveSettingsWindowController::SaveSettingsWindowController() : FWindowController("SaveSettingsWindow") {}

SaveSettingsWindowController::~SaveSettingsWindowController() = default;

QWidget* SaveSettingsWindowController::loadNib()
{
    return SaveSettingsWindow(*this);
}

void SaveSettingsWindowController::awakeFromNib()
{
    _needUpdateSettingList = false;
    _lastSavedSettingName.Empty();
}

QDialog* SaveSettingsWindowController::dialog()
{
    // The unchecked cast holds only while loadNib builds a QDialog.
    return static_cast<QDialog*>(window());
}

bool SaveSettingsWindowController::IsSaveableName(const FUnicodeStr& name)
{
    // Length counts UTF-16 units, so a character outside the basic plane uses two; a name of
    // exactly kMaxNameLength units passes.
    if (name.IsEmpty() || name.GetLength() > SettingEntryList::kMaxNameLength)
        return false;
    const unsigned short* units = name.GetUnicodeString();
    for (unsigned int i = 0; i < name.GetLength(); ++i)
        if (units[i] == u'"' || VisibleText::IsControl(static_cast<char16_t>(units[i])))
            return false;
    return name != NamedSettingsFile::BuiltInName();
}

void SaveSettingsWindowController::setSettingList(SettingEntryList* list, FIPSettings* andNewSettings)
{
    window();
    _settingList = list;
    _dataSource.setSettingList(list);
    _tableModel->reloadData();
    // Only the pointer is kept and it is read at save time, so the settings must outlive the modal
    // run.
    _newSettings = andNewSettings;
    _settingNameField->clear();
    _savedSettingsTable->clearSelection();
    // Clearing an already empty field emits no textChanged, and the button also depends on
    // _newSettings, so its state is recomputed directly.
    textFieldChanged();
}

void SaveSettingsWindowController::saveSettings(void*)
{
    window();
    const FUnicodeStr name = ToName(_settingNameField->text());
    // The button is disabled for these; Return or a script may still get
    // here.
    if (!IsSaveableName(name) || !m_preeditText.isEmpty() || _settingList == nullptr || _newSettings == nullptr)
        return;
    _lastSavedSettingName = name;
    _settingList->AddEntry(name, _newSettings, FUnicodeStr());
    NamedSettingsFile::WriteSettings(*_settingList);
    // Set before the modal run ends, so the caller finds it on return.
    _needUpdateSettingList = true;
    stopModalWithCode(1);
}

void SaveSettingsWindowController::cancel(void*)
{
    stopModalWithCode(0);
}

void SaveSettingsWindowController::stopModalWithCode(int code)
{
    // done() ends the modal run and hides the window.
    dialog()->done(code);
}

void SaveSettingsWindowController::textFieldChanged()
{
    window();
    // While an input method is composing, the button keeps its last state.
    if (!m_preeditText.isEmpty())
        return;
    _saveButton->setEnabled(_newSettings != nullptr && IsSaveableName(ToName(_settingNameField->text())));
}

void SaveSettingsWindowController::tableSelectionChanged()
{
    window();
    const QModelIndexList rows = _savedSettingsTable->selectionModel()->selectedRows();
    // An emptied selection leaves the typed name alone.
    if (rows.isEmpty())
        return;
    _settingNameField->setText(QString::fromStdU16String(_dataSource.tableViewObjectValue(rows.first().row())));
}

bool SaveSettingsWindowController::needUpdateSettingList()
{
    const bool need = _needUpdateSettingList;
    // Reading clears the flag: after one save, the first call returns true and the next false.
    _needUpdateSettingList = false;
    return need;
}

int SaveSettingsWindowController::runModal()
{
    QDialog* shown = dialog();
    shown->adjustSize();
    _settingNameField->setFocus();
    return FModalRun::Run(*shown);
}
