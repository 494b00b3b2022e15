// Edge-preserving noise removal after the colour transform of the raw
// development.
//
// The filter is given the working image after the camera-to-output colour
// transform and the reference image, the same pixels in the camera's colour
// space before the transform. It rebuilds each working pixel as the
// reference pixel times a smoothed ratio of working to reference, and blends
// that estimate with the pixel itself: where the reference shows an edge, or
// the pixel is bright, more of the pixel remains; in flat areas the estimate
// takes over. The smoothing is a two-sided exponential filter run along rows
// and then along columns, the second one steered by a map of the probability
// that no edge is present (from the colour gradient of the reference). The
// result is multiplied by the two output gains and limited to −500 .. 24000.
//
// Channel values are read as fractions of the value scale
// S = min(24000, trunc(36000 / g2)); both images are first clamped in place
// to 1 .. S − 1.
//
// The intermediate images and tables are process-wide, so one call runs at a
// time: every call holds a process-wide mutex from start to end (callers on
// other threads wait). The work inside a call runs in row bands on threads.
#pragma once

#include "DoThreadedPix.h"

#include "FPixmap.h"

namespace FPixelProc2
{
// Parameters, in order:
//  working, reference   48-bit signed RGB images of equal size, at least 3 x 3;
//                        the working image is filtered in place
//  p1, p2, p3           proportions (finite, above 0) setting the decays of
//                        the local mean of the reference, of the smoothing of
//                        the probability map and of the steered smoothing: a
//                        neighbour's weight halves every L × p pixels, with
//                        L = (width + height) / 4
//  locality             (finite, above 0) the gradient scale of the
//                        probability, in standard deviations of the gradient
//  sigmoidOffset        the sigmoid's offset
//  steepnessRef         sigmoid steepness of the reference's map
//  steepnessMean        sigmoid steepness of the local mean's map
//  edgeMapExponent      γ applied to the reference before its maps
//  iterations           not used: one pass is made whatever its value
//  g1                   first output gain; values above 7 act as 7
//  g2                   second output gain (above 0); sets S, which must be
//                        at least 2
//  scratch, scratchBytes a byte area of at least 432 × max(width, height)
//                        bytes; a smaller (or missing) area is replaced by one
//                        the filter allocates itself
//
// Throws FExceptionPixelProc2 when the images are missing, differ in size or
// are smaller than 3 x 3, when a floating-point parameter is not finite, and
// when p1, p2, p3, the locality or g2 is not above 0 or S is below 2; the
// images are then left as they were. When memory runs out the allocator's
// failure is passed on; the images may then be clamped, wholly or in part,
// but are not filtered.
void RemoveNoiseFIREdgeC1(FPixmapTemplate<FPixelClass48SRGB>* working, FPixmapTemplate<FPixelClass48SRGB>* reference,
                          float p1, float p2, float p3, float locality, float sigmoidOffset, float steepnessRef,
                          float steepnessMean, float edgeMapExponent, unsigned int iterations, float g1, float g2,
                          void* scratch, unsigned int scratchBytes);

// Milliseconds spent in the phases of one call.
struct FNoiseFIRPhaseTimes
{
    double m_dSetupMs = 0.0;           // allocation, the power table
    double m_dEdgeMapsMs = 0.0;        // the reference's probability map and the steering map
    double m_dLocalMeanMs = 0.0;       // the clamping, the local mean of the powered reference and its
                                       // probability map
    double m_dSteeredMs = 0.0;         // the log ratio, its steered smoothing, the smoothing of the
                                       // probability map (made there, section by section) and the blend
    double m_dProbabilityMs = 0.0;     // the weights of the probability map's smoothing
    double m_dFinalMs = 0.0;           // the final tables
};

// The filter's passes along the rows whose results a pass down the columns
// reads are made in this many sections of the image's columns (fewer where
// the image is narrower than 16 columns a section), so that only a section
// of their results, a quarter of 16 bytes a pixel (float RGB and a
// probability), is held at a time. Each section starts from the sums its
// rows carry in from both sides, the backward ones from a sweep made first
// over the rows right of the first section: more sections hold less and
// sweep more. Four hold, beside the steering map, about as much as the
// local mean's map held beside it while the steering map was made, the most
// the filter needs at once (two held half as much again, the peak of a
// first save, whose every byte of image memory is faulted in fresh); more
// would sweep more and lower that most no further.
inline constexpr unsigned int kNoiseFIRSections = 4;

// How a call runs: the number of row bands (the filter uses kFineBands), of
// column sections, and where the phase times go (none: not measured). The
// result depends on neither count.
struct FNoiseFIRRun
{
    unsigned int m_uiBands = kFineBands;
    unsigned int m_uiSections = kNoiseFIRSections;
    FNoiseFIRPhaseTimes* m_pTimes = nullptr;
};

void RemoveNoiseFIREdgeC1(FPixmapTemplate<FPixelClass48SRGB>* working, FPixmapTemplate<FPixelClass48SRGB>* reference,
                          float p1, float p2, float p3, float locality, float sigmoidOffset, float steepnessRef,
                          float steepnessMean, float edgeMapExponent, unsigned int iterations, float g1, float g2,
                          void* scratch, unsigned int scratchBytes, const FNoiseFIRRun& run);
} // namespace FPixelProc2
