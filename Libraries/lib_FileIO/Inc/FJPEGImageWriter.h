// FJPEGImageWriter: writes a whole pixmap as a JPEG file (the JPEG
// FImageWriter) through an FJPEGLineWriter that it owns. Its files carry the
// tags' comment and the profile given before WriteImage, never an APP1 block.
#pragma once

#include <memory>

#include "FImageWriter.h"

class FJPEGLineWriter;

class FJPEGImageWriter : public FImageWriter
{
public:
    // Creates the file (see FJPEGLineWriter for the arguments and failures).
    FJPEGImageWriter(const unsigned short* path, int qualityLevel, bool exif);
    ~FJPEGImageWriter() override;

    // Keeps the pointer and size for WriteImage; the caller keeps the
    // profile alive until then. Size 0: no profile.
    void WriteProfile(unsigned int size, const void* data) override;
    // 8Mono pixmaps are stored as grayscale, 24BGR and 24RGB ones as colour;
    // any other type throws FExceptionUnknownPixelType. Finishes the file.
    void WriteImage(const FPixmap& image, const FHasProperties& tags) override;

private:
    std::unique_ptr<FJPEGLineWriter> m_pLineWriter;
    const void* m_pProfile = nullptr;
    unsigned int m_uiProfileSize = 0;
};
