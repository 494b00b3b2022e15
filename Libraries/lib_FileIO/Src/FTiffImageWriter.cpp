/*
 * Writes whole pixmaps to a TIFF through one line writer, which the object owns from construction
 * to destruction. MapToTiffPixmapType picks an image's stored type first, so a pixel type that has
 * none throws before the image reaches the file.
 */
#include "FTiffImageWriter.h"

#include "FTiffLineWriter.h"

FTiffImageWriter::FTiffImageWriter(const unsigned short* url, bool append)
    : m_pLineWriter(new FTiffLineWriter(url, append))
{
}

FTiffImageWriter::~FTiffImageWriter()
{
    delete m_pLineWriter;
}

void FTiffImageWriter::WriteProfile(unsigned int size, const void* data)
{
    m_pLineWriter->WriteProfile(size, data);
}

void FTiffImageWriter::WriteImage(const FPixmap& image, const FHasProperties& tags)
{
    const FPixmap::Type stored = FTiffLineWriter::MapToTiffPixmapType(image.GetPixelType());
    WriteImageLines(*m_pLineWriter, image, stored, tags);
}

void FTiffImageWriter::WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb)
{
    m_pLineWriter->WriteThumbnail(thumb);
}

void FTiffImageWriter::NextDirectory()
{
    m_pLineWriter->NextDirectory();
}
