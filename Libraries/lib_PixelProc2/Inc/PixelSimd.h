// Vector forms of the hottest pixel passes. On x86-64 the passes keep a
// second form of their inner loops compiled for AVX2 (LV_TARGET_AVX2), which
// the compiler vectorises eight 32-bit lanes wide; UseAvx2Kernels tells, once
// per process, whether the processor runs it. Every other host runs the
// scalar form, which gives the same results. Building with LV_NO_AVX2
// defined leaves the AVX2 forms out.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(LV_NO_AVX2)
#define LV_PIXEL_AVX2 1
#define LV_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define LV_PIXEL_AVX2 0
#define LV_TARGET_AVX2
#endif

namespace FPixelProc2
{
// True when the AVX2 forms may run: the processor has AVX2 and no test has
// switched them off.
bool UseAvx2Kernels();

// Tests switch the vector forms off (false) to compare them with the scalar
// forms, and back on. Returns the previous setting. Not for use while passes
// run.
bool SetAvx2KernelsAllowed(bool allowed);
} // namespace FPixelProc2
