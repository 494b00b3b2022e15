// SaveLocationPanel: the panel in which the user chooses where pictures are
// saved or exported: a folder (the main window's save and export) or a file
// (a review window's save-as). Before it ends with OK it looks at the folder
// the files would go into:
// - a folder typed into the name field that does not exist yet is offered
//   to be made (the Save button takes such a name, which the plain folder
//   chooser refuses); it is made when the user agrees;
// - a folder that cannot be written to (read-only, not the user's, or gone)
//   is refused with an alert that says why, and the panel stays open for
//   another choice.
// So a run is never started into a folder that would fail every file.
#pragma once

#include <QFileDialog>
#include <QString>

#include <string>

class SaveLocationPanel : public QFileDialog
{
public:
    enum class Mode
    {
        kFolder,  // chooses a folder (AcceptOpen, folders only)
        kFile,    // names a file to write (AcceptSave)
    };

    SaveLocationPanel(QWidget* parent, Mode mode);

    // The folder an OK would write into, as a native path: the chosen folder,
    // or the chosen file's folder; empty when nothing is chosen.
    std::string targetFolder() const;

    // Checks the folder first (see above); ends the panel only when it takes
    // the files.
    void accept() override;

private:
    // A typed name of a folder not made yet leaves Save pressable.
    void allowNewFolderName();
    // True when the folder exists, or the user let it be made and it was.
    bool folderMade(const std::string& folder);
    // Refuses a folder that takes no file, saying why; true when it takes them.
    bool folderWritable(const std::string& folder);

    Mode m_mode;
};
