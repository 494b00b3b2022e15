// Base of the waitable synchronisation objects (FMutex, FEvent): a flag
// guarded by its own mutex, with a condition variable to wait on.
#pragma once

class FSyncObjectImplementation;

class FSyncObject
{
public:
    virtual ~FSyncObject();

    // Waits until the flag is true or the time-out passes, without changing
    // the flag, and returns it. -1 waits without limit, 0 only polls, any
    // other negative time-out counts as already passed.
    virtual bool Wait(int timeoutMs);

    FSyncObject(const FSyncObject&) = delete;
    FSyncObject& operator=(const FSyncObject&) = delete;

protected:
    explicit FSyncObject(bool initiallySignalled);

    FSyncObjectImplementation* m_pImp;

    friend int WaitForAnyObject(FSyncObject** objects, int count, int timeoutMs);
};

// Looks at the objects once, in order, and returns the index of the first
// whose flag is true, or -1 when none is or `count` is below 1. It does not
// wait: the time-out is ignored.
int WaitForAnyObject(FSyncObject** objects, int count, int timeoutMs);
