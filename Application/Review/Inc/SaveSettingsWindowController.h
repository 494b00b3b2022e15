// The dialog that stores the current review window's working settings
// under a name (nib "SaveSettingsWindow"): the names already stored in a
// table, a name field, Cancel and Save. Choosing a stored name puts it in
// the field, so saving again replaces that setting. Save appends the name
// (or gives an existing one the new values) and writes settings.xml; the
// panel then rebuilds its list from the file.
//
// Save stays disabled while the name cannot be stored as typed: empty, with
// a double quote (the file cannot hold it), longer than 255 units, or the
// built-in entry's name (that entry is never written). While an input method
// is composing text in the field the button keeps its state.
//
// Main thread only; the panel runs it modally (runModal).
#pragma once

#include <QString>

#include <memory>

#include "FUnicodeStr.h"
#include "FWindowController.h"
#include "SettingListDataSource.h"

class FIPSettings;
class QDialog;
class QLineEdit;
class QPushButton;
class QTableView;
class SettingEntryList;
class SettingListTableModel;

class SaveSettingsWindowController : public FWindowController
{
public:
    SaveSettingsWindowController();
    ~SaveSettingsWindowController() override;

    // Whether `name` can be saved: not empty, no double quote and no control
    // character (VisibleText::IsControl), at most 255 units, and not the
    // built-in entry's name.
    static bool IsSaveableName(const FUnicodeStr& name);

    // The list (not owned) and the settings to store (not owned; null
    // stores nothing). Shows the list's stored names, empties the field and
    // the table's selection.
    void setSettingList(SettingEntryList* list, FIPSettings* andNewSettings);
    // Save: stores the settings under the field's name, writes the file and
    // ends the modal run with 1.
    void saveSettings(void* sender);
    // Cancel (also the close box and Escape): ends the modal run with 0.
    void cancel(void* sender);
    // The field changed: Save follows whether its name can be saved.
    void textFieldChanged();
    // A chosen row puts its name in the field.
    void tableSelectionChanged();
    // True once after a save (then cleared).
    bool needUpdateSettingList();
    const FUnicodeStr& lastSavedSettingName() const { return _lastSavedSettingName; }

    // Shows the dialog centred and runs it modally: 1 after Save, 0 after
    // Cancel.
    int runModal();
    QDialog* dialog();

    // The text an input method is composing in the name field ("" when
    // none); the builder's watch keeps it.
    void setPreeditText(const QString& text) { m_preeditText = text; }
    const QString& preeditText() const { return m_preeditText; }

    // Outlets, as the builder connects them.
    QTableView* _savedSettingsTable = nullptr;
    QLineEdit* _settingNameField = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    // The table's data source and its model (made by the builder).
    SettingListDataSource _dataSource;
    SettingListTableModel* _tableModel = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    void stopModalWithCode(int code);

    SettingEntryList* _settingList = nullptr;
    FIPSettings* _newSettings = nullptr;
    bool _needUpdateSettingList = false;
    FUnicodeStr _lastSavedSettingName;
    QString m_preeditText;
};
