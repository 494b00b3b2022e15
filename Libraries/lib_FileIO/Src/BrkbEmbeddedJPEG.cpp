#include "BrkbEmbeddedJPEG.h"

#include <climits>
#include <vector>

#include "FDebug.h"
#include "FException.h"
#include "FIFile.h"
#include "FExceptionJPEG.h"
#include "FJPEGImageReader.h"
#include "FString.h"

void DecodeEmbeddedJPEG(const unsigned char* stream, std::size_t size, FPixmap& pixmap)
{
    if (size > UINT_MAX)
        throw FExceptionJPEG("DecodeEmbeddedJPEG: stream too large");
    FJPEGImageReader reader(reinterpret_cast<const char*>(stream), static_cast<unsigned int>(size));
    reader.SetDownscaleFactor(FJPEGImageReader::kScale1);
    int width = 0;
    int height = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(width, height, type);
    reader.ReadImage(pixmap);
}

bool ReadEmbeddedJPEGSection(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize, FIFile* file)
{
    const BRKbImageHeader3& h = header;
    FASSERT(h.m_iPixelFormat == BRKB_PIXEL_JPEG);
    const uint64_t position = file->Tell();
    const uint64_t fileSize = file->GetFileSize();
    if (position > fileSize || dataSize > fileSize - position)
        throw FExceptionEOF(FString("ReadImageJPEGData: %u bytes of JPEG data run past the end of the file", dataSize));
    std::vector<unsigned char> stream(dataSize);
    file->Read(stream.data(), dataSize);
    DecodeEmbeddedJPEG(stream.data(), stream.size(), pixmap);
    return true;
}
