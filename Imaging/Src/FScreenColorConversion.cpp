/*
 * Turns rows of A, R, G, B bytes into 32-bit words with alpha in the top byte, converting Apple
 * RGB to sRGB on the way. AppleRGBToSRGB asks for the matrix shaper first and fetches an lcms
 * transform only when there is none. ConvertRows uses whichever is set; with neither, the colours
 * pass through unchanged.
 */
#include "FScreenColorConversion.h"

#include <lcms2.h>

#include <vector>

#include "FMatrixShaper8.h"
#include "LCMSTransform.h"

FScreenColorConversion FScreenColorConversion::AppleRGBToSRGB()
{
    FScreenColorConversion conversion;
    // The same values as the transform's, several times faster.
    conversion.m_pShaper = FPixelProc2::FMatrixShaper8::Get(kColorSpaceAppleRGB, kColorSpaceSRGB);
    if (conversion.m_pShaper == nullptr)
        conversion.m_pTransform =
            FPixelProc2::GetLCMSTransform(kColorSpaceAppleRGB, TYPE_ARGB_8, kColorSpaceSRGB, TYPE_ARGB_8);
    return conversion;
}

// Rows first to last, both included, are counted from the start of both buffers, and
// outWordsPerRow is in words, not bytes.
void FScreenColorConversion::ConvertRows(const std::uint8_t* argb, int columns, int first, int last,
                                         std::size_t rowBytes, std::uint32_t* out, std::size_t outWordsPerRow) const
{
    // Scratch for one row of the transform's output; the shaper writes its words directly and
    // needs none.
    std::vector<std::uint8_t> converted(m_pShaper == nullptr ? static_cast<std::size_t>(columns) * 4 : 0);
    for (int y = first; y <= last; ++y)
    {
        const std::uint8_t* in = argb + static_cast<std::size_t>(y) * rowBytes;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * outWordsPerRow;
        if (m_pShaper != nullptr)
        {
            m_pShaper->ARGBRowToWords(in, columns, row);
            continue;
        }
        const std::uint8_t* colours = in;
        if (m_pTransform != nullptr)
        {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(m_pTransform), in, converted.data(),
                           static_cast<cmsUInt32Number>(columns));
            colours = converted.data();
        }
        for (int x = 0; x < columns; ++x)
        {
            // The transform leaves alpha alone: it comes from the input.
            const std::uint8_t* c = colours + x * 4;
            row[x] = (std::uint32_t{in[x * 4]} << 24) | (std::uint32_t{c[1]} << 16) | (std::uint32_t{c[2]} << 8) |
                     c[3];
        }
    }
}
