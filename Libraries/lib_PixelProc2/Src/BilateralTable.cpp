#include "BilateralTable.h"

#include <cmath>

namespace FPixelProc2
{
// Until a table is set, the centre of every window still weighs 1, so the
// filter never divides by a zero weight.
float ExpLUT[kExpLUTEntries] = {1.0f};
float gfMaxExpArg = 16.0f;
float gfArgFactor = 100.0f;

std::mutex& GetDenoiseMutex()
{
    static std::mutex mutex;
    return mutex;
}

void SetBilateralTable(float noiseScaling)
{
    gfMaxExpArg = 16.0f;
    gfArgFactor = 100.0f;
    for (unsigned int i = 0; i < kExpLUTEntries; ++i)
        ExpLUT[i] = std::exp(-noiseScaling * static_cast<float>(i) / 100.0f);
}
} // namespace FPixelProc2
