// The state of the user's input that timers and views ask about: the kind of
// the event being handled and whether the left mouse button is held.
//
// The window layer feeds it (an event filter on the application). While the
// left button is held, the main loop counts as tracking a drag or a press: a
// timer of the default mode waits until the button is released
// (FModeTimer). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class FEventState
{
public:
    enum class Kind
    {
        Other,
        LeftMouseDown,
        LeftMouseDragged,
    };

    // The run loop's mode: tracking while the left button is held.
    enum class Mode
    {
        Default,
        Tracking,
    };

    // The last left press or drag while the button is held, else Other.
    static Kind CurrentEventKind();
    static bool IsLeftButtonHeld();
    static Mode CurrentMode();

    // Fed by the window layer.
    static void LeftButtonPressed();
    // A move of the mouse; a drag only while the left button is held.
    static void MouseMoved();
    // Ends the tracking: the observers of the release are called (in the
    // order they were added) once the event has been handled, through the
    // main queue.
    static void LeftButtonReleased();
    // Back to no button held, without calling the observers (tests, and a
    // window that lost the mouse without a release).
    static void Reset();

    using ObserverId = std::uint64_t;
    static ObserverId AddReleaseObserver(std::function<void()> observer);
    static void RemoveReleaseObserver(ObserverId id);
};
