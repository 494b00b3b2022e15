// Support of the thumbnail-worker tests: a grid without widgets whose
// workers record the pictures they make (which item, which thread), a
// layout with a chosen visible range, and waiting for the workers while
// the test thread serves the main queue on the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManualClock.h"
#include "FNotificationCenter.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ThumbnailViewWorkers.h"

namespace lvtest
{
// The workers' part of a grid, with its fields open to the tests.
class WorkerGrid : public ThumbnailViewWorkers
{
public:
    using ThumbnailViewWorkers::mDisableStartMakingThumbnail;
    using ThumbnailViewWorkers::mMakingAllLargeThumbnailThread;
    using ThumbnailViewWorkers::mMakingSmallThumbnailThread;
    using ThumbnailViewWorkers::mMakingVisibleLargeThumbnailThread;
    using ThumbnailViewWorkers::mRequestVisibleLarge;
    using ThumbnailViewWorkers::publishViewArray;

    ~WorkerGrid() override { StopAndWait(); }

    // Stops the three workers as a rebuild of the shown items does.
    void StopForNewArray()
    {
        stopWorker(mMakingSmallThumbnailThread, mMakingSmallThumbnailThreadCancelled, 0.05);
        stopWorker(mMakingVisibleLargeThumbnailThread, mMakingVisibleLargeThumbnailThreadCancelled, 0.05);
        stopWorker(mMakingAllLargeThumbnailThread, mMakingAllLargeThumbnailThreadCancelled, 0.05);
    }

    // Stops every worker and waits until their threads have left.
    void StopAndWait()
    {
        stopMakingThumbnail();
        waitForWorkerThreads();
    }

    void drawThumbnail(const Item&) override { ++drawn; }
    void drawThumbnailAndInfoString(const Item&) override { ++drawnWithInfo; }

    std::atomic<int> drawn{0};
    std::atomic<int> drawnWithInfo{0};
};

// Items whose paths are their indexes.
inline ThumbnailViewWorkers::ItemArrayPtr NumberedItems(int count)
{
    auto items = std::make_shared<ThumbnailViewWorkers::ItemArray>();
    for (int i = 0; i < count; ++i)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(std::to_string(i));
        items->push_back(std::move(item));
    }
    return items;
}

// Cells of 100 x 100 in five columns: the visible rows start at
// `firstIndex` (a multiple of 5) and show `visible` cells (a multiple of 5).
inline ThumbnailViewWorkers::Geometry Layout(int firstIndex, int visible, double thumbnailSize)
{
    ThumbnailViewWorkers::Geometry g;
    g.cellWidth = g.cellHeight = 100;
    g.visibleWidth = 500;
    g.visibleY = firstIndex / 5 * 100.0;
    g.visibleHeight = (visible / 5 - 1) * 100.0 + 99.0;
    g.thumbWidth = g.thumbHeight = thumbnailSize;
    return g;
}

// One picture a worker made.
struct MadePicture
{
    bool large = false;
    int index = 0;
    // Made while the visible-large worker ran.
    bool visibleWorkerRan = false;
    bool operator==(const MadePicture& other) const
    {
        return large == other.large && index == other.index;
    }
};

// Records the pictures made and the sleeps asked (each sleeps 1 ms);
// `gate`, when set, is called before an item's picture is made and may
// hold the worker there.
class WorkerRecorder
{
public:
    explicit WorkerRecorder(WorkerGrid& grid) : m_grid(grid)
    {
        grid.setPictureMakers([this](NSThumbnailItem& item) { Made(item, false); },
                              [this](NSThumbnailItem& item) { Made(item, true); });
        ThumbnailViewWorkers::SetSleepFunction([this](double seconds) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sleeps.push_back(seconds);
            }
            if (m_realSleep)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        m_observer = FNotificationCenter::Default().AddObserver(
            this, kNote_UpdatingControlsAfterMakingThumbnail, [this](const FNotification&) { ++notified; });
    }
    ~WorkerRecorder()
    {
        // Workers call into the recorder: none may be left.
        m_grid.StopAndWait();
        m_grid.setPictureMakers(nullptr, nullptr);
        ThumbnailViewWorkers::SetSleepFunction(nullptr);
        FNotificationCenter::Default().RemoveObserver(this);
    }

    std::vector<MadePicture> Made() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_made;
    }
    std::vector<double> Sleeps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    void NoRealSleep() { m_realSleep = false; }

    std::function<void(bool large, int index)> gate;
    std::atomic<int> notified{0};

private:
    void Made(NSThumbnailItem& item, bool large)
    {
        const int index = std::stoi(item.mFilePath());
        if (gate)
            gate(large, index);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_made.push_back({large, index, m_grid.mMakingVisibleLargeThumbnailThread.load()});
    }

    WorkerGrid& m_grid;
    mutable std::mutex m_mutex;
    std::vector<MadePicture> m_made;
    std::vector<double> m_sleeps;
    std::atomic<bool> m_realSleep{true};
    FNotificationCenter::ObserverId m_observer{};
};

// Serves the main queue until `done` holds (false after 20 s).
inline bool ServeUntil(ManualClock& clock, const std::function<bool()>& done, double advance = 0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end)
    {
        clock.RunPending();
        if (done())
            return true;
        if (advance > 0)
            clock.Advance(advance);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A latch a worker waits at until the test opens it.
class Gate
{
public:
    void Wait()
    {
        m_waiting = true;
        while (!m_open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Open() { m_open = true; }
    bool Waiting() const { return m_waiting; }

private:
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_open{false};
};

// The indexes from `first` to `last` as pictures of one size.
inline std::vector<MadePicture> Cells(bool large, int first, int last)
{
    std::vector<MadePicture> run;
    for (int i = first; i <= last; ++i)
        run.push_back({large, i, false});
    return run;
}

inline std::vector<MadePicture> Join(std::initializer_list<std::vector<MadePicture>> runs)
{
    std::vector<MadePicture> all;
    for (const auto& run : runs)
        all.insert(all.end(), run.begin(), run.end());
    return all;
}
}  // namespace lvtest
