// IPSaveStripWriter: writes the rows of a save's strips into its line writer
// on a thread of its own, in the order they were handed over, so that the
// owner develops the next strip meanwhile instead of waiting for the
// encoder. At most kMaxPending strips wait; handing over one more waits for
// the oldest to be written.
//
// The strips' images are held by the caller: the thread only reads their
// rows. Strips written are handed back by TakeWritten, on the caller's
// thread, which gives back their references. A failure of the writer (an
// exception of WriteLine) stops the writing: the strips after it are not
// written, and the exception reaches the caller from the next Hand, Drain or
// TakeWritten.
//
// Destroying it stops the thread once the strip being written is done; the
// strips not written are dropped (their references are the caller's, see
// TakeAll).
//
// Threads: Hand, Drain, TakeWritten and TakeAll from one thread, the one
// that made it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

class FIPMImage;
class FIThread;
class FImageLineWriter;

class IPSaveStripWriter
{
public:
    static constexpr std::size_t kMaxPending = 2;

    // Starts the thread; throws what FIThread::Create throws.
    explicit IPSaveStripWriter(FImageLineWriter* writer);
    ~IPSaveStripWriter();
    IPSaveStripWriter(const IPSaveStripWriter&) = delete;
    IPSaveStripWriter& operator=(const IPSaveStripWriter&) = delete;

    // Queues rows first .. first + count − 1 of the image's pixmap.
    void Hand(FIPMImage* image, uint32_t first, uint32_t count);
    // Waits until every strip handed over is written.
    void Drain();
    // The images of the strips written since the last call.
    std::vector<FIPMImage*> TakeWritten();
    // Stops the writing after the strip in progress and returns the images
    // of every strip, written or not.
    std::vector<FIPMImage*> TakeAll();

private:
    struct Strip
    {
        FIPMImage* image;
        uint32_t first;
        uint32_t count;
    };

    static int priThreadMain(void* self);
    void priRun();
    void priStop();
    // Throws the writer's failure, if any; called with m_Mutex held.
    void priThrowFailure();

    FImageLineWriter* m_pWriter;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Strip> m_Pending;   // the first is being written when m_bWriting
    std::vector<FIPMImage*> m_Written;
    bool m_bWriting = false;
    bool m_bStopping = false;
    std::exception_ptr m_Failure;
    FIThread* m_pThread = nullptr;
};
