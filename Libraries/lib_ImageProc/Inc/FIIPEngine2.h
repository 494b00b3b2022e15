// FIIPEngine2: the raw development engine. One worker thread carries out one
// engine request (FIPERequest) at a time, so that the pixel work of
// developing a raw image and of turning previews runs off the thread that
// drives the managers.
//
// Use: Request(r), then Idle() until r's state leaves kStateWorking. A request
// handed over while another runs is refused with kErrBusy. Request and Idle
// are called by one thread at a time (the thread that drives the owning
// manager); the engine owns nothing that a request points to.
#pragma once

class FIPERequest;

class FIIPEngine2
{
public:
    virtual ~FIIPEngine2();

    // Waits for a request that is still on the worker (Idle), then hands `r`
    // over: on return `r` is working (state 1) or refused (state 4). A kind
    // above 6 is refused with kErrRequestNotSupported. A null `r` does
    // nothing.
    virtual void Request(FIPERequest* r) = 0;
    // While a request is on the worker, waits at most 100 ms for it to end.
    virtual void Idle() = 0;

    // A new engine whose worker is running; throws FException when the thread
    // cannot be started.
    static FIIPEngine2* Create();
    // Deletes a non-null engine (joining its worker) and nulls the pointer.
    static void Destroy(FIIPEngine2*& engine);
};
