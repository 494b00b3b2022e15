// FJPEGLineWriterImpl: the private record of FJPEGLineWriter: the output
// (a file handle or a byte vector), the library's compression object with
// its error manager, the stored format and the state of the writing order.
#pragma once

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "FJPEGErrorManager.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

class FIFile;

class FJPEGLineWriterImpl
{
public:
    FJPEGLineWriterImpl(int quality, bool subsample, bool exif)
        : m_iQuality(quality), m_bSubsample(subsample), m_bExif(exif)
    {
    }
    // Destroys the compression object and closes the file ("~FJPEGLineWriter:
    // closing file." to the debug output); never throws.
    ~FJPEGLineWriterImpl();

    FJPEGLineWriterImpl(const FJPEGLineWriterImpl&) = delete;
    FJPEGLineWriterImpl& operator=(const FJPEGLineWriterImpl&) = delete;

    // Releases the file handle, if still open.
    void CloseFile();
    // True once every row the dimensions announced has been written.
    bool AllRowsWritten() const { return m_Compress.next_scanline >= m_Compress.image_height; }

    FIFile* m_pFile = nullptr;
    FPixmap::Type m_iDestType = 0;                // 1 or 7 once the dimensions are set
    std::vector<unsigned char> m_ConvertBuffer;   // one row in the stored type
    FUnicodeStr m_strPath;
    int m_iRowBytes = 0;                          // 0 until the dimensions are set
    int m_iWidth = 0;
    int m_iQuality;       // libjpeg quality 1 to 100
    bool m_bSubsample;    // chroma at half resolution both ways
    bool m_bExif;
    bool m_bLineWritten = false;
    bool m_bExifWritten = false;
    bool m_bCompressCreated = false;
    bool m_bFinished = false;
    std::vector<unsigned char> m_Thumbnail;       // encoded thumbnail stream, empty when none
    std::vector<unsigned char>* m_pMemoryOutput = nullptr; // memory writers: where Finish() delivers
    std::vector<unsigned char> m_MemoryStream;    // memory writers: the stream being written
    jpeg_compress_struct m_Compress{};
    FJPEGErrorManager m_Errors;
};
