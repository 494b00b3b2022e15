// Building blocks of the AVX2 forms of the pixel passes (see PixelSimd.h):
// rows taken apart into one array of 32-bit values per channel ("lanes"),
// table look-ups on such arrays, and rows put together again. Every function
// here runs only when UseAvx2Kernels() is true; on other hosts they are not
// built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FPixmap.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
namespace FPixelProc2::Lanes
{
// r[i], g[i], b[i] = the channels of row[i].
LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, int cols, int32_t* r, int32_t* g, int32_t* b);
// row[i] = (r[i], g[i], b[i]).
LV_TARGET_AVX2 void Join(FPixelClass48SRGB* row, int cols, const int16_t* r, const int16_t* g, const int16_t* b);
// The same from lanes already within the 16-bit range.
LV_TARGET_AVX2 void JoinNarrow(FPixelClass48SRGB* row, int cols, const int32_t* r, const int32_t* g,
                               const int32_t* b);

// Asks the processor to bring `bytes` bytes from `begin` on into its cache
// (a hint: nothing is read, no address faults), so that the next piece of a
// row arrives while this one is computed.
LV_TARGET_AVX2 void Prefetch(const void* begin, std::size_t bytes);

// e = table[clamp(in[i] − minus[i], low, high) AND mask] for a table of at
// least 2 entries, mask = entries − 1 (minus may be null); out[i] = e, or
// in[i] − e with `subtract`. The look-up reads only entries of the table.
LV_TARGET_AVX2 void Lookup(const short* table, uint32_t mask, int32_t low, int32_t high, const int32_t* in,
                           const int32_t* minus, bool subtract, int32_t* out, int count);
} // namespace FPixelProc2::Lanes
#endif
