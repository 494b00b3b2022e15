// The program's windows in the order the user last activated them (front
// first), each with its controller, and the level each window asked for.
// Window controllers add their windows when they are built; activation
// moves a window to the front. Levels are recorded for the windows that take
// turns over modal sheets; only the splash window's level is applied (it
// stays on top). Main thread only.
#pragma once

#include <vector>

class FWindowController;
class QWidget;

class FWindowList
{
public:
    // Levels, lowest first.
    static constexpr int kNormalWindowLevel = 0;
    static constexpr int kModalPanelWindowLevel = 8;
    static constexpr int kScreenSaverWindowLevel = 1000;

    struct Entry
    {
        QWidget* window = nullptr;
        FWindowController* controller = nullptr;
        int level = kNormalWindowLevel;
    };

    static FWindowList& Shared();

    // Adds `window` at the front (again at the front when listed already).
    void add(QWidget* window, FWindowController* controller);
    void remove(QWidget* window);
    // Moves `window` to the front; unlisted windows are ignored.
    void activated(QWidget* window);

    // Front to back.
    const std::vector<Entry>& windows() const { return m_entries; }
    // The window the user works in: the active window, else the front
    // visible window of the list; never `except` or a window inside it;
    // null when there is none. A window that serves the user's work
    // without an owner of its own is given this one.
    QWidget* workingWindow(const QWidget* except = nullptr) const;

    void setLevel(QWidget* window, int level);
    // The recorded level (normal for an unlisted window).
    int level(const QWidget* window) const;

private:
    class ActivationWatcher;
    FWindowList();
    ~FWindowList();

    std::vector<Entry> m_entries;
    ActivationWatcher* m_watcher;
};
