// The calibration keys of the sensor corrections of stage 2, for tests: each
// group in a normal form (values a camera could carry) and a hostile one
// (rectangles outside the image, reversed ranges, floats that are not
// numbers, defect words beyond the image), added to a calibration builder.
// The first block of a name wins, so a group that replaces keys of a
// fixture's calibration removes them first.
#pragma once

#include "FBadPixel.h"
#include "Support/CamdataBuilder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
enum class KeyForm
{
    Normal,
    Hostile,
};

// Removes every block of the name (compared as stored).
inline void RemoveBlocks(CamdataBuilder& b, const std::string& name)
{
    for (CamdataBuilder::Section& section : b.Sections())
        section.blocks.erase(std::remove_if(section.blocks.begin(), section.blocks.end(),
                                            [&](const CamdataBuilder::Block& block) { return block.name == name; }),
                             section.blocks.end());
}

// A rectangle as the calibration stores it: left, top, last column, last
// row (right and bottom one beyond).
inline void Rectangle(CamdataBuilder& b, const std::string& name, double left, double top, double right,
                      double bottom)
{
    RemoveBlocks(b, name);
    b.Matrix(name, CamElem::Int32, {4}, {left, top, right - 1, bottom - 1});
}

// A drift block: top line (slopes R, G, B; offsets R, G, B), then bottom.
inline void DriftBlock(CamdataBuilder& b, const std::string& name, const std::vector<double>& top,
                       const std::vector<double>& bottom)
{
    RemoveBlocks(b, name);
    b.Matrix(name, CamElem::Float32, {2, 3, 2},
             {top[0], top[3], top[1], top[4], top[2], top[5], bottom[0], bottom[3], bottom[1], bottom[4], bottom[2],
              bottom[5]});
}

// A spatial gain table of rows x cols entries, each (r, g, b).
inline void GainTableBlock(CamdataBuilder& b, const std::string& name, uint32_t rows, uint32_t cols, double r,
                           double g, double bl)
{
    RemoveBlocks(b, name);
    std::vector<double> values;
    for (uint32_t i = 0; i < rows * cols; ++i)
        values.insert(values.end(), {r, g, bl});
    b.Matrix(name, CamElem::Float32, {rows, cols, 3}, values);
}

namespace SensorKeys
{
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

// "RawDrift" and "DarkDrift".
inline void Drift(CamdataBuilder& b, KeyForm form)
{
    if (form == KeyForm::Normal)
    {
        DriftBlock(b, "RawDrift", {0.5, 0.25, -0.5, 12, 10, 14}, {1.0, 0.5, 0.0, 16, 12, 15});
        DriftBlock(b, "DarkDrift", {0.0, 0.0, 0.0, 3, 2, 4}, {0.0, 0.0, 0.0, 5, 4, 6});
    }
    else
    {
        DriftBlock(b, "RawDrift", {kNaN, kInf, -kInf, kNaN, 1e30, -1e30}, {kNaN, 0, 0, kInf, kNaN, 0});
        DriftBlock(b, "DarkDrift", {kNaN, kInf, 0, kNaN, -kInf, 1e30}, {0, kNaN, 0, kInf, 0, kNaN});
    }
}

// "DarkGainFactor", "DarkGainScale", "DarkNormalOffset".
inline void DarkGain(CamdataBuilder& b, KeyForm form)
{
    const bool normal = form == KeyForm::Normal;
    b.Matrix("DarkGainFactor", CamElem::Float32, {3}, normal ? std::vector<double>{1.5, 1.25, 1.0}
                                                             : std::vector<double>{kNaN, kInf, -1e30});
    b.Matrix("DarkGainScale", CamElem::Float32, {3}, normal ? std::vector<double>{1e-6, 1e-6, 2e-6}
                                                            : std::vector<double>{kInf, kNaN, 1e30});
    b.Matrix("DarkNormalOffset", CamElem::Float32, {3}, normal ? std::vector<double>{1, 0, -1}
                                                               : std::vector<double>{kNaN, -kInf, 1e30});
}

// A bulb exposure of four frames with its offsets and curvature; the
// hostile form has extreme offsets and a curvature divisor of 0.
inline void Bulb(CamdataBuilder& b, KeyForm form)
{
    const bool normal = form == KeyForm::Normal;
    b.Scalar("BulbFrameCount", CamElem::Int32, 4);
    b.Matrix("BulbAccumOffset", CamElem::Int32, {3}, normal ? std::vector<double>{4100, 4098, 4101}
                                                            : std::vector<double>{INT_MIN, INT_MAX, INT_MIN});
    b.Matrix("BulbAccumOffsetN", CamElem::Int32, {3}, normal ? std::vector<double>{4097, 4096, 4097}
                                                             : std::vector<double>{INT_MAX, INT_MIN, 0});
    b.Scalar("BulbCurvatureOffset", CamElem::Float32, normal ? 2.0 : 4.0);
    b.Matrix("BulbCurvatureFactor", CamElem::Float32, {3}, normal ? std::vector<double>{0.001, 0.002, 0.001}
                                                                  : std::vector<double>{kNaN, kInf, 1e30});
}

// "PostPolyMatrix": small squared terms, or coefficients that are not
// numbers or far too large.
inline void PostPoly(CamdataBuilder& b, KeyForm form)
{
    std::vector<double> values(27, 0.0);
    if (form == KeyForm::Normal)
    {
        values[0] = 0.01;    // R, R²
        values[10] = 0.005;  // G, G²
        values[20] = 0.01;   // B, B²
    }
    else
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? 1e30 : -kInf);
    }
    RemoveBlocks(b, "PostPolyMatrix");
    b.Matrix("PostPolyMatrix", CamElem::Float32, {3, 9}, values);
}

// "SpatialGainTables" naming a table for "Daylight", that table and
// "SpatialGain", and a "Shading" of their size; the hostile form names a
// missing table for "Daylight" and makes "SpatialGain" wider than any test
// image, with entries that are not numbers.
inline void SpatialGain(CamdataBuilder& b, KeyForm form)
{
    if (form == KeyForm::Normal)
    {
        b.Props("SpatialGainTables", {{"Daylight", "SpatialGain_Day"}, {"Incandescent", ""}});
        GainTableBlock(b, "SpatialGain_Day", 3, 5, 1.05, 1.0, 0.95);
        GainTableBlock(b, "SpatialGain", 3, 5, 1.0, 1.0, 1.0);
        GainTableBlock(b, "Shading", 3, 5, 1.0, 1.02, 1.0);
    }
    else
    {
        b.Props("SpatialGainTables", {{"Daylight", "NoSuchTable"}});
        RemoveBlocks(b, "SpatialGain");
        std::vector<double> values;
        for (int i = 0; i < 2 * 6000; ++i)
            values.insert(values.end(), {i % 2 ? kNaN : 1.0, 1e30, -kInf});
        b.Matrix("SpatialGain", CamElem::Float32, {2, 6000, 3}, values);
    }
}

// The dark shields of an image of cols x rows: 4 rows at the top and the
// bottom, columns 1 to 5 and cols - 6 to cols - 2. The hostile form has a
// top shield reaching past every side, a bottom shield outside the image
// and reversed columns beyond the width.
inline void Shields(CamdataBuilder& b, KeyForm form, int cols, int rows)
{
    RemoveBlocks(b, "DarkShieldColRange");
    if (form == KeyForm::Normal)
    {
        Rectangle(b, "DarkShieldTop", 0, 0, cols, 4);
        Rectangle(b, "DarkShieldBottom", 0, rows - 4, cols, rows);
        b.Matrix("DarkShieldColRange", CamElem::UInt32, {2, 2},
                 {1, 5, double(cols - 6), double(cols - 2)});
    }
    else
    {
        Rectangle(b, "DarkShieldTop", INT_MIN, -10, 1.0 + INT_MAX, 4);
        Rectangle(b, "DarkShieldBottom", cols + 10, rows + 10, cols + 20, rows + 20);
        b.Matrix("DarkShieldColRange", CamElem::UInt32, {2, 2}, {14, 6, 4294967295.0, double(cols)});
    }
}

// The row and column corrections: row-offset filter, column filter and its
// square, segment boundaries, flare.
inline void RowCorrection(CamdataBuilder& b, KeyForm form)
{
    const bool normal = form == KeyForm::Normal;
    b.Scalar("RowCorrectionGain", CamElem::Float32, normal ? 0.8 : kNaN);
    b.Scalar("RowCorrectionScale", CamElem::Float32, normal ? 16 : kNaN);
    b.Scalar("ColumnFilter", CamElem::Float32, normal ? 0.02 : kNaN);
    b.Matrix("ColumnFilterRGB", CamElem::Float32, {3}, normal ? std::vector<double>{0.02, 0.015, 0.02}
                                                              : std::vector<double>{kNaN, kInf, -1e30});
    b.Matrix("ColumnFilterSquareRGB", CamElem::Float32, {3}, normal ? std::vector<double>{0.001, 0.001, 0.001}
                                                                    : std::vector<double>{1e30, kNaN, -kInf});
    b.Scalar("SegmentCapacitance", CamElem::Float32, normal ? 0.01 : kInf);
    b.Scalar("SegmentChargeFeedThrough", CamElem::Float32, normal ? 0.5 : kNaN);
    b.Scalar("SegmentBoundaryInterval", CamElem::Int32, normal ? 16 : INT_MIN);
    b.Matrix("FlareFactor", CamElem::Float32, {3}, normal ? std::vector<double>{0.001, 0.001, 0.002}
                                                          : std::vector<double>{kNaN, 1e30, -kInf});
}

// Defective pixels of an image of cols x rows with their badness and
// thresholds; the hostile form lists words beyond the image and at its
// edges, and thresholds that are not numbers.
inline void BadPixels(CamdataBuilder& b, KeyForm form, int cols, int rows)
{
    const auto word = [](uint32_t row, uint32_t column, uint32_t mask) {
        return double(FPixelProc2::FBadPixel::Make(row, column, mask).m_uiWord);
    };
    if (form == KeyForm::Normal)
    {
        b.Matrix("BadPixels", CamElem::UInt32, {3},
                 {word(5, 6, 24), word(uint32_t(rows / 2), uint32_t(cols / 2), 0xFF), word(7, 9, 66)});
        b.Matrix("BPBadness", CamElem::UInt8, {3}, {200, 129, 40});
        b.Scalar("CaptureShutter", CamElem::Float32, 1000000);
    }
    else
    {
        b.Matrix("BadPixels", CamElem::UInt32, {5},
                 {word(4095, 4095, 0xFF), word(0, 0, 0xFF), word(uint32_t(rows - 1), uint32_t(cols - 1), 0xFF),
                  word(uint32_t(rows), 3, 0xFF), 4294967295.0});
        b.Matrix("BPBadness", CamElem::UInt8, {5}, {255, 255, 255, 255, 255});
        b.Matrix("BadPixThreshLevels", CamElem::UInt32, {2}, {4294967295.0, 0});
        b.Matrix("BadPixThreshTimes", CamElem::Float32, {2}, {kNaN, kInf});
        b.Scalar("CaptureShutter", CamElem::Float32, kNaN);
    }
}

// The red sharpening and its weights.
inline void RedSharpen(CamdataBuilder& b, KeyForm form)
{
    const bool normal = form == KeyForm::Normal;
    b.Scalar("RedSharpen", CamElem::Float32, normal ? 1.5 : kNaN);
    b.Scalar("RedLeftWeight", CamElem::Int32, normal ? 1024 : INT_MIN);
    b.Scalar("RedRightWeight", CamElem::Int32, normal ? 1024 : INT_MAX);
}

// Every group but the bulb exposure.
inline void All(CamdataBuilder& b, KeyForm form, int cols, int rows)
{
    Drift(b, form);
    DarkGain(b, form);
    PostPoly(b, form);
    SpatialGain(b, form);
    Shields(b, form, cols, rows);
    RowCorrection(b, form);
    BadPixels(b, form, cols, rows);
    RedSharpen(b, form);
}
}  // namespace SensorKeys
}  // namespace lvtest
