// One channel of one sample of the final tone curve (inside the tone-curve
// source; declared here for its tests).
#pragma once

class FGammaSpec;

namespace FPixelProc2
{
// fIn: the linear input; fGain: the channel's gain; fContrast: the exponent
// c; fHighlight: h in 0..1; fToeEnd: T, below which the toe line (fToeSlope,
// fToeBlack) applies in the encoding of `spec`; fGrayGain: keeps 0.18 fixed.
double FinalMap(double fIn, double fGain, double fShadowOffset, double fContrast, double fHighlight, double fToeEnd,
                double fToeSlope, double fToeBlack, double fGrayGain, const FGammaSpec& spec, double fBlackOffset);
} // namespace FPixelProc2
