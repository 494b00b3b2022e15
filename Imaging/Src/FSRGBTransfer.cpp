#include "FSRGBTransfer.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "PixelSimd.h"

namespace
{
std::size_t Entries(float range);

// The array forms compile into vector instructions only where floating-point
// operations may be assumed not to trap (no program here watches for
// floating-point exceptions); the options hold for these functions alone,
// which therefore use the compiler's built-ins rather than the library's
// inline functions (compiled with other options, those are not inlined).
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")

// log2 of x > 0: the exponent plus log2 of the mantissa, taken in
// [sqrt(1/2), sqrt(2)) by the series of atanh in t = (m − 1) / (m + 1).
inline float Log2(float x)
{
    const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, x);
    // Subtracting the bits of sqrt(1/2) moves the exponent's step to the
    // mantissa's midpoint.
    const std::uint32_t offset = bits - 0x3F3504F3u;
    const std::int32_t exponent = static_cast<std::int32_t>(offset) >> 23;
    const float m = __builtin_bit_cast(float, bits - (static_cast<std::uint32_t>(exponent) << 23));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (2.0f + t2 * (2.0f / 3.0f + t2 * (2.0f / 5.0f + t2 * (2.0f / 7.0f + t2 * (2.0f / 9.0f)))));
    return static_cast<float>(exponent) + series * 1.44269504088896341f;
}

// 2^y for |y| < 126: 2^round(y) in the exponent bits times 2^f, f within
// ±1/2, by its Taylor series.
inline float Exp2(float y)
{
    // round(y) by the magic number 1.5 × 2^23 (exact for |y| < 2^22).
    const float rounded = (y + 12582912.0f) - 12582912.0f;
    const std::int32_t whole = static_cast<std::int32_t>(rounded);
    const float f = (y - rounded) * 0.693147180559945309f;  // in nats
    const float p =
        1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720))))));
    return __builtin_bit_cast(float, __builtin_bit_cast(std::int32_t, p) + static_cast<std::int32_t>(
                                                                     static_cast<std::uint32_t>(whole) << 23));
}

inline float Power(float x, float exponent)
{
    return Exp2(exponent * Log2(x));
}

// The loops of the array forms, inlined into one plain and one AVX2 + FMA
// form each (eight lanes instead of four, the multiply-adds fused).
[[gnu::always_inline]] inline void EncodeLoop(const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float v = in[i];
        const float a = __builtin_fabsf(v);
        // The power law on values from the curve's knee on (no log of 0).
        const float low = a > 0.0031308f ? a : 0.0031308f;
        const float clamped = low < 1e30f ? low : 1e30f;
        const float p = 1.055f * Power(clamped, 1.0f / 2.4f) - 0.055f;
        out[i] = __builtin_copysignf(a <= 0.0031308f ? a * 12.92f : p, v);
    }
}

[[gnu::always_inline]] inline void DecodeLoop(const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float e = in[i];
        const float a = __builtin_fabsf(e);
        const float low = a > 0.04045f ? a : 0.04045f;
        const float clamped = low < 1e10f ? low : 1e10f;
        const float p = Power((clamped + 0.055f) * (1.0f / 1.055f), 2.4f);
        out[i] = __builtin_copysignf(a <= 0.04045f ? a * (1.0f / 12.92f) : p, e);
    }
}

void EncodePlain(const float* in, float* out, int count)
{
    EncodeLoop(in, out, count);
}

void DecodePlain(const float* in, float* out, int count)
{
    DecodeLoop(in, out, count);
}

#if LV_PIXEL_AVX2
__attribute__((target("avx2,fma"))) void EncodeAvx2(const float* in, float* out, int count)
{
    EncodeLoop(in, out, count);
}

__attribute__((target("avx2,fma"))) void DecodeAvx2(const float* in, float* out, int count)
{
    DecodeLoop(in, out, count);
}
#endif

#pragma GCC pop_options

// The AVX2 forms need FMA as well; processors with AVX2 have it, but the
// check costs nothing.
bool UseAvx2Fma()
{
#if LV_PIXEL_AVX2
    static const bool hasFma = (__builtin_cpu_init(), __builtin_cpu_supports("fma") != 0);
    return hasFma && FPixelProc2::UseAvx2Kernels();
#else
    return false;
#endif
}

struct Tables
{
    // Entry i for the value low + i / kSteps; one entry past the top, so
    // that the top itself interpolates.
    std::vector<float> decode;
    std::vector<float> encode;
    std::vector<float> decode8;
    std::vector<float> decode16;
    std::vector<std::uint8_t> encode8;

    Tables()
        : decode(Entries(FSRGBTransfer::kDecodeHigh - FSRGBTransfer::kDecodeLow)),
          encode(Entries(std::sqrt(FSRGBTransfer::kEncodeHigh))), decode8(256), decode16(65536),
          encode8(FSRGBTransfer::kEncode8Steps + 1)
    {
        for (std::size_t i = 0; i < decode.size(); ++i)
            decode[i] = FSRGBTransfer::Decode(FSRGBTransfer::kDecodeLow +
                                              static_cast<float>(static_cast<double>(i) / FSRGBTransfer::kSteps));
        for (std::size_t i = 0; i < encode.size(); ++i)
        {
            const double q = static_cast<double>(i) / FSRGBTransfer::kSteps;
            encode[i] = FSRGBTransfer::Encode(static_cast<float>(q * q));
        }
        for (int i = 0; i < 256; ++i)
            decode8[i] = FSRGBTransfer::Decode(static_cast<float>(i) / 255.0f);
        for (int i = 0; i < 65536; ++i)
            decode16[i] = FSRGBTransfer::Decode(static_cast<float>(i) / 65535.0f);
        for (std::size_t i = 0; i < encode8.size(); ++i)
        {
            const double q = static_cast<double>(i) / FSRGBTransfer::kEncode8Steps;
            const double e = FSRGBTransfer::Encode(static_cast<float>(q * q));
            encode8[i] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(e, 0.0), 1.0) * 255.0));
        }
    }
};

std::size_t Entries(float range)
{
    return static_cast<std::size_t>(range * FSRGBTransfer::kSteps) + 2;
}

const Tables& TheTables()
{
    static const Tables tables;
    return tables;
}

} // namespace

float FSRGBTransfer::Decode(float encoded)
{
    const double e = std::fabs(static_cast<double>(encoded));
    const double v = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    return static_cast<float>(encoded < 0.0f ? -v : v);
}

float FSRGBTransfer::Encode(float linear)
{
    const double v = std::fabs(static_cast<double>(linear));
    const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<float>(linear < 0.0f ? -e : e);
}

const float* FSRGBTransfer::DecodeSteps()
{
    return TheTables().decode.data();
}

const float* FSRGBTransfer::EncodeSteps()
{
    return TheTables().encode.data();
}

const float* FSRGBTransfer::Decode8()
{
    return TheTables().decode8.data();
}

const float* FSRGBTransfer::Decode16()
{
    return TheTables().decode16.data();
}

const std::uint8_t* FSRGBTransfer::Encode8()
{
    return TheTables().encode8.data();
}

bool FSRGBTransfer::VectorFormsInUse()
{
    return UseAvx2Fma();
}

void FSRGBTransfer::EncodeArray(const float* in, float* out, int count)
{
#if LV_PIXEL_AVX2
    if (UseAvx2Fma())
        return EncodeAvx2(in, out, count);
#endif
    EncodePlain(in, out, count);
}

void FSRGBTransfer::DecodeArray(const float* in, float* out, int count)
{
#if LV_PIXEL_AVX2
    if (UseAvx2Fma())
        return DecodeAvx2(in, out, count);
#endif
    DecodePlain(in, out, count);
}
