/*
 * Encodes an image row by row with libjpeg into a file or a byte vector. The calls have a fixed
 * order: SetDimensions() starts the compressor, then description, Exif block and ICC profile go
 * out as markers, then exactly the announced number of rows, then Finish(). A thumbnail has to be
 * set before the Exif block that carries it. The steps share the FJPEGLineWriterImpl record, whose
 * flags and row size let them refuse a call out of turn. Encoding calls run through its error
 * manager, and a failure recorded there blocks the later steps.
 */
#include "FJPEGLineWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Exif.h"
#include "FDebug.h"
#include "FExceptionJPEG.h"
#include "FFileSpace.h"
#include "FHasProperties.h"
#include "FIFile.h"
#include "FJPEGLineWriterImpl.h"
#include "FPropList.h"
#include "FString.h"
#include "JPEGExifBlock.h"
#include "JPEGFileOperations.h"
#include "JPEGMemoryDestination.h"

// The libjpeg quality for levels 0 to 12. The values do not rise throughout: level 6 gives 79 and
// level 7 gives 78, so a search in this table must not assume that it is sorted.
const int gJpegQuality[13] = {10, 20, 30, 45, 60, 70, 79, 78, 85, 90, 93, 96, 99};

namespace
{
constexpr int kThumbnailQualityLevel = 9;
// Levels above this one store the colour channels at full resolution.
constexpr int kLastSubsampledLevel = 6;
// A comment holds the text and its terminator within one marker.
constexpr size_t kMaxDescriptionBytes = 65531;
// ICC profile chunks: "ICC_PROFILE" with its terminator, the chunk number,
// the chunk count, then at most kProfileChunkBytes of the profile.
constexpr char kProfileSignature[] = "ICC_PROFILE";
// 12 signature bytes and the two counters make 14; with 65518 profile bytes a full chunk has
// 65532, within the 65533 that a JPEG marker can carry.
constexpr unsigned int kProfileHeaderBytes = sizeof kProfileSignature + 2;
constexpr unsigned int kProfileChunkBytes = 65518;
constexpr unsigned int kMaxProfileChunks = 255;

int CheckedQualityLevel(int level)
{
    // The level indexes the 13 entries of gJpegQuality, so it has to be checked before the lookup.
    if (level < 0 || level > 12)
        throw FExceptionJPEG(FString("JPEGLineWriter: quality level %d is outside 0 to 12", level));
    return level;
}

int CheckedLibraryQuality(FJPEGLibraryQuality quality)
{
    if (quality.value < 1 || quality.value > 100)
        throw FExceptionJPEG(FString("JPEGLineWriter: quality %d is outside 1 to 100", quality.value));
    return quality.value;
}

// Runs in the constructors' initialiser lists, so a bad level throws before OpenFile() touches the
// file. Level 6 gives quality 79 with reduced chroma, level 7 quality 78 with full chroma.
std::unique_ptr<FJPEGLineWriterImpl> ImplForLevel(int level, bool exif)
{
    const int checked = CheckedQualityLevel(level);
    return std::make_unique<FJPEGLineWriterImpl>(gJpegQuality[checked], checked <= kLastSubsampledLevel, exif);
}

std::unique_ptr<FJPEGLineWriterImpl> ImplForQuality(FJPEGLibraryQuality quality, bool exif)
{
    const int checked = CheckedLibraryQuality(quality);
    return std::make_unique<FJPEGLineWriterImpl>(checked, FJPEGLineWriter::SubsamplesChroma(quality), exif);
}

// Copies `count` pixels of `Bytes` bytes each into 24RGB, taking red, green
// and blue from the bytes at R, G and B.
template <int Bytes, int R, int G, int B>
void ToRGB(const unsigned char* src, unsigned char* dst, int count)
{
    // A source byte at none of R, G and B is dropped: ToRGB<4, 1, 2, 3> turns the bytes 255, 10,
    // 20, 30 into 10, 20, 30.
    for (int i = 0; i < count; ++i, src += Bytes, dst += 3)
    {
        dst[0] = src[R];
        dst[1] = src[G];
        dst[2] = src[B];
    }
}

using RowConverter = void (*)(const unsigned char*, unsigned char*, int);

// The converter from `source` into the stored type `dest`; throws for pairs
// that have none.
RowConverter ConverterInto(FPixmap::Type dest, FPixmap::Type source)
{
    // A grayscale image has no converters: its rows must already be 8Mono, which WriteLine()
    // passes on without coming here.
    if (dest != FPixelClass24RGB::Type())
        throw FExceptionUnknownPixelType("JPEGLineWriter: Unknown source pixel type");
    switch (source)
    {
    case FPixelClass24BGR::Type(): return ToRGB<3, 2, 1, 0>;
    case FPixelClass32ARGB::Type(): return ToRGB<4, 1, 2, 3>;
    case FPixelClass32ABGR::Type(): return ToRGB<4, 3, 2, 1>;
    case FPixelClass32BGRA::Type(): return ToRGB<4, 2, 1, 0>;
    case FPixelClass32RGBA::Type(): return ToRGB<4, 0, 1, 2>;
    // The 30-bit and 48-bit types get an error of their own instead of being cut down to 8 bits.
    case FPixelClass30RGBL::Type():
    case FPixelClass30BGRL::Type():
    case FPixelClass30RGB::Type():
    case FPixelClass48RGB::Type():
    case FPixelClass48SRGB::Type():
    case FPixelClass48BGR::Type():
        throw FExceptionBitDepthMismatch();
    default:
        throw FExceptionUnknownPixelType("JPEGLineWriter: Unknown dest pixel type");
    }
}
} // namespace

// If OpenFile() throws, this class's destructor does not run, but m_pImpl is complete by then and
// its destructor cleans up.
FJPEGLineWriter::FJPEGLineWriter(const unsigned short* path, int qualityLevel, bool exif)
    : m_pImpl(ImplForLevel(qualityLevel, exif))
{
    OpenFile(path);
}

// Keeps the address of `output`, which must outlive the writer, since the destructor may still
// finish the image. The vector is not touched before Finish() delivers the stream.
FJPEGLineWriter::FJPEGLineWriter(std::vector<unsigned char>& output, int qualityLevel, bool exif)
    : m_pImpl(ImplForLevel(qualityLevel, exif))
{
    m_pImpl->m_pMemoryOutput = &output;
}

FJPEGLineWriter::FJPEGLineWriter(const unsigned short* path, FJPEGLibraryQuality quality, bool exif)
    : m_pImpl(ImplForQuality(quality, exif))
{
    OpenFile(path);
}

FJPEGLineWriter::FJPEGLineWriter(std::vector<unsigned char>& output, FJPEGLibraryQuality quality, bool exif)
    : m_pImpl(ImplForQuality(quality, exif))
{
    m_pImpl->m_pMemoryOutput = &output;
}

// Decides as the nearest quality level would. Because levels 6 and 7 are 79 and 78, the answer is
// not a plain threshold: 78 is nearest to level 7 and keeps full chroma, while 79 and 80 are
// nearest to level 6 and are subsampled.
bool FJPEGLineWriter::SubsamplesChroma(FJPEGLibraryQuality quality)
{
    const int value = CheckedLibraryQuality(quality);
    int nearest = 0;
    // The strict comparison leaves a tie with the lower level: 82 is 3 away from both 79 (level 6)
    // and 85 (level 8), so level 6 stays and chroma is subsampled.
    for (int level = 1; level <= 12; ++level)
        if (std::abs(gJpegQuality[level] - value) < std::abs(gJpegQuality[nearest] - value))
            nearest = level;
    return nearest <= kLastSubsampledLevel;
}

void FJPEGLineWriter::OpenFile(const unsigned short* path)
{
    m_pImpl->m_strPath = path;
    m_pImpl->m_pFile = FFileSpace::CreateFileHandle(path, FIFile::kOpenWrite);
    if (m_pImpl->m_pFile == nullptr)
        throw FExceptionFileOpen(m_pImpl->m_strPath.GetASCIIString());
}

// Finishes a complete image whose owner did not call Finish(); an incomplete or failed one is left
// unfinished. The record's own destructor then releases the compressor and the file.
FJPEGLineWriter::~FJPEGLineWriter()
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    // The row size is tested as well because AllRowsWritten() is also true before the dimensions
    // are set, when it compares 0 with 0.
    if (m.m_bCompressCreated && !m.m_bFinished && !m.m_Errors.HasFailed() && m.m_iRowBytes != 0 &&
        m.AllRowsWritten())
    {
        // An exception leaving a destructor would end the program, so a failure here is only
        // logged. Callers that must know whether the output is complete call Finish() themselves.
        try
        {
            Finish();
        }
        catch (const FException& e)
        {
            FDebugPrintf("~FJPEGLineWriter: finishing failed: %s (%s)\n", e.What(), e.Why());
        }
        catch (...)
        {
            FDebugPrintf("~FJPEGLineWriter: finishing failed\n");
        }
    }
}

// A row size of 0 stands for "SetDimensions() has not succeeded", so that case is reported first,
// even if a library call in SetDimensions() was what failed.
void FJPEGLineWriter::CheckReady(const char* operation) const
{
    if (m_pImpl->m_iRowBytes == 0)
        throw FExceptionJPEGWriteUninitialized(operation);
    if (m_pImpl->m_Errors.HasFailed())
        throw FExceptionJPEG(FString("%s: the writer failed earlier", operation));
}

// Sets up and starts the compressor. It gets one attempt: m_bCompressCreated is set before the
// first library call, so after a failure a new writer is needed.
void FJPEGLineWriter::SetDimensions(int cols, int rows, FPixmap::Type type)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    if (type != FPixelClass8Mono::Type() && type != FPixelClass24RGB::Type())
        throw FExceptionUnknownPixelType("JPEGLineWriter: while setting dimensions");
    if (m.m_bCompressCreated)
        throw FExceptionJPEGOutOfOrderOperation("JPEGLineWriter::SetDimensions() may be called only once");
    const bool gray = type == FPixelClass8Mono::Type();
    const int components = gray ? 1 : 3;

    // The error manager has to be in place before jpeg_create_compress(), which already reports
    // its own errors through it.
    m.m_Errors.Install(reinterpret_cast<j_common_ptr>(&m.m_Compress));
    m.m_bCompressCreated = true;
    m.m_Errors.Run([&] { jpeg_create_compress(&m.m_Compress); });
    m.m_Errors.Run([&] {
        jpeg_compress_struct& c = m.m_Compress;
        if (m.m_pMemoryOutput != nullptr)
            JPEGMemoryDestination(&c, &m.m_MemoryStream);
        else
            JPEGFileDestination(&c, m.m_pFile);
        // Negative sizes wrap to huge ones, which the library refuses.
        c.image_width = static_cast<JDIMENSION>(cols);
        c.image_height = static_cast<JDIMENSION>(rows);
        c.input_components = components;
        c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
        // The defaults depend on in_color_space and overwrite the header, sampling and quality
        // settings, so the colour space is set before this call and the adjustments after it.
        jpeg_set_defaults(&c);
        // With Exif the JFIF header is left out, so that the APP1 block can directly follow the
        // start of the image.
        c.write_JFIF_header = m.m_bExif ? FALSE : TRUE;
        if (!m.m_bSubsample)
        {
            // The defaults give the luminance of a colour image factors of 2 by 2 and chroma 1 by
            // 1. Lowering the first component to 1 by 1 makes all three equal, so chroma keeps
            // full resolution.
            c.comp_info[0].h_samp_factor = 1;
            c.comp_info[0].v_samp_factor = 1;
        }
        jpeg_set_quality(&c, m.m_iQuality, TRUE);
        // Writes the start of the stream. libjpeg accepts extra markers only between this call and
        // the first scan line, which is the window the tag, Exif and profile methods use.
        jpeg_start_compress(&c, TRUE);
    });
    // Set only after the library has accepted the size; a nonzero m_iRowBytes is what opens the
    // other steps. A 100 pixel wide 24RGB image gets 300.
    m.m_iWidth = cols;
    m.m_iDestType = type;
    m.m_iRowBytes = components * cols;
}

// Stores the "Description" property as a JPEG comment; other properties are not looked at here.
void FJPEGLineWriter::WriteTags(const FHasProperties& tags)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    CheckReady("JPEGLineWriter::WriteTags()");
    if (m.m_bLineWritten)
        throw FExceptionJPEGOutOfOrderOperation("Tags must be written before the first WriteLine()");
    if (!tags.HasProperty("Description"))
        return;
    const char* text = tags.GetProperty("Description", "");
    const size_t length = std::strlen(text);
    // A text that does not fit one marker is left out without an error. The terminator is stored
    // too, so "abc" takes 4 bytes.
    if (length > kMaxDescriptionBytes)
        return;
    m.m_Errors.Run([&] {
        jpeg_write_marker(&m.m_Compress, JPEG_COM, reinterpret_cast<const JOCTET*>(text),
                          static_cast<unsigned int>(length + 1));
    });
}

void FJPEGLineWriter::WriteProperties(FPropList* props)
{
    CheckReady("JPEGLineWriter::WriteTags()");
    if (m_pImpl->m_bLineWritten)
        throw FExceptionJPEGOutOfOrderOperation("Tags must be written before the first WriteLine()");
    WriteExifData(props);
}

// Builds the APP1 block from the properties, the image size, the current time and the thumbnail
// kept so far. Null `props` counts as an empty list.
void FJPEGLineWriter::WriteExifData(FPropList* props)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    CheckReady("JPEGLineWriter::WriteExifData()");
    FPropList empty(nullptr, "");
    tm now{};
    f_localtime(static_cast<long>(std::time(nullptr)), &now);
    const std::vector<unsigned char> block =
        BuildJPEGExifBlock(m.m_bExif, props != nullptr ? *props : empty, static_cast<int>(m.m_Compress.image_width),
                           static_cast<int>(m.m_Compress.image_height), m.m_Thumbnail, now);
    m.m_Errors.Run([&] {
        jpeg_write_marker(&m.m_Compress, JPEG_APP0 + 1, block.data(), static_cast<unsigned int>(block.size()));
    });
    // From here on WriteThumbnail() refuses, as a new thumbnail could no longer get into the
    // block.
    m.m_bExifWritten = true;
}

// Encodes the thumbnail at once and keeps the stream for WriteExifData(). It needs no dimensions
// of the main image, so it may come before SetDimensions(). Null removes a thumbnail set earlier.
void FJPEGLineWriter::WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    if (m.m_bExifWritten)
        throw FExceptionJPEGOutOfOrderOperation("Thumbnails must be written before properties!");
    if (thumb == nullptr)
    {
        m.m_Thumbnail.clear();
        return;
    }
    if (thumb->GetCols() > kMaxThumbnailSize || thumb->GetRows() > kMaxThumbnailSize)
        throw FExceptionJPEG(FString("Thumbnails can't be larger than %dx%d.", kMaxThumbnailSize, kMaxThumbnailSize));
    // Encoded in memory: no file is shared between writers.
    std::vector<unsigned char> stream;
    // A second, independent writer without Exif; level 9 means quality 90 with full chroma.
    FJPEGLineWriter encoder(stream, kThumbnailQualityLevel, false);
    encoder.SetDimensions(thumb->GetCols(), thumb->GetRows(), FPixelClass24RGB::Type());
    for (int row = 0; row < thumb->GetRows(); ++row)
        encoder.WriteLine(thumb->GetRow(row), FPixelClass24RGB::Type());
    encoder.Finish();
    // Replaced only after Finish() succeeded, so a failed encoding leaves the earlier thumbnail in
    // place.
    m.m_Thumbnail = std::move(stream);
}

// Splits the profile over as many APP2 markers as it needs. An empty profile writes nothing; null
// data with a nonzero size throws.
void FJPEGLineWriter::WriteProfile(unsigned int size, const void* data)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    CheckReady("JPEGLineWriter::WriteProfile()");
    if (m.m_bLineWritten)
        throw FExceptionJPEGOutOfOrderOperation("ICC Profiles must be written before the first WriteLine()");
    if (size == 0)
        return;
    // Rounds up without overflow, relying on size being nonzero: 65518 bytes give 1 chunk, 65519
    // give 2.
    const unsigned int chunks = (size - 1) / kProfileChunkBytes + 1;
    // The chunk count is one byte; a larger profile cannot be stored whole.
    if (chunks > kMaxProfileChunks || data == nullptr)
        throw FExceptionJPEG(FString("JPEGLineWriter::WriteProfile(): a profile of %u bytes cannot be stored", size));
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> payload(kProfileHeaderBytes + kProfileChunkBytes);
    std::memcpy(payload.data(), kProfileSignature, sizeof kProfileSignature);
    for (unsigned int chunk = 0; chunk < chunks; ++chunk)
    {
        const unsigned int offset = chunk * kProfileChunkBytes;
        const unsigned int length = std::min(kProfileChunkBytes, size - offset);
        // Chunk numbers start at 1, and each chunk repeats the total so that a reader can tell
        // whether the profile is whole.
        payload[sizeof kProfileSignature] = static_cast<unsigned char>(chunk + 1);
        payload[sizeof kProfileSignature + 1] = static_cast<unsigned char>(chunks);
        std::memcpy(payload.data() + kProfileHeaderBytes, bytes + offset, length);
        m.m_Errors.Run([&] {
            jpeg_write_marker(&m.m_Compress, JPEG_APP0 + 2, payload.data(), kProfileHeaderBytes + length);
        });
    }
}

// Takes the next row from top to bottom. A row in the stored type goes to the library straight
// from the caller's memory; other types are first converted into m_ConvertBuffer.
void FJPEGLineWriter::WriteLine(void* line, FPixmap::Type type)
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    CheckReady("JPEGLineWriter::WriteLine()");
    if (m.m_bFinished)
        throw FExceptionJPEGOutOfOrderOperation("JPEGLineWriter::WriteLine() after Finish()");
    if (m.AllRowsWritten())
        throw FExceptionJPEG("More scan lines written than rows specified.");
    JSAMPROW row = static_cast<JSAMPROW>(line);
    if (type != m.m_iDestType)
    {
        const RowConverter convert = ConverterInto(m.m_iDestType, type);
        // Allocated at the first conversion and reused for later rows, whose size cannot change.
        if (m.m_ConvertBuffer.empty())
            m.m_ConvertBuffer.resize(static_cast<size_t>(m.m_iRowBytes));
        convert(static_cast<const unsigned char*>(line), m.m_ConvertBuffer.data(), m.m_iWidth);
        row = m.m_ConvertBuffer.data();
    }
    // Set after the type was accepted but before the library call: a refused type leaves the
    // markers open, a failed write does not.
    m.m_bLineWritten = true;
    m.m_Errors.Run([&] { jpeg_write_scanlines(&m.m_Compress, &row, 1); });
}

// Repeating the call after success does nothing; calling it with rows still to come throws.
void FJPEGLineWriter::Finish()
{
    FJPEGLineWriterImpl& m = *m_pImpl;
    if (m.m_bFinished)
        return;
    CheckReady("JPEGLineWriter::Finish()");
    if (!m.AllRowsWritten())
        throw FExceptionJPEG(FString("JPEGLineWriter::Finish(): %u of %u rows written", m.m_Compress.next_scanline,
                                     m.m_Compress.image_height));
    // Completes the data, writes the end-of-image marker and flushes the
    // output; a failure of the file surfaces here.
    m.m_Errors.Run([&] { jpeg_finish_compress(&m.m_Compress); });
    // Delivered only now, because jpeg_finish_compress() still adds the last bytes to the stream.
    if (m.m_pMemoryOutput != nullptr)
        *m.m_pMemoryOutput = std::move(m.m_MemoryStream);
    m.CloseFile();
    // Set last, so a failure in the steps above does not count as finished.
    m.m_bFinished = true;
}
