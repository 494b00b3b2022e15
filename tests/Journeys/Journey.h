// Journey: what a journey's steps use to drive the running program. The
// program runs on its main thread as it ships; the journey runs on a thread
// of its own and acts as a user: it clicks and types through the X server
// (XScreen), looks at the screen's pixels, waits for what a user waits for
// (with a time-out, never a fixed sleep), and reads what the windows say by
// running small functions on the program's main thread (Main), which answer
// only when the program turns its event loop, as a user's clicks would.
//
// A step that goes wrong throws Failure; the host reports the step, saves a
// picture of the screen and ends the process.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "XScreen.h"

class QObject;
class QWidget;

namespace journey
{
class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Journey
{
public:
    // How long a user waits for the program to answer or to show a state.
    static constexpr double kWait = 30.0;

    Journey(std::string name, std::string home);

    const std::string& Name() const { return m_name; }
    // The private home folder of this run.
    const std::string& Home() const { return m_home; }
    std::string Path(const std::string& relative) const { return m_home + "/" + relative; }

    // Names the step now taken (printed, and named by a failure).
    void Step(const std::string& text);
    const std::string& CurrentStep() const { return m_step; }
    [[noreturn]] void Fail(const std::string& what) const;
    void Check(bool ok, const std::string& what) const
    {
        if (!ok)
            Fail(what);
    }

    // Runs `work` on the program's main thread and returns its result;
    // fails when the main thread has not run it within `seconds`. An
    // exception of `work` is thrown here.
    template <class F>
    auto Main(F work, double seconds = kWait) -> std::invoke_result_t<F&>
    {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>)
            Post([work]() mutable { work(); }, seconds);
        else
        {
            auto result = std::make_shared<std::optional<R>>();
            Post([work, result]() mutable { result->emplace(work()); }, seconds);
            return std::move(**result);
        }
    }
    // Waits until `test` (run on the main thread) is true; fails after
    // `seconds`, naming `what` was awaited.
    void Until(const std::string& what, const std::function<bool()>& test, double seconds = kWait);
    // The same with `test` run here, for what the screen shows.
    void UntilSeen(const std::string& what, const std::function<bool()>& test, double seconds = kWait);
    // The same with `problem` telling what is still wrong (empty: nothing),
    // which a failure reports.
    void UntilRight(const std::string& what, const std::function<std::string()>& problem, double seconds = kWait);

    // Watches the screen's `area` for `seconds` (a user looking at it):
    // fails when it ever differs from `expected`.
    void WatchUnchanged(const QRect& area, const QImage& expected, double seconds);
    // Waits until the screen's `area` has not changed for `stillSeconds`
    // (every paint the program had pending is done); returns what it shows.
    QImage UntilStill(const QRect& area, double stillSeconds = 0.5, double seconds = kWait);
    // Lets `seconds` pass between two looks at the screen.
    void Pause(double seconds);

    // Records, as the window named `objectName` is shown (on the main
    // thread, even while it is busy), the screen rectangle `part` gives of
    // it; ShownPart waits for that record, then for the X server to show
    // the window over the middle of that rectangle (Qt maps a window a
    // little after it is shown: a click before lands on what was there).
    void WatchShown(const char* objectName, std::function<QRect(QWidget*)> part);
    QRect ShownPart(double seconds = kWait);

    // Input at screen coordinates.
    void Click(QPoint at, int count = 1);
    void RightClick(QPoint at);
    // A click with a modifier key held ("ctrl", "shift").
    void ClickWith(const std::string& modifier, QPoint at);
    void Drag(QPoint from, QPoint to);
    // A drag with a modifier key held from before the press until after the
    // release ("ctrl", "shift", "alt").
    void DragWith(const std::string& modifier, QPoint from, QPoint to);
    void Key(const std::string& chord);
    void Type(const std::string& text);
    // Clicks `at` once the X server shows there the top-level window whose
    // X window is `window` (TopWindow): Qt maps a window a little after it
    // is shown, and a click before would land on what was there.
    void ClickIn(unsigned long window, QPoint at, int count = 1);
    // The X window of the top-level window of `widget` (main thread).
    static unsigned long TopWindow(QWidget* widget);
    // Waits until `find` (main thread) gives a widget that is shown and
    // enabled, then clicks its centre (or `offset` from its top-left corner).
    void ClickOn(const std::string& what, const std::function<QWidget*()>& find, int count = 1,
                 std::optional<QPoint> offset = std::nullopt);

    // The screen's pixels in a rectangle of screen coordinates.
    QImage Grab(const QRect& area);
    XScreen& Screen() { return m_screen; }

    // The program's end: the host reports it; a journey waits for it.
    void ProgramEnded(int status);
    bool HasProgramEnded() const { return m_ended.load(); }
    int WaitForProgramEnd(double seconds = kWait);
    // Ends the program as its Quit command does.
    void Quit();

    // The application object while it exists (set by the host).
    static void SetApplication(QObject* application);

private:
    void Post(std::function<void()> work, double seconds);
    double Elapsed() const;

    std::string m_name;
    std::string m_home;
    std::string m_step;
    XScreen m_screen;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    std::atomic<bool> m_ended{false};
    // Made on the main thread (a filter works only in its object's thread)
    // and kept while the application lives.
    struct ShowWatch* m_showWatch = nullptr;
    int m_status = -1;
};
}  // namespace journey
