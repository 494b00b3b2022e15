// The single-file rename panel: shows the current name of the first selected
// file and renames it to the name typed in. The name is completed with the
// file's extension (the other spelling of a JPEG or TIFF extension is taken
// as typed), another file is never replaced, and a failure is reported
// with the panel left open to try another name. A success posts
// "FileRenameNc" (no object) and closes the panel.
//
// The main window makes the panel once and keeps it: for a command it hands
// over the selected paths and runs the panel modal (runModal).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FWindowController.h"
#include "FileRenamer.h"

class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class RenameFileOperations;

class OneRenamePanelController : public FWindowController
{
public:
    OneRenamePanelController();

    // Shows the panel for the first of `paths` and runs it application-modal
    // until it closes; returns the run's answer (0). With no path the panel
    // does not open.
    int runModal(const std::vector<std::u16string>& paths);

    // Holds the first path (the others are ignored) and shows its name; an
    // empty list forgets the path and closes the panel.
    void setSelectedFiles(const std::vector<std::u16string>& paths);
    // Shows the held file's name.
    void setFileName();
    // Renames the file to the typed name; on success posts "FileRenameNc"
    // and closes, on failure shows an alert and stays open.
    void doRename(QObject* sender);
    void doCancel(QObject* sender);
    // The panel closes: its modal run ends with 0.
    void windowWillClose(QObject* window);

    // Renames one file (FileRenamer, single-file rules).
    std::u16string RenameFile(const std::u16string& newName, const std::u16string& srcPath) const;

    // The held path (empty: none).
    const std::u16string& filePath() const { return mFilePath; }
    // The file operations the renames use (null: the local file system's).
    void setFileOperations(std::shared_ptr<RenameFileOperations> operations);

    // Outlets, connected by the nib.
    QPushButton* mCancelButton = nullptr;
    QLabel* mFileNameText = nullptr;
    QPushButton* mOKButton = nullptr;
    QLineEdit* mRenameText = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:

    std::u16string mFilePath;
    FileRenamer m_renamer;
};
