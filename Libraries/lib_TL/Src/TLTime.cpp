// Time stamps of the monotonic time base and its calibration.
#include "TLTime.h"

#include "TLLockOS.h"
#include "TLPlatform.h"

u32 IsTimePPCSetUp = 0;
u32 TypeOfTimebase = 0;
u32 SetUpOriginOfDateTime = 0;
u32 SetUpOriginOfTickCount = 0;
u64 SetUpOriginOfTimebase = 0;
u64 GetTimePPCOverhead = 0;
double TimeBaseTicksPerNanosecond = 0.0;
u64 TimeBaseTicksPerMillisecond = 0;
u64 TimeBaseTicksPerSecond = 0;
double NanosecondsPerTimeBaseTick = 0.0;
double SecondsPerTimeBaseTick = 0.0;
u64 TimeBaseTicksPerTick = 0;

namespace {
// Lets one thread calibrate while others that want a stamp wait for it, so
// nobody reads half-written ratios.
u8 TheTimeSetUpSpinByte = 0;

// The acquire pairs with the release store in SetUpTimePPC: whoever sees the flag set also sees
// the finished ratios.
bool IsSetUp() { return __atomic_load_n(&IsTimePPCSetUp, __ATOMIC_ACQUIRE) != 0; }
}  // namespace

void GetTimePPC(u64* out) {
  if (out != nullptr) *out = MonotonicNanoseconds();
}

u64 MeasureTimeBaseTicksPerSecond() {
  u64 t = 0;
  GetTimePPC(&t);
  const u64 ns = AbsoluteToNanoseconds(t);
  // The conversion is the identity, so the ratio is 1, giving 1,000,000 ticks per millisecond and
  // 16,666,666 per 1/60 s, which is the value returned. A zero reading also yields 1 instead of
  // dividing by zero.
  TimeBaseTicksPerNanosecond = ns != 0 ? static_cast<double>(t) / static_cast<double>(ns) : 1.0;
  TimeBaseTicksPerMillisecond = static_cast<u64>(TimeBaseTicksPerNanosecond * 1e6);
  TimeBaseTicksPerSecond = static_cast<u64>(TimeBaseTicksPerNanosecond * 1e9);
  NanosecondsPerTimeBaseTick = 1.0 / TimeBaseTicksPerNanosecond;
  SecondsPerTimeBaseTick = NanosecondsPerTimeBaseTick * 1e-9;
  TimeBaseTicksPerTick = TimeBaseTicksPerSecond / 60;
  return TimeBaseTicksPerTick;
}

void SetUpTimePPC() {
  if (IsSetUp()) return;
  LockX(&TheTimeSetUpSpinByte);
  // Checked again under the lock, since a thread that waited for it may find the calibration done.
  if (!IsSetUp()) {
    TypeOfTimebase = 603;
    SetUpOriginOfDateTime = static_cast<u32>(CalendarSeconds());
    SetUpOriginOfTickCount = TickCount();
    GetTimePPC(&SetUpOriginOfTimebase);
    u64 first = 0;
    u64 second = 0;
    // The second pass overwrites the first, so only its pair sets the overhead.
    for (int pair = 0; pair < 2; ++pair) {
      GetTimePPC(&first);
      GetTimePPC(&second);
    }
    GetTimePPCOverhead = second - first;
    // A quarter of a second between the origin and the measurement.
    const u32 start = TickCount();
    // The unsigned difference stays right when TickCount wraps.
    while (TickCount() - start < 15) {
    }
    MeasureTimeBaseTicksPerSecond();
    // Stored last, so the flag never announces unfinished values.
    __atomic_store_n(&IsTimePPCSetUp, 1u, __ATOMIC_RELEASE);
  }
  UnlockX(&TheTimeSetUpSpinByte);
}

u64 ReadTimeStamp() {
  // The first stamp may therefore take a quarter of a second longer.
  if (!IsSetUp()) SetUpTimePPC();
  u64 t = 0;
  GetTimePPC(&t);
  return t;
}

double ReadTimeStampInSeconds() { return static_cast<double>(ReadTimeStamp()) * SecondsPerTimeBaseTick; }

u64 RoughTimeStampFrequency() { return AbsoluteToNanoseconds(ReadTimeStamp()) / 1000000000u; }

// `t` carries the earlier stamp in and the elapsed time out, so it must be stamped again before
// another measurement.
u64 ElapsedTimePPC(u64* t) {
  if (t == nullptr) return 0;
  u64 now = 0;
  GetTimePPC(&now);
  *t = now - *t;
  return *t;
}

u32 DelayWithoutYield(u32 ms) {
  // Read before the ratio is used: this call calibrates if needed, and an unset ratio of 0 would
  // end the delay at once.
  u64 stamp = ReadTimeStamp();
  const u64 until = stamp + static_cast<u64>(ms) * TimeBaseTicksPerMillisecond;
  while (stamp < until) stamp = ReadTimeStamp();
  return static_cast<u32>(stamp);
}

u64 ConvertCPUTicksToMilliseconds(u64 ticks) {
  // The ratio is 0 until set-up has run; the result is then 0 rather than a division by zero.
  return TimeBaseTicksPerMillisecond != 0 ? ticks / TimeBaseTicksPerMillisecond : 0;
}

void GetRealTimePPC(u64* out) {
  if (out != nullptr) *out = 0;
}

void GetTimeBasePPC(u64* out) {
  if (out != nullptr) *out = 0;
}
