/*
 * Drives an X display with synthetic pointer and key events and reads its pixels back. The one
 * connection opened by the constructor serves every method. Input methods queue fake events on it
 * and finish with XSync; KeyCode alone only queues, so its callers must sync. Key and Hold turn
 * names into keycodes through CodeOf, while Type looks up a code per character. Click also moves
 * the input focus, so keys sent afterwards reach the clicked window.
 */
#include "XScreen.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace journey
{
// Defined here so that the header needs no Xlib includes. The unique_ptr needs the complete type
// to delete it, so the destructor's body must come after this.
struct XScreen::Connection
{
    Display* display = nullptr;
};

XScreen::XScreen() : m_x(std::make_unique<Connection>())
{
    m_x->display = XOpenDisplay(nullptr);
    if (m_x->display == nullptr)
        throw std::runtime_error("no X display (DISPLAY is not set or not reachable)");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_x->display, &event, &error, &major, &minor))
    {
        // The destructor does not run when a constructor throws, so the display is closed here.
        XCloseDisplay(m_x->display);
        throw std::runtime_error("the X server has no XTest extension");
    }
}

XScreen::~XScreen()
{
    XCloseDisplay(m_x->display);
}

int XScreen::Width() const
{
    return DisplayWidth(m_x->display, DefaultScreen(m_x->display));
}

int XScreen::Height() const
{
    return DisplayHeight(m_x->display, DefaultScreen(m_x->display));
}

void XScreen::MoveTo(int x, int y)
{
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(m_x->display, -1, x, y, CurrentTime);
    XSync(m_x->display, False);
}

void XScreen::Click(int x, int y, int count, int button)
{
    MoveTo(x, y);
    for (int i = 0; i < count; ++i)
    {
        XTestFakeButtonEvent(m_x->display, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(m_x->display, static_cast<unsigned>(button), False, CurrentTime);
    }
    XSync(m_x->display, False);
    FocusWindowAt(x, y);
}

unsigned long XScreen::TopWindowAt(int x, int y)
{
    Window root = DefaultRootWindow(m_x->display);
    Window child = None;
    int childX = 0, childY = 0;
    // Translating from root to root leaves the coordinates as they are; the call is made for its
    // by-product, the mapped child of the root that contains the point.
    if (!XTranslateCoordinates(m_x->display, root, root, x, y, &childX, &childY, &child))
        return 0;
    return child;
}

unsigned long XScreen::TransientFor(unsigned long window)
{
    Window owner = None;
    if (!XGetTransientForHint(m_x->display, window, &owner))
        return 0;
    return owner;
}

void XScreen::FocusWindowAt(int x, int y)
{
    if (const Window top = TopWindowAt(x, y); top != None)
    {
        XSetInputFocus(m_x->display, top, RevertToParent, CurrentTime);
        XSync(m_x->display, False);
    }
}

void XScreen::Drag(int x, int y, int toX, int toY, int stepMilliseconds)
{
    MoveTo(x, y);
    XTestFakeButtonEvent(m_x->display, 1, True, CurrentTime);
    XSync(m_x->display, False);
    // Syncs before sleeping, so the server has the last event before the wait begins. With a step
    // time of 0 the moves are merely queued and leave with the final XSync.
    const auto pause = [&] {
        if (stepMilliseconds > 0)
        {
            XSync(m_x->display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMilliseconds));
        }
    };
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
    {
        pause();
        // Multiplying before dividing makes the last step land exactly on the target: from 10 to
        // 31, step 1 gives 10 + 21 / 8 = 12 and step 8 gives 10 + 168 / 8 = 31.
        XTestFakeMotionEvent(m_x->display, -1, x + (toX - x) * i / kSteps, y + (toY - y) * i / kSteps, CurrentTime);
    }
    pause();
    XTestFakeButtonEvent(m_x->display, 1, False, CurrentTime);
    XSync(m_x->display, False);
}

void XScreen::KeyCode(unsigned code, bool press)
{
    XTestFakeKeyEvent(m_x->display, code, press ? True : False, CurrentTime);
}

unsigned XScreen::CodeOf(std::string name) const
{
    if (name == "ctrl")
        name = "Control_L";
    else if (name == "shift")
        name = "Shift_L";
    else if (name == "alt")
        name = "Alt_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    // XKeysymToKeycode also gives 0 when no key carries the symbol, so one check covers an unknown
    // name and an unmapped key.
    const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_x->display, sym);
    if (code == 0)
        throw std::runtime_error("no key for \"" + name + "\"");
    return code;
}

void XScreen::Hold(const std::string& name, bool down)
{
    KeyCode(CodeOf(name), down);
    XSync(m_x->display, False);
}

void XScreen::Key(const std::string& chord)
{
    // Every name is resolved before the first press, so an unknown one throws with no key left
    // down. "ctrl+shift+Tab" splits at 4 and 10 into three names.
    std::vector<unsigned> codes;
    std::size_t start = 0;
    while (start < chord.size())
    {
        // A "+" alone (or last) is the key itself.
        std::size_t plus = chord.find('+', start + 1);
        if (plus == std::string::npos)
            plus = chord.size();
        codes.push_back(CodeOf(chord.substr(start, plus - start)));
        start = plus + 1;
    }
    for (unsigned code : codes)
        KeyCode(code, true);
    // Released in reverse, so the modifiers stay down until the main key is up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        KeyCode(*it, false);
    XSync(m_x->display, False);
}

void XScreen::Type(const std::string& text)
{
    const unsigned shift = XKeysymToKeycode(m_x->display, XK_Shift_L);
    for (const char c : text)
    {
        // For printable ASCII the keysym equals the character code.
        const KeySym sym = static_cast<unsigned char>(c);
        const unsigned code = XKeysymToKeycode(m_x->display, sym);
        if (code == 0 || c < 0x20 || c > 0x7E)
            throw std::runtime_error(std::string("no key types '") + c + "'");
        // Compares with the key's unshifted symbol: 'A' (0x41) sits on the key that gives 'a'
        // (0x61), so Shift is needed.
        const bool shifted = XkbKeycodeToKeysym(m_x->display, static_cast<::KeyCode>(code), 0, 0) != sym;
        if (shifted)
            KeyCode(shift, true);
        KeyCode(code, true);
        KeyCode(code, false);
        if (shifted)
            KeyCode(shift, false);
    }
    XSync(m_x->display, False);
}

XScreen::Pixels XScreen::Grab(int x, int y, int width, int height)
{
    Pixels pixels;
    // With x = -10 and width 50, left is 0 and right is 40: the result is 40 wide and starts at
    // the screen's edge, not at the requested x.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, Width()), bottom = std::min(y + height, Height());
    if (right <= left || bottom <= top)
        return pixels;
    XImage* image = XGetImage(m_x->display, DefaultRootWindow(m_x->display), left, top,
                              static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        throw std::runtime_error("the screen's pixels could not be read");
    pixels.width = right - left;
    pixels.height = bottom - top;
    pixels.argb.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    // A 24-bit screen: each pixel's red, green and blue by the image's masks.
    auto channel = [](unsigned long value, unsigned long mask) {
        // Moves the mask down to bit 0, then scales to 0..255. Mask 0xFF00 on 0x123456 gives shift
        // 8 and 0x34; a five-bit mask turns 31 into 255. An empty mask yields 0.
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return static_cast<std::uint32_t>(((value >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
    };
    for (int row = 0; row < pixels.height; ++row)
        for (int column = 0; column < pixels.width; ++column)
        {
            const unsigned long value = XGetPixel(image, column, row);
            pixels.argb[static_cast<std::size_t>(row) * pixels.width + column] =
                0xFF000000u | channel(value, image->red_mask) << 16 | channel(value, image->green_mask) << 8 |
                channel(value, image->blue_mask);
        }
    XDestroyImage(image);
    return pixels;
}
}  // namespace journey
