/*
 * Makes a display pixmap from one of a file's preview images, for one request at a time: it picks
 * the preview, decodes, turns and scales it and keeps the result in the cache. Request takes the
 * job, and further Idle calls drive a state machine through properties, cache probe, scan,
 * decoding, an optional turn, resizing and hand-over. Slower work goes out as sub-requests to the
 * owner, the data retriever and the engine, and a step that still waits leaves the state as it
 * was. Steps end the job by changing the request's async state, which priProcessIdle notices and
 * answers with the clean-up.
 */
#include "IPPreviewManager.h"

#include "ChromaBlur.h"
#include "ConvertColorPixmap.h"
#include "DoThreadedPix.h"
#include "EngineUtil.h"
#include "FDebug.h"
#include "FException.h"
#include "FICache.h"
#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIDataRetriever.h"
#include "FIIPEngine2.h"
#include "FIPERequestRotate.h"
#include "FIPMCommon.h"
#include "FIPMCommonImage.h"
#include "FImage.h"
#include "FLoadRequest.h"
#include "FMutex.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FString.h"
#include "PixmapBlt.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
using EngineUtil::Anonymise;
using EngineUtil::ImageHeaderMatches;
using EngineUtil::Release;

constexpr FPixmap::Type kDisplayType = 11;  // FPixmap_Display, 32-bit ARGB

bool IsRunning(const FAsync& async)
{
    return async.m_eState.load() == FAsync::kStateWorking;
}

// Crop edges come from the caller and may lie anywhere in the int range, so TurnRectSize subtracts
// in 64 bits and clamps here instead of overflowing.
int Saturate(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The chroma softening of small raw-file previews.
constexpr FColorInt kChromaThresholds{1200, 1200, 1200};
constexpr unsigned kChromaStrength = 12;
// ChromaBlur8b needs rows of at least this many pixels.
constexpr int kChromaMinCols = 4;

// Images of at least this many pixels are converted in bands of rows, each
// on a thread of its own.
constexpr int64_t kBandedConvertPixels = 256 * 256;

// Shared by the bands of one conversion. Both pixmaps are borrowed and must be of the same size,
// since a band uses one row number for both.
struct ConvertJob
{
    FPixmap* from;
    FPixmap* to;
};

void ConvertBand(FThreadedPixBand* band)
{
    const ConvertJob& job = *static_cast<const ConvertJob*>(band->m_pArg1);
    const int first = static_cast<int>(band->m_uiFirstRow);
    // The last row of a band is inclusive: a band from row 64 to row 127 has 127 - 64 + 1 = 64
    // rows.
    const int rows = static_cast<int>(band->m_uiLastRow) - first + 1;
    // A pixmap laid over just this band's rows of the target, so its row 0 is row `first` of the
    // whole image. The crop below stays in the coordinates of the whole source.
    FPixmap_Display to(job.to->GetRow(first), job.to->GetCols(), rows, job.to->GetRowBytes());
    const FRect crop{0, first, job.from->GetCols(), first + rows};
    FPixelProc2::ConvertColorPixmap(job.from, &to, &crop);
}

// The decoded pixels in the display pixmap `to` of the same size.
void ConvertToDisplay(FPixmap* from, FPixmap* to)
{
    // The product is taken in 64 bits so that large sides cannot overflow it. An image of 300 x
    // 200 (60000 pixels) is converted in one call, one of 320 x 240 (76800) in bands.
    if (int64_t{to->GetCols()} * to->GetRows() < kBandedConvertPixels)
    {
        FPixelProc2::ConvertColorPixmap(from, to, nullptr);
        return;
    }
    // The job lives in this stack frame, so the call below has to return only after its last band
    // has finished.
    ConvertJob job{from, to};
    FPixelProc2::DoThreadedPix(&ConvertBand, &job, nullptr, static_cast<unsigned>(to->GetRows()), nullptr,
                               FPixelProc2::kThreadedPixBands);
}

// Releases a data handle when it goes out of scope.
struct DataHandle
{
    // Owns one reference; null is allowed and releases nothing.
    FIDataObject* object;
    ~DataHandle()
    {
        if (object != nullptr)
            object->RemoveRef();
    }
};

// Unlocks a block lock when it goes out of scope.
struct BlockUnlock
{
    // Must already be locked by the code that creates the guard; the guard itself only unlocks.
    FMutex* lock;
    ~BlockUnlock() { lock->Unlock(); }
};

// The crop rectangle, which lies in an image fitted to `target`, in the
// pixels of the `cols` x `rows` image itself: each edge scaled and rounded
// to the nearest pixel, kept inside the image and at least one pixel wide.
FRect SourceRect(const FRect& crop, const FSize& target, int cols, int rows)
{
    // Adding half a target side before dividing rounds to the nearest pixel. With a target side of
    // 3 and an image side of 10, edge 1 gives 23 / 6 = 3 and edge 2 gives 43 / 6 = 7. The target
    // side must be above zero, which the caller's check for an empty crop ensures.
    auto map = [](int edge, int targetSide, int imageSide) {
        const int64_t scaled = (2 * int64_t{edge} * imageSide + targetSide) / (2 * int64_t{targetSide});
        return static_cast<int>(std::clamp<int64_t>(scaled, 0, imageSide));
    };
    FRect source{map(crop.left, target.m_h, cols), map(crop.top, target.m_v, rows), map(crop.right, target.m_h, cols),
                 map(crop.bottom, target.m_v, rows)};
    // Both edges can round to the same pixel when the image is smaller than the target. The start
    // is then moved inside the image if needed and the rectangle widened to one pixel, so that the
    // scaling has something to read.
    if (source.right <= source.left)
    {
        source.left = std::min(source.left, cols - 1);
        source.right = source.left + 1;
    }
    if (source.bottom <= source.top)
    {
        source.top = std::min(source.top, rows - 1);
        source.bottom = source.top + 1;
    }
    return source;
}
}  // namespace

// The owner, retriever and engine are borrowed and must outlive this object, because the
// destructor may still have to drive the retriever and engine until their work has ended. The
// cache handle is its own. A null m_pRequest means that no job is attached.
IPPreviewManager::IPPreviewManager(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)
    : m_pOwner(owner),
      m_pDataRetriever(retriever),
      m_pIPEngine(engine),
      m_pCache(FICache::Create()),
      m_pIPEngineReq(nullptr),
      m_eProcessState(kIdle),
      m_pRequest(nullptr),
      m_pFileProps(nullptr),
      m_pCacheObject(nullptr),
      m_iRotation(0),
      m_iScanIndex(0),
      m_TargetSize{0, 0},
      m_TargetCrop{0, 0, 0, 0},
      m_pLoadedImage(nullptr),
      m_pRotatedImage(nullptr)
{
    // A list is attached to the properties request for each request.
    FPropList::DeleteFPropList(m_PropsRequest.m_pImageProps);
}

IPPreviewManager::~IPPreviewManager()
{
    // The attached request is set aside and marked cancelled only after the clean-up, so whoever
    // waits for it does not see it end while sub-requests are still being stopped.
    FIPManagerRequest* attached = m_pRequest;
    m_pRequest = nullptr;
    m_eProcessState = kIdle;
    try
    {
        priPreviewCleanup();
    }
    catch (...)
    {
    }
    // Reached even if the clean-up threw, since an exception must not leave a destructor. The
    // cache handle goes last, after the entry held from it.
    if (attached != nullptr)
        attached->m_Async.m_eState.store(FAsync::kStateCancelled);
    FICache::Destroy(m_pCache);
}

bool IPPreviewManager::IsBusy()
{
    return m_pRequest != nullptr;
}

void IPPreviewManager::Request(FIPManagerRequest* r)
{
    if (r == nullptr)
        return;
    // One job at a time: a second request is failed at once and the running one goes on untouched.
    if (m_pRequest != nullptr)
    {
        r->m_Async.Fail(FAsync::kErrBusy, kBusyText);
        return;
    }
    if (r->m_eType != FIPManagerRequest::kRequestPreview)
    {
        r->m_Async.Fail(FAsync::kErrRequestNotSupported, kNotPreviewText);
        return;
    }
    if (r->m_eOutputFormat != FIPManagerRequest::kDisplay)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kOutputFormatText);
        return;
    }
    r->m_Async.m_eError.store(FAsync::kNoError);
    r->m_Async.m_fProgress.store(0.0);
    m_pRequest = r;
    m_eProcessState = kRequestProperties;
    // The state has to be working before Idle is called, because priProcessIdle ends a request as
    // soon as it finds it in any other state. Error and progress are reset first, so they do not
    // show values of an earlier run.
    r->m_Async.m_eState.store(FAsync::kStateWorking);
    m_Timer.Clear();
    m_Timer.Start();
    Idle();
}

void IPPreviewManager::Idle()
{
    if (m_pRequest == nullptr)
        return;
    // A cancel does not end the request here. It is passed on to the sub-request that is running,
    // and the status that one ends with is copied to the request by the waiting step. The flag is
    // looked at again on each Idle call.
    if (m_pRequest->m_Async.m_bCancel.load())
    {
        if (m_pIPEngineReq != nullptr && IsRunning(m_pIPEngineReq->m_Async))
            m_pIPEngineReq->m_Async.m_bCancel.store(true);
        if (IsRunning(m_DataRequest.m_Async))
            m_DataRequest.m_Async.m_bCancel.store(true);
    }
    priProcessIdle();
}

void IPPreviewManager::priProcessIdle()
{
    // Measures this call alone, unlike m_Timer, which runs for the whole request.
    FHiResTimer slice;
    slice.Start();
    // A state that no step has, so that the first round always runs.
    ProcessState previous = static_cast<ProcessState>(-1);
    try
    {
        while (m_pRequest != nullptr)
        {
            // A step that left the state as it was waits for a worker. The
            // short steps before the scan always run, so that a view found in
            // the cache is delivered inside Request.
            const ProcessState state = m_eProcessState;
            if (state == previous)
                break;
            // Relies on the order of the enum: states from kNextImage on are subject to the time
            // limit. kFinalize is exempt, so a finished view is handed over in the same call
            // instead of waiting for the next one.
            if (state >= kNextImage && state != kFinalize && slice.Elapsed() >= kSliceSeconds)
                break;
            // Remembered before the step runs, so the next round can tell whether the step moved
            // on. The scan alternates between kNextImage and kWaitScan and therefore keeps looping
            // as long as answers are ready.
            previous = state;
            m_pIPEngine->Idle();
            m_pDataRetriever->Idle();
            priProcessState();
            // The common exit for success, failure and cancellation: steps only set the async
            // state and return, and the request is detached and cleaned up here.
            if (!IsRunning(m_pRequest->m_Async))
            {
                priEndRequest();
                break;
            }
        }
        return;
    }
    catch (...)
    {
    }
    // A step threw (a cleanup that throws has already let the request go).
    if (m_pRequest == nullptr)
        return;
    m_pRequest->m_Async.Fail(FAsync::kErrInternalError, FUnicodeStr(kExceptionText));
    try
    {
        priEndRequest();
    }
    catch (...)
    {
    }
}

void IPPreviewManager::priEndRequest()
{
    m_Timer.Stop();
    // Detached before the clean-up, so that if the clean-up throws, the handler in priProcessIdle
    // finds no request and does not fail one that has already ended. The request itself belongs to
    // the caller and is not deleted.
    m_pRequest = nullptr;
    m_eProcessState = kIdle;
    priPreviewCleanup();
}

void IPPreviewManager::priProcessState()
{
    // Runs exactly one step. Being idle with a request attached is as much an internal error as an
    // unknown state.
    switch (m_eProcessState)
    {
    case kRequestProperties: priPreviewRequestProperties(); break;
    case kWaitProperties: priPreviewWaitProperties(); break;
    case kAllocate: priPreviewAllocate(); break;
    case kNextImage: priPreviewNextImage(); break;
    case kWaitScan: priPreviewWaitScan(); break;
    case kLoadImage: priPreviewLoadImage(); break;
    case kWaitImage: priPreviewWaitImage(); break;
    case kRotate: priPreviewRotate(); break;
    case kWaitRotate: priPreviewWaitRotate(); break;
    case kResize: priPreviewResize(); break;
    case kFinalize: priPreviewFinalize(); break;
    case kIdle:
        FDebugPrintf("%s", kIdleStateText);
        priFailKeepingText();
        break;
    default:
        FDebugPrintf("%s", kInvalidStateText);
        priFailKeepingText();
        break;
    }
}

void IPPreviewManager::priFailKeepingText()
{
    // Copied first, so that Fail is not given a reference to the very string it is about to set.
    const FUnicodeStr text(m_pRequest->m_Async.m_sErrorStr);
    m_pRequest->m_Async.Fail(FAsync::kErrInternalError, text);
}

// --- Properties ----------------------------------------------------------------

void IPPreviewManager::priPreviewRequestProperties()
{
    // An earlier job's properties request may have been left running by the clean-up, which only
    // asks it to stop. Its record cannot be reused until it has ended.
    if (IsRunning(m_PropsRequest.m_Async))
    {
        priFail(FAsync::kErrInternalError, kPropertiesBusyText);
        return;
    }
    m_PropsRequest.Clear();
    FPropList::DeleteFPropList(m_PropsRequest.m_pImageProps);
    m_PropsRequest.m_pImageProps = new FPropList(nullptr, FIPManagerRequest::kImagePropsName);
    m_PropsRequest.m_eType = FIPManagerRequest::kRequestProperties;
    m_PropsRequest.m_usURL = m_pRequest->m_usURL;
    m_eProcessState = kWaitProperties;
    m_pOwner->Request(&m_PropsRequest);
}

void IPPreviewManager::priPreviewWaitProperties()
{
    const FAsync::State state = m_PropsRequest.m_Async.m_eState.load();
    if (state == FAsync::kStateWorking)
        return;
    FPropList::DeleteFPropList(m_pFileProps);
    // Ownership of the list moves here whatever the outcome, so the clean-up frees it through
    // m_pFileProps and the properties request no longer points to it.
    m_pFileProps = m_PropsRequest.m_pImageProps;
    m_PropsRequest.m_pImageProps = nullptr;
    if (state == FAsync::kStateDone)
    {
        // Later steps read properties without a null check, so a missing list becomes an empty one
        // and they get their default values.
        if (m_pFileProps == nullptr)
            m_pFileProps = new FPropList(nullptr, FIPManagerRequest::kImagePropsName);
        m_eProcessState = kAllocate;
    }
    else if (state == FAsync::kStateCancelled || state == FAsync::kStateFailed)
        priCopyStatus(m_PropsRequest.m_Async);
    else
        priFail(FAsync::kErrInternalError, kNotTakenText);
}

// --- Label, cache probe and scan -------------------------------------------------

void IPPreviewManager::priPreviewAllocate()
{
    const FIPManagerRequest& r = *m_pRequest;
    const FUnicodeStr id(m_pFileProps->GetStrPropValue(FUnicodeStr("UNIQUEID"), FUnicodeStr("NO-UNIQUEID")));
    // The property is a file's header field: any value turns by its rest
    // modulo 360.
    const int64_t rotation = static_cast<int32_t>(m_pFileProps->GetIntPropValue(FUnicodeStr("ROTATION"), 0));
    // Brings any angle into 0 to 359, because % keeps the sign: -90 becomes (-90 + 360) % 360 =
    // 270, and 450 becomes 90.
    m_iRotation = static_cast<int32_t>((rotation % 360 + 360) % 360);

    // The label holds everything from the request and the file that shapes the view: address, file
    // id, size, crop and rotation. It uses the geometry as requested, before any fitting, so a
    // stored view can be looked up without scanning the file.
    m_usLabel = r.m_usURL;
    m_usLabel += "-";
    m_usLabel += id;
    m_usLabel += static_cast<const char*>(
        FString("-IPManagerPreview-%dx%d-%dx%dx%dx%d,%d", r.m_OutputSize.m_h, r.m_OutputSize.m_v, r.m_CropRect.left,
                r.m_CropRect.top, r.m_CropRect.right, r.m_CropRect.bottom, static_cast<int>(m_iRotation)));

    // A complete result of this view; one still being made by another
    // manager is made here too and met again when it is stored.
    if (FICacheObject* found = m_pCache->Alloc(m_usLabel.GetUnicodeString(), 0))
    {
        // The size is checked first because the block's fields must not be read from an entry too
        // short to hold one.
        if (found->GetSize() >= sizeof(FIPMCommon::ImageBlock) &&
            FIPMCommon::IsBlockValid(FIPMCommon::GetImageBlock(found)) &&
            FIPMCommon::GetImageBlock(found)->m_pPixmap->GetPixelType() == kDisplayType)
        {
            // The reference obtained from the cache is kept until the hand-over. The steps in
            // between are skipped, so the target geometry is not computed on this path.
            m_pCacheObject = found;
            m_eProcessState = kFinalize;
            return;
        }
        found->RemoveRef();
    }

    if (IsRunning(m_DataRequest.m_Async))
    {
        priFail(FAsync::kErrInternalError, kDataBusyText);
        return;
    }
    priStartDataRequest(FDataRequest::kInfo, FDataRequest::kInfoImageCount, 0);
    m_pDataRetriever->Request(&m_DataRequest);
    // The count is waited for in place rather than through a wait state, so this step does not
    // return before the retriever has answered.
    while (IsRunning(m_DataRequest.m_Async))
        m_pDataRetriever->Idle();
    if (m_DataRequest.m_Async.m_eState.load() != FAsync::kStateDone)
    {
        priCopyStatus(m_DataRequest.m_Async);
        return;
    }
    // The answer to the count comes back in the parameter field. The scan decrements before use,
    // so a count of 3 visits images 2, 1 and 0.
    m_iScanIndex = static_cast<int32_t>(std::min<uint32_t>(m_DataRequest.m_uiParam, INT32_MAX));
    // The previews are stored unturned: the scan and the fit work on the
    // request's geometry turned back.
    m_TargetCrop = r.m_CropRect;
    m_TargetSize = r.m_OutputSize;
    TurnRectSize(m_TargetCrop, m_TargetSize, -m_iRotation);
    m_Best = Candidate{};
    m_Fallback = Candidate{};
    m_eProcessState = kNextImage;
}

void IPPreviewManager::priPreviewNextImage()
{
    // With a count of zero the index becomes -1: nothing is requested, and the wait step goes
    // straight to the choice, which finds no candidate.
    --m_iScanIndex;
    if (m_iScanIndex >= 0)
    {
        priStartDataRequest(FDataRequest::kInfo, FDataRequest::kInfoImage, static_cast<uint32_t>(m_iScanIndex));
        m_pDataRetriever->Request(&m_DataRequest);
    }
    m_eProcessState = kWaitScan;
}

void IPPreviewManager::priPreviewWaitScan()
{
    if (m_iScanIndex >= 0)
    {
        if (!priSubRequestDone(m_DataRequest.m_Async))
            return;
        Candidate image;
        image.m_iIndex = m_iScanIndex;
        // The sizes arrive unsigned and are capped before the cast, as a huge value would
        // otherwise turn negative.
        image.m_iWidth = static_cast<int32_t>(std::min<uint32_t>(m_DataRequest.m_uiResult0, INT32_MAX));
        image.m_iHeight = static_cast<int32_t>(std::min<uint32_t>(m_DataRequest.m_uiResult1, INT32_MAX));
        image.m_uiImageKind = m_DataRequest.m_uiResult2;
        image.m_uiPixmapType = m_DataRequest.m_uiResult3;
        Weigh(image, m_TargetCrop, m_Best, m_Fallback);
        if (m_iScanIndex > 0)
        {
            m_eProcessState = kNextImage;
            return;
        }
    }
    // The fallback, the widest of the previews that are too small, is used only if no preview was
    // large enough.
    if (m_Best.m_iIndex < 0)
        m_Best = m_Fallback;
    if (m_Best.m_iIndex < 0)
    {
        priFail(FAsync::kErrMissingPreview, kNoPreviewText);
        return;
    }
    m_eProcessState = kLoadImage;
}

// Keeps the narrowest preview that is large enough for the crop, and otherwise the widest one. Of
// large-enough previews 1600 and 800 wide, the 800 one wins, which means less to decode. Equal
// widths keep the one seen first, which is the one with the higher index because the scan counts
// down.
void IPPreviewManager::Weigh(const Candidate& image, const FRect& crop, Candidate& best, Candidate& fallback)
{
    if (image.m_uiImageKind != FLoadRequest::kImagePreview || image.m_uiPixmapType == 0 || image.m_iWidth <= 0 ||
        image.m_iHeight <= 0)
        return;
    const int64_t cropWidth = int64_t{crop.right} - crop.left;
    const int64_t cropHeight = int64_t{crop.bottom} - crop.top;
    // Either comparison is enough.
    const bool largeEnough = cropHeight <= image.m_iWidth || cropWidth <= image.m_iHeight;
    if (largeEnough)
    {
        if (best.m_iIndex < 0 || image.m_iWidth < best.m_iWidth)
            best = image;
    }
    else if (fallback.m_iIndex < 0 || image.m_iWidth > fallback.m_iWidth)
        fallback = image;
}

// --- Decoding ----------------------------------------------------------------------

void IPPreviewManager::priPreviewLoadImage()
{
    // The target: the output size cut to the preview's aspect.
    FSize target = m_TargetSize;
    const int64_t width = m_Best.m_iWidth;
    const int64_t height = m_Best.m_iHeight;
    if (target.m_h <= 0 || target.m_v <= 0)
    {
        priFail(FAsync::kErrInvalidParameters, kCropText);
        return;
    }
    // Shrinks whichever side is too long for the preview's shape. For a 300 x 300 target and a
    // 1600 x 1200 preview, 300 * 1600 = 480000 exceeds 1200 * 300 = 360000, so the height becomes
    // 300 * 1200 / 1600 = 225.
    if (int64_t{target.m_v} * width > height * target.m_h)
        target.m_v = static_cast<int>(int64_t{target.m_h} * height / width);
    else
        target.m_h = static_cast<int>(int64_t{target.m_v} * width / height);

    // The crop must start inside the target; edges beyond it are pulled back.
    FRect crop = m_TargetCrop;
    // Also catches a target side that the division above cut down to zero, since no crop edge from
    // zero up lies inside it.
    if (crop.left < 0 || crop.top < 0 || crop.left >= crop.right || crop.top >= crop.bottom ||
        crop.left >= target.m_h || crop.top >= target.m_v)
    {
        priFail(FAsync::kErrInvalidParameters, kCropText);
        return;
    }
    crop.right = std::min(crop.right, target.m_h);
    crop.bottom = std::min(crop.bottom, target.m_v);
    // Stored only after the checks. From here on the crop and target are those of the unturned
    // preview, in its own aspect.
    m_TargetSize = target;
    m_TargetCrop = crop;

    priStartDataRequest(FDataRequest::kData, FDataRequest::kDataImage, static_cast<uint32_t>(m_Best.m_iIndex));
    m_eProcessState = kWaitImage;
    m_pDataRetriever->Request(&m_DataRequest);
}

void IPPreviewManager::priPreviewWaitImage()
{
    // A decode that ended cancelled or failed has released its handle.
    if (!priSubRequestDone(m_DataRequest.m_Async))
        return;
    // The guard takes over the reference and the member is cleared, so the decoded data is
    // released exactly once on each way out, including the throw below.
    const DataHandle data{m_DataRequest.m_pDataObject};
    m_DataRequest.m_pDataObject = nullptr;
    FPixmap* decoded = data.object != nullptr ? data.object->GetImagePixmapPtr() : nullptr;
    // Caught in priProcessIdle, which fails the request with an internal error and cleans up.
    if (decoded == nullptr)
        throw FException("IPPreviewManager::priPreviewWaitImage: the decoded preview has no pixels");

    Release(m_pLoadedImage);
    // The pixels go into an image of this manager's own, so the softening below, which works in
    // place, leaves the decoded data unchanged.
    m_pLoadedImage = new FImage(decoded->GetCols(), decoded->GetRows(), kDisplayType, 1);
    FPixmap* pixels = m_pLoadedImage->GetPixmap();
    ConvertToDisplay(decoded, pixels);

    if (m_pFileProps->GetIntPropValue(FUnicodeStr("PROCESSABLE"), 0) != 0 &&
        int64_t{pixels->GetCols()} * pixels->GetRows() < kChromaBlurPixels && pixels->GetCols() >= kChromaMinCols)
        FPixelProc2::ChromaBlur8b(static_cast<FPixmap_Display*>(pixels), kChromaThresholds, kChromaStrength);

    // Without a rotation the engine is not used at all, and the turn back of the geometry is not
    // needed either.
    m_eProcessState = m_iRotation == 0 ? kResize : kRotate;
}

// --- Turning -----------------------------------------------------------------------

void IPPreviewManager::priPreviewRotate()
{
    FASSERT(m_pIPEngineReq == nullptr);
    FPixmap* loaded = m_pLoadedImage->GetPixmap();
    FSize size{loaded->GetCols(), loaded->GetRows()};
    FRect whole{0, 0, size.m_h, size.m_v};
    // Only the size is of interest here: for 90 degrees, 800 x 600 becomes 600 x 800. The
    // rectangle is a dummy that the helper requires.
    TurnRectSize(whole, size, m_iRotation);
    Release(m_pRotatedImage);
    m_pRotatedImage = new FImage(size.m_h, size.m_v, kDisplayType, 1);
    FPixmap* turned = m_pRotatedImage->GetPixmap();
    // Only right angles reach every pixel of the turned image.
    if (m_iRotation % 90 != 0)
        std::memset(turned->GetBuffer(), 0, static_cast<size_t>(turned->GetRowBytes()) * size_t(turned->GetRows()));

    auto* request = new FIPERequestRotate;
    request->m_pInImage = loaded;
    request->m_pOutImage = turned;
    request->m_iAngle = m_iRotation;
    // Owned through the member before it is sent, so that the clean-up can end and delete it even
    // if sending throws. Both images must stay alive until the request has ended.
    m_pIPEngineReq = request;
    m_eProcessState = kWaitRotate;
    m_pIPEngine->Request(request);
}

void IPPreviewManager::priPreviewWaitRotate()
{
    FASSERT(m_pIPEngineReq != nullptr);
    // A turn that did not finish leaves an incomplete image, which the
    // cleanup at the request's end releases unstored.
    if (!priSubRequestDone(m_pIPEngineReq->m_Async))
        return;
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    // The turned image takes the place of the loaded one, so the resize step works the same way
    // with or without a turn.
    Release(m_pLoadedImage);
    m_pLoadedImage = m_pRotatedImage;
    m_pRotatedImage = nullptr;
    // Undoes the turn made before the scan, so that the crop and target match the turned pixels
    // again.
    TurnRectSize(m_TargetCrop, m_TargetSize, m_iRotation);
    m_eProcessState = kResize;
}

// --- Result --------------------------------------------------------------------------

void IPPreviewManager::priPreviewResize()
{
    // A crop turned by an angle other than a right one is kept inside the
    // turned target.
    FRect crop = m_TargetCrop;
    crop.left = std::max(crop.left, 0);
    crop.top = std::max(crop.top, 0);
    crop.right = std::min(crop.right, m_TargetSize.m_h);
    crop.bottom = std::min(crop.bottom, m_TargetSize.m_v);
    if (crop.left >= crop.right || crop.top >= crop.bottom)
    {
        priFail(FAsync::kErrInvalidParameters, kCropText);
        return;
    }
    const unsigned cols = static_cast<unsigned>(crop.right - crop.left);
    const unsigned rows = static_cast<unsigned>(crop.bottom - crop.top);

    // A block of the label but of another size (made for other data) gives
    // up its label for a new one.
    for (int attempt = 0; attempt < 4 && m_pCacheObject == nullptr; ++attempt)
    {
        // Another manager may hold a block under this label, hence the few attempts. If each one
        // meets a block of the wrong size, the pointer is null after the loop and the request
        // fails just as it does when no block can be had.
        m_pCacheObject = FIPMCommon::GetCacheImage(m_usLabel, kDisplayType, cols, rows);
        if (m_pCacheObject == nullptr)
            break;
        if (!ImageHeaderMatches(m_pCacheObject, kDisplayType, cols, rows))
        {
            Anonymise(m_pCacheObject);
            Release(m_pCacheObject);
        }
    }
    if (m_pCacheObject == nullptr)
    {
        priFail(FAsync::kErrOutOfMemory, kCacheText);
        Release(m_pLoadedImage);
        return;
    }

    FIPMCommon::ImageBlock* block = FIPMCommon::GetImageBlock(m_pCacheObject);
    // A lock that is not free at once is not waited for. The state stays at kResize and the loaded
    // image and geometry are left as they are, so the whole step can simply run again.
    if (!block->m_pLock->Lock(0))
    {
        // Another manager is storing this view: it is met again at the next
        // slice, complete.
        Release(m_pCacheObject);
        return;
    }
    {
        const BlockUnlock unlock{block->m_pLock};
        // Another manager may have completed the block before the lock was gained. Its pixels and
        // geometry are then used as they are.
        if (!FIPMCommon::IsBlockValid(block))
        {
            m_pCacheObject->SetPriority(kResultPriority);
            block->m_CropRect = crop;
            block->m_OutSize = m_TargetSize;
            FPixmap* loaded = m_pLoadedImage->GetPixmap();
            FRect to{0, 0, static_cast<int>(cols), static_cast<int>(rows)};
            // For a 400 x 300 target and a 1600 x 1200 image, the crop {100, 50, 300, 200} reads
            // {400, 200, 1200, 800} and is scaled into 200 x 150 pixels.
            FRect from = SourceRect(crop, m_TargetSize, loaded->GetCols(), loaded->GetRows());
            PixmapBlt(block->m_pPixmap, &to, loaded, &from);
            // Set last and under the lock, so a block marked valid has its geometry and pixels
            // complete. If the scaling throws, the block stays invalid and the clean-up takes its
            // label away.
            FIPMCommon::SetBlockValid(block, true);
        }
    }
    Release(m_pLoadedImage);
    m_eProcessState = kFinalize;
}

void IPPreviewManager::priPreviewFinalize()
{
    FIPManagerRequest* r = m_pRequest;
    FPropList* props = m_pFileProps->CreateClone();
    FIPMImage* image = nullptr;
    try
    {
        props->m_Name = FUnicodeStr("Props");
        props->AddPropPair(FUnicodeStr("Filename"), r->m_usURL);
        // Takes a hold on the entry of its own, because the manager gives up its reference further
        // down. It is the last step in the try block, so the handler has only the property list to
        // free.
        image = new FIPMCommon::Image(m_pCacheObject);
    }
    catch (...)
    {
        FPropList::DeleteFPropList(props);
        throw;
    }
    image->SetPropList(props);
    const FIPMCommon::ImageBlock* block = FIPMCommon::GetImageBlock(m_pCacheObject);
    // Read from the block, because after a cache hit it is the only place that holds the fitted
    // values. They replace the caller's requested crop and size, and must be read before the entry
    // is released.
    r->m_CropRect = block->m_CropRect;
    r->m_OutputSize = block->m_OutSize;
    // Also empties the member, which keeps the clean-up from taking the label off the entry just
    // delivered.
    Release(m_pCacheObject);
    if (r->m_pResultImage != nullptr)
        r->m_pResultImage->RemoveRef();
    r->m_pResultImage = image;
    r->m_Async.m_fProgress.store(1.0);
    // Stored after the result, geometry and progress, so that a caller watching the state finds
    // them in place once it reads done.
    r->m_Async.m_eState.store(FAsync::kStateDone);
    m_eProcessState = kIdle;
}

// --- Clean-up and helpers --------------------------------------------------------------

void IPPreviewManager::priPreviewCleanup()
{
    // Workers are stopped before anything they use is released, as the engine still writes into
    // the images freed below. The pointers are not reset here, so the code counts on Release and
    // DeleteFPropList to null them.
    priEndDataRequest();
    priEndEngineRequest();
    // The owner answers properties inside Request; one that still works on
    // the request is asked to stop, and the record is cleared at its next use.
    if (IsRunning(m_PropsRequest.m_Async))
        m_PropsRequest.m_Async.m_bCancel.store(true);
    else
    {
        m_PropsRequest.Clear();
        FPropList::DeleteFPropList(m_PropsRequest.m_pImageProps);
    }
    FPropList::DeleteFPropList(m_pFileProps);
    Release(m_pLoadedImage);
    Release(m_pRotatedImage);
    // An entry not handed out may be incomplete: it is never found again.
    if (m_pCacheObject != nullptr)
    {
        Anonymise(m_pCacheObject);
        Release(m_pCacheObject);
    }
    m_usLabel.Empty();
}

// Only prepares the record; the caller sends it. No earlier data request may still be running, as
// its record is overwritten.
void IPPreviewManager::priStartDataRequest(FDataRequest::Kind kind, uint32_t subKind, uint32_t param)
{
    FASSERT(!IsRunning(m_DataRequest.m_Async));
    // Must come before the record is replaced, or the reference to the old data would be lost.
    Release(m_DataRequest.m_pDataObject);
    m_DataRequest = FDataRequest();
    m_DataRequest.m_usURL = m_pRequest->m_usURL;
    m_DataRequest.m_eKind = kind;
    m_DataRequest.m_uiSubKind = subKind;
    m_DataRequest.m_uiParam = param;
}

void IPPreviewManager::priEndDataRequest()
{
    if (IsRunning(m_DataRequest.m_Async))
    {
        m_DataRequest.m_Async.m_bCancel.store(true);
        // The retriever is driven from here, because nothing else calls its Idle while this waits.
        // The data is released only afterwards, since a request may still deliver some as it ends.
        while (IsRunning(m_DataRequest.m_Async))
            m_pDataRetriever->Idle();
    }
    Release(m_DataRequest.m_pDataObject);
}

void IPPreviewManager::priEndEngineRequest()
{
    if (m_pIPEngineReq == nullptr)
        return;
    // The worker writes into the request and the images it points to until
    // the request has ended.
    if (IsRunning(m_pIPEngineReq->m_Async))
    {
        m_pIPEngineReq->m_Async.m_bCancel.store(true);
        while (IsRunning(m_pIPEngineReq->m_Async))
            m_pIPEngine->Idle();
    }
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
}

void IPPreviewManager::priCopyStatus(const FAsync& from)
{
    // Must be given a status that has ended: the copy takes the request out of the working state,
    // and that is what makes priProcessIdle finish it.
    m_pRequest->m_Async = from;
}

// Returns false both while the sub-request is working and after it has failed or been cancelled,
// so callers just return. In the second case the status has been copied to the request, which ends
// it after the step.
bool IPPreviewManager::priSubRequestDone(const FAsync& async)
{
    const FAsync::State state = async.m_eState.load();
    if (state == FAsync::kStateDone)
        return true;
    if (state != FAsync::kStateWorking)
        priCopyStatus(async);
    return false;
}

// Records the failure without stopping the step, so the caller has to return right after it.
void IPPreviewManager::priFail(FAsync::ErrorCode error, const char* text)
{
    m_pRequest->m_Async.Fail(error, FUnicodeStr(text));
}

// Turns a rectangle together with the image size it lies in; negative angles are allowed. In a 100
// x 50 image, {10, 5, 30, 20} turned by 90 becomes {30, 10, 45, 30} in a 50 x 100 image, and
// turning that by -90 restores the original.
void IPPreviewManager::TurnRectSize(FRect& rect, FSize& size, int degrees)
{
    const int64_t w = size.m_h;
    const int64_t h = size.m_v;
    // A copy, because each new edge is computed from old ones while the result is written to the
    // same rectangle.
    const FRect r = rect;
    switch ((int64_t{degrees} % 360 + 360) % 360)
    {
    case 0: return;
    case 90:
        rect = FRect{Saturate(h - r.bottom), r.left, Saturate(h - r.top), r.right};
        size = FSize{size.m_v, size.m_h};
        return;
    case 180:
        rect = FRect{Saturate(w - r.right), Saturate(h - r.bottom), Saturate(w - r.left), Saturate(h - r.top)};
        return;
    case 270:
        rect = FRect{r.top, Saturate(w - r.right), r.bottom, Saturate(w - r.left)};
        size = FSize{size.m_v, size.m_h};
        return;
    default: FIPMCommon::RotateRectSize(rect, size, degrees); return;
    }
}
