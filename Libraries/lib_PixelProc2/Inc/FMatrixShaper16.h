// The conversion of 16-bit pixels between two matrix/TRC colour spaces of the
// program (ROMM RGB to sRGB or Adobe RGB for saved files, say), worked out
// once from their built-in profiles by Little CMS and then run in floating
// point by our own loop.
//
// It computes what Little CMS's unoptimised transform between the same
// profiles computes: each input code through the input curve (a table of
// all 65536 codes, made by Little CMS), the product of the two profiles'
// matrices, the sum limited to 0 .. 1 and the output curve's inverse
// (Little CMS's, tabulated at 65536 steps, the darkest 256th again at as
// many, and interpolated between them),
// rounded to 16 bits and, for 8-bit pixels, to 8 bits as Little CMS rounds.
// Its results stay within half a level of 255 of that transform. Little
// CMS's own transform with its optimisations interpolates in a grid of 33
// points a side instead, which lifts the dark channel of saturated colours
// by up to 26 levels; without them it evaluates the curves for every pixel,
// several times slower than this.
#pragma once

#include <cstdint>
#include <vector>

#include "FColorSpace.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
class FMatrixShaper16
{
public:
    // The conversion from `inSpace` to `outSpace`, made on the first request
    // and kept for the life of the process; several threads may use it at
    // once. Null when a space has no profile or no matrix/TRC one, or when
    // Little CMS refuses a curve (callers then use a Little CMS transform).
    static const FMatrixShaper16* Get(FColorSpace inSpace, FColorSpace outSpace);

    // A row of `columns` pixels of R, G, B 16-bit samples into R, G, B
    // bytes, R, G, B 16-bit samples, or A, R, G, B bytes with A 255.
    void RowTo8(const std::uint16_t* rgb, int columns, std::uint8_t* out) const;
    void RowTo16(const std::uint16_t* rgb, int columns, std::uint16_t* out) const;
    void RowToARGB(const std::uint16_t* rgb, int columns, std::uint8_t* out) const;

    // The input curve of channel 0, 1 or 2: the linear value of each of the
    // 65536 codes.
    const float* InputCurve(int channel) const { return m_InOf[channel]; }
    // Channel `channel`'s value in the output space before its curve (the
    // matrix's product, limited to 0 .. 1 here, NaN to 0) into its byte, as
    // RowTo8 makes it.
    std::uint8_t ByteOf(int channel, float mixed) const;
#if LV_PIXEL_AVX2
    // Eight pixels' linear values (the input curves' values of their codes,
    // one register a channel) into 24 bytes R, G, B as RowTo8 makes them
    // from the codes: a caller that has the linear values at hand need not
    // make the codes first. Defined in the library's FMatrixShaper16Eights.h,
    // which a caller includes.
    LV_TARGET_AVX2 inline void LinearEightTo8(const __m256 (&linear)[3], std::uint8_t* out) const;
    // The same from the matrix's products (ByteOf for eight pixels, one
    // register a channel).
    LV_TARGET_AVX2 inline void MixedEightTo8(const __m256 (&mixed)[3], std::uint8_t* out) const;
    // LinearEightTo8 in two halves, for a loop that stores what another
    // reads: the matrix's products limited to 0 .. 1 and the indexes of
    // their byte table's entries (one register a channel) ...
    LV_TARGET_AVX2 inline void LinearEightSteps(const __m256 (&linear)[3], __m256 (&limited)[3],
                                                __m256i (&steps)[3]) const;
    // ... and the bytes from those, each channel's eight limited products
    // and indexes read from memory.
    LV_TARGET_AVX2 inline void StepsEightTo8(const float* const (&limited)[3], const std::int32_t* const (&steps)[3],
                                             std::uint8_t* out) const;
#endif

private:
    static constexpr int kOutSteps = 65536;
    // The darkest values, where a gamma curve rises steeply from 0, read a
    // second table of as many steps over 0 .. kLowEnd.
    static constexpr double kLowEnd = 1.0 / 256.0;

    FMatrixShaper16() = default;
    // Fills the tables from the two opened profiles; false when they are
    // not both matrix/TRC or a curve cannot be read or inverted.
    bool Build(void* inProfile, void* outProfile);
    // One pixel as three 16-bit words.
    void Convert(const std::uint16_t in[3], std::uint32_t out[3]) const;
    // Channel c's product of the matrix as a 16-bit word.
    std::uint32_t WordOf(int c, float mixed) const;
    // Fills m_Bytes from the output tables.
    void BuildBytes();
#if LV_PIXEL_AVX2
    // The matrix's products of eight pixels' linear values, one register a
    // channel, each a sum of three products as Convert makes it.
    LV_TARGET_AVX2 inline void MixEight(const __m256 (&linear)[3], __m256 (&mixed)[3]) const;
    // The first half of LinearEightSteps from the matrix's products.
    LV_TARGET_AVX2 inline void MixedEightSteps(const __m256 (&mixed)[3], __m256 (&limited)[3],
                                               __m256i (&steps)[3]) const;
    // The bytes of eight pixels from their byte table's entries and limited
    // products (for the entries of mixed steps).
    LV_TARGET_AVX2 inline void EntriesEightTo8(__m256i (&entries)[3], const __m256 (&limited)[3],
                                               std::uint8_t* out) const;
    // RowTo8 for the first columns − columns mod 8 pixels, eight at a time
    // with the same arithmetic lane by lane; returns their count.
    LV_TARGET_AVX2 int RowTo8Eights(const std::uint16_t* rgb, int columns, std::uint8_t* out) const;
#endif

    // Per channel: the linear value of each input code, and the output
    // curve at kOutSteps + 1 points from 0 to 1 and from 0 to kLowEnd.
    // Channels whose tables are equal share one (each built-in profile has
    // one curve for all three).
    std::vector<float> m_In[3];
    std::vector<float> m_Out[3];
    std::vector<float> m_Low[3];
    // Per channel, per step of the output tables (the whole one's kOutSteps
    // steps, then the low one's): the byte every product within the step
    // gives, with kMixedStep added where the products of a step give more
    // than one byte (or its table falls there); those go through WordOf.
    // The bytes hold for a whole step because WordOf rises with the product
    // within a step whose table rises: each of its operations rounds a
    // value that rises, so the byte at the step's two ends bounds every
    // byte between them.
    static constexpr std::uint16_t kMixedStep = 0x100;
    std::vector<std::uint16_t> m_Bytes[3];
    const float* m_InOf[3] = {};
    const float* m_OutOf[3] = {};
    const float* m_LowOf[3] = {};
    const std::uint16_t* m_BytesOf[3] = {};
    float m_Mat[3][3]{};
};
} // namespace FPixelProc2
