// The sRGB transfer curve (IEC 61966-2-1) between encoded values and linear
// light, as the filters use it: exact functions that extend the curve past
// 0 and 1 (mirrored below 0, the power law above 1), and tables for the
// pixel loops. Tables are built once per process; any thread may read them.
#pragma once

#include <cstdint>

class FSRGBTransfer
{
public:
    // Exact, for any finite value.
    static float Decode(float encoded);
    static float Encode(float linear);

    // Within 0 .. 1 from a table of 4096 steps with linear interpolation
    // (within 1/100000 of the exact curve), exact outside.
    static float DecodeFast(float encoded) { return Lookup(DecodeSteps(), encoded, &Decode); }
    static float EncodeFast(float linear) { return Lookup(EncodeSteps(), linear, &Encode); }

    // The step tables (kSteps + 2 entries, entry i for i / kSteps) for
    // loops that fetch them once: Lookup(DecodeSteps(), v, &Decode).
    static const float* DecodeSteps();
    static const float* EncodeSteps();
    static float Lookup(const float* steps, float v, float (*exact)(float))
    {
        if (!(v >= 0.0f && v <= 1.0f))
            return exact(v);
        const float position = v * kSteps;
        const int i = static_cast<int>(position);
        return steps[i] + (steps[i + 1] - steps[i]) * (position - static_cast<float>(i));
    }

    // Linear values of the 256 8-bit codes and of the 65536 16-bit codes.
    static const float* Decode8();
    static const float* Decode16();

    // 8-bit codes of linear values: entry i for the linear value i / 65535,
    // rounded to the nearest code.
    static const std::uint8_t* Encode8();
    // The 8-bit code of a linear value, clamped to 0 .. 1 (NaN as 0).
    static std::uint8_t EncodeTo8(float linear)
    {
        const float v = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;  // NaN gives 0
        return Encode8()[static_cast<std::uint32_t>(v * 65535.0f + 0.5f)];
    }

    // The sizes of the interpolated tables.
    static constexpr int kSteps = 4096;
};
