// IPManager2: the manager behind FIPManager::Create. It answers properties
// and settings-write requests inside Request, hands preview and save requests
// to a preview and a save manager that it makes on first use, and runs the
// developing requests (types 3, 7, 10, 11, 12) through its development state
// machine in slices of 10 ms. It owns one data retriever and one raw engine,
// and shares the process-wide cache.
//
// Development: the set-up works out the cache label of every stage result
// from the file's identity and the request's settings, starts at the latest
// stage whose result is cached, loads from the file only what the remaining
// stages need and runs the stages on the engine. Each stage's result blocks
// are locked (time-out 0) by the one manager that computes them; another
// manager that wants them comes back at a later slice and then finds them
// valid. Stage 2 works in place on the stage-1 block, which it relabels.
//
// Threads: driven by one thread at a time (see FIPManager); its own state
// takes no lock, and the only locks it takes are those of cache blocks, only
// tried. The retriever and the engine run worker threads of their own,
// reached only through their Request and Idle.
#pragma once

#include "ColorTypes.h"
#include "FAsync.h"
#include "FDataRequest.h"
#include "FHiResTimer.h"
#include "FIPManager.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

#include <cstdint>
#include <functional>
#include <vector>

class FCamdata;
class FICache;
class FIDataObject;
class FIDataRetriever;
class FICacheObject;
class FIIPEngine2;
class FIPERequest;
class FIPManagerPrivate;
class FIPManagerRequest;
class FPropList;

namespace FIPMCommon
{
struct LUTBlock;
}

class IPManager2 : public FIPManager
{
public:
    // The development state machine's position; each state runs one step.
    enum ProcessState : int32_t
    {
        kIdle = 0,
        kSetup = 1,
        kFindImages = 2,
        kLoadRaw = 3,
        kWaitRaw = 4,
        kLoadDark = 5,
        kWaitDark = 6,
        kLoadCamfile = 7,
        kWaitCamfile = 8,
        kStage1 = 9,
        kWaitStage1 = 10,
        kStage2 = 11,
        kWaitStage2 = 12,
        kStage3 = 13,
        kWaitStage3 = 14,
        kMakeToneLUT = 15,
        kWaitToneLUT = 16,
        kMakeRetinexLUT = 17,
        kMakeGammaLUT = 18,
        kStage4 = 19,
        kWaitStage4 = 20,
        kPackageFinal = 21,
        kCompleteAutoAdjust = 22,
        kCompleteGrayBalance = 23,
        kCompleteGetIlluminants = 24,
        kCompleteGetColorModeList = 25,
    };

    static constexpr const char* kBusyText = "IPManager2 is busy.";
    static constexpr const char* kPropsNullText = "IPManager2::priHandlePropertiesRequest: Property list ptr is NULL.";
    static constexpr const char* kModifyPropsNullText = "IPManager2::priHandleModifyRequest: Property list ptr is NULL.";
    static constexpr const char* kPropsOutOfMemoryText =
        "IPManager2::priGetCaptureProps: Out of memory allocating capture props";
    static constexpr const char* kNoPreviewManagerText =
        "IPManager2::priHandlePreviewRequest: Unable to create FIPPreviewManager!";
    static constexpr const char* kNoSaveManagerText = "IPManager2::priHandleSaveRequest: Unable to create FIPSaveManager!";
    // The cache priority of a file's capture properties.
    static constexpr unsigned kPropertiesPriority = 3;
    static constexpr const char* kSliceFileIOFormat = "IPManager2::priProcessIdle: caught FExceptionFileIO(%s, %s)!";
    static constexpr const char* kSliceExceptionFormat = "IPManager2::priProcessIdle: caught FException(%s, %s)!";
    static constexpr const char* kSliceUnknownText = "IPManager2::priProcessIdle: caught exception!";
    // A slice of developing work starts no step after this long, but for
    // its first step and the hand-over of a finished image.
    static constexpr double kSliceSeconds = 0.01;

    static constexpr const char* kColorSpaceText = "IPManager2::priSetup: colour space out of range.";
    static constexpr const char* kOutputFormatText = "IPManager2::priSetup: output format out of range.";
    static constexpr const char* kOutputSizeText = "IPManager2::priSetup: output size out of range.";
    static constexpr const char* kFindImagesBusyText = "FIPManager::priFindImages: data retriever is busy!";
    static constexpr const char* kLoadRawBusyText = "FIPManager::priLoadRaw: data retriever is busy!";
    static constexpr const char* kLoadDarkBusyText = "FIPManager::priLoadDark: data retriever is busy!";
    static constexpr const char* kLoadCamfileBusyText = "FIPManager::priLoadCamfile: data retriever is busy!";
    static constexpr const char* kNoImagesText = "Image does not contain: ";
    static constexpr const char* kCamfileNotFoundText = "FIPManager::priLoadCamfile: external camfile not found.";
    static constexpr const char* kCamfileTooLargeText = "FIPManager::priLoadCamfile: external camfile too large.";
    static constexpr const char* kStage1MemoryText = "IPManager2::priStage1Process:Cache allocation failed.";
    static constexpr const char* kStage1ImagesText = "IPManager2::priStage1Process: raw and dark images do not match.";
    static constexpr const char* kDarkSubtractedText =
        "IPManager2::priStage1Process: dark subtracted image does not match.";
    static constexpr const char* kStage2RtnxMemoryText =
        "IPManager2::priStage2Process:Cache allocation failed on rtnx image.";
    static constexpr const char* kStage2RefK7MemoryText =
        "IPManager2::priStage2Process:Cache allocation failed on refK7 image.";
    static constexpr const char* kStage3MemoryText = "IPManager2::priStage3Process:Cache allocation failed on stg3 image.";
    static constexpr const char* kStage3LMemoryText =
        "IPManager2::priStage3Process:Cache allocation failed on sharpL image.";
    static constexpr const char* kStage3RtnxMemoryText =
        "IPManager2::priStage3Process:Cache allocation failed on rtnx image.";
    static constexpr const char* kCropText = "IPManager2::priStage3Process: Cropping rectangle out of bounds.";
    static constexpr const char* kImageSizeText = "IPManager2::priStage3Process: image size is not available.";
    static constexpr const char* kToneLUTMemoryText = "IPManager2::priMakeToneLUT:Cache allocation failed.";
    static constexpr const char* kRetinexLUTMemoryText = "IPManager2::priMakeRetinexLUT:Cache allocation failed.";
    static constexpr const char* kGammaLUTMemoryText = "IPManager2::priMakeGammaLUT:Cache allocation failed.";
    static constexpr const char* kStage4MemoryText = "IPManager2::priStage4Process:Cache allocation failed.";
    static constexpr const char* kGrayRectangleText = "IPManager2::priCompleteGrayBalance: no pixels to balance.";
    static constexpr const char* kGraySizeText = "IPManager2::priCompleteGrayBalance: image size is not available.";
    static constexpr const char* kIlluminantsNullText =
        "IPManager2::priCompleteGetIlluminants: Property list ptr is NULL.";
    static constexpr const char* kColorModesNullText =
        "IPManager2::priCompleteGetColorModeList: Property list ptr is NULL.";
    static constexpr const char* kISOMissingText =
        "IPManager2: warning ISO property is missing or empty!  Defaulting to 100.\n";
    static constexpr const char* kCancelEngineText = "IPManager2: cancelling the running stage.\n";
    // Cache priorities of the results while a request uses them, and of a
    // result whose label the next request no longer uses.
    static constexpr unsigned kStage1Priority = 5;
    static constexpr unsigned kStage2Priority = 30;
    static constexpr unsigned kStage2PriorityDropped = 15;
    static constexpr unsigned kStage3Priority = 10;
    static constexpr unsigned kStage3PriorityDropped = 3;
    static constexpr unsigned kTablePriority = 10;
    static constexpr unsigned kTablePriorityDropped = 2;
    static constexpr unsigned kStage4Priority = 20;
    static constexpr unsigned kStage4PriorityDropped = 4;
    // Largest external calibration file read.
    static constexpr uint64_t kMaxCamfileSize = 64u * 1024u * 1024u;

    // The share of the whole work done when each state is reached (entry 26
    // is the end).
    static const double gStateProgress[27];

    IPManager2();
    ~IPManager2() override;

    IPManager2(const IPManager2&) = delete;
    IPManager2& operator=(const IPManager2&) = delete;

    // True while a preview or save request is in flight or a developing
    // request is current.
    bool IsBusy() override;
    // One slice of the developing request, or else one Idle of the engine
    // and the retriever; then the save and preview managers' Idle.
    void Idle() override;
    // Refused with kErrBusy while a preview or save request is in flight;
    // otherwise dispatched by type.
    void Request(FIPManagerRequest* r) override;

    FIIPEngine2* GetEngine() const { return m_pIPEngine; }
    // Times the slices on `clock` (null: the monotonic clock), so that a
    // test can make every step outlast the slice.
    void SetSliceClock(FHiResTimer::Clock clock) { m_SliceClock = clock; }
    // The state machine's position, for diagnostics and tests: the state,
    // the state after loading the calibration data, and the first state that
    // did real work for the last developing request.
    ProcessState GetProcessState() const { return m_eProcessState; }
    ProcessState GetNextState() const { return m_eNextState; }
    ProcessState GetStartState() const { return m_eStartState; }

    // Ends a request whose developing step threw, with the code and text of
    // the exception being handled: a full disk kErrDiskFull with the
    // exception's message, other file errors kErrFile, any other exception
    // kErrInternalError. Only inside a catch handler.
    static void FailSliceFromException(FAsync& status);

    // Discard handler of the cached capture properties: deletes the list.
    static void CachePropListDiscard(FICacheObject* object);

private:
    friend class FIPManagerPrivate;

    // The dispatch behind Request, and the one way in for the sub-requests of
    // the preview and save managers (no test for their requests in flight).
    void priDispatch(FIPManagerRequest* r);
    void priHandleDevelopRequest(FIPManagerRequest* r);
    void priHandlePreviewRequest(FIPManagerRequest* r);
    void priHandleSaveRequest(FIPManagerRequest* r);
    void priHandlePropertiesRequest(FIPManagerRequest* r);
    void priHandleModifyRequest(FIPManagerRequest* r);
    void priMakeAdapter();
    // Hands a preview or save request to its manager (failing it when there
    // is none) and remembers it while it works.
    void priHandOver(FIPManager* manager, FIPManagerRequest* r, const char* noManagerText,
                     FIPManagerRequest*& inFlight);

    // One slice of the current developing request.
    void priProcessIdle();
    // The step of the current state of the development state machine.
    void priProcessState();
    // Releases everything the last developing or properties request held: the
    // lock of a stage in work (its unfinished blocks become anonymous) unless
    // the engine still works on them.
    void priCleanup();

    // --- Set-up and loading (IPManager2ProcessState.cpp) ---
    void priSetup();
    // Type 3: the colour space, output format and output size the later
    // stages read must be in range; false (the request failed) otherwise.
    bool priCheckDevelopSettings();
    void priBuildLabels(const FUnicodeStr& id);
    // Gives the object under a superseded label its priority and takes on
    // the new label.
    void priCheckPriorityDrop(bool partial);
    void priProbeResults(bool partial);
    void priFindImages();
    void priLoadRaw();
    void priWaitRaw();
    void priLoadDark();
    void priWaitDark();
    void priLoadCamfile();
    void priWaitCamfile();
    // The progress of a load from `from` to `to`; once the load is done its
    // result replaces `into` (true). A failed load ends the request.
    bool priTakeData(ProcessState from, ProcessState to, FIDataObject*& into);
    // Ends the request with state 3 when its cancel flag is set (true).
    bool priCancelled();
    // False, failing the request, when the data request is still working.
    bool priRetrieverFree(const char* busyText);
    // The request's progress while a sub-request of fraction f leads from
    // state `from` to state `to`.
    void priSetProgress(ProcessState from, ProcessState to, double fraction);
    // Copies a failed or cancelled data request's status into the request
    // (error 14 becomes kErrFile).
    void priCopyDataStatus();
    // The stage-2 exit of the request's type: 22 for type 7, 23 for 10,
    // else 13.
    ProcessState priStage2Exit() const;
    // The capture "ISO"; 100 when it is missing, empty, 0 or less.
    int priCaptureISO(bool warnWhenMissing) const;

    // --- Stages and tables (IPManager2Stages.cpp) ---
    void priStage1Process();
    void priWaitStage1Process();
    void priStage2Process();
    void priWaitStage2Process();
    void priStage3Process();
    void priWaitStage3Process();
    void priMakeToneLUT();
    void priWaitMakeToneLUT();
    void priMakeRetinexLUT();
    void priMakeGammaLUT();
    // A one-table block made at once in this thread: found valid, or filled
    // by `fill` under the block's lock; then state `next`.
    void priMakeTable(FICacheObject*& held, const FUnicodeStr& label, const char* memoryText, const char* waitText,
                      ProcessState next, const std::function<void(FIPMCommon::LUTBlock*)>& fill);
    void priStage4Process();
    void priWaitStage4Process();
    // Holds in `held` the image block under `label` with a pixmap of `type`,
    // `cols` x `rows`: the block held already when it still carries the
    // label, else one found or made. A block of another header becomes
    // anonymous and a new one is made. Null when none can be had.
    static FICacheObject* priImageBlock(FICacheObject*& held, const FUnicodeStr& label, FPixmap::Type type,
                                        unsigned cols, unsigned rows);
    FICacheObject* priLUTBlock(FICacheObject*& held, const FUnicodeStr& label, bool colour);
    // Tries the lock of a stage's main block (time-out 0); on success the
    // manager holds it with the stage's result blocks (main first).
    bool priTryLock(FICacheObject* main, FICacheObject* second = nullptr, FICacheObject* third = nullptr);
    bool priTryLockTable(FICacheObject* table);
    // Frees the held lock; with `discardUnfinished` the locked stage's blocks
    // that are not valid become anonymous with priority 0.
    void priUnlock(bool discardUnfinished = false);
    // The engine request's progress into the request, the caller's cancel
    // flag onto the engine request; the engine request's state.
    FAsync::State priPollEngine(ProcessState from, ProcessState to);
    // Copies the ended engine request's status into the request, which ends
    // it, and deletes the engine request unless `keep`.
    void priEndWithEngineStatus(bool keep = false);
    // Hands the request, with the main block's resume record, to the engine.
    void priSubmit(FIPERequest* request, FICacheObject* main);
    // Stage 2, step 1: the held stage-1 block, locked and checked, becomes
    // the stage-2 block (false: the step waits or returned to set-up).
    bool priRelabelStage1();
    // Whether a stage-2 result of the request's labels is in the cache: being
    // made by another manager (its lock is held), complete (valid, with its
    // two partner blocks), or neither; a block that is neither becomes
    // anonymous when asked.
    enum class Stage2Elsewhere
    {
        kNone,
        kBusy,
        kComplete,
    };
    Stage2Elsewhere priStage2Elsewhere(bool discardIncomplete);
    // The stage-1 levels a valid stage-1 block carries.
    void priTakeStage1Levels(FICacheObject* object);
    void priStoreStage1Levels(FICacheObject* object);
    // Releases the raw and dark images once stage 1, their last reader, is
    // done with them; a finished stage 1 of a development for a save (one
    // that names an output file) also gives their cache entries up, so that
    // their memory goes at once.
    void priReleaseStage1Sources(bool finished);

    // --- Results (IPManager2Complete.cpp) ---
    void priPackageFinal();
    void priCompleteAutoAdjust();
    void priCompleteGrayBalance();
    void priCompleteGetIlluminants();
    void priCompleteGetColorModeList();

    // Resets the data request for a new question, ending one still in
    // flight first (a handle it still holds is released).
    void priStartDataRequest(FDataRequest::Kind kind, const FUnicodeStr& url);
    // Runs the retriever's Idle until the data request's state leaves 1.
    void priRunDataRequestToEnd();
    // Asks the retriever about `url` with the list (to fill, or the settings
    // to write) and runs the question to its end; the final state.
    FAsync::State priAskRetriever(FDataRequest::Kind kind, uint32_t question, const FUnicodeStr& url,
                                  FPropList* list);
    // The file's unique identifier ("NO-UNIQUEID" when the file has none);
    // on failure the data request's status is copied into `r`.
    bool priGetFilesUniqueID(FIPManagerRequest* r, FUnicodeStr& id);
    // Holds the file's capture properties, from the cache or read and cached
    // (m_pPropertiesObj, m_pCaptureProps); on failure `r` says why.
    bool priGetCaptureProps(FIPManagerRequest* r);

    FIPManager* m_pSaveManager;
    FIPManager* m_pPreviewManager;
    FIPManagerPrivate* m_pPrivate;
    FHiResTimer m_Timer;
    FHiResTimer::Clock m_SliceClock;
    FIPManagerRequest* m_pCurrentRequest;   // the developing request, or null
    FIPManagerRequest* m_pSaveRequest;      // the caller's save request in flight
    FIPManagerRequest* m_pPreviewRequest;   // the caller's preview request in flight
    FICache* m_pCache;
    FIDataRetriever* m_pDataRetriever;
    FIIPEngine2* m_pIPEngine;
    FDataRequest m_DataRequest;             // the one retriever request, reused
    FIPERequest* m_pIPEngineReq;            // the running stage's engine request; owned
    ProcessState m_eProcessState;
    ProcessState m_eNextState;              // the state after loading the calibration data
    ProcessState m_eStartState;             // the base of the progress figure
    int32_t m_iRawIndex;
    int32_t m_iDarkIndex;
    int32_t m_iDarkSubIndex;
    FIDataObject* m_pRawImageObj;
    FIDataObject* m_pDarkImageObj;
    FIDataObject* m_pCamfileObj;
    std::vector<unsigned char> m_ExternalCamfile;
    FICacheObject* m_pStage1OutImageObj;
    FICacheObject* m_pStage2OutImageObj;
    FICacheObject* m_pStage2OutRefK7ImageObj;
    FICacheObject* m_pStage2OutRtnxImageObj;
    FICacheObject* m_pStage3OutImageObj;
    FICacheObject* m_pStage3OutLImageObj;
    FICacheObject* m_pStage3OutRtnxImageObj;
    FICacheObject* m_pStage4OutImageObj;
    FICacheObject* m_pToneLUTObj;
    FICacheObject* m_pGammaLUTObj;
    FICacheObject* m_pRtnxLUTObj;
    FICacheObject* m_pPropertiesObj;
    FPropList* m_pCaptureProps;             // held by m_pPropertiesObj
    // The cache labels of the current request, each with the one this
    // manager used for the same result last time.
    FUnicodeStr m_usStage1OutLabel, m_usStage1OutLabelPrev;
    FUnicodeStr m_usStage2OutLabel, m_usStage2OutLabelPrev;
    FUnicodeStr m_usStage2OutRtnxLabel, m_usStage2OutRtnxLabelPrev;
    FUnicodeStr m_usStage2OutRefK7Label, m_usStage2OutRefK7LabelPrev;
    FUnicodeStr m_usStage3OutLabel, m_usStage3OutLabelPrev;
    FUnicodeStr m_usStage3OutLLabel, m_usStage3OutLLabelPrev;
    FUnicodeStr m_usStage3OutRtnxLabel, m_usStage3OutRtnxLabelPrev;
    FUnicodeStr m_usStage4OutLabel, m_usStage4OutLabelPrev;
    FUnicodeStr m_usToneLUTLabel, m_usToneLUTLabelPrev;
    FUnicodeStr m_usGammaLUTLabel, m_usGammaLUTLabelPrev;
    FUnicodeStr m_usRtnxLUTLabel, m_usRtnxLUTLabelPrev;
    FCamdata* m_pCambData;                  // the parsed calibration block; owned
    FColorInt m_iStage1SaturationLevel;
    FColorInt m_iStage1DarkShieldLevel;
    // The blocks of the stage whose main block's lock this manager holds
    // (main first), from the stage step to its wait step.
    FICacheObject* m_pLockedBlocks[3];
    bool m_bLockedTable;                    // the locked block is a table block
    // A developing request ended by an exception while its engine request
    // was still running: the clean-up waits for the engine, and until then
    // every request is refused as busy.
    bool m_bCleanupPending;
};
