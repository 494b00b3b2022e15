// The X screen as a user meets it: the pointer and the keyboard through the
// XTest extension, and the screen's pixels read back. Each call sends its
// events and waits until the X server has taken them, so the program finds
// them in its queue as it would a user's. Any thread may own one; it has its
// own connection to $DISPLAY. Throws std::runtime_error when there is no
// display or no XTest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace journey
{
class XScreen
{
public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    int Width() const;
    int Height() const;

    void MoveTo(int x, int y);
    // Presses and releases `button` (1 left, 3 right) at (x, y), `count`
    // times in quick succession (2: a double click). The window clicked
    // then takes the keyboard, as a desktop's window manager gives it (the
    // screen has none).
    void Click(int x, int y, int count = 1, int button = 1);
    // Presses at (x, y), moves to (toX, toY) in steps, releases there;
    // with `stepMilliseconds`, at a hand's pace: that long between two steps
    // and before the release (a drag and drop runs a loop of its own, which
    // must see the pointer arrive before the button goes up).
    void Drag(int x, int y, int toX, int toY, int stepMilliseconds = 0);
    // One key with its modifiers, by X key names joined by "+":
    // "Escape", "Return", "ctrl+a", "shift+Tab".
    void Key(const std::string& chord);
    // Types printable ASCII text key by key.
    void Type(const std::string& text);
    // Holds a key down (by its X name, or "ctrl", "shift", "alt") or lets
    // it go.
    void Hold(const std::string& name, bool down);

    // The pixels of the rectangle as 0xAARRGGBB (alpha 0xFF), row by row;
    // the rectangle is clipped to the screen (the result then is smaller).
    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> argb;
    };
    Pixels Grab(int x, int y, int width, int height);
    // The X window of the top-level window the X server shows at (x, y)
    // (the screen has no window manager: a program's top-level windows are
    // the root window's children); 0 when none is there.
    unsigned long TopWindowAt(int x, int y);
    // The window that `window` says it belongs to (WM_TRANSIENT_FOR), which
    // a window manager keeps it above; 0 when it names none.
    unsigned long TransientFor(unsigned long window);

private:
    struct Connection;
    void KeyCode(unsigned code, bool press);
    unsigned CodeOf(std::string name) const;
    void FocusWindowAt(int x, int y);
    std::unique_ptr<Connection> m_x;
};
}  // namespace journey
