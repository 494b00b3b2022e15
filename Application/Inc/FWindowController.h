// The base of the program's window controllers. A controller names its nib,
// the builder function that makes its window with every outlet; the window
// is built on first use, then awakeFromNib and windowDidLoad run. With a
// frame autosave name the window reopens where the user left it: its frame
// is kept in the user defaults under "NSWindow Frame <name>" as the text
// "x y width height".
#pragma once

#include <QRect>

#include <memory>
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

    // Shows the window, brings it to the front and gives it the keyboard.
    void showWindow();
    // Hides the window (it is kept for the next showWindow).
    void close();

    // Restores the frame stored under `name` (when there is one and it lies
    // on a screen) and stores the frame under it whenever the window moves,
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
    void saveFrame(bool closing);

    std::string m_nibName;
    std::string m_autosaveName;
    QWidget* m_window = nullptr;
    std::unique_ptr<FrameWatcher> m_watcher;
    bool m_restoring = false;
};
