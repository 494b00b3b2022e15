/*
 * Keeps a ring of prepared input rows for filters that need all rows within a radius of the
 * current one. Slot reads a row, pads it sideways by repeating the edge pixels, and has m_Prepare
 * write the result into the ring, where it stays until another row needs the place. Walking
 * through y in order therefore prepares each row once. The weights for a Gaussian window are
 * computed here too.
 */
#include "FFilterRowWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

FFilterRowWindow::FFilterRowWindow(const FFilterImage& input, long x, int count, int radius, int slotFloats,
                                   Prepare prepare)
    : m_iRadius(std::max(radius, 0)), m_iSlotFloats(std::max(slotFloats, 1)), m_Prepare(std::move(prepare))
{
    const FRectF& extent = input.Extent();
    m_lLeft = std::lround(extent.x);
    m_lRight = std::lround(extent.MaxX());
    m_lBottom = std::lround(extent.y);
    m_lTop = std::lround(extent.MaxY());
    const long first = std::max(x, m_lLeft);
    const long end = std::min(x + static_cast<long>(count), m_lRight);
    // Returning here leaves no reader, slots or tags, so Slot must not be called on such a window.
    if (end <= first || m_lTop <= m_lBottom)
        return;
    m_lFirst = first;
    m_iOffset = static_cast<int>(first - x);
    m_iColumns = static_cast<int>(end - first);
    // For an extent of 0 to 100, x = -5, count = 20 and radius 3, the window has columns 0 to 14
    // at offset 5, and the input is read from 0 to 17.
    m_lInputFirst = std::max(first - m_iRadius, m_lLeft);
    const long inputEnd = std::min(end + m_iRadius, m_lRight);
    m_pInput = FFilterRowImage::ReaderOf(input, m_lInputFirst, static_cast<int>(inputEnd - m_lInputFirst));
    const std::size_t slots = static_cast<std::size_t>(2 * m_iRadius + 1);
    m_Padded.resize((static_cast<std::size_t>(m_iColumns) + 2 * static_cast<std::size_t>(m_iRadius)) * 4);
    m_Slots.resize(slots * static_cast<std::size_t>(m_iColumns) * static_cast<std::size_t>(m_iSlotFloats));
    // LONG_MIN marks a slot that holds no row yet.
    m_Tags.assign(slots, LONG_MIN);
}

const float* FFilterRowWindow::Slot(long y)
{
    // Rows beyond the extent repeat the nearest edge row.
    y = std::clamp(y, m_lBottom, m_lTop - 1);
    const long ring = 2L * m_iRadius + 1;
    // The second remainder keeps the index from going negative: with a ring of 7, y = -1 gives 6.
    // Any 2r + 1 neighbouring rows get different slots, so their pointers can be used together.
    const auto index = static_cast<std::size_t>(((y % ring) + ring) % ring);
    float* slot = m_Slots.data() + index * static_cast<std::size_t>(m_iColumns) * m_iSlotFloats;
    if (m_Tags[index] != y)
    {
        const float* row = m_pInput->Row(y);
        // Padded column i is the input column m_lFirst − r + i, clamped to
        // the extent.
        const long columns = static_cast<long>(m_Padded.size() / 4);
        for (long i = 0; i < columns; ++i)
        {
            const long column = std::clamp(m_lFirst - m_iRadius + i, m_lLeft, m_lRight - 1);
            std::copy_n(row + (column - m_lInputFirst) * 4, 4, m_Padded.data() + i * 4);
        }
        m_Prepare(m_Padded.data(), slot);
        m_Tags[index] = y;
    }
    return slot;
}

std::vector<float> FFilterRowWindow::GaussianWeights(double sigma)
{
    // Three sigmas on each side: sigma 10 gives radius 30 and 61 weights. Sigma must be above 0,
    // since 0 would make the centre weight 0/0.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int j = -radius; j <= radius; ++j)
    {
        weights[static_cast<std::size_t>(j + radius)] = std::exp(-(j * j) / (2.0 * sigma * sigma));
        sum += weights[static_cast<std::size_t>(j + radius)];
    }
    std::vector<float> normalised(weights.size());
    // Dividing by the sum makes the weights add up to 1, so flat areas keep their value.
    for (std::size_t i = 0; i < weights.size(); ++i)
        normalised[i] = static_cast<float>(weights[i] / sum);
    return normalised;
}
