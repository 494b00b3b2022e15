/*
 * Converts rows of 16-bit RGB from one colour space to another in three stages: an input table for
 * each channel, a 3x3 matrix, and the inverse output curve read by interpolation. Get builds a
 * shaper for a pair of spaces and keeps it; Build fills the float tables, lets channels share
 * equal ones and then derives the byte tables from them. The row methods only read that state.
 * RowTo8 sends groups of eight pixels through AVX2 where it can, and Convert handles the other
 * pixels.
 */
#include "FMatrixShaper16.h"

#include <lcms2.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "FGlobalTransformClass.h"
#include "MatrixShaperProfile.h"
#include "FMatrixShaper16Eights.h"
#include "PixelLanes.h"

namespace FPixelProc2
{
namespace
{
// Points each channel at the first earlier table equal to its own.
void Share(const std::vector<float> (&tables)[3], const float* (&of)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        of[c] = tables[c].data();
        // Taking the first match makes three equal tables all point at table 0, so later code can
        // compare pointers instead of contents. The pointers hold only while the vectors keep
        // their buffers.
        for (int earlier = 0; earlier < c; ++earlier)
            if (tables[earlier] == tables[c])
            {
                of[c] = tables[earlier].data();
                break;
            }
    }
}
} // namespace

// Returns nullptr when no shaper can be built for the pair. That outcome is stored too, so a
// failing pair isn't tried again, and entries are never removed, so a returned pointer stays
// valid.
const FMatrixShaper16* FMatrixShaper16::Get(FColorSpace inSpace, FColorSpace outSpace)
{
    static std::mutex mutex;
    static std::map<std::pair<FColorSpace, FColorSpace>, std::unique_ptr<FMatrixShaper16>> made;
    // Held through Build as well, so a second thread asking for the same pair waits instead of
    // building it again.
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(inSpace, outSpace);
    if (const auto found = made.find(key); found != made.end())
        return found->second.get();
    std::unique_ptr<FMatrixShaper16> shaper(new FMatrixShaper16);
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    if (!shaper->Build(registry.GetProfile(inSpace), registry.GetProfile(outSpace)))
        shaper.reset();
    return (made[key] = std::move(shaper)).get();
}

bool FMatrixShaper16::Build(void* inHandle, void* outHandle)
{
    auto* in = static_cast<cmsHPROFILE>(inHandle);
    auto* out = static_cast<cmsHPROFILE>(outHandle);
    double matrix[3][3];
    if (!MatrixShaperProfile::AreMatrixShapers(in, out) || !MatrixShaperProfile::Matrix(in, out, matrix))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Mat[r][c] = static_cast<float>(matrix[r][c]);
    for (int c = 0; c < 3; ++c)
    {
        const cmsToneCurve* inCurve = MatrixShaperProfile::Curve(in, c);
        const cmsToneCurve* outCurve = MatrixShaperProfile::Curve(out, c);
        if (inCurve == nullptr || outCurve == nullptr)
            return false;
        m_In[c].resize(65536);
        // Each 16-bit code has an entry of its own, so the input side needs no interpolation.
        for (int v = 0; v < 65536; ++v)
        {
            const float y = cmsEvalToneCurveFloat(inCurve, static_cast<cmsFloat32Number>(v / 65535.0));
            if (!std::isfinite(y))
                return false;
            m_In[c][v] = y;
        }
        cmsToneCurve* inverse = cmsReverseToneCurve(outCurve);
        if (inverse == nullptr)
            return false;
        const auto tabulate = [inverse](std::vector<float>& table, double end) {
            // One entry more than there are steps, so that the last step also has an end point to
            // interpolate towards.
            table.resize(kOutSteps + 1);
            for (int i = 0; i <= kOutSteps; ++i)
            {
                const float value =
                    cmsEvalToneCurveFloat(inverse, static_cast<cmsFloat32Number>(end * i / kOutSteps));
                table[i] = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
            }
        };
        tabulate(m_Out[c], 1.0);
        tabulate(m_Low[c], kLowEnd);
        cmsFreeToneCurve(inverse);
    }
    Share(m_In, m_InOf);
    Share(m_Out, m_OutOf);
    Share(m_Low, m_LowOf);
    // Has to come last: it calls WordOf, which reads through m_OutOf and m_LowOf.
    BuildBytes();
    return true;
}

inline std::uint32_t FMatrixShaper16::WordOf(int c, float l) const
{
    // Limited to 0 .. 1 (NaN to 0), then read between two steps of the
    // table that covers it.
    l = l > 0.0f ? (l < 1.0f ? l : 1.0f) : 0.0f;
    const bool low = l < static_cast<float>(kLowEnd);
    const float at = low ? l * static_cast<float>(kOutSteps / kLowEnd) : l * kOutSteps;
    int step = static_cast<int>(at);
    // l = 1 gives at = kOutSteps. The step is held at kOutSteps - 1 and the fraction becomes 1,
    // which yields the table's last entry without reading past it.
    step = step < kOutSteps ? step : kOutSteps - 1;
    const float* table = (low ? m_LowOf[c] : m_OutOf[c]) + step;
    const float value = table[0] + (at - static_cast<float>(step)) * (table[1] - table[0]);
    // Rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768, and 1.0 gives 65535.5, cut to 65535.
    return static_cast<std::uint32_t>(value * 65535.0f + 0.5f);
}

inline void FMatrixShaper16::Convert(const std::uint16_t in[3], std::uint32_t out[3]) const
{
    const float r = m_InOf[0][in[0]], g = m_InOf[1][in[1]], b = m_InOf[2][in[2]];
    for (int c = 0; c < 3; ++c)
        out[c] = WordOf(c, m_Mat[c][0] * r + m_Mat[c][1] * g + m_Mat[c][2] * b);
}

std::uint8_t FMatrixShaper16::ByteOf(int channel, float mixed) const
{
    return MatrixShaperProfile::EightOf16(WordOf(channel, mixed));
}

// Stores for each step the one byte its products give, or kMixedStep where they may differ.
// Entries 0 .. kOutSteps - 1 belong to the whole table and the next kOutSteps to the low one,
// which is the layout MixedEightSteps indexes.
void FMatrixShaper16::BuildBytes()
{
    for (int c = 0; c < 3; ++c)
    {
        m_BytesOf[c] = nullptr;
        for (int earlier = 0; earlier < c; ++earlier)
            if (m_OutOf[earlier] == m_OutOf[c] && m_LowOf[earlier] == m_LowOf[c])
            {
                m_BytesOf[c] = m_BytesOf[earlier];
                break;
            }
        if (m_BytesOf[c] != nullptr)
            continue;
        std::vector<std::uint16_t>& bytes = m_Bytes[c];
        bytes.resize(2 * std::size_t(kOutSteps));
        for (int half = 0; half < 2; ++half)
        {
            const float* table = half == 0 ? m_OutOf[c] : m_LowOf[c];
            const float scale = half == 0 ? float(kOutSteps) : static_cast<float>(kOutSteps / kLowEnd);
            for (int step = 0; step < kOutSteps; ++step)
            {
                // The step's least and greatest products (the whole table's
                // last step takes 1 as well); the whole table's steps below
                // kLowEnd are never read.
                const float first = static_cast<float>(step) / scale;
                const float last = half == 0 && step + 1 == kOutSteps
                                       ? 1.0f
                                       : std::nextafter(static_cast<float>(step + 1) / scale, 0.0f);
                std::uint16_t entry = kMixedStep;
                // Where the table doesn't fall across the step, the interpolated value doesn't
                // either, so equal bytes at both ends mean one byte throughout. If the ends give
                // 99 and 100, the entry stays mixed and such products are converted singly.
                if ((half == 1 || first >= static_cast<float>(kLowEnd)) && table[step + 1] >= table[step])
                {
                    const std::uint8_t least = ByteOf(c, first);
                    if (least == ByteOf(c, last))
                        entry = least;
                }
                bytes[std::size_t(half) * kOutSteps + std::size_t(step)] = entry;
            }
        }
        m_BytesOf[c] = bytes.data();
    }
}

#if LV_PIXEL_AVX2
// Converts as many whole groups of eight as fit and returns the pixels done; 21 columns give 16.
LV_TARGET_AVX2 int FMatrixShaper16::RowTo8Eights(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    const __m256i codeMask = _mm256_set1_epi32(0xFFFF);
    const int whole = columns & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        __m256i codes[3];
        Lanes::SplitEight(reinterpret_cast<const FPixelClass48SRGB*>(rgb + 3 * x), codes);
        __m256 linear[3];
        for (int c = 0; c < 3; ++c)
            linear[c] = Lanes::LoadEntries(m_InOf[c], _mm256_and_si256(codes[c], codeMask));
        LinearEightTo8(linear, out + 3 * x);
    }
    return whole;
}
#endif

void FMatrixShaper16::RowTo8(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    int done = 0;
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
        done = RowTo8Eights(rgb, columns, out);
#endif
    // With 21 columns and done = 16, both pointers skip 48 samples and the loop converts the last
    // 5 pixels.
    rgb += 3 * done;
    out += 3 * done;
    for (int x = done; x < columns; ++x, rgb += 3, out += 3)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        for (int c = 0; c < 3; ++c)
            out[c] = MatrixShaperProfile::EightOf16(words[c]);
    }
}

void FMatrixShaper16::RowTo16(const std::uint16_t* rgb, int columns, std::uint16_t* out) const
{
    for (int x = 0; x < columns; ++x, rgb += 3, out += 3)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<std::uint16_t>(words[c]);
    }
}

// Writes four bytes a pixel in the order A, R, G, B, with alpha set to 255.
void FMatrixShaper16::RowToARGB(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    for (int x = 0; x < columns; ++x, rgb += 3, out += 4)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        out[0] = 255;
        for (int c = 0; c < 3; ++c)
            out[c + 1] = MatrixShaperProfile::EightOf16(words[c]);
    }
}
} // namespace FPixelProc2
