// FIHistogram: counts of the levels 0 to 255 of a display image: red, green
// and blue per level, and luma (0.3 R + 0.55 G + 0.15 B, rounded) per level.
#pragma once

#include "ColorTypes.h"
#include "FPixmap.h"

#include <cstdint>
#include <memory>

class FIHistogram
{
public:
    static constexpr int kLevels = 256;

    // All counts 0.
    FIHistogram();
    virtual ~FIHistogram();

    FIHistogram(const FIHistogram&) = delete;
    FIHistogram& operator=(const FIHistogram&) = delete;

    // kLevels entries each: R, G and B count the pixels with that level in
    // that channel.
    const FColorInt* GetColorCounts() const { return m_pColorCounts.get(); }
    const int32_t* GetLumaCounts() const { return m_pLumaCounts.get(); }
    unsigned GetPixelCount() const { return m_uiPixelCount; }

    // Counts the pixels of a 32-bit ARGB display pixmap (type 11). Any other
    // pixmap, or none, leaves every count 0.
    void SetData(const FPixmap* pixmap);

private:
    std::unique_ptr<FColorInt[]> m_pColorCounts;
    std::unique_ptr<int32_t[]> m_pLumaCounts;
    unsigned m_uiPixelCount;
};
