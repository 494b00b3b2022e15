// A polymorphic base with a reference count guarded by a critical section.
// The object starts with one reference; releasing the last one deletes it.
#pragma once

#include "FCriticalSection.h"

class FRefCountable
{
public:
    FRefCountable();
    virtual ~FRefCountable();

    FRefCountable(const FRefCountable&) = delete;
    FRefCountable& operator=(const FRefCountable&) = delete;

    // Takes one reference; returns the new count.
    int AddRef();
    // Releases one reference and returns the number left. When none is left
    // the object deletes itself through its virtual destructor and the result
    // is 0; the caller must not touch it afterwards.
    int RemoveRef();

    // The count and its guard. Change the count only with the guard held.
    int m_iRefCount;
    FCriticalSection m_csRefCount;
};
