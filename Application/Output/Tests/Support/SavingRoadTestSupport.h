// The saving window's road without a window, for the tests: what it showed,
// a pool that notes what the workers submit and the progress they wrote,
// and a loop that runs the manual clock until the run is over. No Qt, so
// that the Concurrency suite runs it under ThreadSanitizer too.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FImageFileListEntry.h"
#include "FNotificationCenter.h"
#include "FPropList.h"
#include "ImageSavingRoad.h"
#include "NotificationNames.h"
#include "ManualClock.h"

namespace lvtest
{
// The road with its window's parts noted as texts.
class NotingSavingRoad : public ImageSavingRoad
{
public:
    ~NotingSavingRoad() override = default;

    // Every index text and bar value shown, in order; the shown entry's name
    // ("" when cleared); how often the window closed.
    std::vector<std::string> indexTexts;
    std::vector<double> bars;
    std::vector<std::string> entries;
    int closes = 0;
    // The lock changes asked for (true locks), and what answers them.
    std::vector<bool> lockCalls;
    std::function<bool(bool, const std::u16string&)> lockFile;
    // Called with each bar value once it is noted.
    std::function<void(double)> onBar;

protected:
    double barValue() const override { return bars.empty() ? 0.0 : bars.back(); }
    void setBarValue(double value) override
    {
        bars.push_back(value);
        if (onBar)
            onBar(value);
    }
    void setIndexText(const std::string& text) override { indexTexts.push_back(text); }
    void showImageEntry(const FImageFileListEntry* entry) override
    {
        if (entry == nullptr)
        {
            entries.emplace_back();
            return;
        }
        const FUnicodeStr& name = entry->m_usFilename;
        entries.emplace_back(name.GetLength() ? name.GetASCIIString() : "");
    }
    void closeWindow() override { ++closes; }
    bool lockImage(bool lock, const std::u16string& url) override
    {
        lockCalls.push_back(lock);
        return lockFile ? lockFile(lock, url) : lock;
    }
};

// A pool in front of another manager that notes, on the thread that drives
// it, each request taken (type, setting mode, the keys of its "ImageProps"
// for a write) and the road's progress before each Idle.
class NotingPool : public FIPManager
{
public:
    struct Taken
    {
        int type = 0;
        int settingMode = 0;
        std::vector<std::string> keys;
        std::vector<std::string> values;
    };

    explicit NotingPool(FIPManager& inner) : m_inner(inner) {}
    void Watch(const ImageSavingRoad* road) { m_road = road; }

    bool IsBusy() override { return m_inner.IsBusy(); }
    void Idle() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_road != nullptr && m_current != nullptr)
                m_progress.emplace_back(m_current->m_eType, m_road->_progressValue.load());
        }
        m_inner.Idle();
    }
    void Request(FIPManagerRequest* r) override
    {
        if (r != nullptr)
        {
            Taken taken{r->m_eType, r->m_eSettingMode, {}, {}};
            if (r->m_eType == FIPManagerRequest::kRequestModify && r->m_pImageProps != nullptr)
                for (const FPropPair* pair = r->m_pImageProps->m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair)
                {
                    taken.keys.emplace_back(pair->m_Key.GetASCIIString());
                    taken.values.emplace_back(pair->m_Value.GetASCIIString());
                }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken.push_back(std::move(taken));
            m_current = r;
        }
        m_inner.Request(r);
    }

    std::vector<Taken> TakenRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    // (request type, progress) before each Idle of a request.
    std::vector<std::pair<int, double>> Progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const Taken& taken : TakenRequests())
            types.push_back(taken.type);
        return types;
    }

private:
    FIPManager& m_inner;
    const ImageSavingRoad* m_road = nullptr;
    mutable std::mutex m_mutex;
    FIPManagerRequest* m_current = nullptr;
    std::vector<Taken> m_taken;
    std::vector<std::pair<int, double>> m_progress;
};

// Counts the run's two notifications while alive.
class SavingNotes
{
public:
    SavingNotes()
    {
        FNotificationCenter::Default().AddObserver(this, kNote_SavingWillStart,
                                                   [this](const FNotification&) { ++started; });
        FNotificationCenter::Default().AddObserver(this, kNote_ImageSaveingCompleteNotification,
                                                   [this](const FNotification& note) {
                                                       ++completed;
                                                       completeInfo = note.userInfo;
                                                   });
    }
    ~SavingNotes() { FNotificationCenter::Default().RemoveObserver(this); }
    SavingNotes(const SavingNotes&) = delete;
    SavingNotes& operator=(const SavingNotes&) = delete;

    int started = 0;
    int completed = 0;
    FNotificationUserInfo completeInfo;
};

// Advances the manual clock in 0.05 s steps, giving the workers real time
// between them, until `done` holds or `seconds` of real time have passed.
inline bool RunClockUntil(ManualClock& clock, const std::function<bool()>& done, double seconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (done())
            return true;
        clock.Advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}
} // namespace lvtest
