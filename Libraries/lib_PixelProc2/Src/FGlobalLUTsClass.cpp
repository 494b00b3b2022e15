/*
 * Computes and caches the 16-bit look-up tables of the process: a cube, a cube root and windowed
 * tanh curves. The two cube tables pass through Publish, each with its own flag and storage, while
 * tanh tables are found by their exact limit and slope or built on demand. The functions in
 * FPixelProc2 forward to the single registry, which owns every table, so callers must not free
 * what they get.
 */
#include "FGlobalLUTsClass.h"

#include <algorithm>
#include <cmath>

#include "FExceptionPixelProc2.h"
#include "GlobalLUTs.h"

using FPixelProc2::FCLUT;
using FPixelProc2::FLUTTemplate;

namespace
{
// Rounded half away from zero, within the 16-bit range.
short RoundToShort(double v)
{
    // Clamped before the cast, since converting a double outside the range of short is undefined.
    return static_cast<short>(std::clamp(std::round(v), -32768.0, 32767.0));
}

bool IsFinite(const FColorFloat& c)
{
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B);
}

template <class Build>
const FLUTTemplate<short>* Publish(std::atomic<const FLUTTemplate<short>*>& published, std::once_flag& once,
                                   std::unique_ptr<short[]>& data, std::unique_ptr<FLUTTemplate<short>>& record,
                                   Build build)
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the filled entries.
    if (const FLUTTemplate<short>* table = published.load(std::memory_order_acquire))
        return table;
    std::call_once(once, [&] {
        auto entries = std::make_unique<short[]>(FGlobalLUTsClass::kCubeEntries);
        build(entries.get());
        auto table = std::make_unique<FLUTTemplate<short>>(entries.get(), FGlobalLUTsClass::kCubeEntries);
        // Both allocations are done before any member changes, so an exception leaves the flag
        // unset and the next caller tries again. Moving the pointer keeps the array's address,
        // which the record was given.
        data = std::move(entries);
        record = std::move(table);
        published.store(record.get(), std::memory_order_release);
    });
    return published.load(std::memory_order_acquire);
}
} // namespace

FGlobalLUTsClass& FGlobalLUTsClass::Instance()
{
    static FGlobalLUTsClass registry;
    return registry;
}

void FGlobalLUTsClass::BuildCubeExp(short* entries)
{
    // The toe below 0.2 is the tangent of x³ there: 0.008 is 0.2³, 0.12 its
    // slope.
    constexpr double kToe = 0.2;
    constexpr double kToeCube = 0.008;
    constexpr double kToeSlope = 0.12;
    // The index is the input's 16-bit pattern read as unsigned, in steps of 1/4096. Index 4096 is
    // 1.0 and gives (1 − 0.008) × 4096, rounded to 4063; from just above 2.0 the entries stay at
    // 32767.
    for (unsigned int i = 0; i < kCubeEntries; ++i)
    {
        const double x = i / 4096.0;
        if (x < kToe)
            entries[i] = RoundToShort((x - kToe) * kToeSlope * 4096.0);
        else
            entries[i] = static_cast<short>(std::min(std::round((x * x * x - kToeCube) * 4096.0), 32767.0));
    }
    // Inputs from −1.0 up to 0 give 0 (below −1.0 the unsigned reading above
    // has capped them at 32767).
    std::fill(entries + 61440, entries + kCubeEntries, short(0));
}

void FGlobalLUTsClass::BuildCubeRoot(short* entries)
{
    // Index 4096 gives the cube root of 1.008 times 4096, rounded to 4107. The loop below then
    // overwrites the top 4096 entries, where the negative inputs from −1.0 up lie.
    for (unsigned int i = 0; i < kCubeEntries; ++i)
        entries[i] = static_cast<short>(std::trunc(std::pow(i / 4096.0 + 0.008, 1.0 / 3.0) * 4096.0 + 0.5));
    // Inputs −4096 … −1: a quadratic toe that meets the cube root at 0 with
    // its value 0.2 and its slope, and reaches 0 at about −0.048.
    for (int i = -4096; i < 0; ++i)
    {
        const double y = i / 4096.0;
        const double x = 0.2 + y / 0.12;
        const double v = 2048.0 * (x + 0.2);
        // At y = 0, v is 819.2 and so is the entry, which is 0.2 × 4096. Without the test on v the
        // parabola would rise again for inputs below its zero.
        const double entry = v > 0.0 ? v * v / 819.2 : 0.0;
        entries[static_cast<unsigned int>(i) & 0xFFFFu] = static_cast<short>(std::max(std::round(entry), 0.0));
    }
}

const FLUTTemplate<short>* FGlobalLUTsClass::GetCubeRootLUT()
{
    return Publish(m_pCubeRootLUT, m_CubeRootOnce, m_pCubeRootData, m_pCubeRootRecord, &BuildCubeRoot);
}

const FLUTTemplate<short>* FGlobalLUTsClass::GetCubeExpLUT()
{
    return Publish(m_pCubeExpLUT, m_CubeExpOnce, m_pCubeExpData, m_pCubeExpRecord, &BuildCubeExp);
}

const FCLUT* FGlobalLUTsClass::GetTanhLUT(const FColorFloat& limit, const FColorFloat& slope)
{
    // Must come before the search: a NaN equals nothing, so such a table would never be found
    // again.
    if (!IsFinite(limit) || !IsFinite(slope))
        throw FExceptionPixelProc2("GetTanhLUT: limits and slopes must be finite.");
    if (!(slope.R > 0.0 && slope.G > 0.0 && slope.B > 0.0))
        throw FExceptionPixelProc2("GetTanhLUT: slopes must be positive.");

    const double limits[3] = {limit.R, limit.G, limit.B};
    const double slopes[3] = {slope.R, slope.G, slope.B};

    // The window's half period 4πr covers the largest limit/slope ratio of
    // the channels in use.
    double r = 0.0;
    for (int c = 0; c < 3; ++c)
        if (limits[c] > 0.0)
            r = std::max(r, limits[c] / slopes[c]);
    const double w = r > 0.0 ? 0.5 * (0.5 / r) : 0.0;
    unsigned int size = 512;
    if (r > 0.0)
    {
        // n is the number of entries in a full window period, and the size becomes the first power
        // of two from 512 to 8192 that holds it, or 8192 at most. With r = 100, w is 0.0025 and n
        // is 2514, so the size is 4096.
        const double n = std::trunc(6.2853 / w);
        for (unsigned int bigger = 1024; bigger <= 8192 && n > bigger / 2; bigger *= 2)
            size = bigger;
    }
    const unsigned int half = size / 2;

    // Held from the search through the build, so two callers with the same limit and slope cannot
    // register two tables.
    std::lock_guard<std::mutex> lock(m_TanhMutex);
    for (const auto& container : m_TanhLUTs)
        if (container->m_Limit == limit && container->m_Slope == slope)
            return container->m_pLUT.get();

    auto container = std::make_unique<FTanhLUTContainer>();
    container->m_Limit = limit;
    container->m_Slope = slope;
    container->m_pRed = std::make_unique<short[]>(size);
    container->m_pGreen = std::make_unique<short[]>(size);
    container->m_pBlue = std::make_unique<short[]>(size);
    short* const channels[3] = {container->m_pRed.get(), container->m_pGreen.get(), container->m_pBlue.get()};

    for (unsigned int k = 0; k < half; ++k)
    {
        const double wk = w * k;
        const double window = wk < 3.1416 ? (std::cos(wk) + 1.0) / 2.0 : 0.0;
        for (int c = 0; c < 3; ++c)
        {
            // A channel without a positive limit keeps the zeros from make_unique, and the
            // division by its limit is avoided.
            if (limits[c] <= 0.0)
                continue;
            // The curve starts with the given slope, bends towards the limit and is faded out by
            // the window. With limit 100, slope 1 and w = 0.0025, k = 100 gives 0.984 × 100 ×
            // 0.762, stored as 75.
            const double v = window * limits[c] * std::tanh(k * slopes[c] / limits[c]);
            channels[c][k] = static_cast<short>(std::min(std::trunc(v + 0.5), 32767.0));
        }
    }
    const unsigned int mask = size - 1;
    for (short* entries : channels)
    {
        // Negative inputs wrap to the upper half, making the curve odd: with 512 entries, input −3
        // reads index 509, which holds minus entry 3. The middle index has no positive partner and
        // copies its neighbour.
        for (unsigned int k = 1; k < half; ++k)
            entries[(size - k) & mask] = static_cast<short>(-entries[k]);
        entries[half] = entries[half + 1];
    }

    container->m_pLUT = std::make_unique<FCLUT>(channels[0], channels[1], channels[2], size);
    // The vector holds pointers to containers, so its growth does not move tables already handed
    // out.
    m_TanhLUTs.push_back(std::move(container));
    return m_TanhLUTs.back()->m_pLUT.get();
}

std::size_t FGlobalLUTsClass::CountTanhLUTs()
{
    std::lock_guard<std::mutex> lock(m_TanhMutex);
    return m_TanhLUTs.size();
}

namespace FPixelProc2
{
const FLUTTemplate<short>* GetCubeRootLUT()
{
    return FGlobalLUTsClass::Instance().GetCubeRootLUT();
}

const FLUTTemplate<short>* GetCubeExpLUT()
{
    return FGlobalLUTsClass::Instance().GetCubeExpLUT();
}

const FCLUT* GetTanhLUT(const FColorFloat& cfLimit, const FColorFloat& cfSlope)
{
    return FGlobalLUTsClass::Instance().GetTanhLUT(cfLimit, cfSlope);
}
} // namespace FPixelProc2
