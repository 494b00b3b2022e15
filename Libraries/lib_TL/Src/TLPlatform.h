// The few platform services the C utility library rests on, backed by Linux:
// the pointer allocator, an overlap-safe byte move, the monotonic clock and
// the debug break (a logged message, never a trap).
#pragma once

#include <cstddef>

#include "TLTypes.h"

// size bytes, 16-byte aligned; null when memory fails.
void* NewPtr(size_t size);
void DisposePtr(void* p);
// Copies `count` bytes from `from` to `to`; the ranges may overlap.
void BlockMoveData(const void* from, void* to, size_t count);
// The monotonic clock in nanoseconds.
u64 MonotonicNanoseconds();
// Converts a reading of the monotonic counter to nanoseconds (identity: the
// counter counts nanoseconds).
u64 AbsoluteToNanoseconds(u64 absolute);
// The monotonic clock in 1/60 s.
u32 TickCount();
// Calendar time in whole seconds since the epoch.
u64 CalendarSeconds();
// Reports a broken invariant or a misuse (`what` names it) and returns.
void Debugger(const char* what);
// How many times Debugger ran (a diagnostic for tests).
extern u32 TheCountOfDebuggerCalls;
