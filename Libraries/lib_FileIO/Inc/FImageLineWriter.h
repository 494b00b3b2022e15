// Writes an image file one row at a time, so that an image developed in strips
// never has to be in memory as a whole. The TIFF and JPEG writers implement it.
//
// Calling order:
//   1. Construct the writer with the output URL; the constructor creates the
//      file (FExceptionFileOpen when it cannot).
//   2. SetDimensions, then any of WriteTags, WriteProperties, WriteThumbnail
//      and WriteProfile, each at most once. All metadata come before the
//      first row.
//   3. WriteLine exactly `rows` times, top row first.
//   4. Finish(): writes whatever is still pending and completes the file.
//      Only a Finish() that returns means the file was written; a caller that
//      reports a file as saved calls it first.
//   5. Delete the writer through this base class.
//
// Failures are thrown (FExceptionFileWrite, FExceptionUnknownPixelType and the
// format's own exceptions). After a failure the caller deletes the writer; the
// file that remains is incomplete and removing it is the caller's task.
//
// Destroying a writer never throws. A writer destroyed without a successful
// Finish() closes its file quietly: whatever could not be written then is lost
// without notice.
//
// A writer keeps no pointer to a row, thumbnail, profile, tag set or property
// list after the call that received it. One thread uses a writer at a time.
#pragma once

#include "FPixmap.h"

class FHasProperties;
class FPropList;

class FImageLineWriter
{
public:
    FImageLineWriter() = default;
    FImageLineWriter(const FImageLineWriter&) = delete;
    FImageLineWriter& operator=(const FImageLineWriter&) = delete;
    virtual ~FImageLineWriter();

    // Width and height in pixels and the pixel type the file stores.
    virtual void SetDimensions(int cols, int rows, FPixmap::Type type) = 0;
    // A flat tag set of keys the format knows.
    virtual void WriteTags(const FHasProperties& tags) = 0;
    // The image's property list: camera facts, EXIF values, development settings.
    virtual void WriteProperties(FPropList* props) = 0;
    // A small RGB image the file carries beside the image.
    virtual void WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb) = 0;
    // An ICC profile of `size` bytes.
    virtual void WriteProfile(unsigned int size, const void* data) = 0;
    // The next row: `cols` pixels of pixel type `type`, which may differ from
    // the stored type; the writer converts.
    virtual void WriteLine(void* line, FPixmap::Type type) = 0;
    // Writes everything still pending and completes the file. Throws when any
    // of it cannot be written, and when fewer rows were written than
    // SetDimensions announced (the file would be incomplete). Once Finish()
    // has returned, the writer takes no further rows and a second Finish()
    // does nothing.
    virtual void Finish() = 0;
};
