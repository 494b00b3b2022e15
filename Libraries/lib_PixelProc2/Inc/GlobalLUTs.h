// Process-wide look-up tables, built on first use and kept until the program
// ends. A table never changes once built, so the pointers returned may be
// kept and read from any thread without a lock. Q12 means value × 4096.
//
// - The cube-root table maps a linear Q12 value to the perceptual cube-root
//   encoding in which the later stages of the raw development hold their
//   images: ((x + 0.008)^(1/3)), with a quadratic toe for inputs down to
//   about −0.048 and 0 below.
// - The cube-exp table is its inverse: x³ − 0.008, with a tangent line below
//   0.2; negative inputs give 0.
// Both have 65536 entries indexed by a signed 16-bit value (negative inputs
// in the upper half).
//
// - A tanh table softens differences of one pair of limits and slopes per
//   channel: entry[d] = W(d) × limit × tanh(d × slope / limit), odd in d, with
//   a raised-cosine window W that brings large differences back to 0. Its
//   size N is the smallest power of two from 512 to 8192 that covers the
//   window; look a signed difference d up as entry[d AND (N − 1)]. One table
//   is built per distinct pair and shared by every later request for it.
#pragma once

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FLUTTemplate.h"

namespace FPixelProc2
{
const FLUTTemplate<short>* GetCubeRootLUT();
const FLUTTemplate<short>* GetCubeExpLUT();

// A channel whose limit is 0 or less gets a table of zeros and does not
// size the table (no positive limit: 512 entries). Throws
// FExceptionPixelProc2 for a slope of 0 or less or any value that is not
// finite.
const FCLUT* GetTanhLUT(const FColorFloat& cfLimit, const FColorFloat& cfSlope);
} // namespace FPixelProc2
