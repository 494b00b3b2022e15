// The review window's opening of an image and the display of what the
// engine makes of it: the thumbnail at once, the properties, then either
// the raw road (the preview the file carries, then the developed image
// through the shared slot, preceded in automatic mode by the automatic
// values) or the JPEG/TIFF road (the file read in its colour space and
// handed to the adjustment chain); the pollers of the development and of
// the automatic values, the clipping-warning copy and histogram of a
// developed image, its redraw with new warning limits, and the loupe's
// full-resolution crops from the manager pool.
#include "ReviewWindowController.h"
#include "FPlatformPath.h"

#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "DefaultsKeys.h"
#include "DoThreadedPix.h"
#include "FAsync.h"
#include "FDebug.h"
#include "FIHistogram.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FImageSource.h"
#include "FImageView.h"
#include "FMainQueue.h"
#include "FPixmap.h"
#include "FQtText.h"
#include "FUserDefaults.h"
#include "ImageLoadIndicator.h"
#include "MainWindowServices.h"
#include "ModeChanger.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ManagerFactory.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowRules.h"
#include "ReviewWindowServices.h"
#include "RulerScrollArea.h"
#include "SharedEngine.h"

namespace
{
namespace R = ReviewOpeningRules;

// The pollers' tick, the waits for the slot, and the reopening after a
// cancelled development.
constexpr double kPollSeconds = 0.01;
// This delay feeds a one-shot timer, so the poller that saw the cancelled work stop returns first
// and loadCurrentImage starts from a fresh timer callback instead of inside that poller.
constexpr double kReopenSeconds = 0.03;

// A null record counts as not working, so optional requests can be passed without a test of their
// own. Idle, done, failed and cancelled records answer false as well.
bool Working(const FIPManagerRequest* request)
{
    return request != nullptr && request->m_Async.m_eState.load() == FAsync::kStateWorking;
}

// The pollers read the state once into a local and decide the whole tick on that copy. Reading it
// again between the cancel steps and the switch could mix two different states in one pass.
FAsync::State StateOf(const FIPManagerRequest& request)
{
    return request.m_Async.m_eState.load();
}

// A picture of 0xAARRGGBB words, rows packed.
QImage ImageOfWords(const std::vector<std::uint32_t>& words, int columns, int rows)
{
    // QImage comes back null for an empty size or when its memory cannot be had, and the null
    // image is handed on as the answer. The words must hold at least columns times rows entries,
    // since no length is checked here.
    QImage image(columns, rows, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // The row offset is computed in std::size_t because an int product can overflow on large
    // pictures: row 40000 of a picture 60000 wide starts at word 2,400,000,000, past the int limit
    // of 2,147,483,647.
    for (int y = 0; y < rows; ++y)
        std::memcpy(image.scanLine(y), words.data() + static_cast<std::size_t>(y) * columns,
                    static_cast<std::size_t>(columns) * 4);
    return image;
}

// A picture of the given size to write whole: `previous` when it has that
// size and no one else holds it (fresh pages of a large picture cost more
// than writing it), otherwise a new one.
QImage PictureToWrite(int columns, int rows, QImage previous)
{
    // The caller has to move its image in. A second holder makes isDetached() false, and writing
    // through bits() would then first copy the whole picture that is about to be overwritten.
    if (previous.size() == QSize(columns, rows) && previous.format() == QImage::Format_ARGB32 &&
        previous.isDetached())
        return previous;
    // The old picture is let go before the new one is allocated, so the two large blocks do not
    // have to exist together unless someone else still holds the old one.
    previous = QImage();
    // The pixels of a new image are uninitialised and the image may be null when memory runs out.
    // Callers therefore test for null and then write the whole picture.
    return QImage(columns, rows, QImage::Format_ARGB32);
}

// The display pixmap's bytes (A, R, G, B) as they are: the plain copy the
// readout reads.
QImage PlainCopy(const FPixmap& pixmap, QImage previous = QImage(), FPixelProc2::FThreadedPixCrew* crew = nullptr)
{
    const int columns = pixmap.GetCols();
    const int rows = pixmap.GetRows();
    QImage image = PictureToWrite(columns, rows, std::move(previous));
    // A pixmap without a buffer gives a null image here, unlike ScreenImage, which answers with a
    // blank picture of the right size.
    if (image.isNull() || pixmap.GetBuffer() == nullptr)
        return QImage();
    // Source and target each pass their own row length, as the pixmap's rows may be wider than
    // columns times 4 bytes. The target's is given in 32-bit words, hence the division by 4: 8000
    // bytes a line are 2000 words.
    R::PlainPixels(static_cast<const std::uint8_t*>(pixmap.GetBuffer()), columns, rows,
                   static_cast<std::size_t>(pixmap.GetRowBytes()), reinterpret_cast<std::uint32_t*>(image.bits()),
                   static_cast<std::size_t>(image.bytesPerLine()) / 4, crew);
    return image;
}

// The screen's picture of display bytes: Apple RGB to sRGB, written into
// the picture's own lines.
QImage ScreenImage(const FPixmap& pixmap, QImage previous = QImage(), FPixelProc2::FThreadedPixCrew* crew = nullptr)
{
    const int columns = pixmap.GetCols();
    const int rows = pixmap.GetRows();
    // An empty pixmap has no picture at all, so the view receives a null image. This test comes
    // before PictureToWrite so that no allocation of a zero or negative size is tried.
    if (columns <= 0 || rows <= 0)
        return QImage();
    QImage image = PictureToWrite(columns, rows, std::move(previous));
    if (image.isNull())
        return image;
    if (pixmap.GetBuffer() == nullptr)
    {
        // A pixmap with a size but no pixels shows as a fully transparent picture. The fill is
        // needed because the image may be a reused one still holding the previous picture.
        image.fill(0);
        return image;
    }
    R::ScreenPixels(static_cast<const std::uint8_t*>(pixmap.GetBuffer()), columns, rows,
                    static_cast<std::size_t>(pixmap.GetRowBytes()), reinterpret_cast<std::uint32_t*>(image.bits()),
                    static_cast<std::size_t>(image.bytesPerLine()) / 4, crew);
    return image;
}

// A thumbnail picture (0xAARRGGBB words) as an image.
QImage ImageOfPicture(const NSThumbnailItem::Picture& picture)
{
    // A missing or empty thumbnail becomes a null image, which lets loadCurrentImage pass on
    // whatever the item returned without testing it first.
    if (!picture || picture->Columns() == 0 || picture->Rows() == 0)
        return QImage();
    // The words are copied, and ImageOfWords copies them again into the image's own memory, so the
    // result does not depend on how long the thumbnail item keeps its picture. The product is
    // taken in std::size_t against overflow.
    std::vector<std::uint32_t> words(picture->Pixels(),
                                     picture->Pixels() + std::size_t{picture->Columns()} * picture->Rows());
    return ImageOfWords(words, static_cast<int>(picture->Columns()), static_cast<int>(picture->Rows()));
}

// The length is passed explicitly, so the text is taken whole even if it holds a zero unit, and no
// terminator is relied on.
std::u16string Text16(const FUnicodeStr& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength());
}
} // namespace

// --- Small pieces ---

void ReviewWindowController::setProgressLevel(double level)
{
    if (_progressIndicator != nullptr)
        _progressIndicator->setIndicatorLevel(level);
}

// The edit panel serves one review window at a time. Code that pushes histograms, settings or
// button states asks this first, so that a window still finishing its work does not overwrite the
// values of the window the panel currently shows.
bool ReviewWindowController::priPanelDrivesThis() const
{
    return _reviewWindows != nullptr &&
           _reviewWindows->getCurrentReviewWindowControllerForEditPanel() == this;
}

// Both limits are zeroed first, so a caller has defined values even when the answer is false.
// False means that no clipping warning is to be drawn, which is also the case without a window
// manager object.
bool ReviewWindowController::priWarningLimits(int& highlight, int& shadow) const
{
    highlight = 0;
    shadow = 0;
    return _reviewWindows != nullptr && _reviewWindows->getHighlightValue(&highlight, &shadow);
}

// The picture is put into the view first and the ratio or rulers are worked out afterwards, since
// they depend on the shape of the new picture. In fitted mode insertFitRatio is called; otherwise
// only visible rulers need the update.
void ReviewWindowController::priShowDisplayPixmap(FPixmap& pixmap, bool plainCopy, bool warning)
{
    if (_imageView == nullptr)
        return;
    priPutDisplayPixmap(pixmap, plainCopy, warning);
    // A picture of another shape than the one before (the preview a file
    // carries in 4:3 for a picture of 3:2, then its development) is drawn
    // in another rectangle: the fitted ratio the zoom field shows and the
    // scale the rulers count pixels by follow it.
    if (_isFit)
        insertFitRatio(false);
    else if (_scrollView != nullptr && _scrollView->rulersVisible())
        updateRuler();
}

// With plainCopy the unwarned pixels are stored as well; without it the view's existing plain copy
// is left alone. With warning the clipping colours are drawn into a separate copy, so the engine's
// pixmap itself stays unmarked and can be shown again under other limits.
void ReviewWindowController::priPutDisplayPixmap(FPixmap& pixmap, bool plainCopy, bool warning)
{
    // The crew is made at the first picture and kept in the member, so later pictures, among them
    // each redraw for new limits, reuse it instead of building another.
    if (!m_displayCrew)
        m_displayCrew = std::make_unique<FPixelProc2::FThreadedPixCrew>();
    // 2, 3. The warning copy when the panel gives limits; it is what shows.
    int highlight = 0, shadow = 0;
    // The limits are asked for only when the caller wants a warning, and `warned` then decides in
    // both paths below whether a warning copy is made.
    const bool warned = warning && priWarningLimits(highlight, shadow);
    const int columns = pixmap.GetCols();
    const int rows = pixmap.GetRows();
    if (pixmap.GetBuffer() != nullptr && columns > 0 && rows > 0)
    {
        // 1 to 6 in one pass over the rows: the plain copy (the readout's
        // source), the warning copy and the picture from Apple RGB to the
        // screen's sRGB, each over the previous one's memory when it has the
        // size.
        QImage plain = plainCopy ? PictureToWrite(columns, rows, _imageView->takeNonWarningK7RImage()) : QImage();
        // The view's old picture is taken out, not copied, because a second holder would keep
        // PictureToWrite from reusing its memory. From here until setImage the view has to be
        // given a picture again on whichever path is followed.
        QImage screen = PictureToWrite(columns, rows, _imageView->takeImage());
        // If either picture could not be allocated, the single pass is given up and control falls
        // to the separate copies below, where one that can be made is still shown.
        if (!screen.isNull() && (!plainCopy || !plain.isNull()))
        {
            R::ShownPictures out;
            if (plainCopy)
            {
                out.plain = reinterpret_cast<std::uint32_t*>(plain.bits());
                out.plainWordsPerRow = static_cast<std::size_t>(plain.bytesPerLine()) / 4;
            }
            out.screen = reinterpret_cast<std::uint32_t*>(screen.bits());
            out.screenWordsPerRow = static_cast<std::size_t>(screen.bytesPerLine()) / 4;
            // The order in this structure is shadow before highlight, for the limits and then for
            // the colours, the reverse of priWarningLimits. The four values are positional, so
            // swapping a pair would compile and colour the wrong end of the range.
            const R::WarningLimits limits{shadow, highlight, _shadowColor, _highlightColor};
            R::WarningCopy copy;
            // The warning buffer travels into the copy and back into the member after the call, so
            // its memory serves one picture after another instead of being allocated each time.
            copy.buffer = std::move(_warnPixmapBuffer);
            R::MakeShownPictures(pixmap, out, warned ? &limits : nullptr, warned ? &copy : nullptr,
                                 m_displayCrew.get());
            _warnPixmapBuffer = std::move(copy.buffer);
            // The stored warning pixmap is replaced only when one was made. Without limits
            // copy.pixmap is empty, and moving it would throw away the previous one.
            if (warned)
                _warnPixmap = std::move(copy.pixmap);
            if (plainCopy)
                _imageView->setNonWarningK7RImage(plain);
            _imageView->setImage(screen);
            return;
        }
    }
    // A picture without pixels, or one that could not be made: each copy
    // on its own, as they answer for such pictures.
    if (plainCopy)
        _imageView->setNonWarningK7RImage(
            PlainCopy(pixmap, _imageView->takeNonWarningK7RImage(), m_displayCrew.get()));
    // `shown` points either at the engine's pixmap or at the one owned by _warnPixmap. The warning
    // copy is moved into the member before the pointer is taken, so it outlives the inner block
    // and is still there for ScreenImage.
    const FPixmap* shown = &pixmap;
    if (warned)
    {
        R::WarningCopy copy;
        copy.buffer = std::move(_warnPixmapBuffer);
        R::MakeWarningCopy(pixmap, shadow, highlight, _shadowColor, _highlightColor, copy, m_displayCrew.get());
        _warnPixmapBuffer = std::move(copy.buffer);
        _warnPixmap = std::move(copy.pixmap);
        shown = _warnPixmap.get();
    }
    _imageView->setImage(ScreenImage(*shown, _imageView->takeImage(), m_displayCrew.get()));
}

// The common end of an opening that went wrong. Callers pass the error code by value, read from
// the record beforehand, so nothing here depends on the record once the manager is replaced.
void ReviewWindowController::priOpeningFailed(int errorCode)
{
    // No picture of this file is shown: the panel's histogram, still the
    // previous picture's, goes too.
    if (priPanelDrivesThis())
        _reviewWindows->setHistogramOnEditPanel(nullptr);
    brenikAsyncAlertSheet(errorCode);
    _isLoading = false;
    priStopIndicator();
    replaceManager();
}

void ReviewWindowController::priStopIndicator()
{
    if (_progressIndicator != nullptr)
        _progressIndicator->startIndicator(false);
}

// True means that the tick is used up and the poller must return without looking at the result. A
// cancel takes several ticks: while the work runs the flag is raised and true returned; on the
// first tick where it no longer runs, the reopening is scheduled and the poller stopped.
bool ReviewWindowController::priOpeningPollCancelSteps(FIPManagerRequest& request, bool working,
                                                       std::shared_ptr<FModeTimer>& poller, bool stopUpdatePoller)
{
    // 1. A newer opening asked for this one to stop.
    if (_ipMgr->IsBusy() && working && _cancelRequested)
    {
        // The engine is only asked to stop here, so the poller keeps running. _cancelRequested
        // stays set until a later tick finds the record no longer working.
        request.m_Async.m_bCancel.store(true);
        _ipMgr->Idle();
        return true;
    }
    // 2. It stopped: open again shortly.
    if (!_cancelRequested)
        return false;
    // Only the development's poller asks for the live update's timer to be stopped as well; the
    // poller of the automatic values passes false.
    if (stopUpdatePoller)
        priStopTimer(_updateCompleteTimer);
    _ipMgr->Idle();
    // The flag has to be down before the reopening runs. Otherwise
    // priGiveWayToCancelledDevelopment would take the cancel for one still pending and end the new
    // opening after its preview.
    _cancelRequested = false;
    if (_loadAgainTimer)
        _loadAgainTimer->Invalidate();
    // An earlier reopening timer is invalidated first, so two cancels close together lead to one
    // reopening, 0.03 seconds after the later one.
    _loadAgainTimer = FModeTimer::Scheduled(kReopenSeconds, false, FModeTimer::Mode::Default, {},
                                            [this](FModeTimer&) { loadCurrentImageAgain(); });
    priStopTimer(poller);
    _isLoading = false;
    return true;
}

// Shared by both pollers for an ending without a usable result. A failure goes through
// priOpeningFailed and shows an alert; a cancelled record just ends the loading quietly, leaving
// the picture already on screen.
void ReviewWindowController::priOpeningPollEnded(FIPManagerRequest& request, bool failed,
                                                 std::shared_ptr<FModeTimer>& poller)
{
    priStopTimer(poller);
    if (failed)
    {
        // 4.
        priOpeningFailed(request.m_Async.m_eError.load());
    }
    else
    {
        // 5.
        priStopIndicator();
        _isLoading = false;
    }
    // After a failure priOpeningFailed has replaced the manager, so _ipMgr is read again here and
    // the call reaches the current one. A manager pointer saved at the top of the method would be
    // out of date.
    _ipMgr->Idle();
}

void ReviewWindowController::priKeepShownResult(FIPMImage& result)
{
    // The new reference is taken before the old one is dropped. If `result` is the image already
    // kept, releasing first could bring its count to zero and destroy it before it is stored
    // again.
    result.AddRef();
    if (_ipmImg != nullptr)
        _ipmImg->RemoveRef();
    _ipmImg = &result;
    // SetHistogram comes before GetHistogram hands the result to the panel. It runs even when
    // another window drives the panel, so the kept image has had its histogram set in either case.
    _ipmImg->SetHistogram();
    if (priPanelDrivesThis())
        _reviewWindows->setHistogramOnEditPanel(_ipmImg->GetHistogram());
}

// Called after priKeepShownResult, so the shown picture is held by the window's own reference
// before the manager is replaced. Leaving the slot lets another caller waiting in MustWaitForSlot
// develop.
void ReviewWindowController::priEndShownDevelopment()
{
    leaveSlot();
    replaceManager();
    if (_isZoomUpdated)
    {
        // The flag is lowered before updateCurrentImage, so one zoom change during the development
        // leads to one update and the call cannot find its own trigger still set.
        _isZoomUpdated = false;
        updateCurrentImage();
    }
}

// True tells the opening to stop after the preview. The opening resumes through the poller: it
// sees _cancelRequested, waits for the work to stop and calls loadCurrentImage again from the
// start.
bool ReviewWindowController::priGiveWayToCancelledDevelopment()
{
    // A cancel is still pending: its poller opens the image again.
    if (_cancelRequested)
    {
        _isLoading = false;
        return true;
    }
    // The previous development still runs: it is cancelled and its
    // poller opens this image again.
    if (_ipMgr->IsBusy() && Working(_processIPReq.get()))
    {
        // Raising the engine's cancel flag alone would make the poller treat the ending as a plain
        // cancel. _cancelRequested, set next to it, is what makes priOpeningPollCancelSteps
        // schedule the reopening.
        _processIPReq->m_Async.m_bCancel.store(true);
        _ipMgr->Idle();
        _cancelRequested = true;
        _isLoading = false;
        return true;
    }
    return false;
}

// --- The developed image ---

void ReviewWindowController::showImageIfProcessCompleted()
{
    // Runs at each tick of the timer set by priSubmitDevelopment or showAutoAdjustmentSettings.
    // The timer repeats, so each final state has to stop it; only the working state leaves it
    // running.
    FIPManagerRequest* r = _processIPReq.get();
    if (r == nullptr || _ipMgr == nullptr)
        return;
    const FAsync::State state = StateOf(*r);
    // 1, 2. A newer opening asked for this one to stop; once it stopped,
    // the opening starts again shortly (the live update's poller stopped).
    if (priOpeningPollCancelSteps(*r, state == FAsync::kStateWorking, _processCompleteTimer, true))
        return;
    switch (state)
    {
    case FAsync::kStateDone: {
        // 3.
        _isLoading = false;
        FIPMImage* result = r->m_pResultImage;
        FPixmap* pixmap = result != nullptr ? result->GetPixmapPtr() : nullptr;
        if (pixmap == nullptr)
        {
            priStopTimer(_processCompleteTimer);
            priStopIndicator();
            return;
        }
        setProgressLevel(100);
        priShowDisplayPixmap(*pixmap, true, true);
        // The result is referenced while the record still holds it and before
        // priEndShownDevelopment replaces the manager. From then on redrawImage can draw the
        // picture from _ipmImg without the request.
        priKeepShownResult(*result);
        priStopTimer(_processCompleteTimer);
        priStopIndicator();
        priEndShownDevelopment();
        return;
    }
    case FAsync::kStateFailed:
    case FAsync::kStateCancelled:
        // 4, 5.
        priOpeningPollEnded(*r, state == FAsync::kStateFailed, _processCompleteTimer);
        return;
    default: {
        // 6. Working.
        // A record not yet reported on holds a progress of -1.
        double level = 100.0 * std::max(r->m_Async.m_fProgress.load(), 0.0);
        // In automatic mode the first 80 percent belong to the automatic values, reported by
        // showAutoAdjustmentSettings. The development starts from there so the bar does not fall
        // back: a progress of 0.5 gives 50 and is raised to 80, while 0.9 gives 90 and is shown as
        // it is.
        if (r->m_eSettingMode == FIPManagerRequest::kSettingModeAuto && level < 80.0)
            level = 80.0;
        // loadCurrentImage sets this while it shows the new thumbnail and stops the previous work.
        // A tick for the previous image in that time leaves the bar at the start instead of
        // showing the old progress.
        if (_forceProgressStartPosition)
            level = 0.0;
        setProgressLevel(level);
        _ipMgr->Idle();
        return;
    }
    }
}

// --- Redraw with new warning limits ---

void ReviewWindowController::redrawImage()
{
    // 1. Nothing while the opening's development runs.
    if (_ipMgr != nullptr && _ipMgr->IsBusy() && Working(_processIPReq.get()))
        return;
    if (_imageView == nullptr)
        return;
    int highlight = 0, shadow = 0;
    // loadCurrentImage clears _jtImage and only priOpenJT sets it, so its presence tells the two
    // roads apart. The filtered version is preferred, as it carries the adjustments.
    if (_jtImage)
    {
        // 2. A JPEG or TIFF image.
        _imageView->setJTImage(_filteredImage ? _filteredImage : _jtImage, false, false);
        if (priWarningLimits(highlight, shadow))
        {
            // Highlight comes before shadow here, for limits and colours alike, while
            // MakeWarningCopy takes the shadow first.
            _imageView->makeWarningImageWithHVal(highlight, shadow, _highlightColor, _shadowColor);
            _imageView->setWarningVisible(true);
        }
        else
            _imageView->setWarningVisible(false);
    }
    else
    {
        // 3. A raw image: the shown result again, warning copy and picture.
        FPixmap* pixmap = _ipmImg != nullptr ? _ipmImg->GetPixmapPtr() : nullptr;
        // Until the first development is done _ipmImg is null, so a change of limits does not
        // redraw the preview; the development applies the limits valid at its own end.
        if (pixmap == nullptr)
            return;
        // The pixels have not changed, only the limits, so no new plain copy is asked for and the
        // readout keeps the one it has.
        priShowDisplayPixmap(*pixmap, false, true);
    }
    // 4.
    _imageView->update();
}

// --- The loupe ---

bool ReviewWindowController::makeK7RLoupeImageRep(FRectF rect, FPointF forPoint)
{
    // 1. Not while an update or the opening's development works, nor while
    // a loupe request is pending.
    if (_ipMgr != nullptr && _ipMgr->IsBusy() && (Working(_updateIPReq.get()) || Working(_processIPReq.get())))
        return false;
    // The timer doubles as the mark of a pending loupe request: while it is set, new ones are
    // refused. showImageIfLoupeImageCompleted must therefore reset it on each ending, or the loupe
    // would stay blocked.
    if (_loupeImageCompleteTimer || _ipMgrLoupe == nullptr || !_loupeIPReq)
        return false;
    // A rectangle that leaves no pixel of the image asks nothing.
    const std::optional<R::Crop> crop = R::LoupeCrop(rect, _imgWidth, _imgHeight);
    if (!crop)
        return false;
    // 2. The pool may still hold a refused or ended record: it is cleared
    // only once the pool let it go.
    if (Working(_loupeIPReq.get()))
        return false;
    FIPManagerRequest& r = *_loupeIPReq;
    // The record is reused for one crop after another, so old results, errors and settings are
    // cleared first. The file, the type and the settings then have to be filled in again.
    r.Clear();
    setImageURL(r);
    r.m_eType = FIPManagerRequest::kRequestDevelop;
    r.m_eSettingMode = static_cast<FIPManagerRequest::SettingMode>(R::SettingModeFor(_adjMode));
    // The working set is sent along, so the crop is developed with the adjustments the window
    // currently holds. Without a working set the cleared record's own values stay.
    if (_adjSettings)
    {
        r.m_fExposure = _adjSettings->m_fExposure;
        r.m_fBlackness = _adjSettings->m_fBlackness;
        r.m_fContrast = _adjSettings->m_fContrast;
        r.m_fHighlight = _adjSettings->m_fHighlight;
        r.m_fSaturation = _adjSettings->m_fSaturation;
        r.m_fSharpness = _adjSettings->m_fSharpness;
        r.m_fRetinex = _adjSettings->m_fRetinex;
        r.m_cfColorAdjust = _adjSettings->m_cfColorAdjust;
        r.m_ColorSpace = _adjSettings->m_ColorSpace;
    }
    if (_adjNoiseSettings)
    {
        r.m_fChromaNoise = _adjNoiseSettings->m_fChroma;
        r.m_fLumaNoise = _adjNoiseSettings->m_fLuma;
    }
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    // The output size stays that of the whole image and the crop picks the piece, which gives the
    // loupe unscaled pixels. For a 6000 by 4000 image and a crop 300 wide, the output size is 6000
    // by 4000 and the piece is 300 pixels across.
    r.m_OutputSize = FSize{_imgWidth, _imgHeight};
    r.m_CropRect = FRect{crop->left, crop->top, crop->right, crop->bottom};
    _ipMgrLoupe->Request(&r);
    // 3.
    TimerUserInfo info;
    // The rectangle is derived from the crop already limited to the image, not from the one asked
    // for, so it matches the pixels that come back. It travels with the timer, since the pointer
    // may have moved by the time they arrive.
    info["LoupeImageRect"] = R::LoupeImageRect(*crop, _imgHeight);
    info["LoupePoint"] = forPoint;
    _loupeImageCompleteTimer = FModeTimer::Scheduled(kPollSeconds, true, FModeTimer::Mode::Default, info,
                                                     [this](FModeTimer& timer) { showImageIfLoupeImageCompleted(timer); });
    return true;
}

void ReviewWindowController::showImageIfLoupeImageCompleted(FModeTimer& timer)
{
    // 1.
    FRectF loupeRect;
    // A missing key or a value of another type leaves the default rectangle or point. The pointer
    // form of any_cast answers null on a mismatch, where the reference form would throw.
    FPointF point;
    if (const auto* info = std::any_cast<TimerUserInfo>(&timer.UserInfo()))
    {
        if (auto found = info->find("LoupeImageRect"); found != info->end())
            if (const auto* value = std::any_cast<FRectF>(&found->second))
                loupeRect = *value;
        if (auto found = info->find("LoupePoint"); found != info->end())
            if (const auto* value = std::any_cast<FPointF>(&found->second))
                point = *value;
    }
    // The timer is invalidated before the member is reset, because the member may hold its last
    // reference and `timer` must not be touched after that. The comparison keeps a tick from
    // clearing a newer timer that has taken its place.
    auto stopThisTimer = [this, &timer]() {
        timer.Invalidate();
        if (_loupeImageCompleteTimer.get() == &timer)
            _loupeImageCompleteTimer.reset();
    };
    // 2.
    FIPManagerRequest* r = _loupeIPReq.get();
    if (r == nullptr)
    {
        stopThisTimer();
        return;
    }
    // 3. Not done yet, or ended without a result.
    const FAsync::State state = StateOf(*r);
    // A record that is not done but already carries a result goes on to be shown. One that is done
    // without a result also passes this test and is ended by the pixmap check below.
    if (state != FAsync::kStateDone && r->m_pResultImage == nullptr)
    {
        // A failure empties the loupe, so the crop of an earlier position does not pass for this
        // one. A cancelled request leaves the loupe's image as it is, and any other state keeps
        // the timer running.
        if (state == FAsync::kStateFailed)
        {
            stopThisTimer();
            if (_imageView != nullptr)
                _imageView->setK7RLoupeImage(QImage());
        }
        else if (state == FAsync::kStateCancelled)
            stopThisTimer();
        if (_ipMgrLoupe != nullptr)
            _ipMgrLoupe->Idle();
        return;
    }
    // 4.
    FPixmap* pixmap = r->m_pResultImage != nullptr ? r->m_pResultImage->GetPixmapPtr() : nullptr;
    if (pixmap == nullptr || _imageView == nullptr)
    {
        stopThisTimer();
        return;
    }
    // The plain copy is made from the engine's pixmap before any warning colours, so the readout
    // gets real values. No old picture is offered for reuse here, so each crop gets new memory.
    _imageView->setNonWarningK7RLoupeImage(PlainCopy(*pixmap));
    int highlight = 0, shadow = 0;
    const FPixmap* shown = pixmap;
    if (priWarningLimits(highlight, shadow))
    {
        R::WarningCopy copy;
        copy.buffer = std::move(_warnPixmapLoupeBuffer);
        R::MakeWarningCopy(*pixmap, shadow, highlight, _shadowColor, _highlightColor, copy);
        // The loupe has its own warning buffer and pixmap, apart from those of the main picture,
        // so a crop does not overwrite the warning copy the window keeps.
        _warnPixmapLoupeBuffer = std::move(copy.buffer);
        _warnPixmapLoupe = std::move(copy.pixmap);
        shown = _warnPixmapLoupe.get();
    }
    // The rectangle and the point are set before the image, so the view already knows where the
    // new crop belongs when it receives it.
    _imageView->setK7RLoupeImageRect(loupeRect);
    _imageView->setTrackingPoint(point);
    _imageView->setK7RLoupeImage(ScreenImage(*shown));
    _imageView->update();
    stopThisTimer();
}

// --- Opening ---

void ReviewWindowController::priFillRequestSettings(FIPManagerRequest& r, const FIPSettings& settings,
                                                    const FNoiseSettings& noise)
{
    // Copies the developing values only; file, type, sizes and setting mode are the caller's to
    // set. It serves the custom and file modes, while in automatic mode the engine writes these
    // same fields itself.
    r.m_fExposure = settings.m_fExposure;
    r.m_fBlackness = settings.m_fBlackness;
    r.m_fContrast = settings.m_fContrast;
    r.m_fHighlight = settings.m_fHighlight;
    r.m_fSaturation = settings.m_fSaturation;
    r.m_fSharpness = settings.m_fSharpness;
    r.m_fRetinex = settings.m_fRetinex;
    r.m_cfColorAdjust = settings.m_cfColorAdjust;
    r.m_ColorSpace = settings.m_ColorSpace;
    r.m_fChromaNoise = noise.m_fChroma;
    r.m_fLumaNoise = noise.m_fLuma;
}

void ReviewWindowController::priShowModeOnChanger()
{
    if (_modeChanger != nullptr)
        _modeChanger->setModeValue(_adjMode);
}

void ReviewWindowController::loadCurrentImageAgain()
{
    // The one-shot timer that led here is dropped first, so the member does not keep a spent timer
    // through the whole opening.
    _loadAgainTimer.reset();
    loadCurrentImage();
}

void ReviewWindowController::priStopPreviousWork()
{
    if (_ipMgr == nullptr)
        return;
    auto stop = [this](FIPManagerRequest* request) {
        if (request != nullptr)
            FIPRequestWait::Cancel(*_ipMgr, *request);
    };
    // This blocks until the manager is no longer busy, so a request made afterwards does not meet
    // leftover work. The cancels are repeated on each round, and Idle is called between them.
    while (_ipMgr->IsBusy())
    {
        stop(_processIPReq.get());
        stop(_previewIPReq.get());
        // A live update of the same file is left to end by itself.
        if (_updateIPReq && _previewIPReq && !(_updateIPReq->m_usURL == _previewIPReq->m_usURL))
            stop(_updateIPReq.get());
        // The comparison above uses whatever file the preview record names at that moment: during
        // step 7 still the previous one, during step 9 the new one. An update left running is not
        // cancelled, but the loop still waits for its end.
        _ipMgr->Idle();
    }
}

// Properties and preview are waited for in place, while the development goes on under a timer.
// _isLoading is raised at the start, and each way out has to lower it, directly, through
// priOpeningFailed or, for a started development, in the pollers.
void ReviewWindowController::loadCurrentImage()
{
    // 1. The gray-point mode follows the panel's button.
    _isLoading = true;
    setGrayPointMode(_reviewWindows != nullptr &&
                     _reviewWindows->grayPointModeButtonStateOfEditPanel() > 0);
    // 2.
    if (_ipmImg != nullptr)
        _ipmImg->RemoveRef();
    // The pointer is nulled at once because redrawImage and priKeepShownResult test it; a stale
    // one would be drawn or released a second time.
    _ipmImg = nullptr;
    if (_imageView != nullptr)
        _imageView->setK7RLoupeImage(QImage());
    const NSThumbnailItem* item = priShownItem();
    if (item != nullptr)
    {
        _reviewShowingFilePath = item->mFilePath();
        _curFileName = FPlatformPath::LastComponent(_reviewShowingFilePath);
        _nonVisibledTempThumbnailArray.clear();
        _nonVisibledTempThumbnailArray.push_back((*_thumbnailArray)[static_cast<std::size_t>(_curIndex)]);
    }
    // 3.
    for (std::shared_ptr<FModeTimer>* timer : {&_waitingProcessTimer, &_waitingPreviewTimer, &_waitingUpdatingTimer})
    {
        // These timers wait for the slot on behalf of the previous image. Left running, one of
        // them could start a preview or development in the middle of this opening.
        if (*timer)
            (*timer)->Invalidate();
        timer->reset();
    }
    // Only the controller's own pointers are dropped here; the view still holds its JPEG or TIFF
    // picture until priDropJTPicture or a new setJTImage.
    _jtImage.reset();
    _filteredImage.reset();
    // 4.
    if (item == nullptr || _ipMgr == nullptr)
    {
        _isLoading = false;
        return;
    }
    // 5.
    _isCameraImage = ReviewWindowRules::IsCameraPath(item->mFilePath());
    // 6. The grid's picture at once. A JPEG or TIFF picture shown before
    // stays in the view until the road of this file replaces or drops it:
    // the view reuses its memory for the next picture of the same size.
    _forceProgressStartPosition = true;
    if (_imageView != nullptr)
    {
        NSThumbnailItem::Picture thumb = item->largeThumbCGImage();
        if (!thumb)
            thumb = item->smallThumbCGImage();
        _imageView->setImage(ImageOfPicture(thumb));
        _imageView->update();
    }
    // 7. What the manager still does for the previous image stops.
    priStopPreviousWork();
    // 8.
    _forceProgressStartPosition = false;
    if (_progressIndicator != nullptr)
        _progressIndicator->startIndicator(true);
    setProgressLevel(0);
    // 9. The properties.
    FIPManagerRequest& props = *_previewIPReq;
    // The preview record is used twice: first for the properties, then, without another Clear, for
    // the preview itself. That is why priOpenRaw does not set the file on it again.
    props.Clear();
    setImageURL(props);
    props.m_eType = FIPManagerRequest::kRequestProperties;
    // When FailWithoutURL answers true the request is not run, and the state checks below decide
    // how the opening ends.
    if (!ReviewWindowRules::FailWithoutURL(props))
    {
        while (_ipMgr->IsBusy())
            priStopPreviousWork();
        FIPRequestWait::Run(*_ipMgr, props);
    }
    // 10.
    if (StateOf(props) == FAsync::kStateFailed)
    {
        priDropJTPicture();
        priOpeningFailed(props.m_Async.m_eError.load());
        return;
    }
    // 11. Without a property list (or cancelled) the thumbnail stays.
    if (StateOf(props) != FAsync::kStateDone || props.m_pImageProps == nullptr)
    {
        // The thumbnail was set underneath while the previous JPEG or TIFF picture could still be
        // in the view, so that picture has to be dropped for the thumbnail to be what remains.
        priDropJTPicture();
        _isLoading = false;
        priStopIndicator();
        return;
    }
    // The list is cloned because the record that owns it is about to be reused for the preview.
    // The copy also has to last until retryWaitingPreview, which may read the settings from it
    // long after this method has returned.
    m_openingProps.reset(props.m_pImageProps->CreateClone());
    const FPropList& list = *m_openingProps;
    // 12.
    setPropToControls(list, _reviewShowingFilePath);
    priReadLockOfFile(props);
    if (_trashBtn != nullptr)
        _trashBtn->setEnabled(!_isLocked);
    if (_lockImageView != nullptr)
        _lockImageView->setHidden(!_isLocked);
    // Noise reduction starts out disabled for the new file; the raw road then sets it from
    // isoDisabled when the panel drives this window.
    if (_reviewWindows != nullptr)
        _reviewWindows->setDisableNoiseReductionOfEditPanel(true);
    // 13.
    const bool raw = isK7RFile();
    // A file without an ISO entry is read as a single space, so the rule gets a text in either
    // case.
    const bool isoDisabled = R::NoiseReductionDisabled(
        raw, Text16(list.GetStrPropValue(FUnicodeStr("ISO"), FUnicodeStr(" "))));
    if (raw)
    {
        setInitialWhiteBalance(list);
        setInitialColorMode(list);
        retrieveK7RSettingsFromProp(list);
    }
    if (_markBtn != nullptr)
        _markBtn->setEnabled(raw);
    // 14. The size the file reports, checked before anything is asked at it.
    const std::optional<R::ImageSize> size = R::ImageSizeFromProperties(list);
    if (!size)
    {
        priDropJTPicture();
        priOpeningFailed(FAsync::kErrInvalidParameters);
        return;
    }
    _imgWidth = size->width;
    _imgHeight = size->height;
    // Without a view the image's own size stands in for the view's, so the output size can still
    // be worked out.
    double viewWidth = _imgWidth, viewHeight = _imgHeight;
    if (_imageView != nullptr)
    {
        _imageView->setOriginalImageSize(FSizeF{double(_imgWidth), double(_imgHeight)});
        viewWidth = _imageView->width();
        viewHeight = _imageView->height();
    }
    const R::OutputSize s = R::OpeningOutputSize(_imgWidth, _imgHeight, viewWidth, viewHeight, priPixelRatio());
    // 15.
    if (raw)
        priOpenRaw(s.width, s.height, isoDisabled);
    else
        priOpenJT();
}

// False means that there was no pixmap and nothing was changed on screen. The direct road asks for
// warnings only at a size fit for automatic mode; the road that waited for the slot passes true
// and gets them at any size.
bool ReviewWindowController::priShowPreview(bool warningWhateverTheSize)
{
    FIPMImage* result = _previewIPReq->m_pResultImage;
    FPixmap* pixmap = result != nullptr ? result->GetPixmapPtr() : nullptr;
    if (pixmap == nullptr)
        return false;
    priShowDisplayPixmap(*pixmap, true, warningWhateverTheSize || isSafeSizeForAuto());
    if (_imageView != nullptr)
        _imageView->setJTImage(nullptr, false, false);
    return true;
}

void ReviewWindowController::priOpenRaw(int outWidth, int outHeight, bool isoDisabled)
{
    // 1.
    _wasK7RProcessed = true;
    if (!isSafeSizeForAuto())
    {
        // An image of a size not fit for automatic mode falls back to mode 0, and the choice is
        // also stored in the defaults, so it outlasts this image.
        _adjMode = 0;
        priShowModeOnChanger();
        FUserDefaults& defaults = FUserDefaults::Standard();
        defaults.SetInteger(kDefault_K7RAdjustmentMode, 0);
        defaults.Synchronize();
        enableButtons_forSafeImage(false);
    }
    else
    {
        enableButtons_forSafeImage(true);
        if (priPanelDrivesThis())
            _reviewWindows->enableButtonsOfEditPanel(true);
    }
    // 2.
    if (priPanelDrivesThis())
    {
        _reviewWindows->setK7RModeOnEditPanel(true, false);
        _reviewWindows->setDisableNoiseReductionOfEditPanel(isoDisabled);
    }
    // 3. The raw file's pictures take the place of a JPEG or TIFF one.
    priDropJTPicture();
    if (_JPEGImage != nullptr)
        _JPEGImage->setHidden(true);
    if (_k7rButton != nullptr)
        _k7rButton->setHidden(false);
    if (_settingText != nullptr)
        _settingText->setText(FQtText::Localized("ReviewWinK7R"));
    // 4. The preview the file carries.
    FIPManagerRequest& preview = *_previewIPReq;
    preview.m_eType = FIPManagerRequest::kRequestPreview;
    preview.m_eOutputFormat = FIPManagerRequest::kDisplay;
    preview.m_OutputSize = FSize{outWidth, outHeight};
    preview.m_CropRect = FRect{0, 0, outWidth, outHeight};
    // The preview waits only when a batch save is running and the slot is held by a request other
    // than this window's two. The list names the requests that do not count as foreign.
    if (_mainWindowController != nullptr && _mainWindowController->isImageSaving() && _sharedEngine != nullptr &&
        ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(),
                                           {_processIPReq.get(), _previewIPReq.get()}))
    {
        // A batch save develops: the preview waits its turn too.
        _ipMgr->Idle();
        // The development record is prepared at the full image size because the output size
        // computed for the window is not kept for the retry. retryWaitingPreview then starts it
        // with exactly these values.
        FIPManagerRequest& process = *_processIPReq;
        process.Clear();
        setImageURL(process);
        process.m_eType = FIPManagerRequest::kRequestDevelop;
        process.m_OutputSize = FSize{_imgWidth, _imgHeight};
        process.m_CropRect = FRect{0, 0, _imgWidth, _imgHeight};
        _waitingPreviewTimer = FModeTimer::Scheduled(kOpeningSlotRetrySeconds, true, FModeTimer::Mode::Default, {},
                                                     [this](FModeTimer&) { retryWaitingPreview(); });
        priWakeOnRequestChanges();
        _isLoading = false;
        return;
    }
    // 5.
    FIPRequestWait::Run(*_ipMgr, preview);
    if (StateOf(preview) == FAsync::kStateFailed)
    {
        priOpeningFailed(preview.m_Async.m_eError.load());
        return;
    }
    // 6, 7.
    if (StateOf(preview) != FAsync::kStateDone || !priShowPreview(false))
    {
        _isLoading = false;
        priStopIndicator();
        return;
    }
    if (_isFit)
        insertFitRatio();
    else
        updateImagePosition();
    if (_imageView != nullptr)
        _imageView->update();
    // 8, 9.
    if (priGiveWayToCancelledDevelopment())
        return;
    // 10.
    FIPManagerRequest& process = *_processIPReq;
    process.Clear();
    setImageURL(process);
    process.m_eType = FIPManagerRequest::kRequestDevelop;
    // Here the development is asked at the size worked out for the window, with a crop covering
    // the whole of that output, so no part of the picture is cut off.
    process.m_OutputSize = FSize{outWidth, outHeight};
    process.m_CropRect = FRect{0, 0, outWidth, outHeight};
    // 11. The working set and mode from the file, the custom set from the
    // defaults; the opening mode of the preferences wins.
    extractAdjustSettingsFromPropList(*m_openingProps);
    retrieveAdjustSettingsFromDefaults();
    const FUserDefaults& defaults = FUserDefaults::Standard();
    if (defaults.Has(kDefault_OpeningAdjustmentMode))
    {
        const std::int64_t mode = defaults.GetInteger(kDefault_OpeningAdjustmentMode);
        // Only 0 and 1 are accepted as an opening mode. A stored 2, for example, is ignored, and
        // _adjMode keeps what the two calls above left in it.
        if (mode == 0 || mode == 1)
        {
            _adjMode = static_cast<int>(mode);
            if (_reviewWindows != nullptr)
                _reviewWindows->setAdjustModeOnEditPanel(_adjMode);
        }
    }
    priShowModeOnChanger();
    // 12. Another caller develops: wait for the slot.
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(), {_processIPReq.get()}))
    {
        _ipMgr->Idle();
        _waitingProcessTimer = FModeTimer::Scheduled(kOpeningSlotRetrySeconds, true, FModeTimer::Mode::Default, {},
                                                     [this](FModeTimer&) { retryWaitingProcess(); });
        priWakeOnRequestChanges();
        _isLoading = false;
        return;
    }
    // 13 to 15.
    priStartDevelopment(true, false);
}

// The record must already name the file, the type and the sizes; this method adds the mode's
// values and sends it. Mode 1 takes two requests, the automatic values and then the development;
// the other modes go straight to priSubmitDevelopment.
void ReviewWindowController::priStartDevelopment(bool tellPanelNoise, bool resetStatusInAuto)
{
    FIPManagerRequest& r = *_processIPReq;
    // 13.
    takeSlot(&r);
    // 14.
    switch (_adjMode)
    {
    case 1:
        r.m_eOutputFormat = FIPManagerRequest::kDisplay;
        // This replaces the develop type the caller had set. showAutoAdjustmentSettings turns it
        // back once the values are there, using the same record.
        r.m_eType = FIPManagerRequest::kRequestAutoSettings;
        r.m_ColorSpace = _defaultSettings->m_ColorSpace;
        if (resetStatusInAuto)
        {
            r.m_Async.m_fProgress.store(0.0);
            r.m_Async.m_eState.store(FAsync::kStateIdle);
            r.m_Async.m_eError.store(FAsync::kNoError);
            r.m_Async.m_sErrorStr = FUnicodeStr();
            r.m_Async.m_bCancel.store(false);
        }
        _ipMgr->Request(&r);
        if (priPanelDrivesThis())
            _reviewWindows->setAdjustModeOnEditPanel(_adjMode);
        // The old poller is ended before it is replaced. Otherwise two timers would act on the
        // same record, and the second could treat a state the first had already handled.
        if (_autoAdjustProcessTimer)
            _autoAdjustProcessTimer->Invalidate();
        _autoAdjustProcessTimer = FModeTimer::Scheduled(kPollSeconds, true, FModeTimer::Mode::Default, {},
                                                        [this](FModeTimer&) { showAutoAdjustmentSettings(); });
        return;
    case 2: {
        // The comparison has to come before the working set is overwritten, since afterwards the
        // two would match and the button would stay disabled.
        const bool changed = !compareSettings(*_adjSettings, *_customSettings);
        const FColorSpace space = _defaultSettings->m_ColorSpace;
        *_adjSettings = *_customSettings;
        // The custom set brings its own colour space along in the assignment, so the file's is put
        // back: adjustments are carried from image to image, the colour space is not.
        _adjSettings->m_ColorSpace = space;
        *_adjNoiseSettings = *_defaultNoiseSettings;
        r.m_eSettingMode = FIPManagerRequest::kSettingModeCustom;
        priFillRequestSettings(r, *_adjSettings, *_adjNoiseSettings);
        if (_k7rButton != nullptr)
            _k7rButton->setEnabled(changed);
        if (priPanelDrivesThis())
        {
            _reviewWindows->setK7RButtonEnabled(changed);
            _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
            _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
        }
        break;
    }
    // Mode 0 and any value other than 1 and 2 develop with the settings of the file itself, so an
    // unexpected mode still gives a picture.
    default:
        *_adjSettings = *_defaultSettings;
        *_adjNoiseSettings = *_defaultNoiseSettings;
        r.m_eSettingMode = FIPManagerRequest::kSettingModeFile;
        priFillRequestSettings(r, *_defaultSettings, *_defaultNoiseSettings);
        if (tellPanelNoise && priPanelDrivesThis())
            _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
        break;
    }
    // 15.
    priSubmitDevelopment();
}

void ReviewWindowController::priSubmitDevelopment()
{
    // The format is set here once for both modes that reach this point; the automatic road sets it
    // before its first request and sends the second one itself.
    _processIPReq->m_eOutputFormat = FIPManagerRequest::kDisplay;
    _ipMgr->Request(_processIPReq.get());
    if (_processCompleteTimer)
        _processCompleteTimer->Invalidate();
    _processCompleteTimer = FModeTimer::Scheduled(kPollSeconds, true, FModeTimer::Mode::Default, {},
                                                  [this](FModeTimer&) { showImageIfProcessCompleted(); });
    _ipMgr->Idle();
}

void ReviewWindowController::retryWaitingPreview()
{
    // 1. The slot is the test: the window's own manager is idle while it
    // waits, so its being busy cannot be.
    if (_ipMgr == nullptr || (_sharedEngine != nullptr &&
                              ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(),
                                                                 {_processIPReq.get(), _previewIPReq.get()})))
    {
        if (_ipMgr != nullptr)
            _ipMgr->Idle();
        return;
    }
    // 2.
    if (_sharedEngine != nullptr)
        _sharedEngine->setCurIPReq(_previewIPReq.get());
    // The flag was lowered when the wait began, so it is raised again for the rest of the opening.
    _isLoading = true;
    FIPManagerRequest& preview = *_previewIPReq;
    FIPRequestWait::Run(*_ipMgr, preview);
    if (StateOf(preview) == FAsync::kStateFailed)
    {
        priStopTimer(_waitingPreviewTimer);
        priOpeningFailed(preview.m_Async.m_eError.load());
        return;
    }
    // 3, 4.
    if (StateOf(preview) != FAsync::kStateDone || !priShowPreview(true))
    {
        priStopTimer(_waitingPreviewTimer);
        _isLoading = false;
        priStopIndicator();
        return;
    }
    if (_imageView != nullptr)
        _imageView->update();
    if (_isFit)
        insertFitRatio();
    // 5.
    priStopTimer(_waitingPreviewTimer);
    // The waiting timer is already stopped at this point. Had it been left running, its next tick
    // would load and show the same preview again.
    if (priGiveWayToCancelledDevelopment())
        return;
    // 6.
    if (m_openingProps)
        extractAdjustSettingsFromPropList(*m_openingProps);
    retrieveAdjustSettingsFromDefaults();
    priShowModeOnChanger();
    // 7.
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(), {_processIPReq.get()}))
    {
        _ipMgr->Idle();
        _waitingProcessTimer = FModeTimer::Scheduled(kOpeningSlotRetrySeconds, true, FModeTimer::Mode::Default, {},
                                                     [this](FModeTimer&) { retryWaitingProcess(); });
        priWakeOnRequestChanges();
        _isLoading = false;
        return;
    }
    // 8. The development prepared at the full size.
    priStartDevelopment(false, false);
}

void ReviewWindowController::retryWaitingProcess()
{
    // 1. The slot is the test (see retryWaitingPreview).
    if (_ipMgr == nullptr || (_sharedEngine != nullptr &&
                              ReviewWindowRules::MustWaitForSlot(_sharedEngine->curIPReq(),
                                                                 {_processIPReq.get()})))
    {
        if (_ipMgr != nullptr)
            _ipMgr->Idle();
        return;
    }
    // The repeating timer is ended before the development starts, or its next tick would submit
    // the same record a second time.
    if (_waitingProcessTimer)
        _waitingProcessTimer->Invalidate();
    _waitingProcessTimer.reset();
    // 2.
    priShowModeOnChanger();
    // 3, 4.
    priStartDevelopment(false, true);
    if (_adjMode == 1)
        _isLoading = false;
}

// --- The automatic values ---

void ReviewWindowController::showAutoAdjustmentSettings()
{
    // The poller of the first request in automatic mode. The slot is kept between the two requests
    // and left only when the developed image has been shown.
    FIPManagerRequest* r = _processIPReq.get();
    if (r == nullptr || _ipMgr == nullptr)
        return;
    const FAsync::State state = StateOf(*r);
    // 1, 2. As for the development's poller; the live update's poller is
    // left as it is.
    if (priOpeningPollCancelSteps(*r, state == FAsync::kStateWorking, _autoAdjustProcessTimer, false))
        return;
    switch (state)
    {
    case FAsync::kStateDone: {
        // 3. The values become the automatic and the working set.
        r->m_ColorSpace = _defaultSettings->m_ColorSpace;
        // The engine has written its values into the request record. They are copied out before
        // the record is used again, and the colour space is taken from the file's set, not from
        // the engine.
        FIPSettings& autoSet = *_autoSettings;
        autoSet.m_fExposure = r->m_fExposure;
        autoSet.m_fBlackness = r->m_fBlackness;
        autoSet.m_fContrast = r->m_fContrast;
        autoSet.m_fHighlight = r->m_fHighlight;
        autoSet.m_fSaturation = r->m_fSaturation;
        autoSet.m_fSharpness = r->m_fSharpness;
        autoSet.m_fRetinex = r->m_fRetinex;
        autoSet.m_cfColorAdjust = r->m_cfColorAdjust;
        autoSet.m_ColorSpace = _defaultSettings->m_ColorSpace;
        _autoNoiseSettings->m_fChroma = r->m_fChromaNoise;
        _autoNoiseSettings->m_fLuma = r->m_fLumaNoise;
        // Compared before the working set is overwritten, as in the custom mode; noise values
        // count here too, so a difference in them alone enables the button.
        const bool changed = !(compareSettings(*_adjSettings, *_autoSettings) &&
                               compareNoiseSettings(*_adjNoiseSettings, *_autoNoiseSettings));
        *_adjSettings = *_autoSettings;
        *_adjNoiseSettings = *_autoNoiseSettings;
        if (_k7rButton != nullptr)
            _k7rButton->setEnabled(changed);
        if (priPanelDrivesThis())
        {
            _reviewWindows->setK7RButtonEnabled(changed);
            _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
            _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
        }
        priStopTimer(_autoAdjustProcessTimer);
        // The manager that computed the values is replaced first, so the request below goes to the
        // new one through _ipMgr.
        replaceManager();
        // The same record develops with the values it now holds.
        r->m_eSettingMode = FIPManagerRequest::kSettingModeAuto;
        r->m_eType = FIPManagerRequest::kRequestDevelop;
        // Only the progress, state, error and cancel fields are put back. Clear would also wipe
        // the automatic values just computed, and a state left at done would make the next poller
        // take the unfinished development for a finished one.
        r->m_Async.m_fProgress.store(0.0);
        r->m_Async.m_eState.store(FAsync::kStateIdle);
        r->m_Async.m_eError.store(FAsync::kNoError);
        r->m_Async.m_sErrorStr = FUnicodeStr();
        r->m_Async.m_bCancel.store(false);
        _ipMgr->Request(r);
        if (_processCompleteTimer)
            _processCompleteTimer->Invalidate();
        _processCompleteTimer = FModeTimer::Scheduled(kPollSeconds, true, FModeTimer::Mode::Default, {},
                                                      [this](FModeTimer&) { showImageIfProcessCompleted(); });
        _isLoading = false;
        return;
    }
    case FAsync::kStateFailed:
    case FAsync::kStateCancelled:
        // 4, 5.
        priOpeningPollEnded(*r, state == FAsync::kStateFailed, _autoAdjustProcessTimer);
        return;
    default:
        // 6.
        setProgressLevel(80.0 * std::max(r->m_Async.m_fProgress.load(), 0.0));
        _ipMgr->Idle();
        return;
    }
}

// --- The JPEG/TIFF road ---

void ReviewWindowController::priOpenJT()
{
    // Unlike the raw road, this one takes no slot and starts no poller of its own, so _isLoading
    // is lowered at the end of this same method.
    const bool isJPEG = isJPEGFile();
    // 1.
    _wasK7RProcessed = false;
    if (priPanelDrivesThis())
        _reviewWindows->setK7RModeOnEditPanel(false, isJPEG);
    // 2.
    if (_JPEGImage != nullptr)
    {
        _JPEGImage->setImage(isJPEG ? mJPEGImage : mTIFFImage);
        _JPEGImage->setHidden(false);
    }
    if (_k7rButton != nullptr)
        _k7rButton->setHidden(true);
    if (_settingText != nullptr)
        _settingText->setText(FQtText::Localized("ReviewWinFile"));
    // 3.
    const bool safe = isSafeSizeForAuto();
    if (!safe)
    {
        _adjMode = 0;
        priShowModeOnChanger();
        FUserDefaults& defaults = FUserDefaults::Standard();
        // The fallback is stored before retrieveAdjustSettingsFromDefaults runs, so that reading
        // the defaults does not bring back an older mode for an image of this size.
        defaults.SetInteger(kDefault_JTAdjustmentMode, 0);
        defaults.Synchronize();
        enableButtons_forSafeImage(false);
    }
    else
        enableButtons_forSafeImage(true);
    // 4.
    retrieveAdjustSettingsFromDefaults();
    priShowModeOnChanger();
    _filterChain._rotateValue = 0.0f;
    // 5. The six values the chain uses (fill light is the raw engine's).
    auto setSix = [this](const FIPSettings& from) {
        // The values go into the working set one by one, so its fill light is left as it was. The
        // colour space is fixed to Apple RGB whatever the source set says.
        _adjSettings->m_fExposure = from.m_fExposure;
        _adjSettings->m_fBlackness = from.m_fBlackness;
        _adjSettings->m_fContrast = from.m_fContrast;
        _adjSettings->m_fHighlight = from.m_fHighlight;
        _adjSettings->m_fSaturation = from.m_fSaturation;
        _adjSettings->m_fSharpness = from.m_fSharpness;
        _adjSettings->m_cfColorAdjust = from.m_cfColorAdjust;
        _adjSettings->m_ColorSpace = kColorSpaceAppleRGB;
    };
    auto setSaveButtons = [this](bool enabled) {
        if (_k7rButton != nullptr)
            _k7rButton->setEnabled(enabled);
        if (priPanelDrivesThis())
            _reviewWindows->setK7RButtonEnabled(enabled);
    };
    // Modes 0 and 2 have their values at this point. Mode 1 is missing because its values are
    // calculated from the picture, which is read only in step 7; it is handled in step 9.
    if (_adjMode == 0)
    {
        FIPSettings neutral;
        neutral.m_fRetinex = _adjSettings->m_fRetinex;
        setSix(neutral);
        setSaveButtons(false);
    }
    else if (_adjMode == 2)
    {
        setSix(*_customSettings);
        setSaveButtons(!compareSettings(*_adjSettings, *_zeroSettings));
    }
    // 6.
    if (priPanelDrivesThis())
        _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
    // The chain works from values derived from the working set, so they have to be made again
    // after each change to it; the automatic branch below does so a second time.
    makeFilterValuesFromAdjustSettings();
    // 7. The file in its colour space; an EXIF colour space of 1 says sRGB
    // whatever profile the file carries.
    const NSThumbnailItem* item = priShownItem();
    if (item != nullptr)
    {
        _fileURL = item->mFilePath();
        const FUnicodeStr url = ReviewWindowRules::RequestURL(item->mFilePath(), _isCameraImage);
        if (std::unique_ptr<FImageSource> source = FImageSource::Create(Text16(url)))
        {
            std::shared_ptr<const FFilterImage> image = source->CreateImage();
            // If the sRGB version cannot be made, the image stays as the file's own profile
            // describes it; the opening does not fail for that.
            if (image && source->GetProperties().exifColorSpace == FImageSource::kExifColorSpaceSRGB)
                if (auto inSRGB = FImageSource::WithColorSpace(image, FImagingColorSpace::SRGB()))
                    image = std::move(inSRGB);
            _jtImage = std::move(image);
        }
    }
    // 8. A file that cannot be read leaves the thumbnail on screen.
    if (_jtImage && _imageView != nullptr)
        _imageView->setJTImage(_jtImage, true, true);
    else
        priDropJTPicture();
    // 9.
    if (_adjMode == 0)
    {
        int highlight = 0, shadow = 0;
        if (_imageView != nullptr)
        {
            // Mode 0 shows the file without the chain, so the warning is made directly from the
            // picture in the view. It needs a file that was read, a size fit for automatic mode
            // and limits from the panel; otherwise an old warning is hidden.
            if (_jtImage && safe && priWarningLimits(highlight, shadow))
            {
                _imageView->makeWarningImageWithHVal(highlight, shadow, _highlightColor, _shadowColor);
                _imageView->setWarningVisible(true);
            }
            else
                _imageView->setWarningVisible(false);
        }
        if (!_isFit)
            updateImagePosition();
        if (_imageView != nullptr)
            _imageView->update();
    }
    else
    {
        if (_adjMode == 1)
        {
            // The order matters: the values are calculated from the picture, copied to the working
            // set, turned into filter values, and only then is the picture filtered below.
            calcJTAutoAdjustSettings();
            setSix(*_autoSettings);
            setSaveButtons(!compareSettings(*_adjSettings, *_zeroSettings));
            if (priPanelDrivesThis())
                _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), -1);
            makeFilterValuesFromAdjustSettings();
        }
        _filteredImage = filteredImage(_jtImage);
        if (!_isFit)
            updateImagePosition();
        doCIFilterForImageInMainThread();
    }
    // 10.
    if (_isFit)
        insertFitRatio();
    // Only in mode 0 is the histogram passed on from here, since the view then shows the file
    // unfiltered. An unreadable file sends none, as its thumbnail is no source for one.
    if (_adjMode == 0 && priPanelDrivesThis() && _imageView != nullptr && _jtImage)
        _reviewWindows->setHistogramOnEditPanelRed(_imageView->histRed(), _imageView->histGreen(),
                                                          _imageView->histBlue(), _imageView->histLuminance());
    // 11.
    _isLoading = false;
    if (_progressIndicator != nullptr)
        _progressIndicator->startIndicator(false);
    // An image of a size not fit for automatic mode is put into fitted view at the end, whatever
    // zoom the window had before.
    if (!safe)
        fitIn();
}

void ReviewWindowController::priDropJTPicture()
{
    // The view is touched only when it holds such a picture, so the method can be called on any
    // road, even when nothing was shown before.
    if (_imageView != nullptr && _imageView->jtImage())
        _imageView->setJTImage(nullptr, false, false);
}
