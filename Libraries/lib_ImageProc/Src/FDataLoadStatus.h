// FDataLoadStatus: the last known status of loading one cache entry, owned
// by the entry. One retriever at a time loads an entry (its owner); the
// others that ask for it meanwhile wait for this status instead of decoding
// the same data again. Every field is read and written under the mutex.
#pragma once

#include "FAsync.h"

#include <mutex>

class FDataLoadStatus
{
public:
    std::mutex m_Mutex;
    FAsync m_Async;
    // The retriever loading the entry, or null when nobody is.
    const void* m_pOwner = nullptr;
};
