// The weights of the blits' four-tap cubic interpolation: four tables of
// 128 Q15 weights (32768 = 1.0), indexed by the phase, the 15-bit fraction
// shifted right by 8. For phase p, kBltCubicTables[0][p] weighs the tap two
// steps ahead, [1][p] the tap one step ahead, [2][p] the current tap and
// [3][p] the tap one step behind.
//
// The tables are mirror images ([2][p] = [1][128 - p] and [0][p] =
// [3][128 - p] for p >= 1) and each phase's four weights sum to 32768 +/- 1.
// They were computed once from the anchor rows below (every eighth phase up
// to the middle, and phases 1 and 127) by a natural cubic spline through the
// anchors of each tap, mirrored, with the rounding residue of each phase put
// on its largest weight; the tests recompute them that way and compare.
#pragma once

#include <cstdint>

inline constexpr int kBltCubicPhases = 128;

extern const int32_t kBltCubicTables[4][kBltCubicPhases];

// The anchor rows: phase, then the weights of [0] to [3].
struct BltCubicAnchor
{
    int phase;
    int32_t weights[4];
};
inline constexpr BltCubicAnchor kBltCubicAnchors[] = {
    {0, {0, 0, 32768, 0}},
    {1, {-13, 143, 32776, -138}},
    {8, {-108, 1292, 32554, -971}},
    {16, {-232, 2916, 31727, -1644}},
    {24, {-382, 4859, 30339, -2049}},
    {32, {-565, 7096, 28465, -2227}},
    {40, {-785, 9584, 26194, -2225}},
    {48, {-1037, 12271, 23626, -2092}},
    {56, {-1315, 15096, 20858, -1870}},
    {64, {-1601, 17985, 17985, -1601}},
    {127, {-138, 32776, 143, -13}},
};
