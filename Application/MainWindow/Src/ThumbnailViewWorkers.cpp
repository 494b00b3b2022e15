/*
 * Fills a thumbnail grid with pictures on up to three detached background threads: one makes small
 * pictures around the visible cells, one makes large pictures for the visible cells, and one makes
 * large pictures for a wider range. Each worker has a running flag, claimed before its thread
 * starts and cleared as it ends, and a cancel flag that it polls between items. The small worker
 * and the visible-large worker can hand over to the all-large worker, and the last in such a chain
 * posts the notification that updates the controls. Drawing and notifying go through the main
 * queue. Before the object dies, the workers must be stopped and the thread count must reach zero.
 */
#include "ThumbnailViewWorkers.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "FNotificationCenter.h"
#include "NotificationNames.h"

namespace
{
// Margins of cells around the visible ones.
constexpr int kWorkerSmallMargin = 30;
constexpr int kWorkerAllLargeMargin = 20;
// Thumbnails above this size get large pictures.
constexpr double kWorkerSmallPictureEdge = NSThumbnailItem::kSmallPictureSide;

// All values here are in seconds. A pause is slept by a worker after each item, and a poll is how
// long a waiting loop sleeps before it looks at its flags again.
constexpr double kWorkerItemPause = 0.01;
constexpr double kWorkerPausePoll = 0.05;
constexpr double kWorkerStopPoll = 0.02;
constexpr double kWorkerCloseStopPoll = 0.01;
constexpr double kWorkerVisibleLargeDelay = 0.3;
constexpr double kWorkerVisibleLargeRetry = 0.05;
constexpr double kWorkerReleasePause = 0.02;
constexpr double kWorkerCountPause = 0.01;
}

// The default makers read the pixel ratio for each picture, so a newly published ratio applies
// from the next picture on, even in a worker that is already running.
ThumbnailViewWorkers::ThumbnailViewWorkers()
    : m_makeSmall([this](NSThumbnailItem& item) { item.makeSmallThumbnail(m_pixelRatio.load()); }),
      m_makeLarge([this](NSThumbnailItem& item) { item.makeLargeThumbnail(m_pixelRatio.load()); })
{
}

ThumbnailViewWorkers::~ThumbnailViewWorkers()
{
    // The threads are detached and use this object until their last step, so the destructor may
    // not return while one is left. The pending timer is cancelled as well, because its callback
    // would start a worker on a destroyed object.
    stopThumbnailThreads();
    cancelDelayedStart();
    waitForWorkerThreads();
}

// --- Layout -----------------------------------------------------------------

void ThumbnailViewWorkers::publishGeometry(const Geometry& g)
{
    // The workers take the layout from these stored numbers, so a scroll or resize has no effect
    // on their ranges until it is published here.
    m_visibleY = g.visibleY;
    m_visibleWidth = g.visibleWidth;
    m_visibleHeight = g.visibleHeight;
    m_cellWidth = g.cellWidth;
    m_cellHeight = g.cellHeight;
    m_columns = g.columns;
    m_thumbWidth = g.thumbWidth;
    m_thumbHeight = g.thumbHeight;
    m_pixelRatio = g.pixelRatio;
}

ThumbnailViewWorkers::Geometry ThumbnailViewWorkers::publishedGeometry() const
{
    Geometry g;
    g.visibleY = m_visibleY;
    g.visibleWidth = m_visibleWidth;
    g.visibleHeight = m_visibleHeight;
    g.cellWidth = m_cellWidth;
    g.cellHeight = m_cellHeight;
    g.columns = m_columns;
    g.thumbWidth = m_thumbWidth;
    g.thumbHeight = m_thumbHeight;
    g.pixelRatio = m_pixelRatio;
    return g;
}

// Works out the range that the workers start from. With 100-high cells, 4 columns, a scroll offset
// of 450 and a visible height of 300, the first row is 4, the first index 16 and the count (3 + 1)
// * 4 = 16. With only 25 items the count is cut to 9.
void ThumbnailViewWorkers::recomputeVisibleRange()
{
    const ItemArrayPtr array = mViewArray();
    const int count = array ? static_cast<int>(array->size()) : 0;
    if (count == 0)
    {
        mFirstThumbnailIndex_ = 0;
        mVisibleThumbnailCount_ = 0;
        return;
    }
    const Geometry g = publishedGeometry();
    // Cell sizes are raised to at least 1 because both are divisors below, and a layout not yet
    // published may hold zero.
    const int W = std::max(static_cast<int>(g.cellWidth), 1);
    const int H = std::max(static_cast<int>(g.cellHeight), 1);
    const int firstRow = std::max(static_cast<int>(g.visibleY), 0) / H;
    const int columns = g.columns != 0 ? g.columns : std::max(static_cast<int>(g.visibleWidth) / W, 1);
    const int first = firstRow * columns;
    int visibleCount = (static_cast<int>(g.visibleHeight) / H + 1) * columns;
    if (first + visibleCount > count)
        visibleCount = count - first;
    mFirstThumbnailIndex_ = first;
    // When the scroll offset lies past the last item, count - first is negative, so the visible
    // count is clamped to zero.
    mVisibleThumbnailCount_ = std::max(visibleCount, 0);
}

// Decides whether the small worker hands over to the all-large one. One side above the limit is
// enough; if neither is, the small pictures suffice and the chain ends there.
bool ThumbnailViewWorkers::largerThanSmall() const
{
    // In points: the small picture is made in the screen's pixels, as the
    // cell is drawn.
    return m_thumbWidth.load() > kWorkerSmallPictureEdge || m_thumbHeight.load() > kWorkerSmallPictureEdge;
}

ThumbnailViewWorkers::Item ThumbnailViewWorkers::itemAt(int index) const
{
    // The array is fetched anew on each call, so an index taken from an earlier array may be out
    // of range by now. Callers must expect null.
    const ItemArrayPtr array = mViewArray();
    if (!array || index < 0 || index >= static_cast<int>(array->size()))
        return nullptr;
    return (*array)[static_cast<std::size_t>(index)];
}

// --- Seams ------------------------------------------------------------------------

namespace
{
using WorkerSleepFunction = std::function<void(double)>;
// Shared by all instances. A sleeper loads its own shared pointer, so replacing the function while
// a thread is inside it does not destroy it under that thread.
std::atomic<std::shared_ptr<const WorkerSleepFunction>> gWorkerSleep;
}

void ThumbnailViewWorkers::SetSleepFunction(std::function<void(double)> sleep)
{
    // An empty function brings back the real sleep.
    gWorkerSleep.store(sleep ? std::make_shared<const WorkerSleepFunction>(std::move(sleep)) : nullptr);
}

void ThumbnailViewWorkers::SleepFor(double seconds)
{
    if (const std::shared_ptr<const WorkerSleepFunction> sleep = gWorkerSleep.load())
        (*sleep)(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void ThumbnailViewWorkers::setPictureMakers(std::function<void(NSThumbnailItem&)> small,
                                            std::function<void(NSThumbnailItem&)> large)
{
    // These are assigned without a lock while workers call them from their own threads, so change
    // them only when no worker is running. An empty function turns that picture step into a no-op.
    m_makeSmall = std::move(small);
    m_makeLarge = std::move(large);
}

void ThumbnailViewWorkers::makeSmall(NSThumbnailItem& item)
{
    if (m_makeSmall)
        m_makeSmall(item);
}

void ThumbnailViewWorkers::makeLarge(NSThumbnailItem& item)
{
    if (m_makeLarge)
        m_makeLarge(item);
}

void ThumbnailViewWorkers::postToMain(std::function<void()> work)
{
    // The weak pointer is tested when the work runs, not when it is queued. Work still queued
    // after the view is gone is therefore dropped and never touches the dead object.
    std::weak_ptr<int> alive = m_alive;
    FMainQueue::Post([alive, work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

// --- Starting -----------------------------------------------------------------------

bool ThumbnailViewWorkers::claimWorker(std::atomic<bool>& field)
{
    // The exchange succeeds only for the caller that turns the flag from false to true, so two
    // starts at the same time cannot both get the worker.
    bool idle = false;
    return field.compare_exchange_strong(idle, true);
}

bool ThumbnailViewWorkers::startWorker(std::atomic<bool>& field, std::atomic<bool>& cancelled, Body body)
{
    // If the worker already runs, its cancel flag is left alone, so a stop that is under way is
    // not undone by this call.
    if (!claimWorker(field))
        return false;
    // A stop asks the running worker to end by this flag, which the worker
    // clears as it ends. A stop that met a worker not yet begun (it then
    // ends at once, starting being disabled) or just ending left it set, and
    // the worker started now would end before its first picture: the grid
    // stayed empty. Starts and stops both run on the main thread, so the
    // start is the newer word.
    cancelled = false;
    return launchWorker(field, body);
}

bool ThumbnailViewWorkers::launchWorker(std::atomic<bool>& field, Body body)
{
    // Counted before the thread exists, so that waitForWorkerThreads cannot see zero while a
    // thread is about to begin. The caller must already have claimed the field.
    ++m_workerThreads;
    try
    {
        std::thread([this, body] {
            (this->*body)();
            // The last touch of the view by this thread.
            --m_workerThreads;
        }).detach();
    }
    catch (...)
    {
        // No thread could be made: the worker counts as ended.
        field = false;
        --m_workerThreads;
        return false;
    }
    return true;
}

void ThumbnailViewWorkers::startMakingSmallThumbnails()
{
    startWorker(mMakingSmallThumbnailThread, mMakingSmallThumbnailThreadCancelled,
                &ThumbnailViewWorkers::makeSmallThumbnails);
}

void ThumbnailViewWorkers::scheduleVisibleLargeThumbnails()
{
    // The all-large worker is asked to stop, not waited for: the timer's
    // start waits for it instead, off the main thread's drawing.
    mMakingAllLargeThumbnailThreadCancelled = true;
    mMakingVisibleLargeThumbnailThreadCancelled = false;
    // Each call restarts the 0.3 second wait, so a quick series of calls, as while scrolling,
    // leads to one start after the last of them.
    cancelDelayedStart();
    mDelayedMakingVisibleLargeThumbnailTimer =
        FMainQueue::StartTimer(kWorkerVisibleLargeDelay, false, [this] { delayedStartMakeVisibleLargeThumbnails(); });
}

void ThumbnailViewWorkers::delayedStartMakeVisibleLargeThumbnails()
{
    // The one-shot timer has fired, so its id is cleared first; a nonzero id means a start is
    // pending, both to cancelDelayedStart and to isMakingThumbnail.
    mDelayedMakingVisibleLargeThumbnailTimer = 0;
    if (mMakingAllLargeThumbnailThread)
    {
        // The cancel flag is set again on every retry, because a small worker that ends clears it
        // for its successor and an earlier request could be lost.
        mMakingAllLargeThumbnailThreadCancelled = true;
        mDelayedMakingVisibleLargeThumbnailTimer =
            FMainQueue::StartTimer(kWorkerVisibleLargeRetry, false, [this] { delayedStartMakeVisibleLargeThumbnails(); });
        return;
    }
    startWorker(mMakingVisibleLargeThumbnailThread, mMakingVisibleLargeThumbnailThreadCancelled,
                &ThumbnailViewWorkers::makeVisibleLargeThumbnails);
}

void ThumbnailViewWorkers::cancelDelayedStart()
{
    if (mDelayedMakingVisibleLargeThumbnailTimer != 0)
    {
        FMainQueue::Cancel(mDelayedMakingVisibleLargeThumbnailTimer);
        mDelayedMakingVisibleLargeThumbnailTimer = 0;
    }
}

// --- The workers ----------------------------------------------------------------------

void ThumbnailViewWorkers::pauseForVisibleLarge()
{
    // The background side of a handshake: while the visible-large worker requests priority, the
    // small or all-large worker parks here and sets the enable flag to let it go ahead. The flag
    // is dropped on leaving, so the next request has to wait for a new parking.
    while (mRequestVisibleLarge)
    {
        sleepFor(kWorkerPausePoll);
        mEnableVisibleLarge = true;
    }
    mEnableVisibleLarge = false;
}

void ThumbnailViewWorkers::makeSmallThumbnails()
{
    // The field was claimed before the thread began, so it must be released even when nothing is
    // done. Otherwise a stop would wait for it forever.
    if (mDisableStartMakingThumbnail)
    {
        mMakingSmallThumbnailThread = false;
        return;
    }
    mRequestVisibleLarge = false;
    mMakingSmallThumbnailThread = true;
    if (const ItemArrayPtr array = mViewArray())
    {
        recomputeVisibleRange();
        const int count = static_cast<int>(array->size());
        // The range is inclusive at both ends. With first visible 40, 20 visible and 500 items it
        // runs from 10 to 90; near either end of the array it is clamped to valid indexes.
        const int first = std::max(mFirstThumbnailIndex_ - kWorkerSmallMargin, 0);
        const int last = std::min(mFirstThumbnailIndex_ + mVisibleThumbnailCount_ + kWorkerSmallMargin, count - 1);
        for (int index = first; index <= last && !mMakingSmallThumbnailThreadCancelled; ++index)
        {
            if (const Item item = itemAt(index))
            {
                makeSmall(*item);
                // The closure carries the item itself, not its index, so the drawing still refers
                // to the right item if the array has been replaced meanwhile.
                postToMain([this, item] { drawThumbnailAndInfoString(item); });
                sleepFor(kWorkerItemPause);
            }
            pauseForVisibleLarge();
        }
    }
    // The cap runs before the worker counts as ended, so that a stop that
    // waits for it never leaves it releasing pictures behind the new array
    // (the stop's cancel flag ends the cap early).
    // A stopped worker hands over to nobody.
    const bool cancelled = mMakingSmallThumbnailThreadCancelled;
    if (!cancelled)
        releaseThumbnailImageOverAll();
    // launchWorker, unlike startWorker, does not clear the cancel flag, so an old request is
    // removed here; otherwise the all-large worker would end before its first picture.
    mMakingAllLargeThumbnailThreadCancelled = false;
    mMakingSmallThumbnailThreadCancelled = false;
    // The successor is claimed before this worker lets go of its field, so
    // that the grid never looks idle between the two.
    const bool handOver = !cancelled && largerThanSmall() && !mDisableStartMakingThumbnail &&
                          claimWorker(mMakingAllLargeThumbnailThread);
    mMakingSmallThumbnailThread = false;
    if (handOver)
        launchWorker(mMakingAllLargeThumbnailThread, &ThumbnailViewWorkers::makeAllLargeThumbnails);
    else
        postToMain([this] { notifyUpdatingControlsAfterMakingThumbnail(); });
}

void ThumbnailViewWorkers::makeVisibleLargeThumbnails()
{
    if (mDisableStartMakingThumbnail)
    {
        mMakingVisibleLargeThumbnailThread = false;
        return;
    }
    // From here on the other two workers park in pauseForVisibleLarge after their current item.
    mRequestVisibleLarge = true;
    mMakingVisibleLargeThumbnailThread = true;
    if (const ItemArrayPtr array = mViewArray())
    {
        recomputeVisibleRange();
        const int firstIndex = mFirstThumbnailIndex_;
        const int visible = mVisibleThumbnailCount_;
        for (int k = 0; k < visible && !mMakingVisibleLargeThumbnailThreadCancelled; ++k)
        {
            const int index = firstIndex + k;
            // The array can be replaced during the loop, so the bound is checked against the
            // current one, not the one the range was computed from.
            const ItemArrayPtr now = mViewArray();
            if (!now || index >= static_cast<int>(now->size()))
                break;
            if (const Item item = itemAt(index))
            {
                // Waits until the other worker has parked or ended, so that large pictures for
                // visible cells are not made alongside its work. A cancel ends the wait too, which
                // is why the flag is tested again right after it.
                while ((mMakingSmallThumbnailThread || mMakingAllLargeThumbnailThread) && !mEnableVisibleLarge &&
                       !mMakingVisibleLargeThumbnailThreadCancelled)
                    sleepFor(kWorkerPausePoll);
                if (mMakingVisibleLargeThumbnailThreadCancelled)
                    break;
                makeLarge(*item);
                postToMain([this, item] { drawThumbnail(item); });
                sleepFor(kWorkerItemPause);
            }
        }
    }
    const bool cancelled = mMakingVisibleLargeThumbnailThreadCancelled;
    // Lets a parked worker go on. This must happen on cancellation as well, or that worker would
    // stay parked for good.
    mRequestVisibleLarge = false;
    mMakingVisibleLargeThumbnailThreadCancelled = false;
    bool handOver = false;
    // If another worker is still running, no successor is needed: an all-large worker simply
    // resumes, and a small one decides on its own hand-over when it ends.
    if (!cancelled && !mMakingSmallThumbnailThread && !mMakingAllLargeThumbnailThread && !mDisableStartMakingThumbnail)
    {
        mMakingAllLargeThumbnailThreadCancelled = false;
        handOver = claimWorker(mMakingAllLargeThumbnailThread);
    }
    mMakingVisibleLargeThumbnailThread = false;
    if (handOver)
        launchWorker(mMakingAllLargeThumbnailThread, &ThumbnailViewWorkers::makeAllLargeThumbnails);
    else
        postToMain([this] { notifyUpdatingControlsAfterMakingThumbnail(); });
}

void ThumbnailViewWorkers::makeAllLargeThumbnails()
{
    if (mDisableStartMakingThumbnail)
    {
        mMakingAllLargeThumbnailThread = false;
        return;
    }
    mMakingAllLargeThumbnailThread = true;
    if (const ItemArrayPtr array = mViewArray())
    {
        recomputeVisibleRange();
        const int count = static_cast<int>(array->size());
        // The same inclusive range as in the small worker, but with a margin of 20: first visible
        // 40 with 20 visible gives 20 to 80.
        const int first = std::max(mFirstThumbnailIndex_ - kWorkerAllLargeMargin, 0);
        const int last = std::min(mFirstThumbnailIndex_ + mVisibleThumbnailCount_ + kWorkerAllLargeMargin, count - 1);
        for (int index = first; index <= last && !mMakingAllLargeThumbnailThreadCancelled; ++index)
        {
            if (const Item item = itemAt(index))
            {
                makeLarge(*item);
                postToMain([this, item] { drawThumbnail(item); });
                sleepFor(kWorkerItemPause);
            }
            pauseForVisibleLarge();
        }
    }
    // This worker ends the chain, so it has no successor to claim and posts the notification even
    // when it was cancelled.
    mMakingAllLargeThumbnailThreadCancelled = false;
    mMakingAllLargeThumbnailThread = false;
    postToMain([this] { notifyUpdatingControlsAfterMakingThumbnail(); });
}

// --- Stopping ---------------------------------------------------------------------------

void ThumbnailViewWorkers::stopWorker(std::atomic<bool>& running, std::atomic<bool>& cancelled, double pollSeconds)
{
    if (!running)
        return;
    cancelled = true;
    while (running)
        sleepFor(pollSeconds);
}

void ThumbnailViewWorkers::stopMakingThumbnail()
{
    // Set before the waits so that an ending worker does not hand over to a new one. It is still
    // set on return, and a worker started before it is cleared ends at once.
    mDisableStartMakingThumbnail = true;
    cancelDelayedStart();
    stopWorker(mMakingVisibleLargeThumbnailThread, mMakingVisibleLargeThumbnailThreadCancelled, kWorkerStopPoll);
    stopWorker(mMakingAllLargeThumbnailThread, mMakingAllLargeThumbnailThreadCancelled, kWorkerStopPoll);
    stopWorker(mMakingSmallThumbnailThread, mMakingSmallThumbnailThreadCancelled, kWorkerStopPoll);
}

// Leaves the small worker running and new starts enabled, so that worker may still hand over to
// the all-large one when it ends.
void ThumbnailViewWorkers::stopMakingLargeThumbnail()
{
    cancelDelayedStart();
    stopWorker(mMakingVisibleLargeThumbnailThread, mMakingVisibleLargeThumbnailThreadCancelled, kWorkerStopPoll);
    stopWorker(mMakingAllLargeThumbnailThread, mMakingAllLargeThumbnailThreadCancelled, kWorkerStopPoll);
}

// The all-large worker comes last because the other two can hand over to it. They claim its field
// before releasing their own, so a successor is already visible when the loop reaches it.
void ThumbnailViewWorkers::stopThumbnailThreads()
{
    const std::pair<std::atomic<bool>*, std::atomic<bool>*> workers[] = {
        {&mMakingSmallThumbnailThread, &mMakingSmallThumbnailThreadCancelled},
        {&mMakingVisibleLargeThumbnailThread, &mMakingVisibleLargeThumbnailThreadCancelled},
        {&mMakingAllLargeThumbnailThread, &mMakingAllLargeThumbnailThreadCancelled},
    };
    for (const auto& [running, cancelled] : workers)
        while (*running)
        {
            *cancelled = true;
            // The cancel flag is set in every round, not once, because a worker may clear it
            // between two polls while the running flag stays true.
            sleepFor(kWorkerCloseStopPoll);
        }
}

void ThumbnailViewWorkers::waitForWorkerThreads()
{
    // A worker that ended may still be starting its successor, which the
    // loop above did not see: stop until no thread is left.
    while (m_workerThreads.load() != 0)
    {
        mDisableStartMakingThumbnail = true;
        stopThumbnailThreads();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ThumbnailViewWorkers::isMakingThumbnail() const
{
    // A pending delayed start counts as busy too, so the grid does not look idle during the wait
    // before the visible large pictures.
    return mMakingSmallThumbnailThread || mMakingVisibleLargeThumbnailThread || mMakingAllLargeThumbnailThread ||
           mDelayedMakingVisibleLargeThumbnailTimer != 0;
}

// --- Hand-offs -----------------------------------------------------------------------------

void ThumbnailViewWorkers::notifyUpdatingControlsAfterMakingThumbnail()
{
    // Workers reach this through postToMain, so observers are called from the main queue and not
    // from a worker thread.
    FNotificationCenter::Default().Post(kNote_UpdatingControlsAfterMakingThumbnail);
}

void ThumbnailViewWorkers::drawThumbnail(const Item&)
{
}

void ThumbnailViewWorkers::drawThumbnailAndInfoString(const Item&)
{
}

// --- The cap on kept pictures ---------------------------------------------------------------

int ThumbnailViewWorkers::getKeepThumbnailImageCount()
{
    const ItemArrayPtr array = mViewArray();
    int count = 0;
    if (!array)
        return 0;
    // A stop of the small worker, which runs the count, ends it early.
    for (const Item& item : *array)
    {
        if (!item->mThumbnailImage() || mMakingSmallThumbnailThreadCancelled)
            break;
        ++count;
        sleepFor(kWorkerCountPause);
    }
    return count;
}

int ThumbnailViewWorkers::shouldMakeThumbnailFirstIndex() const
{
    // The part of the cap not used by visible items is split evenly before and after them. With a
    // cap of 300, 40 visible and first visible 500, the kept range starts at 500 - 130 = 370; with
    // first visible 50 it starts at 0.
    return std::max(mFirstThumbnailIndex_ - (mKeepThumbnailImageCount - mVisibleThumbnailCount_) / 2, 0);
}

int ThumbnailViewWorkers::shouldMakeThumbnaillastIndex(int first) const
{
    const ItemArrayPtr array = mViewArray();
    const int count = array ? static_cast<int>(array->size()) : 0;
    // For a start of 370 and a cap of 300 this gives 670, or 600 when the array has only 600
    // items.
    return std::min(first + mKeepThumbnailImageCount, count);
}

void ThumbnailViewWorkers::releaseThumbnailImageOverAll()
{
    if (getKeepThumbnailImageCount() <= mKeepThumbnailImageCount)
        return;
    const ItemArrayPtr array = mViewArray();
    if (!array)
        return;
    const int first = shouldMakeThumbnailFirstIndex();
    const int last = shouldMakeThumbnaillastIndex(first);
    const int count = static_cast<int>(array->size());
    // The upper index can equal the item count, so the loop is bounded by the count itself. The
    // cancel flag is tested for each item, so a stop need not wait for the whole array.
    for (int index = 0; index < count && !mMakingSmallThumbnailThreadCancelled; ++index)
    {
        if (index >= first && index <= last)
            continue;
        (*array)[static_cast<std::size_t>(index)]->releaseAllThumbnailImages();
        sleepFor(kWorkerReleasePause);
    }
}
