// The sRGB transfer curve (IEC 61966-2-1) between encoded values and linear
// light, as the filters use it: exact functions that extend the curve past
// 0 and 1 (mirrored below 0, the power law above 1), and small tables for
// the pixel loops (a few kilobytes each, so that they stay in the first
// cache level). Tables are built once per process; any thread may read them.
#pragma once

#include <cmath>
#include <cstdint>

class FSRGBTransfer
{
public:
    // Exact, for any finite value.
    static float Decode(float encoded);
    static float Encode(float linear);

    // Within 1/1000000 of the exact curve, from tables with linear
    // interpolation: encoding over linear 0 .. 4 (indexed by its square
    // root, which straightens the curve's steep start), decoding over
    // encoded −1 .. 2 (where adjustments take values); exact outside.
    static float DecodeFast(float encoded) { return DecodeIn(DecodeSteps(), encoded); }
    static float EncodeFast(float linear) { return EncodeIn(EncodeSteps(), linear); }

    // The same with the tables fetched once, for pixel loops.
    static const float* DecodeSteps();
    static const float* EncodeSteps();
    static float EncodeIn(const float* steps, float linear)
    {
        if (!(linear >= 0.0f && linear <= kEncodeHigh))
            return Encode(linear);
        return Interpolate(steps, std::sqrt(linear) * kSteps);
    }
    static float DecodeIn(const float* steps, float encoded)
    {
        if (!(encoded >= kDecodeLow && encoded <= kDecodeHigh))
            return Decode(encoded);
        return Interpolate(steps, (encoded - kDecodeLow) * kSteps);
    }

    // Table steps per unit (of the square root when encoding).
    static constexpr int kSteps = 1024;
    static constexpr float kEncodeHigh = 4.0f;
    static constexpr float kDecodeLow = -1.0f;
    static constexpr float kDecodeHigh = 2.0f;

    // Whole arrays (`in` and `out` may be the same), in a form the compiler
    // turns into vector instructions: within 1/1000000 of the exact curve
    // (relative beyond 1), for any finite value. On x86-64 processors with
    // AVX2 and FMA they run eight lanes wide (chosen at run time, so that the
    // program still runs on processors without them).
    static void EncodeArray(const float* in, float* out, int count);
    static void DecodeArray(const float* in, float* out, int count);
    // Whether the array forms (and the pixel loops that follow the same
    // choice) run their AVX2 + FMA forms in this process.
    static bool VectorFormsInUse();

    // Linear values of the 256 8-bit codes and of the 65536 16-bit codes.
    static const float* Decode8();
    static const float* Decode16();

    // 8-bit codes of linear values from 0 to 1 by their square roots: entry i
    // for the linear value (i / kEncode8Steps)², rounded to the nearest code.
    static const std::uint8_t* Encode8();
    static constexpr int kEncode8Steps = 16384;
    // The 8-bit code of a linear value, clamped to 0 .. 1 (NaN as 0).
    static std::uint8_t EncodeTo8(const std::uint8_t* table, float linear)
    {
        const float v = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;  // NaN gives 0
        return table[static_cast<std::uint32_t>(std::sqrt(v) * kEncode8Steps + 0.5f)];
    }
    static std::uint8_t EncodeTo8(float linear) { return EncodeTo8(Encode8(), linear); }

private:
    static float Interpolate(const float* steps, float position)
    {
        const int i = static_cast<int>(position);
        return steps[i] + (steps[i + 1] - steps[i]) * (position - static_cast<float>(i));
    }
};
