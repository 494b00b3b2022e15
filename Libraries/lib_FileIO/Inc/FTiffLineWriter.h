// FTiffLineWriter: writes an uncompressed, contiguous, little-endian TIFF
// file one row at a time, in one of five stored layouts:
//
//   stored type            bits  samples  extra sample  photometric
//   1  FPixelClass8Mono      8      1         -          1 (black is zero)
//   3  FPixelClass16Mono    16      1         -          1
//   7  FPixelClass24RGB      8      3         -          2 (RGB)
//   8  FPixelClass30RGBL     8      4      1 (value 0)   2
//   15 FPixelClass48RGB     16      3         -          2
//
// Rows of other pixel classes are converted into the stored layout. Beside
// the image the file carries a thumbnail (Photoshop resource block, field
// 34377), an ICC profile (34675), the descriptive fields, the tag record
// (37717), an EXIF IFD (34665) and, when given, the orientation (274).
//
// The calling order of FImageLineWriter applies: SetDimensions, then the
// metadata, then every row, then Finish(). Only a Finish() that returns
// means the file is complete; a writer destroyed without it closes the file
// quietly. Failures throw FExceptionFileWrite (a failed write of the file
// handle keeps its error number, FExceptionFileWriteErrno), the TIFF
// exceptions of FExceptionTIFF.h or FExceptionUnknownPixelType.
#pragma once

#include "FImageLineWriter.h"

class FTiffLineWriterImpl;

class FTiffLineWriter : public FImageLineWriter
{
public:
    // Creates (or empties) the file; `append` has the same effect.
    // FExceptionFileOpen with the URL as message when it cannot.
    FTiffLineWriter(const unsigned short* url, bool append);
    ~FTiffLineWriter() override;

    // `type` is one of the five stored types (map first with
    // MapToTiffPixmapType); FExceptionUnknownPixelType otherwise.
    void SetDimensions(int cols, int rows, FPixmap::Type type) override;
    // Descriptive fields and the tag record from a flat tag set ("CameraMake",
    // "Lens", "NeutralPointX" ...); keys without a field of their own travel
    // in the record as extra pairs. "Rows", "Columns", "Filename" are dropped.
    void WriteTags(const FHasProperties& tags) override;
    // 180 dots per inch, camera and software fields, the current date, the
    // tag record and the EXIF IFD from the image's property list (not null).
    void WriteProperties(FPropList* props) override;
    // The thumbnail as a Photoshop raw thumbnail resource (BGR rows);
    // FExceptionThumbTooBig when the block would exceed 65535 bytes. Null
    // does nothing.
    void WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb) override;
    void WriteProfile(unsigned int size, const void* data) override;
    // The orientation field (274): how the stored rows are shown, 1 to 8 as
    // in EXIF. Before the first row; a directory given none carries none.
    // FExceptionFileWrite for a value outside 1 to 8 or after the first row.
    void WriteOrientation(int orientation);
    // The next row, `cols` pixels of `type`; rows of the stored type are
    // written without a copy.
    void WriteLine(void* line, FPixmap::Type type) override;
    // Writes the directory, flushes the file to the volume and closes it.
    // Throws when fewer rows were written than announced or anything fails
    // to be written; a second call does nothing.
    void Finish() override;

    // Writes the current directory so that a further image can follow in the
    // same file; the writer then expects SetDimensions again.
    void NextDirectory();

    // The stored type for rows of pixel type `type`; FExceptionUnknownPixelType
    // "MapToTiffPixmapType()" for the types no layout takes.
    static FPixmap::Type MapToTiffPixmapType(FPixmap::Type type);

private:
    FTiffLineWriterImpl* m_pImpl;
};
