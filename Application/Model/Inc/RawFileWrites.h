// The small writes into the user's picture files that the grid, the review
// window and the saving road share: a file's lock (its read-only attribute)
// and a raw file's mark, and the run of a request on a manager of the main
// thread that carries them. No window: callers set their items' flags from
// what these return.
#pragma once

#include <string>

class FIPManager;
class FIPManagerRequest;

class RawFileWrites
{
public:
    // Runs a request on a manager of the main thread until it leaves state 1
    // (working): 2 is done, any other state a failure. An exception of the
    // manager fails the request. `waitUntilFree`: first wait until the
    // manager is free (FIPRequestWait::WaitUntilFree: the end of any request
    // wakes the wait).
    static void RunRequest(FIPManager& manager, FIPManagerRequest& request, bool waitUntilFree = false);

    // Sets (`lock`) or clears the lock bit of one file's attributes, keeping
    // every other flag and field as read, then reads them again: returns
    // whether the file is locked now (false when it cannot be read), so that
    // callers set the grid item's flag from what the file says.
    static bool LockImage(bool lock, const std::u16string& url);

    // Writes "MARKBITS" ("1" or "0") into one raw file on `mainManager`, or
    // on a private one (MainManagerFactory) while it is busy or null; a
    // locked file (`isLocked`) is unlocked for the write and locked again.
    // True when the write was done.
    static bool MarkImage(bool mark, bool isLocked, const std::u16string& url, FIPManager* mainManager);
};
