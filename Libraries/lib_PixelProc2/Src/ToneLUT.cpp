/*
 * Fills 65536-entry lookup tables: a tone curve for each colour channel, and a gamma encoding at a
 * chosen bit depth. Both are indexed by the bit pattern of a signed 16-bit code, so entries from
 * 32768 up stand for negative inputs. GenerateFinalToneCurve turns the slider values into curve
 * parameters once, then calls FinalMap at sparse samples and interpolates between them.
 * CreateGammaLUT interpolates between sparse samples of an FGammaSpec in a similar way.
 */
#include "ToneLUT.h"

#include <algorithm>
#include <cmath>

#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "FGammaSpec.h"
#include "FinalMap.h"

namespace FPixelProc2
{
namespace
{
// The tone curve is evaluated every 32 cube-root codes up to 8160 and
// interpolated in between; higher codes repeat the last sample.
constexpr unsigned int kSampleStep = 32;
constexpr unsigned int kLastSample = 8160;
constexpr double kToneCodeMax = 16384.0;

// A tone value as a Q12 code, rounded, at most 4.0.
short ToneCode(double value)
{
    const double code = std::trunc(value * 4096.0 + 0.5);
    // Converting NaN to short is undefined and clamp would let it through, so it is caught first;
    // the clamp then brings large values into range before the cast.
    if (std::isnan(code))
        return 0;
    return static_cast<short>(std::clamp(code, -32768.0, kToneCodeMax));
}
} // namespace

double FinalMap(double fIn, double fGain, double fShadowOffset, double fContrast, double fHighlight, double fToeEnd,
                double fToeSlope, double fToeBlack, double fGrayGain, const FGammaSpec& spec, double fBlackOffset)
{
    const double sharpness =
        std::pow(fHIGHLIGHTBASE, std::pow(fHIGHLIGHTEXPFACTOR * fHighlight + fHIGHLIGHTEXPOFFSET, fHIGHLIGHTEXPOWER));
    const double x = (fIn - fShadowOffset) * fGain - fBlackOffset;
    // With no toe, when all three toe values are 0, this branch still takes every negative x,
    // which keeps a negative base out of the std::pow below.
    if (x < fToeEnd)
        return spec.GammaExpand(std::max(0.0, x * fToeSlope + fToeBlack));
    // A smooth minimum of the contrast curve t and the compressive shoulder u.
    const double t = fGrayGain * std::pow(x, fContrast);
    const double u = (0.44 * fHighlight + 0.66) * std::pow(std::max(t, 0.01), 0.22);
    // Where t equals u this gives t / 2^(1 / sharpness); the further apart the two are, the closer
    // it comes to the smaller one.
    return t * u / std::pow(std::pow(t, sharpness) + std::pow(u, sharpness), 1.0 / sharpness);
}

void GenerateFinalToneCurve(double fExposure, double fShadow, double fContrast, double fHighlight,
                            FColorFloat cfColorAdjust, const FLUTTemplate<short>& CubeExpLUT, FCLUT* OutToneLUT,
                            bool bHighlightBoost, bool bToneBoost)
{
    if (OutToneLUT == nullptr || OutToneLUT->GetSize() < kToneLUTEntries)
        AssertError(__FILE__, __LINE__, "OutToneLUT->GetSize() >= 65536", 0, 0);
    if (CubeExpLUT.GetSize() == 0)
        throw FExceptionPixelProc2("GenerateFinalToneCurve: the cube-exp table has no entries.");

    // The tone boost wins when both flags are set. The sums are not clamped, so a boosted slider
    // can leave its nominal range.
    if (bToneBoost)
    {
        fExposure += 0.6;
        fHighlight += 0.2;
        fContrast += 0.4;
        fShadow -= 0.2;
    }
    else if (bHighlightBoost)
    {
        fHighlight += 0.8;
    }

    const double sliderRange = fSLIDERMAX - fSLIDERMIN;
    const double h = (fHighlight - fSLIDERMIN) / sliderRange;
    const double c = fCONTRASTMIN + (fCONTRASTMAX - fCONTRASTMIN) * (fContrast - fSLIDERMIN) / sliderRange;

    // The colour normaliser: the mean of the weighted arithmetic and
    // harmonic means of the adjustment, so that a grey adjustment keeps its
    // exposure.
    const FColorFloat& adjust = cfColorAdjust;
    // For an adjustment of (1, 0.5, 0.5) the means are 0.65 and 1 / 1.7 = 0.588, the normaliser is
    // 0.619, and red gains about 1.62 times the exposure, green and blue 0.81 times.
    const double arithmetic = 0.3 * adjust.R + 0.5 * adjust.G + 0.2 * adjust.B;
    const double harmonic = 1.0 / (0.3 / adjust.R + 0.5 / adjust.G + 0.2 / adjust.B);
    const double normaliser = (arithmetic + harmonic) / 2.0;
    const double exposure = std::pow(2.0, fExposure);
    const double gains[3] = {exposure * adjust.R / normaliser, exposure * adjust.G / normaliser,
                             exposure * adjust.B / normaliser};

    // Runs from +fBLACKNESSFACT at the slider's minimum through 0 at its middle to -fBLACKNESSFACT
    // at its maximum; FinalMap subtracts it before the gain.
    const double shadowOffset = fBLACKNESSFACT * (2.0 * (fSLIDERMAX - fShadow) / sliderRange - 1.0);
    // Makes fCONTRASTGRAYPOINT the pivot: grayGain * x^c returns x itself there, whatever the
    // contrast.
    const double grayGain = std::pow(fCONTRASTGRAYPOINT, 1.0 - c);
    FGammaSpec spec;
    spec.SetGammaSpec(fGAMMA, fGAMMAXBREAK);

    // The toe: in the encoded domain a straight line from a at input 0 to
    // the curve's own value at T.
    double toeBlack = 0.0;
    double toeEnd = 0.0;
    double toeSlope = 0.0;
    const double g = c / 2.4;
    // The toe end is where a line from toeBlack touches the curve (1 + o) * t^(1 / 2.4) - o, with
    // t the contrast curve. The solution divides by 1 - g, so it exists only for g below 1, that
    // is c below 2.4.
    if (g < 1.0)
    {
        toeBlack = (1.0 - g) * fBLACKPOINTFACTOR;
        const double o = spec.m_fOffset;
        const double p = std::pow(fCONTRASTGRAYPOINT, (c - 1.0) / 2.4);
        const double x = (toeBlack + o) * p / ((o + 1.0) * (1.0 - g));
        toeEnd = std::pow(x, 1.0 / g);
        // Unit gain, zero offsets and a toe end of 0 make FinalMap return the bare curve at
        // toeEnd. The slope taken from it includes the shoulder, so line and curve meet there
        // without a step.
        const double v = FinalMap(toeEnd, 1.0, 0.0, c, h, 0.0, 0.0, 0.0, grayGain, spec, 0.0);
        toeSlope = (spec.GammaCompress(v) - toeBlack) / toeEnd;
    }

    short* const channels[3] = {OutToneLUT->m_pRed, OutToneLUT->m_pGreen, OutToneLUT->m_pBlue};
    double previous[3] = {0.0, 0.0, 0.0};
    for (unsigned int i = 0; i <= kLastSample; i += kSampleStep)
    {
        const double input = CubeExpLUT[static_cast<int>(i)] / 4096.0;
        for (int ch = 0; ch < 3; ++ch)
        {
            const double value = FinalMap(input, gains[ch], shadowOffset, c, h, toeEnd, toeSlope, toeBlack, grayGain,
                                          spec, BLACK_OFFSET);
            short* entries = channels[ch];
            if (i == 0)
            {
                entries[0] = ToneCode(value);
            }
            else
            {
                const unsigned int from = i - kSampleStep;
                // For i = 64 this writes entries 33 to 64; entry 48 has f = 0.5, halfway between
                // the two samples.
                for (unsigned int k = from + 1; k <= i; ++k)
                {
                    const double f = double(k - from) / double(kSampleStep);
                    entries[k] = ToneCode(previous[ch] * (1.0 - f) + value * f);
                }
            }
            // The unrounded value is kept, so the next stretch does not start from a rounded code.
            previous[ch] = value;
        }
    }
    for (short* entries : channels)
    {
        std::fill(entries + kLastSample + 1, entries + 32768, entries[kLastSample]);
        std::fill(entries + 32768, entries + kToneLUTEntries, short(0));
    }
}

void CreateGammaLUT(FLUTTemplate<unsigned short>* pLUT, FColorSpace eSpace, unsigned int uiBits)
{
    if (pLUT == nullptr || pLUT->m_pData == nullptr || pLUT->GetSize() < kToneLUTEntries)
        throw FExceptionPixelProc2("CreateGammaLUT: the table must have 65536 entries.");
    if (uiBits < 1 || uiBits > 16)
        throw FExceptionPixelProc2("CreateGammaLUT: the bit depth must be 1 to 16.");
    const FGammaSpec spec(eSpace);

    const double maxv = std::ldexp(1.0, static_cast<int>(uiBits)) - 1.0;
    const double imax = std::round(maxv);
    unsigned short* entries = pLUT->m_pData;
    const auto code = [&](double y) { return std::round(y * maxv); };

    // Samples at growing gaps (8, 9, 10, ...), dense near black, linearly
    // interpolated, until a code reaches the maximum.
    unsigned int next = 0;  // the first index not written
    double previousY = 0.0;
    unsigned int previousX = 0;
    bool reached = false;
    // Visits the indices 0, 8, 17, 27 and so on; each pass fills the entries since the previous
    // sample.
    for (unsigned int x = 0, gap = 8; x < 32768 && !reached; x += gap, ++gap)
    {
        const double y = spec.GammaCompress2(x / 4096.0);
        for (unsigned int k = next; k <= x; ++k)
        {
            // At the very first sample both indices are 0, and the division would be 0 / 0.
            const double f = x == previousX ? 1.0 : double(k - previousX) / double(x - previousX);
            const double value = code(previousY * (1.0 - f) + y * f);
            // The negated comparison also stops on NaN. The entry that gets here is not written,
            // so next still points at it and the fill below gives it the maximum.
            if (!(value < imax))
            {
                reached = true;
                break;
            }
            entries[k] = static_cast<unsigned short>(std::max(value, 0.0));
            next = k + 1;
        }
        previousX = x;
        previousY = y;
    }
    std::fill(entries + next, entries + 32768, static_cast<unsigned short>(imax));
    std::fill(entries + 32768, entries + kToneLUTEntries, static_cast<unsigned short>(0));

    // Negative inputs: only those above the zero of the toe line are coded.
    for (unsigned int k = kToneLUTEntries - 1; k > 32768; --k)
    {
        // Entry 65535 stands for -1 / 4096, and lower entries for inputs further below zero. The
        // walk stops at the first result that is not positive; the remaining entries keep the 0
        // filled in above.
        const double y = spec.GammaCompress2((double(k) - 65536.0) / 4096.0);
        if (!(y > 0.0))
            break;
        entries[k] = static_cast<unsigned short>(std::min(code(y), imax));
    }
}
} // namespace FPixelProc2
