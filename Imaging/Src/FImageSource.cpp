/*
 * Opens a JPEG or TIFF file through FPictureReader and delivers its pixels as an FFilterImage.
 * Create reads the file's facts and properties, refuses sizes beyond the limits and keeps the
 * reader; CreateImage uses that reader again to decode at full size. The decoded bytes lie in a
 * buffer from BufferRecycler, which the image shares and which returns to the recycler when its
 * last owner lets go. Create and CreateImage answer failures with null instead of an exception.
 */
#include "FImageSource.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "FPictureReader.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "ImageProcLimits.h"

namespace imagesource
{
// The result points into the string, so the string must stay alive and unchanged while it is used.
const unsigned short* U16(const std::u16string& text)
{
    return reinterpret_cast<const unsigned short*>(text.c_str());
}

// The signs are tested first, because a negative side would turn into a huge number when cast. The
// product is taken in 64 bits: 50000 * 50000 is 2500000000, more than an int holds.
bool SizeAllowed(int columns, int rows)
{
    return columns > 0 && rows > 0 && IsImageSideAllowed(static_cast<std::uint64_t>(columns)) &&
           IsImageSideAllowed(static_cast<std::uint64_t>(rows)) &&
           std::uint64_t(columns) * std::uint64_t(rows) <= FImageSource::kMaxPixels;
}

// The decoded pixels of a photograph are large (72 MB for 24 million
// pixels), and fresh memory of that size costs a page fault for every page
// on each opening, which takes longer than the decoding. The buffer of the
// image released last is kept, one at a time, for the next decode of the
// same size; a decode of another size frees it.
class BufferRecycler
{
public:
    // Hands out a buffer of exactly the asked size. A reused one still holds the pixels of the
    // image before it, only a new one is zeroed, so the caller must fill all of it.
    static std::shared_ptr<std::vector<std::uint8_t>> Take(std::size_t bytes)
    {
        BufferRecycler& self = Shared();
        std::unique_ptr<std::vector<std::uint8_t>> buffer;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            if (self.m_spare && self.m_spare->size() == bytes)
                buffer = std::move(self.m_spare);
            // Does nothing if the spare was just taken. Otherwise it frees a spare of the wrong
            // size before the new buffer is allocated, so the two do not take up memory together.
            self.m_spare.reset();
        }
        if (!buffer)
            buffer = std::make_unique<std::vector<std::uint8_t>>(bytes);
        // The deleter puts the buffer back as the spare instead of freeing it; a spare already
        // there is freed by the assignment. It runs wherever the last reference is dropped,
        // possibly on another thread, hence the lock.
        return std::shared_ptr<std::vector<std::uint8_t>>(buffer.release(), [](std::vector<std::uint8_t>* released) {
            std::unique_ptr<std::vector<std::uint8_t>> kept(released);
            BufferRecycler& shared = Shared();
            std::lock_guard<std::mutex> lock(shared.m_mutex);
            shared.m_spare = std::move(kept);
        });
    }

private:
    // Never destroyed: images may be released during the program's exit.
    static BufferRecycler& Shared()
    {
        static BufferRecycler* recycler = new BufferRecycler();
        return *recycler;
    }

    std::mutex m_mutex;
    std::unique_ptr<std::vector<std::uint8_t>> m_spare;
};

}

FImageSource::~FImageSource() = default;

// Reads everything but the pixels. The source is returned only when all steps succeeded, so a
// caller does not see half-filled properties.
std::unique_ptr<FImageSource> FImageSource::Create(const std::u16string& url)
{
    std::unique_ptr<FImageSource> source(new FImageSource());
    source->m_URL = url;
    Properties& props = source->m_Properties;
    try
    {
        auto reader = std::make_unique<FPictureReader>(imagesource::U16(url));
        const FPictureReader::Facts& facts = reader->GetFacts();
        // Checked before the properties are read, and long before CreateImage allocates a buffer
        // from these numbers.
        if (!imagesource::SizeAllowed(facts.width, facts.height))
            return nullptr;
        // Whatever the reader accepts and does not call TIFF is recorded as JPEG.
        props.kind = facts.format == FPictureReader::Format::TIFF ? Kind::TIFF : Kind::JPEG;
        props.pixelWidth = facts.width;
        props.pixelHeight = facts.height;
        props.depth = facts.depth;
        props.storedComponents = facts.storedComponents;
        props.exifColorSpace = facts.exifColorSpace;
        props.orientation = facts.orientation;
        props.profile = facts.profile;
        auto list = std::make_shared<FPropList>(nullptr, "ImageSource");
        reader->ReadProperties(list.get());
        if (facts.hasTiffFields)
        {
            props.tiff.present = true;
            props.tiff.orientation = facts.orientation;
            props.tiff.compression = facts.compression;
            bool found = false;
            const FUnicodeStr& software = list->GetStrPropValue(FUnicodeStr("rpSoftware"), FUnicodeStr(), &found);
            // An absent property leaves tiff.software as it was.
            if (found)
                props.tiff.software = software.GetASCIIString();
        }
        props.readerProperties = std::move(list);
        // Kept so that CreateImage need not open and parse the file a second time.
        source->m_pReader = std::move(reader);
    }
    catch (...)
    {
        // Unreadable, broken or unsupported files give no source.
        return nullptr;
    }
    return source;
}

// Uses the embedded profile if FromICC accepts it, which means it can be read and describes RGB
// data. Without one, or with one that is refused, sRGB is assumed.
std::shared_ptr<const FImagingColorSpace> FImageSource::ColorSpace() const
{
    if (!m_Properties.profile.empty())
        if (auto space = FImagingColorSpace::FromICC(m_Properties.profile.data(), m_Properties.profile.size()))
            return space;
    return FImagingColorSpace::SRGB();
}

std::shared_ptr<const FFilterImage> FImageSource::CreateImage()
{
    try
    {
        if (!m_pReader)
            m_pReader = std::make_unique<FPictureReader>(imagesource::U16(m_URL));
        FPictureReader& reader = *m_pReader;
        // Comes before GetDimensions, whose answer must match the full size recorded by Create.
        reader.SetReduction(0);
        int columns = 0, rows = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(columns, rows, type);
        // The file may have changed since it was opened.
        if (columns != m_Properties.pixelWidth || rows != m_Properties.pixelHeight ||
            !imagesource::SizeAllowed(columns, rows))
            return nullptr;
        const std::size_t pixels = std::size_t(columns) * std::size_t(rows);
        if (m_Properties.depth == 16)
        {
            auto bytes = imagesource::BufferRecycler::Take(pixels * 6);
            // The pixmap is laid over the buffer, so ReadImage decodes straight into it. The row
            // length is exactly columns * 6, without padding, because FromShared is given no row
            // length and the layout must be the tight one.
            FPixmapTemplate<FPixelClass48RGB> pixmap(bytes->data(), columns, rows, columns * 6);
            reader.ReadImage(pixmap);
            return FFilterImage::FromShared(columns, rows, 3, FFilterImage::Depth::k16, std::move(bytes), ColorSpace());
        }
        auto bytes = imagesource::BufferRecycler::Take(pixels * 3);
        FPixmapTemplate<FPixelClass24RGB> pixmap(bytes->data(), columns, rows, columns * 3);
        reader.ReadImage(pixmap);
        return FFilterImage::FromShared(columns, rows, 3, FFilterImage::Depth::k8, std::move(bytes), ColorSpace());
    }
    catch (...)
    {
        return nullptr;
    }
}

// Gives the same pixels another colour space; no value is converted, only its meaning changes.
// Works only for images that hold stored pixels and returns null for the rest.
std::shared_ptr<const FFilterImage> FImageSource::WithColorSpace(const std::shared_ptr<const FFilterImage>& image,
                                                                 std::shared_ptr<const FImagingColorSpace> space)
{
    if (!image || !space)
        return nullptr;
    const FFilterImage::Pixels* stored = image->StoredPixels();
    if (stored == nullptr || !stored->data)
        return nullptr;
    const std::size_t componentBytes = stored->depth == FFilterImage::Depth::k16 ? 2 : 1;
    // Only tightly packed rows can share the buffer, since FromShared takes no row length: 10
    // columns of three 8-bit channels must take exactly 30 bytes. Padded rows go through the calls
    // below, which are told rowBytes.
    if (stored->rowBytes == std::size_t(stored->columns) * stored->channels * componentBytes)
        return FFilterImage::FromShared(stored->columns, stored->rows, stored->channels, stored->depth, stored->data,
                                        std::move(space));
    if (stored->depth == FFilterImage::Depth::k16)
        return FFilterImage::FromPixels16(stored->columns, stored->rows, stored->channels,
                                          reinterpret_cast<const std::uint16_t*>(stored->data->data()),
                                          stored->rowBytes, std::move(space));
    return FFilterImage::FromPixels8(stored->columns, stored->rows, stored->channels, stored->data->data(),
                                     stored->rowBytes, std::move(space));
}
