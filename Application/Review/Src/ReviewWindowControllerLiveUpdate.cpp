// The review window's live update: every change of an adjustment develops
// (raw) or filters (JPEG/TIFF) the shown image again with the working
// settings. While a slider is dragged, changes come faster than
// developments end: the running one is cancelled, an update stays owed and
// is retried by short timers, the poller of the result keeps running while
// the button is held (tracking mode), and once the button is released the
// check timer asks for one more update so that the final values reach the
// screen.
#include "ReviewWindowController.h"

#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>

#include "FAsync.h"
#include "FDebug.h"
#include "FEventState.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "ImageLoadIndicator.h"
#include "MainWindowServices.h"
#include "ReviewImageView.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowRules.h"
#include "ReviewWindowServices.h"
#include "SharedEngine.h"

namespace
{
constexpr double LivekPollSeconds = 0.01;

bool LiveWorking(const FIPManagerRequest* request)
{
    return request != nullptr && request->m_Async.m_eState.load() == FAsync::kStateWorking;
}

// The run loop's mode now, as a timer mode.
FModeTimer::Mode LiveCurrentLoopMode()
{
    return FEventState::CurrentMode() == FEventState::Mode::Tracking ? FModeTimer::Mode::Tracking
                                                                     : FModeTimer::Mode::Default;
}

bool LiveGrayPointFlagOf(const FModeTimer& timer)
{
    if (const bool* flag = std::any_cast<bool>(&timer.UserInfo()))
        return *flag;
    return false;
}
} // namespace

// --- Small pieces ---

FModeTimer::Mode ReviewWindowController::priTrackingMode() const
{
    const FEventState::Kind kind = FEventState::CurrentEventKind();
    const bool pressOrDrag = kind == FEventState::Kind::LeftMouseDown || kind == FEventState::Kind::LeftMouseDragged;
    return pressOrDrag && !_inGrayPointClick ? FModeTimer::Mode::Tracking : FModeTimer::Mode::Default;
}

void ReviewWindowController::priRestartKeepRetry(FModeTimer::Mode mode)
{
    priStopTimer(_keepRetryTimer);
    _keepRetryTimer = FModeTimer::Scheduled(kKeepRetrySeconds, true, mode, {},
                                            [this](FModeTimer&) { updateCurrentImageKeepRetry(); });
}

void ReviewWindowController::priScheduleUpdateAgain(double seconds, FModeTimer::Mode mode, bool grayPointClick)
{
    priStopTimer(_updateAgainTimer);
    _updateAgainTimer = FModeTimer::Scheduled(seconds, false, mode, grayPointClick,
                                              [this](FModeTimer& timer) { updateCurrentImageAgain(timer); });
}

void ReviewWindowController::priArmUpdatePoller()
{
    const FModeTimer::Mode mode = priTrackingMode();
    priStopTimer(_updateCompleteTimer);
    _updateCompleteTimer = FModeTimer::Scheduled(LivekPollSeconds, true, mode, _inGrayPointClick,
                                                 [this](FModeTimer& timer) { showImageIfUpdateProcessCompleted(timer); });
    if (mode == FModeTimer::Mode::Tracking && !_checkTimer)
        _checkTimer = FModeTimer::Scheduled(kCheckSeconds, true, FModeTimer::Mode::Default, {}, [this](FModeTimer&) {
            checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted();
        });
}

void ReviewWindowController::priSubmitUpdate()
{
    takeSlot(_updateIPReq.get());
    _ipMgr->Request(_updateIPReq.get());
    priArmUpdatePoller();
    _ipMgr->Idle();
    // A development that ended inside its submission (its earlier stages
    // were all cached) is handled now, as the poller's first tick would
    // handle it, rather than a tick later.
    if (_updateCompleteTimer && !LiveWorking(_updateIPReq.get()))
    {
        const std::shared_ptr<FModeTimer> poller = _updateCompleteTimer;
        showImageIfUpdateProcessCompleted(*poller);
    }
}

void ReviewWindowController::priResetStatus(FIPManagerRequest& request)
{
    request.m_Async.m_fProgress.store(0.0);
    request.m_Async.m_eState.store(FAsync::kStateIdle);
    request.m_Async.m_eError.store(FAsync::kNoError);
    request.m_Async.m_sErrorStr = FUnicodeStr();
    request.m_Async.m_bCancel.store(false);
}

bool ReviewWindowController::isUpdatedParamLatest() const
{
    const FIPManagerRequest& r = *_updateIPReq;
    const FIPSettings& s = *_adjSettings;
    const double pairs[][2] = {
        {r.m_fExposure, s.m_fExposure},
        {r.m_fBlackness, s.m_fBlackness},
        {r.m_fContrast, s.m_fContrast},
        {r.m_fHighlight, s.m_fHighlight},
        {r.m_fSaturation, s.m_fSaturation},
        {r.m_fSharpness, s.m_fSharpness},
        {r.m_fRetinex, s.m_fRetinex},
        {r.m_cfColorAdjust.R, s.m_cfColorAdjust.R},
        {r.m_cfColorAdjust.G, s.m_cfColorAdjust.G},
        {r.m_cfColorAdjust.B, s.m_cfColorAdjust.B},
    };
    return std::all_of(std::begin(pairs), std::end(pairs),
                       [](const double(&pair)[2]) { return std::fabs(pair[0] - pair[1]) <= 0.001; });
}

// --- The update ---

void ReviewWindowController::updateCurrentImage()
{
    // 1.
    if (_imageView != nullptr)
        _imageView->setK7RLoupeImage(QImage());
    // 2. An opening waits for the slot: its development takes the working
    // values when it starts.
    if (_waitingProcessTimer || _waitingPreviewTimer || _ipMgr == nullptr)
        return;
    // 3. A cancelled update has not ended yet.
    if (_cancelRequested)
    {
        _ipMgr->Idle();
        if (!(_ipMgr->IsBusy() && LiveWorking(_updateIPReq.get())))
            _cancelRequested = false;
        if (_cancelRequested)
            return;
    }
    // 4. The loupe's request goes first.
    if (_loupeImageCompleteTimer)
    {
        priScheduleUpdateAgain(kUpdateAgainSeconds, LiveCurrentLoopMode(), _inGrayPointClick);
        return;
    }
    // 5. Something of this window still develops: it is cancelled and the
    // update owed.
    if (_ipMgr->IsBusy() &&
        (LiveWorking(_updateIPReq.get()) || LiveWorking(_processIPReq.get()) || LiveWorking(_previewIPReq.get())))
    {
        bool openingCancelled = false;
        for (FIPManagerRequest* request : {_updateIPReq.get(), _processIPReq.get(), _previewIPReq.get()})
            if (LiveWorking(request))
            {
                request->m_Async.m_bCancel.store(true);
                openingCancelled = openingCancelled || request != _updateIPReq.get();
            }
        _ipMgr->Idle();
        if (openingCancelled)
        {
            for (std::shared_ptr<FModeTimer>* timer : {&_processCompleteTimer, &_autoAdjustProcessTimer})
                if (*timer)
                {
                    priStopTimer(*timer);
                    setProgressLevel(0);
                    _forceProgressStartPosition = true;
                }
            // The opening's development will not be shown: the update takes
            // its place.
            _isLoading = false;
        }
        else
            _cancelRequested = true;
        if (!_updateRequestRemain)
        {
            _updateRequestRemain = true;
            priRestartKeepRetry(FModeTimer::Mode::Default);
        }
        return;
    }
    // 6.
    const NSThumbnailItem* item = priShownItem();
    if (item == nullptr)
        return;
    const bool raw = isK7RFile();
    // 7. A chosen white balance or colour mode goes into the file first.
    if (raw)
    {
        setWhiteBalenceToImageFile();
        setColorModeToImageFile();
    }
    // 8. The properties, read again.
    FIPManagerRequest props;
    setImageURL(props);
    props.m_eType = FIPManagerRequest::kRequestProperties;
    // What still works of this window is cancelled and driven out (a live
    // update of the same file is left to end); a manager that reports busy
    // with nothing of this window's is not waited for.
    if (_ipMgr->IsBusy())
    {
        for (FIPManagerRequest* request : {_processIPReq.get(), _previewIPReq.get(), _updateIPReq.get()})
        {
            if (request == _updateIPReq.get() && _previewIPReq && request->m_usURL == _previewIPReq->m_usURL)
                continue;
            if (request != nullptr)
                FIPRequestWait::Cancel(*_ipMgr, *request);
        }
        _ipMgr->Idle();
    }
    _forceProgressStartPosition = false;
    if (_progressIndicator != nullptr)
        _progressIndicator->startIndicator(true);
    setProgressLevel(0);
    if (!ReviewWindowRules::FailWithoutURL(props))
    {
        FIPRequestWait::Run(*_ipMgr, props);
    }
    if (props.m_Async.m_eState.load() == FAsync::kStateFailed)
    {
        const int error = props.m_Async.m_eError.load();
        // A busy engine is asked again by the next change or retry.
        if (error == FAsync::kErrBusy)
        {
            priStopIndicator();
            return;
        }
        brenikAsyncAlertSheet(error);
        priStopIndicator();
        replaceManager();
        return;
    }
    if (props.m_Async.m_eState.load() != FAsync::kStateDone || props.m_pImageProps == nullptr)
    {
        priStopIndicator();
        return;
    }
    // 9. The size the file reports, checked; the opening's size otherwise.
    int width = _imgWidth, height = _imgHeight;
    if (const auto size = ReviewOpeningRules::ImageSizeFromProperties(*props.m_pImageProps))
    {
        width = size->width;
        height = size->height;
    }
    if (_needInfoUpdate)
    {
        setPropToControls(*props.m_pImageProps, _reviewShowingFilePath);
        _needInfoUpdate = false;
    }
    // 10. A JPEG or TIFF image goes through the chain.
    if (!raw)
    {
        if (_adjMode == 2)
        {
            FIPSettings& custom = *_customSettings;
            custom.m_fExposure = _adjSettings->m_fExposure;
            custom.m_fBlackness = _adjSettings->m_fBlackness;
            custom.m_fContrast = _adjSettings->m_fContrast;
            custom.m_fHighlight = _adjSettings->m_fHighlight;
            custom.m_fSaturation = _adjSettings->m_fSaturation;
            custom.m_fSharpness = _adjSettings->m_fSharpness;
            custom.m_cfColorAdjust = _adjSettings->m_cfColorAdjust;
            custom.m_fRetinex = _zeroSettings->m_fRetinex;
            custom.m_ColorSpace = kColorSpaceAppleRGB;
        }
        const bool changed = !compareSettings(*_adjSettings, *_zeroSettings);
        if (_k7rButton != nullptr)
            _k7rButton->setEnabled(changed);
        if (priPanelDrivesThis())
            _reviewWindows->setK7RButtonEnabled(changed);
        if (_jtImage)
            showFilteredJTImage();
        else
            priStopIndicator();
        return;
    }
    // 11. The previous update is still polled: this one waits.
    _updateRequestRemain = true;
    if (_updateCompleteTimer)
    {
        if (++_retryCount > kMaxPostponements)
            _updateRequestRemain = false;
        priRestartKeepRetry(priTrackingMode());
        return;
    }
    // 12.
    const bool changed = !(compareSettings(*_adjSettings, *_defaultSettings) &&
                           compareNoiseSettings(*_adjNoiseSettings, *_defaultNoiseSettings));
    if (_k7rButton != nullptr)
        _k7rButton->setEnabled(changed);
    if (priPanelDrivesThis())
        _reviewWindows->setK7RButtonEnabled(changed);
    // 13. The request: the working values at the view's size.
    double viewWidth = width, viewHeight = height;
    if (_imageView != nullptr)
    {
        viewWidth = _imageView->width();
        viewHeight = _imageView->height();
    }
    const ReviewOpeningRules::OutputSize s =
        ReviewOpeningRules::OpeningOutputSize(width, height, viewWidth, viewHeight, priPixelRatio());
    FIPManagerRequest& r = *_updateIPReq;
    r.Clear();
    setImageURL(r);
    r.m_eType = FIPManagerRequest::kRequestDevelop;
    r.m_eSettingMode = _adjMode == 1   ? FIPManagerRequest::kSettingModeAuto
                       : _adjMode == 2 ? FIPManagerRequest::kSettingModeCustom
                                       : FIPManagerRequest::kSettingModeFile;
    priFillRequestSettings(r, *_adjSettings, *_adjNoiseSettings);
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_OutputSize = FSize{s.width, s.height};
    r.m_CropRect = FRect{0, 0, s.width, s.height};
    if (_adjMode == 2)
    {
        *_customSettings = *_adjSettings;
        *_customNoiseSettings = *_adjNoiseSettings;
    }
    // 14. Another caller's record works in the slot: wait for it. The slot
    // is the test, since the window's own manager is idle meanwhile.
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(), {_updateIPReq.get()}))
    {
        if (!_waitingUpdatingTimer)
        {
            _waitingUpdatingTimer = FModeTimer::Scheduled(kUpdateSlotRetrySeconds, true, FModeTimer::Mode::Default,
                                                          {}, [this](FModeTimer&) { retryWaitingUpdate(); });
            priWakeOnRequestChanges();
            setProgressLevel(0);
            if (LiveWorking(_processIPReq.get()))
            {
                _processIPReq->m_Async.m_bCancel.store(true);
                _cancelRequested = true;
                _isLoading = false;
            }
        }
        _ipMgr->Idle();
        return;
    }
    // 15.
    priStopTimer(_waitingUpdatingTimer);
    priSubmitUpdate();
}

// --- The timers ---

void ReviewWindowController::retryWaitingUpdate()
{
    if (_ipMgr == nullptr)
        return;
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(), {_updateIPReq.get()}))
    {
        _ipMgr->Idle();
        return;
    }
    priStopTimer(_waitingUpdatingTimer);
    priSubmitUpdate();
}

void ReviewWindowController::updateCurrentImageKeepRetry()
{
    if (_ipMgr == nullptr)
        return;
    if (_updateRequestRemain)
    {
        _ipMgr->Idle();
        if (!(_ipMgr->IsBusy() && LiveWorking(_updateIPReq.get())))
            _cancelRequested = false;
        updateCurrentImage();
        return;
    }
    // Nothing is owed any more. A poller still running is stopped, not only
    // forgotten: a forgotten one went on polling beside the next one. Its
    // development is not shown, so the check after the release asks for one
    // more update.
    if (_updateCompleteTimer)
    {
        _updateCompleteTimer->Invalidate();
        _updateCompleteTimer.reset();
        m_updateDropped = true;
    }
    _cancelRequested = false;
    priStopTimer(_keepRetryTimer);
}

void ReviewWindowController::checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted()
{
    _retryCount = 0;
    if (_updateCompleteTimer)
    {
        if (!_updateCompleteTimer->IsValid())
            return;
        // A poller armed after the release polls the final values already.
        if (_updateCompleteTimer->RunMode() == FModeTimer::Mode::Default && !m_updateDropped)
            return;
        priStopTimer(_updateCompleteTimer);
    }
    else if (!_updateRequestRemain && !m_updateDropped)
    {
        priStopTimer(_checkTimer);
        return;
    }
    m_updateDropped = false;
    priScheduleUpdateAgain(kUpdateAgainSeconds, FModeTimer::Mode::Default, false);
}

void ReviewWindowController::updateCurrentImageAgain(FModeTimer& timer)
{
    const bool grayPointClick = LiveGrayPointFlagOf(timer);
    _updateAgainTimer.reset();
    _inGrayPointClick = grayPointClick;
    updateCurrentImage();
    _inGrayPointClick = false;
}

void ReviewWindowController::showImageIfUpdateProcessCompleted(FModeTimer& timer)
{
    FIPManagerRequest* r = _updateIPReq.get();
    if (r == nullptr || _ipMgr == nullptr)
        return;
    const bool grayPointClick = LiveGrayPointFlagOf(timer);
    const FAsync::State state = r->m_Async.m_eState.load();
    // 1. A newer change asked for this development to stop.
    if (_ipMgr->IsBusy() && state == FAsync::kStateWorking && _cancelRequested)
    {
        r->m_Async.m_bCancel.store(true);
        _ipMgr->Idle();
        return;
    }
    // 2. It stopped: update again at once with the newest values.
    if (_cancelRequested)
    {
        priStopTimer(_updateCompleteTimer);
        priResetStatus(*r);
        _ipMgr->Idle();
        _cancelRequested = false;
        priScheduleUpdateAgain(LivekPollSeconds, LiveCurrentLoopMode(), grayPointClick);
        return;
    }
    // 3. Done: the picture on screen.
    if (state == FAsync::kStateDone || r->m_pResultImage != nullptr)
    {
        FIPMImage* result = r->m_pResultImage;
        FPixmap* pixmap = result != nullptr ? result->GetPixmapPtr() : nullptr;
        if (pixmap == nullptr)
        {
            priStopTimer(_updateCompleteTimer);
            priStopIndicator();
            return;
        }
        setProgressLevel(100);
        priShowDisplayPixmap(*pixmap, true, true);
        if (_imageView != nullptr)
        {
            _imageView->update();
            _imageView->repaint();
        }
        priStopIndicator();
        priKeepShownResult(*result);
        if (isUpdatedParamLatest())
            _updateRequestRemain = false;
        priStopTimer(_updateCompleteTimer);
        priEndShownDevelopment();
        return;
    }
    switch (state)
    {
    case FAsync::kStateFailed:
        // 4. The previous picture stays.
        brenikAsyncAlertSheet(r->m_Async.m_eError.load());
        priStopTimer(_updateCompleteTimer);
        priStopIndicator();
        leaveSlot();
        replaceManager();
        priResetStatus(*r);
        _ipMgr->Idle();
        return;
    case FAsync::kStateCancelled:
        // 5.
        priStopTimer(_updateCompleteTimer);
        priStopIndicator();
        _ipMgr->Idle();
        return;
    default:
        // 6.
        setProgressLevel(_forceProgressStartPosition ? 0.0 : 100.0 * std::max(r->m_Async.m_fProgress.load(), 0.0));
        _ipMgr->Idle();
        return;
    }
}
