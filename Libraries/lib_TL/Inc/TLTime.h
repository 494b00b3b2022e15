// Time stamps of the monotonic time base.
//
// The time base counts nanoseconds of the monotonic clock; it is calibrated
// once, by the first ReadTimeStamp (a quarter-second busy wait), and stays for
// the life of the process.
#pragma once

#include "TLTypes.h"

extern u32 IsTimePPCSetUp;
extern u32 TypeOfTimebase;
extern u32 SetUpOriginOfDateTime;
extern u32 SetUpOriginOfTickCount;
extern u64 SetUpOriginOfTimebase;
extern u64 GetTimePPCOverhead;
extern double TimeBaseTicksPerNanosecond;
extern u64 TimeBaseTicksPerMillisecond;
extern u64 TimeBaseTicksPerSecond;
extern double NanosecondsPerTimeBaseTick;
extern double SecondsPerTimeBaseTick;
extern u64 TimeBaseTicksPerTick;

void GetTimePPC(u64* out);
void SetUpTimePPC();
// Fills the ratios from one reading; returns the ticks per 1/60 second.
u64 MeasureTimeBaseTicksPerSecond();
u64 ReadTimeStamp();
double ReadTimeStampInSeconds();
// The whole seconds that the current stamp stands for.
u64 RoughTimeStampFrequency();
// Replaces *t by the current reading minus *t and returns it.
u64 ElapsedTimePPC(u64* t);
// Busy-waits `ms` milliseconds without yielding; returns the low 32 bits of
// the last stamp.
u32 DelayWithoutYield(u32 ms);
u64 ConvertCPUTicksToMilliseconds(u64 ticks);
void GetRealTimePPC(u64* out);
void GetTimeBasePPC(u64* out);
