/*
 * Holds the data of one image file: its URL and name parts, lock state, size, shooting data as
 * display text, sort key and thumbnail. GetProps reads the lock state and size from the file
 * itself and gets the rest by a properties request, whose answer ExtractImageInfoFromPropList
 * turns into fields. GetIFLEThumbnail gets a preview by a second kind of request. Both drive the
 * manager on the calling thread, and both need a URL, so SetImageURL comes first. SetSort builds
 * the key by which the list is ordered.
 */
#include "FImageFileListEntry.h"

#include "FArray.h"
#include "FDateTimeStr.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "HandleGuard.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Default for text properties that are absent. The focal length code also compares with it to tell
// that there is no value to put a unit on.
const FUnicodeStr kBlank(" ");

// Waits for a request that the manager accepted, driving the manager from
// this thread. Any state but 1 ends the wait: a request that a manager
// cancels or never takes must not hang its caller.
void IdleUntilEnded(FIPManager& manager, FIPManagerRequest& request)
{
    FIPRequestWait::Drive(manager, request);
}

// The number at the start of `text` (blanks skipped), read as a single
// precision float in the "C" notation whatever the process locale; false
// when the text does not start with a number.
bool ReadFloat(const FUnicodeStr& text, float& value)
{
    const char* p = text.GetASCIIString();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (*p == '+')
        ++p;
    const char* end = p;
    while (*end != '\0')
        ++end;
    // Text behind the number is ignored, so "0.5 s" reads as 0.5. A number outside the float range
    // counts as a failure.
    return std::from_chars(p, end, value).ec == std::errc();
}

// The shutter text of a "SHUTTER" value in seconds; false when the value
// has no text (zero, negative, not finite, or a count beyond the int range).
bool ShutterText(float v, FUnicodeStr& text)
{
    if (!std::isfinite(v) || v <= 0.0f)
        return false;
    // Tested before the rounding below, which would turn 30.1234 into "30". The tolerance is
    // needed because a float cannot hold this value exactly.
    if (std::fabs(double(v) - 30.1234) < 0.0001)
    {
        text = "BULB";
        return true;
    }
    // Exposures in this range get one decimal, since a whole count would be too coarse: 0.5 gives
    // "0.5" and 2.5 gives "2.5".
    if (v >= 0.28f && v < 4.0f)
    {
        text.Format("%.1f", double(v));
        return true;
    }
    // The nearest whole count, halves away from zero.
    const double count = std::round(v < 0.28f ? 1.0 / double(v) : double(v));
    // A value of 0.004 gives the count 250 and the text "1/250", while 8 gives "8". The limit
    // keeps the cast to int defined: 1e-10 would give a count of ten thousand million.
    if (count > double(INT_MAX))
        return false;
    text.Format(v < 0.28f ? "1/%d" : "%d", int(count));
    return true;
}
}  // namespace

FImageFileListEntry::FImageFileListEntry()
    : m_bRawFile(false),
      m_bLocked(false),
      m_bMarked(false),
      m_bSelected(false),
      m_bVisible(false),
      m_pPrev(nullptr),
      m_pNext(nullptr),
      m_llFileSize(0),
      m_iCols(0),
      m_iRows(0),
      m_uiCaptureTime(0),
      m_pThumbnail(nullptr)
{
}

FImageFileListEntry::~FImageFileListEntry()
{
    // The thumbnail is reference counted, so the entry gives back the reference taken in
    // GetIFLEThumbnail instead of deleting the image.
    if (m_pThumbnail != nullptr)
        m_pThumbnail->RemoveRef();
    m_pThumbnail = nullptr;
}

void FImageFileListEntry::SetImageURL(const FUnicodeStr& url)
{
    m_usURL = url;
    ExtractFilenameFromURL();
}

void FImageFileListEntry::ExtractFilenameFromURL()
{
    if (m_usURL.IsEmpty())
    {
        m_usFilename.Empty();
        return;
    }
    FArray<FUnicodeStr> parts;
    FFileSpace::URLSplitPath(m_usURL.GetUnicodeString(), parts);
    m_usFilename = parts.m_Vector.empty() ? FUnicodeStr() : parts.m_Vector.back();
    m_usExtension.Empty();
    const unsigned short* name = m_usFilename.GetUnicodeString();
    // Searching from the end makes "a.b.tif" give "tif". The extension is stored without its dot
    // and stays empty when the name has none.
    for (unsigned int i = m_usFilename.GetLength(); i-- > 0;)
        if (name[i] == '.')
        {
            m_usExtension = FUnicodeStr(name + i + 1);
            break;
        }
    // Sets the flag from the name but does not clear it. Once properties are read, the PROCESSABLE
    // value replaces it.
    if (m_usExtension.StrICmp("k7r") == 0)
        m_bRawFile = true;
}

// False means there was no manager or URL, or the file could not be opened or queried. A failed
// properties request still returns true, with defaults in the fields. The caller's `read` is reset
// at the start and filled only when the request ended as done.
bool FImageFileListEntry::GetProps(FIPManager* pIpMgr, std::unique_ptr<FPropList>* read)
{
    if (read != nullptr)
        read->reset();
    if (pIpMgr == nullptr || m_usURL.IsEmpty())
        return false;
    ExtractFilenameFromURL();
    try
    {
        // The guard goes out of scope before the request is submitted, so it does not span the
        // manager's work on the same file.
        HandleGuard<FIFile> file(FFileSpace::CreateFileHandle(m_usURL.GetUnicodeString(), FIFile::kOpenRead));
        if (file.Get() == nullptr)
            return false;
        FIFile::FileAttribs attribs{};
        file->GetFileAttribs(&attribs);
        const uint64_t size = file->GetFileSize();
        m_bLocked = (attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0;
        m_llFileSize = size > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(size);
    }
    catch (const FException&)
    {
        return false;
    }

    FIPManagerRequest request;
    request.m_usURL = m_usURL;
    request.m_eType = FIPManagerRequest::kRequestProperties;
    pIpMgr->Request(&request);
    // The request is a local of this method, so the manager has to be finished with it before the
    // method returns.
    IdleUntilEnded(*pIpMgr, request);
    if (request.m_Async.m_eState.load() == FAsync::kStateFailed)
        FDebugPrintf("FImageFileListEntry::GetProps: IPManager returned %d (%s)\n",
                     int(request.m_Async.m_eError.load()), request.m_Async.m_sErrorStr.GetASCIIString());
    // After a failure the list is empty and every property takes its default.
    if (request.m_pImageProps != nullptr)
    {
        ExtractImageInfoFromPropList(*request.m_pImageProps);
        if (read != nullptr && request.m_Async.m_eState.load() == FAsync::kStateDone)
        {
            *read = std::make_unique<FPropList>(nullptr, FIPManagerRequest::kImagePropsName);
            (*read)->CopyPropPairs(request.m_pImageProps);
        }
    }
    else
    {
        // Running the same extraction on an empty list replaces values left from an earlier read
        // with defaults.
        const FPropList empty(nullptr, FIPManagerRequest::kImagePropsName);
        ExtractImageInfoFromPropList(empty);
    }
    return true;
}

void FImageFileListEntry::ExtractImageInfoFromPropList(const FPropList& props)
{
    m_bMarked = props.GetBoolPropValue("MARKBITS", false);
    m_bRawFile = props.GetBoolPropValue("PROCESSABLE", false);
    m_iCols = int32_t(props.GetIntPropValue("COLS", 0));
    m_iRows = int32_t(props.GetIntPropValue("ROWS", 0));

    // A missing TIME is kept apart from a stored 0: only a stored value gets date and time texts,
    // a missing one gets blanks.
    bool hasTime = false;
    const unsigned int time = props.GetIntPropValue("TIME", 0, &hasTime);
    m_uiCaptureTime = hasTime ? time : 0;
    m_usTime = hasTime ? FDateTimeStr::GetLocalTimeStr(time) : kBlank;
    m_usDate = hasTime ? FDateTimeStr::GetLocalDateStr(time) : kBlank;

    m_usAperture = props.GetStrPropValue("AP_DESC", kBlank);
    m_usShutter = props.GetStrPropValue("SH_DESC", kBlank);
    // A description with a slash, such as "1/250", is kept. Otherwise the text is derived from
    // SHUTTER, where "0.004" also gives "1/250"; if that fails, the description stays.
    if (m_usShutter.StrStr(FUnicodeStr("/")) == nullptr)
    {
        bool hasShutter = false;
        const FUnicodeStr shutter = props.GetStrPropValue("SHUTTER", FUnicodeStr(), &hasShutter);
        float v = 0.0f;
        FUnicodeStr text;
        if (hasShutter && ReadFloat(shutter, v) && ShutterText(v, text))
            m_usShutter = text;
    }
    m_usISO = props.GetStrPropValue("ISO", kBlank);
    m_usResolution = props.GetStrPropValue("RESOLUTION", kBlank);
    m_usProgramMode = props.GetStrPropValue("PMODE", kBlank);

    bool hasFocal = false;
    const FUnicodeStr focal = props.GetStrPropValue("FLENGTH", kBlank, &hasFocal);
    m_usFocalLength = focal;
    if (hasFocal && focal != kBlank)
    {
        bool hasRange = false;
        const FUnicodeStr range = props.GetStrPropValue("LENSFRANGE", FUnicodeStr(), &hasRange);
        m_usFocalLength += " mm";
        // A range equal to the focal length adds nothing and is left out. A focal length of "50"
        // with the range "24 to 70" gives "50 mm (24-70)"; a range in another form is shown
        // unchanged.
        if (hasRange && range != focal)
        {
            int shortest = 0, longest = 0;
            FUnicodeStr rangeText = range;
            if (std::sscanf(range.GetASCIIString(), "%d to %d", &shortest, &longest) == 2)
                rangeText.Format("%d-%d", shortest, longest);
            m_usFocalLength += " (";
            m_usFocalLength += rangeText;
            m_usFocalLength += ")";
        }
    }
}

// Replaces the thumbnail only when the request ended as done and delivered pixels. After any other
// result, or an exception, it returns false and the former thumbnail stays.
bool FImageFileListEntry::GetIFLEThumbnail(FIPManager* pIpMgr, int width, int height)
{
    if (pIpMgr == nullptr || m_usURL.IsEmpty())
        return false;
    FIPManagerRequest request;
    request.m_eType = FIPManagerRequest::kRequestPreview;
    request.m_usURL = m_usURL;
    request.m_eOutputFormat = FIPManagerRequest::kDisplay;
    request.m_ColorSpace = kColorSpaceAppleRGB;
    request.m_OutputSize = FSize{width, height};
    request.m_CropRect = FRect{0, 0, width, height};
    try
    {
        pIpMgr->Request(&request);
        IdleUntilEnded(*pIpMgr, request);
    }
    catch (...)
    {
        FDebugPrintf("FImageFileList::GetIFLEThumbnail: unknown exception after call to pIpMgr->Request\n");
        return false;
    }
    const FAsync::State state = request.m_Async.m_eState.load();
    if (state == FAsync::kStateFailed)
        FDebugPrintf("FImageFileListEntry::GetIFLEThumbnail: IPManager returned %d (%s)\n",
                     int(request.m_Async.m_eError.load()), request.m_Async.m_sErrorStr.GetASCIIString());
    if (state != FAsync::kStateDone || request.m_pResultImage == nullptr ||
        request.m_pResultImage->GetPixmapPtr() == nullptr)
        return false;
    if (m_pThumbnail != nullptr)
        m_pThumbnail->RemoveRef();
    // The entry's own reference; the request gives back its own when it goes.
    m_pThumbnail = request.m_pResultImage;
    m_pThumbnail->AddRef();
    return true;
}

bool FImageFileListEntry::GetPropsAndThumbnail(FIPManager* pIpMgr, int width, int height,
                                               std::unique_ptr<FPropList>* read)
{
    // The preview is requested only after GetProps succeeds, so a file that does not open costs no
    // second request.
    return GetProps(pIpMgr, read) && GetIFLEThumbnail(pIpMgr, width, height);
}

bool FImageFileListEntry::DeleteImage()
{
    // Uses the lock state last stored by GetProps or ReadLockNow, not the current one on disk.
    // Success moves the file to the trash but leaves this entry in its list.
    if (m_usURL.IsEmpty() || m_bLocked)
        return false;
    try
    {
        FFileSpace::MoveToTrash(m_usURL.GetUnicodeString());
        return true;
    }
    catch (const FException& e)
    {
        FDebugPrintf("FImageFileListEntry::DeleteImage: caught FException %s (%s)\n", e.What(), e.Why());
        return false;
    }
}

// Asks the file system anew and stores the answer. An empty URL or a failed read counts as locked,
// which makes DeleteImage refuse.
bool FImageFileListEntry::ReadLockNow()
{
    // A sentinel tells a failed read from a real answer.
    FIFile::FileAttribs attribs{~0u, 0, 0, 0};
    try
    {
        if (!m_usURL.IsEmpty())
            FFileSpace::GetFileAttribs(m_usURL.GetUnicodeString(), &attribs);
    }
    catch (const FException& e)
    {
        FDebugPrintf("FImageFileListEntry::ReadLockNow: caught FException %s (%s)\n", e.What(), e.Why());
        // Restored because the flags could have been written before the exception came.
        attribs.m_uiFlags = ~0u;
    }
    m_bLocked = attribs.m_uiFlags == ~0u || (attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0;
    return m_bLocked;
}

// Every known method yields text, so one string comparison serves them all. Numbers are padded to
// 12 digits: 950 becomes 000000000950 and sorts before 000000001200. The file name at the end
// orders entries whose leading values are equal.
void FImageFileListEntry::SetSort(etSortingMethod method)
{
    FUnicodeStr key;
    switch (method)
    {
    case kSortByName:
        break;
    case kSortByDate:
        key.Format("%.12u", m_uiCaptureTime);
        break;
    case kSortBySize:
        key.Format("%.12lld", static_cast<long long>(m_llFileSize));
        break;
    case kSortByType:
        // The fixed prefix puts raw files ahead of types such as JPG and TIF.
        if (m_bRawFile)
        {
            key = "AAAA";
        }
        else
        {
            key = m_usExtension;
            key.ToUpper();
        }
        break;
    case kSortByResolution:
        // The pixel count leads and the row count breaks ties: 3000 by 2000 gives 000006000000
        // followed by 000000002000. Widening before the multiplication keeps the product from
        // overflowing 32 bits.
        key.Format("%.12lld%.12d", static_cast<long long>(m_iCols) * m_iRows, int(m_iRows));
        break;
    default:
        m_usSortKey.Empty();
        return;
    }
    key += m_usFilename;
    m_usSortKey = key;
}
