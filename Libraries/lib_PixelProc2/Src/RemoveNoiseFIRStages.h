// The stages of the edge-preserving noise removal (RemoveNoiseFIR.h), each a
// function of its arguments so that the tests can reach them one by one.
// RemoveNoiseFIREdgeC1 strings them together over its process-wide images
// and tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FPixelClassFlt32.h"
#include "FPixmap.h"

namespace FPixelProc2::NoiseFIR
{
using Image48 = FPixmapTemplate<FPixelClass48SRGB>;
using RGBMap = FPixmapTemplate<FPixelClassFlt32RGB>;
using MonoMap = FPixmapTemplate<FPixelClassFlt32Mono>;

// The exponential and probability tables: uiPrecisionBits × 2^(uiPrecisionBits − 1)
// entries, with a step of 2^−(uiPrecisionBits − 1) × ln 2 in the exponent.
inline constexpr unsigned int uiPrecisionBits = 15;
inline constexpr unsigned int uiNumExpTblEntries = uiPrecisionBits << (uiPrecisionBits - 1);
inline constexpr unsigned int uiNumPowTblEntries = 65536;
inline constexpr int kMaxImgScale = 24000;
// The caller's scratch area is cut into regions of this many bytes per pixel
// of the longer side: forward sums, backward sums, weights.
inline constexpr std::size_t kScratchRegionBytes = 144;
inline constexpr std::size_t kScratchRegions = 3;
// The output range.
inline constexpr int kOutputMin = -500;
inline constexpr int kOutputMax = 24000;

static_assert(uiNumExpTblEntries == 245760);

// One entry of the probability table of the edge maps. The final stage's
// estimates have a table of 16-bit entries of their own (FillFinalTables).
struct ExpTblEntry
{
    float fProbability;
};

// K = 2^(uiPrecisionBits − 1) / ln 2, computed in double and held as float.
float TableScale();

// S = trunc((9000 / g2) × 4) in single precision, at most 24000; 0 when g2 is
// not above 0.
int ImgScale(float g2);

// The decay a(p) = 1 / exp(ln 2 / (L × p)), L = (cols + rows) / 4, in single
// precision. A decay too small to weigh anything against the pixel itself
// (below 1e−30, which includes an exponent beyond the float range) is 0: the
// filters then pass their rows through.
float Decay(float proportion, unsigned int cols, unsigned int rows);

// Clamps every channel to 1 .. scale − 1.
void BindRange(Image48* image, int scale, unsigned int bands);

// Fills the uiNumExpTblEntries probabilities of gradient index i:
// 1 / (1 + exp(−steepness × (tanh(−(i / K) / (0.5 σ locality)) + 1 − offset))).
// A σ that is not a positive finite number (a constant image), or a scale
// 0.5 σ locality that is not, counts as σ = 0: entry 0 then holds the
// zero-gradient value and every other entry the strong-edge limit
// 1 / (1 + exp(steepness × offset)).
void MakeProbabilityTable(ExpTblEntry* table, float sigma, float locality, float steepness, float offset,
                          unsigned int bands);

// Fills `out` (the size of `source`) with the no-edge probability of each
// pixel: the colour gradient (central differences over the three channels;
// the first and last columns and rows copy their inner neighbours), its
// standard deviation σ over the whole map, and the table above, indexed by
// trunc(0.5 K × gradient) limited to the table. With `larger`, each pixel
// then takes the larger of its probability and that map's value.
void MakeEdgeMap(MonoMap* out, const RGBMap* source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* larger = nullptr);

// A reference image raised to a power, powTbl[value] per channel, read
// straight from the image.
struct PowerSource
{
    const Image48* reference;
    const float* powTbl;
};
// MakeEdgeMap of the powered reference (the map has the reference's size),
// its rows powered as the gradient needs them instead of from an image.
void MakeEdgeMap(MonoMap* out, const PowerSource& source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* larger = nullptr);
// The same taking the larger of each pixel's probability and that of
// `largerGradients`, a map of gradients whose probabilities `largerTable`
// gives (as MakeLocalMeanEdgeMap leaves them with gradientsOnly): the map
// that MakeEdgeMap with the probability map of those gradients makes,
// without a pass of its own that turns them into probabilities.
void MakeEdgeMap(MonoMap* out, const PowerSource& source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* largerGradients,
                 const ExpTblEntry* largerTable);

// MakeEdgeMap (without a larger map) of the local mean of the powered
// reference, made section by section of the image's columns: up to
// `sections` sections of whole blocks of 16 columns. A section's local mean
// is smoothed along the rows (the plain filter of decay a with `rowWeights`,
// the weights of the rows' length), for its columns and the one beside each
// end, into a buffer laid out as the blocks of the pass down its columns,
// then down its columns where they lie (with `columnWeights`), each block's
// gradients taken from the block as it is smoothed, before the next section
// takes the buffer: a section of the local mean is held instead of the
// whole image, and it is never written out as pixels. The map is the one
// MakeEdgeMap makes of the local mean's image, which FIR_RGB_Prob1 of the
// powered reference and FIR_RGB_Prob1 of that result make.
//
// The images of `bind` (the reference among them, or not) are clamped as
// BindRange clamps them before the map reads them: row by row by the first
// pass that reads the rows, instead of a pass of their own over both
// images. With gradientsOnly the map is left holding the gradients (its
// edge rows and columns copied as for the map) and `table` their
// probability table, for MakeEdgeMap's largerGradients.
struct BindImages
{
    Image48* images[2] = {nullptr, nullptr};
    int scale = 0;
};
void MakeLocalMeanEdgeMap(MonoMap* out, const PowerSource& source, const float* rowWeights,
                          const float* columnWeights, float a, float locality, float steepness, float offset,
                          ExpTblEntry* table, unsigned int bands, unsigned int sections,
                          const BindImages& bind = BindImages{}, bool gradientsOnly = false);

// The normalisation of the plain two-sided filter of decay a over rows of
// n pixels (n >= 2), using `forward` and `backward` (n floats each).
void MakeBook(float* weights, unsigned int n, float a, float* forward, float* backward);

// Plain two-sided smoothing of every row of `source` with the weights of
// MakeBook, written transposed (source row r becomes destination column r).
void FIR_RGB_Prob1(const RGBMap* source, RGBMap* destination, const float* weights, float a, unsigned int bands);
// The same, smoothing the powered reference without storing it first.
void FIR_RGB_Prob1(const PowerSource& source, RGBMap* destination, const float* weights, float a,
                   unsigned int bands);
// The same for a mono image.
void FIR_Mono_Prob1_PreComputedBookKeeping(const MonoMap* source, MonoMap* destination, const float* weights,
                                           float a, unsigned int bands);
// The floats of the mono column blocks of a map of n columns and `rows`
// rows: block g (columns 16 g .. 16 g + 15) takes rows × 16 floats, row r's
// at (g × rows + r) × 16, column 16 g + i at i; the columns past n hold 0.
std::size_t MonoColumnBlockFloats(unsigned int n, unsigned int rows);
// Two-sided smoothing steered by `steering` (a probability per pixel, same
// orientation as the source), written transposed; a steering copy, when
// given, receives the steering map transposed.
void FIR_RGB(const RGBMap* source, RGBMap* destination, const MonoMap* steering, MonoMap* steeringCopy, float a,
             unsigned int bands);
// The log ratio of the working image to the reference, per channel
// logTbl[working] − logTbl[reference], read straight from the two images.
struct LogRatioSource
{
    const Image48* working;
    const Image48* reference;
    const float* logTbl;
};
// The same, smoothing the log ratio without storing it first.
void FIR_RGB(const LogRatioSource& source, RGBMap* destination, const MonoMap* steering, MonoMap* steeringCopy,
             float a, unsigned int bands);

// logTbl[i] = log(i / S + 1e−12) for i < S.
void FillLogTable(float* logTbl, int scale);
// powTbl[i] = (i / S)^γ for i < S.
void FillPowTable(float* powTbl, int scale, double exponent);
// The final tables: powTbl[i] = (i / S)^0.2 and
// expTbl[i] = trunc(2 S exp(−i / K)) for the uiNumExpTblEntries exponents,
// at most 2 S <= 48000: 16 bits an entry, half the probability table's
// size, so that the final blend's look-ups find it in the second-level
// cache.
void FillFinalTables(float* powTbl, uint16_t* expTbl, int scale);

struct FinalTables
{
    const float* logTbl = nullptr;
    const float* powTbl = nullptr;
    const uint16_t* expTbl = nullptr;
};

// Rows first .. last of the working image: the estimate E = 2 × reference ×
// exp(smoothed log ratio) from the tables, blended with the pixel by the
// weight k = trunc((1 − probability) × (luminance / S)^0.2 × Gq) (0 where the
// probability exceeds 1), Gq = trunc(min(7, g1) × g2 × 4096):
// out = ((2 × working − E) × k + Gq × E) >> 13 in 64 bits, limited to
// −500 .. 24000.
void FinalStage(Image48* working, const Image48* reference, const RGBMap* logRatio, const MonoMap* probability,
                const FinalTables& tables, float g1, float g2, unsigned int first, unsigned int last);

// The second steered pass and the final stage at once: the rows of `source`
// (the log ratio smoothed along the working image's rows, transposed, as
// the first steered pass leaves it) are smoothed steered by `steering` (the
// steering map in the working image's orientation, read down its columns)
// and each result blended into the working image as FinalStage blends it.
// Its probability is that of `probabilityRows` (the steering map smoothed
// along the working image's rows, transposed) smoothed down the columns by
// the plain filter of the weights and decay given, in the same blocks. The
// working image is then what FIR_RGB into a float image, the plain pass of
// the probability and FinalStage over every row make of it, without those
// images.
void FIR_RGB_Final(const RGBMap* source, const MonoMap* steering, float a, Image48* working, const Image48* reference,
                   const MonoMap* probabilityRows, const float* probabilityWeights, float probabilityDecay,
                   const FinalTables& tables, float g1, float g2, unsigned int bands);

// Both steered passes of the log ratio of `working` to `reference` (the
// tables' log table) and the blend, section by section of the image's
// columns: up to `sections` sections of whole blocks of 16 columns, each
// smoothed along the rows (FIR_RGB steered by `steering`, in the working
// image's orientation) into a buffer of one section, laid out as the blocks
// of the pass down its columns, and then smoothed down its columns where
// it lies and blended (FIR_RGB_Final with the probability rows of its
// columns), so that only a section of the log ratio smoothed along the rows
// is held. The probability rows are the steering map smoothed along the
// rows by the plain filter of decay probabilityDecay with
// probabilityRowWeights (the weights of the rows' length), made section by
// section into a buffer of one section as well; probabilityWeights are
// those of the columns' length. The working image is the one that FIR_RGB
// of the log ratio into a transposed image and FIR_RGB_Final of that image,
// with FIR_Mono_Prob1_PreComputedBookKeeping of the steering map as the
// probability rows, make.
void FIR_RGB_Final(Image48* working, const Image48* reference, const MonoMap* steering, float a,
                   float probabilityDecay, const float* probabilityRowWeights, const float* probabilityWeights,
                   const FinalTables& tables, float g1, float g2, unsigned int bands, unsigned int sections);
} // namespace FPixelProc2::NoiseFIR
