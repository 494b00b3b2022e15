// IPPreviewManager: the preview manager behind FIPPreviewManager::Create. It
// answers preview requests (type 2) from the preview images that a file
// carries, never by developing raw data: it picks the smallest preview that
// is large enough for the requested crop (else the widest), decodes it
// through its owner's data retriever, converts it to ARGB display pixels,
// softens the chroma noise of small raw-file previews, turns it to the
// file's orientation on its owner's engine and scales it into a cache
// entry, which becomes the request's result image. The entry's label holds
// the file, its identifier and the request's geometry, so that the same
// view asked again is found at once (inside Request).
//
// Steps: RequestProperties -> WaitProperties -> Allocate (label, cache
// probe, preview count) -> NextImage <-> WaitScan (one image's facts each)
// -> LoadImage (target fit, crop check, decode) -> WaitImage (display
// pixels) -> [Rotate -> WaitRotate] -> Resize -> Finalize -> Idle.
//
// Geometry: the output size is the size to which the whole preview is fitted
// (keeping its aspect), the crop rectangle the part of that fitted image
// that is delivered. The scan and the fit work in the orientation in which
// the file stores its previews; the result comes back in the displayed one.
//
// Threads: driven only by the thread that drives its owner; its own state
// takes no lock. Decoding runs on the retriever's loaders and turning on the
// engine's worker; the manager polls them, forwards the caller's cancel flag,
// and never frees a record that a worker still holds. A result entry is
// written under its block lock (tried, time-out 0) and marked valid when
// complete, so that managers of other threads that ask for the same view
// never hand out a half-made entry.
#pragma once

#include "ColorTypes.h"
#include "FDataRequest.h"
#include "FHiResTimer.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FUnicodeStr.h"

#include <cstdint>

class FICache;
class FICacheObject;
class FIDataRetriever;
class FIIPEngine2;
class FIPERequest;
class FImage;
class FPropList;

class IPPreviewManager : public FIPManager
{
public:
    // The state machine's position; each state runs one step. 11 and 12 are
    // not used.
    enum ProcessState : int32_t
    {
        kIdle = 0,
        kRequestProperties = 1,
        kWaitProperties = 2,
        kAllocate = 3,
        kNextImage = 4,
        kWaitScan = 5,
        kLoadImage = 6,
        kWaitImage = 7,
        kRotate = 8,
        kWaitRotate = 9,
        kResize = 10,
        kFinalize = 13,
    };

    // One preview image weighed by the scan.
    struct Candidate
    {
        int32_t m_iIndex = -1;  // -1: none
        int32_t m_iWidth = 0;
        int32_t m_iHeight = 0;
        uint32_t m_uiPixmapType = 0;
        uint32_t m_uiImageKind = 0;
    };

    static constexpr const char* kBusyText = "IPPreviewManager is busy.";
    static constexpr const char* kNotPreviewText = "IPPreviewManager can only handle Preview requests.";
    static constexpr const char* kOutputFormatText =
        "IPPreviewManager: cannot process a preview for non-display output format.";
    static constexpr const char* kPropertiesBusyText =
        "IPPreviewManager::priPreviewRequestProperties: IP Manager is busy!";
    static constexpr const char* kNotTakenText =
        "IPPreviewManager: The IP Manager did not take the properties request.";
    static constexpr const char* kDataBusyText = "IPPreviewManager::priHandlePreviewAllocate: data retriever is busy!";
    static constexpr const char* kNoPreviewText = "No preview images found in image file";
    static constexpr const char* kCropText =
        "IPPreviewManager::priPreviewLoadImage: cropping rectangle is outside of image size.";
    static constexpr const char* kCacheText = "IPPreviewManager::priPreviewResize: Cache allocation failed.";
    static constexpr const char* kExceptionText = "IPPreviewManager::priProcessIdle: caught exception!";
    static constexpr const char* kIdleStateText =
        "IPPreviewManager: Someone left a request open and the state machine in the Idle state.\n";
    static constexpr const char* kInvalidStateText = "IPPreviewManager: IPPreviewManager in an invalid state.\n";

    // A slice starts no new step of the decoding and scaling after this long.
    static constexpr double kSliceSeconds = 0.01;
    // The cache priority of a result entry.
    static constexpr unsigned kResultPriority = 20;
    // Raw-file previews of fewer pixels than this get their chroma softened.
    static constexpr int64_t kChromaBlurPixels = 250000;

    IPPreviewManager(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine);
    // Cancels a decode or a turn still running and waits for its end, runs
    // the cleanup, and ends a request still attached with state 3. Never
    // throws.
    ~IPPreviewManager() override;

    IPPreviewManager(const IPPreviewManager&) = delete;
    IPPreviewManager& operator=(const IPPreviewManager&) = delete;

    // True while a caller's request is attached.
    bool IsBusy() override;
    // Forwards the caller's cancel flag to the decode or turn in flight, then
    // runs steps until a step leaves the state as it was (it waits for a
    // worker) or, from the scan on, 10 ms have passed.
    void Idle() override;
    // Takes one preview request and runs one Idle slice; refusals end it at
    // once. Nothing is thrown.
    void Request(FIPManagerRequest* r) override;

    ProcessState GetState() const { return m_eProcessState; }
    // The preview image chosen for the last request that got as far.
    const Candidate& GetChoice() const { return m_Best; }

    // The scan's weighing of one image against the crop rectangle (in the
    // stored orientation). Candidates are the images of kind 4 with a pixel
    // type and no side of 0. A candidate is large enough when the crop's
    // height is at most its width or the crop's width at most its height; a
    // large-enough one replaces `best` when that is empty or wider, any other
    // replaces `fallback` when that is empty or narrower.
    static void Weigh(const Candidate& image, const FRect& crop, Candidate& best, Candidate& fallback);
    // Turns `rect`, which lies in an image of `size`, by `degrees` (the
    // engine's direction: 90 puts pixel (x, y) at (h - 1 - y, x)), and turns
    // `size` with it. Right angles turn the rectangle's edges exactly; other
    // angles take FIPMCommon::RotateRectSize's bounding box.
    static void TurnRectSize(FRect& rect, FSize& size, int degrees);

private:
    void priProcessIdle();
    void priProcessState();
    // Ends the caller's request (already in its final state): the manager
    // forgets it and runs the cleanup.
    void priEndRequest();

    void priPreviewRequestProperties();
    void priPreviewWaitProperties();
    void priPreviewAllocate();
    void priPreviewNextImage();
    void priPreviewWaitScan();
    void priPreviewLoadImage();
    void priPreviewWaitImage();
    void priPreviewRotate();
    void priPreviewWaitRotate();
    void priPreviewResize();
    void priPreviewFinalize();
    void priPreviewCleanup();

    // A fresh data request of `kind` and `subKind` about the caller's file.
    void priStartDataRequest(FDataRequest::Kind kind, uint32_t subKind, uint32_t param);
    // Cancels the data or engine request when it still runs and waits for
    // its end; then releases what it left.
    void priEndDataRequest();
    void priEndEngineRequest();
    // Copies a sub-request's ending (state 3 or 4) into the caller's request.
    void priCopyStatus(const FAsync& from);
    // True when a data or engine request ended done. False while it works,
    // and when it ended otherwise, which has then ended the caller's request
    // with its status.
    bool priSubRequestDone(const FAsync& async);
    void priFail(FAsync::ErrorCode error, const char* text);
    // Fails the caller's request with error 14 and the text it has.
    void priFailKeepingText();

    FIPManager* m_pOwner;              // not owned
    FIDataRetriever* m_pDataRetriever;  // not owned
    FIIPEngine2* m_pIPEngine;           // not owned
    FICache* m_pCache;
    FDataRequest m_DataRequest;
    FIPERequest* m_pIPEngineReq;        // owned; null when none
    FHiResTimer m_Timer;
    ProcessState m_eProcessState;
    FIPManagerRequest* m_pRequest;      // not owned; null when idle
    FIPManagerRequest m_PropsRequest;
    FUnicodeStr m_usLabel;
    FPropList* m_pFileProps;            // owned, "ImageProps"
    FICacheObject* m_pCacheObject;      // one reference while held
    int32_t m_iRotation;                // degrees, 0 to 359
    int32_t m_iScanIndex;
    Candidate m_Best;
    Candidate m_Fallback;
    FSize m_TargetSize;
    FRect m_TargetCrop;
    FImage* m_pLoadedImage;             // one reference
    FImage* m_pRotatedImage;            // one reference
};
