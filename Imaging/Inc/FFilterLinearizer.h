// Linearises rows of stored pixels into the filters' working space (linear
// light, sRGB primaries): premultiplied RGBA floats. sRGB pixels go through
// tables, others through a colour transform. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FFilterImage.h"

// Pixels in `space`, with the channels and depth of `layout`.
class FFilterLinearizer
{
public:
    FFilterLinearizer(const FFilterImage::Pixels& layout, std::shared_ptr<const FImagingColorSpace> space);
    // `count` pixels at `bytes` into `rgba`.
    void Run(const std::uint8_t* bytes, int count, float* rgba);

private:
    int m_iChannels;
    bool m_bDeep;
    std::shared_ptr<const FImagingColorSpace> m_pSpace;
    bool m_bSRGB;
    void* m_hTransform = nullptr;  // to the working space, 16-bit RGB
    std::vector<std::uint16_t> m_Words;
};
