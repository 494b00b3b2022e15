#include "BrkbEmbeddedJPEG.h"

#include <climits>
#include <vector>

#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionJPEG.h"
#include "FIFile.h"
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
    // The JPEG reader delivers greyscale streams as 8-bit mono only, which
    // the 24RGB pixmap of a raw file's image cannot take.
    if (type != pixmap.GetPixelType())
        throw FExceptionUnknownPixelType(
            FString("DecodeEmbeddedJPEG: the stream decodes to pixel type %d, not to the pixmap's %d", type,
                    pixmap.GetPixelType()));
    reader.ReadImage(pixmap);
}

bool ReadEmbeddedJPEGSection(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize, FIFile* file)
{
    const BRKbImageHeader3& h = header;
    FASSERT(h.m_iPixelFormat == BRKB_PIXEL_JPEG);
    const uint64_t position = file->Tell();
    const uint64_t fileSize = file->GetFileSize();
    if (position > fileSize || dataSize > fileSize - position)
        throw FExceptionBrkbReader(
            FString("ReadImageJPEGData: %u bytes of JPEG data run past the end of the file", dataSize));
    std::vector<unsigned char> stream(dataSize);
    file->Read(stream.data(), dataSize);
    // The stream is decoded from memory, so whatever the JPEG reader refuses
    // is the stream's fault: it reaches the caller as the raw reader's
    // exception, with the JPEG reader's message.
    try
    {
        DecodeEmbeddedJPEG(stream.data(), stream.size(), pixmap);
    }
    catch (const FExceptionBrkbReader&)
    {
        throw;
    }
    catch (const FException& e)
    {
        throw FExceptionBrkbReader(FString("ReadImageJPEGData: %s (%s)", e.Why(), e.What()));
    }
    return true;
}
