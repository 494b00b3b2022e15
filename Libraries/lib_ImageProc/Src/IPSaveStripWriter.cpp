/*
 * Runs a bounded queue between the caller and one writing thread: Hand appends strips under
 * m_Mutex, priRun passes their rows to WriteLine, and finished images collect in m_Written until
 * the caller fetches them. Both sides wait on m_Changed and recheck their own condition after a
 * wake. A failure is never cleared, so from then on only TakeAll still returns images.
 */
#include "IPSaveStripWriter.h"

#include "FIPMImage.h"
#include "FIThread.h"
#include "FImageLineWriter.h"
#include "FPixmap.h"

namespace
{
// The service threads' priority (recorded only).
constexpr FIThread::Priority kWriterPriority = 2;
} // namespace

IPSaveStripWriter::IPSaveStripWriter(FImageLineWriter* writer) : m_pWriter(writer)
{
    // Started in the body, once the other members are initialised, because priRun may use the
    // mutex and the queue at once.
    m_pThread = FIThread::Create(&IPSaveStripWriter::priThreadMain, this, kWriterPriority);
}

IPSaveStripWriter::~IPSaveStripWriter()
{
    priStop();
}

void IPSaveStripWriter::priStop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Changed.notify_all();
    if (m_pThread != nullptr)
        FIThread::Destroy(m_pThread);
}

int IPSaveStripWriter::priThreadMain(void* self)
{
    static_cast<IPSaveStripWriter*>(self)->priRun();
    return 0;
}

void IPSaveStripWriter::priRun()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Changed.wait(lock, [this] { return m_bStopping || (!m_Pending.empty() && !m_Failure); });
        if (m_bStopping)
            return;
        // The strip stays at the front while it is written without the lock, so Hand and Drain
        // still count it: with kMaxPending 2, a third Hand waits until the first strip is popped.
        const Strip strip = m_Pending.front();
        m_bWriting = true;
        lock.unlock();
        std::exception_ptr failure;
        try
        {
            const FPixmap* pixmap = strip.image->GetPixmapPtr();
            const FPixmap::Type type = pixmap->GetPixelType();
            for (uint32_t row = strip.first; row < strip.first + strip.count; ++row)
                m_pWriter->WriteLine(pixmap->GetRow(static_cast<int>(row)), type);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        lock.lock();
        m_bWriting = false;
        m_Pending.pop_front();
        // A strip whose write threw is listed here too, so TakeAll returns its image like the
        // others.
        m_Written.push_back(strip.image);
        if (failure)
            m_Failure = failure;
        m_Changed.notify_all();
    }
}

void IPSaveStripWriter::priThrowFailure()
{
    if (m_Failure)
        std::rethrow_exception(m_Failure);
}

void IPSaveStripWriter::Hand(FIPMImage* image, uint32_t first, uint32_t count)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Pending.size() < kMaxPending || m_Failure; });
    priThrowFailure();
    m_Pending.push_back(Strip{image, first, count});
    m_Changed.notify_all();
}

void IPSaveStripWriter::Drain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Pending.empty() || m_Failure; });
    priThrowFailure();
}

std::vector<FIPMImage*> IPSaveStripWriter::TakeWritten()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    priThrowFailure();
    std::vector<FIPMImage*> written;
    written.swap(m_Written);
    return written;
}

std::vector<FIPMImage*> IPSaveStripWriter::TakeAll()
{
    priStop();
    // Needs no lock: priStop has ended the thread, the only other user of these containers.
    std::vector<FIPMImage*> all;
    all.swap(m_Written);
    for (const Strip& strip : m_Pending)
        all.push_back(strip.image);
    m_Pending.clear();
    return all;
}
