// The review window's writes into the raw file it shows: the working
// settings, a quarter turn, each noise value as it changes, and the white
// balance and colour mode chosen in the panel. Each is one type-9 request
// that the window waits for; a locked file is unlocked for the write and
// locked again afterwards, whether the write was made or not.
//
// A write counts as made only when its request ends done (state 2): on any
// other end the error sheet shows the code and the window keeps what the
// file still holds (sets, buttons, lists), and nothing is posted.

#include "RawFileWrites.h"
#include "ReviewWindowController.h"

#include <QPushButton>

#include <string>

#include "FAlert.h"
#include "FAsync.h"
#include "FDebug.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "MainWindowServices.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "RawFileSettings.h"
#include "ManagerFactory.h"
#include "ReviewWindowRules.h"
#include "ReviewWindowServices.h"
#include "UnicodeTextConversion.h"

namespace
{
// Runs a write of the raw file; true when it ended done. A record without
// a URL fails without reaching the manager.
bool WriteRunToEnd(FIPManager& manager, FIPManagerRequest& request)
{
    return !ReviewWindowRules::FailWithoutURL(request) &&
           FIPRequestWait::Run(manager, request) == FIPRequestWait::Outcome::kDone;
}

int WriteErrorCodeOf(const FIPManagerRequest& request)
{
    return static_cast<int>(request.m_Async.m_eError.load());
}
} // namespace

// --- Locks ---

std::u16string ReviewWindowController::priShownItemURL() const
{
    const NSThumbnailItem* item = priShownItem();
    if (item == nullptr)
        return {};
    if (!item->mFileUrlStr().empty())
        return item->mFileUrlStr();
    FIPManagerRequest named;
    setImageURL(named);
    return ToU16(named.m_usURL);
}

bool ReviewWindowController::priUnlockShownItem(bool locked)
{
    if (!locked || priShownItem() == nullptr)
        return false;
    RawFileWrites::LockImage(false, priShownItemURL());
    return true;
}

void ReviewWindowController::priRelockShownItem(bool relock)
{
    const NSThumbnailItem* item = priShownItem();
    if (!relock || item == nullptr)
        return;
    const bool locked = RawFileWrites::LockImage(true, priShownItemURL());
    // The flags follow what the file says now.
    const_cast<NSThumbnailItem*>(item)->SetLock(locked);
    _isLocked = locked;
}

// --- Settings ---

bool ReviewWindowController::priWriteSettings(const FIPSettings& values)
{
    FIPManager* pool = ReviewManagerFactory::CreatePool();
    if (pool == nullptr)
    {
        brenikAsyncAlertSheet(FAsync::kErrInternalError);
        return false;
    }
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestModify;
    FPropList& props = *request.m_pImageProps;
    RawFileSettings::Write(values, *_adjNoiseSettings, props);
    if (WriteRunToEnd(*pool, request))
        return true;
    FDebugPrintf("[ReviewWindowController saveK7RSettings]: IPManager returned %d (%s)\n", WriteErrorCodeOf(request),
                 request.m_Async.m_sErrorStr.GetASCIIString());
    brenikAsyncAlertSheet(WriteErrorCodeOf(request));
    return false;
}

void ReviewWindowController::saveK7RSettings(bool askFirst)
{
    // 1.
    if (!isK7RFile())
        return;
    // 2.
    if (askFirst)
    {
        FAlert::Request alert;
        alert.style = FAlert::kWarningStyle;
        alert.message = FLocalizedString::Get("K7RSaveDialogTitle");
        alert.informative = FLocalizedString::Get("K7RSaveDialogText");
        alert.buttons = {FLocalizedString::Get("OKButtonLabel"), FLocalizedString::Get("CancelButtonLabel")};
        if (FAlert::Run(alert) != FAlert::kFirstButton)
            return;
    }
    // 3. to 7.
    const NSThumbnailItem* item = priShownItem();
    const bool relock = priUnlockShownItem(item != nullptr && item->mIsLock());
    const bool written = priWriteSettings(*_adjSettings);
    priRelockShownItem(relock);
    if (!written)
        return;
    // 8. The file now holds the working set (its colour space is not
    // written, so the file set keeps its own).
    const FColorSpace space = _defaultSettings->m_ColorSpace;
    *_defaultSettings = *_adjSettings;
    _defaultSettings->m_ColorSpace = space;
    *_defaultNoiseSettings = *_adjNoiseSettings;
    // 9., 10.
    priSetSaveButtons(false);
    FNotificationCenter::Default().Post(kNote_NoiseSettingsPropertyUpdatedNotification,
                                        std::u16string(_reviewShowingFilePath.begin(), _reviewShowingFilePath.end()));
}

void ReviewWindowController::saveToK7R(void*)
{
    saveK7RSettings(true);
}

// --- Noise values ---

void ReviewWindowController::priUpdateNoise(double FNoiseSettings::*field, double value)
{
    // 1., 2.
    if (!isK7RFile() || value == _adjNoiseSettings.get()->*field)
        return;
    const double previous = _adjNoiseSettings.get()->*field;
    _adjNoiseSettings.get()->*field = value;
    // 3. to 5. The file's other settings go with it.
    const NSThumbnailItem* item = priShownItem();
    const bool relock = priUnlockShownItem(item != nullptr && item->mIsLock());
    const bool written = priWriteSettings(*_defaultSettings);
    priRelockShownItem(relock);
    if (!written)
    {
        _adjNoiseSettings.get()->*field = previous;
        if (_reviewWindows != nullptr)
            _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
        return;
    }
    // 6. to 8.
    _defaultNoiseSettings.get()->*field = value;
    FNotificationCenter::Default().Post(kNote_NoiseSettingsPropertyUpdatedNotification,
                                        std::u16string(_reviewShowingFilePath.begin(), _reviewShowingFilePath.end()));
    updateCurrentImage();
}

void ReviewWindowController::updateLumaNR(double value)
{
    priUpdateNoise(&FNoiseSettings::m_fLuma, value);
}

void ReviewWindowController::updateChromaNR(double value)
{
    priUpdateNoise(&FNoiseSettings::m_fChroma, value);
}

// --- Rotation ---

bool ReviewWindowController::rotateImageByIPManager(bool clockwise)
{
    // 1.
    if (_ipMgr == nullptr)
        return false;
    // 2.
    const bool relock = priUnlockShownItem(_isLocked);
    // 3.
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestModify;
    request.m_pImageProps->SetStrPropValue(FUnicodeStr("ROTATION"), FUnicodeStr(clockwise ? "+90" : "-90"));
    // 4. The window's own developments give way.
    for (FIPManagerRequest* own : {_processIPReq.get(), _updateIPReq.get()})
        if (own != nullptr)
            FIPRequestWait::Withdraw(*_ipMgr, *own);
    // 5., 6.
    const bool written = WriteRunToEnd(*_ipMgr, request);
    if (!written)
    {
        FDebugPrintf("[ReviewWindowController rotateImageByIPManager:]: IPManager returned %d (%s)\n",
                     WriteErrorCodeOf(request), request.m_Async.m_sErrorStr.GetASCIIString());
        brenikAsyncAlertSheet(WriteErrorCodeOf(request));
        replaceManager();
    }
    // 7.
    priRelockShownItem(relock);
    return written;
}

// --- White balance and colour mode ---

bool ReviewWindowController::priWriteLabel(const char* key, const char* label, const char* debugName)
{
    const NSThumbnailItem* item = priShownItem();
    const bool relock = priUnlockShownItem(item != nullptr && item->mIsLock());
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestModify;
    // An index without a label sends the request with no pair.
    if (label != nullptr)
        request.m_pImageProps->SetStrPropValue(FUnicodeStr(key), FUnicodeStr(label));
    const bool written = _ipMgr != nullptr && WriteRunToEnd(*_ipMgr, request);
    if (!written)
    {
        const int code = _ipMgr != nullptr ? WriteErrorCodeOf(request) : int(FAsync::kErrInternalError);
        FDebugPrintf("[ReviewWindowController %s]: IPManager returned %d (%s)\n", debugName, code,
                     request.m_Async.m_sErrorStr.GetASCIIString());
        brenikAsyncAlertSheet(code);
        if (_ipMgr != nullptr)
            replaceManager();
    }
    else
        _needInfoUpdate = true;
    priRelockShownItem(relock);
    return written;
}

void ReviewWindowController::setWhiteBalenceToImageFile()
{
    if (!_needUpdateWhiteBalance)
        return;
    if (priWriteLabel("WB_DESC", whiteBalanceLabelForIndex(_curWBIndex, _customWBFlag), "updateWhiteBalanceIndex"))
    {
        _needUpdateWhiteBalance = false;
        _fileWBIndex = _curWBIndex;
        return;
    }
    // The list shows what the file still holds.
    _curWBIndex = _fileWBIndex;
    if (_reviewWindows != nullptr)
        _reviewWindows->setWhiteBalanceIndex(_curWBIndex, _customWBFlag != 0);
}

void ReviewWindowController::setColorModeToImageFile()
{
    if (!_needUpdateColorMode)
        return;
    if (priWriteLabel("CM_DESC", colorModeLabelForIndex(_curCMIndex), "updateColorModeIndex"))
    {
        _needUpdateColorMode = false;
        _fileCMIndex = _curCMIndex;
        return;
    }
    _curCMIndex = _fileCMIndex;
    if (_reviewWindows != nullptr)
        _reviewWindows->setColorModeIndex(_curCMIndex);
}
