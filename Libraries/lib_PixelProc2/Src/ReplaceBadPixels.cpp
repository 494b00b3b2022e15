/*
 * Replaces recorded pixels with the channel-wise mean of the neighbours that their record's mask
 * selects. The image is changed in place and in record order, so a neighbour replaced by an
 * earlier record enters later means with its new value.
 */
#include "ReplaceBadPixels.h"

#include <cstdint>

namespace FPixelProc2
{
namespace
{
struct Neighbour
{
    uint32_t flag;
    int dy, dx;
};

constexpr Neighbour kNeighbours[] = {
    {FBadPixel::kUpLeft, -1, -1}, {FBadPixel::kUp, -1, 0},        {FBadPixel::kUpRight, -1, 1},
    {FBadPixel::kLeft, 0, -1},    {FBadPixel::kRight, 0, 1},      {FBadPixel::kDownLeft, 1, -1},
    {FBadPixel::kDown, 1, 0},     {FBadPixel::kDownRight, 1, 1},
};
} // namespace

void ReplaceBadPixels(FPixmapTemplate<FPixelClass48SRGB>* image, const FBadPixel* records, unsigned int count,
                      const FPoint& origin)
{
    if (image == nullptr || image->GetBuffer() == nullptr || records == nullptr)
        return;
    const int64_t rows = image->GetRows();
    const int64_t cols = image->GetCols();
    for (unsigned int n = 0; n < count; ++n)
    {
        const FBadPixel record = records[n];
        const uint32_t mask = record.Neighbours();
        const int64_t row = static_cast<int64_t>(record.Row()) + origin.m_y;
        const int64_t col = static_cast<int64_t>(record.Column()) + origin.m_x;
        // Accepted rows run from 2 to rows − 2, so the neighbours read lie in 1 .. rows − 1;
        // columns likewise. A mask of 0 selects nothing and would leave the divisor at 0.
        if (mask == 0 || row < 2 || row > rows - 2 || col < 2 || col > cols - 2)
            continue;
        int sum[3] = {0, 0, 0};
        int found = 0;
        for (const Neighbour& nb : kNeighbours)
        {
            if ((mask & nb.flag) == 0)
                continue;
            const FPixelClass48SRGB& p = image->GetPixelRow(static_cast<int>(row) + nb.dy)[col + nb.dx];
            sum[0] += p.R;
            sum[1] += p.G;
            sum[2] += p.B;
            ++found;
        }
        FPixelClass48SRGB& pixel = image->GetPixelRow(static_cast<int>(row))[col];
        // Integer division drops the fraction: a sum of 1003 over 4 neighbours gives 250.
        pixel.R = static_cast<int16_t>(sum[0] / found);
        pixel.G = static_cast<int16_t>(sum[1] / found);
        pixel.B = static_cast<int16_t>(sum[2] / found);
    }
}
} // namespace FPixelProc2
