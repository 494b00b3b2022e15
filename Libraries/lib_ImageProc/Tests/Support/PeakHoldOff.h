// The image memory's peak hold off for the life of a test that counts held
// bytes against a cache's own limit, and on again afterwards, as the
// process-wide image cache leaves it.
#pragma once

#include "FIMemoryAllocator.h"

namespace lvtest
{
class PeakHoldOff
{
public:
    PeakHoldOff() { FIMemoryAllocator::SetPeakHold(false); }
    ~PeakHoldOff() { FIMemoryAllocator::SetPeakHold(true); }
    PeakHoldOff(const PeakHoldOff&) = delete;
    PeakHoldOff& operator=(const PeakHoldOff&) = delete;
};
}  // namespace lvtest
