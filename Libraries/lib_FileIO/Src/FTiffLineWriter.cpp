/*
 * Stores pixel rows and their descriptions in a TIFF, directory by directory. SetDimensions fixes
 * a layout from kStoredLayouts and sets its libtiff fields; WriteLine then takes rows from top to
 * bottom and converts those of another pixel type. The handle, the layout and the next row number
 * live in the shared FTiffLineWriterImpl, where a row size of zero means that no layout is set
 * yet. Properties, thumbnail and profile go into the same open directory until NextDirectory or
 * Finish writes it out. Finish has to be called at the end, because the destructor closes the file
 * without reporting errors.
 */
#include "FTiffLineWriter.h"

#include <cmath>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Exif.h"
#include "ExifSupport.h"
#include "FBrenikTag.h"
#include "FException.h"
#include "FExceptionTIFF.h"
#include "FExceptionFileWriteErrno.h"
#include "FHasProperties.h"
#include "FPropList.h"
#include "FPropertyIterator.h"
#include "FTiffLineWriterImpl.h"
#include "TiffPixelRows.h"
#include "TiffTagKeys.h"
#include "tif_FFileSpace.h"

namespace
{
// The fields of one stored layout.
struct StoredLayout
{
    FPixmap::Type type;
    int bitsPerSample;
    int samplesPerPixel;
    // True when a sample beyond the colour channels must be declared through TIFFTAG_EXTRASAMPLES,
    // as for four samples under an RGB photometric.
    bool extraSample;
    int photometric;
    // Must equal bitsPerSample * samplesPerPixel / 8, for example 16 * 3 / 8 = 6, since the row
    // size is computed from it.
    int bytesPerPixel;
};

// A nonzero result of MapToTiffPixmapType needs an entry here, or SetDimensions refuses the type.
constexpr StoredLayout kStoredLayouts[] = {
    {FPixelClass8Mono::Type(), 8, 1, false, PHOTOMETRIC_MINISBLACK, 1},
    {FPixelClass16Mono::Type(), 16, 1, false, PHOTOMETRIC_MINISBLACK, 2},
    {FPixelClass24RGB::Type(), 8, 3, false, PHOTOMETRIC_RGB, 3},
    {FPixelClass30RGBL::Type(), 8, 4, true, PHOTOMETRIC_RGB, 4},
    {FPixelClass48RGB::Type(), 16, 3, false, PHOTOMETRIC_RGB, 6},
};

// The result points into the static table and stays valid; null means that the type cannot be
// stored as it is.
const StoredLayout* FindLayout(FPixmap::Type type)
{
    for (const StoredLayout& layout : kStoredLayouts)
        if (layout.type == type)
            return &layout;
    return nullptr;
}

constexpr const char* kCannotConvert = "TiffLineWriter: Cannot convert source to dest pixel type.";
// A Photoshop image resource block holds at most this many bytes here.
constexpr long long kMaxPhotoshopBlock = 65535;
// 12 bytes of resource header (signature 4, id 2, name 2, size 4) and 28 bytes of thumbnail
// header.
constexpr int kPhotoshopHeaderBytes = 40;

// A number of a tag set as an integer, truncated toward zero and held to the
// range of int (NaN gives 0).
int TruncatedInt(double value)
{
    // NaN compares false with both limits below and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(value))
        return 0;
    // Held before the cast, because converting a double outside int's range is undefined: 3e9
    // gives INT_MAX, while -2.7 passes both tests and gives -2.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// Shifts put the high byte first on any machine, as Photoshop resources need: 0x0409 is stored as
// 04 09.
void PutBE16(unsigned char* at, unsigned value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

void PutBE32(unsigned char* at, unsigned long long value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// An FString holding the text literally.
FString Literal(const char* text)
{
    // Assigned rather than passed to the constructor, which is used with printf formats elsewhere
    // here: a percent sign in a property must stay plain text.
    FString s;
    s = text;
    return s;
}

// The 8-bit copy of a property's text, or `fallback` when it is absent.
FString PropText(const FPropList& props, const char* key, const char* fallback)
{
    return Literal(props.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(fallback)).GetASCIIString());
}
} // namespace

FTiffLineWriter::FTiffLineWriter(const unsigned short* url, bool append) : m_pImpl(new FTiffLineWriterImpl(url))
{
    // Filled in when opening fails; a nonzero writeErrno tells a failed header write from a file
    // that did not open.
    TIFFOpenFailure failure;
    m_pImpl->m_pTiff = TIFFOpenURL(url, append ? "wa" : "w", &failure);
    if (m_pImpl->m_pTiff == nullptr)
    {
        // Copied before the impl that holds the URL is deleted. The impl must be deleted by hand
        // here, as the destructor does not run for an object whose constructor throws.
        const std::string name = m_pImpl->m_strURL.GetASCIIString();
        delete m_pImpl;
        // A header that could not be written is a write failure with its
        // cause (a full disk among them), not a file that did not open.
        if (failure.writeErrno != 0)
            throw FExceptionFileWriteErrno(("TiffLineWriter: while writing the header of " + name).c_str(),
                                           failure.writeErrno);
        throw FExceptionFileOpen(name.c_str());
    }
    m_pImpl->OnNewDirectory();
}

FTiffLineWriter::~FTiffLineWriter()
{
    // The impl's destructor closes a file that is still open and swallows errors, so a failed
    // write shows up only through an earlier Finish.
    delete m_pImpl;
}

FPixmap::Type FTiffLineWriter::MapToTiffPixmapType(FPixmap::Type type)
{
    // By pixel type 0 to 17; 0 where no stored layout takes the type.
    static constexpr FPixmap::Type kStoredFor[] = {0, 1, 3, 3, 0, 3, 7, 7, 8, 8, 15, 0, 0, 0, 0, 15, 0, 0};
    // The bounds are tested before the table is indexed. Type 6 maps to 7 and type 10 to 15,
    // whereas 4, -1 and 18 all give 0 and throw.
    const FPixmap::Type stored = type >= 0 && type < static_cast<int>(std::size(kStoredFor)) ? kStoredFor[type] : 0;
    if (stored == 0)
        throw FExceptionUnknownPixelType("MapToTiffPixmapType()");
    return stored;
}

// Must precede the rows of each directory, and WriteProperties too, which passes the size recorded
// here on to the EXIF data. Type must be a stored type, as MapToTiffPixmapType returns it.
void FTiffLineWriter::SetDimensions(int cols, int rows, FPixmap::Type type)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    const StoredLayout* layout = FindLayout(type);
    if (layout == nullptr)
        throw FExceptionUnknownPixelType("TiffLineWriter: while setting dimensions");
    TIFF* tif = impl.Open();
    // Sizes that no row buffer can hold are refused like a field libtiff
    // refuses.
    if (rows <= 0)
        throw FExceptionFileWrite("TiffLineWriter: while writing TIFFTAG_IMAGELENGTH");
    // The division keeps the product below within int: at 6 bytes per pixel the widest row has
    // 357913941 columns.
    if (cols <= 0 || cols > INT_MAX / layout->bytesPerPixel)
        throw FExceptionFileWrite("TiffLineWriter: while writing TIFFTAG_IMAGEWIDTH");
    // From here on the nonzero row size tells WriteLine and Finish that a layout is set.
    impl.m_iRowBytes = layout->bytesPerPixel * cols;
    impl.m_iCols = cols;
    impl.m_iRows = rows;
    impl.m_iStoredType = type;

    // TIFFSetField is variadic and converts nothing, so each value must be passed in the type
    // libtiff reads for that tag, here a 32-bit unsigned.
    impl.Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows)),
               "TiffLineWriter: while writing TIFFTAG_IMAGELENGTH");
    impl.Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(cols)),
               "TiffLineWriter: while writing TIFFTAG_IMAGEWIDTH");
    impl.Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout->bitsPerSample),
               "TiffLineWriter: while writing TIFFTAG_BITSPERSAMPLE");
    impl.Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout->samplesPerPixel),
               "TiffLineWriter: while writing TIFFTAG_SAMPLESPERPIXEL");
    if (layout->extraSample)
    {
        // This tag takes a count and a pointer to 16-bit values. Unspecified keeps readers from
        // treating the fourth sample as alpha.
        const std::uint16_t unspecified[1] = {EXTRASAMPLE_UNSPECIFIED};
        impl.Check(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, unspecified),
                   "TiffLineWriter: while writing TIFFTAG_EXTRASAMPLES");
    }
    impl.Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout->photometric),
               "TiffLineWriter: while writing TIFFTAG_PHOTOMETRIC");
    impl.Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE),
               "TiffLineWriter: while writing TIFFTAG_COMPRESSION");
    // Samples lie interleaved, so one scanline holds the full pixels of a row. Like width, depth
    // and sample count, this has to be set before the strip height, which TIFFDefaultStripSize
    // derives from the row size: 1000 columns of 3 bytes give 8192 / 3000 = 2 rows.
    impl.Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG),
               "TiffLineWriter: while writing TIFFTAG_PLANARCONFIG");
    // Strips of about 8 KB: without the field libtiff makes the whole image
    // one strip and holds all of it in memory until the directory is written.
    impl.Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)),
               "TiffLineWriter: while writing TIFFTAG_ROWSPERSTRIP");
}

void FTiffLineWriter::WriteLine(void* line, FPixmap::Type type)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    // Zero until SetDimensions has run for this directory, and again after NextDirectory.
    if (impl.m_iRowBytes == 0)
        throw FExceptionWriteUninitialized("TiffLineWriter");
    TIFF* tif = impl.Open();
    void* row = line;
    // A row already in the stored type goes to libtiff straight from the caller's memory, which
    // must hold m_iRowBytes bytes.
    if (type != impl.m_iStoredType)
    {
        // The buffer only grows and is kept between rows, so a run of equal rows allocates once.
        if (impl.m_ConvertBuffer.size() < static_cast<std::size_t>(impl.m_iRowBytes))
            impl.m_ConvertBuffer.resize(static_cast<std::size_t>(impl.m_iRowBytes));
        void* converted = impl.m_ConvertBuffer.data();
        bool ok;
        switch (impl.m_iStoredType)
        {
        // Nothing is converted to 8-bit mono; such a directory takes rows of its own type alone.
        case FPixelClass8Mono::Type():
            throw FExceptionUnknownPixelType("TiffLineWriter: Unknown source pixel type");
        case FPixelClass16Mono::Type():
            ok = TiffConvertToMono16Row(type, line, static_cast<std::uint16_t*>(converted), impl.m_iCols);
            break;
        default:
            // TiffIsColorType is asked first, so a type it refuses never reaches the colour
            // conversion.
            ok = TiffIsColorType(type) &&
                 TiffConvertColorRow(type, line, impl.m_iStoredType, converted, impl.m_iCols);
            break;
        }
        if (!ok)
            throw FExceptionUnknownPixelType(kCannotConvert);
        row = converted;
    }
    // libtiff returns -1 on failure. The row number comes from the impl's counter, so callers must
    // deliver rows in order and cannot skip or repeat one.
    if (TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(impl.m_iNextRow), 0) < 0)
        TIFFThrowWriteError(tif, FString("TIFFWriteScanline failed at row %d", impl.m_iNextRow));
    // Counted only after the write, since Finish compares this number with the promised rows.
    ++impl.m_iNextRow;
}

// A null thumbnail is simply no thumbnail and returns before the file is looked at.
void FTiffLineWriter::WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb)
{
    if (thumb == nullptr)
        return;
    FTiffLineWriterImpl& impl = *m_pImpl;
    TIFF* tif = impl.Open();
    const char* message = "TiffLineWriter: while writing Photoshop thumbnail";
    const int width = thumb->GetCols();
    const int height = thumb->GetRows();
    const int rowBytes = thumb->GetRowBytes();
    // The rows must hold three bytes per pixel and may be longer. The product is taken in 64 bits
    // so that a large width cannot overflow.
    if (width < 0 || height < 0 || static_cast<long long>(rowBytes) < 3LL * width)
        throw FExceptionFileWrite(message);
    const long long pixelBytes = static_cast<long long>(rowBytes) * height;
    // Leaves at most 65495 bytes for pixels: 160 by 120 with 480-byte rows takes 57600 and fits,
    // 200 by 150 with 600-byte rows takes 90000 and throws.
    if (pixelBytes + kPhotoshopHeaderBytes > kMaxPhotoshopBlock)
        throw FExceptionThumbTooBig("");
    // Resource data are padded to an even length.
    const long long blockBytes = kPhotoshopHeaderBytes + pixelBytes + (pixelBytes & 1);
    // The zero fill supplies what is not written below: the empty name in bytes 6 and 7, the
    // padding byte after an odd pixel size, and unused row ends.
    std::vector<unsigned char> block(static_cast<std::size_t>(blockBytes), 0);
    unsigned char* b = block.data();
    std::memcpy(b, "8BIM", 4);
    PutBE16(b + 4, 0x0409); // thumbnail resource
    // Bytes 6-7: an empty name padded to even length.
    PutBE32(b + 8, static_cast<unsigned long long>(pixelBytes + 28));
    PutBE32(b + 12, 0); // raw format
    PutBE32(b + 16, static_cast<unsigned long long>(width));
    PutBE32(b + 20, static_cast<unsigned long long>(height));
    // The row length including its padding, so a reader can step from row to row.
    PutBE32(b + 24, static_cast<unsigned long long>(rowBytes));
    // Total size and compressed size are the same number, because raw pixels are not compressed.
    PutBE32(b + 28, static_cast<unsigned long long>(pixelBytes));
    PutBE32(b + 32, static_cast<unsigned long long>(pixelBytes));
    // Bits per pixel, followed by the number of planes.
    PutBE16(b + 36, 24);
    PutBE16(b + 38, 1);
    // Lays a pixmap over the block behind the header, so the loop converts straight into it.
    // Resource 0x0409 keeps its pixels in B, G, R order, hence the conversion.
    const FPixmapTemplate<FPixelClass24BGR> pixels(b + kPhotoshopHeaderBytes, width, height, rowBytes);
    for (int y = 0; y < height; ++y)
        TiffConvertColorRow(FPixelClass24RGB::Type(), thumb->GetPixelRow(y), FPixelClass24BGR::Type(),
                            pixels.GetPixelRow(y), width);
    impl.Check(TIFFSetExtraField(tif, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(blockBytes), b), message);
}

void FTiffLineWriter::WriteProfile(unsigned int size, const void* data)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    impl.Check(TIFFSetExtraField(impl.Open(), TIFFTAG_ICCPROFILE, size, data), "TiffLineWriter: while writing profile");
}

// Takes the eight TIFF orientations, 1 to 8, and has to be called before the directory's first
// WriteLine.
void FTiffLineWriter::WriteOrientation(int orientation)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    TIFF* tif = impl.Open();
    const char* message = "TiffLineWriter: while writing the orientation";
    // libtiff would take a late value into the directory while the rows
    // already written were meant to be shown another way.
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT || impl.m_iNextRow > 0)
        throw FExceptionFileWrite(message);
    impl.Check(TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation)), message);
}

// Sorts the properties three ways: those with a TIFF field of their own, those with a signature in
// the Brenik record, and the rest as key and value texts within that record.
void FTiffLineWriter::WriteTags(const FHasProperties& tags)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    TIFF* tif = impl.Open();
    // A working copy from which each stored property is deleted; whatever is left at the end
    // becomes the extras. Values are read from tags, which stays unchanged.
    FHasProperties unused(tags);
    for (const char* dropped : {"Rows", "Columns", "Filename"})
        unused.DelProperty(dropped);

    // The position matters: the first kTiffNumberFieldCount entries of the table are numbers and
    // the later ones texts, so an entry in the wrong part would be written as the wrong kind.
    for (std::size_t i = 0; i < kTiffDescriptiveFields.size(); ++i)
    {
        const TiffDescriptiveField& field = kTiffDescriptiveFields[i];
        if (!tags.HasProperty(field.writeKey))
            continue;
        if (i < kTiffNumberFieldCount)
        {
            const double value = tags.GetProperty(field.writeKey, 0.0);
            // The unit is passed as an int and the other numbers as doubles; through the variadic
            // call a double in place of the int would be misread.
            if (field.tag == TIFFTAG_RESOLUTIONUNIT)
                impl.Check(TIFFSetField(tif, field.tag, TruncatedInt(value)), field.message);
            else
                impl.Check(TIFFSetField(tif, field.tag, value), field.message);
        }
        else if (field.tag == TIFFTAG_DATETIME)
        {
            // The field's fixed form has 19 characters: shorter texts are
            // right-aligned, longer ones cut.
            const FString text("%19.19s", tags.GetProperty(field.writeKey, ""));
            // A text such as "12:30" arrives here with 14 leading spaces.
            impl.SetText(field.tag, text, field.message);
        }
        else
        {
            impl.SetText(field.tag, tags.GetProperty(field.writeKey, ""), field.message);
        }
        unused.DelProperty(field.writeKey);
    }

    FBrenikTag record;
    for (const TiffRecordKey& entry : kTiffRecordKeys)
    {
        // A read-only key is not deleted from the copy, so its property is still kept, as text
        // among the extras.
        if (entry.readOnly || !tags.HasProperty(entry.key))
            continue;
        // The signature itself decides the stored type; an integer entry drops the fraction, so
        // 2.9 is stored as 2.
        switch (BrenikSignatureType(entry.signature))
        {
        case kBrenikTagInt:
            record.SetTag(entry.signature, TruncatedInt(tags.GetProperty(entry.key, 0.0)));
            break;
        case kBrenikTagDouble:
            record.SetTag(entry.signature, tags.GetProperty(entry.key, 0.0));
            break;
        default:
            record.SetTag(entry.signature, tags.GetProperty(entry.key, ""));
            break;
        }
        unused.DelProperty(entry.key);
    }

    // Holds key, value, key, value, so its size is twice the number of properties.
    std::vector<FString> extras;
    for (FPropertyIterator it = unused.GetIterator(); !it.AtEnd(); it.Next())
    {
        extras.push_back(Literal(it.GetKey()));
        extras.push_back(Literal(it.GetStringValue()));
    }
    impl.WriteRecord(record, extras);
}

// Fills the directory from a property list instead of FHasProperties. It sets the same Brenik
// field as WriteTags, and a null list throws before any field is set.
void FTiffLineWriter::WriteProperties(FPropList* props)
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    TIFF* tif = impl.Open();
    if (props == nullptr)
        throw FExceptionFileWrite("FTiffLineWriter: while writing properties: no property list");
    // The literal must stay a double: a plain 180 would go through the variadic call as an int.
    impl.Check(TIFFSetField(tif, TIFFTAG_XRESOLUTION, 180.0), "FTiffLineWriter: while writing XResolution tag.");
    impl.Check(TIFFSetField(tif, TIFFTAG_YRESOLUTION, 180.0), "FTiffLineWriter: while writing YResolution tag.");
    impl.Check(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH),
               "FTiffLineWriter: while writing ResolutionUnits tag.");
    // A text that is absent or blank has no value and no field.
    const auto text = [&](unsigned int tag, const char* key, const char* message) {
        const FString value = PropText(*props, key, "");
        if (exif_detail::IsWrittenText(static_cast<const char*>(value)))
            impl.SetText(tag, value, message);
    };
    text(TIFFTAG_MAKE, "CAMMANUF", "FTiffLineWriter: while writing CAMMANUF tag.");
    text(TIFFTAG_MODEL, "CAMMODEL", "FTiffLineWriter: while writing CAMMODEL tag.");
    text(TIFFTAG_SOFTWARE, "rpSoftware", "FTiffLineWriter: while writing TIFFTAG_SOFTWARE tag.");
    char now[kExifTimeTextBytes];
    GetCurrentTimeForEXIF(now, sizeof now);
    impl.SetText(TIFFTAG_DATETIME, now, "FTiffLineWriter: while writing TIME tag.");

    FBrenikTag record;
    // These three entries are set even when the property is absent, then with an empty text,
    // unlike the fields above and the extras below.
    record.SetTag(MakeBrenikSignature("sfsp"), PropText(*props, "AP_DESC", ""));
    record.SetTag(MakeBrenikSignature("sssd"), PropText(*props, "SH_DESC", ""));
    record.SetTag(MakeBrenikSignature("came"), PropText(*props, "CAMSERIAL", ""));

    static const struct
    {
        // The name looked up in the property list.
        const char* key;
        // The name stored in the record; it differs from the key for COLS and ROWS.
        const char* name;
    } kExtraKeys[] = {
        {"ISO", "ISO"},       {"EXPCOMP", "EXPCOMP"},   {"PMODE", "PMODE"},       {"RESOLUTION", "RESOLUTION"},
        {"AEMODE", "AEMODE"}, {"AFMODE", "AFMODE"},     {"FLASH", "FLASH"},       {"EXPNET", "EXPNET"},
        {"DRIVE", "DRIVE"},   {"FLENGTH", "FLENGTH"},   {"WB_DESC", "WB_DESC"},   {"FIRMVERS", "FIRMVERS"},
        {"TIME", "TIME"},     {"COLS", "K7RCOLS"},      {"ROWS", "K7RROWS"},
    };
    std::vector<FString> extras;
    for (const auto& extra : kExtraKeys)
    {
        // Tells an absent property, which is skipped, from one that is present but empty, which is
        // stored with an empty value.
        bool found = false;
        const FUnicodeStr value = props->GetStrPropValue(FUnicodeStr(extra.key), FUnicodeStr(), &found);
        if (!found)
            continue;
        extras.push_back(Literal(extra.name));
        extras.push_back(Literal(value.GetASCIIString()));
    }
    impl.WriteRecord(record, extras);

    const char* exifMessage = "FTiffLineWriter: while writing EXIF IFD tag.";
    std::vector<unsigned char> exif(kTiffMaxExifBlock, 0xFF);
    // Builds the EXIF data at offset 0 of the block, with the block's size as the limit. A length
    // of 0 counts as failure.
    const unsigned int length =
        AppendExifIfdData(exif.data(), 0, props, impl.m_iCols, impl.m_iRows, static_cast<unsigned int>(exif.size()),
                          ExifPictureData::kUncompressed);
    if (length == 0)
        throw FExceptionFileWrite(exifMessage);
    impl.Check(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, length, exif.data()), exifMessage);
}

void FTiffLineWriter::Finish()
{
    // A second call does nothing, because the impl clears the handle on success; the writing
    // methods throw by then.
    if (m_pImpl->m_pTiff == nullptr)
        return;
    m_pImpl->Finish();
}

void FTiffLineWriter::NextDirectory()
{
    FTiffLineWriterImpl& impl = *m_pImpl;
    impl.Check(TIFFWriteDirectoryURL(impl.Open()), "TiffLineWriter: while writing a directory");
    // Lets Finish accept a file whose last directory was already written here.
    ++impl.m_iDirectoriesWritten;
    // Clears the layout, so SetDimensions must be called again before more rows.
    impl.OnNewDirectory();
}
