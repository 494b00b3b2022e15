// An auto-reset event: a successful Wait consumes the signal. Several Set
// calls before a Wait count as one.
#pragma once

#include "FSyncObject.h"

class FEvent : public FSyncObject
{
public:
    FEvent();

    // Sets the event and wakes one waiter.
    void Set();
    // Resets the event.
    void Clear();
    // The current state, read without waiting; may be about to change.
    bool IsSet() const;

    // Waits until the event is set, resets it and returns true; returns false
    // when the time-out passes first. -1 waits without limit, 0 only polls.
    bool Wait(int timeoutMs) override;
};
