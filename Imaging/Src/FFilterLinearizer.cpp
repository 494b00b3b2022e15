/*
 * Converts runs of stored 8-bit or 16-bit pixels to linear, premultiplied RGBA floats. The
 * constructor settles the route once: lookup tables for sRGB, or an lcms transform to the working
 * space for other colour spaces. Run then writes alpha, decodes the colours, and multiplies them
 * by alpha last, since the curve has to be undone on colours that aren't premultiplied.
 */
#include "FFilterLinearizer.h"

#include <lcms2.h>

#include <cstring>

#include "FFilterRowImage.h"
#include "FSRGBTransfer.h"

FFilterLinearizer::FFilterLinearizer(const FFilterImage::Pixels& layout,
                                     std::shared_ptr<const FImagingColorSpace> space)
    : m_iChannels(layout.channels), m_bDeep(layout.depth == FFilterImage::Depth::k16), m_pSpace(std::move(space)),
      m_bSRGB(!m_pSpace || m_pSpace->BuiltinSpace() == kColorSpaceSRGB)
{
    if (m_bSRGB)
        return;
    cmsUInt32Number inFormat = 0;
    if (m_bDeep)
        inFormat = m_iChannels == 4 ? TYPE_RGBA_16 : TYPE_RGB_16;
    else
        inFormat = m_iChannels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
    // The output format has no alpha, so Run takes alpha from the source bytes itself. Both sides
    // use whole pixels, which lets one call convert a run of any length.
    m_hTransform = m_pSpace->TransformTo(*FFilterRowImage::WorkingSpace(), inFormat, TYPE_RGB_16);
    // Without a transform the pixels count as sRGB rather than as nothing.
    if (m_hTransform == nullptr)
        m_bSRGB = true;
}

void FFilterLinearizer::Run(const std::uint8_t* bytes, int count, float* rgba)
{
    if (count <= 0)
        return;
    const int channels = m_iChannels;
    const std::size_t componentBytes = m_bDeep ? 2 : 1;
    // Alpha (not premultiplied yet) first.
    for (int i = 0; i < count; ++i)
    {
        float alpha = 1.0f;
        if (channels == 4)
        {
            const std::uint8_t* a = bytes + (static_cast<std::size_t>(i) * 4 + 3) * componentBytes;
            if (m_bDeep)
            {
                std::uint16_t v;
                std::memcpy(&v, a, 2);
                alpha = v * (1.0f / 65535.0f);
            }
            else
                alpha = *a * (1.0f / 255.0f);
        }
        rgba[i * 4 + 3] = alpha;
    }
    if (m_bSRGB && !m_bDeep)
    {
        const float* table = FSRGBTransfer::Decode8();
        const std::uint8_t* p = bytes;
        for (int i = 0; i < count; ++i, p += channels)
        {
            float* out = rgba + i * 4;
            out[0] = table[p[0]];
            out[1] = table[p[1]];
            out[2] = table[p[2]];
        }
    }
    else if (m_bSRGB)
    {
        const float* table = FSRGBTransfer::Decode16();
        for (int i = 0; i < count; ++i)
        {
            std::uint16_t v[3];
            // Six bytes are the three colour words; the step of channels * 2 bytes passes over a
            // stored alpha.
            std::memcpy(v, bytes + static_cast<std::size_t>(i) * channels * 2, 6);
            float* out = rgba + i * 4;
            out[0] = table[v[0]];
            out[1] = table[v[1]];
            out[2] = table[v[2]];
        }
    }
    else
    {
        // The buffer is a member so that its memory is reused by later runs, which also means that
        // one linearizer can't serve two threads at once.
        m_Words.resize(static_cast<std::size_t>(count) * 3);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_hTransform), bytes, m_Words.data(),
                       static_cast<cmsUInt32Number>(count));
        const std::uint16_t* words = m_Words.data();
        for (int i = 0; i < count; ++i, words += 3)
        {
            float* out = rgba + i * 4;
            out[0] = words[0] * (1.0f / 65535.0f);
            out[1] = words[1] * (1.0f / 65535.0f);
            out[2] = words[2] * (1.0f / 65535.0f);
        }
    }
    // Three-channel pixels were given alpha 1, so multiplying would change nothing. With four
    // channels, a linear 0.5 at alpha 0.5 becomes 0.25.
    if (channels == 4)
    {
        for (int i = 0; i < count; ++i)
        {
            float* p = rgba + i * 4;
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
    }
}
