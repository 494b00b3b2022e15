/*
 * Runs the dialog that renames a single file. runModal stores the path and runs the window;
 * doRename passes the typed text and mFilePath to m_renamer, and on success posts a notification
 * and closes. Cancel and the title bar also end up in windowWillClose, which ends the modal run.
 * An empty mFilePath means that there is nothing to rename.
 */
#include "OneRenamePanelController.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>

#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FWindowCloseWatcher.h"
#include "NotificationNames.h"
#include "OneRenamePanel.h"
#include "VisibleText.h"

OneRenamePanelController::OneRenamePanelController()
    : FWindowController("OneRenamePanel"), m_renamer(FileRenamer::Panel::kSingle)
{
}

QWidget* OneRenamePanelController::loadNib()
{
    return OneRenamePanel(*this);
}

void OneRenamePanelController::awakeFromNib()
{
    setWindowFrameAutosaveName("OneRenamePanel");
    new FWindowCloseWatcher(window(), [this](QWidget* closing) { windowWillClose(closing); });
    QObject::connect(mOKButton, &QPushButton::clicked, mOKButton, [this] { doRename(mOKButton); });
    QObject::connect(mCancelButton, &QPushButton::clicked, mCancelButton, [this] { doCancel(mCancelButton); });
    // The path can be set before the window is loaded; setSelectedFiles then leaves the name for
    // this step to show.
    if (!mFilePath.empty())
        setFileName();
}

int OneRenamePanelController::runModal(const std::vector<std::u16string>& paths)
{
    setSelectedFiles(paths);
    auto* dialog = qobject_cast<QDialog*>(window());
    if (dialog == nullptr || mFilePath.empty())
        return 0;
    // Shown by the run itself: a dialog already shown would not become
    // modal, and the grid behind it would stay usable.
    mRenameText->setFocus();
    // The field is not cleared between runs, so text from the last one is selected and typing
    // replaces it.
    mRenameText->selectAll();
    return FModalRun::Run(*dialog);
}

// Only the first path is used; an empty list drops the old path and closes the window.
void OneRenamePanelController::setSelectedFiles(const std::vector<std::u16string>& paths)
{
    mFilePath.clear();
    if (paths.empty())
    {
        close();
        return;
    }
    mFilePath = paths.front();
    if (isWindowLoaded())
        setFileName();
}

void OneRenamePanelController::setFileName()
{
    if (mFileNameText != nullptr)
        mFileNameText->setText(QString::fromStdU16String(VisibleText::Name(FPlatformPath::LastComponent(mFilePath))));
}

std::u16string OneRenamePanelController::RenameFile(const std::u16string& newName, const std::u16string& srcPath) const
{
    return m_renamer.rename(newName, srcPath);
}

void OneRenamePanelController::setFileOperations(std::shared_ptr<RenameFileOperations> operations)
{
    m_renamer.setFileOperations(std::move(operations));
}

void OneRenamePanelController::doRename(QObject*)
{
    if (mFilePath.empty() || mRenameText == nullptr)
        return;
    const std::u16string typed = mRenameText->text().toStdU16String();
    const std::u16string result = RenameFile(typed, mFilePath);
    // The result is one string for both cases: a message key stands for a failure. The panel then
    // stays open with the typed text, so the user can try another name.
    if (FileRenamer::IsMessageKey(result))
    {
        const std::u16string current = FPlatformPath::LastComponent(mFilePath);
        FileRenamer::ShowFailure(result, current, FileRenamer::CompletedName(typed, current, FileRenamer::Panel::kSingle));
        return;
    }
    FNotificationCenter::Default().Post(kNote_FileRenameNc);
    close();
}

void OneRenamePanelController::doCancel(QObject*)
{
    close();
}

void OneRenamePanelController::windowWillClose(QObject*)
{
    // Closing by the title bar or by close() ends a modal run with 0.
    FWindowCloseWatcher::EndModalRun(window(), 0);
}
