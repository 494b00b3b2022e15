// FJPEGImageReaderImpl: the private record of FJPEGImageReader (its input,
// the library's decompression object with its error manager, the kept
// output format and the row buffers) and the steps the reader's operations
// are made of.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "FJPEGErrorManager.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

class FIFile;
class FPropList;

class FJPEGImageReaderImpl
{
public:
    // Opens the file by URL and reads the header.
    explicit FJPEGImageReaderImpl(const unsigned short* path);
    // Reads the header of a stream in memory.
    FJPEGImageReaderImpl(const unsigned char* buffer, unsigned long size);
    // Finishes (after a complete read) or aborts the decompression, destroys
    // the library object and closes the file; never throws.
    ~FJPEGImageReaderImpl();

    FJPEGImageReaderImpl(const FJPEGImageReaderImpl&) = delete;
    FJPEGImageReaderImpl& operator=(const FJPEGImageReaderImpl&) = delete;

    void SetScale(int exponent);
    // Keeps the reader type, output width and row bytes of the current
    // scale (once per scale); throws for output colour spaces other than
    // grayscale and RGB.
    void EnsureOutputFormat();
    void ReadImage(FPixmap& pixmap);
    void ReadLine(int row, void* line, FPixmap::Type type);
    void ReadExif(FPropList* props) const;
    // The first EXIF APP1 block from its TIFF header on, as the saved marker
    // holds it (empty without one; valid while the reader lives).
    std::span<const unsigned char> ExifBlock() const;
    // The ICC profile of the APP2 markers (empty without a whole one).
    std::vector<unsigned char> ICCProfile();

    int OutputWidth() const { return static_cast<int>(m_Decompress.output_width); }
    int OutputHeight() const { return static_cast<int>(m_Decompress.output_height); }
    FPixmap::Type ReaderType() const { return m_iReaderType; }

private:
    FJPEGImageReaderImpl() = default;
    void CreateDecompressor();
    // The rest of construction once the source is set: keeps the APP1
    // markers, reads the header, computes the 1/1 output size.
    void ReadHeader();
    // Throws once a library call has failed.
    void CheckUsable() const;
    // Starts decompression once.
    void Start();
    // Decodes the next output row into `line`.
    void DecodeRow(int row, unsigned char* line);
    // Converts one decoded 24RGB row into `type`.
    void ConvertRGBRow(const unsigned char* rgb, void* line, FPixmap::Type type);

    FPixmap::Type m_iReaderType = 0; // 1 or 7 once known, 0 before
    FIFile* m_pFile = nullptr;        // null for a stream in memory
    FUnicodeStr m_strPath;            // empty for a stream in memory
    int m_iRowBytes = 0;
    int m_iWidth = 0;
    std::vector<unsigned char> m_LineBuffer;     // one decoded row when converting
    std::vector<FPixelClass48RGB> m_WideBuffer;  // the row widened to 16 bits, for classes reached through 48RGB
    bool m_bImageRead = false;
    // Decompression was started (by ReadImage or the first ReadLine).
    bool m_bStarted = false;
    jpeg_decompress_struct m_Decompress{};
    FJPEGErrorManager m_Errors;
};
