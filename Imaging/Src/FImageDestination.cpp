/*
 * Writes one RGB picture to a JPEG or TIFF file in one of five RGB output spaces, together with
 * that space's ICC profile. The setters and AddImage or AddPixmap record what is wanted; rendering
 * and file work wait until Finalize. Finalize opens the line writer, hands it dimensions,
 * properties and profile in that order, then lets WriteRows send the pixels. These come from one
 * of three sources: a converted pixmap, an image's stored pixels when they already fit the output,
 * or strips rendered through FFilterContext. Failures end as a false return with the reason in
 * m_Error.
 */
#include "FImageDestination.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <future>

#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "FTiffLineWriter.h"
#include "ICCProfiles.h"

namespace
{
// The largest side rendered: the writers' fields hold no more.
constexpr double kMaxSide = 65500.0;
// The rendered rows kept at once, per strip (two strips: one written, one
// rendered): at most this many bytes and rows.
constexpr std::size_t kStripBytes = std::size_t{8} << 20;
constexpr int kStripRows = 256;

// Thrown by WriteRows when a strip cannot be rendered, so that the loop ends through the same path
// as a writer's failure.
FEXCEPTION_CLASS(FExceptionImageDestination, FException, "Image destination exception");

// These are the spaces ProfileOf has bytes for. Keep both lists in step: a space accepted here but
// absent there would be written with an empty profile.
bool IsOutputSpace(FColorSpace space)
{
    switch (space)
    {
    case kColorSpaceSRGB:
    case kColorSpaceAppleRGB:
    case kColorSpaceAdobeRGB:
    case kColorSpaceColorMatchRGB:
    case kColorSpaceROMMRGB:
        return true;
    default:
        return false;
    }
}

// Copies a profile array of any length into a vector, so ProfileOf can return all of them, or
// nothing, as one type.
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& profile)
{
    return std::vector<std::uint8_t>(profile.begin(), profile.end());
}

// 16 bits to 8, rounded: v·255/65535.
inline std::uint8_t To8(std::uint16_t v)
{
    // Adding 32767, half the divisor, rounds to nearest: 128 gives 65407 / 65535 = 0, and 129
    // gives 65662 / 65535 = 1. The largest product, 65535 * 255, still fits 32 bits. A value made
    // by widening, v * 257, comes back as v.
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
}
} // namespace

FImageDestination::FImageDestination(std::u16string url, Type type) : m_URL(std::move(url)), m_Type(type)
{
}

FImageDestination::~FImageDestination() = default;

void FImageDestination::SetProperties(const FPropList* properties)
{
    // Passing null drops the properties set before.
    m_pProperties.reset(properties != nullptr ? properties->CreateClone() : nullptr);
}

bool FImageDestination::SetColorSpace(FColorSpace space)
{
    if (!IsOutputSpace(space))
        return false;
    m_Space = space;
    return true;
}

void FImageDestination::SetLossyQuality(double quality)
{
    // NaN is tested first because std::clamp would pass it through: its comparisons with NaN are
    // all false.
    m_dQuality = std::isnan(quality) ? 1.0 : std::clamp(quality, 0.0, 1.0);
}

// Finalize reads the depth for TIFF only; JPEG rows are 24 bits whatever is set here.
bool FImageDestination::SetDepth(int bits)
{
    if (bits != 8 && bits != 16)
        return false;
    m_iDepth = bits;
    return true;
}

// Accepts 0 to 8, where 0 means that Finalize writes no orientation at all.
bool FImageDestination::SetOrientation(int orientation)
{
    if (orientation < 0 || orientation > 8)
        return false;
    m_iOrientation = orientation;
    return true;
}

std::shared_ptr<const FImagingColorSpace> FImageDestination::OutputSpace() const
{
    return FImagingColorSpace::Builtin(m_Space);
}

// Maps 0..1 to the library's 1..100: 0.856 becomes 86, and 0.004 rounds to 0 and is raised to 1.
// NaN has to be caught before lround, which has no defined result for it.
int FImageDestination::LibraryQuality(double quality)
{
    if (std::isnan(quality))
        return 100;
    return std::clamp(static_cast<int>(std::lround(100.0 * quality)), 1, 100);
}

std::vector<std::uint8_t> FImageDestination::ProfileOf(FColorSpace space)
{
    switch (space)
    {
    case kColorSpaceSRGB: return Bytes(ICCProfile_sRGB);
    case kColorSpaceAppleRGB: return Bytes(ICCProfile_AppleRGB);
    case kColorSpaceAdobeRGB: return Bytes(ICCProfile_AdobeRGB);
    case kColorSpaceColorMatchRGB: return Bytes(ICCProfile_ColorMatchRGB);
    case kColorSpaceROMMRGB: return Bytes(ICCProfile_ROMMRGB);
    default: return {};
    }
}

// Returns false so that a caller can record the reason and leave in one statement.
bool FImageDestination::Fail(const std::string& why)
{
    m_Error = why;
    return false;
}

// Keeps a reference to the image and renders nothing yet. A refused image leaves the picture added
// before in place; an accepted one replaces it, whether that was an image or a pixmap.
bool FImageDestination::AddImage(std::shared_ptr<const FFilterImage> image, bool sixteenBit, unsigned int bands)
{
    if (!image)
        return Fail("FImageDestination: no image");
    const FRectF& extent = image->Extent();
    // A fractional extent loses its part pixel: a width of 100.7 gives 100 columns.
    const double width = std::trunc(extent.width);
    const double height = std::trunc(extent.height);
    // The condition is written as a negated whole so that a NaN side, which fails each comparison,
    // is refused too. The upper bound also keeps infinite sides away from the casts to int below.
    if (!(width >= 1.0 && height >= 1.0 && width <= kMaxSide && height <= kMaxSide))
        return Fail("FImageDestination: the image has no size that can be written");
    m_iWidth = static_cast<int>(width);
    m_iHeight = static_cast<int>(height);
    m_bSixteen = sixteenBit;
    m_uiBands = std::max(1u, bands);
    m_Pixels.clear();
    m_pImage = std::move(image);
    return true;
}

// Unlike AddImage, this converts the pixels at once, into the layout WriteRendered reads, so the
// pixmap is not needed after the call. The members change only when the conversion is done, so a
// refused pixmap leaves the earlier picture in place.
bool FImageDestination::AddPixmap(const FPixmap& pixmap)
{
    const FPixmap::Type type = pixmap.GetPixelType();
    if (type != FPixelClass24RGB::Type() && type != FPixelClass48RGB::Type())
        return Fail("FImageDestination: rows of 24 or 48-bit RGB only");
    const int w = pixmap.GetCols();
    const int h = pixmap.GetRows();
    if (w < 1 || h < 1)
        return Fail("FImageDestination: the image has no size that can be written");
    const bool sixteen = type == FPixelClass48RGB::Type();
    // Kept as the rendered layouts: ARGB8 or RGB16.
    const std::size_t pixelBytes = sixteen ? 6 : 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * pixelBytes);
    for (int y = 0; y < h; ++y)
    {
        const auto* src = static_cast<const std::uint8_t*>(pixmap.GetRow(y));
        std::uint8_t* dst = pixels.data() + static_cast<std::size_t>(y) * w * pixelBytes;
        if (sixteen)
            std::memcpy(dst, src, static_cast<std::size_t>(w) * 6);
        else
            for (int x = 0; x < w; ++x, src += 3, dst += 4)
            {
                // Alpha comes first and is opaque, as in a rendered ARGB8 strip; WriteRendered
                // then skips it.
                dst[0] = 255;
                dst[1] = src[0];
                dst[2] = src[1];
                dst[3] = src[2];
            }
    }
    m_iWidth = w;
    m_iHeight = h;
    m_bSixteen = sixteen;
    m_Pixels = std::move(pixels);
    m_pImage.reset();
    return true;
}

// Turns rows of the rendered layout (RGB16 at 6 bytes a pixel, or ARGB8 at 4) into the writer's 24
// or 48-bit RGB. The two depths are independent, which gives the four cases below. The caller owns
// the scratch row, so it is allocated once and reused from strip to strip.
void FImageDestination::WriteRendered(FImageLineWriter& writer, FPixmap::Type stored, const std::uint8_t* in,
                                      int rows, std::vector<std::uint8_t>& row) const
{
    const bool out16 = stored == FPixelClass48RGB::Type();
    row.resize(static_cast<std::size_t>(m_iWidth) * (out16 ? 6 : 3));
    const std::size_t inRowBytes = static_cast<std::size_t>(m_iWidth) * (m_bSixteen ? 6 : 4);
    for (int y = 0; y < rows; ++y, in += inRowBytes)
    {
        if (m_bSixteen && out16)
        {
            writer.WriteLine(const_cast<std::uint8_t*>(in), stored);
            continue;
        }
        if (m_bSixteen)
        {
            const auto* v = reinterpret_cast<const std::uint16_t*>(in);
            // The output is 8-bit here, so row.size() is also the number of 16-bit components to
            // read, three per pixel.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = To8(v[i]);
        }
        else if (out16)
        {
            auto* v = reinterpret_cast<std::uint16_t*>(row.data());
            for (int x = 0; x < m_iWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    v[x * 3 + c] = static_cast<std::uint16_t>(in[x * 4 + 1 + c] * 257u);
        }
        else
        {
            // The rendering is opaque: premultiplied ARGB is RGB.
            for (int x = 0; x < m_iWidth; ++x)
            {
                row[x * 3] = in[x * 4 + 1];
                row[x * 3 + 1] = in[x * 4 + 2];
                row[x * 3 + 2] = in[x * 4 + 3];
            }
        }
        writer.WriteLine(row.data(), stored);
    }
}

// Returns the image's own pixels if they can go to the writer without rendering, otherwise null.
// They must have three channels, exactly the output's size, an extent starting at the origin and
// the output's colour space. The pointer belongs to the image, so it is good only while m_pImage
// is held.
const FFilterImage::Pixels* FImageDestination::IdentityPixels() const
{
    if (!m_pImage || !m_pImage->ColorSpace())
        return nullptr;
    const FFilterImage::Pixels* pixels = m_pImage->StoredPixels();
    if (pixels == nullptr || pixels->channels != 3 || pixels->columns != m_iWidth || pixels->rows != m_iHeight ||
        !pixels->data)
        return nullptr;
    const FRectF& extent = m_pImage->Extent();
    if (extent.x != 0.0 || extent.y != 0.0)
        return nullptr;
    const std::size_t pixelBytes = pixels->depth == FFilterImage::Depth::k16 ? 6 : 3;
    // The last row needs only its pixels, not its padding. With 10 columns of 8-bit RGB, 3 rows
    // and rowBytes of 32, the buffer must hold 2 * 32 + 30 = 94 bytes.
    if (pixels->rowBytes < pixelBytes * static_cast<std::size_t>(m_iWidth) ||
        pixels->data->size() < pixels->rowBytes * static_cast<std::size_t>(m_iHeight - 1) +
                                    pixelBytes * static_cast<std::size_t>(m_iWidth))
        return nullptr;
    return m_pImage->ColorSpace()->SameAs(*OutputSpace()) ? pixels : nullptr;
}

// Makes the same test as WriteRows, so a caller can learn beforehand whether rendering will be
// skipped.
bool FImageDestination::WritesStoredPixels() const
{
    return m_bIdentityAllowed && IdentityPixels() != nullptr;
}

void FImageDestination::WriteStored(FImageLineWriter& writer, FPixmap::Type stored,
                                    const FFilterImage::Pixels& pixels) const
{
    // What the rendering would give, component by component: a transform
    // between a space and itself keeps every 8- and 16-bit value, widens 8
    // bits by 257 and narrows 16 bits as To8 does; the rows then reach the
    // writer as WriteRendered passes them on.
    const bool out16 = stored == FPixelClass48RGB::Type();
    // Size, row length and buffer length were checked by IdentityPixels, so the loops below read
    // without further bounds checks. Call this only with pixels it returned.
    const bool source16 = pixels.depth == FFilterImage::Depth::k16;
    const std::size_t components = static_cast<std::size_t>(m_iWidth) * 3;
    std::vector<std::uint8_t> row(components * (out16 ? 2 : 1));
    // libjpeg reads the scanlines it is given and never changes them; the
    // TIFF writer may swap the bytes of a row in place, so it gets a copy.
    const bool passStoredRows = m_Type == Type::kJPEG && !source16 && !out16;
    for (int y = 0; y < m_iHeight; ++y)
    {
        const std::uint8_t* in = pixels.Row(y);
        if (passStoredRows)
        {
            writer.WriteLine(const_cast<std::uint8_t*>(in), stored);
            continue;
        }
        // 16-bit rows are copied unchanged only if the rendering would have been 16-bit as well.
        // With m_bSixteen false they fall to the next branch, which loses the low bits just as an
        // 8-bit rendering would: 1000 becomes 4, then 1028.
        if (source16 == out16 && (source16 == m_bSixteen || !source16))
        {
            // 8 to 8 bits (also through a 16-bit rendering), 16 to 16 bits.
            std::memcpy(row.data(), in, row.size());
        }
        else if (out16)
        {
            auto* out = reinterpret_cast<std::uint16_t*>(row.data());
            if (source16)
            {
                // 16 bits narrowed by an 8-bit rendering, widened again.
                const auto* v = reinterpret_cast<const std::uint16_t*>(in);
                for (std::size_t i = 0; i < components; ++i)
                    out[i] = static_cast<std::uint16_t>(To8(v[i]) * 257u);
            }
            else
                for (std::size_t i = 0; i < components; ++i)
                    out[i] = static_cast<std::uint16_t>(in[i] * 257u);
        }
        else
        {
            const auto* v = reinterpret_cast<const std::uint16_t*>(in);
            for (std::size_t i = 0; i < components; ++i)
                row[i] = To8(v[i]);
        }
        writer.WriteLine(row.data(), stored);
    }
}

// Tries the sources from cheapest to dearest: pixmap rows, stored pixels, then rendering. Throws
// when a strip fails, so it must run inside Finalize's try block.
void FImageDestination::WriteRows(FImageLineWriter& writer, FPixmap::Type stored)
{
    std::vector<std::uint8_t> row;
    if (!m_pImage)
    {
        WriteRendered(writer, stored, m_Pixels.data(), m_iHeight, row);
        return;
    }
    // Stored pixels already in the output space need no rendering.
    if (const FFilterImage::Pixels* pixels = m_bIdentityAllowed ? IdentityPixels() : nullptr)
    {
        WriteStored(writer, stored, *pixels);
        return;
    }
    // Strips of rows rendered on the bands, the next while this one is written.
    const FFilterContext context(OutputSpace(), m_uiBands);
    const FFilterContext::Format format =
        m_bSixteen ? FFilterContext::Format::kRGB16 : FFilterContext::Format::kARGB8;
    const std::size_t rowBytes = static_cast<std::size_t>(m_iWidth) * FFilterContext::BytesPerPixel(format);
    // As many rows as fit kStripBytes, but no more than kStripRows or the image's height. At 6000
    // columns of 6 bytes a row takes 36000 bytes, so 8388608 / 36000 gives 233 rows; at 4 bytes it
    // would be 349, held at 256. The outer max keeps at least one row, without which the loop
    // below would not advance.
    const int stripRows =
        std::max(1, std::min({m_iHeight, kStripRows, static_cast<int>(std::min<std::size_t>(kStripBytes / rowBytes, kStripRows))}));
    const FRectF& extent = m_pImage->Extent();
    // The image's y axis points up while the file starts with the top row, so regions are counted
    // down from here. For y 0 and 600 rows in strips of 256, the regions start at y 344, 88 and 0,
    // the last one 88 rows high.
    const double top = extent.y + static_cast<double>(m_iHeight);
    // Runs on another thread for all strips but the first. It writes only to the strip it is given
    // and reads the rest by reference, so those locals must outlive the call.
    auto render = [&](int first, std::vector<std::uint8_t>& strip) {
        const int rows = std::min(stripRows, m_iHeight - first);
        strip.resize(rowBytes * static_cast<std::size_t>(rows));
        const FRectF region{extent.x, top - first - rows, static_cast<double>(m_iWidth), static_cast<double>(rows)};
        return context.Render(*m_pImage, region, format, strip.data(), rowBytes);
    };
    // The first strip is rendered before the loop; after that, one buffer is written out while the
    // other is filled, and the two swap roles.
    std::vector<std::uint8_t> strips[2];
    if (!render(0, strips[0]))
        throw FExceptionImageDestination("FImageDestination: the image cannot be rendered");
    int current = 0;
    for (int first = 0; first < m_iHeight; first += stripRows)
    {
        const int next = first + stripRows;
        std::future<bool> ahead;
        // No task is started for the last strip, which leaves the future invalid; the valid()
        // tests below rely on that.
        if (next < m_iHeight)
            ahead = std::async(std::launch::async, render, next, std::ref(strips[1 - current]));
        try
        {
            WriteRendered(writer, stored, strips[current].data(), std::min(stripRows, m_iHeight - first), row);
        }
        catch (...)
        {
            // The task still fills the other strip and uses the context; both would be destroyed
            // under it if the exception left first.
            if (ahead.valid())
                ahead.wait();
            throw;
        }
        // get() waits for the next strip, and also rethrows here what the rendering threw on its
        // own thread.
        if (ahead.valid() && !ahead.get())
            throw FExceptionImageDestination("FImageDestination: the image cannot be rendered");
        current = 1 - current;
    }
}

// Does the whole write and reports by its return value, since the handlers below catch what the
// writers and the rendering throw. The writer lives inside the try block, so it is destroyed
// before a handler runs.
bool FImageDestination::Finalize()
{
    if (m_Pixels.empty() && !m_pImage)
        return Fail("FImageDestination: no image was added");
    // Declared outside the try block so that the bytes outlive the writer that is given a pointer
    // to them.
    const std::vector<std::uint8_t> profile = ProfileOf(m_Space);
    FPropList properties(nullptr, "ImageProps");
    if (m_pProperties)
        properties.CopyPropPairs(m_pProperties.get());
    // Set after the caller's properties are copied in, so that the recorded space is the one the
    // pixels are written in.
    properties.SetIntPropValue(FUnicodeStr("rpColorSpace"), static_cast<unsigned int>(m_Space));
    const unsigned short* url = reinterpret_cast<const unsigned short*>(m_URL.c_str());
    try
    {
        if (m_Type == Type::kJPEG)
        {
            // For JPEG the orientation travels as a property, so it has to be set before
            // WriteProperties; the TIFF branch uses a writer call of its own instead.
            if (m_iOrientation != 0)
                properties.SetIntPropValue(FUnicodeStr("rpOrientation"), static_cast<unsigned int>(m_iOrientation));
            FJPEGLineWriter writer(url, FJPEGLibraryQuality{LibraryQuality(m_dQuality)}, true);
            writer.SetDimensions(m_iWidth, m_iHeight, FPixelClass24RGB::Type());
            writer.WriteProperties(&properties);
            writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
            WriteRows(writer, FPixelClass24RGB::Type());
            writer.Finish();
        }
        else
        {
            // The stored depth comes from SetDepth, not from the depth of the picture; WriteRows
            // converts between the two.
            const FPixmap::Type stored = m_iDepth == 16 ? FPixelClass48RGB::Type() : FPixelClass24RGB::Type();
            FTiffLineWriter writer(url, false);
            writer.SetDimensions(m_iWidth, m_iHeight, stored);
            writer.WriteProperties(&properties);
            writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
            if (m_iOrientation != 0)
                writer.WriteOrientation(m_iOrientation);
            WriteRows(writer, stored);
            writer.Finish();
        }
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        // Handlers are tried in order, and this one stands first because it alone keeps the errno
        // for the caller.
        m_iWriteErrno = e.GetErrno();
        return Fail(std::string("FImageDestination: ") + e.What() + " (" + e.Why() + ")");
    }
    catch (const FException& e)
    {
        return Fail(std::string("FImageDestination: ") + e.What() + " (" + e.Why() + ")");
    }
    catch (const std::exception& e)
    {
        return Fail(std::string("FImageDestination: ") + e.what());
    }
    catch (...)
    {
        return Fail("FImageDestination: the file could not be written");
    }
    // Clears the reason a previous failed call may have left.
    m_Error.clear();
    return true;
}
