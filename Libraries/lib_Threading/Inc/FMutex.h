// A lock with a time-out. It has no owner: it is not recursive (locking it
// twice on one thread waits for the time-out) and any thread may unlock it.
#pragma once

#include "FSyncObject.h"

class FMutex : public FSyncObject
{
public:
    FMutex();
    explicit FMutex(const char* name);  // the name is not used

    // Waits until the mutex is free and takes it (true), or returns false
    // when the time-out passes first. -1 waits without limit.
    bool Lock(int timeoutMs);
    // Marks the mutex free and wakes one waiter; always true.
    bool Unlock();
};
