/*
 * Builds the calibration payloads for synthetic camera files, with plain values whose rectangles
 * follow a recipe's raw size and shields. Minimal comes first and returns a builder, the Add
 * methods put further blocks into a builder the caller owns, and BuildFile turns the result into
 * bytes. The functions ending in Bytes bundle these steps into the form that a recipe's
 * calibrationPayload calls. Nothing is kept between calls.
 */
#include "K7RCalibration.h"

#include "Support/FileTestSupport.h"

namespace lvtest
{
namespace
{
// Left, top, last column, last row.
std::vector<double> Rect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    // The right and bottom arguments are exclusive and become inclusive here: Rect(0, 0, 336, 116)
    // gives 0, 0, 335, 115. The subtraction is done in double, so an edge of 0 yields -1 instead
    // of wrapping round as uint32_t would.
    return {double(left), double(top), double(right) - 1, double(bottom) - 1};
}

const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Linear sRGB to XYZ (D65): the camera matrix of every illuminant.
const std::vector<double> kSrgbToXyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                        0.0721750, 0.0193339, 0.1191920, 0.9503041};
}  // namespace

CamdataBuilder K7RCalibration::Minimal(const K7RRecipe& recipe)
{
    const uint32_t cols = recipe.rawSize.columns;
    const uint32_t rows = recipe.rawSize.rows;
    CamdataBuilder b;
    std::vector<double> identity;
    // Three ramps of 0 to 4095 follow one another, a whole channel at a time, to match the
    // dimensions {3, kLinearisationEntries}. An entry equals its index: entry 1000 holds 1000.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < kLinearisationEntries; ++v)
            identity.push_back(v);
    b.Matrix("LinLUTs", CamElem::Int16, {3, kLinearisationEntries}, identity);
    b.Matrix("RawSaturationLevel", CamElem::Int16, {3}, {kSaturationLevel, kSaturationLevel, kSaturationLevel});
    b.Matrix("KeepImageArea", CamElem::Int32, {4}, Rect(0, 0, cols, rows));
    // These differences are unsigned, so the shields must fit inside the raw size.
    // K7RRecipe::Validate checks that; Minimal does not call it, so a recipe made by hand should
    // be validated first.
    b.Matrix("ActiveImageArea", CamElem::Int32, {4},
             Rect(recipe.shieldLeft, recipe.shieldTop, cols - recipe.shieldRight, rows - recipe.shieldBottom));
    b.Matrix("DarkShieldTop", CamElem::Int32, {4}, Rect(0, 0, cols, recipe.shieldTop));
    b.Matrix("DarkShieldBottom", CamElem::Int32, {4}, Rect(0, rows - recipe.shieldBottom, cols, rows));
    b.Matrix("CamToXYZ", CamElem::Float32, {3, 3}, kSrgbToXyz);
    b.Matrix("RGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
    b.Matrix("SpatialGain", CamElem::Float32, {2, 2, 3}, std::vector<double>(12, 1.0));
    return b;
}

void K7RCalibration::AddLists(CamdataBuilder& builder, bool autoNeutral)
{
    // Each matrix named on the right must also be added as a block below. Seven illuminants need
    // just three matrices, because the daylight one serves five of them.
    builder.Props("WhiteBalanceIlluminants", {{"Auto", "CamToXYZ_Daylight"},
                                              {"Daylight", "CamToXYZ_Daylight"},
                                              {"Cloudy", "CamToXYZ_Daylight"},
                                              {"Tungsten", "CamToXYZ_Tungsten"},
                                              {"Fluorescent", "CamToXYZ_Daylight"},
                                              {"Flash", "CamToXYZ_Flash"},
                                              {"Custom", "CamToXYZ_Daylight"}});
    for (const char* name : {"CamToXYZ_Daylight", "CamToXYZ_Tungsten", "CamToXYZ_Flash"})
        builder.Matrix(name, CamElem::Float32, {3, 3}, kSrgbToXyz);
    builder.Props("ColorModeCompensations",
                  {{"Standard", "CM_Standard"}, {"Neutral", "CM_Neutral"}, {"Vivid", "CM_Vivid"}});
    for (const char* name : {"CM_Standard", "CM_Neutral", "CM_Vivid"})
        builder.Matrix(name, CamElem::Float32, {3, 3}, kIdentity);
    if (autoNeutral)
        builder.Matrix("AutoRGBNeutral", CamElem::Float32, {3}, {1, 1, 1});
}

void K7RCalibration::AddChromaBlur(CamdataBuilder& builder, double strength)
{
    builder.Scalar("ChromaBlur", CamElem::Float32, strength);
    builder.Scalar("SpatialDQ", CamElem::Float32, 4.0);
    builder.Matrix("ChromaDQ", CamElem::Float32, {3}, {30.0, 30.0, 30.0});
}

void K7RCalibration::AddFIRKeys(CamdataBuilder& builder, double value, int iterations)
{
    for (const char* key : {"FIR_ProportionLocalMeanRef", "FIR_ProportionLocalMeanEdgeRef",
                            "FIR_ProportionLocalMeanImgWithEdgeRef", "FIR_Locality", "FIR_SigmoidOffset",
                            "FIR_ScaleFactorEdgeRef", "FIR_ScaleFactorLocalMeanEdgeRef", "FIR_EdgeMapExponent"})
        builder.Scalar(key, CamElem::Float32, value);
    builder.Scalar("FIR_Iterations", CamElem::Int16, iterations);
}

std::vector<uint8_t> K7RCalibration::MinimalBytes(const K7RRecipe& recipe)
{
    return Minimal(recipe).BuildFile(CamOrder::Little);
}

std::vector<uint8_t> K7RCalibration::ListsBytes(const K7RRecipe& recipe)
{
    CamdataBuilder b = Minimal(recipe);
    AddLists(b, true);
    return b.BuildFile(CamOrder::Little);
}

std::vector<uint8_t> K7RCalibration::ListsWithoutAutoBytes(const K7RRecipe& recipe)
{
    CamdataBuilder b = Minimal(recipe);
    AddLists(b, false);
    return b.BuildFile(CamOrder::Little);
}

void K7RCalibration::WriteFile(const K7RRecipe& recipe, const std::string& nativePath)
{
    WriteFileBytes(nativePath, MinimalBytes(recipe));
}
}  // namespace lvtest
