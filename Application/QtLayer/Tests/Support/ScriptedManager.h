// A fake manager whose requests end as the test scripted them, by request
// type: the "ImageProps" pairs to fill, the progress reported on each Idle
// before the end, the end state with its error code and text, the automatic
// values of a type-7 request and a result image. Properties requests (type
// 1) end inside Request, as the real managers answer them; the others after
// their progress steps (at least one Idle). A type without a script ends
// done with nothing filled.
//
// ScriptedManagers installs a review-window manager factory that makes such
// managers (sharing one script table) for the private managers and gives a
// pool of its own (which may be set busy) while it lives.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeManager.h"
#include "FAsync.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "ManagerFactory.h"

namespace lvtest
{
inline FUnicodeStr ScriptedText(const std::u16string& text)
{
    if (text.empty())
        return FUnicodeStr();
    // The range names its last unit, not the one after it.
    const auto* first = reinterpret_cast<const unsigned short*>(text.data());
    return FUnicodeStr(first, first + text.size() - 1);
}

// A display image (bytes A, R, G, B) of one colour, reference counted.
class ScriptedImage : public FIPMImage
{
public:
    ScriptedImage(int columns, int rows, std::uint8_t r, std::uint8_t g, std::uint8_t b)
        : m_pixels(std::size_t(columns) * rows * 4), m_pixmap(m_pixels.data(), columns, rows, 0)
    {
        for (std::size_t i = 0; i < m_pixels.size(); i += 4)
        {
            m_pixels[i] = 0xFF;
            m_pixels[i + 1] = r;
            m_pixels[i + 2] = g;
            m_pixels[i + 3] = b;
        }
        ++sAlive;
    }
    FPixmap* GetPixmapPtr() override { return &m_pixmap; }
    FPropList* GetPropList() override { return nullptr; }
    void SetPropList(FPropList*) override {}
    FIHistogram* GetHistogram() override { return nullptr; }
    void SetHistogram() override {}
    void AddRef() override { ++m_refs; }
    void RemoveRef() override
    {
        if (--m_refs == 0)
            delete this;
    }
    // Images alive, to find leaks and double frees.
    static inline std::atomic<int> sAlive{0};

private:
    ~ScriptedImage() override { --sAlive; }
    std::vector<std::uint8_t> m_pixels;
    FPixmap_Display m_pixmap;
    std::atomic<int> m_refs{1};
};

struct RequestScript
{
    std::vector<std::pair<std::u16string, std::u16string>> imageProps;
    std::vector<double> progress;
    FAsync::State endState = FAsync::kStateDone;
    FAsync::ErrorCode error = FAsync::kNoError;
    std::u16string errorText;
    // Type 7: exposure, blackness, contrast, highlight, saturation,
    // sharpness, retinex, chroma and luma noise.
    std::optional<std::array<double, 9>> autoValues;
    // Makes the result image (one reference, handed to the record).
    std::function<FIPMImage*(const FIPManagerRequest&)> result;
    // Types 7 and 10: the colour adjust the request answers.
    std::optional<FColorFloat> colorAdjust;
    // A failed write's errno (FAsync::m_iWriteErrno).
    int writeErrno = 0;
};

// What a request carried when a manager took it (records are reused, so
// the log of records alone cannot tell).
struct RequestSnapshot
{
    const FIPManagerRequest* record = nullptr;
    int type = 0;
    int settingMode = 0;
    int outputFormat = 0;
    FSize outputSize;
    FRect crop;
    std::u16string url;
    int colorSpace = 0;
    double exposure = 0.0;
};

class ScriptedManager : public FakeManager
{
public:
    using Scripts = std::map<int, RequestScript>;

    explicit ScriptedManager(std::shared_ptr<Scripts> scripts = std::make_shared<Scripts>(),
                             std::vector<FIPManagerRequest*>* log = nullptr)
        : FakeManager(0, log), m_scripts(std::move(scripts))
    {
    }

    void Script(int type, RequestScript script) { (*m_scripts)[type] = std::move(script); }
    // Holds every request in state 1 until Finish (a slow engine).
    void SetHolding(bool holding) { m_holding = holding; }
    // Answers every new request with kErrBusy.
    void SetBusy(bool busy) { m_busy = busy; }
    // Records the type of every request taken (the records themselves may
    // be gone when a test looks).
    void SetTypeLog(std::vector<int>* types) { m_types = types; }
    // Records the fields of every request taken.
    void SetSnapshotLog(std::vector<RequestSnapshot>* snapshots) { m_snapshots = snapshots; }

    bool IsBusy() override { return m_busy || FakeManager::IsBusy(); }

    void Request(FIPManagerRequest* r) override
    {
        if (r == nullptr)
            return;
        if (m_types != nullptr)
            m_types->push_back(static_cast<int>(r->m_eType));
        if (m_snapshots != nullptr)
            m_snapshots->push_back(RequestSnapshot{
                r, static_cast<int>(r->m_eType), static_cast<int>(r->m_eSettingMode),
                static_cast<int>(r->m_eOutputFormat), r->m_OutputSize, r->m_CropRect,
                std::u16string(reinterpret_cast<const char16_t*>(r->m_usURL.GetUnicodeString()),
                               r->m_usURL.GetLength()),
                static_cast<int>(r->m_ColorSpace), r->m_fExposure});
        if (m_busy)
        {
            r->m_Async.Fail(FAsync::kErrBusy, FUnicodeStr("ScriptedManager is busy."));
            return;
        }
        FakeManager::Request(r);
        m_step = 0;
        if (Current() == r && r->m_eType == FIPManagerRequest::kRequestProperties && !m_holding)
            End();
    }

    void Idle() override
    {
        FakeManager::Idle();
        FIPManagerRequest* r = Current();
        // A cancelled request ends cancelled at the next Idle, held or not,
        // as the engine's managers end one.
        if (r != nullptr && r->m_Async.m_bCancel.load())
        {
            Finish(FAsync::kStateCancelled);
            return;
        }
        if (r == nullptr || m_holding)
            return;
        const RequestScript* script = Find(r->m_eType);
        if (script != nullptr && m_step < script->progress.size())
        {
            r->m_Async.m_fProgress.store(script->progress[m_step++]);
            return;
        }
        End();
    }

    // Ends the request in work as scripted.
    void End()
    {
        FIPManagerRequest* r = Current();
        if (r == nullptr)
            return;
        const RequestScript* script = Find(r->m_eType);
        if (script == nullptr)
        {
            Finish(FAsync::kStateDone);
            return;
        }
        for (const auto& [key, value] : script->imageProps)
            if (r->m_pImageProps != nullptr)
                r->m_pImageProps->SetStrPropValue(ScriptedText(key), ScriptedText(value));
        if (script->autoValues)
        {
            const auto& v = *script->autoValues;
            r->m_fExposure = v[0];
            r->m_fBlackness = v[1];
            r->m_fContrast = v[2];
            r->m_fHighlight = v[3];
            r->m_fSaturation = v[4];
            r->m_fSharpness = v[5];
            r->m_fRetinex = v[6];
            r->m_fChromaNoise = v[7];
            r->m_fLumaNoise = v[8];
        }
        if (script->colorAdjust)
            r->m_cfColorAdjust = *script->colorAdjust;
        if (script->result && script->endState == FAsync::kStateDone)
        {
            if (r->m_pResultImage != nullptr)
                r->m_pResultImage->RemoveRef();
            r->m_pResultImage = script->result(*r);
        }
        if (script->endState == FAsync::kStateFailed)
        {
            r->m_Async.m_sErrorStr = ScriptedText(script->errorText);
            r->m_Async.m_eError.store(script->error);
            r->m_Async.m_iWriteErrno.store(script->writeErrno);
        }
        if (script->endState == FAsync::kStateDone)
            r->m_Async.m_fProgress.store(1.0);
        Finish(script->endState);
    }

private:
    const RequestScript* Find(int type) const
    {
        const auto found = m_scripts->find(type);
        return found == m_scripts->end() ? nullptr : &found->second;
    }

    std::shared_ptr<Scripts> m_scripts;
    std::size_t m_step = 0;
    bool m_holding = false;
    bool m_busy = false;
    std::vector<int>* m_types = nullptr;
    std::vector<RequestSnapshot>* m_snapshots = nullptr;
};

// Installs a review-window manager factory of scripted managers while it
// lives: every private manager made shares `Scripts()`; the pool is `Pool()`.
class ScriptedManagers
{
public:
    ScriptedManagers() : m_scripts(std::make_shared<ScriptedManager::Scripts>()), m_pool(m_scripts, &m_log)
    {
        ReviewManagerFactory::Factory factory;
        factory.create = [this]() -> FIPManager* {
            auto manager = std::make_unique<ScriptedManager>(m_scripts, &m_log);
            ScriptedManager* made = manager.get();
            made->SetTypeLog(&m_types);
            made->SetSnapshotLog(&m_snapshots);
            m_made.push_back(std::move(manager));
            m_alive.push_back(made);
            return made;
        };
        factory.destroy = [this](FIPManager*& manager) {
            std::erase(m_alive, static_cast<ScriptedManager*>(manager));
            ++m_destroyed;
        };
        factory.createPool = [this]() -> FIPManager* { return &m_pool; };
        m_previous = ReviewManagerFactory::SetFactory(std::move(factory));
        m_pool.SetTypeLog(&m_types);
        m_pool.SetSnapshotLog(&m_snapshots);
    }
    ~ScriptedManagers() { ReviewManagerFactory::SetFactory(std::move(m_previous)); }
    ScriptedManagers(const ScriptedManagers&) = delete;
    ScriptedManagers& operator=(const ScriptedManagers&) = delete;

    void Script(int type, RequestScript script) { (*m_scripts)[type] = std::move(script); }
    ScriptedManager& Pool() { return m_pool; }
    // The private managers made and not destroyed, oldest first.
    const std::vector<ScriptedManager*>& Alive() const { return m_alive; }
    int Made() const { return static_cast<int>(m_made.size()); }
    int Destroyed() const { return m_destroyed; }
    // Every request taken by any of them, in order.
    const std::vector<FIPManagerRequest*>& Log() const { return m_log; }
    // The type of every request taken by any of them, in order.
    const std::vector<int>& Types() const { return m_types; }
    int Count(int type) const { return static_cast<int>(std::count(m_types.begin(), m_types.end(), type)); }
    // The fields of every request taken, in order.
    const std::vector<RequestSnapshot>& Snapshots() const { return m_snapshots; }

private:
    std::shared_ptr<ScriptedManager::Scripts> m_scripts;
    std::vector<FIPManagerRequest*> m_log;
    std::vector<int> m_types;
    std::vector<RequestSnapshot> m_snapshots;
    ScriptedManager m_pool;
    // Kept until the end: a destroyed manager may still be named by a test.
    std::vector<std::unique_ptr<ScriptedManager>> m_made;
    std::vector<ScriptedManager*> m_alive;
    int m_destroyed = 0;
    ReviewManagerFactory::Factory m_previous;
};
} // namespace lvtest
