// Counts the file writes in progress anywhere in the process, so that a quit
// can wait for them: a writer that may run off the main thread holds a Hold
// from the moment it makes its file until the file is complete (or removed
// after a failure). Thread-safe.
#pragma once

class FInFlightWrites
{
public:
    // One write in progress while it lives.
    class Hold
    {
    public:
        Hold() { Begin(); }
        ~Hold() { End(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    static void Begin();
    // Ends a write begun with Begin; never goes below 0.
    static void End();
    // The writes in progress now.
    static int Count();
};
