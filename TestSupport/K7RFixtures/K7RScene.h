// K7RScene: the picture of the K7R fixtures, computed pixel by pixel from a
// recipe, so that tests can predict any sample without reading a file.
//
// Raw image (values 0 to the white level, black level added): inside the
// shield edges a gradient (red rising to the right, green downwards, blue
// along the diagonal), a row of eight patches (red, green, blue, cyan,
// magenta, yellow, grey and a clipped one at the white level), four hot
// pixels and seeded noise; the shield edges hold only the black level and
// dark noise. The dark frame holds the black level, dark noise and the same
// four hot pixels. A flat recipe has one colour and noise inside the shield
// edges, and no hot pixels. The dark-subtracted image is the raw less the
// dark frame. The signal (the gradient, the patches, a flat colour) is the
// scene as the sensor records it at ISO 100; at the recipe's ISO it is
// scaled by 100 / ISO, as a camera at that ISO records the same scene and
// exposure, and the engine's ISO gain brings it back; the clipped patch
// stays at the white level. Noise is the recipe's at any ISO.
// Previews show the exposed area without noise, scaled to their size and
// gamma-encoded in 8 bits.
#pragma once

#include "K7RRecipe.h"

#include <array>
#include <cstdint>

namespace lvtest
{
class K7RScene
{
public:
    struct Rect
    {
        uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive

        bool Contains(uint32_t x, uint32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    };
    struct Point
    {
        uint32_t x = 0, y = 0;
    };

    static constexpr int kPatches = 8;
    static constexpr int kGreyPatch = 6;
    static constexpr int kClippedPatch = 7;

    explicit K7RScene(const K7RRecipe& recipe);

    // Samples of channel c (0 red, 1 green, 2 blue) at column x, row y of the
    // raw image's size.
    uint16_t Raw(uint32_t x, uint32_t y, int c) const;
    uint16_t Dark(uint32_t x, uint32_t y, int c) const;
    int16_t DarkSubtracted(uint32_t x, uint32_t y, int c) const;
    // Pixel (x, y) of a preview of `columns` x `rows`.
    uint8_t Preview(uint32_t columns, uint32_t rows, uint32_t x, uint32_t y, int c) const;

    // In raw image coordinates.
    Rect Exposed() const;
    Rect Patch(int index) const;
    std::array<Point, 4> HotPixels() const;
    bool IsHot(uint32_t x, uint32_t y) const;

private:
    // The noise-free signal above black at exposed position (u, v), as the
    // sensor records it at ISO 100.
    double Signal(uint32_t u, uint32_t v, int c) const;
    // Inside the clipped patch (raw coordinates).
    bool IsClipped(uint32_t x, uint32_t y) const;
    // Seeded noise of standard deviation 1 for one sample of one plane.
    double Noise(uint32_t x, uint32_t y, int c, uint32_t plane) const;
    uint16_t Clamp(double value) const;

    const K7RRecipe& m_Recipe;
    uint32_t m_uiWidth;   // exposed area
    uint32_t m_uiHeight;
    double m_fISOScale;  // 100 / the recipe's ISO
};
}  // namespace lvtest
