// Every window of the program fits the screen it opens on: as a window is
// shown it is fitted into the usable area of that screen
// (FWindowPlacement::FittedOnScreen). A window larger than the area shrinks
// to it as far as its layout allows; where its parts cannot shrink (placed
// by hand, or a layout that needs more), its contents scroll inside it.
// A window that fits and that the program did not place is left to the
// window manager; full-screen, maximised and minimised windows, popups and
// tool tips are left as they are.
#pragma once

#include <QObject>

class QScrollArea;
class QWidget;

class FWindowFit : public QObject
{
public:
    explicit FWindowFit(QObject* parent = nullptr) : QObject(parent) {}

    // Installs one filter on the application (once) that fits each window
    // as it is shown; Uninstall removes it.
    static void Install();
    static void Uninstall();

    // Fits a top-level window now (what the filter does as it is shown).
    static void Fit(QWidget* window);

    // The scroll area that holds the contents of a window made to scroll,
    // or null.
    static QScrollArea* ScrollingContents(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
