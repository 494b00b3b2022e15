#include "ImportCameraWindowController.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "FAlert.h"
#include "FDebug.h"
#include "FException.h"
#include "FIPMImage.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "ImportCameraWindow.h"
#include "NotificationNames.h"
#include "ReviewWindowRules.h"
#include "RunProgress.h"
#include "SingleThumbnailView.h"
#include "ThumbnailItemTexts.h"
#include "VisibleText.h"

namespace
{
ImportCameraWindowController::Factory& InstalledImportFactory()
{
    static ImportCameraWindowController::Factory factory;
    return factory;
}

// Whether an entry belongs to the group of `tag`; none belongs to a group of
// another tag.
bool InImportKind(const FImageFileListEntry& entry, int tag)
{
    switch (tag)
    {
    case 0:
        return true;
    case 1:
        return entry.m_bMarked;
    case 2:
        return entry.m_bSelected;
    default:
        return false;
    }
}

std::u16string ImportText(const FUnicodeStr& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength());
}

// The picture as the summary names it: its file name, or its URL when the
// name is empty.
std::u16string ImportName(const FImageFileListEntry& entry)
{
    return entry.m_usFilename.GetLength() > 0 ? ImportText(entry.m_usFilename) : ImportText(entry.m_usURL);
}

// What the run needs of a list entry, in an entry of its own that holds its
// own reference to the thumbnail.
std::unique_ptr<FImageFileListEntry> CopyImportEntry(const FImageFileListEntry& entry)
{
    auto copy = std::make_unique<FImageFileListEntry>();
    copy->SetImageURL(entry.m_usURL);
    copy->m_usFilename = entry.m_usFilename;
    copy->m_bRawFile = entry.m_bRawFile;
    copy->m_bMarked = entry.m_bMarked;
    copy->m_bLocked = entry.m_bLocked;
    copy->m_bSelected = entry.m_bSelected;
    copy->m_llFileSize = entry.m_llFileSize;
    copy->m_iCols = entry.m_iCols;
    copy->m_iRows = entry.m_iRows;
    copy->m_pThumbnail = entry.m_pThumbnail;
    if (copy->m_pThumbnail != nullptr)
        copy->m_pThumbnail->AddRef();
    return copy;
}

// Whether the camera that holds `entry` still answers; a file of another
// storage answers for itself.
bool ImportCameraAnswers(const FImageFileListEntry& entry)
{
    if (!ReviewWindowRules::IsCameraPath(ImportText(entry.m_usURL)))
        return true;
    try
    {
        return FFileSpace::Exists(entry.m_usURL.GetUnicodeString(), nullptr);
    }
    catch (const FException&)
    {
        return false;
    }
}

using Reason = ErrorSentences::Reason;
using ErrorSentences::Filled;

// A failure of the camera's side: its file could not be opened or read.
// (A camera that no longer answers at all is told apart after the failure.)
constexpr Reason kSourceUnreadable = Reason::kFileUnreadable;

} // namespace

ImportCameraWindowController::ImportCameraWindowController() : FWindowController("ImportCameraWindow") {}

ImportCameraWindowController::~ImportCameraWindowController()
{
    closeHandles();
}

std::unique_ptr<ImportCameraWindowController> ImportCameraWindowController::Make()
{
    std::unique_ptr<ImportCameraWindowController> controller =
        InstalledImportFactory() ? InstalledImportFactory()() : std::make_unique<ImportCameraWindowController>();
    if (controller != nullptr)
        controller->window();
    return controller;
}

ImportCameraWindowController::Factory ImportCameraWindowController::SetFactory(Factory factory)
{
    return std::exchange(InstalledImportFactory(), std::move(factory));
}

QWidget* ImportCameraWindowController::loadNib()
{
    return ImportCameraWindow(*this);
}

void ImportCameraWindowController::setCameraImageList(FImageFileList* list)
{
    _cameraImageList = list;
}

void ImportCameraWindowController::setNeedDeleteAfterImport(bool needDelete)
{
    _needDeleteAfterImport = needDelete;
}

void ImportCameraWindowController::setImportKindTag(int tag)
{
    _selectImageKind = tag;
}

void ImportCameraWindowController::setImportDestDirPath(const std::string& path)
{
    _destDirPath = path;
}

void ImportCameraWindowController::canceled(void*)
{
    close();
}

void ImportCameraWindowController::startImport()
{
    // The overwrite question runs a modal loop; nothing it lets through
    // starts a second run inside this one.
    if (m_running)
        return;
    m_running = true;
    m_stopAsked = false;
    m_failedImages.clear();
    m_notDeleted.clear();
    m_keptLocked.clear();
    m_notReached.clear();
    m_imported = 0;
    m_disconnected = false;
    m_stopReason = Reason::kUnknown;
    _numOfImages = 0;
    if (_cameraImageList != nullptr)
    {
        if (_selectImageKind == 0)
            _numOfImages = _cameraImageList->m_iNumFiles;
        else if (_selectImageKind == 1)
            _numOfImages = _cameraImageList->m_iNumMarked;
        else if (_selectImageKind == 2)
            _numOfImages = _cameraImageList->m_iNumSelected;
    }
    _allOverwriteOK = false;
    int counter = 0;

    // The group is taken from the list first: the overwrite question runs a
    // modal loop in which the main window's timers fire, and its camera check
    // may rebuild the list meanwhile.
    std::vector<std::unique_ptr<FImageFileListEntry>> group;
    for (const FImageFileListEntry* entry = _cameraImageList != nullptr ? _cameraImageList->m_pFirst : nullptr;
         entry != nullptr; entry = entry->m_pNext)
        if (InImportKind(*entry, _selectImageKind))
            group.push_back(CopyImportEntry(*entry));
    waitUntilExposed();

    // Names are looked up in the folder that was chosen, whatever happens to
    // its path meanwhile.
    const int folderFd = _destDirPath.empty() ? -1 : open(_destDirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int folderError = folderFd >= 0 ? 0 : _destDirPath.empty() ? ENOENT : errno;
    bool canceledRun = false;
    m_groupSize = group.size();
    std::size_t next = 0;
    const auto stopped = [this] { return m_disconnected || m_stopReason != Reason::kUnknown; };
    // A folder that takes no new file is refused before the first picture:
    // every one would fail alike.
    if (const int refused = folderFd < 0 ? folderError : FPlatformFileOps::FolderWritable(_destDirPath);
        refused != 0 && !group.empty())
        m_stopReason = ErrorSentences::OfFolderRefusal(refused);
    for (; next < group.size() && !canceledRun && !m_stopAsked && !stopped(); ++next)
    {
        FImageFileListEntry* entry = group[next].get();
        m_fileIndex = ++counter;
        showFileProgress(0.0);
        setIndexText(counter);
        showImageEntry(entry);
        switch (importEntry(*entry, folderFd))
        {
        case Outcome::kFailed:
            // A camera that no longer answers, a full disk or a folder that
            // takes no file ends the run: the rest stays on the camera.
            if (!ImportCameraAnswers(*entry))
                m_disconnected = true;
            else if (ErrorSentences::StopsEveryLaterWrite(m_failure))
                m_stopReason = m_failure;
            if (stopped())
                m_notReached.push_back(ImportName(*entry));
            else
                m_failedImages.push_back({ImportName(*entry), m_failure});
            break;
        case Outcome::kNotDeleted:
            m_notDeleted.push_back(ImportName(*entry));
            ++m_imported;
            break;
        case Outcome::kCanceled:
            canceledRun = true;
            break;
        case Outcome::kKeptLocked:
            m_keptLocked.push_back(ImportName(*entry));
            ++m_imported;
            break;
        case Outcome::kImported:
            ++m_imported;
            break;
        case Outcome::kPassedOver:
            break;
        }
    }
    if (stopped())
        for (; next < group.size(); ++next)
            m_notReached.push_back(ImportName(*group[next]));
    if (folderFd >= 0)
        ::close(folderFd);

    if (_needDeleteAfterImport)
        FNotificationCenter::Default().Post(kNote_CameraListIsUpdated);
    // The window is kept for the next run, which starts from an empty view.
    showImageEntry(nullptr);
    if (_imageIndexText != nullptr)
        _imageIndexText->clear();
    close();
    if (!m_stopAsked)
        reportEnd();
    m_running = false;
    m_stopAsked = false;
}

ImportCameraWindowController::Outcome ImportCameraWindowController::importEntry(FImageFileListEntry& entry,
                                                                                int folderFd)
{
    // The camera's file name is outside input: it must be one plain name.
    std::string name;
    const std::u16string name16 = ImportText(entry.m_usFilename);
    if (name16.find(u'\0') != std::u16string::npos || !FPlatformPath::EncodeName(name16, name) ||
        !FPlatformPath::IsValidName(name))
    {
        FDebugPrintf("[ImportCameraWindowController startImport]: passed over a camera file with an unusable name\n");
        return failed(Reason::kNameUnusable);
    }
    if (folderFd < 0)
        return failed(Reason::kFolderGone);

    struct stat existing{};
    const bool exists = fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !_allOverwriteOK)
    {
        switch (askOverwrite(name16))
        {
        case kOverwriteNo:
            return Outcome::kPassedOver;
        case kOverwriteCancel:
            return Outcome::kCanceled;
        case kOverwriteYesToAll:
            _allOverwriteOK = true;
            break;
        default:
            break;
        }
    }

    _startCopyingAFile = true;
    try
    {
        if (entry.m_usURL.GetLength() > 0)
            _fileCopySrc = FFileSpace::CreateFileHandle(entry.m_usURL.GetUnicodeString(), FIFile::kOpenRead);
    }
    catch (const FException&)
    {
        _fileCopySrc = nullptr;
    }
    if (_fileCopySrc == nullptr)
    {
        _startCopyingAFile = false;
        return failed(kSourceUnreadable);
    }

    // The copy is made complete beside the picture's name and takes it only
    // then: over the old file only when the user said so, else never over
    // anything.
    _fileCopyDst = std::make_unique<FReplacementFile>(folderFd, name);
    m_failure = Reason::kUnknown;
    bool copied = _fileCopyDst->IsOpen() && copyToTemporary();
    if (copied)
        copied = _fileCopyDst->Commit(_fileCopyDst->Descriptor(), exists ? FReplacementFile::Placement::kReplace
                                                                          : FReplacementFile::Placement::kNoReplace);
    if (!copied)
    {
        const int error = _fileCopyDst->Error();
        closeHandles();
        FDebugPrintf("[ImportCameraWindowController startImport]: the copy of a camera file failed (%d)\n", error);
        // A step of the copy that failed says why; else the folder's file did.
        return failed(m_failure != Reason::kUnknown ? m_failure : ErrorSentences::OfWriteErrno(error));
    }
    _fileCopyDst.reset();
    // Only now, with the complete copy under its name, does the camera file
    // change: deleted, or marked as transferred.
    Outcome done = Outcome::kImported;
    if (_needDeleteAfterImport)
    {
        _fileCopySrc->Close();
        _fileCopySrc = nullptr;
        // The lock as it is now, as Delete All reads it: a locked picture
        // stays on the camera.
        if (entry.ReadLockNow())
            done = Outcome::kKeptLocked;
        else if (!entry.DeleteImage())
            done = Outcome::kNotDeleted;
    }
    else
    {
        // A sentinel tells a failed read (which leaves the flags alone) from
        // a real answer, so a failed read never unlocks the camera file.
        FIFile::FileAttribs attribs{~0u, 0, 0, 0};
        _fileCopySrc->GetFileAttribs(&attribs);
        if (attribs.m_uiFlags != ~0u)
        {
            attribs.m_uiFlags |= FIFile::kAttribTransferred;
            _fileCopySrc->SetFileAttribs(&attribs);
        }
        else
            FDebugPrintf("[ImportCameraWindowController startImport]: the camera file's flags could not be read\n");
        _fileCopySrc->Close();
        _fileCopySrc = nullptr;
    }
    showFileProgress(100.0);
    _startCopyingAFile = false;
    return done;
}

ImportCameraWindowController::Outcome ImportCameraWindowController::failed(Reason reason)
{
    m_failure = reason;
    return Outcome::kFailed;
}

bool ImportCameraWindowController::copyToTemporary()
{
    // A write that fails sets the replacement's errno, which the caller
    // reads; a read that fails is the camera's.
    try
    {
        // The copy's owner can write it, whatever the camera's lock.
        const int out = _fileCopyDst->Descriptor();
        struct stat made{};
        if (fstat(out, &made) != 0 || fchmod(out, (made.st_mode & 07777) | S_IWUSR) != 0)
        {
            m_failure = ErrorSentences::OfWriteErrno(errno);
            return false;
        }
        _copySize = static_cast<std::int64_t>(_fileCopySrc->GetFileSize());
        _copyRemaining = _copySize;
        if (_copyBuf == nullptr)
            _copyBuf = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(_copyBufSize));
        while (_copyRemaining > 0)
        {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(_copyRemaining, _copyBufSize));
            _fileCopySrc->Read(_copyBuf.get(), n);
            if (!_fileCopyDst->Write(_copyBuf.get(), n))
                return false;
            _copyRemaining -= static_cast<std::int64_t>(n);
            showFileProgress(static_cast<double>(_copySize - _copyRemaining) / static_cast<double>(_copySize) * 100.0);
        }
        // The camera answers 0 also for a size it could not tell: an empty
        // copy passes only when the source gives no byte either.
        std::uint8_t probe = 0;
        m_failure = kSourceUnreadable;
        if (_copySize == 0 && _fileCopySrc->ReadUpTo(&probe, 1) != 0)
            return false;
        showFileProgress(100.0);
        // A copy of another size than the camera gave: the camera's answer
        // was wrong.
        struct stat written{};
        if (fstat(out, &written) != 0 || static_cast<std::int64_t>(written.st_size) != _copySize)
            return false;
        m_failure = Reason::kUnknown;
        return true;
    }
    catch (const FException&)
    {
        // Only the camera's reads and size throw here.
        m_failure = kSourceUnreadable;
        return false;
    }
}

int ImportCameraWindowController::askOverwrite(const std::u16string& name)
{
    FAlert::Request question;
    question.style = FAlert::kWarningStyle;
    question.message = Filled(FLocalizedString::Get("ImportOverWriteText"), {VisibleText::Name(name)});
    question.buttons = {FLocalizedString::Get("OverWriteYes"), FLocalizedString::Get("OverWriteNo"),
                        FLocalizedString::Get("OverWriteYesAll"), FLocalizedString::Get("OverWriteCancel")};
    return FAlert::Run(question);
}

void ImportCameraWindowController::setBarValue(double percent)
{
    _progressValue = percent;
    if (_progressIndicator == nullptr)
        return;
    // The bar takes every value; it is repainted at its ends and otherwise at
    // the pace of a display, since each repaint reaches the screen at once
    // and a fast copy would spend more time painting than copying.
    const int value = static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
    if (value == _progressIndicator->value())
        return;
    _progressIndicator->setValue(value);
    if (value == 0 || value == 100 || !m_barPainted.isValid() || m_barPainted.elapsed() >= kBarRepaintMs)
    {
        _progressIndicator->repaint();
        m_barPainted.start();
    }
}

void ImportCameraWindowController::showFileProgress(double filePercent)
{
    setBarValue(RunProgressPercent(m_fileIndex, static_cast<int>(m_groupSize), filePercent));
}

void ImportCameraWindowController::setIndexText(int index)
{
    if (_imageIndexText == nullptr)
        return;
    _imageIndexText->setText(QString::number(index) + " / " + QString::number(_numOfImages));
    _imageIndexText->repaint();
}

void ImportCameraWindowController::showImageEntry(const FImageFileListEntry* entry)
{
    if (_thumbnailView == nullptr)
        return;
    _thumbnailView->setImageEntry(entry);
    _thumbnailView->repaint();
}

void ImportCameraWindowController::closeHandles()
{
    if (_fileCopySrc != nullptr)
        std::exchange(_fileCopySrc, nullptr)->Close();
    _fileCopyDst.reset();
    _startCopyingAFile = false;
}

std::vector<std::u16string> ImportCameraWindowController::failedImages() const
{
    std::vector<std::u16string> names;
    for (const FailedImage& image : m_failedImages)
        names.push_back(image.name);
    return names;
}

std::u16string ImportCameraWindowController::endMessage() const
{
    const std::u16string imported = CountText(m_imported);
    const std::u16string total = CountText(m_groupSize);
    if (m_disconnected)
        return Filled(FLocalizedString::Get("ImportDisconnected"), {imported, total});
    if (m_stopReason == Reason::kDiskFull)
        return Filled(FLocalizedString::Get("ImportStoppedDiskFull"), {imported, total});
    if (m_stopReason != Reason::kUnknown)
        return Filled(FLocalizedString::Get(m_stopReason == Reason::kFolderGone ? "ImportStoppedFolderGone"
                                                                                  : "ImportStoppedFolderReadOnly"),
                      {VisibleText::FileName(_destDirPath), imported, total});
    if (!m_failedImages.empty())
        return FLocalizedString::Get("ImportFailedTitle");
    if (!m_notDeleted.empty())
        return FLocalizedString::Get("ImportNotDeletedTitle");
    if (!m_keptLocked.empty())
        return FLocalizedString::Get("ImportKeptLockedTitle");
    return {};
}

std::u16string ImportCameraWindowController::endDetails() const
{
    // One line a name, whatever the camera calls its file; a long list
    // ends in "and N more", so that the alert fits the screen.
    const auto names = [](const std::vector<std::u16string>& list) {
        std::vector<std::u16string> shown;
        for (const std::u16string& name : list)
            shown.push_back(VisibleText::Name(name));
        return ShortNameList(shown, kNamesShown);
    };
    std::u16string text;
    const auto add = [&text](const std::u16string& part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += u"\n\n";
        text += part;
    };
    const bool stopped = m_disconnected || m_stopReason != Reason::kUnknown;
    if (m_stopReason == Reason::kDiskFull)
        add(FLocalizedString::Get("ImportStoppedDiskFullAdvice"));
    else if (m_stopReason != Reason::kUnknown && !m_disconnected)
        add(FLocalizedString::Get("ImportStoppedFolderAdvice"));
    if (stopped)
        add(names(m_notReached));
    if (!m_failedImages.empty())
    {
        // Each with its reason.
        std::vector<std::u16string> lines;
        for (const FailedImage& image : m_failedImages)
            lines.push_back(VisibleText::Name(image.name) + u": " + ErrorSentences::Sentence(image.reason));
        add((stopped ? FLocalizedString::Get("ImportFailedTitle") + u"\n" : std::u16string()) +
            ShortNameList(lines, kNamesShown));
    }
    if (!m_notDeleted.empty())
        add(Filled(FLocalizedString::Get("ImportNotDeleted"), {CountText(m_notDeleted.size())}) + u"\n" +
            names(m_notDeleted));
    if (!m_keptLocked.empty())
        add(Filled(FLocalizedString::Get("ImportKeptLocked"), {CountText(m_keptLocked.size())}) + u"\n" +
            names(m_keptLocked));
    return text;
}

void ImportCameraWindowController::reportEnd()
{
    const std::u16string message = endMessage();
    if (message.empty())
        return;
    const bool warning = m_disconnected || m_stopReason != Reason::kUnknown || !m_failedImages.empty() ||
                         !m_notDeleted.empty();
    FAlert::Run(warning ? FAlert::kWarningStyle : FAlert::kInformationalStyle, message, endDetails(),
                {FLocalizedString::Get("OK")});
}
