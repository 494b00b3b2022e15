/*
 * Lets a test thread drive a program that runs on another thread. Questions to the program go
 * through Post, which queues a function on the application object and blocks until it has run,
 * failed or timed out; Until builds on this, while UntilSeen, UntilRight and the pixel checks run
 * on the calling thread. Input goes through the X screen, and ClickOn first finds a widget on the
 * main thread, then waits for its window to be on top before it clicks. SetApplication must have
 * been given the object before work is posted. A wait that runs out ends in a thrown Failure.
 */
#include "Journey.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <thread>

#include "FApplication.h"

namespace journey
{
namespace
{
// The application object and its lock: work is posted to it only while it
// exists (Qt's post routine clears it when the application goes).
std::mutex g_applicationLock;
// Not owned. Null before the program starts and after it ends, when Post fails at once instead of
// waiting.
QObject* g_application = nullptr;
}

void Journey::SetApplication(QObject* application)
{
    std::lock_guard<std::mutex> hold(g_applicationLock);
    g_application = application;
}

Journey::Journey(std::string name, std::string home) : m_name(std::move(name)), m_home(std::move(home)) {}

double Journey::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void Journey::Step(const std::string& text)
{
    m_step = text;
    std::fprintf(stderr, "[%s %6.2f s] %s\n", m_name.c_str(), Elapsed(), text.c_str());
}

void Journey::Fail(const std::string& what) const
{
    throw Failure(what);
}

// Must not be called on the main thread: the queued work could not run while that thread waits
// here, and the call would time out.
void Journey::Post(std::function<void()> work, double seconds)
{
    struct State
    {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
        std::exception_ptr error;
    };
    // Shared with the queued function, because after a time-out this call is gone while the work
    // may still run and write its result.
    auto state = std::make_shared<State>();
    {
        // Held across the check and the posting, so the application cannot be cleared in between.
        // It is released before the wait, or SetApplication would block the main thread meanwhile.
        std::lock_guard<std::mutex> hold(g_applicationLock);
        if (g_application == nullptr)
            Fail("the program has ended");
        QMetaObject::invokeMethod(
            g_application,
            [state, work = std::move(work)] {
                // The exception is carried over to the waiting thread and thrown again there; it
                // must not escape into Qt's event loop.
                std::exception_ptr error;
                try
                {
                    work();
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                std::lock_guard<std::mutex> done(state->lock);
                state->error = error;
                state->done = true;
                state->signal.notify_all();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> wait(state->lock);
    // The condition also covers work that finished before this wait began, when the signal has
    // already passed.
    if (!state->signal.wait_for(wait, std::chrono::duration<double>(seconds), [&] { return state->done; }))
        Fail("the program did not answer for " + std::to_string(static_cast<int>(seconds)) + " s");
    if (state->error)
        std::rethrow_exception(state->error);
}

void Journey::Until(const std::string& what, const std::function<bool()>& test, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        // The time left also bounds a main thread that does not answer. With 0.1 s left the call
        // still gets 0.5 s, so the last try has a fair chance and the whole wait may run slightly
        // over.
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (Main(test, std::max(left, 0.5)))
            return;
        // Checked after the test, so the test runs at least once however short the time is.
        if (std::chrono::steady_clock::now() > end)
            Fail("waited " + std::to_string(static_cast<int>(seconds)) + " s for " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void Journey::UntilSeen(const std::string& what, const std::function<bool()>& test, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!test())
    {
        if (std::chrono::steady_clock::now() > end)
            Fail("waited " + std::to_string(static_cast<int>(seconds)) + " s to see " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void Journey::UntilRight(const std::string& what, const std::function<std::string()>& problem, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        // The latest answer is kept so that a failure can tell what was still wrong at the end.
        const std::string wrong = problem();
        if (wrong.empty())
            return;
        if (std::chrono::steady_clock::now() > end)
            Fail("waited " + std::to_string(static_cast<int>(seconds)) + " s for " + what + ": " + wrong);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void Journey::WatchUnchanged(const QRect& area, const QImage& expected, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        // The comparison is exact, down to one pixel. The time reported is the time already
        // watched: of 2 s with 1.5 s left, it says 0.5.
        if (Grab(area) != expected)
            Fail("the screen changed " + std::to_string(seconds - std::chrono::duration<double>(
                                                                          end - std::chrono::steady_clock::now()).count()) +
                 " s after it settled");
        Pause(0.05);
    }
}

QImage Journey::UntilStill(const QRect& area, double stillSeconds, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    QImage last = Grab(area);
    auto stillSince = std::chrono::steady_clock::now();
    for (;;)
    {
        Pause(0.05);
        const QImage now = Grab(area);
        if (now != last)
        {
            last = now;
            stillSince = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - stillSince >= std::chrono::duration<double>(stillSeconds))
            return last;
        if (std::chrono::steady_clock::now() > end)
            Fail("waited " + std::to_string(static_cast<int>(seconds)) + " s for the screen to be still");
    }
}

void Journey::Pause(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The record of a watched window's part, and the filter that makes it.
struct ShowWatch : QObject
{
    // The name and the function are set before the filter is installed and not changed afterwards,
    // so the filter reads them without the lock; the lock guards the record, `seen` and `window`.
    std::string objectName;
    std::function<QRect(QWidget*)> part;
    std::mutex lock;
    std::condition_variable signal;
    std::optional<QRect> seen;
    unsigned long window = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->objectName() == QLatin1String(objectName.c_str()))
        {
            auto* widget = static_cast<QWidget*>(watched);
            // Worked out before the lock is taken, so the caller's function does not run under it.
            // If the window is shown again, the newer record replaces the older.
            const QRect rect = part(widget);
            const unsigned long id = Journey::TopWindow(widget);
            std::lock_guard<std::mutex> hold(lock);
            seen = rect;
            window = id;
            signal.notify_all();
        }
        // False lets the event go on to its receiver; the filter only looks.
        return false;
    }
};

// Call it before the action that shows the window, as an earlier showing is not recorded.
void Journey::WatchShown(const char* objectName, std::function<QRect(QWidget*)> part)
{
    const std::string name = objectName;
    m_showWatch = Main([name, part] {
        // The application's child: it goes with the application.
        auto* watch = new ShowWatch;
        watch->setParent(QCoreApplication::instance());
        watch->objectName = name;
        watch->part = part;
        // Installed on the application, the filter sees the events of all objects on the main
        // thread, so the window need not exist yet.
        QCoreApplication::instance()->installEventFilter(watch);
        return watch;
    });
}

QRect Journey::ShownPart(double seconds)
{
    if (!m_showWatch)
        Fail("no window is watched");
    std::unique_lock<std::mutex> wait(m_showWatch->lock);
    if (!m_showWatch->signal.wait_for(wait, std::chrono::duration<double>(seconds),
                                      [&] { return m_showWatch->seen.has_value(); }))
        Fail("waited " + std::to_string(static_cast<int>(seconds)) + " s for the window " + m_showWatch->objectName);
    const QRect part = *m_showWatch->seen;
    const unsigned long window = m_showWatch->window;
    // Released before the second wait, or the main thread would block in the filter if the window
    // were shown again.
    wait.unlock();
    // This wait has its own full time, so the call can take up to twice `seconds`.
    UntilSeen("the window " + m_showWatch->objectName + " on the screen",
              [&] { return m_screen.TopWindowAt(part.center().x(), part.center().y()) == window; }, seconds);
    return part;
}

void Journey::Click(QPoint at, int count)
{
    m_screen.Click(at.x(), at.y(), count);
}

void Journey::ClickWith(const std::string& modifier, QPoint at)
{
    // The pointer moves before the key goes down, so the program does not see the approach as a
    // move with the modifier held.
    m_screen.MoveTo(at.x(), at.y());
    m_screen.Hold(modifier, true);
    m_screen.Click(at.x(), at.y());
    m_screen.Hold(modifier, false);
}

void Journey::RightClick(QPoint at)
{
    // Button 3 is the right button in X.
    m_screen.Click(at.x(), at.y(), 1, 3);
}

void Journey::Drag(QPoint from, QPoint to)
{
    m_screen.Drag(from.x(), from.y(), to.x(), to.y());
}

void Journey::DragWith(const std::string& modifier, QPoint from, QPoint to)
{
    m_screen.MoveTo(from.x(), from.y());
    m_screen.Hold(modifier, true);
    m_screen.Drag(from.x(), from.y(), to.x(), to.y(), 60);
    m_screen.Hold(modifier, false);
}

void Journey::Key(const std::string& chord)
{
    m_screen.Key(chord);
}

void Journey::Type(const std::string& text)
{
    m_screen.Type(text);
}

// Call it on the main thread, since winId may create the native window. A null widget gives 0.
unsigned long Journey::TopWindow(QWidget* widget)
{
    return widget != nullptr ? static_cast<unsigned long>(widget->window()->winId()) : 0;
}

void Journey::ClickIn(unsigned long window, QPoint at, int count)
{
    UntilSeen("the window to be on the screen at " + std::to_string(at.x()) + ", " + std::to_string(at.y()),
              [&] { return m_screen.TopWindowAt(at.x(), at.y()) == window; });
    Click(at, count);
}

void Journey::ClickOn(const std::string& what, const std::function<QWidget*()>& find, int count,
                      std::optional<QPoint> offset)
{
    // Written by the test on the main thread and read here after Until returns; the lock in Post
    // makes the values visible to this thread.
    QPoint at;
    unsigned long window = 0;
    Until(what + " shown and enabled", [&] {
        QWidget* widget = find();
        if (widget == nullptr || !widget->isVisible() || !widget->isEnabled() || !widget->window()->isVisible())
            return false;
        // Without an offset the middle is used: for a widget of 100 x 40 that is (49, 19), turned
        // into screen coordinates.
        at = widget->mapToGlobal(offset ? *offset : widget->rect().center());
        window = TopWindow(widget);
        return true;
    });
    ClickIn(window, at, count);
}

QImage Journey::Grab(const QRect& area)
{
    const XScreen::Pixels pixels = m_screen.Grab(area.x(), area.y(), area.width(), area.height());
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    // Copied row by row, since the source rows are packed while QImage has its own line length. At
    // a width of 100, row 3 starts at index 300.
    for (int row = 0; row < pixels.height; ++row)
        std::copy_n(pixels.argb.data() + static_cast<std::size_t>(row) * pixels.width, pixels.width,
                    reinterpret_cast<std::uint32_t*>(image.scanLine(row)));
    return image;
}

void Journey::ProgramEnded(int status)
{
    std::lock_guard<std::mutex> hold(m_endLock);
    // The status is stored before the flag, both under the lock, so a waiter that sees the flag
    // reads the right status. The flag is atomic for HasProgramEnded, which takes no lock.
    m_status = status;
    m_ended.store(true);
    m_endSignal.notify_all();
}

int Journey::WaitForProgramEnd(double seconds)
{
    std::unique_lock<std::mutex> wait(m_endLock);
    // Returns at once when the program has already ended.
    if (!m_endSignal.wait_for(wait, std::chrono::duration<double>(seconds), [&] { return m_ended.load(); }))
        Fail("the program did not end within " + std::to_string(static_cast<int>(seconds)) + " s");
    return m_status;
}

// Returns when terminate() has returned on the main thread; use WaitForProgramEnd to wait for the
// end itself.
void Journey::Quit()
{
    Main([] { FApplication::Shared().terminate(); });
}
}  // namespace journey
