#include "SaveLocationPanel.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>

#include "ErrorSentences.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "VisibleText.h"

namespace
{
bool Exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// The nearest folder above `path` that exists (where a new folder would be
// made).
std::string ExistingAncestor(std::string path)
{
    while (!path.empty() && path != "/" && !Exists(path))
        path = FPlatformPath::ParentFolder(path);
    return path.empty() ? "/" : path;
}

std::u16string Quoted(const char* key, const std::string& folder)
{
    return ErrorSentences::Filled(FLocalizedString::Get(key), {VisibleText::FileName(folder)});
}

// Why a folder takes no file, and what to do.
std::u16string Refusal(int error)
{
    return ErrorSentences::Sentence(ErrorSentences::OfFolderRefusal(error)) + u" " + FLocalizedString::Get("SaveFolderChooseAnother");
}
} // namespace

SaveLocationPanel::SaveLocationPanel(QWidget* parent, Mode mode) : QFileDialog(parent), m_mode(mode)
{
    setOption(QFileDialog::DontUseNativeDialog);
    if (mode == Mode::kFolder)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        {
            // After the panel's own handler, which refuses a name of nothing there.
            connect(name, &QLineEdit::textChanged, this, [this] { allowNewFolderName(); });
            // A typed folder is not completed in a list below the name: that
            // list took the next click for itself, and a click on the default
            // button right after typing only closed it.
            name->setCompleter(nullptr);
        }
    }
    else
    {
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(QFileDialog::AcceptSave);
    }
}

std::string SaveLocationPanel::targetFolder() const
{
    const QStringList chosen = selectedFiles();
    std::string path;
    if (chosen.isEmpty() || !FPlatformPath::EncodeName(chosen.front().toStdU16String(), path) || path.empty())
        return {};
    if (m_mode == Mode::kFile)
        path = FPlatformPath::ParentFolder(path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void SaveLocationPanel::allowNewFolderName()
{
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* save = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (save == nullptr || name == nullptr || save->isEnabled() || name->text().trimmed().isEmpty())
        return;
    const std::string folder = targetFolder();
    if (!folder.empty() && !Exists(folder))
        save->setEnabled(true);
}

bool SaveLocationPanel::folderMade(const std::string& folder)
{
    if (Exists(folder))
        return true;
    FAlert::Request question;
    question.style = FAlert::kInformationalStyle;
    question.message = Quoted("SaveFolderMissing", folder);
    question.informative = FLocalizedString::Get("SaveFolderMissingInfo");
    question.buttons = {FLocalizedString::Get("SaveFolderMake"), FLocalizedString::Get("CancelButtonLabel")};
    if (FAlert::Run(question) != FAlert::kFirstButton)
        return false;
    // The folder it would be made in must take it.
    const int refused = FPlatformFileOps::FolderWritable(ExistingAncestor(folder));
    if (refused != 0 || !FPlatformFolders::MakeFolders(folder, 0777))
    {
        FDebugPrintf("SaveLocationPanel: %s could not be made\n", folder.c_str());
        FAlert::Run(FAlert::kWarningStyle, Quoted("SaveFolderNotMade", folder), Refusal(refused != 0 ? refused : EACCES),
                    {FLocalizedString::Get("OK")});
        return false;
    }
    return true;
}

bool SaveLocationPanel::folderWritable(const std::string& folder)
{
    const int refused = FPlatformFileOps::FolderWritable(folder);
    if (refused == 0)
        return true;
    FDebugPrintf("SaveLocationPanel: %s takes no file (errno %d)\n", folder.c_str(), refused);
    FAlert::Run(FAlert::kWarningStyle, Quoted("SaveFolderRefused", folder), Refusal(refused),
                {FLocalizedString::Get("OK")});
    return false;
}

void SaveLocationPanel::accept()
{
    const std::string folder = targetFolder();
    // Nothing chosen: the panel's own rules answer.
    if (!folder.empty())
    {
        if (m_mode == Mode::kFolder && !folderMade(folder))
            return;
        if (!folderWritable(folder))
            return;
    }
    QFileDialog::accept();
}
