// The TIFF library over the file space: files opened by URL with all input
// and output going through an FIFile handle, libtiff's messages sent to the
// debug print, and the four extra fields of our TIFF files:
//
//   34377  Photoshop image resources   bytes
//   34665  EXIF IFD                    a complete IFD block (see below)
//   34675  ICC profile                 bytes
//   37717  tag record (FBrenikTag)     32-bit words, written as LONG values
//
// libtiff never sees a C++ exception: the client procedures catch what the
// file handle throws, remember it with the open file and report failure to
// libtiff; the C++ caller checks libtiff's result and throws (see
// TIFFThrowWriteError / TIFFThrowReadError). Error and warning texts of
// libtiff go to FDebugPrintf only; the last error text of a file is kept.
//
// The EXIF block: byte 0 is an IFD (16-bit entry count, 12-byte entries,
// next-IFD link) in the host's byte order; entry values whose data take more
// than 4 bytes are offsets from byte 0 of the block, and an entry 37500
// (MakerNote) points at a 10-byte header followed by another IFD of that
// form. Setting the field places the block at the end of the file (at an
// even offset), turns its offsets into file offsets and points field 34665
// there; in the finished file the entry is LONG, count 1.
//
// Everything here keeps its state with the open file; any number of files
// may be open on different threads. One TIFF handle is used by one thread at
// a time.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

class FIFile;

// The private field of the tag record.
constexpr std::uint32_t kTiffTagBrenik = 37717;
// The largest EXIF block that is written or read back.
constexpr std::uint32_t kTiffMaxExifBlock = 65535;

// Installs, once per process, the debug-print handlers as libtiff's default
// error and warning handlers and the declaration of field 37717. The open
// functions call it; code that uses libtiff directly calls it first when it
// needs field 37717.
void TIFFRegisterFileSpaceExtensions();

// Why an open failed: the file itself did not open (missing, not
// accessible, or a bad mode), or it opened and libtiff refused its contents
// (damaged, not a TIFF), with libtiff's last error text.
struct TIFFOpenFailure
{
    bool fileNotOpened = false;
    std::string reason;
    // The errno of a write that failed while the file was set up (the
    // header of a new file), else 0: a full disk is told apart from a file
    // that cannot be opened.
    int writeErrno = 0;
};

// Opens a TIFF by file-space URL. Mode: "r" read, "r+" read and update,
// "w" create or empty, "a" append a directory (file created when missing);
// only the first letter (and a "+" after "r") chooses how the file is opened,
// further letters are libtiff's modifiers. Null when the mode is bad, the
// file does not open or libtiff rejects it (the reason goes to the debug
// print, and to `failure` when given). Close with TIFFCloseURL.
//
// A file opened for reading never changes: a seek past its end fails. A
// file opened for writing grows only where data are written; a seek past
// its end alone leaves it as it is.
TIFF* TIFFOpenURL(const unsigned short* url, const char* mode, TIFFOpenFailure* failure = nullptr);
// The same over a handle the caller holds; the TIFF takes the handle over
// (it is closed with the TIFF, or at once when the open fails).
TIFF* TIFFFdOpenURL(FIFile* file, const unsigned short* url, const char* mode, TIFFOpenFailure* failure = nullptr);
// Closes a TIFF opened here (libtiff writes a pending directory in write
// modes, reporting failures only to the debug print) and releases the file
// handle. Null does nothing.
void TIFFCloseURL(TIFF* tif);

// The URL the TIFF was opened with, and its 8-bit copy (at most 1023
// characters, code units of 128 and above as "?") that libtiff's messages
// carry.
const unsigned short* TIFFFileUName(TIFF* tif);
const char* TIFFFileAName(TIFF* tif);

// Sets one of the extra fields of the directory being built: 34377 and
// 34675 with a byte count, 37717 with a word count, 34665 with the byte count
// of an EXIF block (at most kTiffMaxExifBlock). The data are copied (34665:
// written to the file at once). A null `data` or a count of 0 removes the
// field. Refused once image data of the directory have been written, and for
// an EXIF block whose structure does not lie inside it. 1 on success, 0 on
// failure (reported like libtiff's own errors).
int TIFFSetExtraField(TIFF* tif, std::uint32_t tag, std::uint32_t count, const void* data);
// The directory's copy of 34377, 34675 or 37717 (count as when set: bytes, or
// words for 37717) and, for a directory being built, the EXIF block as set.
// 0 when the field is absent.
int TIFFGetExtraField(TIFF* tif, std::uint32_t tag, std::uint32_t* count, const void** data);
// Where the EXIF IFD of the current directory lies in the file, and how many
// bytes from there may be read: the file's size minus the offset, at most
// kTiffMaxExifBlock, 0 when the offset lies at or past the end of the file.
// 0 when the directory has no field 34665.
int TIFFGetExifLocation(TIFF* tif, std::uint64_t* offset, std::uint32_t* size);
// Whether the current directory as stored in the file holds an entry for
// `tag` (libtiff itself supplies some fields a file omits): 1 yes, 0 no, -1
// when the directory cannot be read.
int TIFFDirectoryHasEntry(TIFF* tif, std::uint32_t tag);
// Reads `size` bytes at file offset `offset` through the file handle; 1 when
// all of them came.
int TIFFReadFileBytes(TIFF* tif, std::uint64_t offset, void* buffer, std::uint32_t size);

// Writes the current directory (libtiff's TIFFWriteDirectory) and, when an
// EXIF block was placed for it, makes the EXIF pointer a LONG entry. 1 on
// success.
int TIFFWriteDirectoryURL(TIFF* tif);
// Flushes libtiff's pending data and the file handle through to the volume.
// 1 on success.
int TIFFFlushURL(TIFF* tif);

// Throw the failure of the last libtiff call on `tif` with `message`: when
// the file handle failed underneath, an exception of that kind (a write
// failure keeps its error number, so a full disk stays recognisable);
// otherwise FExceptionFileWrite or FExceptionFileRead. The read failure's
// message is followed by ": " and libtiff's last error text when there is
// one, so that the reason reaches the user. The remembered failure and text
// are cleared.
[[noreturn]] void TIFFThrowWriteError(TIFF* tif, const char* message);
[[noreturn]] void TIFFThrowReadError(TIFF* tif, const char* message);
// The text of the last libtiff error reported for `tif` ("" when none).
const char* TIFFLastErrorText(TIFF* tif);
// Forgets that text; called before a libtiff call whose failure should carry
// only its own reason.
void TIFFClearLastErrorText(TIFF* tif);

// Adds `amount` to every offset value of the IFD at `ifdOffset` of the block
// (entries whose data take more than 4 bytes, and the interoperability
// pointer 40965), in the IFD it points at and in the maker note's IFD when
// the maker note is of this program's own form ("BRENIK" or "TORVA": its IFD
// at the value of entry 37500 plus 10; another maker's note is only bytes),
// host byte order. Checks the whole
// structure first: the IFDs and their entries must lie inside the block, the
// data of every offset entry too, no IFD may be visited twice and the result
// must fit 32 bits; false (block unchanged) otherwise.
bool FinalizeNestedIFDsOffsets(unsigned char* block, std::uint32_t blockSize, std::uint32_t ifdOffset,
                               std::uint32_t amount);

// libtiff's default handlers: the message, formatted into at most 2047
// characters, to FDebugPrintf as "module: text.\n" or "module: Warning,
// text.\n" (without the module part when there is none).
void TIFFDebugErrorHandler(const char* module, const char* format, va_list args);
void TIFFDebugWarningHandler(const char* module, const char* format, va_list args);

// The client procedures over the FIFile handle (libtiff's client data is the
// open file's record, which holds the handle).
namespace TiffFileSpace
{
tmsize_t _tiffReadProc(thandle_t client, void* buffer, tmsize_t size);
tmsize_t _tiffWriteProc(thandle_t client, void* buffer, tmsize_t size);
toff_t _tiffSeekProc(thandle_t client, toff_t offset, int origin);
int _tiffCloseProc(thandle_t client);
toff_t _tiffSizeProc(thandle_t client);
int _tiffMapProc(thandle_t client, void** base, toff_t* size);
void _tiffUnmapProc(thandle_t client, void* base, toff_t size);
}
