// ThumbnailViewWorkers: the part of the thumbnail grid that makes the items'
// pictures on three worker threads, without any widget, so that it runs
// (and is tested) where no window exists. ThumbnailView derives from it and
// keeps its fields up to date from the main thread.
//
// The workers:
// - small (makeSmallThumbnails): the 160-pixel pictures of the visible cells
//   and 30 cells on each side; then the all-large worker when the
//   thumbnails are larger than 160 pixels, and the cap on kept pictures;
// - visible-large (makeVisibleLargeThumbnails): the 384-pixel pictures of the
//   visible cells, started 0.3 s after the last visible small picture was
//   drawn; the other two pause for it;
// - all-large (makeAllLargeThumbnails): the 384-pixel pictures of the visible
//   cells and 20 cells on each side.
// Each runs on a detached thread of its own. A worker's thread field is set
// from the moment it is started (the starter claims it) until the worker
// ends; it is the only sign that the worker runs, and at most one worker of
// each kind runs. Workers hand finished items to the main thread through
// the main queue and never wait for it; the stop operations run on the main
// thread and wait for the workers.
//
// What the workers read of the view: the published item array (taken anew
// for each index: a change publishes a new array by atomic exchange), and
// the visible rectangle, cell size and thumbnail size that the main thread
// publishes as atomics (publishGeometry). Every flag and thread field is an
// atomic value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FMainQueue.h"
#include "NSThumbnailItem.h"

class ThumbnailViewWorkers
{
public:
    using Item = std::shared_ptr<NSThumbnailItem>;
    using ItemArray = std::vector<Item>;
    using ItemArrayPtr = std::shared_ptr<const ItemArray>;

    // The cap on kept bitmap thumbnails.
    static constexpr int mKeepThumbnailImageCount = 300;

    // What the workers need of the view's layout, published by the main
    // thread whenever it changes.
    struct Geometry
    {
        // The part of the view the viewport shows (view coordinates).
        double visibleY = 0;
        double visibleWidth = 0;
        double visibleHeight = 0;
        // One cell of the current layout.
        double cellWidth = 1;
        double cellHeight = 1;
        // Fixed number of columns (the detailed layout), 0 when the
        // columns follow the width.
        int columns = 0;
        // The thumbnail size (width, height).
        double thumbWidth = 100;
        double thumbHeight = 100;
        // Device pixels to a point of the view's screen: the pictures are
        // made in its pixels.
        double pixelRatio = 1;
    };

    ThumbnailViewWorkers();
    // Stops the workers and waits until every worker thread has left.
    virtual ~ThumbnailViewWorkers();
    ThumbnailViewWorkers(const ThumbnailViewWorkers&) = delete;
    ThumbnailViewWorkers& operator=(const ThumbnailViewWorkers&) = delete;

    // --- The shown items and the layout ---
    ItemArrayPtr mViewArray() const { return mViewArray_.load(); }
    void publishGeometry(const Geometry& geometry);
    Geometry publishedGeometry() const;
    // Recomputes mFirstThumbnailIndex and mVisibleThumbnailCount from the
    // published geometry and array (any thread).
    void recomputeVisibleRange();
    int mFirstThumbnailIndex() const { return mFirstThumbnailIndex_; }
    int mVisibleThumbnailCount() const { return mVisibleThumbnailCount_; }

    // --- The workers (each the body of its thread) ---
    void makeSmallThumbnails();
    void makeVisibleLargeThumbnails();
    void makeAllLargeThumbnails();
    // Starts the small-picture worker on a thread of its own (skipped when
    // one runs).
    void startMakingSmallThumbnails();
    // After the last visible small picture was drawn with thumbnails larger
    // than 160 pixels: asks the all-large worker to stop and starts the
    // visible-large worker 0.3 s later (a pending start is replaced).
    void scheduleVisibleLargeThumbnails();
    // The timer's work (main thread): starts the visible-large worker once
    // the all-large worker has ended, else looks again 0.05 s later.
    void delayedStartMakeVisibleLargeThumbnails();

    // --- Stopping (main thread) ---
    // Full stop: starting is disabled until the next drawing pass clears
    // mDisableStartMakingThumbnail; the pending start is dropped and every
    // worker is asked to stop and waited for.
    void stopMakingThumbnail();
    // Stops the two large-picture workers; starting stays allowed.
    void stopMakingLargeThumbnail();
    // Stops all three workers (the window closes, the view goes).
    void stopThumbnailThreads();
    // True while a worker runs or the delayed start is pending.
    bool isMakingThumbnail() const;

    // --- Hand-offs to the main thread (run there) ---
    virtual void notifyUpdatingControlsAfterMakingThumbnail();
    virtual void drawThumbnail(const Item& item);
    virtual void drawThumbnailAndInfoString(const Item& item);

    // --- The cap on kept pictures (small worker) ---
    void releaseThumbnailImageOverAll();
    // Items from the start of the array with a drawable image, up to the
    // first without one.
    int getKeepThumbnailImageCount();
    int shouldMakeThumbnailFirstIndex() const;
    int shouldMakeThumbnaillastIndex(int first) const;

    // --- Seams ---
    // Every sleep of the workers, of the items' pictures they make and of
    // the stop operations goes through SleepFor; a test installs a function
    // of its own (null: the real sleep) before any worker starts.
    static void SetSleepFunction(std::function<void(double)> sleep);
    static void SleepFor(double seconds);
    // What a worker calls to make an item's pictures (by default the item's
    // makeSmallThumbnail and makeLargeThumbnail at the published pixel
    // ratio).
    void setPictureMakers(std::function<void(NSThumbnailItem&)> small, std::function<void(NSThumbnailItem&)> large);

protected:
    // Publishes a new array of shown items (main thread).
    void publishViewArray(ItemArrayPtr array) { mViewArray_.store(std::move(array)); }
    // Asks a running worker to stop and waits for it, polling every
    // `pollSeconds`.
    void stopWorker(std::atomic<bool>& running, std::atomic<bool>& cancelled, double pollSeconds);
    void sleepFor(double seconds) const { SleepFor(seconds); }
    // Cancels the pending start of the visible-large worker.
    void cancelDelayedStart();
    // Waits until no worker thread is left (destruction).
    void waitForWorkerThreads();
    // The published thumbnails are drawn larger than the small pictures'
    // 160 points: they get large pictures.
    bool largerThanSmall() const;

    std::atomic<bool> mMakingSmallThumbnailThread{false};
    std::atomic<bool> mMakingSmallThumbnailThreadCancelled{false};
    std::atomic<bool> mMakingVisibleLargeThumbnailThread{false};
    std::atomic<bool> mMakingVisibleLargeThumbnailThreadCancelled{false};
    std::atomic<bool> mMakingAllLargeThumbnailThread{false};
    std::atomic<bool> mMakingAllLargeThumbnailThreadCancelled{false};
    FMainQueue::TimerId mDelayedMakingVisibleLargeThumbnailTimer = 0;
    std::atomic<bool> mRequestVisibleLarge{false};
    std::atomic<bool> mEnableVisibleLarge{false};
    std::atomic<bool> mDisableStartMakingThumbnail{false};
    std::atomic<ItemArrayPtr> mViewArray_;
    std::atomic<int> mFirstThumbnailIndex_{0};
    std::atomic<int> mVisibleThumbnailCount_{0};

private:
    using Body = void (ThumbnailViewWorkers::*)();
    // Claims the thread field, clears the worker's stop request and starts
    // `body` on a detached thread; false when a worker of that kind runs
    // already.
    bool startWorker(std::atomic<bool>& field, std::atomic<bool>& cancelled, Body body);
    // The two halves of a start: claim the empty thread field; run `body` on
    // a detached thread for a claimed field (false, and the field let go,
    // when no thread can be made).
    static bool claimWorker(std::atomic<bool>& field);
    bool launchWorker(std::atomic<bool>& field, Body body);
    // The item at `index` of the array published now, or null.
    Item itemAt(int index) const;
    void makeSmall(NSThumbnailItem& item);
    void makeLarge(NSThumbnailItem& item);
    // Runs `work` on the main thread later, unless the view is gone by then.
    void postToMain(std::function<void()> work);
    // Step 4 of the small and all-large workers: while the visible-large
    // worker asks for it, wait and let it go on.
    void pauseForVisibleLarge();

    std::atomic<double> m_visibleY{0}, m_visibleWidth{0}, m_visibleHeight{0};
    std::atomic<double> m_cellWidth{1}, m_cellHeight{1};
    std::atomic<int> m_columns{0};
    std::atomic<double> m_thumbWidth{100}, m_thumbHeight{100};
    std::atomic<double> m_pixelRatio{1};
    std::atomic<int> m_workerThreads{0};
    std::function<void(NSThumbnailItem&)> m_makeSmall;
    std::function<void(NSThumbnailItem&)> m_makeLarge;
    // Expires with the view: work posted by a worker checks it on the main
    // thread before touching the view.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
