/*
 * Writes a whole pixmap as a JPEG file through one line writer, which the constructor creates.
 */
#include "FJPEGImageWriter.h"

#include "FException.h"
#include "FJPEGLineWriter.h"

FJPEGImageWriter::FJPEGImageWriter(const unsigned short* path, int qualityLevel, bool exif)
    : m_pLineWriter(std::make_unique<FJPEGLineWriter>(path, qualityLevel, exif))
{
}

FJPEGImageWriter::~FJPEGImageWriter() = default;

// Keeps only the pointer, so the profile bytes must stay alive until WriteImage() has passed them
// on.
void FJPEGImageWriter::WriteProfile(unsigned int size, const void* data)
{
    m_uiProfileSize = size;
    m_pProfile = data;
}

void FJPEGImageWriter::WriteImage(const FPixmap& image, const FHasProperties& tags)
{
    FPixmap::Type stored = 0;
    // BGR and RGB pixmaps share one stored type, as SetDimensions() accepts only 8Mono and 24RGB.
    switch (image.GetPixelType())
    {
    case FPixelClass8Mono::Type(): stored = FPixelClass8Mono::Type(); break;
    case FPixelClass24BGR::Type():
    case FPixelClass24RGB::Type(): stored = FPixelClass24RGB::Type(); break;
    default: throw FExceptionUnknownPixelType("");
    }
    WriteImageLines(*m_pLineWriter, image, stored, tags, m_uiProfileSize, m_pProfile);
}
