// FDataRetriever: the implementation of FIDataRetriever.
//
// Cache entries: an image entry is labelled "<url>-<id>-FileImage-<n>", a
// calibration entry "<url>-<id>-FileCamfile" (plain) or
// "<url>-<id>-FileCAMbFile" (decoded), where <id> is the file's unique
// identifier. A new entry is made with its loading owner marked, under the
// cache's allocation lock; a retriever that finds an entry another one is
// loading waits for the entry's status instead of decoding the data again,
// and loads it itself when that load failed or was cancelled.
#pragma once

#include "FDataRequest.h"
#include "FICache.h"
#include "FIDataRetriever.h"
#include "FILoader.h"
#include "FLoadRequest.h"
#include "FUnicodeStr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class FDataLoadStatus;
class FICacheObject;

class FDataRetriever : public FIDataRetriever
{
public:
    struct LoaderEntry
    {
        FILoader* m_pLoader = nullptr;  // made on first use
        FILoader* (*m_pfnCreate)() = nullptr;
        std::vector<FUnicodeStr> m_Extensions;
    };

    FDataRetriever();
    // Cancels a load in flight and waits until its loader has let go of it,
    // then destroys the loaders.
    ~FDataRetriever() override;
    FDataRetriever(const FDataRetriever&) = delete;
    FDataRetriever& operator=(const FDataRetriever&) = delete;

    void Idle() override;
    void Request(FDataRequest* request) override;

    // The loader for the URL's extension (made on first use), or null.
    FILoader* FindLoader(const FUnicodeStr& url);

    // Loads handed to a loader by any retriever: how often data was decoded.
    static std::atomic<unsigned> sm_uiLoadsStarted;

private:
    // What the current data request does with its cache entry.
    enum class EntryRole
    {
        kNone,     // no entry (info and modify requests)
        kOwner,    // loads it
        kWaiting,  // waits for another retriever's load
        kReader,   // found it complete, or stopped waiting
    };

    void priHandleInfoRequest(FDataRequest* request);
    void priHandleModifyRequest(FDataRequest* request);
    void priHandleDataRequest(FDataRequest* request);
    // The entry of the current data request, with one reference, and the
    // role this retriever takes for it; null when that fails, the data
    // request carrying the reason.
    FICacheObject* priGetCacheDataImage(FDataRequest* request, FILoader* loader, EntryRole& role);
    FICacheObject* priGetCacheDataCamfile(FDataRequest* request, FILoader* loader, EntryRole& role);
    // The entry under the label with the role taken for it, or null.
    FICacheObject* priFindEntry(const FUnicodeStr& label, EntryRole& role);
    // The entry under the label: made at `size` bytes with `initialise` run
    // on it (this retriever its owner), or found when another retriever made
    // it meanwhile. Null with error 13 when the cache cannot hold it.
    FICacheObject* priMakeEntry(FDataRequest* request, const FUnicodeStr& label, uint64_t size,
                                const std::function<void(FICacheObject*)>& initialise, EntryRole& role);
    // A load status in state 1 owned by this retriever.
    FDataLoadStatus* priNewOwnedStatus() const;
    // "<url>-<id>": false when the identifier cannot be had.
    bool priLabelBase(FDataRequest* request, FILoader* loader, FUnicodeStr& label);
    // Runs a request on the loader to its end; on failure its status goes
    // into the data request and the result is false.
    static bool priAsk(FILoader* loader, FLoadRequest& local, FDataRequest* request);
    // Takes the role for an entry found in the cache, from its status.
    EntryRole priJoinEntry(FICacheObject* entry);
    // Hands the current load to the current loader.
    void priStartLoad();
    // The waiting data request looks at the entry again.
    void priCheckOwner();
    void priSynchronizeCurrentRequests();
    // Ends the current requests after an exception or at destruction: a load
    // on a worker is cancelled and waited for, then everything is let go.
    void priAbandon(FAsync::State state);
    void priForget();

    std::vector<LoaderEntry> m_Loaders;
    FICache* m_pCache;
    FDataRequest* m_pCurrentRequest;
    FLoadRequest* m_pCurrentLoad;
    FILoader* m_pCurrentLoader;       // the loader of the current requests
    bool m_bLoadHandedOver;           // the current load went to the loader
    FICacheObject* m_pCurrentEntry;   // the data request's entry (its handle holds the reference)
    EntryRole m_eEntryRole;
};
