/*
 * Runs the dialog that renames a batch of files by base name and running number. mSelectFiles
 * holds one row per file, and its order sets the numbers. Editing a field names all rows again
 * through createNewFilename, while a cell edit changes one row; both lead to checkNames, which
 * makes a plan, keeps the clash of each row in m_clashes and sets the OK button and the note.
 * doRename makes a fresh plan, runs it only without clashes, reports failed rows, posts the
 * renamed ones and closes.
 */
#include "RenamePanelController.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTableView>

#include <climits>

#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FWindowCloseWatcher.h"
#include "NotificationNames.h"
#include "RenamePanel.h"
#include "RenamePanelTableModel.h"

RenamePanelController::RenamePanelController() : FWindowController("RenamePanel"), m_renamer(FileRenamer::Panel::kBatch)
{
}

// The model was made with this controller as its owner, so it is taken off the table before the
// controller is gone; otherwise a later repaint could ask a destroyed object for rows.
RenamePanelController::~RenamePanelController()
{
    // The table lives as long as the window.
    if (isWindowLoaded() && mRenameTableView != nullptr)
        mRenameTableView->setModel(nullptr);
}

QWidget* RenamePanelController::loadNib()
{
    return RenamePanel(*this);
}

void RenamePanelController::awakeFromNib()
{
    setWindowFrameAutosaveName("RenamePanel");
    new FWindowCloseWatcher(window(), [this](QWidget* closing) { windowWillClose(closing); });
    for (QLineEdit* field : {mNewFileNameText, mStartNumberText})
    {
        QObject::connect(field, &QLineEdit::textChanged, field, [this, field] { handleNameEditing(field); });
        // Enter in a field names the rows again (as each keystroke did);
        // leaving a field does not, so that names edited by hand in the
        // table stay until a field is edited.
        QObject::connect(field, &QLineEdit::returnPressed, field, [this, field] { doEditFileName(field); });
    }
    QObject::connect(mOKButton, &QPushButton::clicked, mOKButton, [this] { doRename(mOKButton); });
    QObject::connect(mCancelButton, &QPushButton::clicked, mCancelButton, [this] { doCancel(mCancelButton); });
    // The signals are already connected, so setting these texts names the rows again.
    mNewFileNameText->setText(QStringLiteral("Image"));
    mStartNumberText->setText(QStringLiteral("0"));
    updatetable();
}

int RenamePanelController::runModal(const std::vector<std::u16string>& paths)
{
    setSelectedFiles(paths);
    auto* dialog = qobject_cast<QDialog*>(window());
    if (dialog == nullptr)
        return 0;
    // Shown by the run itself: a dialog already shown would not become
    // modal, and the grid behind it would stay usable.
    mNewFileNameText->setFocus();
    mNewFileNameText->selectAll();
    return FModalRun::Run(*dialog);
}

// Replaces the rows, and can run before the window is loaded; awakeFromNib then refreshes the
// table.
void RenamePanelController::setSelectedFiles(const std::vector<std::u16string>& paths)
{
    mSelectFiles.clear();
    for (size_t position = 0; position < paths.size(); ++position)
        createFileArray(paths[position], static_cast<int>(position));
    updatetable();
}

// Reads leading blanks, one optional sign and digits up to the first other character, and limits
// the result to the int range. So " 12a" gives 12, "-5" gives -5, and empty text or "abc" gives 0.
int RenamePanelController::IntValue(std::u16string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\n'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
    {
        value = value * 10 + (text[at] - u'0');
        // Stopping at INT_MAX + 1 after each digit keeps long inputs from overflowing. The extra
        // one is needed for negative numbers: -2147483648 still comes out exactly, while a
        // positive value is cut to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

std::u16string RenamePanelController::numberedName(int position, std::u16string_view extension) const
{
    // These defaults match the texts awakeFromNib puts into the fields, so names made before the
    // window is loaded are the same as after. With start number 10, position 2 and extension jpg
    // the name is Image12.jpg.
    std::u16string base = u"Image";
    // Held as long long because a start number of 2147483647 plus position 1 would not fit an int.
    long long number = position;
    if (isWindowLoaded() && mNewFileNameText != nullptr && mStartNumberText != nullptr)
    {
        base = mNewFileNameText->text().toStdU16String();
        number += IntValue(mStartNumberText->text().toStdU16String());
    }
    const std::string digits = std::to_string(number);
    std::u16string name = base + std::u16string(digits.begin(), digits.end());
    // A file without an extension gets none (and no dot at the end).
    if (!extension.empty())
    {
        name += u'.';
        name += extension;
    }
    return name;
}

void RenamePanelController::createFileArray(const std::u16string& path, int fileCount)
{
    mSelectFiles.emplace_back(path, FPlatformPath::LastComponent(path),
                              numberedName(fileCount, FPlatformPath::Extension(path)));
}

// Overwrites the new name of every row, also those typed by hand in the table.
void RenamePanelController::createNewFilename()
{
    for (size_t position = 0; position < mSelectFiles.size(); ++position)
    {
        ::RenameFile& row = mSelectFiles[position];
        row.setNewName(numberedName(static_cast<int>(position), FPlatformPath::Extension(row.fileName())));
    }
    updatetable();
}

void RenamePanelController::handleNameEditing(QObject* sender)
{
    if (sender != nullptr && (sender == mNewFileNameText || sender == mStartNumberText))
        createNewFilename();
}

void RenamePanelController::doEditFileName(QObject*)
{
    createNewFilename();
}

int RenamePanelController::numberOfRowsInTableView(QTableView*) const
{
    return static_cast<int>(mSelectFiles.size());
}

std::u16string RenamePanelController::tableView(QTableView*, std::string_view objectValueForTableColumn, int row) const
{
    std::u16string value;
    if (row >= 0 && static_cast<size_t>(row) < mSelectFiles.size())
        mSelectFiles[static_cast<size_t>(row)].valueForKey(objectValueForTableColumn, value);
    return value;
}

void RenamePanelController::tableView(QTableView*, const std::u16string& setObjectValue,
                                      std::string_view forTableColumn, int row)
{
    if (row < 0 || static_cast<size_t>(row) >= mSelectFiles.size())
        return;
    mSelectFiles[static_cast<size_t>(row)].setValueForKey(forTableColumn, setObjectValue);
    // A name typed into one row may clash with another row, or stop doing so.
    checkNames();
    if (mRenameTableView != nullptr)
        if (auto* model = dynamic_cast<RenamePanelTableModel*>(mRenameTableView->model()))
            model->refreshMarks();
}

void RenamePanelController::updatetable()
{
    // The clashes come first, so that clashOfRow already answers for the current rows when the
    // reloaded table asks.
    checkNames();
    if (mRenameTableView == nullptr)
        return;
    if (auto* model = dynamic_cast<RenamePanelTableModel*>(mRenameTableView->model()))
        model->reload();
}

void RenamePanelController::checkNames()
{
    const BatchRenamePlan plan(mSelectFiles, m_renamer.fileOperations());
    // Rebuilt to match mSelectFiles index by index, which clashOfRow relies on.
    m_clashes.clear();
    for (size_t row = 0; row < mSelectFiles.size(); ++row)
        m_clashes.push_back(plan.clash(row));
    const bool clash = plan.clashes();
    // The widgets may not exist yet when rows are set before the window is loaded. An empty list
    // disables the button just as a clash does.
    if (mOKButton != nullptr)
        mOKButton->setEnabled(!clash && !mSelectFiles.empty());
    if (mClashText != nullptr)
        mClashText->setVisible(clash);
}

BatchRenamePlan::Clash RenamePanelController::clashOfRow(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_clashes.size())
        return BatchRenamePlan::Clash::kNone;
    return m_clashes[static_cast<size_t>(row)];
}

std::u16string RenamePanelController::RenameFile(const std::u16string& newName, const std::u16string& srcPath) const
{
    return m_renamer.rename(newName, srcPath);
}

void RenamePanelController::setFileOperations(std::shared_ptr<RenameFileOperations> operations)
{
    m_renamer.setFileOperations(std::move(operations));
}

void RenamePanelController::doRename(QObject*)
{
    // The folder may have changed since the names were looked at: a clash
    // found now is marked, and nothing is renamed.
    const BatchRenamePlan plan(mSelectFiles, m_renamer.fileOperations());
    if (plan.clashes())
    {
        updatetable();
        return;
    }
    const std::vector<BatchRenamePlan::Outcome> outcomes = plan.run(m_renamer);
    // Inside this class plain RenameFile means the method, so the type needs the leading ::.
    std::vector<::RenameFile> renamed;
    for (size_t i = 0; i < mSelectFiles.size(); ++i)
    {
        const ::RenameFile& row = mSelectFiles[i];
        if (outcomes[i].failed)
        {
            FileRenamer::ShowFailure(outcomes[i].result, row.fileName(),
                                     FileRenamer::CompletedName(row.newName(), row.fileName(), FileRenamer::Panel::kBatch));
            // A failed row does not stop the loop, it is only left out of the notification: if the
            // second of three rows fails, the lists hold the first and the third.
            continue;
        }
        renamed.push_back(row);
    }
    if (!renamed.empty())
    {
        std::vector<std::u16string> paths;
        std::vector<std::u16string> names;
        std::vector<std::u16string> newNames;
        for (const ::RenameFile& row : renamed)
        {
            paths.push_back(row.filePath());
            names.push_back(row.fileName());
            newNames.push_back(row.newName());
        }
        // The three lists run in parallel: entry i of each belongs to the same file. The paths are
        // sent twice, as the notification's object and under kInfo_filePath, so they are copied
        // here, not moved.
        FNotificationUserInfo info{{kInfo_filePath, paths}, {kInfo_fileName, names}, {kInfo_newName, newNames}};
        FNotificationCenter::Default().Post(kNote_FileRenameNc, paths, std::move(info));
    }
    close();
}

void RenamePanelController::doCancel(QObject*)
{
    close();
}

void RenamePanelController::windowWillClose(QObject*)
{
    // Closing by the title bar or by close() ends a modal run with 0.
    FWindowCloseWatcher::EndModalRun(window(), 0);
}
