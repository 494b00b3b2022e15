// Highlight neutralisation: near-saturated pixels are turned toward neutral
// grey so that clipped channels do not leave coloured fringes.
//
// The parameters are three FColorInts computed once per image by
// CalculateNeutralizationValues: the threshold and the level per channel,
// and the weights (Q12, 4096 = 1.0, summing to about 4096). Rows are
// FPixelClass48SRGB; stores saturate to the 16-bit range.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorTypes.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// With s the saturation levels and n the neutral colour:
// k = min over channels of (s + (s >> 3)) / n; level = trunc(n·k + 0.5);
// weights = trunc(level·4096 / (level_R + level_G + level_B) + 0.5);
// threshold = level − (smallest level)/2.
void CalculateNeutralizationValues(const FColorFloat& neutral, const FColorInt& saturation, FColorInt& threshold,
                                   FColorInt& level, FColorInt& weights);

// The same, then each threshold scaled (rounding trunc(x·f + 0.5) after each
// step) by 1.6 when f2 < 1.0, else 1.8; then by 0.5 when f1 > 2.0, or by
// 1 − (f1 − 1)/2 when 1.0 < f1 ≤ 2.0. The raw engine passes the shutter time
// as f1 and the analog gain as f2.
void CalculateNeutralizationValues(const FColorFloat& neutral, const FColorInt& saturation, FColorInt& threshold,
                                   FColorInt& level, FColorInt& weights, float f1, float f2);

// Neutralises the eight neighbours of each highlight of row y (columns
// 2 .. cols − 3), in place and in column order. A highlight has
// R > level_R·17/16 and G + B above the same bound of G and B. Nothing
// happens with fewer than 5 columns, when level_G − threshold_G ≤ 99 or when
// level_R is 0.
void NeutralizeNeighborsRow1(FPixelClass48SRGB* row, FPixelClass48SRGB* above, FPixelClass48SRGB* below, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights);

// The second form: for a highlight above a pixel, its neighbourhood in rows
// y − 1 .. y + 1 (five wide in rows y − 1 and y); for a highlight below it
// (tested on its values before this column's first step), five wide in row
// y and three wide in row y − 1. Same early exits as the first form.
void NeutralizeNeighborsRow2(FPixelClass48SRGB* row, FPixelClass48SRGB* above, FPixelClass48SRGB* below, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights);

// One call per image row y, in order: `row` is row y, row1 .. row4 are rows
// y − 1 .. y − 4 (null while they do not exist). Row y is pulled toward grey
// above its threshold; fully neutralised pixels flag their neighbourhood,
// whose pixels are blended toward grey (row y − 1) and replaced by the mean
// of a 5 x 5 window without corners (row y − 2, into the newest output
// buffer). Each row receives its final values two calls after it was row
// y − 2, from the output buffer made then.
// `outputRing` holds three rows of `cols` pixels, `flags3` three and
// `flags5` five rows of `cols` bytes; the call rotates all three rings, so
// the caller keeps them between calls. Nothing happens with fewer than 5
// columns; only the rings turn when level_G − threshold_G ≤ 19.
// With `toned`, row y has been pulled toward grey by NeutralizeHighlightsTone
// already, which gave the columns it fully neutralised: the call flags their
// neighbourhoods and goes on as it would after pulling the row itself.
// With `keptRing`, three flags that the call rotates with `outputRing` (all
// false before the first call), a call that leaves row y − 2 as it is (no
// flag in its neighbourhood) writes nothing into the newest buffer and sets
// its flag instead, and the call two later, whose buffer that is, leaves
// its row as it stands: the row keeps its values between the two calls.
// The rows of the last two calls then take their buffers only where the
// flags are clear.
void NeutralizeHighlightsRow(FPixelClass48SRGB* row, FPixelClass48SRGB* row1, FPixelClass48SRGB* row2,
                             FPixelClass48SRGB* row3, FPixelClass48SRGB* row4, FPixelClass48SRGB** outputRing,
                             uint8_t** flags3, uint8_t** flags5, bool fullNeutralization, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights,
                             const std::vector<int>* toned = nullptr, bool* keptRing = nullptr);

// The pull of row y toward grey of NeutralizeHighlightsRow on its own: it
// reads and writes row y alone, and no call before row y's changes row y,
// so the rows of an image may be pulled in any order (on bands) before
// their calls. `full` receives the columns fully neutralised, in order.
// Does nothing where the call would not pull the row (fewer than 5
// columns, level_G − threshold_G ≤ 19).
void NeutralizeHighlightsTone(FPixelClass48SRGB* row, int cols, const FColorInt& threshold, const FColorInt& level,
                              const FColorInt& weights, std::vector<int>& full);
} // namespace FPixelProc2
