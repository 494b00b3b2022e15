#include "ReviewWindowController.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "DoThreadedPix.h"
#include "ErrorSentences.h"
#include "FAlert.h"
#include "FAsync.h"
#include "FBundleImage.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FImageView.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FQtText.h"
#include "FWindowCloseWatcher.h"
#include "RequestChangeObserver.h"
#include "FWindowFrameWatcher.h"
#include "MainWindowServices.h"
#include "SharedEngine.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewImageView.h"
#include "ManagerFactory.h"
#include "ReviewVirticalRulerView.h"
#include "ReviewWindow.h"
#include "ReviewWindowRules.h"
#include "RulerScrollArea.h"
#include "TextWithArrows.h"
#include "VisibleText.h"

namespace
{
std::mutex gFactoryMutex;
ReviewWindowController::Factory gFactory;

QStringList ToQStringList(const std::vector<std::u16string>& texts)
{
    QStringList list;
    for (const std::u16string& text : texts)
        list.push_back(QString::fromStdU16String(text));
    return list;
}

} // namespace

// --- Making ---

std::unique_ptr<ReviewWindowController> ReviewWindowController::Make()
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gFactory;
    }
    if (factory)
        return factory();
    auto controller = std::make_unique<ReviewWindowController>();
    // The nib's window and the set-up come with it.
    controller->window();
    return controller;
}

ReviewWindowController::Factory ReviewWindowController::SetFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    return std::exchange(gFactory, std::move(factory));
}

ReviewWindowController::ReviewWindowController() : FWindowController("ReviewWindow") {}

QWidget* ReviewWindowController::loadNib()
{
    QWidget* window = ReviewWindow(*this);
    new FWindowCloseWatcher(window, [this](QWidget*) { windowWillClose(); });
    new FWindowFrameWatcher(window, [this] { windowDidMove(); }, [this] { windowDidResize(); });
    return window;
}

// --- Set-up ---

void ReviewWindowController::awakeFromNib()
{
    if (_imageView != nullptr)
    {
        _imageView->awakeFromNib();
        _imageView->setDelegate(this);
        _imageView->setContextMenu(_imageMenu);
    }

    // 1. The badge of a JPEG or TIFF file takes the save button's place.
    if (_JPEGImage != nullptr && _k7rButton != nullptr)
        _JPEGImage->setGeometry(_k7rButton->geometry());

    // 2.
    _thumbnailArray.reset();
    _curIndex = 0;
    _shownDirPath.clear();
    _curFileName.clear();
    _nonVisibledTempThumbnailArray.clear();
    _isZoomUpdated = false;
    _needUpdateWhiteBalance = false;
    _needUpdateColorMode = false;
    _forceProgressStartPosition = false;
    _customWBFlag = 0;

    // 3. The private manager and the shared pool for the loupe.
    _ipMgr = ReviewManagerFactory::Create();
    _ipMgrLoupe = ReviewManagerFactory::CreatePool();

    // 4. Records, settings and noise sets at their defaults (noise 0.5 and
    // 0.5).
    _processIPReq = std::make_unique<FIPManagerRequest>();
    _previewIPReq = std::make_unique<FIPManagerRequest>();
    _updateIPReq = std::make_unique<FIPManagerRequest>();
    _loupeIPReq = std::make_unique<FIPManagerRequest>();
    for (auto* settings : {&_adjSettings, &_zeroSettings, &_defaultSettings, &_autoSettings, &_customSettings})
        *settings = std::make_unique<FIPSettings>();
    for (auto* noise :
         {&_adjNoiseSettings, &_zeroNoiseSettings, &_defaultNoiseSettings, &_autoNoiseSettings, &_customNoiseSettings})
        *noise = std::make_unique<FNoiseSettings>();

    // 5.
    if (_ipmImg != nullptr)
        _ipmImg->RemoveRef();
    _ipmImg = nullptr;
    _shadowColor = kShadowColor;
    _highlightColor = kHighlightColor;
    _warnPixmap.reset();
    _warnPixmapBuffer.clear();
    _warnPixmapLoupe.reset();
    _warnPixmapLoupeBuffer.clear();

    // 6. The scroll view around the image view carries both rulers.
    if (_imageView != nullptr && _imageView->parentWidget() != nullptr)
        _scrollView = dynamic_cast<RulerScrollArea*>(_imageView->parentWidget()->parentWidget());
    if (_scrollView != nullptr)
    {
        _scrollView->setHasHorizontalRuler(true);
        _verticalRuler = new ReviewVirticalRulerView;
        _verticalRuler->setScrollArea(_scrollView);
        _scrollView->setVerticalRulerView(_verticalRuler);
        _scrollView->setRulersVisible(true);
    }

    // 7.
    _cancelRequested = false;
    _isLoading = false;
    _needInfoUpdate = false;
    _wasK7RProcessed = false;
    _updateRequestRemain = false;
    _isCameraImage = false;
    _isImageSaving = false;
    priStopTimers();
    _retryCount = 0;

    // 8, 9. Loupe and zoom ratios (the zoom list in the locale's decimal
    // separator).
    if (_loupeRatioBt != nullptr)
        _loupeRatioBt->setItem(ToQStringList(ReviewWindowRules::LoupeRatioTitles()));
    _baseZoomRatioArray = ReviewWindowRules::ZoomRatioTitles();
    if (_zoomRatioBt != nullptr)
        _zoomRatioBt->setItem(ToQStringList(_baseZoomRatioArray));
    _curZoomRatioArray.clear();

    // 10. The JPEG/TIFF chain at its neutral values.
    _isFit = true;
    _inGrayPointClick = false;
    _fileURL.clear();
    _saveScale = 1.0f;
    _gammaValue = 1.0f;
    _brightnessValue = 0.0f;
    _filterChain.setNeutralValues();
    _filteredImage.reset();
    _mayRequestFilter = true;
    _isFilterWorking = false;

    // 11.
    mJPEGImage = FBundleImage::Named("JPEG_Image");
    mTIFFImage = FBundleImage::Named("TIFF_Image");
    _reviewShowingFilePath.clear();

    // 12. The notifications the window follows.
    FNotificationCenter& centre = FNotificationCenter::Default();
    using Handler = void (ReviewWindowController::*)(const FNotification&);
    const std::pair<const char*, Handler> observed[] = {
        {kNote_ImageStatusIsUpdated, &ReviewWindowController::handleImageStatusUpdated},
        {kNote_SavingWillStart, &ReviewWindowController::handleImageSavingWillStart},
        {kNote_ImageSaveingCompleteNotification, &ReviewWindowController::handleImageSaveingComplete},
        {kNote_FolderDeleteNc, &ReviewWindowController::handleFolderDelete},
        {kNote_ImageDeleteNc, &ReviewWindowController::handleImageDelete},
        {kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW, &ReviewWindowController::handleMarkIcon},
        {kNote_ThumbnailViewArrayUpdated, &ReviewWindowController::handleUpdateThumbnailView},
        {kNote_FolderRenamedNotification, &ReviewWindowController::handleFolderRenamed},
        {kNote_EditPanelGrayPointButtonStateChanged,
         &ReviewWindowController::handleEditPanelGrayPointButtonStateChanged},
        {kNote_ImagePropertyUpdatedNotification, &ReviewWindowController::handleImagePropertyUpdated},
        {kNote_ModeChangerSetModeValue, &ReviewWindowController::handleModeChangerSetModeValue},
        {kNote_SettingComboBoxSetTitleUnTitled, &ReviewWindowController::handleSettingComboBoxSetTitleUnTitled},
        {kNote_SettingComboBoxSetTitleNotification, &ReviewWindowController::handleSettingComboBox},
    };
    for (const auto& [name, handler] : observed)
        centre.AddObserver(this, name, [this, handler = handler](const FNotification& note) { (this->*handler)(note); });
    m_observing = true;
    // The visible part of the image moves with either scroll bar.
    if (_scrollView != nullptr)
        for (QScrollBar* bar : {_scrollView->horizontalScrollBar(), _scrollView->verticalScrollBar()})
            m_scrollConnections.push_back(QObject::connect(bar, &QScrollBar::valueChanged, bar,
                                                           [this](int) { handleClipViewBoundsDidChange(); }));
}

// --- Teardown ---

ReviewWindowController::~ReviewWindowController()
{
    if (m_observing)
        FNotificationCenter::Default().RemoveObserver(this);
    for (const QMetaObject::Connection& connection : m_scrollConnections)
        QObject::disconnect(connection);
    if (_imageView != nullptr)
    {
        _imageView->stopTrackingTimer();
        _imageView->setDelegate(nullptr);
    }
    priStopTimers();
    // A window that never closed still lets its requests end before its
    // manager goes.
    if (_ipMgr != nullptr)
    {
        priFinishRequests();
        ReviewManagerFactory::Destroy(_ipMgr);
    }
    // The pool may still work on the loupe record: it is not freed before
    // the pool has let it go.
    if (_loupeIPReq && _ipMgrLoupe != nullptr)
        FIPRequestWait::Cancel(*_ipMgrLoupe, *_loupeIPReq);

    // 1. The slot lets go of the window's records.
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::HoldsSlot(_sharedEngine->curIPReq(),
                                     {_processIPReq.get(), _updateIPReq.get(), _previewIPReq.get()}))
        _sharedEngine->setCurIPReq(nullptr);

    // 2, 3. Records (with any result image they hold), settings, warning
    // copies and images go with their owners; the shown result image is
    // released here.
    if (_ipmImg != nullptr)
        _ipmImg->RemoveRef();
    _ipmImg = nullptr;
}

void ReviewWindowController::priStopTimers()
{
    for (std::shared_ptr<FModeTimer>* timer :
         {&_waitingPreviewTimer, &_waitingProcessTimer, &_autoAdjustProcessTimer, &_processCompleteTimer,
          &_loadAgainTimer, &_loupeImageCompleteTimer, &_waitingUpdatingTimer, &_updateCompleteTimer,
          &_updateAgainTimer, &_keepRetryTimer, &_checkTimer, &_updateHistoAfterCITimer, &_grayPointRetryTimer})
        priStopTimer(*timer);
}

void ReviewWindowController::priWakeOnRequestChanges()
{
    if (m_requestWake)
        return;
    m_requestWake = std::make_unique<RequestChangeObserver>([this] {
        const auto waiting = [this] {
            return std::array<std::shared_ptr<FModeTimer>, 4>{_waitingPreviewTimer, _waitingProcessTimer,
                                                              _waitingUpdatingTimer, _grayPointRetryTimer};
        };
        // Copies: a tick may drop the window's reference to its timer.
        for (const std::shared_ptr<FModeTimer>& timer : waiting())
            if (timer && timer->IsValid())
                timer->TickNow();
        // Once nothing waits, the window stops listening: the requests of
        // the whole program (the grid's thumbnails among them) change state,
        // and each change would post a turn to the main thread.
        const auto stillWaits = waiting();
        if (std::none_of(stillWaits.begin(), stillWaits.end(),
                         [](const std::shared_ptr<FModeTimer>& timer) { return timer && timer->IsValid(); }))
            m_requestWake.reset();
    });
}

void ReviewWindowController::priStopTimer(std::shared_ptr<FModeTimer>& timer)
{
    if (timer)
        timer->Invalidate();
    timer.reset();
}

void ReviewWindowController::priFinishRequests()
{
    if (_ipMgr == nullptr)
        return;
    for (FIPManagerRequest* request : {_processIPReq.get(), _previewIPReq.get(), _updateIPReq.get()})
        if (request != nullptr)
            FIPRequestWait::Withdraw(*_ipMgr, *request);
}

void ReviewWindowController::windowWillClose()
{
    saveAdjustSettingsToDefaults();
    // The timers stop first: no poller hands work to a manager about to go.
    priStopTimers();
    m_requestWake.reset();
    if (_imageView != nullptr)
        _imageView->stopTrackingTimer();
    // The window's requests leave state 1, without turns of the run loop.
    priFinishRequests();
    // The loupe's record leaves the pool's work before it can be freed; one
    // still working after a while is left allocated rather than freed under
    // the pool.
    if (_loupeIPReq && _ipMgrLoupe != nullptr)
    {
        FIPRequestWait::Options cancel;
        cancel.stop = [] { return true; };
        cancel.abandonAfterSeconds = kLoupeCloseWaitSeconds;
        FIPRequestWait::Drive(*_ipMgrLoupe, *_loupeIPReq, cancel);
        if (_loupeIPReq->m_Async.m_eState.load() == FAsync::kStateWorking)
        {
            FDebugPrintf("[ReviewWindowController windowWillClose] the loupe request still works: left allocated\n");
            static_cast<void>(_loupeIPReq.release());
        }
    }
    if (_ipMgr != nullptr)
        ReviewManagerFactory::Destroy(_ipMgr);
    _ipMgr = nullptr;
    // The main window lets the window go on a later turn of the main queue.
    FNotificationCenter::Default().Post(kNote_AReviewWindowWillClose, this);
}

// --- The main window's messages ---

void ReviewWindowController::setMainWindowController(MainWindowServices* controller)
{
    _mainWindowController = controller;
}

// --- The shown file ---

const NSThumbnailItem* ReviewWindowController::priShownItem() const
{
    if (!_thumbnailArray || _curIndex < 0 || static_cast<std::size_t>(_curIndex) >= _thumbnailArray->size())
        return nullptr;
    return (*_thumbnailArray)[static_cast<std::size_t>(_curIndex)].get();
}

void ReviewWindowController::setImageURL(FIPManagerRequest& request) const
{
    const NSThumbnailItem* item = priShownItem();
    if (item == nullptr)
    {
        request.m_usURL = FUnicodeStr();
        return;
    }
    request.m_usURL = ReviewWindowRules::RequestURL(item->mFilePath(), _isCameraImage);
}

bool ReviewWindowController::isK7RFile()
{
    const NSThumbnailItem* item = priShownItem();
    return item != nullptr && ReviewWindowRules::IsK7RPath(item->mFilePath());
}

bool ReviewWindowController::isJPEGFile()
{
    const NSThumbnailItem* item = priShownItem();
    return item != nullptr && ReviewWindowRules::IsJPEGPath(item->mFilePath());
}

bool ReviewWindowController::isSafeSizeForAuto()
{
    return _imgWidth >= kSafeSizeForAuto && _imgHeight >= kSafeSizeForAuto;
}

// --- Errors ---

void ReviewWindowController::brenikAsyncAlertSheet(int errorCode)
{
    FAlert::Request alert;
    alert.style = FAlert::kWarningStyle;
    // The file and what went wrong, in words.
    if (!_curFileName.empty())
        alert.message = ErrorSentences::Filled(FLocalizedString::Get("FileCouldNotBeProcessed"),
                                               {VisibleText::FileName(_curFileName)});
    else
        alert.message = FLocalizedString::Get("GeneralErrorMsg");
    alert.informative = ErrorSentences::OfCodeSentence(errorCode, _isCameraImage);
    alert.buttons = {FLocalizedString::Get("OK")};
    alert.window = isWindowLoaded() ? window() : nullptr;
    // The sheet may end after the window went: its end then reaches no one.
    std::weak_ptr<int> alive = m_alive;
    FAlert::RunSheet(alert, [this, alive](int returnCode) {
        if (!alive.expired())
            alertSheedDidEnd(returnCode);
    });
}

void ReviewWindowController::replaceManager()
{
    ReviewManagerFactory::Destroy(_ipMgr);
    _ipMgr = ReviewManagerFactory::Create();
}

// --- Lock and mark ---

void ReviewWindowController::handleImageStatusUpdated(const FNotification&)
{
    // 1.
    const NSThumbnailItem* item = priShownItem();
    if (item == nullptr || _ipMgr == nullptr)
        return;
    // 2.
    _isCameraImage = ReviewWindowRules::IsCameraPath(item->mFilePath());
    // 3. A properties request on the private manager, busy or not; only a
    // request that ends done counts.
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestProperties;
    if (!ReviewWindowRules::FailWithoutURL(request))
    {
        FIPRequestWait::Run(*_ipMgr, request);
    }
    if (request.m_Async.m_eState.load() != FAsync::kStateDone)
    {
        FDebugPrintf("[ReviewWindowController handleImageStatusUpdated] properties request ended in state %d\n",
                     int(request.m_Async.m_eState.load()));
        return;
    }
    // 4. Without a property list the badges stay as they are.
    if (request.m_pImageProps == nullptr)
        return;
    priReadLockOfFile(request);
    _isMarked = request.m_pImageProps->GetBoolPropValue(FUnicodeStr("MARKBITS"), false);
    priShowLockAndMark();
}

void ReviewWindowController::priReadLockOfFile(const FIPManagerRequest& request)
{
    // Attributes that cannot be read leave the lock as it is shown: an
    // unreadable file is not shown as unlocked. A reader fills the times, so
    // a time no file reports tells the two apart.
    constexpr std::uint32_t kUnread = 0xFFFFFFFFu;
    FIFile::FileAttribs attribs{0, kUnread, kUnread, kUnread};
    try
    {
        FFileSpace::GetFileAttribs(request.m_usURL.GetUnicodeString(), &attribs);
        if (attribs.m_uiModTime != kUnread)
            _isLocked = (attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0;
    }
    catch (const FException&)
    {
    }
}

void ReviewWindowController::priShowLockAndMark()
{
    if (_trashBtn != nullptr)
        _trashBtn->setEnabled(!_isLocked);
    if (_lockImageView != nullptr)
        _lockImageView->setHidden(!_isLocked);
    if (_markImageView != nullptr)
        _markImageView->setHidden(!_isMarked);
}

// --- The shared slot ---

bool ReviewWindowController::mustWaitForSlot() const
{
    return _sharedEngine != nullptr &&
           ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(),
                                              {_processIPReq.get(), _updateIPReq.get(), _previewIPReq.get()});
}

void ReviewWindowController::takeSlot(FIPManagerRequest* request)
{
    if (_mainWindowController != nullptr)
        _mainWindowController->setProcessingReviewWinCont(this);
    if (_sharedEngine != nullptr)
        _sharedEngine->setCurIPReq(request);
}

void ReviewWindowController::leaveSlot()
{
    if (_mainWindowController != nullptr)
        _mainWindowController->setProcessingReviewWinCont(nullptr);
}
