/*
 * Keeps the registered windows in order of use, the latest in front, each with its controller and
 * level. Adding a window puts it in front and starts watching it; its later activations bring it
 * back there. The search for a working window reads that order when the active window will not do.
 */
#include "FWindowList.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

// Moves a listed window to the front when it becomes active.
class FWindowList::ActivationWatcher : public QObject
{
public:
    explicit ActivationWatcher(FWindowList& list) : m_list(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
            m_list.activated(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    FWindowList& m_list;
};

FWindowList& FWindowList::Shared()
{
    // Kept for the whole process: windows may go after static destruction began.
    static FWindowList* list = new FWindowList;
    return *list;
}

FWindowList::FWindowList() : m_watcher(new ActivationWatcher(*this)) {}

FWindowList::~FWindowList()
{
    delete m_watcher;
}

void FWindowList::add(QWidget* window, FWindowController* controller)
{
    if (window == nullptr)
        return;
    Entry entry{window, controller, kNormalWindowLevel};
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [window](const Entry& e) { return e.window == window; });
    if (found != m_entries.end())
    {
        // A window added again takes the new controller but keeps its level. Its filter and
        // connection are still in place, so they are not made twice.
        entry.level = found->level;
        m_entries.erase(found);
    }
    else
    {
        window->installEventFilter(m_watcher);
        // A window deleted by its owner leaves the list with it.
        QObject::connect(window, &QObject::destroyed, m_watcher, [this, window] {
            // By the time `destroyed` is emitted the widget part is gone, so the pointer is only
            // compared here.
            std::erase_if(m_entries, [window](const Entry& e) { return e.window == window; });
        });
    }
    m_entries.insert(m_entries.begin(), entry);
}

void FWindowList::remove(QWidget* window)
{
    // A null window is never listed, so the search returns before `window` is dereferenced.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [window](const Entry& e) { return e.window == window; });
    if (found == m_entries.end())
        return;
    window->removeEventFilter(m_watcher);
    QObject::disconnect(window, &QObject::destroyed, m_watcher, nullptr);
    m_entries.erase(found);
}

void FWindowList::activated(QWidget* window)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [window](const Entry& e) { return e.window == window; });
    if (found == m_entries.end() || found == m_entries.begin())
        return;
    // Copied first, because erasing invalidates `found`. With A, B, C listed, activating C gives
    // C, A, B.
    const Entry entry = *found;
    m_entries.erase(found);
    m_entries.insert(m_entries.begin(), entry);
}

QWidget* FWindowList::workingWindow(const QWidget* except) const
{
    const auto usable = [except](QWidget* window) {
        return window != nullptr && window->isVisible() &&
               (except == nullptr || (window != except && !except->isAncestorOf(window)));
    };
    // The active window is preferred even when it is not in the list.
    if (QWidget* active = QApplication::activeWindow(); usable(active))
        return active;
    for (const Entry& entry : m_entries)
        if (usable(entry.window))
            return entry.window;
    return nullptr;
}

void FWindowList::setLevel(QWidget* window, int level)
{
    for (Entry& e : m_entries)
        if (e.window == window)
            e.level = level;
}

int FWindowList::level(const QWidget* window) const
{
    for (const Entry& e : m_entries)
        if (e.window == window)
            return e.level;
    // An unlisted window counts as normal, and setLevel on one changes nothing.
    return kNormalWindowLevel;
}
