/*
 * Decides at run time whether the AVX2 kernels may run: processor support is probed once and
 * cached, while an atomic switch can turn them off or on later.
 */
#include "PixelSimd.h"

#include <atomic>

namespace FPixelProc2
{
namespace
{
bool ProcessorHasAvx2()
{
#if LV_PIXEL_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool> gAllowed{true};
} // namespace

bool UseAvx2Kernels()
{
    static const bool hasAvx2 = ProcessorHasAvx2();
    return hasAvx2 && gAllowed.load(std::memory_order_relaxed);
}

bool SetAvx2KernelsAllowed(bool allowed)
{
    return gAllowed.exchange(allowed);
}
} // namespace FPixelProc2
