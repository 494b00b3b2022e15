// Developing requests in tests: the main window's cache limit, running a
// request to its end through a manager's Idle, requests of each developing
// type for a fixture file, two developments at once on two threads, the
// fields of a save, and the cache labels of a test's files.
#pragma once

#include "FICache.h"
#include "FIPEngine2.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FPixmap.h"
#include "LoaderTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lvtest
{
// The cache limit that the main window sets: 300 MiB.
inline constexpr unsigned kMainWindowCacheSize = 314572800;

// Calls the manager's Idle until the request's state leaves 1 or `timeout`
// seconds have passed; true when the request ended. With `progress`, every
// progress figure seen after an Idle is appended.
inline bool RunToCompletion(FIPManager& manager, FIPManagerRequest& request, double timeout,
                            std::vector<double>* progress = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        manager.Idle();
        if (progress != nullptr)
            progress->push_back(request.m_Async.m_fProgress.load());
    }
    return true;
}

// Sets the cache limit for the life of the object, then restores the one
// before.
class CacheLimit
{
public:
    explicit CacheLimit(unsigned size = kMainWindowCacheSize) : m_uiPrevious(FICache::Create()->GetCacheMaxSize())
    {
        FICache::Create()->SetCacheMaxSize(size);
    }
    ~CacheLimit() { FICache::Create()->SetCacheMaxSize(m_uiPrevious); }
    CacheLimit(const CacheLimit&) = delete;
    CacheLimit& operator=(const CacheLimit&) = delete;

private:
    unsigned m_uiPrevious;
};

// The request of a type for a file: for type 3 the whole image scaled to
// cols x rows, into the display format, Apple RGB.
inline void MakeRequest(FIPManagerRequest& r, FIPManagerRequest::RequestType type, const FUnicodeStr& url,
                        int cols = 320, int rows = 240)
{
    r.Clear();
    r.m_eType = type;
    r.m_usURL = url;
    if (type == FIPManagerRequest::kRequestDevelop)
    {
        r.m_OutputSize = FSize{cols, rows};
        r.m_CropRect = FRect{0, 0, cols, rows};
        r.m_eOutputFormat = FIPManagerRequest::kDisplay;
        r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    }
}

// The fields of a save of the whole cols x rows image of `url` into the file
// `output`, in the program's name, with the settings of the file; the other
// fields stay as they are.
inline void FillSaveRequest(FIPManagerRequest& r, const FUnicodeStr& url, const FUnicodeStr& output,
                            FIPManagerRequest::FileKind kind, FIPManagerRequest::OutputFormat format, FColorSpace space,
                            int cols, int rows)
{
    r.m_eType = FIPManagerRequest::kRequestSave;
    r.m_usURL = url;
    r.m_usOutputPath = output;
    r.m_eFileKind = kind;
    r.m_eOutputFormat = format;
    r.m_ColorSpace = space;
    r.m_OutputSize = FSize{cols, rows};
    r.m_CropRect = FRect{0, 0, cols, rows};
    r.m_bWriteExif = kind == FIPManagerRequest::kFileKindJPEG;
    r.m_usSoftware = "LumiVane";
    r.m_eSettingMode = FIPManagerRequest::kSettingModeFile;
}

// The bytes of a result image's pixels, row by row.
inline std::vector<uint8_t> ResultBytes(const FIPManagerRequest& r)
{
    std::vector<uint8_t> bytes;
    if (r.m_pResultImage == nullptr)
        return bytes;
    const FPixmap* pixmap = r.m_pResultImage->GetPixmapPtr();
    const std::size_t rowBytes = static_cast<std::size_t>(pixmap->GetRowBytes());
    for (int y = 0; y < pixmap->GetRows(); ++y)
        bytes.insert(bytes.end(), pixmap->GetRow(y), pixmap->GetRow(y) + rowBytes);
    return bytes;
}

// Runs requests[0] and requests[1] at once, each through a manager of its
// own on a thread of its own: `prepare` (when given) readies manager i on
// its thread, then both requests go in together and run to their end;
// ended[i] tells whether request i ended within `timeout` seconds.
template <class Manager>
void DevelopOnTwoThreads(FIPManagerRequest (&requests)[2], bool (&ended)[2], double timeout,
                         const std::function<void(int, Manager&)>& prepare = {})
{
    std::atomic<int> ready{0};
    auto develop = [&](int i) {
        Manager manager;
        if (prepare)
            prepare(i, manager);
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        manager.Request(&requests[i]);
        ended[i] = RunToCompletion(manager, requests[i], timeout);
    };
    std::thread first(develop, 0);
    std::thread second(develop, 1);
    first.join();
    second.join();
}

// Holds the engine's procedure of one kind at its start, until Release (or,
// with `untilCancel`, until its request's cancel flag is set), and then runs
// the built-in procedure. The hold ends when the object goes.
class HeldStage
{
public:
    HeldStage(FIPEngine2& engine, int kind, bool untilCancel = false) : m_pState(std::make_shared<State>())
    {
        m_pState->untilCancel = untilCancel;
        engine.SetProcedure(kind, [state = m_pState, builtIn = engine.BuiltInProcedure(kind)](FIPERequest* r) {
            state->entered.store(true);
            while (!state->released.load() && !(state->untilCancel && r->m_Async.m_bCancel.load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            builtIn(r);
        });
    }
    ~HeldStage() { Release(); }
    HeldStage(const HeldStage&) = delete;
    HeldStage& operator=(const HeldStage&) = delete;

    bool Entered() const { return m_pState->entered.load(); }
    void Release() { m_pState->released.store(true); }

private:
    struct State
    {
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
        bool untilCancel = false;
    };
    std::shared_ptr<State> m_pState;
};

// Calls the manager's Idle until the held stage has been entered (false
// after `timeout` seconds).
inline bool IdleUntilEntered(FIPManager& manager, const HeldStage& stage, double timeout)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!stage.Entered())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        manager.Idle();
    }
    return true;
}

// A folder of fixture files under the main window's cache limit.
class DevelopTest : public LoaderTest
{
protected:
    // The cache labels of this test's files (or of its file `file`) that
    // contain `part`.
    std::vector<std::string> Labels(const std::string& part, const std::string& file = "") const
    {
        const std::string prefix = Ascii(URL(file));
        std::vector<std::string> found;
        for (const FUnicodeStr& label : FICache::Create()->GetCacheLabelList().m_Vector)
        {
            const std::string text = Ascii(label);
            if (text.compare(0, prefix.size(), prefix) == 0 && text.find(part) != std::string::npos)
                found.push_back(text);
        }
        return found;
    }

    CacheLimit m_CacheLimit;
};
}  // namespace lvtest
