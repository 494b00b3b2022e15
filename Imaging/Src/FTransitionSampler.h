// Pixels of an image at any position, for transitions that fold or bend
// their inputs: the nearest pixel, linear and premultiplied as filters
// compute. Stored 8-bit sRGB pixels are read in place through the decoding
// table; any other image is made linear once, when the sampler is made.
// Any thread once made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FFilterImage.h"

class FTransitionSampler
{
public:
    // A sampler of `image`; one that gives transparent pixels without one.
    explicit FTransitionSampler(std::shared_ptr<const FFilterImage> image);

    bool HasImage() const { return m_pImage != nullptr; }
    const FRectF& Extent() const { return m_Extent; }
    // Whether (x, y) lies inside the extent.
    bool Contains(double x, double y) const
    {
        return x >= m_Extent.x && x < m_Extent.MaxX() && y >= m_Extent.y && y < m_Extent.MaxY();
    }
    // The pixel covering (x, y) into `rgba`; zeros outside the extent.
    void Sample(double x, double y, float* rgba) const;

private:
    std::shared_ptr<const FFilterImage> m_pImage;
    FRectF m_Extent;
    long m_lLeft = 0;
    long m_lBottom = 0;
    long m_lColumns = 0;
    long m_lRows = 0;
    const FFilterImage::Pixels* m_pPixels = nullptr;  // stored 8-bit sRGB pixels, read in place
    std::vector<float> m_Linear;                      // the others, made linear
};
