// The filters of the reduced colour image of the noise reduction: a
// noise-adaptive bilateral filter, two edge maps (chroma and luma), a
// neutralisation of dark pixels, and a local mean computed by a two-sided
// recursive filter that a steering map slows down at edges.
//
// Images are float RGB (FPixelClassFlt32RGB) and float mono
// (FPixelClassFlt32Mono). A colour noise model is read as offsets o (entry
// 0) and slopes s (entry 1): a channel's noise level at value v is o + s·v.
// Steering maps lie between 0 and 1: 1 where the picture is flat, towards 0
// at edges.
//
// Every function throws FExceptionPixelProc2 for a null image or sizes that
// don't fit; the row-range functions also for rows outside the image.
#pragma once

#include "DoThreadedPix.h"
#include "FColorFloat32.h"
#include "FPixelClassFlt32.h"
#include "FPixmap.h"
#include "NoiseParams.h"

namespace FPixelProc2
{
// Bilateral filter of rows first .. last (inclusive) of `src` into `dst`
// (same size, different images). For a centre v, with the per-channel
// inverse noise level i_c = 1 / max(|trunc(v_c)|·s_c + o_c, 1e−6), each
// sample q of the d × d window (h = d div 2 rows and columns each side,
// clamped to the image, so every column has a full window) has the distance
// D = Σ (q_c − v_c)²·i_c. Samples with D ≥ gfMaxExpArg, or D not finite, are
// ignored; the others weigh ExpLUT[trunc(D·gfArgFactor)] (index at most
// 1599). The result is the weighted mean. With `subSample` the window rows
// alternate half-widths h, h − 1, h, … and read every second column, a
// checkerboard half that holds the centre. Reads the bilateral table
// (BilateralTable.h) under its mutex's protection by the caller.
void BilateralFilterRGB(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
                        int diameter, const FColorFloat32 (&colorNoiseModel)[3], bool subSample,
                        unsigned int firstRow, unsigned int lastRow);
// Band function: arg1 the destination, arg2 the source, extra a
// NoiseBandArgs; passes m_iBilateralDiameter, m_cfColorNoiseModel and
// m_bSubSampleKernel.
void DoBilateralFilter(FThreadedPixBand* band);

// Chroma edge map of rows first .. last: inside the border, with
// n_c = 1 / (v_c·s_c + o_c) (a denominator nearer 0 than 1e−6 taken as
// ±1e−6 with its sign, +1e−6 for 0) and the central differences of the row
// and of the column, e = [Σ (dx_c·n_c)² + Σ (dy_c·n_c)²] / 3 and the map
// 1 + tanh(−scale·√e). Border rows and columns are 0.
void ComputeEdgeMap(FPixmapTemplate<FPixelClassFlt32Mono>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
                    float scale, const FColorFloat32 (&colorNoiseModel)[3], unsigned int firstRow,
                    unsigned int lastRow);
// Band function: arg1 the destination map, arg2 the source, extra a
// NoiseBandArgs; passes m_fEdgeMapScale and m_cfColorNoiseModel.
void DoComputeEdgeMap(FThreadedPixBand* band);

// Luma edge map: with L = kR·R + kG·G + kB·B, m the larger of the squared
// steps to the horizontal and to the vertical neighbours, the map is
// min(1, 2 / (1 + e^m)) inside the border and 0 on it.
void ComputeEdgeMap2(FPixmapTemplate<FPixelClassFlt32Mono>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
                     float kR, float kG, float kB);

// Moves each pixel towards the grey of its largest channel M by
// α = clamp((M − low) / (high − low), 0, 1): at or below `low` it becomes
// grey, at or above `high` it keeps its colour. With high ≤ low the fade is
// a step at low. `dst` may be `src`.
void DarkNeutralize(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
                    unsigned int high, unsigned int low);

// `passes` times: the rows of `src` and then its columns smoothed by FIR
// with decay `a`, steered by `map` (the size of `src`), into `dst` (the size
// of `src`; may be `src`, and then each pass smooths the result of the one
// before). 0 passes leave `dst` as it was.
void LocalMean(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
               const FPixmapTemplate<FPixelClassFlt32Mono>* map, float a, unsigned int passes);

// Steered two-sided recursive filter of every row of `src`, written
// transposed: row j, column r of `dst` (src rows × src cols) receives the
// mean of source row r around column j, weighted by the products of a·p
// along the path (p: the same row of `map`). When `mapCopy` is given it
// receives the map transposed. A map of 0 returns the input; a map of 1 the
// two-sided exponential average. When its row buffers can't be had it
// prints "Failed to allocate all FIR buffers!" and leaves `dst` unchanged.
void FIR(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src,
         FPixmapTemplate<FPixelClassFlt32Mono>* mapCopy, const FPixmapTemplate<FPixelClassFlt32Mono>* map, float a);
} // namespace FPixelProc2
