// FJPEGLineWriter: writes a JPEG file row by row (the JPEG FImageLineWriter).
// Beside the image it writes an APP1 block with EXIF data and an optional
// thumbnail, the ICC profile in APP2 markers and a comment marker.
//
// Order of use: construct (the file is created) -> SetDimensions (the stream
// starts: start-of-image, and a JFIF APP0 marker unless the EXIF flag is set)
// -> WriteThumbnail, WriteProperties (the thumbnail first), WriteProfile,
// WriteTags -> WriteLine for every row -> Finish() -> delete. The markers
// land in the file in the order they were written, before the frame header.
//
// Quality levels 0 to 12 index gJpegQuality (libjpeg qualities 10 ... 99);
// levels above 6 switch chroma subsampling off. Other levels are refused by
// the constructor. Writers made with an FJPEGLibraryQuality take libjpeg's
// own quality 1 to 100 instead, subsampled as the level whose quality is
// nearest (the lower level where two are equally near).
//
// Failures are thrown (FExceptionJPEG and its family, FExceptionFileWrite
// from the output file unchanged, FExceptionUnknownPixelType,
// FExceptionBitDepthMismatch). After a failure the writer only takes its
// deletion. Finish() completes the file and throws when that fails; the
// destructor never throws.
//
// One thread uses a writer at a time; writers share nothing, so any number
// of them may run on different threads.
#pragma once

#include <memory>
#include <vector>

#include "FImageLineWriter.h"

class FJPEGLineWriterImpl;

// libjpeg quality of each quality level.
extern const int gJpegQuality[13];

// A libjpeg quality, 1 to 100, for the constructors that take one.
struct FJPEGLibraryQuality
{
    int value;
};

class FJPEGLineWriter : public FImageLineWriter
{
public:
    // Largest width and height of a thumbnail.
    static constexpr int kMaxThumbnailSize = 160;

    // Creates (or empties) the file at the URL; FExceptionFileOpen with the
    // URL as message when it cannot, FExceptionJPEG for a quality level
    // outside 0 to 12 (no file is made then). `exif`: no JFIF APP0 marker
    // and the APP1 identifier "Exif" instead of "Jfif".
    FJPEGLineWriter(const unsigned short* path, int qualityLevel, bool exif);
    // The same writing into memory: Finish() stores the whole stream in
    // `output`, which must outlive the writer.
    FJPEGLineWriter(std::vector<unsigned char>& output, int qualityLevel, bool exif);
    // The same with a libjpeg quality; FExceptionJPEG for one outside 1 to
    // 100 (no file is made then).
    FJPEGLineWriter(const unsigned short* path, FJPEGLibraryQuality quality, bool exif);
    FJPEGLineWriter(std::vector<unsigned char>& output, FJPEGLibraryQuality quality, bool exif);
    // The chroma subsampling of a libjpeg quality: that of the level whose
    // quality is nearest. FExceptionJPEG outside 1 to 100.
    static bool SubsamplesChroma(FJPEGLibraryQuality quality);
    // Completes a file whose rows were all written but that was not
    // finished (quietly: failures go to the debug output only), closes the
    // file and releases everything. Never throws.
    ~FJPEGLineWriter() override;

    // `type` 1 (8Mono) or 7 (24RGB); once per writer.
    void SetDimensions(int cols, int rows, FPixmap::Type type) override;
    // "Description" of fewer than 65532 bytes becomes a comment marker with
    // its terminating zero byte; nothing else is used.
    void WriteTags(const FHasProperties& tags) override;
    // Checks the order, then WriteExifData.
    void WriteProperties(FPropList* props) override;
    // Encodes the thumbnail (at most 160 by 160) at level 9 for a later
    // APP1 block; null drops a thumbnail given before.
    void WriteThumbnail(const FPixmapTemplate<FPixelClass24RGB>* thumb) override;
    // The profile in APP2 "ICC_PROFILE" chunks of at most 65518 bytes.
    void WriteProfile(unsigned int size, const void* data) override;
    // One row of `type` pixels: the stored type, or into 24RGB also 6
    // (24BGR) and 11 to 14 (32-bit, alpha dropped).
    void WriteLine(void* line, FPixmap::Type type) override;
    void Finish() override;

    // Writes the APP1 block: identifier, TIFF header, IFD0, with a thumbnail
    // IFD1 and the thumbnail, and the EXIF sub-IFD from `props` (null: an
    // empty list). It never exceeds the 65533 bytes of a marker: a thumbnail
    // that does not fit is left out, then over-long texts are shortened.
    virtual void WriteExifData(FPropList* props);

private:
    // Opens the output file; FExceptionFileOpen with the URL when it cannot.
    void OpenFile(const unsigned short* path);
    // Throws when the dimensions were not set or an earlier library failure
    // made the writer unusable.
    void CheckReady(const char* operation) const;

    std::unique_ptr<FJPEGLineWriterImpl> m_pImpl;
};
