// FILoader: answers questions about one kind of image file (FLoadRequest).
// Quick questions are answered in the caller's thread before Request
// returns; decoding runs on the loader's own worker thread, which the caller
// waits for with Idle until the request's state leaves kStateWorking. One
// request at a time is on the worker; a second is refused as busy.
//
// A loader is driven by one thread (the owner of its requests).
#pragma once

struct FLoadRequest;

class FILoader
{
public:
    // Deletes the loader: a request on the worker is cancelled and waited for.
    virtual void Destroy() = 0;
    // When the worker has a request, waits at most 100 ms for it to end.
    virtual void Idle() = 0;
    // Calls Idle, then answers `request` or hands it to the worker. On return
    // the request has ended (state 2, 3 or 4) or is working (state 1).
    virtual void Request(FLoadRequest* request) = 0;

    // Destroys a loader and nulls the pointer; nothing for null.
    static void Destroy(FILoader*& loader)
    {
        if (loader != nullptr)
            loader->Destroy();
        loader = nullptr;
    }

protected:
    virtual ~FILoader() = default;
};
