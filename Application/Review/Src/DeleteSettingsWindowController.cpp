/*
 * Lets the user remove one stored named setting through a modal dialog. The list given to the
 * dialog fills its table, and a selected row enables the delete button. Deleting removes the entry
 * from that same list, writes the list to the settings file and ends the dialog with code 1, while
 * cancelling ends it with 0. The list must be set before the dialog runs, because without one a
 * delete does nothing.
 */
#include "DeleteSettingsWindowController.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include "NamedSettingsWindows.h"
#include "FModalRun.h"
#include "NamedSettingsFile.h"
#include "SettingEntryList.h"
#include "SettingListTableModel.h"
#include "UnicodeTextConversion.h"

DeleteSettingsWindowController::DeleteSettingsWindowController() : FWindowController("DeleteSettingsWindow") {}

DeleteSettingsWindowController::~DeleteSettingsWindowController() = default;

QWidget* DeleteSettingsWindowController::loadNib()
{
    return DeleteSettingsWindow(*this);
}

void DeleteSettingsWindowController::awakeFromNib()
{
    _needUpdateSettingList = false;
    _lastDeletedSettingName.Empty();
}

QDialog* DeleteSettingsWindowController::dialog()
{
    return static_cast<QDialog*>(window());
}

void DeleteSettingsWindowController::setSettingList(SettingEntryList* list)
{
    window();
    _settingList = list;
    _dataSource.setSettingList(list);
    _tableModel->reloadData();
    _deleteButton->setEnabled(false);
    _savedSettingsTable->clearSelection();
}

int DeleteSettingsWindowController::selectedRow() const
{
    if (_savedSettingsTable == nullptr || _savedSettingsTable->selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = _savedSettingsTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DeleteSettingsWindowController::deleteSettings(void*)
{
    window();
    const int row = selectedRow();
    if (row < 0 || _settingList == nullptr)
        return;
    // The table leaves out the built-in first entry, so row 0 is the list's second entry. Deleting
    // by name avoids that offset, and the name is copied out before the entry goes.
    const FUnicodeStr name = ToFUnicode(_dataSource.tableViewObjectValue(row));
    _lastDeletedSettingName = name;
    _settingList->DeleteEntry(name);
    NamedSettingsFile::WriteSettings(*_settingList);
    _needUpdateSettingList = true;
    stopModalWithCode(1);
}

void DeleteSettingsWindowController::cancel(void*)
{
    stopModalWithCode(0);
}

void DeleteSettingsWindowController::stopModalWithCode(int code)
{
    dialog()->done(code);
}

void DeleteSettingsWindowController::tableSelectionChanged()
{
    window();
    _deleteButton->setEnabled(selectedRow() >= 0);
}

bool DeleteSettingsWindowController::needUpdateSettingList()
{
    // Answers true once per deletion: reading the flag clears it, so a caller that needs the
    // answer twice must keep it.
    const bool need = _needUpdateSettingList;
    _needUpdateSettingList = false;
    return need;
}

int DeleteSettingsWindowController::runModal()
{
    QDialog* shown = dialog();
    shown->adjustSize();
    return FModalRun::Run(*shown);
}
