/*
 * Paints a picture of four flat-coloured quarters, stores it as JPEG or TIFF with a given
 * orientation value, and checks the colours near the corners of the upright result. Both writers
 * take their pixels from Sample, and the check reads the same colour table through the
 * per-orientation corner table, so stored and expected colours stay in step.
 */
#include "Support/OrientationFixtures.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>

#include "Support/JPEGTestSupport.h"
#include "Support/TiffTestSupport.h"

namespace orientationfixtures
{
const std::array<Colour, 4> kQuarters = {{{220, 30, 30}, {30, 200, 40}, {40, 50, 220}, {240, 230, 60}}};

const std::array<std::array<int, 4>, 9> kUprightCorners = {{
    {0, 1, 2, 3}, // absent: as 1
    {0, 1, 2, 3},
    {1, 0, 3, 2},
    {3, 2, 1, 0},
    {2, 3, 0, 1},
    {0, 2, 1, 3},
    {2, 0, 3, 1},
    {3, 1, 2, 0},
    {1, 3, 0, 2},
}};

namespace
{
// The halves split at width / 2 and height / 2, rounded down: at width 5, columns 0 and 1 are left
// and columns 2 to 4 are right.
int Sample(int x, int y, int s, int width, int height)
{
    const Colour c = kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
    return s == 0 ? c.r : s == 1 ? c.g : c.b;
}
} // namespace

std::vector<unsigned char> QuarterPixels(int width, int height)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < 3; ++s)
                pixels.push_back(static_cast<unsigned char>(Sample(x, y, s, width, height)));
    return pixels;
}

std::vector<unsigned char> QuarterJpeg(int width, int height, int orientation)
{
    const std::vector<unsigned char> stream =
        lvtest::EncodeDirect(QuarterPixels(width, height), width, height, 3, JCS_RGB, 95);
    if (orientation == 0)
        return stream;
    // Tag 274 is Orientation, type 3 a 16-bit value, count 1.
    return lvtest::InsertMarkerAfterSOI(
        stream, 0xE1,
        lvtest::ExifPayload("Exif", false, {{274, 3, 1, lvtest::U16(static_cast<uint16_t>(orientation), false)}}));
}

bool WriteQuarterTiff(const std::string& path, int width, int height, int orientation)
{
    tifftest::ForeignTiff fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.orientation = static_cast<std::uint16_t>(orientation);
    fixture.sample = [width, height](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
        return static_cast<std::uint32_t>(Sample(int(x), int(y), int(s), width, height));
    };
    return tifftest::WriteForeignTiff(path, fixture);
}

std::string CheckUprightCorners(int orientation, int width, int height, const std::function<Colour(int, int)>& at,
                                int tolerance)
{
    if (orientation < 0 || orientation > 8)
        return "no such orientation";
    // The points lie an eighth of each side inwards, away from the blurred borders between
    // quarters: 32 x 24 gives (4, 3), (27, 3), (4, 20) and (27, 20). The sides are those of the
    // upright picture, so orientations 5 to 8 need them swapped against the stored ones.
    const int insetX = std::max(1, width / 8), insetY = std::max(1, height / 8);
    const std::array<std::pair<int, int>, 4> corners = {
        {{insetX, insetY}, {width - 1 - insetX, insetY}, {insetX, height - 1 - insetY}, {width - 1 - insetX, height - 1 - insetY}}};
    std::string wrong;
    for (int corner = 0; corner < 4; ++corner)
    {
        const Colour got = at(corners[corner].first, corners[corner].second);
        // For orientation 6, corner 0 looks up quarter 2, so blue (40, 50, 220) is expected at the
        // top left.
        const Colour want = kQuarters[kUprightCorners[orientation][corner]];
        if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
            std::abs(got.b - want.b) > tolerance)
            wrong += "corner " + std::to_string(corner) + " shows " + std::to_string(got.r) + "," +
                     std::to_string(got.g) + "," + std::to_string(got.b) + "; ";
    }
    return wrong;
}
} // namespace orientationfixtures
