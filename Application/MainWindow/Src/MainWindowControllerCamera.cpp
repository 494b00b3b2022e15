// The camera status and the camera commands of the main window's
// controller: the 1.5 s camera check with its battery and card reads, the
// camera table's set-up, the switch of the grid between folder and camera,
// import, direct copy, deletion of all unlocked images and the camera's
// clock. The camera is reached only through the file space ("camera://").
#include "MainWindowController.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <variant>

#include "CameraConnectionCell.h"
#include "CameraConnectionInfoDataSource.h"
#include "CameraView.h"
#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FileSystemBrowserOutlineView.h"
#include "ImportCameraWindowController.h"
#include "ImportOptionViewOwner.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "SCCamera.h"
#include "SaveLocationPanel.h"
#include "TopInfoView.h"

namespace
{
// Tries of the connection check on a camera that stopped answering, and the
// wait between two.
constexpr int kConnectionTries = 7;
constexpr double kConnectionRetryWait = 0.5;
// The wait before the grid returns to the folder after the camera went.
constexpr double kFolderReturnDelay = 0.5;

// The nominal card sizes in MB below 2048 MiB.
constexpr unsigned kCardSizes[] = {0,   2,   4,   8,   16,  24,  32,  48,  64,  96,  128,
                                   160, 192, 224, 256, 320, 340, 384, 512, 640, 1024, 2048};

// Holds the one wait function used between connection tries. The function-local static is built at
// first use, and callers get a reference to it, which is how SetCameraRetrySleepForTesting can
// swap the function in place.
std::function<void(double)>& CamRetrySleep()
{
    static std::function<void(double)> sleep = [](double seconds) {
        // usleep counts microseconds, so the 0.5 s wait becomes 500000.
        usleep(static_cast<useconds_t>(seconds * 1e6));
    };
    return sleep;
}

FUnicodeStr CamURL(const std::u16string& url, const char* path = "")
{
    FUnicodeStr out;
    for (char16_t c : url)
        out.Append(c);
    out += path;
    return out;
}

// Builds the word with the lowest byte first, whatever the byte order of the host. The casts come
// before the shifts so that a top byte of 0x80 or more is not shifted into the sign bit of an int.
// The bytes 00 00 08 00 give 8 << 16 = 524288.
std::uint32_t CamLittleEndianWord(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

// Opens a pseudo file of the camera; null when it cannot be opened.
FIFile* CamOpenFile(const std::u16string& cameraURL, const char* path, FIFile::OpenMode mode)
{
    try
    {
        return FFileSpace::CreateFileHandle(CamURL(cameraURL, path).GetUnicodeString(), mode);
    }
    catch (const FException&)
    {
        return nullptr;
    }
}

// Closes a pseudo file without letting FException out, so a caller that already has its result, or
// has already noted a failure, goes on normally.
void CamCloseQuietly(FIFile* file)
{
    try
    {
        file->Close();
    }
    catch (const FException&)
    {
    }
}

// Opens a folder of the file space and turns an FException into null. checkCameraConnection relies
// on this: a null here is its sign that a camera does not answer.
FIFolder* CamOpenFolder(const FUnicodeStr& url)
{
    FUnicodeStr name;
    try
    {
        return FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false);
    }
    catch (const FException&)
    {
        return nullptr;
    }
}

std::string CamEncodedPath(const QString& text)
{
    std::string path;
    FPlatformPath::EncodeName(text.toStdU16String(), path);
    return path;
}
}

// Installs another wait function and hands back the one in use, so that the caller can put it back
// later. An empty function restores the usleep default; the stored function is therefore not left
// empty, and calling it would throw if it were.
std::function<void(double)> MainWindowController::SetCameraRetrySleepForTesting(std::function<void(double)> sleep)
{
    // Moving out leaves the static in an unspecified state, so the next statement must assign it
    // again before anything calls it.
    std::function<void(double)> previous = std::move(CamRetrySleep());
    CamRetrySleep() = sleep ? std::move(sleep) : [](double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); };
    return previous;
}

void MainWindowController::registerCameraStorageClass()
{
    // One class per process: a later window uses the one registered.
    FUnicodeStr path;
    if (GetSCFromURL(FUnicodeStr("camera://").GetUnicodeString(), path) == nullptr)
        RegisterStorageClassCamera();
}

// Connects the camera table with its data source, its icon cell and its selection rule. A window
// without a camera table leaves here, and for that reason the other methods test _cameraView
// before they use it.
void MainWindowController::setUpCameraView()
{
    if (_cameraView == nullptr)
        return;
    _cameraDataSource = new CameraConnectionInfoDataSource(_cameraView);
    _cameraDataSource->setCameraView(_cameraView);
    _cameraView->setDataCell(QString::fromLatin1(CameraView::kIconColumn), new CameraConnectionCell(_cameraView));
    _cameraView->setDataSource(_cameraDataSource);
    // The table asks the controller before it selects a row, so the rule in
    // tableViewShouldSelectRow holds for clicks and not just for the selection made by
    // checkCamera.
    _cameraView->setShouldSelectRow([this](int row) { return tableViewShouldSelectRow(_cameraView, row); });
}

void MainWindowController::setEnabledColor(TopInfoView* bar, bool enabled)
{
    if (bar != nullptr)
        bar->setEnabledColor(enabled);
}

void MainWindowController::setEnabledColorOfCameraInfoBar(bool enabled)
{
    setEnabledColor(_topInfoView_forCamera, enabled);
}

bool MainWindowController::checkCameraConnection()
{
    if (_isCameraConnected)
    {
        // A camera that stops answering gets 7 tries, 0.5 s apart.
        const FUnicodeStr url = CamURL(_sCameraURL);
        for (int attempt = 0; attempt < kConnectionTries; ++attempt)
        {
            if (FIFolder* folder = CamOpenFolder(url))
            {
                // The folder was opened merely as a proof that the camera answers; nothing is read
                // from it.
                folder->Close();
                return true;
            }
            // No wait follows the last try, so 7 tries have 6 waits between them, 3 s in all. The
            // calling thread is held for that time.
            if (attempt + 1 < kConnectionTries)
                CamRetrySleep()(kConnectionRetryWait);
        }
        // The loss is reported at once. Another camera is looked for at the next call, which then
        // takes the search path below.
        _isCameraConnected = false;
        _sCameraURL.clear();
        return false;
    }

    FIFolder* cameras = CamOpenFolder(FUnicodeStr("camera://"));
    if (cameras == nullptr)
        return false;
    FArray<FUnicodeStr> names;
    try
    {
        cameras->FindFolders(names);
    }
    catch (const FException&)
    {
        // A failed listing may have left some names behind. They are dropped so that it counts as
        // no camera found.
        names.m_Vector.clear();
    }
    // Only the first camera listed is used.
    if (!names.m_Vector.empty())
    {
        FUnicodeStr url("camera://");
        url += names.m_Vector.front();
        // A listed name is not enough: the camera counts as connected once its own folder has
        // opened too.
        if (FIFolder* camera = CamOpenFolder(url))
        {
            _isCameraConnected = true;
            const unsigned short* units = url.GetUnicodeString();
            _sCameraURL.assign(units, units + url.GetLength());
            camera->Close();
        }
    }
    cameras->Close();
    return _isCameraConnected;
}

// Turns the battery word into the value for the table. The order of the tests matters: a bit of
// 0x88 wins over the bits of 0x70, so 0x90 gives 225 and not 216. Bits outside both masks do not
// disturb the choice, so 0x120 gives 180.
int MainWindowController::BatteryValueOfWord(std::uint32_t word)
{
    if (word == 0)
        return 0;
    if ((word & 0x88) != 0)
        return 225;
    switch (word & 0x70)
    {
    case 0x10:
        return 216;
    case 0x20:
        return 180;
    case 0x40:
        return 90;
    default:
        // Reached when none or several of the 0x70 bits are set. The word itself is passed on, for
        // example 48 for 0x30.
        return static_cast<int>(word);
    }
}

// Reads the four bytes of the battery file and maps them. No camera, a file that does not open and
// a failed read all end in 0, the same value as a word of 0.
int MainWindowController::checkBattery()
{
    if (!_isCameraConnected)
        return 0;
    FIFile* file = CamOpenFile(_sCameraURL, "/dev/Battery", FIFile::kOpenRead);
    if (file == nullptr)
        return 0;
    std::uint32_t word = 0;
    unsigned char bytes[4] = {};
    try
    {
        file->Read(bytes, sizeof bytes);
        // Assigned only after Read has returned, so an exception leaves word at 0 and a partly
        // filled buffer is not used.
        word = CamLittleEndianWord(bytes);
    }
    catch (const FException&)
    {
        // A short or failed read: no information.
        std::fputs("Read camera battery failed.\n", stderr);
    }
    CamCloseQuietly(file);
    return BatteryValueOfWord(word);
}

// Reads two words, capacity and free space, and keeps the card's state in _isCFCardPresent,
// _cfStorageFree and _cfCapacityMB. The result is the nominal size in MB, 0 without a card.
// checkCamera and clickActionForCameraView depend on the presence flag set here.
unsigned MainWindowController::checkCFCard()
{
    if (!_isCameraConnected)
    {
        if (_isCFCardPresent)
        {
            _isCFCardPresent = false;
            _cfStorageFree = 0;
            _cfCapacityMB = 0;
        }
        return _cfCapacityMB;
    }
    FIFile* file = CamOpenFile(_sCameraURL, "/dev/CF", FIFile::kOpenRead);
    if (file == nullptr)
        return _cfCapacityMB;
    unsigned char bytes[8] = {};
    std::uint64_t got = 0;
    try
    {
        // ReadUpTo reports how many bytes came, so a short read shows up in the count.
        got = file->ReadUpTo(bytes, sizeof bytes);
    }
    catch (const FException&)
    {
        std::fputs("Read CFCard status failes.\n", stderr);
        got = 0;
    }
    CamCloseQuietly(file);
    // Both words are needed. With fewer than 8 bytes the result is 0, while the remembered card
    // state stays as it was.
    if (got < sizeof bytes)
        return 0;

    const std::uint32_t capacity = CamLittleEndianWord(bytes);
    const std::uint32_t free = CamLittleEndianWord(bytes + 4);
    // The size is worked out again for a card not yet known or when the free space has changed. If
    // the same card reports the same free space, the stored values stand.
    if ((!_isCFCardPresent || free != _cfStorageFree) && capacity != 0)
    {
        _cfStorageFree = free;
        _isCFCardPresent = true;
        _cfCapacityMB = determineCFCardSize(capacity);
    }
    // A capacity of 0 means no card. The state is reset once, on the change from present to
    // absent.
    if (capacity == 0 && _isCFCardPresent)
    {
        _isCFCardPresent = false;
        _cfCapacityMB = 0;
        _cfStorageFree = free;
    }
    return _cfCapacityMB;
}

// Rounds a capacity in KB to the size a card is sold as. Below 2048 MiB the first table entry not
// smaller than the size is taken: 500000 KB is 488 MiB and gives 512. The table must stay in
// ascending order and end at 2048 or more, so that the loop finds an entry for each size that
// reaches it.
unsigned MainWindowController::determineCFCardSize(unsigned kilobytes)
{
    const unsigned mebibytes = kilobytes / 1024;
    if (mebibytes < 2048)
    {
        for (unsigned size : kCardSizes)
            if (size >= mebibytes)
                return size;
    }
    // From 2048 MiB on: the power of two nearest to the size in MiB, the
    // larger of two equally near ones, shown as MB like the table's sizes.
    std::uint64_t lower = 2048;
    // Ends with lower <= mebibytes < 2 * lower. For 3900000 KB, 3808 MiB, lower stays 2048 and
    // upper is 4096; the distances are 1760 and 288, so the result is 4096. At 3072 both distances
    // are 1024 and the strict comparison picks 4096. The 64-bit type keeps the doubling clear of
    // overflow.
    while (lower * 2 <= mebibytes)
        lower *= 2;
    const std::uint64_t upper = lower * 2;
    return static_cast<unsigned>(mebibytes - lower < upper - mebibytes ? lower : upper);
}

// One round of the camera check: it refreshes the connection first, then battery and card, and
// then the table. A lost camera sends the grid back to the folder, and a newly found one with a
// card brings the grid to the camera.
void MainWindowController::checkCamera()
{
    // Must be taken before checkCameraConnection changes the flag; comparing the two is how a new
    // arrival is told from a camera that was there already.
    const bool wasConnected = _isCameraConnected;
    if (!checkCameraConnection())
    {
        if (_cameraView != nullptr)
        {
            _cameraView->cameraEnable(false);
            _cameraView->setBatteryValue(0);
            _cameraView->setCardInfo(0);
            _cameraView->deselectAll();
            _cameraView->reloadData();
        }
        if (_cameraText != nullptr)
            _cameraText->clear();
        setEnabledColor(_topInfoView_forCamera, false);
        setEnabledColor(_topInfoView_forFolder, true);
        if (_isTargetViewCamera)
        {
            // Cleared before the timer starts, so a list update still waiting in the main queue
            // finds the grid no longer on the camera and does nothing.
            _isTargetViewCamera = false;
            if (mFilesystemBrowserOutlineView != nullptr)
                mFilesystemBrowserOutlineView->setFocus(Qt::OtherFocusReason);
            // A return still pending is cancelled, so that at most one is outstanding.
            if (_folderReturnTimer != 0)
                FMainQueue::Cancel(_folderReturnTimer);
            _folderReturnTimer = FMainQueue::StartTimer(kFolderReturnDelay, false,
                                                        [this, alive = std::weak_ptr<bool>(_cameraAlive)] {
                                                            if (alive.expired())
                                                                return;
                                                            // The timer fires once and its number is then spent;
                                                            // 0 marks that there is nothing to cancel.
                                                            _folderReturnTimer = 0;
                                                            MakeSelectFolderImageArrayDelayed();
                                                        });
        }
        if (_importButton != nullptr)
            _importButton->setEnabled(false);
        return;
    }

    if (_cameraView != nullptr)
    {
        _cameraView->cameraEnable(true);
        _cameraView->setBatteryValue(checkBattery());
        _cameraView->setCardInfo(static_cast<int>(checkCFCard()));
    }
    else
    {
        // Without a table the values have no place to be shown, but checkCFCard must still run,
        // since the test below reads _isCFCardPresent.
        checkBattery();
        checkCFCard();
    }

    // A camera with a card that has just come: the grid shows it.
    if (!_isTargetViewCamera && !wasConnected && _isCameraConnected && _isCFCardPresent)
    {
        if (_cameraView != nullptr)
        {
            _cameraView->setFocus(Qt::OtherFocusReason);
            _cameraView->selectRow(1);
            FNotificationCenter::Default().Post(kNote_kCameraViewClickedNotification, _cameraView);
        }
        else
        {
            // With no table to act as the sender, the handler is called directly with a
            // notification of the same name.
            clickActionForCameraView(FNotification{kNote_kCameraViewClickedNotification, {}, {}});
        }
        if (_importButton != nullptr)
            _importButton->setEnabled(true);
    }
    if (_cameraView != nullptr)
        _cameraView->reloadData();
}

// Switches the grid to the camera. The flag is set before getCameraImageList is called, and the
// two info bars are coloured in opposite ways so that one of them is marked as active.
void MainWindowController::clickActionForCameraView(const FNotification&)
{
    if (!_isCameraConnected || !_isCFCardPresent)
        return;
    _isTargetViewCamera = true;
    setEnabledColor(_topInfoView_forCamera, true);
    setEnabledColor(_topInfoView_forFolder, false);
    getCameraImageList();
}

void MainWindowController::handleCameraListUpdated(const FNotification&)
{
    // Whatever thread posts it, the grid is rebuilt later on the main
    // thread, and only while it shows the camera then.
    FMainQueue::Post([this, alive = std::weak_ptr<bool>(_cameraAlive)] {
        // The weak pointer is tested first, because reading _isTargetViewCamera of a destroyed
        // controller would already be an error.
        if (!alive.expired() && _isTargetViewCamera)
            getCameraImageList();
    });
}

// Row 1 is the one row that can be selected, and only while the data source reports both a camera
// and a card.
bool MainWindowController::tableViewShouldSelectRow(CameraView* table, int row)
{
    const CameraConnectionInfoDataSource* source = table != nullptr ? table->dataSource() : nullptr;
    return row == 1 && source != nullptr && source->isCameraConnected() && source->isCFCardDetected();
}

// Prepares the import sheet: the folder panel opens at the saved current directory and carries the
// import options. The work itself starts in importImageDidEnd after the sheet has closed.
void MainWindowController::importCameraImage(void*)
{
    if (!_isCameraConnected || mWindow == nullptr)
        return;
    // The panel of the save's folders: a typed folder is offered to be made,
    // one that takes no file is refused.
    auto* panel = new SaveLocationPanel(mWindow, SaveLocationPanel::Mode::kFolder);
    panel->setObjectName("ImportPanel");
    panel->setWindowTitle(QString::fromStdU16String(FLocalizedString::Get("ImportPanelTitle")));
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            panel->setDirectory(QString::fromStdU16String(*text));

    // Released from its smart pointer because it must outlive this method while the sheet is open.
    // From here on each way out has to delete it: the callback does so if the controller is gone,
    // otherwise importImageDidEnd does.
    ImportOptionViewOwner* owner = ImportOptionViewOwner::Make().release();
    if (owner == nullptr)
    {
        delete panel;
        return;
    }
    // Done before the list is given to the option view, and only while the grid shows the camera,
    // as the thumbnails otherwise belong to a folder.
    if (_isTargetViewCamera)
        applyThumbnailViewStateToCameraImageList();
    owner->optionView()->setCameraImageList(_cameraImageList);
    // The option view goes below the panel's folder list.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(owner->optionView(), grid->rowCount(), 0, 1, grid->columnCount());
    else
        owner->optionView()->setParent(panel);

    FModalRun::RunSheet(panel, [this, panel, owner, alive = std::weak_ptr<bool>(_cameraAlive)](int returnCode) {
        if (alive.expired())
        {
            delete owner;
            return;
        }
        importImageDidEnd(panel, returnCode, owner);
    });
}

// Ends the import sheet. The choices are copied into members while the owner still exists, since
// it is deleted on each path out, after a cancel as well.
void MainWindowController::importImageDidEnd(QWidget* panel, int returnCode, void* contextInfo)
{
    auto* owner = static_cast<ImportOptionViewOwner*>(contextInfo);
    if (returnCode == 1 && owner != nullptr)
    {
        _needDeleteAfterImport = owner->needDelete();
        _importKindTag = owner->importKindTag();
        _importDestDirPath.clear();
        if (auto* dialog = dynamic_cast<SaveLocationPanel*>(panel))
            _importDestDirPath = dialog->targetFolder();
        // Used when the panel is a plain file dialog that gave no target so far; a folder already
        // taken from a SaveLocationPanel is not overwritten.
        if (auto* dialog = qobject_cast<QFileDialog*>(panel); dialog != nullptr && _importDestDirPath.empty())
            _importDestDirPath = CamEncodedPath(dialog->directory().absolutePath());
        // The import window is made at first use and kept in a member for later imports and direct
        // copies.
        if (!_importCameraWinController)
            _importCameraWinController = ImportCameraWindowController::Make();
        if (!_importCameraWinController)
        {
            delete owner;
            return;
        }
        _importCameraWinController->setOwnerWindow(mWindow);
        _importCameraWinController->showWindowOver(mWindow);
        _importCameraWinController->setCameraImageList(_cameraImageList);
        _importCameraWinController->setNeedDeleteAfterImport(_needDeleteAfterImport);
        _importCameraWinController->setImportKindTag(_importKindTag);
        _importCameraWinController->setImportDestDirPath(_importDestDirPath);
        // Comes last, after the list, the options and the destination have been set for this run;
        // the controller may still hold those of an earlier one.
        _importCameraWinController->startImport();
    }
    delete owner;
}

// Direct copy to a folder without the option sheet. The first argument is not used: what is handed
// over is _cameraImageList, after the thumbnail state has been applied to it. Deletion is switched
// off explicitly because the import window is shared with importImageDidEnd, which may have
// switched it on.
void MainWindowController::copyFromCamera(const std::vector<std::string>&, const std::string& folder)
{
    if (!_isCameraConnected || !_isTargetViewCamera)
        return;
    applyThumbnailViewStateToCameraImageList();
    if (!_importCameraWinController)
        _importCameraWinController = ImportCameraWindowController::Make();
    if (!_importCameraWinController)
        return;
    _importCameraWinController->setOwnerWindow(mWindow);
    _importCameraWinController->showWindowOver(mWindow);
    _importCameraWinController->setCameraImageList(_cameraImageList);
    _importCameraWinController->setNeedDeleteAfterImport(false);
    _importCameraWinController->setImportKindTag(2);
    _importCameraWinController->setImportDestDirPath(folder);
    _importCameraWinController->startImport();
}

// Counts the images and their locks to choose the text of the question, then asks. Nothing is
// deleted here; that happens in deleteAllFilesSheetDidEnd. With 5 images of which 2 are locked,
// the text has the note on locked images followed by the question.
void MainWindowController::deleteAllFilesInCamera(void*)
{
    if (_isTargetViewCamera)
        applyThumbnailViewStateToCameraImageList();
    int count = 0;
    int unlocked = 0;
    bool anyLocked = false;
    for (const FImageFileListEntry* entry = _cameraImageList->m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        ++count;
        if (entry->m_bLocked)
            anyLocked = true;
        else
            ++unlocked;
    }

    std::u16string text;
    if (count == 0)
        text = FLocalizedString::Get("DeleteAllCameraImagesMessage2");
    else if (unlocked == 0)
        text = FLocalizedString::Get("DeleteAllCameraImagesMessage7");
    else if (anyLocked)
        text = FLocalizedString::Get("DeleteAllCameraImagesSomeLocked") + u"\n\n" +
               FLocalizedString::Get("DeleteAllCameraImagesMessage4");
    else
        text = FLocalizedString::Get("DeleteAllCameraImagesMessage3");

    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.message = FLocalizedString::Get("DeleteAllCameraImagesTitle");
    request.informative = text;
    request.buttons = {FLocalizedString::Get("DeleteAllCameraImagesDeleteButton"),
                       FLocalizedString::Get("DeleteAllCameraImagesCancel")};
    request.window = mWindow;
    // With nothing to delete the sheet only cancels.
    if (unlocked == 0)
        request.disabledButtons = {0};
    FAlert::RunSheet(request, [this, alive = std::weak_ptr<bool>(_cameraAlive)](int returnCode) {
        if (!alive.expired())
            deleteAllFilesSheetDidEnd(nullptr, returnCode, nullptr);
    });
}

// Deletes after the first button only, which is the delete button in the request above.
void MainWindowController::deleteAllFilesSheetDidEnd(void*, int returnCode, void*)
{
    if (returnCode != FAlert::kFirstButton)
        return;
    for (FImageFileListEntry* entry = _cameraImageList->m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        // The lock as it is now: a file locked on the camera since the list
        // was read is kept.
        if (entry->m_bLocked || entry->ReadLockNow())
            continue;
        entry->DeleteImage();
    }
    // Reads the list again so that the grid no longer shows the deleted images; a grid on a folder
    // is left as it is.
    if (_isTargetViewCamera)
        getCameraImageList();
}

// Asks before the clock is set. The overload without a parameter does the writing, once the sheet
// has been confirmed.
void MainWindowController::setCameraTime(void*)
{
    FAlert::Request request;
    request.style = FAlert::kInformationalStyle;
    request.message = FLocalizedString::Get("SetCameraTimeDialogTitle");
    request.informative = FLocalizedString::Get("SetCameraTimeSetTime");
    request.buttons = {FLocalizedString::Get("SetCameraTimeOK"), FLocalizedString::Get("SetCameraTimeCancel")};
    request.window = mWindow;
    FAlert::RunSheet(request, [this, alive = std::weak_ptr<bool>(_cameraAlive)](int returnCode) {
        if (!alive.expired())
            setTimeSheetDidEnd(nullptr, returnCode, nullptr);
    });
}

void MainWindowController::setTimeSheetDidEnd(void*, int returnCode, void*)
{
    // The connection is tested at this point because the camera may have gone while the sheet was
    // open.
    if (returnCode == FAlert::kFirstButton && _isCameraConnected)
        setCameraTime();
}

void MainWindowController::setCameraTime()
{
    // The local time as seconds since 1970: the time plus the local zone's
    // offset from UTC at this moment, summer time included.
    const time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    // The sum is made in 64 bits, as the offset is negative west of UTC, and then cut to the 32
    // bits the file takes. In a zone two hours ahead of UTC, 7200 is added. The bytes below go out
    // lowest first, matching the order in which the battery and card words are read.
    const auto seconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(now) + local.tm_gmtoff);
    const unsigned char bytes[4] = {static_cast<unsigned char>(seconds), static_cast<unsigned char>(seconds >> 8),
                                    static_cast<unsigned char>(seconds >> 16),
                                    static_cast<unsigned char>(seconds >> 24)};
    FIFile* file = CamOpenFile(_sCameraURL, "/dev/Time", FIFile::kOpenWrite);
    // A file that cannot be opened and a failed write lead to the same warning; success stays
    // silent.
    bool written = file != nullptr;
    if (file != nullptr)
    {
        try
        {
            file->Write(bytes, sizeof bytes);
        }
        catch (const FException&)
        {
            written = false;
        }
        CamCloseQuietly(file);
    }
    if (written)
        return;
    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.message = FLocalizedString::Get("SetCameraTimeFailed");
    request.informative = FLocalizedString::Get("SetCameraTimeFailedText");
    request.window = mWindow;
    FAlert::RunSheet(request, [](int) {});
}
