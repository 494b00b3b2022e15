/*
 * Takes the program through its life: keeps files to open until launching is done, brings windows
 * forward, and ends the program in one of two ways. `terminate` asks the delegate, lets it close
 * up and then ends the main loop; `quitAtOnce` asks nobody, waits a limited time for writes in
 * flight and leaves through the immediate exit. The flags `m_terminating`, `m_quitting` and
 * `m_askingToTerminate` keep the two from running twice and make `openFiles` refuse work once the
 * end has begun.
 */
#include "FApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "FApplicationDelegate.h"
#include "FInFlightWrites.h"
#include "FMainQueue.h"
#include "FScreenshot.h"
#include "FUserDefaults.h"
#include "FWindowList.h"

FApplication& FApplication::Shared()
{
    // Made on first use and not deleted, so no destructor runs while the process's other static
    // objects go away.
    static FApplication* application = new FApplication;
    return *application;
}

FApplication::FApplication()
{
    reset();
}

void FApplication::reset()
{
    m_loopEnder = [](int status) { QCoreApplication::exit(status); };
    m_immediateExit = [](int status) {
        // `_exit` skips the exit handlers and static destructors, and with them the usual flush of
        // the C streams, so buffered output would be lost without this.
        std::fflush(nullptr);
        _exit(status);
    };
    m_stopRequests = nullptr;
    m_pending.clear();
    m_screenshotPath.clear();
    m_terminating = false;
    m_askingToTerminate = false;
    m_quitting = false;
    m_hidden = false;
    m_launched = false;
}

FApplication::Ender FApplication::setLoopEnder(Ender ender)
{
    // The replaced function goes back to the caller, who can put it in place again later.
    Ender previous = std::move(m_loopEnder);
    m_loopEnder = std::move(ender);
    return previous;
}

FApplication::Ender FApplication::setImmediateExit(Ender ender)
{
    Ender previous = std::move(m_immediateExit);
    m_immediateExit = std::move(ender);
    return previous;
}

void FApplication::terminate()
{
    if (m_terminating || m_quitting || m_askingToTerminate)
        return;
    if (FApplicationDelegate* controller = m_pDelegate)
    {
        // The question may run a modal loop, where another Quit must not
        // ask again.
        m_askingToTerminate = true;
        const bool end = controller->applicationShouldTerminate();
        m_askingToTerminate = false;
        // The flags are read again because `quitAtOnce` may have run in the question's modal loop.
        // After a refusal they are all still false, so a later Quit asks anew.
        if (!end || m_terminating || m_quitting)
            return;
    }
    // Set before the delegate is called, so that a `terminate` or `openFiles` from inside its
    // closing work returns at once.
    m_terminating = true;
    if (FApplicationDelegate* controller = m_pDelegate)
    {
        QWidget* window = controller->loadedWindow();
        if (window != nullptr && window->isVisible())
            controller->windowWillClose();
        controller->applicationWillTerminate();
    }
    // Comes after the delegate's closing calls so that preferences they change still reach the
    // disk.
    FUserDefaults::Standard().Synchronize();
    if (m_loopEnder)
        m_loopEnder(0);
}

void FApplication::quitAtOnce(int status)
{
    // The first call decides the exit status; a later one is ignored.
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_stopRequests)
        m_stopRequests();
    // The user can start nothing new while the writes finish.
    if (QCoreApplication::instance() != nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* window : QApplication::topLevelWidgets())
            window->setEnabled(false);
    // Writes driven from the main loop (a review window's save) need it to
    // keep turning.
    const double deadline = FMainQueue::Now() + kQuitWaitSeconds;
    // Without writes in flight the loop is skipped. At the deadline the program leaves even if
    // some are unfinished, so a stuck write cannot hold it forever.
    while (FInFlightWrites::Count() > 0 && FMainQueue::Now() < deadline)
        FMainQueue::RunFor(0.05);
    if (m_immediateExit)
        m_immediateExit(status);
}

void FApplication::unhide()
{
    m_hidden = false;
    for (const FWindowList::Entry& entry : FWindowList::Shared().windows())
        if (entry.window->isMinimized())
            entry.window->showNormal();
}

bool FApplication::openFiles(const std::vector<std::string>& paths)
{
    if (m_terminating || m_quitting)
        return false;
    if (paths.empty())
        return true;
    FApplicationDelegate* controller = m_pDelegate;
    // Before launching is done, or without a delegate, paths are queued in the order received:
    // requests for a, then for b and c, leave a, b, c for `takePendingFiles`.
    if (m_launched && controller != nullptr)
        controller->application(nullptr, paths);
    else
        m_pending.insert(m_pending.end(), paths.begin(), paths.end());
    return true;
}

std::vector<std::string> FApplication::takePendingFiles()
{
    std::vector<std::string> taken;
    // The swap empties the queue, so no file is handed out twice.
    taken.swap(m_pending);
    return taken;
}

void FApplication::activate()
{
    QWidget* front = nullptr;
    for (const FWindowList::Entry& entry : FWindowList::Shared().windows())
    {
        if (!entry.window->isVisible())
            continue;
        // Only the first visible window of the list is raised. Qt counts a minimized window as
        // visible, hence the restore below.
        front = entry.window;
        if (front->isMinimized())
            front->showNormal();
        front->raise();
        break;
    }
    // A modal window (a question, a panel) blocks the others: it and the
    // windows it stands over come forward after the window raised, lowest
    // first, or the raised window would hide the one window that takes
    // input (the display need not keep a transient window above its owner).
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->windowHandle() != nullptr)
    {
        std::vector<QWindow*> chain;
        // The chain runs from the modal window to its owners: for a question over a panel over the
        // main window it holds question, panel, main. Walked backwards, it raises main, panel,
        // question.
        for (QWindow* window = modal->windowHandle(); window != nullptr; window = window->transientParent())
            chain.push_back(window);
        for (auto window = chain.rbegin(); window != chain.rend(); ++window)
            if ((*window)->isVisible())
                (*window)->raise();
        modal->activateWindow();
        return;
    }
    if (front != nullptr)
        front->activateWindow();
}

void FApplication::saveScreenshotAndQuit(QWidget* window)
{
    // No window counts as a failed save, and either case ends with status 1.
    const bool saved = window != nullptr && FScreenshot::Save(window, m_screenshotPath);
    quitAtOnce(saved ? 0 : 1);
}

void QuitAppleEventHandler()
{
    // Goes straight to the quick way out, without the delegate's question.
    FApplication::Shared().quitAtOnce();
}
