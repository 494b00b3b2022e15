/*
 * Provides readers that deliver rows as linear, premultiplied RGBA floats in one working space.
 * ReaderOf chooses between them: a row image makes its own, stored pixels go through
 * FFilterLinearizer, and other images are read with ReadRow and converted here. In the other
 * direction, ReadRow serves a row image's pixels with the alpha divided out again, still in linear
 * light. The two readers defined here return a pointer into their own buffer, so the next Row call
 * overwrites the previous row.
 */
#include "FFilterRowImage.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FFilterLinearizer.h"
#include "FSRGBTransfer.h"
#include "ICCProfiles.h"

namespace
{
// sRGB's profile with straight lines for its three curves: the same
// primaries and white point, linear light.
std::shared_ptr<const FImagingColorSpace> MakeWorkingSpace()
{
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(ICCProfile_sRGB.data(), static_cast<cmsUInt32Number>(ICCProfile_sRGB.size()));
    if (profile == nullptr)
        return FImagingColorSpace::SRGB();
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    bool written = line != nullptr && cmsWriteTag(profile, cmsSigRedTRCTag, line) &&
                   cmsWriteTag(profile, cmsSigGreenTRCTag, line) && cmsWriteTag(profile, cmsSigBlueTRCTag, line);
    // Writing a tag stores a copy of the curve in the profile, so the curve can be freed before
    // the profile is saved.
    if (line != nullptr)
        cmsFreeToneCurve(line);
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    // The first save has no buffer and only reports the size needed; the second one writes the
    // bytes.
    if (written && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0)
    {
        bytes.resize(size);
        written = cmsSaveProfileToMem(profile, bytes.data(), &size) != 0;
    }
    cmsCloseProfile(profile);
    std::shared_ptr<const FImagingColorSpace> space;
    if (written && !bytes.empty())
        space = FImagingColorSpace::FromICC(bytes.data(), bytes.size());
    // A failure in any step above ends up here with no space, and sRGB with its normal curves is
    // used instead.
    return space ? space : FImagingColorSpace::SRGB();
}

class StoredReader final : public FFilterRowImage::Reader
{
public:
    StoredReader(const FFilterImage::Pixels& pixels, std::shared_ptr<const FImagingColorSpace> space, long x,
                 int count)
        : m_Pixels(pixels), m_Linearizer(pixels, std::move(space)), m_lX(x), m_iCount(count),
          m_Row(static_cast<std::size_t>(count) * 4)
    {
    }

    float* Row(long y) override
    {
        // For an image of 4 columns read with x = 2 and count = 5, first is 2 and end is 4, so
        // output pixels 0 and 1 are converted and pixels 2 to 4 are zeroed.
        const long first = std::max<long>(m_lX, 0);
        const long end = std::min<long>(m_lX + m_iCount, m_Pixels.columns);
        // This test has to come before the partial fills, whose offsets would fall outside the
        // buffer if the requested columns missed the image.
        if (y < 0 || y >= m_Pixels.rows || end <= first)
        {
            std::fill(m_Row.begin(), m_Row.end(), 0.0f);
            return m_Row.data();
        }
        // Only the columns outside the image need zeros.
        std::fill(m_Row.begin(), m_Row.begin() + (first - m_lX) * 4, 0.0f);
        std::fill(m_Row.begin() + (end - m_lX) * 4, m_Row.end(), 0.0f);
        const std::size_t pixelBytes =
            static_cast<std::size_t>(m_Pixels.channels) * (m_Pixels.depth == FFilterImage::Depth::k8 ? 1 : 2);
        // The row is flipped because y counts from the bottom while storage starts at the top.
        m_Linearizer.Run(m_Pixels.Row(m_Pixels.rows - 1 - static_cast<int>(y)) + first * pixelBytes,
                         static_cast<int>(end - first), m_Row.data() + (first - m_lX) * 4);
        return m_Row.data();
    }

private:
    // This refers to the pixels held by the image, so the image has to outlive the reader.
    const FFilterImage::Pixels& m_Pixels;
    FFilterLinearizer m_Linearizer;
    long m_lX;
    int m_iCount;
    std::vector<float> m_Row;
};

// Any other image: its rows in its own space, made linear.
class GenericReader final : public FFilterRowImage::Reader
{
public:
    GenericReader(const FFilterImage& image, long x, int count)
        : m_Image(image), m_lX(x), m_iCount(count), m_Row(static_cast<std::size_t>(count) * 4)
    {
        const auto& space = image.ColorSpace();
        // With no space, with sRGB, or if no transform can be made, m_hTransform stays null and
        // Row decodes the colours as sRGB.
        if (space && space->BuiltinSpace() != kColorSpaceSRGB)
            m_hTransform = space->TransformTo(*FFilterRowImage::WorkingSpace(), TYPE_RGBA_16, TYPE_RGB_16);
    }

    float* Row(long y) override
    {
        // ReadRow gives colours that aren't premultiplied, so they can be converted directly;
        // alpha is multiplied in at the end.
        m_Image.ReadRow(m_lX, y, m_iCount, m_Row.data());
        const std::size_t count = static_cast<std::size_t>(m_iCount);
        if (m_hTransform != nullptr)
        {
            m_In.resize(count * 4);
            m_Out.resize(count * 3);
            for (std::size_t i = 0; i < count * 4; ++i)
            {
                const float v = m_Row[i];  // NaN gives 0
                // Values are limited to 0 to 1 before the cast, which is undefined for floats
                // outside the integer's range. Adding 0.5 rounds to nearest, so 0.5 becomes 32768.
                m_In[i] = static_cast<std::uint16_t>(v > 0.0f ? (v < 1.0f ? v * 65535.0f + 0.5f : 65535.0f) : 0.0f);
            }
            cmsDoTransform(m_hTransform, m_In.data(), m_Out.data(), static_cast<cmsUInt32Number>(count));
            // Only the three colours are written back. Alpha stays in m_Row as read, without a
            // trip through 16 bits.
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c)
                    m_Row[i * 4 + c] = m_Out[i * 3 + c] * (1.0f / 65535.0f);
        }
        else
        {
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c)
                    m_Row[i * 4 + c] = FSRGBTransfer::DecodeFast(m_Row[i * 4 + c]);
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            float* p = m_Row.data() + i * 4;
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
        return m_Row.data();
    }

private:
    const FFilterImage& m_Image;
    long m_lX;
    int m_iCount;
    std::vector<float> m_Row;
    cmsHTRANSFORM m_hTransform = nullptr;
    std::vector<std::uint16_t> m_In;
    std::vector<std::uint16_t> m_Out;
};
} // namespace

std::shared_ptr<const FImagingColorSpace> FFilterRowImage::WorkingSpace()
{
    // Built on the first call and then shared, so every reader converts to the same space object.
    static const std::shared_ptr<const FImagingColorSpace> space = MakeWorkingSpace();
    return space;
}

std::unique_ptr<FFilterRowImage::Reader> FFilterRowImage::ReaderOf(const FFilterImage& image, long x, int count)
{
    count = std::max(count, 1);
    // Row images are tested first because their rows are already linear and premultiplied; going
    // through ReadRow would divide by alpha only to multiply again.
    if (const auto* rowImage = dynamic_cast<const FFilterRowImage*>(&image))
        return rowImage->MakeReader(x, count);
    if (const Pixels* pixels = image.StoredPixels())
        return std::make_unique<StoredReader>(*pixels, image.ColorSpace(), x, count);
    return std::make_unique<GenericReader>(image, x, count);
}

std::unique_ptr<FFilterRowImage::Reader8> FFilterRowImage::MakeReader8(long, int) const
{
    // By default there is no 8-bit reader, so callers have to handle null.
    return nullptr;
}

void FFilterRowImage::ReadMovedRow(long, long, int count, std::uint8_t* out) const
{
    const Pixels* layout = MovedLayout();
    if (layout == nullptr || count <= 0)
        return;
    const std::size_t pixelBytes =
        static_cast<std::size_t>(layout->channels) * (layout->depth == Depth::k8 ? 1 : 2);
    // The default gives cleared pixels in the moved layout; four 16-bit channels take 8 bytes per
    // pixel. Without a layout, out is left untouched.
    std::memset(out, 0, pixelBytes * static_cast<std::size_t>(count));
}

void FFilterRowImage::ReadRow(long x, long y, int count, float* rgba) const
{
    if (count <= 0)
        return;
    // Each call sets up a new reader, so code that walks many rows does better to keep one from
    // ReaderOf.
    std::unique_ptr<Reader> reader = MakeReader(x, count);
    const float* row = reader->Row(y);
    for (int i = 0; i < count; ++i)
    {
        const float* p = row + i * 4;
        float* out = rgba + i * 4;
        const float a = p[3];
        // A premultiplied 0.25 at alpha 0.5 is scaled by 2 and gives 0.5. Zero alpha gives a scale
        // of 0, which avoids the division and clears the colours.
        const float scale = a > 0.0f ? 1.0f / a : 0.0f;
        out[0] = p[0] * scale;
        out[1] = p[1] * scale;
        out[2] = p[2] * scale;
        out[3] = a;
    }
}
