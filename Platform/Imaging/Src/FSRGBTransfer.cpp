/*
 * Computes the sRGB curve in double precision and keeps the tables sampled from it. The first call
 * of any table accessor makes TheTables build the whole set at once; later calls just return
 * pointers into it. Decode and Encode use no table, which lets the constructor call them while
 * filling the tables.
 */
#include "FSRGBTransfer.h"

#include <cmath>
#include <vector>

namespace
{
struct Tables
{
    // kSteps + 2 entries: the last interval interpolates to 1 exactly and
    // an index of kSteps reads one entry past it.
    std::vector<float> decode;
    std::vector<float> encode;
    std::vector<float> decode8;
    std::vector<float> decode16;
    std::vector<std::uint8_t> encode8;

    Tables()
        : decode(FSRGBTransfer::kSteps + 2), encode(FSRGBTransfer::kSteps + 2), decode8(256), decode16(65536),
          encode8(65536)
    {
        for (int i = 0; i <= FSRGBTransfer::kSteps + 1; ++i)
        {
            const float v = static_cast<float>(i) / FSRGBTransfer::kSteps;
            decode[i] = FSRGBTransfer::Decode(v);
            encode[i] = FSRGBTransfer::Encode(v);
        }
        for (int i = 0; i < 256; ++i)
            decode8[i] = FSRGBTransfer::Decode(static_cast<float>(i) / 255.0f);
        for (int i = 0; i < 65536; ++i)
        {
            decode16[i] = FSRGBTransfer::Decode(static_cast<float>(i) / 65535.0f);
            const double e = FSRGBTransfer::Encode(static_cast<float>(i) / 65535.0f);
            // The clamp keeps the value within a byte before the narrowing cast. Entry 13107
            // stands for linear 0.2, which encodes to about 0.4845 and gives code 124.
            encode8[i] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(e, 0.0), 1.0) * 255.0));
        }
    }
};

const Tables& TheTables()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the tables are const afterwards.
    static const Tables tables;
    return tables;
}

} // namespace

float FSRGBTransfer::Decode(float encoded)
{
    // The curve is applied to the magnitude and the sign put back at the end, so -0.5 decodes to
    // about -0.214, the mirror of 0.5.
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
