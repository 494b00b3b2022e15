// Tells a window's controller that the window moved or changed its size
// (windowDidMove, windowDidResize). The watcher is a child of the window and
// goes with it.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class FWindowFrameWatcher : public QObject
{
public:
    FWindowFrameWatcher(QWidget* window, std::function<void()> didMove, std::function<void()> didResize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    std::function<void()> m_didMove;
    std::function<void()> m_didResize;
};
