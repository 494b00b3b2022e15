/*
 * Computes each sample of the synthetic picture from the recipe, the position and the channel,
 * with no stored image, so samples can be asked for in any order and repeat exactly. Raw adds
 * black level, ISO-scaled signal, noise and the hot-pixel excess; Dark does the same without the
 * signal, and DarkSubtracted is the difference of the two. Preview goes straight to the noise-free
 * Signal. The recipe is held by reference and must outlive the scene.
 */
#include "K7RScene.h"

#include <algorithm>
#include <cmath>

namespace lvtest
{
namespace
{
// The patch colours above black: red, green, blue, cyan, magenta, yellow,
// grey; the clipped patch is set apart.
constexpr double kPatchColours[7][3] = {
    {2400, 300, 300}, {300, 2400, 300}, {300, 300, 2400}, {300, 2200, 2200},
    {2200, 300, 2200}, {2200, 2200, 300}, {1200, 1200, 1200},
};

uint64_t Mix(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

// The differences are unsigned, so the shields must be smaller than the raw side or the sizes wrap
// round. Size and ISO scale are fixed here; later changes to those recipe fields do not reach
// them.
K7RScene::K7RScene(const K7RRecipe& recipe)
    : m_Recipe(recipe),
      m_uiWidth(recipe.rawSize.columns - recipe.shieldLeft - recipe.shieldRight),
      m_uiHeight(recipe.rawSize.rows - recipe.shieldTop - recipe.shieldBottom),
      m_fISOScale(100.0 / recipe.ISO())
{
}

K7RScene::Rect K7RScene::Exposed() const
{
    return Rect{m_Recipe.shieldLeft, m_Recipe.shieldTop, m_Recipe.shieldLeft + m_uiWidth,
                m_Recipe.shieldTop + m_uiHeight};
}

K7RScene::Rect K7RScene::Patch(int index) const
{
    // With the default exposed area of 320 x 240 a cell is 40 wide: patch 2 starts at column 8 +
    // 80 + 5 = 93, is 30 wide and covers rows 56 to 103.
    const uint32_t cell = m_uiWidth / kPatches;
    const uint32_t left = m_Recipe.shieldLeft + static_cast<uint32_t>(index) * cell + cell / 8;
    const uint32_t top = m_Recipe.shieldTop + m_uiHeight / 5;
    return Rect{left, top, left + cell * 3 / 4, top + m_uiHeight / 5};
}

std::array<K7RScene::Point, 4> K7RScene::HotPixels() const
{
    const uint32_t x0 = m_Recipe.shieldLeft, y0 = m_Recipe.shieldTop;
    return {Point{x0 + m_uiWidth / 4, y0 + m_uiHeight * 3 / 4}, Point{x0 + m_uiWidth * 3 / 4, y0 + m_uiHeight * 3 / 4},
            Point{x0 + m_uiWidth / 2, y0 + m_uiHeight * 7 / 8}, Point{x0 + m_uiWidth / 8, y0 + m_uiHeight * 5 / 8}};
}

bool K7RScene::IsHot(uint32_t x, uint32_t y) const
{
    if (m_Recipe.flat)
        return false;
    for (const Point& p : HotPixels())
        if (p.x == x && p.y == y)
            return true;
    return false;
}

bool K7RScene::IsClipped(uint32_t x, uint32_t y) const
{
    return !m_Recipe.flat && Patch(kClippedPatch).Contains(x, y);
}

double K7RScene::Signal(uint32_t u, uint32_t v, int c) const
{
    if (m_Recipe.flat)
        return m_Recipe.flatSignal[c];
    const uint32_t x = u + m_Recipe.shieldLeft, y = v + m_Recipe.shieldTop;
    for (int i = 0; i < kPatches; ++i)
        if (Patch(i).Contains(x, y))
            return i == kClippedPatch ? double(m_Recipe.whiteLevel) : kPatchColours[i][c];
    const double fu = double(u) / m_uiWidth, fv = double(v) / m_uiHeight;
    switch (c)
    {
    case 0: return 300 + 2400 * fu;
    case 1: return 300 + 2400 * fv;
    default: return 300 + 1200 * (fu + fv);
    }
}

double K7RScene::Noise(uint32_t x, uint32_t y, int c, uint32_t plane) const
{
    // Seed, plane and channel occupy separate bits of the key, so shield (0), exposed area (1) and
    // dark frame (2) get unrelated noise at the same pixel.
    uint64_t h = Mix((uint64_t{m_Recipe.seed} << 32) ^ (uint64_t{plane} << 24) ^ uint64_t(c));
    h = Mix(h ^ (uint64_t{y} << 32 | x));
    // Four 16-bit uniforms summed: close to a normal distribution.
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += double((h >> (16 * i)) & 0xFFFF) / 65536.0;
    // Four uniforms have mean 2 and variance 4/12, so this gives deviation 1, and no value lies
    // beyond about 3.46.
    return (sum - 2.0) * std::sqrt(3.0);
}

uint16_t K7RScene::Clamp(double value) const
{
    // The limits apply before the cast, where a negative value would wrap to a large one.
    return static_cast<uint16_t>(std::clamp(std::lround(value), 0l, long{m_Recipe.whiteLevel}));
}

uint16_t K7RScene::Raw(uint32_t x, uint32_t y, int c) const
{
    const double black = m_Recipe.blackLevel;
    if (!Exposed().Contains(x, y))
        return Clamp(black + m_Recipe.darkNoiseSigma * Noise(x, y, c, 0));
    // The sensor records the light of the scene at ISO 100 scaled by
    // 100 / ISO (the engine applies the ISO's gain); a clipped patch stays
    // at the white level.
    const double signal = Signal(x - m_Recipe.shieldLeft, y - m_Recipe.shieldTop, c);
    // With the defaults the clipped patch reaches 64 + 4095 less at most 21 of noise, so Clamp
    // still returns 4095.
    double value = black + (IsClipped(x, y) ? signal : signal * m_fISOScale) + m_Recipe.noiseSigma * Noise(x, y, c, 1);
    if (IsHot(x, y))
        value += m_Recipe.hotExcess;
    return Clamp(value);
}

uint16_t K7RScene::Dark(uint32_t x, uint32_t y, int c) const
{
    double value = m_Recipe.blackLevel + m_Recipe.darkNoiseSigma * Noise(x, y, c, 2);
    if (IsHot(x, y))
        value += m_Recipe.hotExcess;
    return Clamp(value);
}

int16_t K7RScene::DarkSubtracted(uint32_t x, uint32_t y, int c) const
{
    return static_cast<int16_t>(int{Raw(x, y, c)} - int{Dark(x, y, c)});
}

uint8_t K7RScene::Preview(uint32_t columns, uint32_t rows, uint32_t x, uint32_t y, int c) const
{
    // A 160-wide preview of 320 columns maps x = 10 to (3200 + 160) / 160 = 21.
    const uint32_t u = static_cast<uint32_t>((uint64_t{x} * m_uiWidth + m_uiWidth / 2) / columns);
    const uint32_t v = static_cast<uint32_t>((uint64_t{y} * m_uiHeight + m_uiHeight / 2) / rows);
    const double range = double(m_Recipe.whiteLevel) - m_Recipe.blackLevel;
    const double linear = std::clamp(Signal(std::min(u, m_uiWidth - 1), std::min(v, m_uiHeight - 1), c) / range, 0.0, 1.0);
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(linear, 1.0 / 2.2)));
}
}  // namespace lvtest
