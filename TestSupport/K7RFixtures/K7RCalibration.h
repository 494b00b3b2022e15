// K7RCalibration: the camera calibration blocks of the K7R fixtures, written
// with the calibration-block builder of the pixel tests so that the engine
// can develop the fixtures end to end.
//
// The minimal set follows the recipe's raw geometry:
//   "LinLUTs"             int16 [3][4096], the identity
//   "RawSaturationLevel"  int16 [3] of 4000
//   "KeepImageArea"       int32 [4], the whole raw image
//   "ActiveImageArea"     int32 [4], the exposed area inside the shields
//   "DarkShieldTop"       int32 [4], the top shield rows
//   "DarkShieldBottom"    int32 [4], the bottom shield rows
//   "CamToXYZ"            float32 [3][3], linear sRGB to XYZ (D65)
//   "RGBNeutral"          float32 [3] of 1
//   "SpatialGain"         float32 [2][2][3] of 1
// Rectangles are stored as left, top, last column, last row.
//
// The chroma blurs of a low-ISO development need "ChromaBlur" (the
// strength: above 0 the two small blurs, above 100 also the wide one),
// "SpatialDQ" and "ChromaDQ" (the chroma noise that sets their tables).
//
// The lists add the property blocks "WhiteBalanceIlluminants" (Auto,
// Daylight, Cloudy, Tungsten, Fluorescent, Flash, Custom, in that order) and
// "ColorModeCompensations" (Standard, Neutral, Vivid) with the identity
// matrices they name, and optionally "AutoRGBNeutral" (float32 [3]).
#pragma once

#include "K7RRecipe.h"
#include "Support/CamdataBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lvtest
{
class K7RCalibration
{
public:
    // The builder holding the minimal set for the recipe's raw geometry;
    // callers may add or replace blocks (the first block of a name wins).
    static CamdataBuilder Minimal(const K7RRecipe& recipe);
    // Adds the illuminant and colour-mode lists, with "AutoRGBNeutral" when
    // asked.
    static void AddLists(CamdataBuilder& builder, bool autoNeutral);

    // Adds "ChromaBlur" of the strength, "SpatialDQ" 4 and "ChromaDQ" of 30
    // in each channel.
    static void AddChromaBlur(CamdataBuilder& builder, double strength);
    // Adds every float "FIR_" key of the FIR noise removal with `value` and
    // "FIR_Iterations" (int16) of `iterations`.
    static void AddFIRKeys(CamdataBuilder& builder, double value, int iterations);

    // Calibration files (little-endian) of the minimal set, and of the
    // minimal set with the lists: the payloads of the named recipes.
    static std::vector<uint8_t> MinimalBytes(const K7RRecipe& recipe);
    static std::vector<uint8_t> ListsBytes(const K7RRecipe& recipe);
    static std::vector<uint8_t> ListsWithoutAutoBytes(const K7RRecipe& recipe);

    // Writes the minimal set of the recipe as an external calibration file
    // at the native path. Throws std::runtime_error when it cannot.
    static void WriteFile(const K7RRecipe& recipe, const std::string& nativePath);

    static constexpr int kLinearisationEntries = 4096;
    static constexpr int kSaturationLevel = 4000;
};
}  // namespace lvtest
