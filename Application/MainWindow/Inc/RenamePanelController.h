// The batch rename panel: gives every selected file a numbered name made of
// a base name and a running number ("Trip5.JPG", "Trip6.k7r", ...), shows
// the current and new names in a table where each new name can be edited by
// hand, and renames the files in order. A file is never replaced: a rename
// that fails is reported and the other files follow. The panel closes when
// the renames are done.
//
// The main window makes the panel once and keeps it: for a command it hands
// over the selected paths and runs the panel modal (runModal). The fields
// keep their last texts between uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BatchRenamePlan.h"
#include "FWindowController.h"
#include "FileRenamer.h"
#include "RenameFile.h"

class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QTableView;
class RenameFileOperations;

class RenamePanelController : public FWindowController
{
public:
    // The table's column identifiers: the row fields the columns show.
    static constexpr char kFileNameColumn[] = "fileName";
    static constexpr char kNewNameColumn[] = "newName";

    RenamePanelController();
    // Detaches the table from its data first: the window goes with the base
    // class, after this controller's rows, and a table still attached would
    // ask the rows of a controller no longer there while it goes.
    ~RenamePanelController() override;

    // Shows the panel for `paths` and runs it application-modal until it
    // closes; returns the run's answer (0).
    int runModal(const std::vector<std::u16string>& paths);

    // Makes one row per path, numbered from position 0, and reloads the table.
    void setSelectedFiles(const std::vector<std::u16string>& paths);
    // Adds the row of `path` at position `fileCount`. Its new name is the
    // base name, the start number plus the position, "." and the path's
    // extension as written; before the panel is first shown the base name
    // is "Image" and the numbers start at 0.
    void createFileArray(const std::u16string& path, int fileCount);
    // Renames every row again from the fields and reloads the table.
    void createNewFilename();
    // A field was edited: the names follow the base name and start number.
    void handleNameEditing(QObject* sender);
    void doEditFileName(QObject* sender);

    // The table's data: one row per file; a cell shows the row's field named
    // by the column's identifier, and editing a cell sets that field.
    int numberOfRowsInTableView(QTableView* table) const;
    std::u16string tableView(QTableView* table, std::string_view objectValueForTableColumn, int row) const;
    void tableView(QTableView* table, const std::u16string& setObjectValue, std::string_view forTableColumn, int row);
    // Reloads the table and looks at the new names again.
    void updatetable();
    // Looks at the new names against the folder and each other: the clashes
    // are marked in the table and named below it, and Rename stays disabled
    // until none is left.
    void checkNames();
    // The clash of a row's new name as last looked at.
    BatchRenamePlan::Clash clashOfRow(int row) const;

    // Renames every row (BatchRenamePlan: each new name free when its turn
    // comes); each failure shows an alert naming the file and the next row
    // follows. Posts "FileRenameNc" when at least one row was renamed
    // (object: the old paths; user information "filePath", "fileName" and
    // "newName": the renamed rows' old paths, old names and new names as
    // requested), then closes the panel. While a new name clashes nothing
    // is renamed and the panel stays.
    void doRename(QObject* sender);
    void doCancel(QObject* sender);
    // The panel closes: its modal run ends with 0.
    void windowWillClose(QObject* window);

    // Renames one file (FileRenamer, batch rules).
    std::u16string RenameFile(const std::u16string& newName, const std::u16string& srcPath) const;

    // The rows, in the order of the selection.
    const std::vector<::RenameFile>& selectFiles() const { return mSelectFiles; }
    // The file operations the renames use (null: the local file system's).
    void setFileOperations(std::shared_ptr<RenameFileOperations> operations);

    // The integer at the start of a text, as a number field reads it:
    // leading spaces, a sign and digits; 0 when there is none, clamped to
    // the range of int.
    static int IntValue(std::u16string_view text);

    // Outlets, connected by the nib.
    QTableView* mRenameTableView = nullptr;
    QLineEdit* mNewFileNameText = nullptr;
    QLineEdit* mStartNumberText = nullptr;
    QPushButton* mOKButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    // What the marks in the table mean; shown while a name clashes.
    QLabel* mClashText = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    std::u16string numberedName(int position, std::u16string_view extension) const;

    std::vector<::RenameFile> mSelectFiles;
    std::vector<BatchRenamePlan::Clash> m_clashes;
    FileRenamer m_renamer;
};
