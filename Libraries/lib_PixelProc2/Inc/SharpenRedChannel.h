// Streaming sharpening of the red channel against a slightly shifted blur.
#pragma once

#include <cstdint>

#include "FPixmap.h"

namespace FPixelProc2
{
// One step of the red sharpening. The caller feeds every image row in turn
// as `input`, passing as `output` the row two above it (null for the first
// two input rows), and repeats the last input row for the two calls after
// it. `ring` holds five buffers of at least `cols` 32-bit values, oldest
// first; the step writes the horizontal 1-4-6-4-1 blur of the input's red
// channel into ring[4], then (with an output row of at least 5 columns)
// sharpens the output's red channel at columns 1 .. cols − 2 against the
// vertical blur of the ring, shifted by the Q14 left and right weights:
//   red' = red − (((blur − red)·(2·amount/3)) >> 9), stored at most 32000
// (and at least −32768); and finally rotates the ring one place. The amount
// is limited to 4096.
void SharpenRedChannelRow(const FPixelClass48SRGB* input, FPixelClass48SRGB* output, unsigned int amount,
                          int32_t** ring, int cols, int leftWeight, int rightWeight);
} // namespace FPixelProc2
