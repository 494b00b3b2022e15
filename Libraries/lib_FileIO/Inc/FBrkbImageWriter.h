// FBrkbImageWriter: writes K7R raw files ("BRKb") and patches the settings
// in the header of existing ones.
//
// New-file mode writes a version 2.3 header, then image, cam-file and
// property sections one after another; Finish() (or the destructor) adds the
// section directory and the trailer. The file's offsets are 32-bit, so a
// section that would take the file past 4 GiB is refused.
//
// Update mode opens an existing file and patches single header fields in
// place: rotation, mark bits, the white-balance and colour-mode labels and
// the extended-data slots. Only files of version 2.2 and 2.3, whose header
// layouts the writer knows, are accepted; every other version is refused at
// construction, so no setter can patch bytes of an unknown layout. Each
// setter writes exactly its own bytes at once and leaves the file position
// where it was; a failed write throws. Sections cannot be appended to an
// existing file.
//
// A writer is used by one thread at a time.
#pragma once

#include "ColorTypes.h"
#include "FBrkbImageReader.h"
#include "FException.h"
#include "FPixmap.h"

class FPropList;
class FBrkbImageWriterImpl;

FEXCEPTION_CLASS(FExceptionBrkbWriter, FExceptionIO, "General Brkb Writer I/O exception");

class FBrkbImageWriter
{
public:
    // Opens the file by URL. New file (update false): creates or empties it
    // and writes the header with `size` as columns and rows and a unique
    // identifier made from the URL and the time. Update: opens the existing
    // file for reading and writing and loads its header; throws
    // FExceptionNotABrkb when its signature is not "BRKb" and
    // FExceptionBrkbIncompatible when its version is not 2.2 or 2.3 (the URL
    // as message). No file handle: FExceptionBrkbWriter. The file is closed
    // again when construction fails.
    FBrkbImageWriter(const unsigned short* url, const FSize& size, bool update);
    // Calls Finish() when it has not run, swallowing (and logging) its
    // failure, then closes the file. Never throws.
    ~FBrkbImageWriter();
    FBrkbImageWriter(const FBrkbImageWriter&) = delete;
    FBrkbImageWriter& operator=(const FBrkbImageWriter&) = delete;

    // New-file mode: writes the section directory and trailer when sections
    // were appended. Both modes: flushes the file to its volume. Throws when
    // any of it fails; only a Finish() that returns means the file is
    // complete. Later calls do nothing; no section can be appended after it.
    void Finish();

    // The header as it is now in the file.
    unsigned GetRotation();
    unsigned GetMarkBits();
    // Null for versions up to 2.0.
    const char* GetWhiteBalance();
    // 32, or 0 for versions up to 2.0.
    unsigned GetExtendedDataCount();
    // 0 for versions up to 2.0 and for slots of 32 or more.
    unsigned GetExtendedDataType(unsigned slot);
    unsigned GetExtendedData(unsigned slot);

    // Patch the header field in the file and in memory.
    void SetRotation(unsigned degrees);
    void SetMarkBits(unsigned bits);
    // False (printing the reason to the standard output) when the label has
    // 32 characters or more or the file's version is 2.0 or older.
    bool SetWhiteBalance(const char* label);
    // False when the label has 32 characters or more or the version is
    // older than 2.3.
    bool SetColorMode(const char* label);
    // False when the version is 2.0 or older or the slot is 32 or more.
    bool SetExtendedDataType(unsigned slot, BrkbExtendedDataType type);
    bool SetExtendedData(unsigned slot, unsigned value);

    // Section writers, new-file mode only (FExceptionBrkbWriter in update
    // mode and after Finish()).
    // An image section from a pixmap: 48-bit RGB classes are stored as
    // format 0, 24-bit RGB classes as format 3, the 30-bit classes as format
    // 1; rows are padded to a multiple of 4 bytes with zeros. Other pixel
    // types throw FExceptionUnknownPixelType.
    void WriteImage(const FPixmap& pixmap, BrkbImageType type);
    // An image section from ready data; nothing when size is 0.
    void WriteImage(const void* data, unsigned size, FSize& dims, unsigned rowSize, BrkbImageType type,
                    int pixelFormat);
    // A cam-file section; type 2 is scrambled with a fresh seed. Nothing
    // when size is 0.
    void WriteCamFile(const void* data, unsigned size, BrkbCamFileType type);
    // A property section with the node's own pairs whose name is not empty;
    // nothing when there is none.
    void WriteProperties(const FPropList* list);

private:
    FBrkbImageWriterImpl* m_pImpl;
};
