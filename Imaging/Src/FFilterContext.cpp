/*
 * Renders a region of an image into the caller's rows, as 8-bit ARGB or BGRA or 16-bit RGB in the
 * output colour space. Render checks its arguments, picks the cheapest road the image allows and
 * records it in a Job; RenderBand then carries out that Job for one band of rows. The bands share
 * the Job read-only and write separate rows, while readers and scratch buffers belong to each
 * band. The 8-bit formats come out with alpha premultiplied.
 */
#include "FFilterContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DoThreadedPix.h"
#include "FFilterRowImage.h"
#include "FSRGBTransfer.h"

namespace
{
// One render's settings, filled by Render before the bands start and only read afterwards. Its
// pointers are borrowed, so what they point at must last until the bands are done.
struct Job
{
    const FFilterImage* image = nullptr;
    const FFilterImage::Pixels* pixels = nullptr;  // the fast road: stored pixels
    cmsHTRANSFORM transform = nullptr;
    FFilterContext::Format format = FFilterContext::Format::kARGB8;
    bool sourceAlpha = false;  // the transform copies an alpha channel
    long x0 = 0;
    long yTop = 0;  // y-up row of the first output row
    int columns = 0;
    int rows = 0;
    std::uint8_t* out = nullptr;
    std::size_t rowBytes = 0;
    // The number of bands asked for, from which BandIndex works out a band's number.
    unsigned int threads = 1;
    const FFilterContext::RowHook* hook = nullptr;
    // Filter images: rows of moved stored pixels (`pixels` is then their
    // layout), or linear rows encoded into sRGB by table, or linear rows
    // through `transform` from the working space.
    const FFilterRowImage* rowImage = nullptr;
    bool movedRows = false;
    bool encodeSRGB = false;
    // Stored 8-bit sRGB pixels into sRGB: the bytes only change places.
    bool plain8 = false;
};

// Pixels of bytes red, green, blue, alpha (premultiplied) into the format's
// places: the quick road's rows.
void PlaceRGBA8(const std::uint8_t* in, int count, FFilterContext::Format format, std::uint8_t* out)
{
    if (format == FFilterContext::Format::kARGB8)
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t w;
            // Copying through memcpy allows rows of any alignment.
            std::memcpy(&w, in + static_cast<std::size_t>(i) * 4, 4);
            // On a little-endian machine bytes 11 22 33 44 (hex, red first) load as 0x44332211.
            // Rotating by 8 bits gives 0x33221144, stored as 44 11 22 33: alpha first, then red,
            // green, blue.
            w = (w << 8) | (w >> 24);
            std::memcpy(out + static_cast<std::size_t>(i) * 4, &w, 4);
        }
    else
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t w;
            std::memcpy(&w, in + static_cast<std::size_t>(i) * 4, 4);
            // Green and alpha keep their places while red and blue swap: 0x44332211 becomes
            // 0x44112233, stored as 33 22 11 44.
            w = (w & 0xFF00FF00u) | ((w & 0xFFu) << 16) | ((w >> 16) & 0xFFu);
            std::memcpy(out + static_cast<std::size_t>(i) * 4, &w, 4);
        }
}

// Stored 8-bit RGB or RGBA pixels (alpha not premultiplied) into the
// format's places, alpha premultiplied.
void PlaceStored8(const std::uint8_t* in, int channels, int count, FFilterContext::Format format, std::uint8_t* out)
{
    // Any format but kARGB8 is laid out as BGRA here, so kRGB16 must not reach this function;
    // Render sets plain8 for the 8-bit formats alone.
    const int alphaIndex = format == FFilterContext::Format::kARGB8 ? 0 : 3;
    const int r = format == FFilterContext::Format::kARGB8 ? 1 : 2;
    const int g = format == FFilterContext::Format::kARGB8 ? 2 : 1;
    const int b = format == FFilterContext::Format::kARGB8 ? 3 : 0;
    for (int i = 0; i < count; ++i, in += channels, out += 4)
    {
        const unsigned a = channels == 4 ? in[3] : 255u;
        out[alphaIndex] = static_cast<std::uint8_t>(a);
        if (a == 255)
        {
            out[r] = in[0];
            out[g] = in[1];
            out[b] = in[2];
            continue;
        }
        // Adding 127 rounds the quotient to the nearest value: colour 200 at alpha 128 gives 25727
        // / 255 = 100.
        out[r] = static_cast<std::uint8_t>((in[0] * a + 127) / 255);
        out[g] = static_cast<std::uint8_t>((in[1] * a + 127) / 255);
        out[b] = static_cast<std::uint8_t>((in[2] * a + 127) / 255);
    }
}

// Linear premultiplied floats into 8-bit sRGB, alpha premultiplied as the
// transforms' rows are (FinishAlpha).
void EncodeSRGB(const float* rgba, int count, FFilterContext::Format format, std::uint8_t* out)
{
    const std::uint8_t* table = FSRGBTransfer::Encode8();
    const int alphaIndex = format == FFilterContext::Format::kARGB8 ? 0 : 3;
    const int r = format == FFilterContext::Format::kARGB8 ? 1 : 2;
    const int g = format == FFilterContext::Format::kARGB8 ? 2 : 1;
    const int b = format == FFilterContext::Format::kARGB8 ? 3 : 0;
    for (int i = 0; i < count; ++i, rgba += 4, out += 4)
    {
        const float a = rgba[3];
        // Alpha above 1 counts as opaque, and the colour needs no division.
        if (a >= 1.0f)
        {
            out[alphaIndex] = 255;
            out[r] = FSRGBTransfer::EncodeTo8(table, rgba[0]);
            out[g] = FSRGBTransfer::EncodeTo8(table, rgba[1]);
            out[b] = FSRGBTransfer::EncodeTo8(table, rgba[2]);
            continue;
        }
        // Written as a negation so that a NaN alpha also lands here and gives a transparent pixel.
        if (!(a > 0.0f))
        {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        // Here alpha lies between 0 and 1, so the rounded value fits a byte: 0.5 gives 128. A tiny
        // alpha such as 0.001 rounds to 0, and the colours below then become 0 as well.
        const unsigned alpha = static_cast<unsigned>(a * 255.0f + 0.5f);
        const float unpremultiply = 1.0f / a;
        out[alphaIndex] = static_cast<std::uint8_t>(alpha);
        // The curve must see the plain colour, so alpha is divided out first and multiplied in
        // again on the encoded byte.
        out[r] = static_cast<std::uint8_t>((FSRGBTransfer::EncodeTo8(table, rgba[0] * unpremultiply) * alpha + 127) / 255);
        out[g] = static_cast<std::uint8_t>((FSRGBTransfer::EncodeTo8(table, rgba[1] * unpremultiply) * alpha + 127) / 255);
        out[b] = static_cast<std::uint8_t>((FSRGBTransfer::EncodeTo8(table, rgba[2] * unpremultiply) * alpha + 127) / 255);
    }
}

// Linear premultiplied floats as 16-bit RGBA words, alpha not premultiplied.
void Unpremultiplied16(const float* rgba, int count, std::uint16_t* words)
{
    // The comparisons come before the cast, so the float is in range for 16 bits: 0.5 gives 32768,
    // and 1 or more gives 65535.
    const auto word = [](float v) {  // NaN gives 0
        return static_cast<std::uint16_t>(v > 0.0f ? (v < 1.0f ? v * 65535.0f + 0.5f : 65535.0f) : 0.0f);
    };
    for (int i = 0; i < count; ++i, rgba += 4, words += 4)
    {
        const float a = rgba[3];
        // Transparent pixels get colour 0 instead of a division by zero.
        const float unpremultiply = a > 0.0f ? 1.0f / a : 0.0f;
        words[0] = word(rgba[0] * unpremultiply);
        words[1] = word(rgba[1] * unpremultiply);
        words[2] = word(rgba[2] * unpremultiply);
        words[3] = word(a);
    }
}

// Alpha at 255, or premultiplied into the colour when the source has one.
void FinishAlpha(std::uint8_t* row, int count, FFilterContext::Format format, bool sourceAlpha)
{
    // This format has no alpha, and its pixels are 6 bytes wide, so the 4-byte steps below would
    // not fit it.
    if (format == FFilterContext::Format::kRGB16)
        return;
    const int alphaIndex = format == FFilterContext::Format::kARGB8 ? 0 : 3;
    const int colourFirst = format == FFilterContext::Format::kARGB8 ? 1 : 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint8_t* p = row + i * 4;
        if (!sourceAlpha)
        {
            // Without source alpha the transform doesn't supply this byte, so it is set to opaque
            // here.
            p[alphaIndex] = 255;
            continue;
        }
        const unsigned a = p[alphaIndex];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[colourFirst + c] = static_cast<std::uint8_t>((p[colourFirst + c] * a + 127) / 255);
    }
}

// Recovers a band's number from its first row, taking bands as rows / threads rows each with the
// remainder in the last. For 100 rows and 8 threads a band has 12 rows, so first row 84 gives 7,
// and the min keeps rows from 96 on at 7. With no more rows than threads, each row is its own
// band.
unsigned int BandIndex(const Job& job, unsigned int firstRow)
{
    const unsigned int rows = static_cast<unsigned int>(job.rows);
    if (rows <= job.threads)
        return firstRow;
    return std::min(firstRow / (rows / job.threads), job.threads - 1);
}

// Draws the rows of one band, both ends included. Readers are made here, one set per band, because
// they hand out rows from buffers of their own.
void RenderBand(FThreadedPixBand* band)
{
    const Job& job = *static_cast<const Job*>(band->m_pArg1);
    const unsigned int bandIndex = BandIndex(job, band->m_uiFirstRow);
    const std::size_t bpp = FFilterContext::BytesPerPixel(job.format);
    std::vector<float> floats;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> moved;
    std::unique_ptr<FFilterRowImage::Reader> reader;
    std::unique_ptr<FFilterRowImage::Reader8> reader8;
    // The quick road where the image gives 8-bit rows, else the linear one.
    if (job.rowImage != nullptr && !job.movedRows && job.encodeSRGB)
        reader8 = job.rowImage->MakeReader8(job.x0, job.columns);
    // Reached for a row image without 8-bit rows, or when the output isn't 8-bit sRGB.
    if (job.rowImage != nullptr && !job.movedRows && !reader8)
        reader = job.rowImage->MakeReader(job.x0, job.columns);
    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        std::uint8_t* row = job.out + job.rowBytes * r;
        // The row images' roads write every pixel of the row.
        if (!reader && !reader8)
            std::memset(row, 0, bpp * static_cast<std::size_t>(job.columns));
        // Output rows run downwards while image rows run upwards: with yTop = 99, row 0 reads y =
        // 99 and row 1 reads y = 98.
        const long y = job.yTop - static_cast<long>(r);
        if (reader8)
            PlaceRGBA8(reader8->Row(y), job.columns, job.format, row);
        else if (job.movedRows)
        {
            const FFilterImage::Pixels& layout = *job.pixels;
            // Room for one row in the stored layout, at 1 or 2 bytes per channel; later rows reuse
            // it.
            moved.resize(static_cast<std::size_t>(job.columns) * layout.channels *
                         (layout.depth == FFilterImage::Depth::k8 ? 1 : 2));
            job.rowImage->ReadMovedRow(job.x0, y, job.columns, moved.data());
            cmsDoTransform(job.transform, moved.data(), row, static_cast<cmsUInt32Number>(job.columns));
            FinishAlpha(row, job.columns, job.format, job.sourceAlpha);
            // Pixels outside the extent stay transparent also without alpha.
            const FRectF& extent = job.rowImage->Extent();
            // Tested once for the whole row, so the loop over pixels runs just for rows that cross
            // or miss the extent. FinishAlpha has made those outside pixels opaque, hence the
            // clearing.
            const bool inside = y >= extent.y && y < extent.MaxY() && job.x0 >= extent.x &&
                                job.x0 + job.columns <= extent.MaxX();
            if (!inside && job.format != FFilterContext::Format::kRGB16 && !job.sourceAlpha)
                for (int i = 0; i < job.columns; ++i)
                {
                    const double x = static_cast<double>(job.x0 + i);
                    if (x < extent.x || x >= extent.MaxX() || y < extent.y || y >= extent.MaxY())
                        std::memset(row + static_cast<std::size_t>(i) * 4, 0, 4);
                }
        }
        else if (reader)
        {
            const float* linear = reader->Row(y);
            if (job.encodeSRGB)
                EncodeSRGB(linear, job.columns, job.format, row);
            else
            {
                words.resize(static_cast<std::size_t>(job.columns) * 4);
                // The transform needs colour without alpha, so alpha is divided out before it and
                // FinishAlpha multiplies it in again afterwards.
                Unpremultiplied16(linear, job.columns, words.data());
                cmsDoTransform(job.transform, words.data(), row, static_cast<cmsUInt32Number>(job.columns));
                FinishAlpha(row, job.columns, job.format, true);
            }
        }
        else if (job.pixels != nullptr)
        {
            const FFilterImage::Pixels& pixels = *job.pixels;
            // Stored pixels start at (0, 0); rows outside them keep the zeros set above.
            if (y >= 0 && y < pixels.rows)
            {
                // Clips the window to the stored columns. With x0 = −3, 10 columns and an image 5
                // wide, first is 0 and end is 5, and the target starts 3 pixels into the row.
                const long first = std::max<long>(job.x0, 0);
                const long end = std::min<long>(job.x0 + job.columns, pixels.columns);
                if (end > first)
                {
                    const std::size_t sourcePixel =
                        static_cast<std::size_t>(pixels.channels) * (pixels.depth == FFilterImage::Depth::k8 ? 1 : 2);
                    // Stored rows lie top row first, hence the flip: with 10 rows, y = 9 reads
                    // stored row 0.
                    const std::uint8_t* source = pixels.Row(pixels.rows - 1 - static_cast<int>(y)) + first * sourcePixel;
                    std::uint8_t* target = row + (first - job.x0) * bpp;
                    if (job.plain8)
                        PlaceStored8(source, pixels.channels, static_cast<int>(end - first), job.format, target);
                    else
                    {
                        cmsDoTransform(job.transform, source, target, static_cast<cmsUInt32Number>(end - first));
                        FinishAlpha(target, static_cast<int>(end - first), job.format, job.sourceAlpha);
                    }
                }
            }
        }
        else
        {
            floats.resize(static_cast<std::size_t>(job.columns) * 4);
            words.resize(floats.size());
            // The general road, for images with neither stored pixels nor row readers. Its floats
            // go to the transform undivided by alpha, in the image's own colour space, and are
            // clamped because 16-bit words can't hold values outside 0 to 1.
            job.image->ReadRow(job.x0, y, job.columns, floats.data());
            for (std::size_t i = 0; i < floats.size(); ++i)
            {
                const float v = std::clamp(floats[i], 0.0f, 1.0f);
                words[i] = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
            }
            cmsDoTransform(job.transform, words.data(), row, static_cast<cmsUInt32Number>(job.columns));
            FinishAlpha(row, job.columns, job.format, true);
        }
        // Called once the row has its final bytes. Bands may run side by side, so the band index
        // lets a hook keep separate state for each.
        if (job.hook != nullptr && *job.hook)
            (*job.hook)(bandIndex, static_cast<int>(r), row);
    }
}

// The Little CMS format of stored pixels.
cmsUInt32Number StoredFormat(const FFilterImage::Pixels& pixels)
{
    // A depth other than 8 bits is taken as 16, and a channel count other than 4 as RGB.
    if (pixels.depth == FFilterImage::Depth::k8)
        return pixels.channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
    return pixels.channels == 4 ? TYPE_RGBA_16 : TYPE_RGB_16;
}

cmsUInt32Number OutputFormat(FFilterContext::Format format)
{
    switch (format)
    {
    case FFilterContext::Format::kARGB8:
        return TYPE_ARGB_8;
    case FFilterContext::Format::kBGRA8:
        return TYPE_BGRA_8;
    case FFilterContext::Format::kRGB16:
        // Leaves the switch for the shared return, which also gives a result for a value outside
        // the enum.
        break;
    }
    return TYPE_RGB_16;
}
} // namespace

// Asks for at least one band. With kKept a crew is created here and used again by each Render;
// otherwise m_pCrew stays null and Render takes the other call.
FFilterContext::FFilterContext(std::shared_ptr<const FImagingColorSpace> output, unsigned int bands,
                               BandThreads threads)
    : m_pOutput(std::move(output)), m_uiBands(std::max(bands, 1u))
{
    if (threads == BandThreads::kKept)
        m_pCrew = std::make_shared<FPixelProc2::FThreadedPixCrew>();
}

// Uses the same band setting as Render, so a caller can prepare as many per-band states as its
// hook will need.
unsigned int FFilterContext::BandCount(int rows) const
{
    if (rows <= 0)
        return 0;
    return FPixelProc2::CountThreadedPixBands(static_cast<unsigned int>(rows), m_uiBands);
}

// Each refusal comes before the bands start, so a false result means that out was not written.
bool FFilterContext::Render(const FFilterImage& image, const FRectF& region, Format format, void* out,
                            std::size_t rowBytes, const RowHook& hook) const
{
    if (!m_pOutput || !image.ColorSpace() || out == nullptr)
        return false;
    // Each edge is rounded by itself, not the size, so neighbouring regions meet without gap or
    // overlap: 0 to 10.4 and 10.4 to 20 share the edge 10.
    const double left = std::round(region.x);
    const double bottom = std::round(region.y);
    const double right = std::round(region.x + region.width);
    const double top = std::round(region.y + region.height);
    // The negated tests also refuse NaN. The size limits keep columns and rows within int.
    if (!(right - left >= 1.0) || !(top - bottom >= 1.0) || right - left > 1e9 || top - bottom > 1e9 ||
        std::fabs(left) > 1e15 || std::fabs(bottom) > 1e15)
        return false;
    Job job;
    job.image = &image;
    job.format = format;
    job.x0 = static_cast<long>(left);
    job.columns = static_cast<int>(right - left);
    job.rows = static_cast<int>(top - bottom);
    // The top edge itself is exclusive: a region from y = 0 to 100 starts at row 99.
    job.yTop = static_cast<long>(top) - 1;
    job.out = static_cast<std::uint8_t*>(out);
    job.rowBytes = rowBytes;
    job.hook = &hook;
    // Rows may be longer than the pixels need, but not shorter.
    if (rowBytes < BytesPerPixel(format) * static_cast<std::size_t>(job.columns))
        return false;
    const bool outputAlpha = format != Format::kRGB16;
    const FFilterImage::Pixels* pixels = image.StoredPixels();
    const auto* rowImage = dynamic_cast<const FFilterRowImage*>(&image);
    // Sets the order of choice: moved stored pixels first, then row readers, then stored pixels,
    // then ReadRow. A row image is thus not asked for its stored pixels.
    const FFilterImage::Pixels* moved = rowImage != nullptr ? rowImage->MovedLayout() : nullptr;
    if (rowImage != nullptr && moved != nullptr)
    {
        job.rowImage = rowImage;
        job.movedRows = true;
        job.pixels = moved;
        job.sourceAlpha = moved->channels == 4 && outputAlpha;
        job.transform = image.ColorSpace()->TransformTo(*m_pOutput, StoredFormat(*moved), OutputFormat(format),
                                                        job.sourceAlpha);
    }
    else if (rowImage != nullptr)
    {
        job.rowImage = rowImage;
        // The table covers 8-bit sRGB output; for other outputs the transform starts from the row
        // images' working space, not from the image's own colour space.
        job.encodeSRGB = outputAlpha && m_pOutput->BuiltinSpace() == kColorSpaceSRGB;
        // The table road needs no transform.
        if (!job.encodeSRGB)
            job.transform = FFilterRowImage::WorkingSpace()->TransformTo(*m_pOutput, TYPE_RGBA_16,
                                                                         OutputFormat(format), outputAlpha);
    }
    else if (pixels != nullptr)
    {
        job.pixels = pixels;
        job.sourceAlpha = pixels->channels == 4 && outputAlpha;
        // With sRGB on both sides and 8 bits in and out, no colour conversion is needed, so a
        // reordering of bytes replaces the transform.
        job.plain8 = outputAlpha && pixels->depth == FFilterImage::Depth::k8 &&
                     image.ColorSpace()->BuiltinSpace() == kColorSpaceSRGB && m_pOutput->BuiltinSpace() == kColorSpaceSRGB;
        if (!job.plain8)
            job.transform = image.ColorSpace()->TransformTo(*m_pOutput, StoredFormat(*pixels), OutputFormat(format),
                                                            job.sourceAlpha);
    }
    else
    {
        job.sourceAlpha = outputAlpha;
        job.transform = image.ColorSpace()->TransformTo(*m_pOutput, TYPE_RGBA_16, OutputFormat(format), outputAlpha);
    }
    // A null transform is accepted on the two roads that don't use one; on the others it means
    // that none could be had.
    if (job.transform == nullptr && !job.encodeSRGB && !job.plain8)
        return false;
    // Must match the band count passed below, or BandIndex would give wrong numbers.
    job.threads = m_uiBands;
    // The job is a local variable, so both calls have to finish their bands before returning.
    if (m_pCrew)
        m_pCrew->Run(&RenderBand, &job, nullptr, static_cast<unsigned int>(job.rows), nullptr, m_uiBands);
    else
        FPixelProc2::DoThreadedPix(&RenderBand, &job, nullptr, static_cast<unsigned int>(job.rows), nullptr,
                                   m_uiBands);
    return true;
}
