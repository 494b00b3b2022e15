/*
 * Serves one file request at a time, driven by the caller through Request and then repeated Idle
 * calls. A loader chosen by file extension does the work through an internal load request, whose
 * status is copied back to the caller's request. Data requests go through a cache shared by label:
 * the retriever either loads the entry itself, waits for another one that does, or takes a
 * finished entry at once. When a load ends, the current request is forgotten and the next one may
 * come.
 */
#include "FDataRetriever.h"

#include "CachePixmap.h"
#include "FDataCacheEntry.h"
#include "FCamdata.h"
#include "FDataObject.h"
#include "FException.h"
#include "FIBRKbLoader.h"
#include "FICacheObject.h"
#include "FIJPEGLoader.h"
#include "FITiffLoader.h"
#include "FIThread.h"
#include "FPropList.h"
#include "FSleep.h"
#include "FString.h"
#include "ImageProcLimits.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

std::atomic<unsigned> FDataRetriever::sm_uiLoadsStarted{0};

namespace
{
// Turns a loaded calibration block native in place, so that any number of
// managers may parse the one cached copy at once.
bool NormaliseCamdata(void* data, uint32_t size)
{
    // The function is handed to loaders as a plain pointer and reports failure by its result, so
    // an FException is turned into false here.
    try
    {
        FCamdata::NormalizeByteOrder(data, size);
        return true;
    }
    catch (const FException&)
    {
        return false;
    }
}

// One setting for the whole process, read anew for each calibration load, hence atomic.
std::atomic<FCalibrationNormaliser> gNormaliser{&NormaliseCamdata};

constexpr unsigned kImagePriority = 2;
constexpr unsigned kCamfilePriority = 3;
// Ten waits of 0.109 give a cancelled load 1.09 in total before the destructor prints its message
// and keeps waiting without pauses.
constexpr int kDestructionWaits = 10;
constexpr double kDestructionWait = 0.109;
constexpr unsigned kOwnerPollMs = 5;

// Progress, error, text and state (stored last); the text only once the
// state is final, since a worker may still be writing it before.
FAsync::State CopyStatus(const FAsync& from, FAsync& to)
{
    // Read once and before the rest: the acquire pairs with the release store of the state, so a
    // final state guarantees that the text written before it is complete. The cancel flag is not
    // copied; callers that need it carry it over themselves.
    const FAsync::State state = from.m_eState.load(std::memory_order_acquire);
    if (state != FAsync::kStateWorking)
        to.m_sErrorStr = from.m_sErrorStr;
    to.m_fProgress.store(from.m_fProgress.load());
    to.m_eError.store(from.m_eError.load());
    to.m_iWriteErrno.store(from.m_iWriteErrno.load());
    to.m_eState.store(state, std::memory_order_release);
    return state;
}

// Folds A to Z only. For "SCAN.TIF" and ".tif", n is 4 and the comparison starts at index 8 - 4 =
// 4. The length check comes first because the unsigned subtraction would wrap for a text shorter
// than the suffix.
bool EndsWithNoCase(const FUnicodeStr& text, const FUnicodeStr& suffix)
{
    const unsigned n = suffix.GetLength();
    if (text.GetLength() < n)
        return false;
    const unsigned short* a = text.GetUnicodeString() + (text.GetLength() - n);
    const unsigned short* b = suffix.GetUnicodeString();
    auto lower = [](unsigned short c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned short>(c + 32) : c; };
    for (unsigned i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

FUnicodeStr Formatted(const FString& text)
{
    return FUnicodeStr(static_cast<const char*>(text));
}
}  // namespace

FIDataRetriever* FIDataRetriever::Create()
{
    return new FDataRetriever();
}

void FIDataRetriever::Destroy(FIDataRetriever*& retriever)
{
    delete retriever;
    retriever = nullptr;
}

void FIDataRetriever::SetCalibrationNormaliser(FCalibrationNormaliser normaliser)
{
    gNormaliser.store(normaliser);
}

FCalibrationNormaliser FIDataRetriever::GetCalibrationNormaliser()
{
    return gNormaliser.load();
}

FDataRetriever::FDataRetriever()
    : m_pCache(FICache::Create()),
      m_pCurrentRequest(nullptr),
      m_pCurrentLoad(nullptr),
      m_pCurrentLoader(nullptr),
      m_bLoadHandedOver(false),
      m_pCurrentEntry(nullptr),
      m_eEntryRole(EntryRole::kNone)
{
    // The loader pointers start null and are filled by FindLoader on first use. ".tiff" needs its
    // own entry, since a name ending in it does not end in ".tif"; the two entries then hold
    // separate loader instances.
    m_Loaders.push_back({nullptr, &FIBRKbLoader::Create, {".xxx", ".bzk", ".k7r"}});
    m_Loaders.push_back({nullptr, &FITiffLoader::Create, {".tif"}});
    m_Loaders.push_back({nullptr, &FITiffLoader::Create, {".tiff"}});
    m_Loaders.push_back({nullptr, &FIJPEGLoader::Create, {".jpg"}});
    m_Loaders.push_back({nullptr, &FIJPEGLoader::Create, {".jpeg"}});
}

FDataRetriever::~FDataRetriever()
{
    // Covers only a load that a loader is working on. A retriever that merely waits for another
    // one's load has nothing of its own running and is dealt with by priAbandon below.
    if (m_pCurrentLoad != nullptr && m_bLoadHandedOver &&
        m_pCurrentLoad->m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        m_pCurrentLoad->m_Async.m_bCancel.store(true);
        for (int i = 0; i < kDestructionWaits && m_pCurrentLoad != nullptr; ++i)
        {
            FIThread::Sleep(kDestructionWait);
            // Idle drives the loader and, once the load has a final state, clears m_pCurrentLoad
            // through priForget, which ends these loops.
            Idle();
        }
        if (m_pCurrentLoad != nullptr)
        {
            // A decoder that does not look at the cancel flag: its loader
            // still writes into the request, so it is waited for.
            std::printf("~FDataRetriever(): load request still busy in destructor.\n");
            while (m_pCurrentLoad != nullptr)
                Idle();
        }
    }
    // Must come before the loaders and the cache go: priAbandon still uses the current loader and
    // releases the handle on the cache entry.
    if (m_pCurrentRequest != nullptr)
    {
        std::printf("~FDataRetriever: Current request still active in destructor\n");
        priAbandon(FAsync::kStateCancelled);
    }
    for (LoaderEntry& entry : m_Loaders)
        FILoader::Destroy(entry.m_pLoader);
    FICache::Destroy(m_pCache);
}

// Returns null for an unknown extension, which the request handlers report as not supported. The
// loader stays owned by its table entry and is reused for later files.
FILoader* FDataRetriever::FindLoader(const FUnicodeStr& url)
{
    for (LoaderEntry& entry : m_Loaders)
        for (const FUnicodeStr& extension : entry.m_Extensions)
            if (EndsWithNoCase(url, extension))
            {
                if (entry.m_pLoader == nullptr)
                    entry.m_pLoader = entry.m_pfnCreate();
                return entry.m_pLoader;
            }
    return nullptr;
}

void FDataRetriever::Idle()
{
    // All loaders created so far get their turn, before the status of the current load is looked
    // at.
    for (LoaderEntry& entry : m_Loaders)
        if (entry.m_pLoader != nullptr)
            entry.m_pLoader->Idle();
    if (m_eEntryRole == EntryRole::kWaiting)
        FSleep(kOwnerPollMs);  // another retriever's loader does the work
    try
    {
        priSynchronizeCurrentRequests();
    }
    catch (const FException& e)
    {
        // Kept in a local because priAbandon ends with priForget, which clears m_pCurrentRequest.
        // The failure text is set last, after the load has stopped and the handle has been
        // dropped.
        FDataRequest* request = m_pCurrentRequest;
        priAbandon(FAsync::kStateFailed);
        if (request != nullptr)
            request->m_Async.Fail(FAsync::kErrInternalError,
                                  Formatted(FString("FDataRetriever: Caught unhandled Brenik exception: %s (%s)",
                                                    e.What(), e.Why())));
    }
}

void FDataRetriever::Request(FDataRequest* request)
{
    // A second request is refused without touching the one in progress; the caller has to drive
    // Idle until that one has ended.
    if (m_pCurrentRequest != nullptr)
    {
        request->m_Async.Fail(FAsync::kErrBusy, "FDataRetriever");
        return;
    }
    // Cleared up front so that a request that fails early does not carry a handle from a previous
    // use.
    request->m_pDataObject = nullptr;
    try
    {
        switch (request->m_eKind)
        {
        case FDataRequest::kInfo: priHandleInfoRequest(request); break;
        case FDataRequest::kData: priHandleDataRequest(request); break;
        case FDataRequest::kModify: priHandleModifyRequest(request); break;
        default:
            request->m_Async.Fail(FAsync::kErrInvalidParameters, "FDataRetriever:Request unknown request");
            break;
        }
    }
    catch (const FException& e)
    {
        // Stops a load that may already be running and releases the entry before the caller sees
        // the failure, so the retriever is free for the next request.
        priAbandon(FAsync::kStateFailed);
        request->m_Async.Fail(FAsync::kErrInternalError,
                              Formatted(FString("FDataRetriever: Caught unhandled Brenik exception: %s (%s)",
                                                e.What(), e.Why())));
    }
    catch (...)
    {
        priAbandon(FAsync::kStateFailed);
        request->m_Async.Fail(FAsync::kErrInternalError, "FDataRetriever: Caught unhandled unknown exception");
    }
}

void FDataRetriever::priHandleInfoRequest(FDataRequest* request)
{
    FILoader* loader = FindLoader(request->m_usURL);
    if (loader == nullptr)
    {
        request->m_Async.Fail(FAsync::kErrRequestNotSupported, "File type not supported.");
        return;
    }
    // Held by a unique_ptr until the sub-kind is known to be valid; the unknown case returns and
    // frees it. Afterwards m_pCurrentLoad owns it and priForget deletes it.
    auto load = std::make_unique<FLoadRequest>();
    load->m_usURL = request->m_usURL;
    switch (request->m_uiSubKind)
    {
    case FDataRequest::kInfoImageCount: load->m_eKind = FLoadRequest::kCountImages; break;
    case FDataRequest::kInfoImage:
        load->m_eKind = FLoadRequest::kImage;
        load->m_uiParam = request->m_uiParam;
        break;
    case FDataRequest::kInfoPlainCalibrationSize: load->m_eKind = FLoadRequest::kPlainCalibration; break;
    case FDataRequest::kInfoCodedCalibrationSize: load->m_eKind = FLoadRequest::kCodedCalibration; break;
    case FDataRequest::kInfoProperties:
        load->m_eKind = FLoadRequest::kProperties;
        load->m_pPropList = request->m_pPropList;
        break;
    case FDataRequest::kInfoUniqueID:
        load->m_eKind = FLoadRequest::kUniqueID;
        load->m_pPropList = request->m_pPropList;
        break;
    default:
        request->m_Async.Fail(FAsync::kErrInvalidParameters, "FDataRetriever:HandleInfoRequest unknown info request");
        return;
    }
    m_pCurrentRequest = request;
    m_pCurrentLoad = load.release();
    m_pCurrentLoader = loader;
    m_eEntryRole = EntryRole::kNone;
    // Set before the call, so that if the loader throws after it has begun, priAbandon knows that
    // it must wait for the load.
    m_bLoadHandedOver = true;
    loader->Request(m_pCurrentLoad);
    // Picks up a load that finished within Request, so the caller need not call Idle for it.
    priSynchronizeCurrentRequests();
}

void FDataRetriever::priHandleModifyRequest(FDataRequest* request)
{
    FILoader* loader = FindLoader(request->m_usURL);
    if (loader == nullptr)
    {
        request->m_Async.Fail(FAsync::kErrRequestNotSupported,
                              "FDataRetriever::priHandleModifyRequest: File type not supported.");
        return;
    }
    m_pCurrentLoad = new FLoadRequest();
    m_pCurrentLoad->m_usURL = request->m_usURL;
    m_pCurrentLoad->m_eKind = FLoadRequest::kModify;
    m_pCurrentLoad->m_pPropList = request->m_pPropList;
    m_pCurrentRequest = request;
    m_pCurrentLoader = loader;
    m_eEntryRole = EntryRole::kNone;
    // A modify request bypasses the cache and has no entry, so the role stays kNone and no shared
    // status is written.
    m_bLoadHandedOver = true;
    loader->Request(m_pCurrentLoad);
    priSynchronizeCurrentRequests();
}

void FDataRetriever::priHandleDataRequest(FDataRequest* request)
{
    FILoader* loader = FindLoader(request->m_usURL);
    if (loader == nullptr)
    {
        request->m_Async.Fail(FAsync::kErrRequestNotSupported, "File type not supported.");
        return;
    }
    // Relies on kDataCodedCalibration being the highest data sub-kind; a new one above it would be
    // rejected here.
    if (request->m_uiSubKind > FDataRequest::kDataCodedCalibration)
    {
        request->m_Async.Fail(FAsync::kErrInvalidParameters, "FDataRetriever:HandleDataRequest unknown data request");
        return;
    }
    const bool image = request->m_uiSubKind == FDataRequest::kDataImage;
    EntryRole role = EntryRole::kNone;
    FICacheObject* entry = image ? priGetCacheDataImage(request, loader, role)
                                 : priGetCacheDataCamfile(request, loader, role);
    if (entry == nullptr)
        return;  // the request carries the reason

    auto load = std::make_unique<FLoadRequest>();
    load->m_usURL = request->m_usURL;
    if (image)
    {
        load->m_eKind = FLoadRequest::kImage;
        load->m_uiParam = request->m_uiParam;
        // The loader decodes straight into the cache memory. The address stays valid because the
        // reference held on the entry keeps the memory in place.
        load->m_pDestPixmap = static_cast<FDataImageEntry*>(entry->GetPtr())->m_pPixmap;
    }
    else
    {
        FDataCamfileEntry* record = static_cast<FDataCamfileEntry*>(entry->GetPtr());
        load->m_eKind = request->m_uiSubKind == FDataRequest::kDataPlainCalibration
                            ? FLoadRequest::kPlainCalibration
                            : FLoadRequest::kCodedCalibration;
        load->m_pBuffer = record->m_pData;
        load->m_uiBufferSize = record->m_uiSize;
        load->m_pfnNormalise = GetCalibrationNormaliser();
    }
    // A load starts with the cancel flag of its own request only: a cancel
    // that ended an earlier load of the entry does not stop this one.
    load->m_Async.m_bCancel.store(request->m_Async.m_bCancel.load());

    // Takes over the reference that came with the entry, so there is no RemoveRef for it here;
    // dropping the handle releases it.
    FDataObject* handle = new FDataObject(entry, image ? FIDataObject::kImage : FIDataObject::kCamfile);
    request->m_pDataObject = handle;
    m_pCurrentRequest = request;
    m_pCurrentLoad = load.release();
    m_pCurrentLoader = loader;
    m_pCurrentEntry = entry;
    m_eEntryRole = role;
    // Stays false until priStartLoad. A reader or a waiting retriever has given its load to no
    // loader, so priAbandon must not wait for it.
    m_bLoadHandedOver = false;

    // An owner starts the loader. A reader copies the finished status, so the call below completes
    // the request at once. A waiting retriever marks its load as working and looks at the entry
    // again on each Idle through priCheckOwner.
    if (role == EntryRole::kOwner)
        priStartLoad();
    else if (role == EntryRole::kReader)
    {
        FDataLoadStatus* status = FDataEntryStatus(entry);
        std::lock_guard<std::mutex> lock(status->m_Mutex);
        CopyStatus(status->m_Async, m_pCurrentLoad->m_Async);
    }
    else
        m_pCurrentLoad->m_Async.m_eState.store(FAsync::kStateWorking);
    priSynchronizeCurrentRequests();
}

// Runs a short load to its end within the call by driving the loader. It must not return earlier,
// because the load request lives on the caller's stack. On failure the reason, and a cancel if
// there was one, are copied to the request.
bool FDataRetriever::priAsk(FILoader* loader, FLoadRequest& local, FDataRequest* request)
{
    loader->Request(&local);
    while (local.m_Async.m_eState.load(std::memory_order_acquire) == FAsync::kStateWorking)
        loader->Idle();
    if (local.m_Async.m_eState.load() == FAsync::kStateDone)
        return true;
    CopyStatus(local.m_Async, request->m_Async);
    if (local.m_Async.m_bCancel.load())
        request->m_Async.m_bCancel.store(true);
    return false;
}

// Builds the part of the label common to all entries of a file. With the URL "a.tif" and the
// identifier "42" it gives "a.tif-42", and image 3 then becomes "a.tif-42-FileImage-3". A file
// with a changed identifier thus gets new entries instead of the old data.
bool FDataRetriever::priLabelBase(FDataRequest* request, FILoader* loader, FUnicodeStr& label)
{
    FLoadRequest local;
    local.m_usURL = request->m_usURL;
    local.m_eKind = FLoadRequest::kUniqueID;
    std::unique_ptr<FPropList> list(new FPropList(nullptr, "UniqueIDProp"));
    local.m_pPropList = list.get();
    if (!priAsk(loader, local, request))
        return false;
    label = request->m_usURL;
    label += "-";
    label += list->GetStrPropValue("UNIQUEID", "NO-UNIQUEID");
    return true;
}

// Decides what this retriever does with an existing entry. Checking the state and claiming
// ownership happen under one lock, so two retrievers cannot both decide to load it. A finished
// entry gives kReader, a working one with an owner gives kWaiting, anything else gives kOwner.
FDataRetriever::EntryRole FDataRetriever::priJoinEntry(FICacheObject* entry)
{
    FDataLoadStatus* status = FDataEntryStatus(entry);
    if (status == nullptr)
        throw FException("FDataRetriever: cache entry of another kind under the label");
    std::lock_guard<std::mutex> lock(status->m_Mutex);
    const FAsync::State state = status->m_Async.m_eState.load();
    if (state == FAsync::kStateDone)
        return EntryRole::kReader;
    if (state == FAsync::kStateWorking && status->m_pOwner != nullptr)
        return EntryRole::kWaiting;
    // Never loaded, or its load failed or was cancelled: load it again.
    status->m_pOwner = this;
    // Starts from a fresh status so that the error text and cancel flag of the earlier load do not
    // stay behind.
    status->m_Async = FAsync();
    status->m_Async.m_eState.store(FAsync::kStateWorking);
    return EntryRole::kOwner;
}

FICacheObject* FDataRetriever::priFindEntry(const FUnicodeStr& label, EntryRole& role)
{
    // The size of 0 asks for an existing entry only. A hit comes with a reference, which the catch
    // block gives back if the entry cannot be joined.
    FICacheObject* found = m_pCache->Alloc(label.GetUnicodeString(), 0);
    if (found == nullptr)
        return nullptr;
    try
    {
        role = priJoinEntry(found);
    }
    catch (...)
    {
        found->RemoveRef();
        throw;
    }
    return found;
}

// Finds or creates the entry and returns it with one reference, or returns null with the request
// failed. The size is 64 bits wide on purpose: 4294967396 bytes cut to 32 bits would ask for just
// 100. Such a size leaves the entry null and ends as out of memory.
FICacheObject* FDataRetriever::priMakeEntry(FDataRequest* request, const FUnicodeStr& label, uint64_t size,
                                            const std::function<void(FICacheObject*)>& initialise,
                                            EntryRole& role)
{
    FICacheObject* entry = nullptr;
    bool created = false;
    if (size <= UINT32_MAX)  // never cut to 32 bits: larger than any cache
        entry = m_pCache->FindOrAlloc(label.GetUnicodeString(), static_cast<unsigned>(size),
                                      [&](FICacheObject* object) {
                                          initialise(object);
                                          // Set after initialise, because the discard handler
                                          // reads the tag and the status that initialise writes.
                                          object->SetDiscardHandler(&FDataEntryDiscard);
                                      },
                                      created);
    if (entry == nullptr)
    {
        // The cache is full: the text stays as it was.
        request->m_Async.m_eError.store(FAsync::kErrOutOfMemory);
        request->m_Async.m_eState.store(FAsync::kStateFailed, std::memory_order_release);
        return nullptr;
    }
    if (created)
    {
        // The new status already names this retriever as owner, so priJoinEntry is not needed; it
        // would see a working load and answer kWaiting.
        role = EntryRole::kOwner;
        return entry;
    }
    // Made by another retriever since the probe.
    try
    {
        role = priJoinEntry(entry);
    }
    catch (...)
    {
        entry->RemoveRef();
        throw;
    }
    return entry;
}

// The status is born working and owned, so a retriever that finds the entry before its load has
// started waits instead of loading it too. The record it is stored in becomes its owner.
FDataLoadStatus* FDataRetriever::priNewOwnedStatus() const
{
    auto* status = new FDataLoadStatus();
    status->m_pOwner = this;
    status->m_Async.m_eState.store(FAsync::kStateWorking);
    return status;
}

FICacheObject* FDataRetriever::priGetCacheDataImage(FDataRequest* request, FILoader* loader, EntryRole& role)
{
    FUnicodeStr label;
    if (!priLabelBase(request, loader, label))
        return nullptr;
    label += static_cast<const char*>(FString("-FileImage-%d", static_cast<int>(request->m_uiParam)));
    // The probe comes before the loader is asked for the image's facts, so a hit saves that extra
    // load.
    if (FICacheObject* found = priFindEntry(label, role))
        return found;

    // The same kind of load as the real one but without a destination pixmap, used to learn the
    // size and type.
    FLoadRequest facts;
    facts.m_usURL = request->m_usURL;
    facts.m_eKind = FLoadRequest::kImage;
    facts.m_uiParam = request->m_uiParam;
    if (!priAsk(loader, facts, request))
        return nullptr;
    const uint32_t columns = facts.m_uiWidth, rows = facts.m_uiHeight;
    if (!IsImageSideAllowed(columns) || !IsImageSideAllowed(rows))
    {
        request->m_Async.Fail(FAsync::kErrFileReadError,
                              Formatted(FString("FDataRetriever: image of %u x %u pixels is out of range", columns,
                                                rows)));
        return nullptr;
    }
    const FPixmap::Type type = facts.m_ePixmapType;
    const uint32_t kind = facts.m_eImageKind;
    unsigned headerBytes = 0, rowBytes = 0;
    // Sized for a single row, so that the multiplication by the row count is done below in 64
    // bits. Rows of 65536 bytes times 65536 rows would wrap to 0 in 32 bits.
    GetFPixmapSizes(type, columns, 1, headerBytes, rowBytes);
    const uint64_t size = sizeof(FDataImageEntry) + uint64_t{headerBytes} + uint64_t{rowBytes} * rows;
    return priMakeEntry(request, label, size,
                        [&](FICacheObject* object) {
                            // Fills raw memory, so each field is set here. The pixel rows start
                            // headerBytes behind the pixmap header, which itself follows the
                            // record.
                            FDataImageEntry* record = static_cast<FDataImageEntry*>(object->GetPtr());
                            record->m_uiTag = FDataImageEntry::kTag;
                            record->m_eImageKind = kind;
                            record->m_pPixmap = FDataImageHeader(record);
                            MapFPixmapHeader(record->m_pPixmap, type, columns, rows, rowBytes,
                                             reinterpret_cast<unsigned char*>(record->m_pPixmap) + headerBytes);
                            record->m_pLoadStatus = priNewOwnedStatus();
                            object->SetPriority(kImagePriority);
                            object->SetMemoryMovedHandler(&FDataImageEntryMoved);
                        },
                        role);
}

FICacheObject* FDataRetriever::priGetCacheDataCamfile(FDataRequest* request, FILoader* loader, EntryRole& role)
{
    const bool plain = request->m_uiSubKind == FDataRequest::kDataPlainCalibration;
    FUnicodeStr label;
    if (!priLabelBase(request, loader, label))
        return nullptr;
    // Different endings keep the plain and the coded block of one file in separate entries.
    label += plain ? "-FileCamfile" : "-FileCAMbFile";
    if (FICacheObject* found = priFindEntry(label, role))
        return found;

    FLoadRequest facts;
    facts.m_usURL = request->m_usURL;
    facts.m_eKind = plain ? FLoadRequest::kPlainCalibration : FLoadRequest::kCodedCalibration;
    if (!priAsk(loader, facts, request))
        return nullptr;
    // For calibration loads m_uiParam carries the size in bytes and m_uiWidth the type code. An
    // empty block is refused here, so no entry is made without data.
    const uint32_t bytes = facts.m_uiParam;
    if (bytes == 0)
    {
        request->m_Async.Fail(FAsync::kErrDataNotAvailable, "FDataRetriever: empty calibration block");
        return nullptr;
    }
    if (!IsCalibrationSizeAllowed(bytes))
    {
        request->m_Async.Fail(FAsync::kErrFileReadError,
                              Formatted(FString("FDataRetriever: calibration block of %u bytes is too large", bytes)));
        return nullptr;
    }
    const uint32_t typeCode = facts.m_uiWidth;
    return priMakeEntry(request, label, sizeof(FDataCamfileEntry) + uint64_t{bytes},
                        [&](FICacheObject* object) {
                            FDataCamfileEntry* record = static_cast<FDataCamfileEntry*>(object->GetPtr());
                            record->m_uiTag = FDataCamfileEntry::kTag;
                            record->m_uiTypeCode = typeCode;
                            record->m_uiSize = bytes;
                            record->m_pData = FDataCamfileBytes(record);
                            record->m_pLoadStatus = priNewOwnedStatus();
                            object->SetPriority(kCamfilePriority);
                            object->SetMemoryMovedHandler(&FDataCamfileEntryMoved);
                        },
                        role);
}

void FDataRetriever::priStartLoad()
{
    // Set before the loader is called, for the same reason as in the other handlers: priAbandon
    // has to know that the load may be running.
    m_bLoadHandedOver = true;
    sm_uiLoadsStarted.fetch_add(1);
    m_pCurrentLoader->Request(m_pCurrentLoad);
}

// Looks again at an entry that another retriever is loading. A finished load wins over a cancel,
// since the data is there; a cancel comes next, and only then is an ended or ownerless load taken
// over.
void FDataRetriever::priCheckOwner()
{
    FDataLoadStatus* status = FDataEntryStatus(m_pCurrentEntry);
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(status->m_Mutex);
        const FAsync::State state = status->m_Async.m_eState.load();
        if (state == FAsync::kStateDone)
        {
            CopyStatus(status->m_Async, m_pCurrentLoad->m_Async);
            m_eEntryRole = EntryRole::kReader;
        }
        else if (m_pCurrentRequest->m_Async.m_bCancel.load())
        {
            // Ends this retriever's private load and leaves the shared status alone. With the role
            // kReader, priSynchronizeCurrentRequests does not write the cancel into the entry, and
            // the owner's load goes on.
            m_pCurrentLoad->m_Async.m_eState.store(FAsync::kStateCancelled);
            m_eEntryRole = EntryRole::kReader;
        }
        else if (state != FAsync::kStateWorking || status->m_pOwner == nullptr)
        {
            // The other load failed or was cancelled: this retriever loads it.
            status->m_pOwner = this;
            status->m_Async = FAsync();
            status->m_Async.m_eState.store(FAsync::kStateWorking);
            m_eEntryRole = EntryRole::kOwner;
            start = true;
        }
    }
    // The loader is called after the entry's mutex has been released.
    if (start)
        priStartLoad();
}

// Moves the status one step from the load to the request, and to the shared entry if this
// retriever owns it. On a final state it also hands over the results and forgets the request;
// while the load works it changes nothing else.
void FDataRetriever::priSynchronizeCurrentRequests()
{
    FDataRequest* request = m_pCurrentRequest;
    if (request == nullptr)
        return;
    FLoadRequest* load = m_pCurrentLoad;
    if (load == nullptr)
        throw FException("FDataRetriever::Idle() current request has no load request.");
    // Comes first, because it can finish or start the load whose status is copied next.
    if (m_eEntryRole == EntryRole::kWaiting)
        priCheckOwner();

    const FAsync::State state = CopyStatus(load->m_Async, request->m_Async);
    // A cancel travels the other way, from the request to the load. The request ends only when the
    // load reports a final state.
    if (request->m_Async.m_bCancel.load())
        load->m_Async.m_bCancel.store(true);

    if (state != FAsync::kStateWorking && request->m_eKind == FDataRequest::kInfo)
    {
        switch (request->m_uiSubKind)
        {
        case FDataRequest::kInfoImageCount: request->m_uiParam = load->m_uiParam; break;
        case FDataRequest::kInfoImage:
            request->m_uiResult0 = load->m_uiWidth;
            request->m_uiResult1 = load->m_uiHeight;
            request->m_uiResult2 = load->m_eImageKind;
            request->m_uiResult3 = static_cast<uint32_t>(load->m_ePixmapType);
            break;
        case FDataRequest::kInfoPlainCalibrationSize:
            request->m_uiParam = load->m_uiParam;
            request->m_uiResult0 = load->m_uiWidth;
            break;
        default: break;
        }
    }
    // Publishes progress and outcome to waiting retrievers. Clearing the owner at the end lets the
    // next one that asks load a failed entry again. This must precede the release of the handle
    // below, after which the entry and its status may be gone.
    if (m_eEntryRole == EntryRole::kOwner)
    {
        FDataLoadStatus* status = FDataEntryStatus(m_pCurrentEntry);
        std::lock_guard<std::mutex> lock(status->m_Mutex);
        CopyStatus(load->m_Async, status->m_Async);
        status->m_Async.m_bCancel.store(load->m_Async.m_bCancel.load());
        if (state != FAsync::kStateWorking)
            status->m_pOwner = nullptr;
    }

    if (state == FAsync::kStateWorking)
        return;
    if (request->m_eKind == FDataRequest::kData && state != FAsync::kStateDone && request->m_pDataObject != nullptr)
    {
        request->m_pDataObject->RemoveRef();
        request->m_pDataObject = nullptr;
    }
    priForget();
}

// Gives up the current request at any stage and leaves the retriever idle. It is usable with parts
// of the state unset, since exceptions can arrive before a load, an entry or a request has been
// stored.
void FDataRetriever::priAbandon(FAsync::State state)
{
    FLoadRequest* load = m_pCurrentLoad;
    if (load != nullptr && m_bLoadHandedOver &&
        load->m_Async.m_eState.load(std::memory_order_acquire) == FAsync::kStateWorking)
    {
        load->m_Async.m_bCancel.store(true);
        // The loader may still write into the load request and the cache memory, so neither can be
        // released until it reports a final state, however long that takes.
        while (load->m_Async.m_eState.load(std::memory_order_acquire) == FAsync::kStateWorking)
            m_pCurrentLoader->Idle();
    }
    if (m_eEntryRole == EntryRole::kOwner && m_pCurrentEntry != nullptr)
    {
        // The entry keeps how its load ended, or counts as cancelled.
        FDataLoadStatus* status = FDataEntryStatus(m_pCurrentEntry);
        std::lock_guard<std::mutex> lock(status->m_Mutex);
        if (load == nullptr || CopyStatus(load->m_Async, status->m_Async) == FAsync::kStateWorking)
            status->m_Async.m_eState.store(FAsync::kStateCancelled);
        // Without this, waiting retrievers would go on waiting for an owner that no longer loads
        // the entry.
        status->m_pOwner = nullptr;
    }
    if (FDataRequest* request = m_pCurrentRequest)
    {
        if (request->m_pDataObject != nullptr)
        {
            request->m_pDataObject->RemoveRef();
            request->m_pDataObject = nullptr;
        }
        // Replaces only a working state, so an outcome already reported to the caller is kept.
        if (request->m_Async.m_eState.load() == FAsync::kStateWorking)
            request->m_Async.m_eState.store(state);
    }
    priForget();
}

void FDataRetriever::priForget()
{
    // Deletes the load but not the request, which belongs to the caller. The entry pointer is just
    // dropped, because its reference is held by the request's data object.
    delete m_pCurrentLoad;
    m_pCurrentLoad = nullptr;
    m_pCurrentRequest = nullptr;
    m_pCurrentLoader = nullptr;
    m_pCurrentEntry = nullptr;
    m_bLoadHandedOver = false;
    m_eEntryRole = EntryRole::kNone;
}
