// What the program's application object does beyond Qt's: the two ways the
// program ends, its hidden state, the files handed to it, and whether
// launching has finished.
//
// terminate() is the normal end (the main window closed, or Quit chosen):
// the delegate, the main window's controller, is asked first
// (applicationShouldTerminate,
// which may keep the program running while a save runs), then stores its
// settings (windowWillClose, when its window is still open, then
// applicationWillTerminate), the user defaults are synchronized and the main
// loop ends with status 0.
//
// quitAtOnce() is the end asked from outside (a signal or the QUIT command):
// no callbacks run and nothing is stored, but file writes in flight
// (FInFlightWrites) may finish first: requests stop, the windows stop taking
// input, and the main loop keeps turning until no write is in flight or 10
// seconds have passed on the main queue's clock; then the process exits with
// status 0.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class FApplicationDelegate;
class QWidget;

class FApplication
{
public:
    static constexpr double kQuitWaitSeconds = 10.0;

    static FApplication& Shared();

    void terminate();
    void quitAtOnce(int status = 0);
    bool isTerminating() const { return m_terminating; }
    bool isQuitting() const { return m_quitting; }

    // Tests replace how the program ends; each setter returns the previous
    // function. The loop ender ends the main loop (default: Qt's exit); the
    // immediate exit ends the process (default: _exit after flushing the
    // standard streams).
    using Ender = std::function<void(int status)>;
    Ender setLoopEnder(Ender ender);
    Ender setImmediateExit(Ender ender);
    // Called first by quitAtOnce to stop taking requests (the program's
    // command socket).
    void setStopRequests(std::function<void()> stop) { m_stopRequests = std::move(stop); }

    // Hidden: no window of the program is to be shown.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // Shows the windows again: minimised ones come back.
    void unhide();

    // The main window's controller, which the program's end and the files
    // handed to it go to (null: none, the program ends without asking).
    // Kept by reset(): the controller registers it for its own life.
    void setDelegate(FApplicationDelegate* delegate) { m_pDelegate = delegate; }
    FApplicationDelegate* delegate() const { return m_pDelegate; }

    // Files handed to the program (its command line, or a second launch).
    // They go to the delegate once launching has finished;
    // until then they wait. Returns false when the program is ending.
    bool openFiles(const std::vector<std::string>& paths);
    std::vector<std::string> takePendingFiles();

    // Launching has finished: the main window is shown and its controller
    // has had applicationDidFinishLaunching.
    bool hasFinishedLaunching() const { return m_launched; }
    void setFinishedLaunching(bool launched) { m_launched = launched; }

    // --screenshot: the picture of the front window is saved here once it is
    // shown and the loop idle, and the program then quits at once.
    void setScreenshotPath(std::string path) { m_screenshotPath = std::move(path); }
    const std::string& screenshotPath() const { return m_screenshotPath; }
    // Saves `window` to the screenshot path and quits at once (status 1 when
    // the picture could not be saved).
    void saveScreenshotAndQuit(QWidget* window);

    // Brings the front window of the program forward, and a modal window
    // with the windows it stands over in front of it.
    void activate();

    // Back to the start (for tests).
    void reset();

private:
    FApplication();

    Ender m_loopEnder;
    Ender m_immediateExit;
    std::function<void()> m_stopRequests;
    FApplicationDelegate* m_pDelegate = nullptr;
    std::vector<std::string> m_pending;
    std::string m_screenshotPath;
    bool m_terminating = false;
    bool m_askingToTerminate = false;
    bool m_quitting = false;
    bool m_hidden = false;
    bool m_launched = false;
};

// The handler of a quit asked from outside the program: FApplication's
// quitAtOnce.
void QuitAppleEventHandler();
