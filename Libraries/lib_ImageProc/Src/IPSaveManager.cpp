/*
 * Saves a developed image as a TIFF or JPEG file in small steps that Idle drives. Request checks
 * the parameters and attaches the caller's request; the steps then create the file's writer, fetch
 * the source's properties, develop a thumbnail and develop the crop strip by strip. The owner does
 * the fetching and developing through one shared sub-request, so a step that asks for something is
 * followed by one that polls for its end. Finished strips go to a strip writer, which puts their
 * rows into the file while the next strip is developed. A step ends the save by changing the state
 * of the caller's request; priProcessIdle then detaches it and cleans up, and a file still
 * unfinished is deleted.
 */
#include "IPSaveManager.h"

#include "ConvertColorPixmap.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FFileSpace.h"
#include "FIPMImage.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FString.h"
#include "FTiffLineWriter.h"
#include "ICCProfiles.h"
#include "IPSaveStripWriter.h"
#include "RawFileSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
bool IsRunning(const FIPManagerRequest& r)
{
    return r.m_Async.m_eState.load() == FAsync::kStateWorking;
}

// Gives 0 for a format that cannot be saved; priInvalidParameters relies on that to refuse it, so
// the later calls for the writer get a real pixel type.
FPixmap::Type PixelTypeOfFormat(FIPManagerRequest::OutputFormat format)
{
    switch (format)
    {
    case FIPManagerRequest::kRGB24: return FPixelClass24RGB::Type();
    case FIPManagerRequest::kRGB48: return FPixelClass48RGB::Type();
    default: return 0;
    }
}
}  // namespace

IPSaveManager::IPSaveManager(FIPManager* owner)
    : m_pOwner(owner),
      m_eState(kIdle),
      m_pCallerRequest(nullptr),
      m_pWriter(nullptr),
      m_uiTotalRows(0),
      m_uiRowsWritten(0),
      m_pPropList(nullptr),
      m_uiMarginAbove(0),
      m_uiMarginBelow(0),
      m_uiStripRows(0),
      m_iSourceCols(0),
      m_iSourceRows(0)
{
}

// The request is marked cancelled after the cleanup, so whoever sees that state finds the writer
// gone and the deletion of the unfinished file already tried.
IPSaveManager::~IPSaveManager()
{
    FIPManagerRequest* attached = m_pCallerRequest;
    m_pCallerRequest = nullptr;
    m_eState = kIdle;
    priSaveCleanup();
    if (attached != nullptr)
        attached->m_Async.m_eState.store(FAsync::kStateCancelled);
}

bool IPSaveManager::IsBusy()
{
    return m_pCallerRequest != nullptr;
}

// A refused request is failed without being attached, so a save in progress goes on undisturbed.
// An accepted one gets its first slice here and may therefore have failed already when this
// returns.
void IPSaveManager::Request(FIPManagerRequest* r)
{
    if (r == nullptr)
        return;
    if (m_pCallerRequest != nullptr)
    {
        r->m_Async.Fail(FAsync::kErrBusy, kBusyText);
        return;
    }
    if (r->m_eType != FIPManagerRequest::kRequestSave)
    {
        r->m_Async.Fail(FAsync::kErrRequestNotSupported, kNotSaveText);
        return;
    }
    if (r->m_eOutputFormat == FIPManagerRequest::kDisplay)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kDisplayFormatText);
        return;
    }
    if (const char* text = priInvalidParameters(*r))
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, text);
        return;
    }
    // A missing profile is known now: refused before any file exists.
    unsigned int profileSize = 0;
    bool missing = false;
    // ProfileFor returns null in two cases: a JPEG in sRGB, which needs no profile, and a colour
    // space that has none. The second alone sets `missing`, and it is refused unless the request
    // allows a file without a profile.
    if (ProfileFor(r->m_eFileKind, r->m_ColorSpace, profileSize, missing) == nullptr && missing &&
        !r->m_bAllowNoProfile)
    {
        r->m_Async.Fail(FAsync::kErrMissingICCProfile, kMissingProfileText);
        return;
    }
    r->m_Async.m_eError.store(FAsync::kNoError);
    m_pCallerRequest = r;
    m_eState = kSetup;
    r->m_Async.m_eState.store(FAsync::kStateWorking);
    Idle();
}

// Returns the text of the first rule broken, or null when the request can be saved. The steps
// check none of this again.
const char* IPSaveManager::priInvalidParameters(const FIPManagerRequest& r)
{
    if (r.m_eFileKind != FIPManagerRequest::kFileKindTIFF && r.m_eFileKind != FIPManagerRequest::kFileKindJPEG)
        return kFileKindText;
    // TIFF takes both RGB formats, JPEG the 24-bit one alone.
    if (PixelTypeOfFormat(r.m_eOutputFormat) == 0 ||
        (r.m_eFileKind == FIPManagerRequest::kFileKindJPEG && r.m_eOutputFormat != FIPManagerRequest::kRGB24))
        return kOutputFormatText;
    if (r.m_ColorSpace < kColorSpaceIdentity || r.m_ColorSpace > kColorSpaceRIMMLinear)
        return kColorSpaceText;
    if (r.m_usOutputPath.IsEmpty())
        return kNoPathText;
    const FRect& crop = r.m_CropRect;
    // Right and bottom are exclusive: for an output of 3000 x 2000 the crop 0, 0, 3000, 2000
    // passes and a right edge of 3001 fails. An empty crop is refused, so there is at least one
    // row to write and the progress in priSaveWaitStrip never divides by 0.
    if (crop.left < 0 || crop.top < 0 || crop.right <= crop.left || crop.bottom <= crop.top ||
        crop.right > r.m_OutputSize.m_h || crop.bottom > r.m_OutputSize.m_v)
        return kCropText;
    return nullptr;
}

void IPSaveManager::Idle()
{
    if (m_pCallerRequest == nullptr)
        return;
    if (m_pCallerRequest->m_Async.m_eState.load() == FAsync::kStateCancelled && IsRunning(m_SubRequest))
        m_SubRequest.m_Async.m_bCancel.store(true);
    priProcessIdle();
}

// Runs steps until the request ends, the slice is used up or a step waits. The time is looked at
// between steps, so a long step is not cut short. Exceptions from the steps end here and become
// the request's error.
void IPSaveManager::priProcessIdle()
{
    FHiResTimer slice;
    slice.Start();
    // An attached request is never in kIdle at the loop's test, so the first step of a slice is
    // not mistaken for one that waits.
    SaveState previous = kIdle;
    try
    {
        while (m_pCallerRequest != nullptr)
        {
            if (slice.Elapsed() >= kSliceSeconds)
                break;
            // A step that left the state as it was waits for its sub-request.
            const SaveState state = m_eState;
            // `previous` is the state whose step ran last. When a strip is done, the slice runs
            // kWaitStrip, kRequestStrip and kWaitStrip again; if that last step finds the new
            // strip still in work, the state repeats and the loop ends. A waiting step is thus
            // polled once, not in a busy loop.
            if (state == previous)
                break;
            priProcessState(state);
            // The request has ended, either in the step just run or because the caller cancelled
            // it. The cleanup also runs after success; priSaveFinalize has cleared m_pWriter by
            // then, which is what keeps the finished file.
            if (m_pCallerRequest != nullptr && !IsRunning(*m_pCallerRequest))
            {
                m_pCallerRequest = nullptr;
                m_eState = kIdle;
                priSaveCleanup();
            }
            previous = state;
        }
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        // The output's write failed: the caller says why (a full disk, a
        // folder that refuses writing, a failing disk...).
        priEndAfterWriteFailure(e.GetErrno(), FUnicodeStr(e.Why()));
    }
    catch (...)
    {
        priEndAfterException(FAsync::kErrInternalError, FUnicodeStr(kExceptionText));
    }
}

void IPSaveManager::priEndAfterException(FAsync::ErrorCode error, const FUnicodeStr& text)
{
    // The unfinished file goes with the writer.
    m_eState = kIdle;
    if (m_pCallerRequest != nullptr)
    {
        m_pCallerRequest->m_Async.Fail(error, text);
        m_pCallerRequest = nullptr;
    }
    priSaveCleanup();
}

// Ends the save as priEndAfterException does, but FailWrite also hands the errno value to the
// caller's request.
void IPSaveManager::priEndAfterWriteFailure(int error, const FUnicodeStr& text)
{
    m_eState = kIdle;
    if (m_pCallerRequest != nullptr)
    {
        m_pCallerRequest->m_Async.FailWrite(error, text);
        m_pCallerRequest = nullptr;
    }
    priSaveCleanup();
}

void IPSaveManager::priProcessState(SaveState state)
{
    switch (state)
    {
    case kSetup: priSaveSetup(); break;
    case kRequestProperties: priSaveRequestProperties(); break;
    case kWaitProperties: priSaveWaitProperties(); break;
    case kCreateThumbnail: priSaveCreateThumbnail(); break;
    case kWaitThumbnail: priSaveWaitThumbnail(); break;
    case kRequestStrip: priSaveRequestStrip(); break;
    case kWaitStrip: priSaveWaitStrip(); break;
    case kFinalize: priSaveFinalize(); break;
    case kIdle: break;
    }
}

void IPSaveManager::priSaveSetup()
{
    const FIPManagerRequest& r = *m_pCallerRequest;
    m_uiTotalRows = static_cast<uint32_t>(r.m_CropRect.bottom - r.m_CropRect.top);
    m_uiRowsWritten = 0;
    // The path is copied because the cleanup may delete the file after the caller's request has
    // been detached.
    m_usOutputPath = r.m_usOutputPath;
    // A writer whose constructor fails may already have made the file: it
    // is deleted then, unless it was there before (and may not be ours).
    const bool existed = FFileSpace::Exists(m_usOutputPath.GetUnicodeString(), nullptr);
    // The hold covers the writer's whole life: it is taken before the file is created and given up
    // after the writer is deleted, here on failure, else in priSaveFinalize or priSaveCleanup.
    m_WriteHold.emplace();
    try
    {
        if (r.m_eFileKind == FIPManagerRequest::kFileKindTIFF)
            m_pWriter = new FTiffLineWriter(m_usOutputPath.GetUnicodeString(), false);
        else
            m_pWriter = new FJPEGLineWriter(m_usOutputPath.GetUnicodeString(), static_cast<int>(r.m_uiQuality),
                                            r.m_bWriteExif);
    }
    catch (...)
    {
        // When the constructor throws, m_pWriter is still null and priSaveCleanup would leave the
        // file alone, so it has to be deleted here. The exception then goes on to priProcessIdle,
        // which fails the request.
        if (!existed)
            priDeleteOutputFile();
        m_WriteHold.reset();
        throw;
    }
    m_pWriter->SetDimensions(r.m_CropRect.right - r.m_CropRect.left, static_cast<int>(m_uiTotalRows),
                             PixelTypeOfFormat(r.m_eOutputFormat));
    m_pCallerRequest->m_Async.m_fProgress.store(0.0);
    m_eState = kRequestProperties;
}

// Guards the one sub-request against reuse while the owner works on it. An earlier save that was
// cancelled can leave it running, since the cleanup merely asks it to stop. When this returns true
// the caller's request has already failed, and the step must return at once.
bool IPSaveManager::priSubRequestBusy(const char* busyText)
{
    if (!IsRunning(m_SubRequest))
        return false;
    priFail(FAsync::kErrInternalError, busyText);
    return true;
}

void IPSaveManager::priSaveRequestProperties()
{
    if (priSubRequestBusy(kPropertiesBusyText))
        return;
    m_SubRequest.Clear();
    m_SubRequest.m_eType = FIPManagerRequest::kRequestProperties;
    m_SubRequest.m_usURL = m_pCallerRequest->m_usURL;
    m_eState = kWaitProperties;
    // The outcome is read from the sub-request's state by the next step, so it makes no difference
    // whether the owner ends it inside this call or later.
    m_pOwner->Request(&m_SubRequest);
}

void IPSaveManager::priSaveWaitProperties()
{
    if (!priSubRequestDone())
        return;
    FPropList::DeleteFPropList(m_pPropList);
    // The clone belongs to this object: it has to outlast the clearing of the sub-request for the
    // thumbnail, and priSaveWriteProperties adds its own entries to it. A source without
    // properties gets an empty list.
    m_pPropList = m_SubRequest.m_pImageProps != nullptr
                      ? m_SubRequest.m_pImageProps->CreateClone()
                      : new FPropList(nullptr, FIPManagerRequest::kImagePropsName);
    // A missing size reads as 0, which ThumbnailBox and FitToAspect take as unknown.
    m_iSourceCols = static_cast<int32_t>(m_pPropList->GetIntPropValue("COLS", 0));
    m_iSourceRows = static_cast<int32_t>(m_pPropList->GetIntPropValue("ROWS", 0));
    m_eState = kCreateThumbnail;
}

void IPSaveManager::priSaveCreateThumbnail()
{
    if (priSubRequestBusy(kThumbnailBusyText))
        return;
    const FSize box = ThumbnailBox(m_iSourceCols, m_iSourceRows);
    // This has to come first, since it overwrites the sub-request with the caller's settings; the
    // lines below then replace those that differ for the thumbnail.
    priPrepareImageRequest();
    // Readers take an EXIF thumbnail as sRGB (it carries no profile), so it
    // is developed in sRGB whatever the file's own colour space.
    m_SubRequest.m_ColorSpace = kColorSpaceSRGB;
    m_SubRequest.m_eOutputFormat = FIPManagerRequest::kRGB24;
    m_SubRequest.m_OutputSize = box;
    m_SubRequest.m_CropRect = FRect{0, 0, box.m_h, box.m_v};
    m_eState = kWaitThumbnail;
    m_pOwner->Request(&m_SubRequest);
}

void IPSaveManager::priSaveWaitThumbnail()
{
    // Developing the thumbnail counts as the first half of the save: a sub-request at 0.4 shows as
    // 0.2. Negative values are not passed on.
    const double progress = m_SubRequest.m_Async.m_fProgress.load();
    if (progress >= 0.0)
        m_pCallerRequest->m_Async.m_fProgress.store(0.5 * progress);
    if (!priSubRequestDone())
        return;
    FPixmap* pixmap = m_SubRequest.m_pResultImage != nullptr ? m_SubRequest.m_pResultImage->GetPixmapPtr() : nullptr;
    if (pixmap == nullptr)
    {
        priReleaseResult();
        priFail(FAsync::kErrInternalError, kThumbnailImageText);
        return;
    }
    // The writers take the thumbnail with packed rows: the TIFF resource
    // holds its rows as they come, so padding would count against its limit.
    std::vector<uint8_t> packed(std::size_t(pixmap->GetCols()) * std::size_t(pixmap->GetRows()) * 3);
    FPixmapTemplate<FPixelClass24RGB> thumbnail(packed.data(), pixmap->GetCols(), pixmap->GetRows(), 0);
    FPixelProc2::ConvertColorPixmap(pixmap, &thumbnail, nullptr);
    m_pWriter->WriteThumbnail(&thumbnail);
    priReleaseResult();
    // The properties follow the thumbnail, and the list can go once they are written, since the
    // strips do not use it.
    priSaveWriteProperties();
    FPropList::DeleteFPropList(m_pPropList);
    // The strip writer comes last because it writes into m_pWriter from its own thread. From here
    // until the Drain in priSaveFinalize, the steps make no calls on m_pWriter themselves.
    m_pStripWriter = std::make_unique<IPSaveStripWriter>(m_pWriter);
    m_eState = kRequestStrip;
}

void IPSaveManager::priSaveWriteProperties()
{
    const FIPManagerRequest& r = *m_pCallerRequest;
    FPropList& props = *m_pPropList;

    // The version is appended with its build number padded to four digits: "Name" with version
    // 2.1.0 and build 37 becomes "Name 2.1.0.0037".
    FUnicodeStr software = r.m_usSoftware;
    software += static_cast<const char*>(FString(
        " %d.%d.%d.%04d", static_cast<int>(r.m_AppVersion.m_uiVersionMajor),
        static_cast<int>(r.m_AppVersion.m_uiVersionMinor), static_cast<int>(r.m_AppVersion.m_uiVersionSubMinor),
        static_cast<int>(r.m_AppVersion.m_uiVersionBuildNum)));
    props.SetStrPropValue("rpSoftware", software);
    props.SetStrPropValue("rpMNSoftware", software);
    props.SetIntPropValue("rpColorSpace", static_cast<unsigned int>(r.m_ColorSpace));
    RawFileSettings::Write(r, props);
    props.SetStrPropValue("rpSettingMode", SettingModeText(r.m_eSettingMode, r.m_usSettingName));
    props.SetIntPropValue("rpQuality", r.m_uiQuality);
    m_pWriter->WriteProperties(&props);

    // A colour space without a profile was refused by Request unless the
    // request allows saving without one.
    unsigned int size = 0;
    bool missing = false;
    if (const void* profile = ProfileFor(r.m_eFileKind, r.m_ColorSpace, size, missing))
        m_pWriter->WriteProfile(size, profile);
}

// Asks for the next strip, with extra rows above and below that are developed but not written. The
// strip's place follows from m_uiRowsWritten, so strips are asked for from top to bottom without
// gaps.
void IPSaveManager::priSaveRequestStrip()
{
    if (priSubRequestBusy(kStripBusyText))
        return;
    // Images whose rows are already in the file are given back before another is asked for, which
    // limits how many are held; this does not wait for the others.
    priReleaseWrittenStrips(false);
    const FRect crop = m_pCallerRequest->m_CropRect;
    m_uiStripRows = std::min(kStripRows, m_uiTotalRows - m_uiRowsWritten);
    const int start = crop.top + static_cast<int>(m_uiRowsWritten);
    const int end = start + static_cast<int>(m_uiStripRows);
    // Margins lie inside the crop, whatever its top row.
    m_uiMarginAbove = start - crop.top >= static_cast<int>(kMarginRows) ? kMarginRows : 0;
    m_uiMarginBelow = crop.bottom - end >= static_cast<int>(kMarginRows) ? kMarginRows : 0;
    priPrepareImageRequest();
    m_SubRequest.m_CropRect = FRect{crop.left, start - static_cast<int>(m_uiMarginAbove), crop.right,
                                    end + static_cast<int>(m_uiMarginBelow)};
    m_eState = kWaitStrip;
    m_pOwner->Request(&m_SubRequest);
}

void IPSaveManager::priSaveWaitStrip()
{
    if (!priSubRequestDone())
        return;
    const FRect& crop = m_pCallerRequest->m_CropRect;
    FPixmap* pixmap = m_SubRequest.m_pResultImage != nullptr ? m_SubRequest.m_pResultImage->GetPixmapPtr() : nullptr;
    // Only rows that the strip image holds are written.
    if (pixmap == nullptr || pixmap->GetCols() != crop.right - crop.left || pixmap->GetRows() < 0 ||
        static_cast<uint32_t>(pixmap->GetRows()) < m_uiMarginAbove + m_uiStripRows)
    {
        priReleaseResult();
        priFail(FAsync::kErrInternalError, kStripImageText);
        return;
    }
    // The strip's image goes to the writer thread with its reference, which
    // comes back once its rows are written; the next strip is asked at once.
    FIPMImage* strip = m_SubRequest.m_pResultImage;
    // The pointer is cleared before the hand-over, so that clearing the sub-request cannot release
    // the same reference a second time. If Hand throws, the reference is still ours and is dropped
    // in the handler.
    m_SubRequest.m_pResultImage = nullptr;
    try
    {
        m_pStripWriter->Hand(strip, m_uiMarginAbove, m_uiStripRows);
    }
    catch (...)
    {
        strip->RemoveRef();
        throw;
    }
    m_uiRowsWritten += m_uiStripRows;
    // Strips fill the range from 0.5 to 0.98; the rest is left for finishing the file. After 256
    // of 1000 rows it stands at about 0.62. It counts rows handed over, which may not be in the
    // file yet.
    m_pCallerRequest->m_Async.m_fProgress.store(0.5 + 0.48 * m_uiRowsWritten / m_uiTotalRows);
    m_eState = m_uiRowsWritten < m_uiTotalRows ? kRequestStrip : kFinalize;
}

void IPSaveManager::priSaveFinalize()
{
    // Only a writer that finished has written the whole file.
    m_pStripWriter->Drain();
    // This also destroys the strip writer, so m_pWriter is back in this thread's hands before
    // Finish is called.
    priReleaseWrittenStrips(true);
    m_pWriter->Finish();
    // If Drain or Finish throws, m_pWriter is still set and the cleanup deletes the file. Clearing
    // it marks the file as complete.
    delete m_pWriter;
    m_pWriter = nullptr;
    m_WriteHold.reset();
    m_pCallerRequest->m_Async.m_fProgress.store(1.0);
    // Done is stored after the writer is gone, so a caller that sees it can use the file.
    m_pCallerRequest->m_Async.m_eState.store(FAsync::kStateDone);
    m_eState = kIdle;
}

// Runs after each ending, from any state and from the destructor, so it has to cope with parts
// that were never made or are already gone.
void IPSaveManager::priSaveCleanup()
{
    try
    {
        // A sub-request still at the owner is only asked to stop: the owner
        // may still write into it, so it is cleared when it is next used.
        if (IsRunning(m_SubRequest))
            m_SubRequest.m_Async.m_bCancel.store(true);
        else
            m_SubRequest.Clear();
    }
    catch (...)
    {
    }
    FPropList::DeleteFPropList(m_pPropList);
    // The writer thread stops before the writer it writes into goes.
    priReleaseWrittenStrips(true);
    // A writer still present means that the file was not finished. It is deleted before the file,
    // so that it no longer works on what is being removed.
    if (m_pWriter != nullptr)
    {
        delete m_pWriter;
        m_pWriter = nullptr;
        priDeleteOutputFile();
    }
    m_WriteHold.reset();
}

// Lets no exception out, because it runs in the destructor, in the cleanup and inside an exception
// handler of priSaveSetup.
void IPSaveManager::priDeleteOutputFile()
{
    try
    {
        FFileSpace::DeleteFile(m_usOutputPath.GetUnicodeString());
    }
    catch (...)
    {
        // The incomplete file stays when its folder refuses.
    }
}

// Marks the request as failed but leaves it attached; priProcessIdle detaches it and cleans up
// once the step returns. A step should therefore do no further work after this call.
void IPSaveManager::priFail(FAsync::ErrorCode error, const FUnicodeStr& text)
{
    m_pCallerRequest->m_Async.Fail(error, text);
}

// Prepares the sub-request to develop with the caller's settings. Fields are copied one by one, so
// a field added to FIPManagerRequest has to be added here too, or the thumbnail and strips are
// developed without it.
void IPSaveManager::priPrepareImageRequest()
{
    m_SubRequest.Clear();
    const FIPManagerRequest& from = *m_pCallerRequest;
    FIPManagerRequest& to = m_SubRequest;
    // Every field but the two property lists and the result image.
    to.m_usURL = from.m_usURL;
    to.m_eType = from.m_eType;
    to.m_AppVersion = from.m_AppVersion;
    to.m_usSoftware = from.m_usSoftware;
    to.m_eSettingMode = from.m_eSettingMode;
    to.m_usSettingName = from.m_usSettingName;
    to.m_Async = from.m_Async;
    to.m_OutputSize = from.m_OutputSize;
    to.m_CropRect = from.m_CropRect;
    to.m_eOutputFormat = from.m_eOutputFormat;
    to.m_fExposure = from.m_fExposure;
    to.m_fBlackness = from.m_fBlackness;
    to.m_fContrast = from.m_fContrast;
    to.m_fHighlight = from.m_fHighlight;
    to.m_fSaturation = from.m_fSaturation;
    to.m_fSharpness = from.m_fSharpness;
    to.m_fRetinex = from.m_fRetinex;
    to.m_fChromaNoise = from.m_fChromaNoise;
    to.m_fLumaNoise = from.m_fLumaNoise;
    to.m_bReserved = from.m_bReserved;
    to.m_cfColorAdjust = from.m_cfColorAdjust;
    to.m_ColorSpace = from.m_ColorSpace;
    to.m_cfWBGains = from.m_cfWBGains;
    to.m_usWBDesc = from.m_usWBDesc;
    to.m_bDumpStages = from.m_bDumpStages;
    to.m_usOutputPath = from.m_usOutputPath;
    to.m_eFileKind = from.m_eFileKind;
    to.m_uiQuality = from.m_uiQuality;
    to.m_bWriteExif = from.m_bWriteExif;
    to.m_bAllowNoProfile = from.m_bAllowNoProfile;
    to.m_GrayPoint = from.m_GrayPoint;
    to.m_usCamfileURL = from.m_usCamfileURL;
    to.m_pOwner = from.m_pOwner;
    to.m_uiPipeFlags = from.m_uiPipeFlags;
    // No strip is asked for twice: its blocks go back for the next.
    to.m_bUsedOnce = true;
    std::copy(std::begin(from.m_uiReserved), std::end(from.m_uiReserved), std::begin(to.m_uiReserved));
    // Replaces the save type copied above: the owner is to develop an image here, not to start
    // another save.
    to.m_eType = FIPManagerRequest::kRequestDevelop;
}

// False has two meanings: the sub-request is still working, or it ended without success and has
// ended the caller's request with it. A step returns in both cases, and priProcessIdle tells them
// apart by the caller's state.
bool IPSaveManager::priSubRequestDone()
{
    const FAsync::State state = m_SubRequest.m_Async.m_eState.load();
    if (state == FAsync::kStateDone)
        return true;
    if (state != FAsync::kStateWorking)
        priCopyStatus(state);
    return false;
}

void IPSaveManager::priCopyStatus(FAsync::State state)
{
    // The whole status is copied, so the caller sees the sub-request's own error and text, or its
    // cancellation, as the result of the save.
    if (state == FAsync::kStateCancelled || state == FAsync::kStateFailed)
        m_pCallerRequest->m_Async = m_SubRequest.m_Async;
    else
        // The owner left the sub-request without taking it.
        priFail(FAsync::kErrInternalError, kNotTakenText);
}

// With `all` false, takes back the images whose rows are written and lets the strip writer go on.
// With `all` true, takes back every image and destroys the strip writer. Does nothing before the
// first strip or after the last release.
void IPSaveManager::priReleaseWrittenStrips(bool all)
{
    if (m_pStripWriter == nullptr)
        return;
    const std::vector<FIPMImage*> strips = all ? m_pStripWriter->TakeAll() : m_pStripWriter->TakeWritten();
    for (FIPMImage* strip : strips)
        strip->RemoveRef();
    if (all)
        m_pStripWriter.reset();
}

void IPSaveManager::priReleaseResult()
{
    if (m_SubRequest.m_pResultImage != nullptr)
    {
        FIPMImage* image = m_SubRequest.m_pResultImage;
        m_SubRequest.m_pResultImage = nullptr;
        image->RemoveRef();
    }
}

// Shrinks one side of the box to the image's aspect. For 3000 x 2000 a box of 160 x 160 becomes
// 160 x 106, the 106.67 being cut down. A cut of less than two pixels is not made: 160 x 107
// stays, as 106 is not below 107 - 1. Unknown sizes leave the box unchanged.
FSize IPSaveManager::FitToAspect(FSize box, int cols, int rows)
{
    if (cols <= 0 || rows <= 0 || box.m_h <= 0 || box.m_v <= 0)
        return box;
    const double aspect = static_cast<double>(rows) / cols;
    if (static_cast<double>(box.m_v) / box.m_h <= aspect)
    {
        const int cut = static_cast<int>(box.m_v / aspect);
        if (cut < box.m_h - 1)
            box.m_h = cut;
    }
    else
    {
        const int cut = static_cast<int>(aspect * box.m_h);
        if (cut < box.m_v - 1)
            box.m_v = cut;
    }
    return box;
}

FSize IPSaveManager::ThumbnailBox(int cols, int rows)
{
    FSize box{kThumbnailSide, kThumbnailSide};
    if (cols <= 0 || rows <= 0)
        return box;
    const double ratio = static_cast<double>(std::min(cols, rows)) / std::max(cols, rows);
    // The left side is the pixel count of the image fitted into the square. If that is too many,
    // the box is derived from the area instead: with a limit of 15000 pixels, a 3000 x 2000 image
    // gives a width of sqrt(1.5 * 15000) = 150 and a height of 100.
    if (ratio * kThumbnailSide * kThumbnailSide > kThumbnailPixels)
    {
        box.m_h = static_cast<int>(std::sqrt(static_cast<double>(cols) / rows * kThumbnailPixels));
        box.m_v = static_cast<int>(box.m_h * static_cast<double>(rows) / cols + 0.5);
    }
    // The fitted image keeps a side that the cut would shorten by less than
    // two pixels, so it can be a row taller than the box's exact aspect.
    while (box.m_v > 1)
    {
        const FSize fitted = FitToAspect(box, cols, rows);
        // Three bytes a pixel plus the header must stay within the resource's limit. The height
        // goes down row by row until they do, and FitToAspect narrows the width when the lower box
        // calls for it.
        if (3LL * fitted.m_h * fitted.m_v + kThumbnailResourceHeader <= kThumbnailResourceLimit)
            break;
        --box.m_v;
    }
    return box;
}

FUnicodeStr IPSaveManager::SettingModeText(FIPManagerRequest::SettingMode mode, const FUnicodeStr& name)
{
    switch (mode)
    {
    case FIPManagerRequest::kSettingModeCustom:
        // A name that does not survive as 7-bit text is left out.
        if (!name.IsEmpty() && std::strchr(name.GetASCIIString(), '?') == nullptr)
        {
            FUnicodeStr text("Custom: ");
            text += name;
            return text;
        }
        return FUnicodeStr("Custom Setting Mode");
    case FIPManagerRequest::kSettingModeFile: return FUnicodeStr("K7R Setting Mode");
    case FIPManagerRequest::kSettingModeAuto: return FUnicodeStr("Auto Setting Mode");
    default: return FUnicodeStr("Unknown Setting Mode");
    }
}

// Returns a pointer into the profile's own data, not a copy, so the caller must not free it.
// `size` is set on every path, and is 0 when null is returned.
const void* IPSaveManager::ProfileFor(FIPManagerRequest::FileKind kind, FColorSpace space, unsigned int& size,
                                      bool& missing)
{
    missing = false;
    // The profile is taken by reference: with a copy, the returned pointer would refer to data
    // that is gone when the lambda ends.
    const auto take = [&size](const auto& profile) -> const void* {
        size = static_cast<unsigned int>(profile.size());
        return profile.data();
    };
    switch (space)
    {
    case kColorSpaceSRGB:
        // JPEG readers take sRGB for granted.
        if (kind == FIPManagerRequest::kFileKindJPEG)
        {
            // `missing` stays false here, so Request accepts the save and priSaveWriteProperties
            // simply writes no profile.
            size = 0;
            return nullptr;
        }
        return take(ICCProfile_sRGB);
    case kColorSpaceAdobeRGB: return take(ICCProfile_AdobeRGB);
    case kColorSpaceAppleRGB: return take(ICCProfile_AppleRGB);
    case kColorSpaceColorMatchRGB: return take(ICCProfile_ColorMatchRGB);
    case kColorSpaceROMMRGB: return take(ICCProfile_ROMMRGB);
    default:
        size = 0;
        missing = true;
        return nullptr;
    }
}
