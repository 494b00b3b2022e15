// FTiffImageWriter: writes a whole pixmap as a TIFF file through a
// FTiffLineWriter of its own. WriteImage completes the file (it ends with the
// line writer's Finish()).
#pragma once

#include "FImageWriter.h"

class FTiffLineWriter;

class FTiffImageWriter : public FImageWriter
{
public:
    // Creates the line writer (and the file); its failures reach the caller.
    FTiffImageWriter(const unsigned short* url, bool append);
    ~FTiffImageWriter() override;

    // Forwarded to the line writer at once (the profile is copied).
    void WriteProfile(unsigned int size, const void* data) override;
    // Stored type from MapToTiffPixmapType of the pixmap's type, the
    // dimensions, the tag set (WriteTags), every row, then Finish().
    void WriteImage(const FPixmap& image, const FHasProperties& tags) override;

    void WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb);
    void NextDirectory();

private:
    FTiffLineWriter* m_pLineWriter;
};
