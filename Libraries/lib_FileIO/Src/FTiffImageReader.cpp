/*
 * Opens a TIFF by URL and gives out its pixel rows, descriptive tags and EXIF data, one directory
 * at a time. Everything known about the current directory sits in one FTiffImageReaderImpl, which
 * OnNewDirectory fills again after each change of directory; that also puts the downscale factor
 * back to 1, so a factor has to be set after the directory is chosen. A row request is first
 * checked against that state, then either read straight into the caller's memory or taken through
 * the impl's row buffer, reduced there and converted. The tag and property methods skip the pixel
 * checks, so they also work on a directory whose pixels are refused.
 */
#include "FTiffImageReader.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "Exif.h"
#include "FBrenikTag.h"
#include "FException.h"
#include "FExceptionTIFF.h"
#include "FHasProperties.h"
#include "FPropList.h"
#include "FString.h"
#include "FTiffImageReaderImpl.h"
#include "TiffPixelRows.h"
#include "TiffTagKeys.h"
#include "tif_FFileSpace.h"

namespace
{
// The highest number of jammed texts taken from a record.
constexpr int kMaxExtraTexts = 4096;

bool IsGrey(FPixmap::Type stored)
{
    return stored == FPixelClass8Mono::Type() || stored == FPixelClass16Mono::Type();
}

// Every stored type the reader knows: grey and colour alike.
bool IsReducible(FPixmap::Type stored)
{
    return IsGrey(stored) || stored == FPixelClass24RGB::Type() || stored == FPixelClass30RGBL::Type() ||
           stored == FPixelClass48RGB::Type();
}

// Whether rows of the stored type convert into `type`: grey rows into every
// class, colour rows into the colour classes.
bool Converts(FPixmap::Type stored, FPixmap::Type type)
{
    // The range test relies on the order of the Type() values: whatever lies between 8Mono and
    // 32Mono is accepted as a grey destination.
    if (IsGrey(stored))
        return (type >= FPixelClass8Mono::Type() && type <= FPixelClass32Mono::Type()) || TiffIsColorType(type);
    return IsReducible(stored) && TiffIsColorType(type);
}

// Before any read: a directory whose plainly stored pixels the file does
// not hold, or whose pixels have more samples than the reader converts, is
// refused as unreadable; tiles are read through libtiff's RGBA interface,
// and a tiled directory it cannot take is refused.
void RefuseUnreadable(const FTiffImageReaderImpl& impl)
{
    // This test has to come first. OnNewDirectory leaves m_bRGBARoad false for an unreadable
    // directory, so a damaged tiled one would otherwise be reported as merely unsupported.
    if (impl.m_pUnreadable != nullptr)
        throw FExceptionFileRead(impl.m_pUnreadable);
    if (impl.m_bTiled && !impl.m_bRGBARoad)
        throw FExceptionUnknownPixelType("Tiff tiled images are not supported");
}
} // namespace

FTiffImageReader::FTiffImageReader(const unsigned short* url) : m_pImpl(new FTiffImageReaderImpl(url))
{
    // The destructor does not run when a constructor throws, so both failure paths delete the impl
    // themselves. Each builds its exception before the delete, because name is obtained from a
    // member of the impl.
    TIFFOpenFailure failure;
    m_pImpl->m_pTiff = TIFFOpenURL(url, "r", &failure);
    if (m_pImpl->m_pTiff == nullptr)
    {
        const char* name = m_pImpl->m_strURL.GetASCIIString();
        // A file that is there but that libtiff cannot take is damaged or
        // no TIFF at all; "not found" would send the user looking for it.
        if (failure.fileNotOpened)
        {
            const FExceptionFileNotFound notFound(FString("TiffImageReader: Cannot open file '%s'", name));
            delete m_pImpl;
            throw notFound;
        }
        const FExceptionFileRead damaged(FString("TiffImageReader: File '%s' is damaged or not a TIFF file: %s", name,
                                                 failure.reason.c_str()));
        delete m_pImpl;
        throw damaged;
    }
    m_pImpl->OnNewDirectory();
}

FTiffImageReader::~FTiffImageReader()
{
    // The impl's destructor closes the TIFF handle.
    delete m_pImpl;
}

void FTiffImageReader::SetDirectory(int index)
{
    // The range is tested before the cast, so that a large index cannot wrap round to another
    // directory where tdir_t is 16 bits wide (65536 would become 0).
    if (index < 0 || index > 0xFFFF || TIFFSetDirectory(m_pImpl->m_pTiff, static_cast<tdir_t>(index)) == 0)
    {
        // libtiff may have left a partly read directory current; take
        // whatever it holds so that the reader stays consistent.
        m_pImpl->OnNewDirectory();
        throw FExceptionEOF("");
    }
    m_pImpl->OnNewDirectory();
}

// Gives the size after downscaling, with the remainder dropped: 1001 columns at scale 4 are
// reported as 250. The type is that of the rows before conversion, which is 24RGB when they come
// through libtiff's RGBA interface and 0 when the layout is not one the reader knows.
void FTiffImageReader::GetDimensions(int& cols, int& rows, FPixmap::Type& type)
{
    RefuseUnreadable(*m_pImpl);
    cols = m_pImpl->m_iReportedWidth;
    rows = m_pImpl->m_iReportedHeight;
    type = m_pImpl->m_iStoredType;
}

void FTiffImageReader::SetDownscaleFactor(eDownscaleFactor f)
{
    // The value is an exponent, not a divisor: 2 gives a scale of 1 << 2 = 4. The impl takes
    // values outside 0 to 4 as 0, which is full size.
    m_pImpl->SetDownscaleFactor(static_cast<int>(f));
}

// Here row counts reported rows, and dest must have room for m_iReportedWidth pixels of the
// requested type.
void FTiffImageReader::ReadImageLine(int row, void* dest, FPixmap::Type type)
{
    FTiffImageReaderImpl& impl = *m_pImpl;
    const FPixmap::Type stored = impl.m_iStoredType;
    RefuseUnreadable(impl);
    if (impl.m_iPlanarConfig != PLANARCONFIG_CONTIG && !impl.m_bRGBARoad)
        throw FExceptionUnknownPixelType("Tiff planar config is not contiguous");
    if (impl.m_iScale > 1 && !IsReducible(stored))
        throw FExceptionUnknownPixelType("TiffReader:Scaling: Unknown source pixel type");
    if (!Converts(stored, type))
        throw FExceptionUnknownPixelType(IsReducible(stored) ? "Unknown dest pixel type"
                                                             : "TiffReader: Unknown destination pixel type");
    // Widened before multiplying, since row is not yet checked and the message below prints the
    // product. Once row is below m_iReportedHeight the product is below m_iHeight, so the later
    // casts to int lose nothing.
    const long long storedRow = static_cast<long long>(row) * impl.m_iScale;
    if (row < 0 || row >= impl.m_iReportedHeight)
        throw FExceptionFileRead(FString("TIFFReadScanline failed at row %lld", storedRow));

    // Only a row whose bytes are exactly the destination's may skip the buffer: ReadScanline
    // writes a whole file row, and m_bPacked guarantees that it is no longer than the pixels asked
    // for.
    if (type == stored && impl.m_iScale == 1 && impl.m_bPacked)
    {
        impl.ReadScanline(static_cast<int>(storedRow), dest);
        return;
    }
    // One stored row stands for the whole group: at scale 4, row 10 comes from stored row 40, and
    // rows 41 to 43 add nothing to it.
    impl.ReadStoredRow(static_cast<int>(storedRow));
    void* pixels = impl.m_RowBuffer.get();
    // Reduction works in place and must precede the conversion, which counts m_iReportedWidth
    // pixels from the start of the buffer.
    if (impl.m_iScale > 1)
        TiffReduceRow(stored, pixels, impl.m_iReportedWidth, impl.m_iScale);
    if (IsGrey(stored))
        TiffConvertGreyRow(stored, pixels, type, dest, impl.m_iReportedWidth);
    else
        TiffConvertColorRow(stored, pixels, type, dest, impl.m_iReportedWidth);
}

void FTiffImageReader::ReadImage(FPixmap& image)
{
    const FTiffImageReaderImpl& impl = *m_pImpl;
    RefuseUnreadable(impl);
    if (image.GetCols() < impl.m_iReportedWidth || image.GetRows() < impl.m_iReportedHeight)
        throw FExceptionPixmapTooSmall("");
    // Going upwards matters for compressed files: ReadScanline continues from the row it last
    // read, while a step back decodes the strip again from its start. A larger pixmap is accepted,
    // and only the reported rows are requested.
    for (int row = 0; row < impl.m_iReportedHeight; ++row)
        ReadImageLine(row, image.GetRow(row), image.GetPixelType());
}

void FTiffImageReader::ReadTags(FHasProperties& tags)
{
    FTiffImageReaderImpl& impl = *m_pImpl;
    TIFF* tif = impl.m_pTiff;
    // These are the downscaled sizes, whereas ReadProperties gives the full ones.
    tags.AddProperty("Rows", static_cast<double>(impl.m_iReportedHeight));
    tags.AddProperty("Columns", static_cast<double>(impl.m_iReportedWidth));
    tags.AddProperty("Filename", impl.m_strURL.GetASCIIString());

    for (const TiffDescriptiveField& field : kTiffDescriptiveFields)
    {
        // TIFFGetField is variadic and stores through the pointer according to the tag's own type,
        // so the variable must match it. A field added to the table that is neither text nor
        // handled here needs its own branch.
        if (field.tag == TIFFTAG_RESOLUTIONUNIT)
        {
            std::uint16_t unit = 0;
            if (TIFFGetField(tif, field.tag, &unit))
                tags.AddProperty(field.readKey, static_cast<double>(unit));
        }
        else if (field.tag == TIFFTAG_XRESOLUTION || field.tag == TIFFTAG_YRESOLUTION)
        {
            float resolution = 0;
            if (TIFFGetField(tif, field.tag, &resolution))
                tags.AddProperty(field.readKey, static_cast<double>(resolution));
        }
        else
        {
            const char* text = nullptr;
            if (TIFFGetField(tif, field.tag, &text) && text != nullptr)
                tags.AddProperty(field.readKey, text);
        }
    }

    FBrenikTag record;
    bool haveRecord = false;
    std::uint32_t words = 0;
    const void* data = nullptr;
    // The count is in 4-byte words, and the limit keeps the byte size within the int that
    // SetBuffer is given.
    if (TIFFGetExtraField(tif, kTiffTagBrenik, &words, &data) && data != nullptr && words <= INT_MAX / 4)
    {
        // The record is read from a copy: reading may unscramble in place.
        const auto* bytes = static_cast<const char*>(data);
        std::vector<char> copy(bytes, bytes + static_cast<std::size_t>(words) * 4);
        haveRecord = record.SetBuffer(copy.data(), static_cast<int>(copy.size()));
    }
    if (!haveRecord)
    {
        // Works on the "Description" property already in tags, not on the file, so it has to
        // follow the loop above.
        impl.ParseDescription(tags);
        return;
    }

    for (const TiffRecordKey& entry : kTiffRecordKeys)
    {
        int integer = 0;
        double number = 0;
        FString text;
        // The first type that GetTag accepts decides, in the order text, integer, number; an entry
        // that none of them fits adds no property.
        if (record.GetTag(entry.signature, text))
            tags.AddProperty(entry.key, static_cast<const char*>(text));
        else if (record.GetTag(entry.signature, integer))
            tags.AddProperty(entry.key, static_cast<double>(integer));
        else if (record.GetTag(entry.signature, number))
            tags.AddProperty(entry.key, number);
    }

    int count = 0;
    FString jammed;
    if (record.GetTag(kTiffExtraCountSignature, count) && count >= 1 &&
        record.GetTag(kTiffExtraTextSignature, jammed))
    {
        // The count comes from the file and sizes the vector, so it is capped before anything is
        // allocated.
        count = std::min(count, kMaxExtraTexts);
        std::vector<FString> pieces(static_cast<std::size_t>(count));
        const int found = FBrenikTag::StringUnJam(jammed, pieces.data(), count);
        // Pieces alternate between key and value. With 5 found, pairs 0-1 and 2-3 are added and
        // the unpaired piece 4 is dropped.
        for (int i = 0; i + 1 < found; i += 2)
            tags.AddProperty(pieces[i], pieces[i + 1]);
    }
}

void FTiffImageReader::ReadProperties(FPropList* props)
{
    FTiffImageReaderImpl& impl = *m_pImpl;
    TIFF* tif = impl.m_pTiff;
    if (props == nullptr)
        return;

    std::uint64_t offset = 0;
    // The reference is to the impl's cached copy, which OnNewDirectory clears.
    const std::vector<unsigned char>& exif = impl.ExifDirectory(offset);
    // Field 34665 leads to the EXIF directory itself.
    if (!exif.empty())
        ProcessExifDirAt(exif.data(), offset, static_cast<unsigned int>(exif.size()), TIFFIsBigEndian(tif) != 0,
                         props, true);

    props->AddPropPair("ROWS", FString("%d", impl.m_iHeight));
    props->AddPropPair("COLS", FString("%d", impl.m_iWidth));
    static const struct
    {
        unsigned int tag;
        const char* key;
    } kTextFields[] = {{TIFFTAG_MAKE, "CAMMANUF"}, {TIFFTAG_MODEL, "CAMMODEL"}, {TIFFTAG_SOFTWARE, "rpSoftware"}};
    for (const auto& field : kTextFields)
    {
        const char* text = nullptr;
        if (TIFFGetField(tif, field.tag, &text) && text != nullptr)
            props->AddPropPair(field.key, text);
    }
    const char* dateTime = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DATETIME, &dateTime) && dateTime != nullptr)
    {
        const std::uint32_t seconds = Exif2time_t(dateTime);
        // A result of 0 is taken as no time at all and leaves the property unset.
        if (seconds != 0)
            props->SetIntPropValue(FUnicodeStr("EXIF_DATETIME"), seconds);
    }
}

// Returns 1 to 8 as stored, or 0 when the field is missing or out of range, so a value of 9 also
// gives 0.
int FTiffImageReader::GetOrientation()
{
    std::uint16_t orientation = 0;
    if (TIFFGetField(m_pImpl->m_pTiff, TIFFTAG_ORIENTATION, &orientation) && orientation >= ORIENTATION_TOPLEFT &&
        orientation <= ORIENTATION_LEFTBOT)
        return orientation;
    return 0;
}

std::vector<std::uint8_t> FTiffImageReader::GetICCProfile()
{
    // CMYK pixels are given converted: the file's profile describes the inks.
    if (m_pImpl->m_bCMYK)
        return {};
    std::uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(m_pImpl->m_pTiff, TIFFTAG_ICCPROFILE, &count, &data) || data == nullptr || count == 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied because the bytes belong to libtiff and do not outlast a change of directory.
    return std::vector<std::uint8_t>(bytes, bytes + count);
}

int FTiffImageReader::GetExifColorSpace()
{
    std::uint64_t offset = 0;
    const std::vector<unsigned char>& exif = m_pImpl->ExifDirectory(offset);
    return exif.empty() ? 0 : GetExifDirColorSpace(exif.data(), exif.size(), TIFFIsBigEndian(m_pImpl->m_pTiff) != 0);
}

int FTiffImageReader::GetCompression()
{
    std::uint16_t compression = 0;
    return TIFFGetField(m_pImpl->m_pTiff, TIFFTAG_COMPRESSION, &compression) ? compression : 0;
}

int FTiffImageReader::GetSamplesPerPixel()
{
    // Counts extra samples too: RGB with alpha gives 4, although its rows are delivered with three
    // channels.
    return m_pImpl->m_iSamplesPerPixel;
}

// Tests only that the field is present; ExifDirectory may still come back empty when its bytes
// cannot be read.
bool FTiffImageReader::HasExifDirectory()
{
    std::uint64_t exif = 0;
    return TIFFGetField(m_pImpl->m_pTiff, TIFFTAG_EXIFIFD, &exif) != 0;
}

bool FTiffImageReader::GivesStoredRows()
{
    // True says only that the RGBA interface is not in use; a directory that RefuseUnreadable
    // rejects gives true as well.
    return !m_pImpl->m_bRGBARoad;
}

// True when every directory after the first is marked as a reduced image. With several directories
// the call ends on directory 0 at scale 1, so a caller must choose its directory and factor again.
bool FTiffImageReader::HoldsOnePicture()
{
    TIFF* tif = m_pImpl->m_pTiff;
    const tdir_t directories = TIFFNumberOfDirectories(tif);
    bool one = true;
    for (tdir_t d = 1; one && d < directories; ++d)
    {
        std::uint32_t kind = 0;
        // A directory that fails to load or has no subfile type counts as another picture. The
        // kind is a set of bits: 5 passes because bit 0 is set, 2 does not.
        one = TIFFSetDirectory(tif, d) && TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) &&
              (kind & FILETYPE_REDUCEDIMAGE) != 0;
    }
    if (directories > 1)
    {
        const bool back = TIFFSetDirectory(tif, 0) != 0;
        // Runs before the throw, so that the impl matches whatever directory libtiff was left on.
        m_pImpl->OnNewDirectory();
        if (!back)
            throw FExceptionEOF("");
    }
    return one;
}
