// Linux backing of the platform services of the C utility library.
#include "TLPlatform.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "FDebug.h"

static_assert(alignof(std::max_align_t) >= 16, "malloc must hand out 16-byte aligned blocks");

u32 TheCountOfDebuggerCalls = 0;

void* NewPtr(size_t size) { return std::malloc(size); }

void DisposePtr(void* p) { std::free(p); }

void BlockMoveData(const void* from, void* to, size_t count) {
  // The guard lets callers pass null pointers with a count of 0, which memmove itself does not
  // permit.
  if (count != 0) std::memmove(to, from, count);
}

u64 MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000000000u + static_cast<u64>(ts.tv_nsec);
}

u64 AbsoluteToNanoseconds(u64 absolute) { return absolute; }

u32 TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds and the fraction are converted apart, both rounded down to whole ticks: 2.5 s gives
  // 120 + 30 = 150.
  const u64 ticks = static_cast<u64>(ts.tv_sec) * 60u + static_cast<u64>(ts.tv_nsec) * 60u / 1000000000u;
  // Keeps the low 32 bits, so the count wraps; compare two readings by their unsigned difference.
  return static_cast<u32>(ticks);
}

u64 CalendarSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<u64>(ts.tv_sec);
}

void Debugger(const char* what) {
  // Atomic so that calls from several threads are all counted; relaxed because the count orders no
  // other data.
  __atomic_fetch_add(&TheCountOfDebuggerCalls, 1u, __ATOMIC_RELAXED);
  FDebugPrintf("lib_TL: debug break: %s\n", what ? what : "(unnamed)");
}
