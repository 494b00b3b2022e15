// The dialog that deletes one named setting (nib "DeleteSettingsWindow"):
// the stored names in a table, Cancel and Delete, which is enabled while a
// row is chosen. Delete removes the setting and writes settings.xml; the
// panel then rebuilds its list from the file.
//
// Main thread only; the panel runs it modally (runModal).
#pragma once

#include "FUnicodeStr.h"
#include "FWindowController.h"
#include "SettingListDataSource.h"

class QDialog;
class QPushButton;
class QTableView;
class SettingEntryList;
class SettingListTableModel;

class DeleteSettingsWindowController : public FWindowController
{
public:
    DeleteSettingsWindowController();
    ~DeleteSettingsWindowController() override;

    // The list (not owned): shows its stored names, no row chosen, Delete
    // disabled.
    void setSettingList(SettingEntryList* list);
    // Delete: removes the chosen row's setting, writes the file and ends
    // the modal run with 1; nothing without a chosen row.
    void deleteSettings(void* sender);
    // Cancel (also the close box and Escape): ends the modal run with 0.
    void cancel(void* sender);
    // Delete is enabled exactly while a row is chosen.
    void tableSelectionChanged();
    // True once after a deletion (then cleared).
    bool needUpdateSettingList();
    const FUnicodeStr& lastDeletedSettingName() const { return _lastDeletedSettingName; }

    // Shows the dialog centred and runs it modally: 1 after Delete, 0 after
    // Cancel.
    int runModal();
    QDialog* dialog();

    // Outlets, as the builder connects them.
    QTableView* _savedSettingsTable = nullptr;
    QPushButton* _deleteButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    SettingListDataSource _dataSource;
    SettingListTableModel* _tableModel = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    void stopModalWithCode(int code);
    // The chosen row, or -1.
    int selectedRow() const;

    SettingEntryList* _settingList = nullptr;
    bool _needUpdateSettingList = false;
    FUnicodeStr _lastDeletedSettingName;
};
