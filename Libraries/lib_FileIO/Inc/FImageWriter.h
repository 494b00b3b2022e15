// Writes a whole pixmap with its tag set in one call. An implementation owns
// exactly one line writer of its format (FImageLineWriter), creates it in its
// constructor from the output URL, forwards to it and deletes it in its
// destructor.
//
// WriteImage completes the file: it ends with the line writer's Finish(), so
// when it returns the file has been written, and when anything fails it
// throws. Deleting the writer afterwards only releases it; deleting it after
// a failure leaves an incomplete file behind. The destructor never throws.
#pragma once

#include "FPixmap.h"

class FHasProperties;
class FImageLineWriter;

class FImageWriter
{
public:
    FImageWriter() = default;
    FImageWriter(const FImageWriter&) = delete;
    FImageWriter& operator=(const FImageWriter&) = delete;
    virtual ~FImageWriter();

    // An ICC profile of `size` bytes for the image (see the implementation for
    // when it is written and how long `data` must stay valid).
    virtual void WriteProfile(unsigned int size, const void* data) = 0;
    // Writes the pixmap's rows and the tag set, then finishes the file.
    virtual void WriteImage(const FPixmap& image, const FHasProperties& tags) = 0;

protected:
    // The whole-image path shared by the implementations: SetDimensions(image
    // columns, image rows, storedType), WriteTags(tags), WriteProfile(profileSize,
    // profile) when profileSize is not 0, WriteLine for every row of the image
    // (top first, at the image's row stride, in the image's pixel type), and
    // Finish(). Stops at the first exception, which propagates unchanged;
    // Finish() is then not called.
    static void WriteImageLines(FImageLineWriter& lineWriter, const FPixmap& image, FPixmap::Type storedType,
                                const FHasProperties& tags, unsigned int profileSize = 0,
                                const void* profile = nullptr);
};
