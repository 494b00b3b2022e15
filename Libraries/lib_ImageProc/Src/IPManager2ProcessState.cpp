// The development state machine: the step of each state, the set-up with its
// labels and probes, and the loading of the images and the calibration data.
#include "IPManager2.h"

#include "EngineUtil.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FFileSpace.h"
#include "FICache.h"
#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIDataRetriever.h"
#include "FIFile.h"
#include "FIPMCommon.h"
#include "FIPManagerRequest.h"
#include "FLoadRequest.h"
#include "FMutex.h"
#include "FPropList.h"
#include "FString.h"
#include "FToneCurveSettings.h"
#include "HandleGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
using EngineUtil::FiniteOrZero;
using EngineUtil::NoiseSetting;
using EngineUtil::PropInt;
using EngineUtil::PropText;
using EngineUtil::Release;
using FIPMCommon::IsImageValid;

void Append(FUnicodeStr& label, const FString& text)
{
    label += static_cast<const char*>(text);
}

// The fill-light strength as the gain table uses it.
double FillLight(double value)
{
    // Requests for 3.5 and for 2 get the same label this way and share one cached table; a value
    // that is not finite counts as 0.
    return std::isfinite(value) ? std::clamp(value, -2.0, 2.0) : 0.0;
}

// The largest accepted width or height, itself included; the smallest is 1.
constexpr int32_t kMaxOutputSide = 32767;
// Colour spaces from 0 up to and including this number are accepted.
constexpr int32_t kLastColorSpace = 12;
// Side of the nominal output that set-up gives a gray balance request.
constexpr int32_t kGrayBalanceSide = 100;
}  // namespace

// Share of the whole work that is done at each state, indexed by the state's value. A state added
// or moved in the enumeration needs the same change here, or priSetProgress reads the wrong
// figure.
const double IPManager2::gStateProgress[27] = {
    0.0,  0.0,  0.0,   0.0,   0.0,   0.1,  0.1,  0.19, 0.19, 0.2, 0.2, 0.25, 0.25, 0.8,
    0.8, 0.825, 0.825, 0.838, 0.838, 0.85, 0.85, 0.9,  1.0,  1.0, 1.0, 1.0,  1.0,
};

// Runs one step of the current state per call. A step moves the machine on by setting
// m_eProcessState itself; the loading steps that wait leave it unchanged while their data is under
// way, so the next call looks again. Success, failure and cancellation are reported through the
// request's m_Async, not through a return value.
void IPManager2::priProcessState()
{
    switch (m_eProcessState)
    {
    case kSetup:
        priSetup();
        break;
    case kFindImages:
        priFindImages();
        break;
    case kLoadRaw:
        priLoadRaw();
        break;
    case kWaitRaw:
        priWaitRaw();
        break;
    case kLoadDark:
        priLoadDark();
        break;
    case kWaitDark:
        priWaitDark();
        break;
    case kLoadCamfile:
        priLoadCamfile();
        break;
    case kWaitCamfile:
        priWaitCamfile();
        break;
    case kStage1:
        priStage1Process();
        break;
    case kWaitStage1:
        priWaitStage1Process();
        break;
    case kStage2:
        priStage2Process();
        break;
    case kWaitStage2:
        priWaitStage2Process();
        break;
    case kStage3:
        priStage3Process();
        break;
    case kWaitStage3:
        priWaitStage3Process();
        break;
    case kMakeToneLUT:
        priMakeToneLUT();
        break;
    case kWaitToneLUT:
        priWaitMakeToneLUT();
        break;
    case kMakeRetinexLUT:
        priMakeRetinexLUT();
        break;
    case kMakeGammaLUT:
        priMakeGammaLUT();
        break;
    case kStage4:
        priStage4Process();
        break;
    case kWaitStage4:
        priWaitStage4Process();
        break;
    case kPackageFinal:
        priPackageFinal();
        break;
    case kCompleteAutoAdjust:
        priCompleteAutoAdjust();
        break;
    case kCompleteGrayBalance:
        priCompleteGrayBalance();
        break;
    case kCompleteGetIlluminants:
        priCompleteGetIlluminants();
        break;
    case kCompleteGetColorModeList:
        priCompleteGetColorModeList();
        break;
    // Idle has no step of its own, so arriving here is a programming error.
    case kIdle:
    default:
        FASSERT(0);
    }
}

// --- Set-up ----------------------------------------------------------------------

void IPManager2::priSetup()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (!priCheckDevelopSettings())
        return;
    FUnicodeStr id;
    if (!priGetFilesUniqueID(r, id))
        return;
    priCleanup();

    // Crop and output are given the same size, so the request does not count as partial below. The
    // values reach the stage-3 and stage-4 labels, which this type does not look up.
    if (r->m_eType == FIPManagerRequest::kRequestGrayBalance)
    {
        r->m_OutputSize = FSize{kGrayBalanceSide, kGrayBalanceSide};
        r->m_CropRect = FRect{0, 0, kGrayBalanceSide, kGrayBalanceSide};
    }
    // The two lists need calibration data but no image. They skip the labels and the cache and go
    // to their completion step through m_eNextState.
    if (r->m_eType == FIPManagerRequest::kRequestIlluminants || r->m_eType == FIPManagerRequest::kRequestColorModes)
    {
        m_eProcessState = kLoadCamfile;
        m_eStartState = kLoadCamfile;
        m_eNextState = r->m_eType == FIPManagerRequest::kRequestIlluminants ? kCompleteGetIlluminants
                                                                            : kCompleteGetColorModeList;
        return;
    }
    // A crop smaller than the output on either side is partial: 800 columns of an output of 1000,
    // for example. Its stage-3 and stage-4 results get priority 0 in the cache.
    const bool partial = r->m_CropRect.right - r->m_CropRect.left < r->m_OutputSize.m_h ||
                         r->m_CropRect.bottom - r->m_CropRect.top < r->m_OutputSize.m_v;
    if (!priGetCaptureProps(r))
        return;

    // -1 stands for "not found". The indices steer the loading steps, so those of the previous
    // request must not survive.
    m_iRawIndex = -1;
    m_iDarkIndex = -1;
    m_iDarkSubIndex = -1;
    m_iStage1SaturationLevel = FColorInt{};
    m_iStage1DarkShieldLevel = FColorInt{};
    priBuildLabels(id);
    // This is the way onward after a full load. It has to be set before priProbeResults, which
    // replaces it when a cached result allows a later start.
    m_eNextState = kStage1;
    priCheckPriorityDrop(partial);
    priProbeResults(partial);
}

// Checks development requests and lets the other types pass. The first fault found is the one
// reported; the request has then already failed, and the caller just has to return.
bool IPManager2::priCheckDevelopSettings()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (r->m_eType != FIPManagerRequest::kRequestDevelop)
        return true;
    const char* fault = nullptr;
    // The format test relies on kDisplay being the lowest and kRGB48 the highest value of the
    // enumeration.
    if (r->m_ColorSpace < 0 || r->m_ColorSpace > kLastColorSpace)
        fault = kColorSpaceText;
    else if (r->m_eOutputFormat < FIPManagerRequest::kDisplay || r->m_eOutputFormat > FIPManagerRequest::kRGB48)
        fault = kOutputFormatText;
    else if (r->m_OutputSize.m_h < 1 || r->m_OutputSize.m_h > kMaxOutputSide || r->m_OutputSize.m_v < 1 ||
             r->m_OutputSize.m_v > kMaxOutputSide)
        fault = kOutputSizeText;
    if (fault == nullptr)
        return true;
    r->m_Async.Fail(FAsync::kErrInvalidParameters, fault);
    return false;
}

// The result is always positive: a missing, empty, zero or negative value becomes 100. The warning
// is for a missing or empty one, and building the labels suppresses it.
int IPManager2::priCaptureISO(bool warnWhenMissing) const
{
    bool found = false;
    const FUnicodeStr& text = m_pCaptureProps->GetStrPropValue(FUnicodeStr("ISO"), FUnicodeStr(), &found);
    if (!found || text.IsEmpty())
    {
        if (warnWhenMissing)
            FDebugPrintf("%s", kISOMissingText);
        return 100;
    }
    const auto iso = static_cast<int32_t>(m_pCaptureProps->GetIntPropValue(FUnicodeStr("ISO"), 100));
    return iso <= 0 ? 100 : iso;
}

// Builds the cache keys of all results. A key must hold every setting its result depends on,
// otherwise a changed request is answered with an old result. The settings accumulate from p2 over
// p3 to p4, so a new exposure changes the tone table and stage 4 while the cached stages 1 to 3
// still match.
void IPManager2::priBuildLabels(const FUnicodeStr& id)
{
    const FIPManagerRequest& r = *m_pCurrentRequest;
    const FUnicodeStr wb = PropText(m_pCaptureProps, "WB_DESC");
    const FUnicodeStr cm = PropText(m_pCaptureProps, "CM_DESC");
    const FUnicodeStr model = PropText(m_pCaptureProps, "CAMMODEL");
    const int rotation = PropInt(m_pCaptureProps, "ROTATION");
    const int iso = priCaptureISO(false);
    const int flags = static_cast<int>(r.m_uiPipeFlags);

    FUnicodeStr b(r.m_usURL);
    b += "-";
    b += id;
    FUnicodeStr bs(b);
    // An external calibration file becomes part of the base, which keeps results of the same image
    // under different calibrations apart.
    if (!r.m_usCamfileURL.IsEmpty())
    {
        bs += "-";
        bs += r.m_usCamfileURL;
    }

    // The settings of stage 2: the file's white balance and colour mode, the
    // noise settings and a white-balance override of the request.
    FUnicodeStr p2(wb);
    p2 += cm;
    p2 += "-";
    Append(p2, FString(",%g", NoiseSetting(r.m_fChromaNoise)));
    Append(p2, FString(",%g", NoiseSetting(r.m_fLumaNoise)));
    // Without an override nothing is added. A description or a green gain above 0 counts as one;
    // the red and blue gains alone do not.
    if (!r.m_usWBDesc.IsEmpty() || r.m_cfWBGains.G > 0.0)
    {
        p2 += ",WB=";
        p2 += r.m_usWBDesc;
        Append(p2, FString(",%g,%g,%g", r.m_cfWBGains.R, r.m_cfWBGains.G, r.m_cfWBGains.B));
    }
    // Crop, output size and rotation enter from stage 3 on, so stage 2 is reused when just these
    // change. A full 800x600 crop without rotation adds ",0x0,800x600,800x600,0".
    FUnicodeStr p3(p2);
    Append(p3, FString(",%dx%d,%dx%d,%dx%d,%d", r.m_CropRect.left, r.m_CropRect.top, r.m_CropRect.right,
                       r.m_CropRect.bottom, r.m_OutputSize.m_h, r.m_OutputSize.m_v, rotation));

    // The tone settings as the tone curve uses them.
    const FToneCurveSettings tone = FToneCurveSettings::Sanitize(r.m_fExposure, r.m_fBlackness, r.m_fContrast, 0.0,
                                                                 r.m_fHighlight, r.m_cfColorAdjust);
    // With the sanitised values, settings that come out the same for the curve share one table.
    FUnicodeStr t;
    Append(t, FString(",%g,%g,%g,%g,%g,%g,%g,%d", tone.m_fShadow, tone.m_fContrast, tone.m_fExposure,
                      tone.m_fHighlight, tone.m_cfColorGain.R, tone.m_cfColorGain.G, tone.m_cfColorGain.B, iso));
    t += cm;
    t += model;
    Append(t, FString("-PipeFlags-%d-", flags));
    const FString g(",%d,%d", static_cast<int>(r.m_ColorSpace), static_cast<int>(r.m_eOutputFormat));
    FUnicodeStr rt;
    Append(rt, FString(",%g", FillLight(r.m_fRetinex)));
    Append(rt, FString("-PipeFlags-%d-", flags));
    // Stage 4 takes in everything before it. Sharpness and saturation appear in this label alone,
    // so changing them leaves the tables and the earlier stages valid.
    FUnicodeStr p4(p3);
    p4 += t;
    Append(p4, g);
    p4 += rt;
    Append(p4, FString(",%g,%g", FiniteOrZero(r.m_fSharpness), FiniteOrZero(r.m_fSaturation)));

    auto label = [](const FUnicodeStr& base, const char* stage, const FUnicodeStr& settings) {
        FUnicodeStr text(base);
        text += stage;
        text += settings;
        return text;
    };
    m_usStage1OutLabel = label(bs, "-Stage1Out", FUnicodeStr());
    m_usStage2OutLabel = label(bs, "-Stage2Out-", p2);
    m_usStage2OutRtnxLabel = label(bs, "-Stage2RtnxOut-", p2);
    m_usStage2OutRefK7Label = label(bs, "-Stage2RefK7Out-", p2);
    m_usStage3OutLabel = label(bs, "-Stage3-", p3);
    m_usStage3OutLLabel = label(bs, "-Stage3L-", p3);
    m_usStage3OutRtnxLabel = label(bs, "-Stage3Rtnx-", p3);
    // The three tables have an empty base: no file is named, so images with the same settings
    // share them.
    m_usToneLUTLabel = label(FUnicodeStr(), "ToneLUT-", t);
    // Colour space 3 with output format 1 gives "GammaLUT-,3,1".
    m_usGammaLUTLabel = label(FUnicodeStr(), "GammaLUT-", FUnicodeStr(static_cast<const char*>(g)));
    m_usRtnxLUTLabel = label(FUnicodeStr(), "RtnxLUT-", rt);
    m_usStage4OutLabel = label(bs, "-Stage4-", p4);
}

// Lowers the cache priority of results that the previous request used and this one does not, then
// remembers the new labels for the next comparison. A label that has not changed keeps its
// priority.
void IPManager2::priCheckPriorityDrop(bool partial)
{
    auto drop = [this](const FUnicodeStr& label, FUnicodeStr& previous, unsigned priority) {
        if (label == previous)
            return;
        // A size of 0 makes Alloc a mere lookup, and the old result may be gone already. A hit
        // comes with a reference that has to be given back.
        if (!previous.IsEmpty())
            if (FICacheObject* old = m_pCache->Alloc(previous.GetUnicodeString(), 0))
            {
                old->SetPriority(priority);
                old->RemoveRef();
            }
        previous = label;
    };
    drop(m_usStage2OutLabel, m_usStage2OutLabelPrev, kStage2PriorityDropped);
    drop(m_usStage2OutRtnxLabel, m_usStage2OutRtnxLabelPrev, kStage2PriorityDropped);
    drop(m_usStage2OutRefK7Label, m_usStage2OutRefK7LabelPrev, kStage2PriorityDropped);
    drop(m_usStage1OutLabel, m_usStage1OutLabelPrev, 0);
    // Types 7 and 10 end after stage 2: they leave the later results alone.
    const FIPManagerRequest::RequestType type = m_pCurrentRequest->m_eType;
    if (type == FIPManagerRequest::kRequestAutoSettings || type == FIPManagerRequest::kRequestGrayBalance)
        return;
    // These labels are compared by requests that go beyond stage 2. The previous label stays in
    // place through an automatic-settings or gray balance request, so the next development still
    // compares with the last one.
    drop(m_usStage4OutLabel, m_usStage4OutLabelPrev, partial ? 0 : kStage4PriorityDropped);
    drop(m_usStage3OutLabel, m_usStage3OutLabelPrev, partial ? 0 : kStage3PriorityDropped);
    drop(m_usStage3OutLLabel, m_usStage3OutLLabelPrev, partial ? 0 : kStage3PriorityDropped);
    drop(m_usStage3OutRtnxLabel, m_usStage3OutRtnxLabelPrev, partial ? 0 : kStage3PriorityDropped);
    drop(m_usToneLUTLabel, m_usToneLUTLabelPrev, kTablePriorityDropped);
    drop(m_usGammaLUTLabel, m_usGammaLUTLabelPrev, kTablePriorityDropped);
    drop(m_usRtnxLUTLabel, m_usRtnxLUTLabelPrev, kTablePriorityDropped);
}

// Searches backwards from the finished image and starts the request at the latest result that is
// usable. Objects found stay in their members for the steps that follow. m_eStartState records the
// entry point, from which priSetProgress measures.
void IPManager2::priProbeResults(bool partial)
{
    auto find = [this](const FUnicodeStr& label) { return m_pCache->Alloc(label.GetUnicodeString(), 0); };
    const FIPManagerRequest::RequestType type = m_pCurrentRequest->m_eType;
    // Types 7 and 10 end after stage 2; a stage-3 or stage-4 result of the
    // same labels must not answer them.
    if (type != FIPManagerRequest::kRequestAutoSettings && type != FIPManagerRequest::kRequestGrayBalance)
    {
        if ((m_pStage4OutImageObj = find(m_usStage4OutLabel)) != nullptr)
        {
            m_pStage4OutImageObj->SetPriority(partial ? 0 : kStage4Priority);
            // A block that is present but not valid stays in its member, and the search goes on
            // with stage 3.
            if (IsImageValid(m_pStage4OutImageObj))
            {
                m_eProcessState = m_eStartState = kPackageFinal;
                return;
            }
        }
        m_pStage3OutImageObj = find(m_usStage3OutLabel);
        m_pStage3OutLImageObj = find(m_usStage3OutLLabel);
        m_pStage3OutRtnxImageObj = find(m_usStage3OutRtnxLabel);
        // The three results of stage 3 are usable only as a set; if one has left the cache, the
        // search goes on with stage 2.
        if (m_pStage3OutImageObj != nullptr && m_pStage3OutLImageObj != nullptr && m_pStage3OutRtnxImageObj != nullptr)
        {
            for (FICacheObject* object : {m_pStage3OutImageObj, m_pStage3OutLImageObj, m_pStage3OutRtnxImageObj})
                object->SetPriority(partial ? 0 : kStage3Priority);
            if (IsImageValid(m_pStage3OutImageObj))
            {
                // The images need not be loaded, but the calibration data is still fetched before
                // the tone table is made.
                m_eProcessState = m_eStartState = kLoadCamfile;
                m_eNextState = kMakeToneLUT;
                return;
            }
        }
    }

    if ((m_pStage2OutImageObj = find(m_usStage2OutLabel)) != nullptr)
    {
        m_pStage2OutRtnxImageObj = find(m_usStage2OutRtnxLabel);
        m_pStage2OutRefK7ImageObj = find(m_usStage2OutRefK7Label);
        if (m_pStage2OutRtnxImageObj != nullptr && m_pStage2OutRefK7ImageObj != nullptr)
        {
            for (FICacheObject* object : {m_pStage2OutImageObj, m_pStage2OutRtnxImageObj, m_pStage2OutRefK7ImageObj})
                object->SetPriority(kStage2Priority);
            m_eProcessState = kLoadCamfile;
            // A valid image goes to whatever follows stage 2 for this type. One that is not valid
            // yet enters at kStage2 with its three blocks already in hand.
            m_eNextState = m_eStartState = IsImageValid(m_pStage2OutImageObj) ? priStage2Exit() : kStage2;
            return;
        }
        // Another manager's stage 2 that has just taken its block has not
        // made the other two yet: its result is waited for, not made again.
        FMutex* lock = m_pStage2OutImageObj->GetSize() >= sizeof(FIPMCommon::ImageBlock)
                           ? FIPMCommon::GetImageBlock(m_pStage2OutImageObj)->m_pLock
                           : nullptr;
        // A block too small for the header, or one without a lock, cannot show that someone is
        // working on it and is given up below.
        if (lock != nullptr)
        {
            // A timeout of 0 makes this a test, not a wait: failure means that the lock is held
            // and the result is being made. On success the lock is released at once, since nothing
            // is done under it.
            if (!lock->Lock(0))
            {
                m_pStage2OutImageObj->SetPriority(kStage2Priority);
                m_eProcessState = kLoadCamfile;
                m_eNextState = m_eStartState = kStage2;
                return;
            }
            lock->Unlock();
        }
        // Nobody is at work on this block and its companions are incomplete, so it is let go and
        // the search falls back to stage 1.
        Release(m_pStage2OutImageObj);
    }

    if ((m_pStage1OutImageObj = find(m_usStage1OutLabel)) != nullptr)
    {
        m_pStage1OutImageObj->SetPriority(kStage1Priority);
        if (IsImageValid(m_pStage1OutImageObj))
        {
            // Set-up has cleared the two levels, and stage 1 will not run to set them, so they
            // come from the cached block.
            priTakeStage1Levels(m_pStage1OutImageObj);
            m_eProcessState = kLoadCamfile;
            m_eNextState = m_eStartState = kStage2;
            return;
        }
    }
    // Nothing usable is cached. m_eNextState still holds kStage1 from set-up, so the full sequence
    // runs.
    m_eProcessState = m_eStartState = kFindImages;
}

// Automatic settings and gray balance are answered from the stage-2 image and end there; the other
// types continue with stage 3.
IPManager2::ProcessState IPManager2::priStage2Exit() const
{
    switch (m_pCurrentRequest->m_eType)
    {
    case FIPManagerRequest::kRequestAutoSettings:
        return kCompleteAutoAdjust;
    case FIPManagerRequest::kRequestGrayBalance:
        return kCompleteGrayBalance;
    default:
        return kStage3;
    }
}

// --- Finding and loading ---------------------------------------------------------

bool IPManager2::priCancelled()
{
    // Returning true means that the request has already been marked as cancelled; the calling step
    // must return without starting a load or changing the state.
    if (!m_pCurrentRequest->m_Async.m_bCancel.load())
        return false;
    m_pCurrentRequest->m_Async.m_eState.store(FAsync::kStateCancelled);
    return true;
}

// All loads share the one m_DataRequest, and starting another while it is working would overwrite
// it. The request then fails with the text of the step that asked.
bool IPManager2::priRetrieverFree(const char* busyText)
{
    if (m_DataRequest.m_Async.m_eState.load() != FAsync::kStateWorking)
        return true;
    m_pCurrentRequest->m_Async.Fail(FAsync::kErrInternalError, busyText);
    return false;
}

// Interpolates between the figures of two states and rescales the result so that the start state
// counts as 0 and the end as 1. Starting at 0.2, halfway from 0.25 to 0.8 gives (0.525 - 0.2) /
// 0.8, about 0.41. A fraction that is not finite counts as 0.
void IPManager2::priSetProgress(ProcessState from, ProcessState to, double fraction)
{
    const double start = gStateProgress[m_eStartState];
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    // A request that starts where the figure is already complete (a cached
    // stage-2 result for type 7 or 10) reports the sub-request's fraction.
    const double progress =
        start >= 1.0 ? f : ((1.0 - f) * gStateProgress[from] + f * gStateProgress[to] - start) / (1.0 - start);
    m_pCurrentRequest->m_Async.m_fProgress.store(progress);
}

void IPManager2::priCopyDataStatus()
{
    FAsync& status = m_pCurrentRequest->m_Async;
    status = m_DataRequest.m_Async;
    // An internal error of the sub-request reaches the caller as a file error.
    if (status.m_eError.load() == FAsync::kErrInternalError)
        status.m_eError.store(FAsync::kErrFile);
}

// Asks for the number of images and then for the kind of each. These queries run to their end
// within this call, so the step has no waiting state, unlike the loads that follow.
void IPManager2::priFindImages()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (!priRetrieverFree(kFindImagesBusyText))
        return;
    if (priAskRetriever(FDataRequest::kInfo, FDataRequest::kInfoImageCount, r->m_usURL, nullptr) !=
        FAsync::kStateDone)
    {
        r->m_Async = m_DataRequest.m_Async;
        return;
    }
    // The count is copied out because the loop reuses the same field for the index.
    const uint32_t count = m_DataRequest.m_uiParam;
    // Runs from the last image to the first, so the lowest index of a kind wins: raw frames at 2
    // and 0 leave m_iRawIndex at 0. With a count of 0 the body is skipped.
    for (uint32_t index = count; index-- > 0;)
    {
        priStartDataRequest(FDataRequest::kInfo, r->m_usURL);
        m_DataRequest.m_uiSubKind = FDataRequest::kInfoImage;
        m_DataRequest.m_uiParam = index;
        m_pDataRetriever->Request(&m_DataRequest);
        priRunDataRequestToEnd();
        if (m_DataRequest.m_Async.m_eState.load() != FAsync::kStateDone)
        {
            r->m_Async = m_DataRequest.m_Async;
            return;
        }
        switch (m_DataRequest.m_uiResult2)
        {
        case FLoadRequest::kImageRaw:
            m_iRawIndex = static_cast<int32_t>(index);
            break;
        case FLoadRequest::kImageDark:
            m_iDarkIndex = static_cast<int32_t>(index);
            break;
        case FLoadRequest::kImageDarkSubtracted:
            m_iDarkSubIndex = static_cast<int32_t>(index);
            break;
        default:
            break;
        }
    }
    // One dark-subtracted frame is enough; otherwise both a raw and a dark frame are needed. The
    // message names the frames that were not found.
    if (m_iDarkSubIndex == -1 && (m_iRawIndex == -1 || m_iDarkIndex == -1))
    {
        FUnicodeStr text(kNoImagesText);
        text += "dark subtracted frame ";
        if (m_iDarkIndex == -1)
            text += "dark frame ";
        if (m_iRawIndex == -1)
            text += "raw frame";
        r->m_Async.Fail(FAsync::kErrDataNotAvailable, text);
        return;
    }
    m_eProcessState = kLoadRaw;
}

// Starts the load and leaves the polling to kWaitRaw. A dark-subtracted frame is preferred, even
// when raw and dark frames exist too.
void IPManager2::priLoadRaw()
{
    if (priCancelled() || !priRetrieverFree(kLoadRawBusyText))
        return;
    const bool darkSubtracted = m_iDarkSubIndex != -1;
    FDebugPrintf("Loading %s...\n", darkSubtracted ? "darksub" : "raw");
    priStartDataRequest(FDataRequest::kData, m_pCurrentRequest->m_usURL);
    m_DataRequest.m_uiSubKind = FDataRequest::kDataImage;
    m_DataRequest.m_uiParam = static_cast<uint32_t>(darkSubtracted ? m_iDarkSubIndex : m_iRawIndex);
    m_pDataRetriever->Request(&m_DataRequest);
    m_eProcessState = kWaitRaw;
}

// Shared by the waiting steps. False means either that the data is still under way or that the
// load failed; the caller leaves the state alone in both cases, as a failure is already in the
// request's status.
bool IPManager2::priTakeData(ProcessState from, ProcessState to, FIDataObject*& into)
{
    priSetProgress(from, to, m_DataRequest.m_Async.m_fProgress.load());
    const FAsync::State state = m_DataRequest.m_Async.m_eState.load();
    if (state == FAsync::kStateWorking)
        return false;
    if (state != FAsync::kStateDone)
    {
        priCopyDataStatus();
        return false;
    }
    // An object kept from before is released, then the new one changes hands. Clearing the pointer
    // in the data request leaves the member as the single owner.
    Release(into);
    into = m_DataRequest.m_pDataObject;
    m_DataRequest.m_pDataObject = nullptr;
    return true;
}

void IPManager2::priWaitRaw()
{
    // A dark-subtracted frame needs no separate dark frame, so that load is skipped.
    const ProcessState next = m_iDarkSubIndex != -1 ? kLoadCamfile : kLoadDark;
    if (priTakeData(kWaitRaw, next, m_pRawImageObj))
        m_eProcessState = next;
}

// Reached only without a dark-subtracted frame; priFindImages has then made sure that m_iDarkIndex
// is a real index.
void IPManager2::priLoadDark()
{
    if (priCancelled() || !priRetrieverFree(kLoadDarkBusyText))
        return;
    FDebugPrintf("Loading dark...\n");
    priStartDataRequest(FDataRequest::kData, m_pCurrentRequest->m_usURL);
    m_DataRequest.m_uiSubKind = FDataRequest::kDataImage;
    m_DataRequest.m_uiParam = static_cast<uint32_t>(m_iDarkIndex);
    m_pDataRetriever->Request(&m_DataRequest);
    m_eProcessState = kWaitDark;
}

void IPManager2::priWaitDark()
{
    if (priTakeData(kWaitDark, kLoadCamfile, m_pDarkImageObj))
        m_eProcessState = kLoadCamfile;
}

// Takes the calibration data from one of two places. Without an external file it is requested from
// the image file and arrives in kWaitCamfile; an external file is read within this call, which
// goes straight to m_eNextState.
void IPManager2::priLoadCamfile()
{
    FIPManagerRequest* r = m_pCurrentRequest;
    if (priCancelled())
        return;
    if (r->m_usCamfileURL.IsEmpty())
    {
        if (!priRetrieverFree(kLoadCamfileBusyText))
            return;
        priStartDataRequest(FDataRequest::kData, r->m_usURL);
        m_DataRequest.m_uiSubKind = FDataRequest::kDataCodedCalibration;
        m_pDataRetriever->Request(&m_DataRequest);
        m_eProcessState = kWaitCamfile;
        return;
    }

    // An external calibration file, read whole into a buffer of our own.
    HandleGuard<FIFile> file(FFileSpace::CreateFileHandle(r->m_usCamfileURL.GetUnicodeString(), FIFile::kOpenRead));
    if (file.Get() == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrFileNotFound, kCamfileNotFoundText);
        return;
    }
    const uint64_t size = file->GetFileSize();
    // The size is checked before the buffer is made, so an oversized file costs no memory.
    if (size > kMaxCamfileSize)
    {
        r->m_Async.Fail(FAsync::kErrFileReadError, kCamfileTooLargeText);
        return;
    }
    m_ExternalCamfile.assign(static_cast<std::size_t>(size), 0);
    file->Read(m_ExternalCamfile.data(), size);
    // This buffer belongs to the manager alone, so its byte order can be changed in place; that
    // has to happen before it is parsed.
    FCamdata::NormalizeByteOrder(m_ExternalCamfile.data(), m_ExternalCamfile.size());
    delete m_pCambData;
    // Cleared before the new object is built: if its construction throws, the member does not keep
    // a deleted pointer.
    m_pCambData = nullptr;
    m_pCambData = new FCamdata(static_cast<const void*>(m_ExternalCamfile.data()), m_ExternalCamfile.size());
    m_eProcessState = m_eNextState;
}

// The parsed data is built on the buffer of m_pCamfileObj, so that reference has to be held for as
// long as m_pCambData is in use.
void IPManager2::priWaitCamfile()
{
    if (!priTakeData(kWaitCamfile, m_eNextState, m_pCamfileObj))
        return;
    // The cached block is shared with other managers and already native: it
    // is parsed without being written.
    delete m_pCambData;
    m_pCambData = nullptr;
    m_pCambData = new FCamdata(static_cast<const void*>(m_pCamfileObj->GetCamfileBuffer()),
                               m_pCamfileObj->GetCamfileSize());
    m_eProcessState = m_eNextState;
}
