// The common body of the two small modal dialogs that ask which
// white-balance preset, or which colour mode, every selected raw file gets:
// a titled box, a line naming the file or files, a list of the choices (not
// editable, so one is always chosen), a message, and Save (answer 1) and
// Cancel (answer 0, also the close box and Escape). The dialogs only
// collect the choice; the main window writes it.
#pragma once

#include <string>
#include <vector>

#include "FWindowController.h"

class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;

class SettingChangeWindowController : public FWindowController
{
public:
    explicit SettingChangeWindowController(std::string nibName);

    // Shows `text` in the file line; null changes nothing. The main window
    // passes the file's name, or the text for several files.
    void setSelectedFileText(const std::u16string* text);
    void setSelectedFileText(const std::u16string& text) { setSelectedFileText(&text); }
    // The index of the chosen entry (the list's order is the choice codes).
    virtual int comboSelectedIndex();
    // Cancel's action: ends the modal run with 0.
    void canceled(void* sender);
    // Shows the dialog centred and runs it application-modal: 1 for Save,
    // 0 for Cancel or the close box.
    virtual int runModal();

    QDialog* dialog();

    // Outlets, as the builder connects them.
    QGroupBox* _box = nullptr;
    QLabel* _selectedFileTF = nullptr;
    QComboBox* _comboBox = nullptr;
    QLabel* _messageTF = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _cancelButton = nullptr;

protected:
    // Ends the modal run with `code`.
    void stopModalWithCode(int code);
    // The texts of the window, its box, its message and its buttons.
    void setTexts(const std::u16string& title, const char* boxKey, const char* messageKey);
    // The list: the texts of `keys` in their order, `selected` chosen.
    void fillComboBox(const std::vector<const char*>& keys, int selected);
};
