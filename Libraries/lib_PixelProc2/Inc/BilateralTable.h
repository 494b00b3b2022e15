// The range kernel of the bilateral filter of the noise reduction: a
// process-wide table of exp(−scaling × D) for normalised distances D from 0
// in steps of 1/gfArgFactor, up to gfMaxExpArg, beyond which samples are
// ignored.
//
// The table and its two companions are process-wide and guarded by one
// mutex, which Denoise holds for its whole call, so that one noise
// reduction runs at a time. Whoever else sets the table or runs the
// bilateral filter on it holds that mutex too.
#pragma once

#include <mutex>

namespace FPixelProc2
{
inline constexpr unsigned int kExpLUTEntries = 1600;

extern float ExpLUT[kExpLUTEntries];
extern float gfMaxExpArg;  // 16
extern float gfArgFactor;  // 100 entries per unit of distance

// The mutex of the table, and of the noise reduction as a whole.
std::mutex& GetDenoiseMutex();

// Fills the table for a scaling (single precision): entry i holds
// exp(−scaling × i / 100); sets gfMaxExpArg to 16 and gfArgFactor to 100.
// The caller holds GetDenoiseMutex().
void SetBilateralTable(float noiseScaling);
} // namespace FPixelProc2
