// FIPManager: the one interface through which the windows ask for anything
// about an image. A window creates a private manager (Create) or takes the
// shared pool (CreatePool), fills an FIPManagerRequest, calls Request, and
// then calls Idle again and again until the request's state leaves 1.
//
// Threads: a manager is driven by one thread at a time. Request, Idle and
// IsBusy of one manager never run at the same time in two threads; the
// manager takes no lock of its own (the pool is the exception: it locks, see
// CreatePool). Slow work runs on the workers of the manager's retriever and
// engine; properties, unique-identifier and settings-write questions run to
// completion in the calling thread.
#pragma once

class FIPManagerRequest;

class FIPManager
{
public:
    virtual ~FIPManager();

    // True while the manager works on a request that blocks new ones.
    virtual bool IsBusy() = 0;
    // Advances the request in work; returns after a short slice.
    virtual void Idle() = 0;
    // Idle for a caller that waits for `r`, a request it gave this manager:
    // a manager that serves several requests at once may advance `r` before
    // the others. Idle unless the manager says otherwise.
    virtual void IdleFor(FIPManagerRequest& r);
    // Takes a request. Every failure is reported in its status block;
    // nothing is thrown. A null request does nothing.
    virtual void Request(FIPManagerRequest* r) = 0;

    // A new private manager, owned by the caller.
    static FIPManager* Create();
    // Deletes a private manager made by Create and nulls the pointer; on any
    // other manager, the shared pool among them, it only nulls the pointer.
    static void Destroy(FIPManager*& manager);
    // The process-wide pool of up to four managers, made on first use. It is
    // never deleted and may be driven from several threads at once: each of
    // its managers is driven by one of them at a time.
    static FIPManager* CreatePool();
};
