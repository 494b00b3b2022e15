// Tells a window's controller that the window is about to close (its close
// event, from the title bar or a close() call), as a controller's
// windowWillClose expects. The watcher is a child of the window and goes
// with it.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class FWindowCloseWatcher : public QObject
{
public:
    FWindowCloseWatcher(QWidget* window, std::function<void(QWidget* window)> willClose);

    // Ends the modal run of `window` (a dialog that is shown) with `code`;
    // nothing for any other window.
    static void EndModalRun(QWidget* window, int code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    std::function<void(QWidget*)> m_willClose;
};
