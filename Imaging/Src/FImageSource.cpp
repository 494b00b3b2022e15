#include "FImageSource.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Exif.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FJPEGImageReader.h"
#include "FPixmap.h"
#include "FPlatformOrientation.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "ImageProcLimits.h"

namespace imagesource
{
// Markers looked at before the image data for the EXIF block and the
// profile's chunks.
constexpr int kMaxLeadingMarkers = 1024;
constexpr unsigned int kExifIfdTag = 34665;
constexpr unsigned int kColorSpaceTag = 40961;
constexpr unsigned int kShortType = 3;
constexpr unsigned int kLongType = 4;
// "ICC_PROFILE" and its terminator, then the chunk's number and count.
constexpr char kIccName[] = "ICC_PROFILE";
constexpr std::size_t kIccHeader = sizeof(kIccName) + 2;

const unsigned short* U16(const std::u16string& text)
{
    return reinterpret_cast<const unsigned short*>(text.c_str());
}

struct FileCloser
{
    void operator()(FIFile* file) const
    {
        if (file != nullptr)
            file->Close();
    }
};
using FileHandle = std::unique_ptr<FIFile, FileCloser>;

bool SizeAllowed(int columns, int rows)
{
    return columns > 0 && rows > 0 && IsImageSideAllowed(static_cast<std::uint64_t>(columns)) &&
           IsImageSideAllowed(static_cast<std::uint64_t>(rows)) &&
           std::uint64_t(columns) * std::uint64_t(rows) <= FImageSource::kMaxPixels;
}

// Looks for one SHORT entry of `tag` in the IFD at `ifd` of the block;
// 0 when the directory or the entry is broken or absent.
unsigned int ShortInIfd(const std::uint8_t* block, std::size_t length, std::uint64_t ifd, bool bigEndian,
                        unsigned int tag, unsigned int* longValue = nullptr)
{
    if (ifd < 8 || ifd + 2 > length)
        return 0;
    const unsigned int entries = Get16u(block + ifd, bigEndian);
    for (unsigned int i = 0; i < entries; ++i)
    {
        const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
        if (at + 12 > length)
            return 0;
        const std::uint8_t* entry = block + at;
        if (Get16u(entry, bigEndian) != tag)
            continue;
        const unsigned int type = Get16u(entry + 2, bigEndian);
        if (Get32u(entry + 4, bigEndian) < 1)
            return 0;
        if (longValue != nullptr)
        {
            // An offset: LONG (or a SHORT, which some writers use).
            if (type == kLongType)
                *longValue = Get32u(entry + 8, bigEndian);
            else if (type == kShortType)
                *longValue = Get16u(entry + 8, bigEndian);
            else
                return 0;
            return 1;
        }
        return type == kShortType ? Get16u(entry + 8, bigEndian) : 0;
    }
    return 0;
}

// The EXIF colour space of an EXIF block that starts at its TIFF header:
// field 40961 of the directory that IFD0's field 34665 points at.
int ExifColorSpace(const std::vector<std::uint8_t>& block)
{
    if (block.size() < 8)
        return 0;
    bool bigEndian;
    if (block[0] == 'I' && block[1] == 'I')
        bigEndian = false;
    else if (block[0] == 'M' && block[1] == 'M')
        bigEndian = true;
    else
        return 0;
    if (Get16u(block.data() + 2, bigEndian) != 42)
        return 0;
    const std::uint64_t ifd0 = Get32u(block.data() + 4, bigEndian);
    unsigned int exifIfd = 0;
    if (!ShortInIfd(block.data(), block.size(), ifd0, bigEndian, kExifIfdTag, &exifIfd))
        return 0;
    // A directory pointing at itself finds nothing new.
    if (exifIfd == ifd0)
        return 0;
    return static_cast<int>(ShortInIfd(block.data(), block.size(), exifIfd, bigEndian, kColorSpaceTag));
}

// The pieces of a JPEG file's leading markers this class reads itself.
struct JpegMarkers
{
    std::vector<std::uint8_t> exifBlock;
    std::vector<std::uint8_t> profile;
};

// Joins the profile's chunks: numbers 1 to n, each once, all naming the same
// count n; anything else gives no profile.
std::vector<std::uint8_t> JoinProfile(const std::map<int, std::vector<std::uint8_t>>& chunks, int count)
{
    if (count < 1 || static_cast<int>(chunks.size()) != count)
        return {};
    std::vector<std::uint8_t> profile;
    for (int n = 1; n <= count; ++n)
    {
        const auto found = chunks.find(n);
        if (found == chunks.end())
            return {};
        profile.insert(profile.end(), found->second.begin(), found->second.end());
    }
    return profile;
}

// Walks the markers after the start of image up to the image data.
void ReadJpegMarkers(FIFile& file, JpegMarkers& out)
{
    std::map<int, std::vector<std::uint8_t>> chunks;
    int chunkCount = -1;
    bool chunksBroken = false;
    bool haveExif = false;
    file.Seek(2);
    for (int markers = 0; markers < kMaxLeadingMarkers; ++markers)
    {
        std::uint8_t byte = 0, code = 0;
        if (file.ReadUpTo(&byte, 1) != 1 || byte != 0xFF || file.ReadUpTo(&code, 1) != 1)
            break;
        while (code == 0xFF) // fill bytes
            if (file.ReadUpTo(&code, 1) != 1)
                break;
        if (code == 0xDA || code == 0xD9) // the image data or the end
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) // markers without a length
            continue;
        std::uint8_t two[2];
        if (file.ReadUpTo(two, 2) != 2)
            break;
        const std::uint32_t length = (std::uint32_t{two[0]} << 8) | two[1];
        if (length < 2)
            break;
        const std::uint32_t payloadLength = length - 2;
        const bool wanted = (code == 0xE1 && !haveExif && payloadLength >= 6 + 8) ||
                            (code == 0xE2 && payloadLength >= kIccHeader);
        if (!wanted)
        {
            file.Seek(file.Tell() + payloadLength);
            continue;
        }
        std::vector<std::uint8_t> payload(payloadLength);
        if (file.ReadUpTo(payload.data(), payloadLength) != payloadLength)
            break;
        if (code == 0xE1)
        {
            const bool named =
                (std::memcmp(payload.data(), "Exif", 4) == 0 || std::memcmp(payload.data(), "Jfif", 4) == 0) &&
                payload[4] == 0 && payload[5] == 0;
            if (named)
            {
                out.exifBlock.assign(payload.begin() + 6, payload.end());
                haveExif = true;
            }
            continue;
        }
        if (std::memcmp(payload.data(), kIccName, sizeof(kIccName)) != 0)
            continue;
        const int number = payload[sizeof(kIccName)];
        const int count = payload[sizeof(kIccName) + 1];
        if (number < 1 || number > count || (chunkCount >= 0 && count != chunkCount) || chunks.count(number))
        {
            chunksBroken = true;
            continue;
        }
        chunkCount = count;
        chunks[number].assign(payload.begin() + kIccHeader, payload.end());
    }
    if (!chunksBroken)
        out.profile = JoinProfile(chunks, chunkCount);
}

// libtiff over a file-space handle, read only. The handle belongs to the
// caller; libtiff never sees an exception.
namespace tiffio
{
FIFile* Handle(thandle_t client)
{
    return static_cast<FIFile*>(client);
}

tmsize_t Read(thandle_t client, void* buffer, tmsize_t size)
{
    try
    {
        if (size <= 0)
            return 0;
        return static_cast<tmsize_t>(Handle(client)->ReadUpTo(buffer, static_cast<std::uint64_t>(size)));
    }
    catch (...)
    {
        return -1;
    }
}

tmsize_t Write(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t Seek(thandle_t client, toff_t offset, int origin)
{
    try
    {
        FIFile* file = Handle(client);
        std::uint64_t base = 0;
        if (origin == SEEK_CUR)
            base = file->Tell();
        else if (origin == SEEK_END)
            base = file->GetFileSize();
        const std::uint64_t position = base + offset;
        // Reading never goes past the end of the file.
        if (position > file->GetFileSize())
            return static_cast<toff_t>(-1);
        file->Seek(position);
        return position;
    }
    catch (...)
    {
        return static_cast<toff_t>(-1);
    }
}

int Close(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t client)
{
    try
    {
        return Handle(client)->GetFileSize();
    }
    catch (...)
    {
        return 0;
    }
}

int Map(thandle_t, void**, toff_t*)
{
    return 0;
}

void Unmap(thandle_t, void*, toff_t)
{
}
}

struct TiffFacts
{
    std::vector<std::uint8_t> profile;
    int exifColorSpace = 0;
    int orientation = 0;
    int compression = 0;
    std::string software;
};

// The profile, orientation and EXIF colour space of the first directory.
TiffFacts ReadTiffFacts(FIFile& file)
{
    TiffFacts facts;
    file.Seek(0);
    TIFF* tif = TIFFClientOpen("FImageSource", "rm", &file, tiffio::Read, tiffio::Write, tiffio::Seek, tiffio::Close,
                               tiffio::Size, tiffio::Map, tiffio::Unmap);
    if (tif == nullptr)
        return facts;
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data != nullptr && count > 0)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        facts.profile.assign(bytes, bytes + count);
    }
    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        facts.orientation = orientation;
    std::uint16_t compression = 0;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression))
        facts.compression = compression;
    const char* software = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software != nullptr)
        facts.software = software;
    toff_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && exifOffset != 0 && TIFFReadEXIFDirectory(tif, exifOffset))
    {
        std::uint16_t space = 0;
        if (TIFFGetField(tif, EXIFTAG_COLORSPACE, &space))
            facts.exifColorSpace = space;
    }
    TIFFClose(tif);
    return facts;
}

// The decoded pixels of a photograph are large (72 MB for 24 million
// pixels), and fresh memory of that size costs a page fault for every page
// on each opening, which takes longer than the decoding. The buffer of the
// image released last is kept, one at a time, for the next decode of the
// same size; a decode of another size frees it.
class BufferRecycler
{
public:
    static std::shared_ptr<std::vector<std::uint8_t>> Take(std::size_t bytes)
    {
        BufferRecycler& self = Shared();
        std::unique_ptr<std::vector<std::uint8_t>> buffer;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            if (self.m_spare && self.m_spare->size() == bytes)
                buffer = std::move(self.m_spare);
            self.m_spare.reset();
        }
        if (!buffer)
            buffer = std::make_unique<std::vector<std::uint8_t>>(bytes);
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

// Widens grey rows to RGB in place (from the end, so nothing is overwritten
// before it is read).
template <typename T>
void GreyToRGB(std::vector<std::uint8_t>& bytes, std::size_t pixels)
{
    T* values = reinterpret_cast<T*>(bytes.data());
    for (std::size_t i = pixels; i-- > 0;)
    {
        const T v = values[i];
        values[i * 3] = v;
        values[i * 3 + 1] = v;
        values[i * 3 + 2] = v;
    }
}
}

FImageSource::~FImageSource() = default;

std::unique_ptr<FImageSource> FImageSource::Create(const std::u16string& url)
{
    std::unique_ptr<FImageSource> source(new FImageSource());
    source->m_URL = url;
    Properties& props = source->m_Properties;
    try
    {
        imagesource::FileHandle file(FFileSpace::CreateFileHandle(imagesource::U16(url), FIFile::kOpenRead));
        if (!file)
            return nullptr;
        std::uint8_t head[4] = {};
        if (file->ReadUpTo(head, 4) != 4)
            return nullptr;
        auto list = std::make_shared<FPropList>(nullptr, "ImageSource");
        if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
            (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))
        {
            props.kind = Kind::TIFF;
            imagesource::TiffFacts facts = imagesource::ReadTiffFacts(*file);
            file.reset();
            FTiffImageReader reader(imagesource::U16(url));
            int columns = 0, rows = 0;
            FPixmap::Type type = 0;
            reader.GetDimensions(columns, rows, type);
            if (type == 0 || !imagesource::SizeAllowed(columns, rows))
                return nullptr;
            props.depth = (type == FPixelClass48RGB::Type() || type == FPixelClass16Mono::Type()) ? 16 : 8;
            props.storedComponents = (type == FPixelClass8Mono::Type() || type == FPixelClass16Mono::Type()) ? 1 : 3;
            props.pixelWidth = columns;
            props.pixelHeight = rows;
            props.profile = std::move(facts.profile);
            props.exifColorSpace = facts.exifColorSpace;
            props.orientation = facts.orientation;
            props.tiff.present = true;
            props.tiff.orientation = facts.orientation;
            props.tiff.compression = facts.compression;
            props.tiff.software = std::move(facts.software);
            reader.ReadProperties(list.get());
        }
        else if (head[0] == 0xFF && head[1] == 0xD8)
        {
            props.kind = Kind::JPEG;
            imagesource::JpegMarkers markers;
            imagesource::ReadJpegMarkers(*file, markers);
            file.reset();
            auto reader = std::make_unique<FJPEGImageReader>(imagesource::U16(url));
            int columns = 0, rows = 0;
            FPixmap::Type type = 0;
            reader->GetDimensions(columns, rows, type);
            if ((type != FPixelClass24RGB::Type() && type != FPixelClass8Mono::Type()) || !imagesource::SizeAllowed(columns, rows))
                return nullptr;
            props.depth = 8;
            props.storedComponents = type == FPixelClass8Mono::Type() ? 1 : 3;
            props.pixelWidth = columns;
            props.pixelHeight = rows;
            props.profile = std::move(markers.profile);
            props.exifColorSpace = imagesource::ExifColorSpace(markers.exifBlock);
            props.orientation = FPlatformOrientation::FromExifBlock(markers.exifBlock.data(), markers.exifBlock.size());
            reader->ReadEXIFData(list.get());
            reader->ReadProperties(list.get());
            if (!markers.exifBlock.empty())
            {
                props.tiff.present = true;
                props.tiff.orientation = props.orientation;
                bool found = false;
                const FUnicodeStr& software =
                    list->GetStrPropValue(FUnicodeStr("rpSoftware"), FUnicodeStr(), &found);
                if (found)
                    props.tiff.software = software.GetASCIIString();
            }
            source->m_pJPEGReader = std::move(reader);
        }
        else
            return nullptr;
        props.readerProperties = std::move(list);
    }
    catch (...)
    {
        // Unreadable, broken or unsupported files give no source.
        return nullptr;
    }
    return source;
}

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
        return m_Properties.kind == Kind::JPEG ? priDecodeJPEG() : priDecodeTIFF();
    }
    catch (...)
    {
        return nullptr;
    }
}

std::shared_ptr<const FFilterImage> FImageSource::priDecodeJPEG()
{
    // The reader decodes once; a second image needs a new one.
    std::unique_ptr<FJPEGImageReader> reader = std::move(m_pJPEGReader);
    if (!reader)
        reader = std::make_unique<FJPEGImageReader>(imagesource::U16(m_URL));
    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    reader->GetDimensions(columns, rows, type);
    // The file may have changed since it was opened.
    if (columns != m_Properties.pixelWidth || rows != m_Properties.pixelHeight || !imagesource::SizeAllowed(columns, rows))
        return nullptr;
    const std::size_t pixels = std::size_t(columns) * std::size_t(rows);
    auto bytes = imagesource::BufferRecycler::Take(pixels * 3);
    if (type == FPixelClass24RGB::Type())
    {
        FPixmapTemplate<FPixelClass24RGB> pixmap(bytes->data(), columns, rows, columns * 3);
        reader->ReadImage(pixmap);
    }
    else if (type == FPixelClass8Mono::Type())
    {
        FPixmapTemplate<FPixelClass8Mono> pixmap(bytes->data(), columns, rows, columns);
        reader->ReadImage(pixmap);
        imagesource::GreyToRGB<std::uint8_t>(*bytes, pixels);
    }
    else
        return nullptr;
    return FFilterImage::FromShared(columns, rows, 3, FFilterImage::Depth::k8, std::move(bytes), ColorSpace());
}

std::shared_ptr<const FFilterImage> FImageSource::priDecodeTIFF()
{
    FTiffImageReader reader(imagesource::U16(m_URL));
    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(columns, rows, type);
    if (type == 0 || columns != m_Properties.pixelWidth || rows != m_Properties.pixelHeight ||
        !imagesource::SizeAllowed(columns, rows))
        return nullptr;
    const std::size_t pixels = std::size_t(columns) * std::size_t(rows);
    if (m_Properties.depth == 16)
    {
        auto bytes = imagesource::BufferRecycler::Take(pixels * 6);
        FPixmapTemplate<FPixelClass48RGB> pixmap(bytes->data(), columns, rows, columns * 6);
        reader.ReadImage(pixmap);
        return FFilterImage::FromShared(columns, rows, 3, FFilterImage::Depth::k16, std::move(bytes), ColorSpace());
    }
    auto bytes = imagesource::BufferRecycler::Take(pixels * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(bytes->data(), columns, rows, columns * 3);
    reader.ReadImage(pixmap);
    return FFilterImage::FromShared(columns, rows, 3, FFilterImage::Depth::k8, std::move(bytes), ColorSpace());
}

std::shared_ptr<const FFilterImage> FImageSource::WithColorSpace(const std::shared_ptr<const FFilterImage>& image,
                                                                 std::shared_ptr<const FImagingColorSpace> space)
{
    if (!image || !space)
        return nullptr;
    const FFilterImage::Pixels* stored = image->StoredPixels();
    if (stored == nullptr || !stored->data)
        return nullptr;
    const std::size_t componentBytes = stored->depth == FFilterImage::Depth::k16 ? 2 : 1;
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
