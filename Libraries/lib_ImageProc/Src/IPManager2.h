// IPManager2: the manager behind FIPManager::Create. It answers properties
// and settings-write requests inside Request, hands preview and save requests
// to a preview and a save manager that it makes on first use, and runs the
// developing requests (types 3, 7, 10, 11, 12) through its development state
// machine in slices of 10 ms. It owns one data retriever and one raw engine,
// and shares the process-wide cache.
//
// Threads: driven by one thread at a time (see FIPManager); no lock. The
// retriever and the engine run worker threads of their own, reached only
// through their Request and Idle.
#pragma once

#include "ColorTypes.h"
#include "FAsync.h"
#include "FDataRequest.h"
#include "FHiResTimer.h"
#include "FIPManager.h"
#include "FUnicodeStr.h"

#include <cstdint>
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
    // A slice of developing work lasts this long plus its last step.
    static constexpr double kSliceSeconds = 0.01;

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
    // Releases everything the last developing or properties request held.
    void priCleanup();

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
};
