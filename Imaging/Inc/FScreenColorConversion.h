// The conversion of display bytes (A, R, G, B per pixel, in Apple RGB) into
// the screen's pixels: 0xAARRGGBB words in sRGB. The colours go as the
// engine's Little CMS transform takes them, through the same values worked
// out once (FMatrixShaper8, several times faster) or the transform itself;
// when neither can be made the bytes are taken as they are. Alpha comes from
// the input. A conversion only points at the shaper or transform the engine
// keeps for the process, so it is cheap to make and several threads may
// convert rows with it at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FPixelProc2
{
class FMatrixShaper8;
}

class FScreenColorConversion
{
public:
    // From Apple RGB, the display bytes' space, to sRGB.
    static FScreenColorConversion AppleRGBToSRGB();

    // Whether the colours are converted (false: the bytes as they are).
    bool Converts() const { return m_pShaper != nullptr || m_pTransform != nullptr; }

    // Rows `first` to `last` of the display bytes `argb` (`columns` pixels,
    // rows `rowBytes` apart) into the same rows of `out`, whose rows are
    // `outWordsPerRow` words apart.
    void ConvertRows(const std::uint8_t* argb, int columns, int first, int last, std::size_t rowBytes,
                     std::uint32_t* out, std::size_t outWordsPerRow) const;

private:
    FScreenColorConversion() = default;

    const FPixelProc2::FMatrixShaper8* m_pShaper = nullptr;
    // The engine's Little CMS transform (kept for the process), when no
    // shaper could be made.
    void* m_pTransform = nullptr;
};
