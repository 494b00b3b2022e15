/*
 * Sharpens the red channel with an unsharp mask while rows stream through, one call per row. Each
 * call blurs its input row into the last of five ring buffers, blurs vertically over all five, and
 * pushes the output's red away from that blur. The output row therefore belongs to the middle
 * buffer, two rows behind the input, and the same ring has to be passed from call to call.
 */
#include "SharpenRedChannel.h"

#include <algorithm>

#include "PixelArith.h"

namespace FPixelProc2
{
namespace
{
constexpr unsigned int kMaxAmount = 4096;

// Moves the row pointers, not the samples, so that the oldest buffer lands in slot 4, where the
// next BlurRow overwrites it.
void RotateRing(int32_t** ring)
{
    int32_t* oldest = ring[0];
    for (int k = 0; k < 4; ++k)
        ring[k] = ring[k + 1];
    ring[4] = oldest;
}

// The 1-4-6-4-1 blur of the red channel; missing samples at the ends repeat
// the edge sample.
void BlurRow(const FPixelClass48SRGB* input, int cols, int32_t* out)
{
    const auto r = [&](int x) -> int32_t { return input[std::clamp(x, 0, cols - 1)].R; };
    for (int x = 0; x < cols; ++x)
    {
        if (x >= 2 && x + 2 < cols)
            out[x] = (input[x - 2].R + 4 * input[x - 1].R + 6 * input[x].R + 4 * input[x + 1].R + input[x + 2].R +
                      8) >> 4;
        else
            out[x] = (r(x - 2) + 4 * r(x - 1) + 6 * r(x) + 4 * r(x + 1) + r(x + 2) + 8) >> 4;
    }
}
} // namespace

void SharpenRedChannelRow(const FPixelClass48SRGB* input, FPixelClass48SRGB* output, unsigned int amount,
                          int32_t** ring, int cols, int leftWeight, int rightWeight)
{
    if (ring == nullptr || input == nullptr || cols <= 0)
        return;
    BlurRow(input, cols, ring[4]);
    // Without an output the row is still blurred and kept, which lets a caller fill the ring
    // before the first output row is due.
    if (output == nullptr || cols < 5)
    {
        RotateRing(ring);
        return;
    }

    const int32_t* s0 = ring[0];
    const int32_t* s1 = ring[1];
    const int32_t* s2 = ring[2];
    const int32_t* s3 = ring[3];
    const int32_t* s4 = ring[4];
    // The vertical blur; the first two columns take the middle row's
    // horizontal blur alone.
    const auto vertical = [&](int x) -> int64_t {
        if (x < 2)
            return s2[x];
        return (int64_t(s0[x]) + 4 * int64_t(s1[x]) + 6 * int64_t(s2[x]) + 4 * int64_t(s3[x]) + s4[x] + 8) >> 4;
    };
    const int64_t left = leftWeight;
    const int64_t right = rightWeight;
    const int64_t centre = 16384 - left - right;
    // An amount of 4096 gives 8192 / 3 = 2730, which the shift by 9 below turns into a strength of
    // about 5.3.
    const int64_t factor = 2 * std::min(amount, kMaxAmount) / 3;

    int64_t vPrev = vertical(0);
    int64_t vHere = vertical(1);
    for (int c = 1; c <= cols - 2; ++c)
    {
        const int64_t vNext = vertical(c + 1);
        const int64_t blur = (vHere * centre + vPrev * left + vNext * right) >> 14;
        const int64_t red = output[c].R;
        output[c].R = Arith::StoreClamped(red - (((blur - red) * factor) >> 9));
        vPrev = vHere;
        vHere = vNext;
    }
    RotateRing(ring);
}
} // namespace FPixelProc2
