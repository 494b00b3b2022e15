// Pictures stored turned: four quarters of distinct colours stored in a
// JPEG file (with the orientation in its EXIF block) or a TIFF file (in its
// orientation field), and what each corner of the upright picture must show
// for each of the eight orientations, so that a window's picture can be
// checked against the upright reference.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orientationfixtures
{
struct Colour
{
    int r, g, b;
};

// Top left, top right, bottom left, bottom right of the stored picture.
extern const std::array<Colour, 4> kQuarters;

// For each orientation (0: none), the stored quarter that each corner of the
// upright picture shows (top left, top right, bottom left, bottom right),
// from the field's definition: 6 shows the stored top row as the right-hand
// column, 8 as the left-hand column read upwards, 5 and 7 mirror those.
extern const std::array<std::array<int, 4>, 9> kUprightCorners;

// The picture's 8-bit R, G, B bytes, row after row.
std::vector<unsigned char> QuarterPixels(int width, int height);
// A JPEG stream of the quarters with the orientation in its EXIF block
// (no block for 0).
std::vector<unsigned char> QuarterJpeg(int width, int height, int orientation);
// A TIFF file of the quarters with the orientation field (none for 0).
bool WriteQuarterTiff(const std::string& path, int width, int height, int orientation);

// Checks the four corners of an upright picture of `width` x `height`
// pixels, read through `at`, against the orientation's table within
// `tolerance`; empty when they match, else what is wrong.
std::string CheckUprightCorners(int orientation, int width, int height, const std::function<Colour(int, int)>& at,
                                int tolerance);
} // namespace orientationfixtures
