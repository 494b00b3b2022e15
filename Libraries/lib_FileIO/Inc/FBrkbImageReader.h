// FBrkbImageReader: reads K7R raw files ("BRKb").
//
// A raw file holds a header (unique identifier, size, mark bits, rotation,
// labels and development settings), a trailer pointing at a directory of
// sections, and the sections: images, cam-file blocks and property lists.
// A reader opens one file by URL, keeps its header, reads the directory on
// first use and hands out images, cam-file blocks and properties. It never
// writes. A reader is used by one thread at a time.
//
// Everything in a file is treated as outside input: lengths, counts and
// offsets are checked before use. A malformed file ends in an exception of
// one family, FExceptionBrkbReader (or its subclasses below), never in a
// read outside the file or a buffer, an assertion or an exception of the
// parts the reader decodes with (the Huffman codec, the JPEG decoder, pixel
// conversions), whose failures on file content are rethrown as
// FExceptionBrkbReader with their message. Only a file that cannot be opened
// (FExceptionFileNotFound) and a failure of the storage itself (the file
// handle's FExceptionFileIO) come as other classes; both, like
// FExceptionBrkbReader, belong to FExceptionIO.
//
// Long reads take an optional progress value (set between 0 and 1 after
// each row or piece) and an optional cancel flag owned by the caller (read
// after each row or piece, and may be set by another thread); a cancelled
// read returns false or 0. Plain values suit a caller on one thread; a
// caller whose status block is polled and cancelled from another thread
// passes its atomic fields instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ColorTypes.h"
#include "FException.h"
#include "FPixmap.h"

class FPropList;
class FBrkbImageReaderImpl;
class BrkbProgressPtr;
class BrkbCancelPtr;

FEXCEPTION_CLASS(FExceptionBrkbReader, FExceptionIO, "General Brkb Reader I/O exception");
FEXCEPTION_CLASS(FExceptionNotABrkb, FExceptionBrkbReader, "This file is not a brkb");
FEXCEPTION_CLASS(FExceptionBrkbIncompatible, FExceptionBrkbReader, "Incompatible brkb version");
FEXCEPTION_CLASS(FExceptionIndexOutOfRange, FExceptionBrkbReader, "Index out of range");

// The image type of an image section, delivered unchanged (0 to 3 are in use).
using BrkbImageType = unsigned int;

// Cam-file block types. Other stored values are plain blocks of that type.
enum BrkbCamFileType : unsigned int
{
    BRKB_CAMFILE_CAMB = 1,              // the camera calibration block
    BRKB_CAMFILE_CAMB_ENCRYPTED = 2,    // scrambled ("FCEb" header)
    BRKB_CAMFILE_CAMB_HUFFMAN_M4 = 4,   // M4-coded
};

// Types of the header's extended-data slots; the adjustment types hold the
// bit pattern of a 32-bit float.
enum BrkbExtendedDataType : unsigned char
{
    BRKB_EXTENDED_FREE = 0,
    BRKB_EXTENDED_EXPOSURE = 1,
    BRKB_EXTENDED_CONTRAST = 2,
    BRKB_EXTENDED_SHADOW = 3,
    BRKB_EXTENDED_HIGHLIGHT = 4,
    BRKB_EXTENDED_SATURATION = 5,
    BRKB_EXTENDED_SHARPNESS = 6,
    BRKB_EXTENDED_COLOR_ADJUST_RED = 7,
    BRKB_EXTENDED_COLOR_ADJUST_GREEN = 8,
    BRKB_EXTENDED_COLOR_ADJUST_BLUE = 9,
    BRKB_EXTENDED_FILL_FLASH = 10,
    BRKB_EXTENDED_CHROMA_NOISE_REDUCTION = 12,
    BRKB_EXTENDED_LUMA_NOISE_REDUCTION = 13,
};

class FBrkbImageReader
{
public:
    // Opens the file for reading and reads its header. Throws
    // FExceptionFileNotFound when no handle can be made, FExceptionNotABrkb
    // when the signature is not "BRKb", FExceptionBrkbIncompatible for a
    // version other than major 2, major 3 or "1.0", and FExceptionBrkbReader
    // for a header that is cut short or out of range; each with the URL as
    // message. The handle is closed again when construction fails.
    explicit FBrkbImageReader(const unsigned short* url);
    ~FBrkbImageReader();
    FBrkbImageReader(const FBrkbImageReader&) = delete;
    FBrkbImageReader& operator=(const FBrkbImageReader&) = delete;

    // The number of image sections ("IMAG" and "IMA2").
    unsigned CountImageSections();
    // The number of cam-file sections ("CAMF").
    unsigned CountCamFileSections();

    // Images are numbered over the "IMAG" sections first, then the "IMA2"
    // sections. A missing image throws FExceptionIndexOutOfRange.
    // The pixmap size, pixmap type (0: no pixmap type) and image type of image
    // n. An image of 0 columns or 0 rows is refused (FExceptionBrkbReader with
    // the URL and "empty image"), here and in GetImage.
    void GetImageDimensions(unsigned n, FSize& size, FPixmap::Type& type, BrkbImageType& imageType);
    int GetImagePixelFormat(unsigned n);
    // Decodes image n into the caller's pixmap, which must be at least the
    // size and of the type GetImageDimensions reports; its rows may be packed
    // or padded. False when cancelled.
    bool GetImage(unsigned n, FPixmap& pixmap, double* progress, bool* cancel);
    bool GetImage(unsigned n, FPixmap& pixmap, std::atomic<double>* progress, const std::atomic<bool>* cancel);
    bool GetImage(unsigned n, FPixmap& pixmap, std::nullptr_t, std::nullptr_t)
    {
        return GetImage(n, pixmap, static_cast<double*>(nullptr), static_cast<bool*>(nullptr));
    }

    // Cam-file block n: the size it delivers and its type (decoded scrambled
    // and M4 blocks are reported as BRKB_CAMFILE_CAMB).
    void GetCamFileInfo(unsigned n, unsigned& size, BrkbCamFileType& type);
    // Copies cam-file block n into the buffer, never more than bufferSize
    // bytes; the number of bytes delivered, 0 when cancelled.
    unsigned GetCamFile(unsigned n, void* buffer, unsigned bufferSize, double* progress, bool* cancel);
    unsigned GetCamFile(unsigned n, void* buffer, unsigned bufferSize, std::atomic<double>* progress,
                        const std::atomic<bool>* cancel);
    unsigned GetCamFile(unsigned n, void* buffer, unsigned bufferSize, std::nullptr_t, std::nullptr_t)
    {
        return GetCamFile(n, buffer, bufferSize, static_cast<double*>(nullptr), static_cast<bool*>(nullptr));
    }

    // Appends the (name, value) pairs of every property section, in
    // directory order, to the list.
    void GetProperties(FPropList* list);

    // The header's 16-byte unique identifier.
    const unsigned char* GetUniqueID();
    // Columns and rows of the header.
    FSize GetExpectedImageSize();
    unsigned GetMarkBits();
    unsigned GetRotation();
    // Zero-terminated labels; null when the file's version has none.
    const char* GetWhiteBalance();
    const char* GetColorMode();
    // 32 slots for versions above 2.0, else none.
    unsigned GetExtendedDataCount();
    // A slot's type (BrkbExtendedDataType) and value; 0 outside the slots.
    unsigned GetExtendedDataType(unsigned slot);
    unsigned GetExtendedData(unsigned slot);

private:
    // The reads behind both forms of GetImage and GetCamFile.
    bool priGetImage(unsigned n, FPixmap& pixmap, const BrkbProgressPtr& progress, const BrkbCancelPtr& cancel);
    unsigned priGetCamFile(unsigned n, void* buffer, unsigned bufferSize, const BrkbProgressPtr& progress,
                           const BrkbCancelPtr& cancel);

    FBrkbImageReaderImpl* m_pImpl;
};
