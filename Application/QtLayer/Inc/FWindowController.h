// The base of the program's window controllers. A controller names its nib,
// the builder function that makes its window with every outlet; the window
// is built on first use, then awakeFromNib and windowDidLoad run. With a
// frame autosave name the window reopens where the user left it: its frame
// is kept in the user defaults under "NSWindow Frame <name>" as the text
// "x y width height".
//
// A window may have an owner, the window it serves: it is then a window of
// its owner (kept above it by the window manager, blocked with it by a modal
// run, deleted with it) and it closes when its owner is closed.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QObject;
class QWidget;

class FWindowController
{
public:
    explicit FWindowController(std::string nibName);
    virtual ~FWindowController();
    FWindowController(const FWindowController&) = delete;
    FWindowController& operator=(const FWindowController&) = delete;

    const std::string& windowNibName() const { return m_nibName; }

    // The window, built from the nib on first use.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // Shows the window, brings it to the front and gives it the keyboard. A
    // window that has not been placed yet (by a stored frame or its caller)
    // opens centred over its owner, or over the screen without one.
    void showWindow();
    // The same; a window not on the screen opens centred over `over` (its
    // owner when null), unless it has a stored frame to open at.
    void showWindowOver(const QWidget* over = nullptr);
    // Lets a window just shown appear on the screen before work that holds
    // the main thread (nothing it paints reaches the screen before its first
    // expose event): only the window system's events run, no user input,
    // for at most kExposeWaitMs.
    static constexpr int kExposeWaitMs = 1000;
    void waitUntilExposed();
    // Hides the window (it is kept for the next showWindow).
    void close();

    // The window this one serves (its top-level window is taken); set
    // before or after the window is built. Null leaves the window on its
    // own.
    void setOwnerWindow(QWidget* owner);
    QWidget* ownerWindow() const { return m_owner; }

    // Restores the frame stored under `name` (when there is one and it lies
    // on a screen), fitted into the usable area of that screen
    // (FWindowPlacement::FittedOnScreen), and stores the frame under it whenever the window moves,
    // is resized or closes.
    void setWindowFrameAutosaveName(std::string_view name);
    const std::string& windowFrameAutosaveName() const { return m_autosaveName; }

    // The user-defaults key of a frame autosave name.
    static std::string FrameKey(std::string_view name);
    // A frame as stored, and back (false for a text that is no frame).
    static std::string FrameText(const QRect& frame);
    static bool ParseFrame(std::string_view text, QRect& frame);

protected:
    // Builds the window of the nib and connects the outlets.
    virtual QWidget* loadNib() = 0;
    virtual void awakeFromNib() {}
    virtual void windowDidLoad() {}

private:
    class FrameWatcher;
    class OwnerWatcher;
    void saveFrame(bool closing);
    // The frame stored under the autosave name, when there is one and it
    // lies on a screen: the frame the window opens at.
    std::optional<QRect> storedFrame() const;
    void priAttachToOwner();

    std::string m_nibName;
    std::string m_autosaveName;
    // Null once its owner deleted it.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    std::unique_ptr<FrameWatcher> m_watcher;
    std::unique_ptr<OwnerWatcher> m_ownerWatcher;
    bool m_restoring = false;
};
