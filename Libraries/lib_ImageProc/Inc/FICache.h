// FICache: the process-wide labelled memory cache. Decoded images, stage
// results, lookup tables and property lists live in it as blocks of a fixed
// size under a text label; a later request for the same label finds the block
// again. Every object counts as its size plus 56 bytes against the limit;
// room is made by discarding unreferenced objects, lowest priority first, the
// older first among equals. An object without a label, which no request can
// find, is discarded as soon as its last reference goes.
//
// Threads: any thread may call any operation. Alloc calls are serialised by
// the allocation lock; the list, reference counts and object setters are
// guarded by the list lock, always taken after the allocation lock. Discard
// and memory-moved handlers run without the list lock.
#pragma once

#include "FArray.h"
#include "FUnicodeStr.h"

#include <functional>

class FICacheObject;

class FICache
{
public:
    // The accounting overhead of each object.
    static constexpr unsigned kObjectOverhead = 56;
    // The limit when the process starts: 120 MiB.
    static constexpr unsigned kInitialMaxSize = 125829120;

    // Sets the limit and discards unreferenced objects, lowest priority first,
    // until the total fits or nothing more can go; referenced objects stay.
    virtual void SetCacheMaxSize(unsigned size) = 0;
    virtual unsigned GetCacheMaxSize() = 0;
    // Whether Alloc would find an object; takes no reference.
    virtual bool Exists(const unsigned short* label, unsigned size) = 0;
    // The first object with the label (size 0) or with the label and exactly
    // that size, with one more reference for the caller. When none is found
    // and size is above 0, a new object with count 1 and priority 0, after
    // making room; null when that is impossible ("Cache is full!" in the debug
    // output) or the memory cannot be had. An empty label is never found:
    // the object made for it is anonymous.
    virtual FICacheObject* Alloc(const unsigned short* label, unsigned size) = 0;
    // Finding and making as one step, for objects that must be made once
    // however many threads ask at the same time: under the allocation lock,
    // the first object with the label (any size) with one more reference
    // (`created` false), or else a new object of `size` as Alloc makes it, on
    // which `initialise` has run before any other Alloc can find it
    // (`created` true). Null (and `created` false) when a new object cannot
    // be had. `initialise` must not call the cache; when it throws, the new
    // object is freed and the exception passes on.
    virtual FICacheObject* FindOrAlloc(const unsigned short* label, unsigned size,
                                       const std::function<void(FICacheObject*)>& initialise, bool& created) = 0;
    // The labels of all objects, oldest first.
    virtual FArray<FUnicodeStr> GetCacheLabelList() = 0;
    // Writes the limit, the total and one line per object to the debug output.
    virtual void PrintDebug() = 0;

    virtual ~FICache();

    // The one cache of the process, built before main and destroyed at exit.
    static FICache* Create();
    // Does nothing: the cache lives as long as the process.
    static void Destroy(FICache*& cache);
};
