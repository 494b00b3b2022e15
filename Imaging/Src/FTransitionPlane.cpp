/*
 * Turns stored 8-bit sRGB pictures into planes of four-byte pixels, colour multiplied by alpha,
 * and caches the latest so that repeated requests for an image share one plane. Requests enter
 * through Of, which searches the cache under a mutex and converts the image on a miss. Callers
 * then take pixel spans or rows of 16-bit luminance from the plane. Opaque four-channel pictures
 * are not copied: their plane shares the image's bytes.
 */
#include "FTransitionPlane.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "FSRGBTransfer.h"

namespace
{
// The planes of the images asked for last: a show's source, target, mask,
// back side and shading, and the next slide.
constexpr std::size_t kTransitionPlaneCacheSize = 8;

// The weak reference lets the image go while its entry remains; the plane, with any bytes it
// shares, is held until a later Of call drops the entry.
struct TransitionPlaneCacheEntry
{
    std::weak_ptr<const FFilterImage> image;
    const FFilterImage* address = nullptr;
    // Null for an image that cannot become a plane, so the refusal is remembered too.
    std::shared_ptr<const FTransitionPlane> plane;
};

std::mutex& TransitionPlaneCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Ordered from the latest used to the oldest; touched only with TransitionPlaneCacheMutex held.
std::vector<TransitionPlaneCacheEntry>& TransitionPlaneCache()
{
    static std::vector<TransitionPlaneCacheEntry> cache;
    return cache;
}

std::shared_ptr<const FTransitionPlane> MakeTransitionPlane(const FFilterImage& image)
{
    const FFilterImage::Pixels* pixels = image.StoredPixels();
    if (pixels == nullptr || pixels->depth != FFilterImage::Depth::k8 || !pixels->data || pixels->columns <= 0 ||
        pixels->rows <= 0 || (pixels->channels != 3 && pixels->channels != 4))
        return nullptr;
    // An image that names no colour space is taken as sRGB.
    if (image.ColorSpace() && image.ColorSpace()->BuiltinSpace() != kColorSpaceSRGB)
        return nullptr;
    const long columns = pixels->columns;
    const long rows = pixels->rows;
    // Three-channel pixels never count as opaque here, since they must be widened to four bytes in
    // a copy anyway.
    bool opaque = pixels->channels == 4;
    for (long y = 0; opaque && y < rows; ++y)
    {
        const std::uint8_t* p = pixels->Row(static_cast<int>(y));
        for (long x = 0; x < columns; ++x)
            if (p[x * 4 + 3] != 255)
            {
                opaque = false;
                break;
            }
    }
    if (opaque)
        return std::make_shared<FTransitionPlane>(pixels->data, columns, rows, pixels->rowBytes);
    auto data = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(columns) * rows * 4);
    for (long y = 0; y < rows; ++y)
    {
        const std::uint8_t* in = pixels->Row(static_cast<int>(y));
        std::uint8_t* out = data->data() + static_cast<std::size_t>(y) * columns * 4;
        for (long x = 0; x < columns; ++x, in += pixels->channels, out += 4)
        {
            const unsigned a = pixels->channels == 4 ? in[3] : 255u;
            // Rounds to the nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return std::make_shared<FTransitionPlane>(std::move(data), columns, rows, static_cast<std::size_t>(columns) * 4);
}
} // namespace

// The data must hold at least one pixel, as its first four bytes are read unconditionally;
// MakeTransitionPlane turns empty pictures away. Padding between rows is not compared.
FTransitionPlane::FTransitionPlane(std::shared_ptr<const std::vector<std::uint8_t>> data, long columns, long rows,
                                   std::size_t rowBytes)
    : m_pData(std::move(data)), m_lColumns(columns), m_lRows(rows), m_uRowBytes(rowBytes)
{
    // Whether every pixel is the first one (stops at the first that differs).
    std::memcpy(m_Uniform, m_pData->data(), 4);
    m_bUniform = true;
    for (long y = 0; m_bUniform && y < m_lRows; ++y)
    {
        const std::uint8_t* p = m_pData->data() + static_cast<std::size_t>(y) * m_uRowBytes;
        for (long x = 0; x < m_lColumns; ++x, p += 4)
            if (std::memcmp(p, m_Uniform, 4) != 0)
            {
                m_bUniform = false;
                break;
            }
    }
}

std::shared_ptr<const FTransitionPlane> FTransitionPlane::Of(const std::shared_ptr<const FFilterImage>& image)
{
    if (!image)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(TransitionPlaneCacheMutex());
        std::vector<TransitionPlaneCacheEntry>& cache = TransitionPlaneCache();
        // Entries of images gone are dropped: another image may take their
        // address.
        cache.erase(std::remove_if(cache.begin(), cache.end(),
                                   [](const TransitionPlaneCacheEntry& e) { return e.image.expired(); }),
                    cache.end());
        for (auto entry = cache.begin(); entry != cache.end(); ++entry)
            if (entry->address == image.get() && entry->image.lock() == image)
            {
                // The latest first.
                std::rotate(cache.begin(), entry, entry + 1);
                return cache.front().plane;
            }
    }
    // Made outside the lock: a large picture takes a while.
    std::shared_ptr<const FTransitionPlane> plane = MakeTransitionPlane(*image);
    // Threads that miss together each insert an entry for the image; later searches stop at the
    // one nearer the front.
    std::lock_guard<std::mutex> lock(TransitionPlaneCacheMutex());
    std::vector<TransitionPlaneCacheEntry>& cache = TransitionPlaneCache();
    cache.insert(cache.begin(), TransitionPlaneCacheEntry{image, image.get(), plane});
    if (cache.size() > kTransitionPlaneCacheSize)
        cache.resize(kTransitionPlaneCacheSize);
    return plane;
}

// `scratch` must hold count * 4 bytes, but is filled only when the span leaves the picture, so
// read through the returned pointer.
const std::uint8_t* FTransitionPlane::Span(long x, long y, int count, std::uint8_t* scratch) const
{
    if (y >= 0 && y < m_lRows && x >= 0 && x + count <= m_lColumns)
        return RowBytes(y) + static_cast<std::size_t>(x) * 4;
    std::memset(scratch, 0, static_cast<std::size_t>(count) * 4);
    if (y < 0 || y >= m_lRows)
        return scratch;
    // With 100 columns, x = -3 and count = 10, first is 0 and end is 7: seven pixels follow three
    // transparent ones.
    const long first = std::max<long>(x, 0);
    const long end = std::min<long>(x + count, m_lColumns);
    if (end > first)
        std::memcpy(scratch + (first - x) * 4, RowBytes(y) + static_cast<std::size_t>(first) * 4,
                    static_cast<std::size_t>(end - first) * 4);
    return scratch;
}

const std::uint16_t* FTransitionPlane::LuminanceRow(long y) const
{
    if (y < 0 || y >= m_lRows)
        return nullptr;
    // The first request fills the table for the whole picture; threads arriving meanwhile wait
    // here until it is complete.
    std::call_once(m_LuminanceOnce, [this] {
        const float* decode = FSRGBTransfer::Decode8();
        m_Luminance.resize(static_cast<std::size_t>(m_lColumns) * static_cast<std::size_t>(m_lRows));
        for (long row = 0; row < m_lRows; ++row)
        {
            const std::uint8_t* p = m_pData->data() + static_cast<std::size_t>(row) * m_uRowBytes;
            std::uint16_t* out = m_Luminance.data() + static_cast<std::size_t>(row) * m_lColumns;
            for (long x = 0; x < m_lColumns; ++x, p += 4)
            {
                const unsigned a = p[3];
                float value = 0.0f;
                // Alpha 0 leaves no colour to recover and would divide by zero, so such pixels
                // count as black.
                if (a != 0)
                {
                    // The colour without its alpha.
                    const auto channel = [a](unsigned c) { return a == 255 ? c : std::min(255u, (c * 255u + a / 2) / a); };
                    // Dividing the alpha out is not exact: 100 at alpha 128 gives (25500 + 64) /
                    // 128 = 199, though 200 may have gone in.
                    value = 0.2126f * decode[channel(p[0])] + 0.7152f * decode[channel(p[1])] +
                            0.0722f * decode[channel(p[2])];
                }
                out[x] = static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
            }
        }
    });
    // The table keeps the order of the stored rows while y runs the other way: of 10 rows, y = 0
    // is stored row 9.
    return m_Luminance.data() + static_cast<std::size_t>(m_lRows - 1 - y) * static_cast<std::size_t>(m_lColumns);
}
