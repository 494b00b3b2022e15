// Feeds FEventState from the application's mouse events: a left press, a
// move while the left button is held (a drag) and the left release. Watches
// every event of the application; takes none of them.
#pragma once

#include <QObject>

class FEventStateFilter : public QObject
{
public:
    explicit FEventStateFilter(QObject* parent = nullptr) : QObject(parent) {}

    // Installs one filter on the application (once); Uninstall removes it.
    static void Install();
    static void Uninstall();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
