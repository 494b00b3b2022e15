// EXIF data of the JPEG and TIFF files: the writing of the EXIF sub-IFD that
// every saved file carries (with its text maker note), the IFD entry writers
// the JPEG writer builds IFD0 and IFD1 with, the reading of camera and saved
// EXIF directories into property lists, and the date conversions both halves
// share.
//
// Nothing here keeps state between calls: every function works on the
// caller's buffers and list, so any number of threads may call it at once.
//
// Writing
// -------
// Numbers are little-endian (the block belongs under a TIFF header "II").
// Offsets stored in entries count from the start of the buffer the caller
// names (`base` positions are from there), and are limited to 16 bits: every
// value ends within the first 65536 bytes of that buffer.
//
// Buffer contract of the writers: `end` is one past the last byte that may be
// written. A writer that would write an entry or a value past `end` (or a
// value beyond the 16-bit offset range) writes nothing, leaves its cursors
// alone and returns false. On success the entry cursor advances by 12 and the
// data writers' `fill` by the size of their value.
//
// The data cursor of the data writers is three arguments: `base` (offset of
// the data area from the buffer start), `fill` (bytes of the data area used so
// far) and `data` (pointer to the data area's first byte, i.e. buffer + base).
// A value goes to data + fill, its entry gets base + fill, and fill grows by
// the value's size; values are packed without padding.
//
// Reading
// -------
// Directories are read in either byte order ("II" little-endian, "MM"
// big-endian, as the caller says). Everything read from the block is checked
// against the block's length before it is read; broken directories, values or
// maker notes are skipped, never read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "FUnicodeStr.h"

class FPropList;

static_assert(sizeof(long) == 8, "second counts are 64-bit");

// Field types of IFD entries.
enum ExifFormat : unsigned short
{
    kExifByte = 1,
    kExifAscii = 2,
    kExifShort = 3,
    kExifLong = 4,
    kExifRational = 5,
    kExifSByte = 6,
    kExifUndefined = 7,
    kExifSShort = 8,
    kExifSLong = 9,
    kExifSRational = 10,
    kExifFloat = 11,
    kExifDouble = 12,
};

// Bytes of one value of the type; 0 for a type outside 1 to 12.
unsigned int ExifFormatSize(int format);

// One 12-byte directory entry: tag (16 bits), type (16 bits), count (32 bits),
// then the value when it fits in 4 bytes, else the value's offset. The fields
// are written byte by byte, little-endian.
struct tiff_header
{
    unsigned char bytes[12];
};
static_assert(sizeof(tiff_header) == 12 && alignof(tiff_header) == 1, "an entry is 12 unaligned bytes");

// The 4-byte value field of an entry, stored as it lies in the entry.
struct tiff_value
{
    unsigned char bytes[4];

    // The field holding a 32-bit number, little-endian.
    static tiff_value FromULong(std::uint32_t value);
};

struct ExifRational
{
    std::uint32_t numerator;
    std::uint32_t denominator;
};

struct ExifSRational
{
    std::int32_t numerator;
    std::int32_t denominator;
};

// Size of the block AppendExifIfdData writes, and of its parts.
constexpr unsigned int kExifIfdBlockBytes = 1259;
constexpr unsigned int kExifMakerNoteBytes = 828;
constexpr unsigned int kExifMakerNoteTextBytes = 512;
// Bytes of an EXIF date text "YYYY:MM:DD hh:mm:ss" with its terminator.
constexpr unsigned int kExifTimeTextBytes = 20;
// Every stored offset, and every value's end, lies within this many bytes of
// the buffer start.
constexpr unsigned int kExifOffsetLimit = 65536;

// Entry writers. Each fills the entry at `entry` and advances it by 12 (see the
// buffer contract above); false when something would not fit.
// An entry with the given type, count and offset (count and offset stored as
// 32 bits).
bool WriteTagWithOffset(tiff_header*& entry, unsigned int tag, unsigned short type, unsigned short count,
                        unsigned short offset, const unsigned char* end);
// An entry with the given type and count and the 4 value bytes as given.
bool WriteTagImmediate(tiff_header*& entry, unsigned int tag, unsigned short type, unsigned short count,
                       tiff_value value, const unsigned char* end);
// SHORT, 1: the number in the first two value bytes, zero in the other two.
bool WriteTag_UShort(tiff_header*& entry, unsigned int tag, unsigned short value, const unsigned char* end);
// LONG, 1.
bool WriteTag_ULong(tiff_header*& entry, unsigned int tag, unsigned int value, const unsigned char* end);
// UNDEFINED, 4: the first four 8-bit characters of the text (zero bytes after
// a shorter text).
bool WriteTag_UndefinedString4(tiff_header*& entry, unsigned int tag, const FUnicodeStr& text,
                               const unsigned char* end);
// UNDEFINED, 4: the four bytes in order.
bool WriteTag_Undefined4Bytes(tiff_header*& entry, unsigned int tag, unsigned char b0, unsigned char b1,
                              unsigned char b2, unsigned char b3, const unsigned char* end);
// UNDEFINED, 1: the byte.
bool WriteTag_UndefinedByte(tiff_header*& entry, unsigned int tag, unsigned char value, const unsigned char* end);
// RATIONAL, 1 and SRATIONAL, 1: 8 bytes (numerator, denominator) in the data area.
bool WriteTag_URational(tiff_header*& entry, unsigned int tag, ExifRational value, unsigned int base,
                        unsigned short& fill, unsigned char* data, const unsigned char* end);
bool WriteTag_SRational(tiff_header*& entry, unsigned int tag, ExifSRational value, unsigned int base,
                        unsigned short& fill, unsigned char* data, const unsigned char* end);
// ASCII, 20: "YYYY:MM:DD hh:mm:ss" of the broken-down time (month 1-12) in the
// data area; a null time writes 1970:01:01 12:00:00.
bool WriteTag_Time(tiff_header*& entry, unsigned int tag, const tm* time, unsigned int base, unsigned short& fill,
                   unsigned char* data, const unsigned char* end);
// ASCII, length + 1: the 8-bit copy of the text (FUnicodeStr::GetASCIIString)
// with its terminator; up to 3 characters inline, longer texts in the data
// area.
bool WriteTag_String(tiff_header*& entry, unsigned int tag, const FUnicodeStr& text, unsigned int base,
                     unsigned short& fill, unsigned char* data, const unsigned char* end);

// Writes the EXIF sub-IFD of 26 entries with its maker note at `ifdOffset` of
// `buffer` for a raw file's properties (a picture file's: see below), from
// the property list (shooting data "SH_DESC", "AP_DESC", "ISO", "TIME" ...,
// the development settings "rp...") with `width` and `height` as pixel
// dimensions (the list is only read). The block is then
// kExifIfdBlockBytes long; its stored offsets count from `buffer`, and with
// an even `ifdOffset` every value offset it stores is even. A picture in
// Adobe RGB ("rpColorSpace" 3) gets a 27th entry, the interoperability
// pointer (40965), and the interoperability directory with the index "R03"
// behind the block's values (ExifIfdDataBytes gives the size).
// `capacity` is the number of bytes of `buffer` that may be written. Returns
// the end of the block (ifdOffset + its size), or 0 (nothing written) when
// the block would pass `capacity` or the 16-bit offset range, when ifdOffset
// is negative or when `props` is null.
// Bytes of the maker note's text area that no text fills keep what the buffer
// held. Throws FException "bad time" only when the clock cannot be broken down.
// The picture data the EXIF directory goes with: a picture file's carried
// directory gains the layout entry (ComponentsConfiguration) only for
// compressed data.
enum class ExifPictureData
{
    kCompressed,    // JPEG
    kUncompressed,  // TIFF
};
unsigned int AppendExifIfdData(unsigned char* buffer, int ifdOffset, FPropList* props, int width, int height,
                               unsigned int capacity, ExifPictureData data);
// Properties read from a JPEG or TIFF file carry the file's EXIF directory
// (ExifCarriedEntries): AppendExifIfdData then writes that directory as it
// was, with the written picture's own facts, its pixel dimensions and colour
// space, set or added (a file without EXIF gets a directory of those alone),
// and the entries every EXIF directory holds (ExifVersion, FlashpixVersion,
// ComponentsConfiguration for compressed data) added where it lacks them;
// it makes up nothing else, and its size is then the directory's own.
// The number of bytes AppendExifIfdData writes for `props` at an even offset.
unsigned int ExifIfdDataBytes(const FPropList& props, int width, int height, ExifPictureData data);

// Writes the machine's current local time as "YYYY:MM:DD hh:mm:ss" and its
// terminator into `text` of `size` bytes; returns 19. With size below
// kExifTimeTextBytes nothing but a terminator (when size > 0) is written and
// the result is 0.
int GetCurrentTimeForEXIF(char* text, std::size_t size);

// Break a count of seconds since 1970-01-01 00:00:00 UTC down into `result`,
// as UTC or as local time; a null result does nothing. When the count cannot
// be broken down, 2000-01-01 12:00:00 UTC is used instead; when that fails too
// they throw FException "bad time". Reentrant.
void f_gmtime(long seconds, tm* result);
void f_localtime(long seconds, tm* result);

// The broken-down time as seconds since 1970-01-01 00:00:00: f_mktime reckons
// it in the local time zone, f_mktime_local without any time zone (so
// f_gmtime of the result gives the same fields back, whatever daylight-saving
// time the machine's zone has at that moment). Years above 2105, and dates
// before 1970 or past the 32-bit range, give 0. The record is normalised.
std::uint32_t f_mktime(tm& time);
std::uint32_t f_mktime_local(tm& time);

// An EXIF date text ("%d:%d:%d %d:%d:%d": year, month, day, hour, minute,
// second; zero-terminated) as seconds reckoned without a time zone; 0 when the
// text does not begin with six numbers or names no representable date.
std::uint32_t Exif2time_t(const char* text);

// Numbers of a directory: 16 and 32 bits at `p`, big-endian when the flag is
// true, else little-endian. `p` must have 2 or 4 readable bytes.
unsigned int Get16u(const unsigned char* p, bool bigEndian);
std::uint32_t Get32u(const unsigned char* p, bool bigEndian);
std::int32_t Get32s(const unsigned char* p, bool bigEndian);
// The byte order a TIFF header of at least 8 bytes names ("II" little-endian,
// "MM" big-endian); false for anything else, or a shorter or missing header.
bool ByteOrderOf(const unsigned char* header, std::size_t length, bool& bigEndian);

// The value at `value` of the given type as a double: BYTE, SHORT, LONG
// unsigned; SBYTE, SSHORT, SLONG signed; RATIONAL unsigned and SRATIONAL signed
// numerator over denominator (0 when the denominator is 0); FLOAT and DOUBLE
// IEEE numbers in the given byte order; ASCII, UNDEFINED and any other type 0.
// `value` must have ExifFormatSize(format) readable bytes.
double ConvertAnyFormat(const unsigned char* value, int format, bool bigEndian);

// Reads the EXIF directory at `dir` (following the EXIF and interoperability
// sub-directories and the text maker note) into pairs of `list`, under the keys
// of the raw files ("SH_DESC", "AP_DESC", "ISO", "FLASH", "TIME" ...; the
// maker note's settings under "rp..."). `base` is the origin of every offset
// stored in the data; only the `length` bytes from `dir` on are read. Pairs
// are appended or set, never removed. Returns 1 when the directory was read to
// its end, 0 when it was abandoned (broken entry, value outside the block,
// unterminated text, entries running past the block, null list); pairs added
// before that stay.
// Only the distance from `base` to `dir` is used (base itself is never read),
// so a base outside the block works; ProcessExifDirAt takes that distance as
// a number for callers that would otherwise form such a pointer.
int ProcessExifDir(const unsigned char* dir, const unsigned char* base, unsigned int length, bool bigEndian,
                   FPropList* list);
// The same, with the origin of the offsets given as the directory's offset
// from it (the JPEG reader: 8; the TIFF reader: the directory's file offset).
// `exifDirectory`: `dir` is itself the EXIF directory (the one a TIFF file's
// field 34665 leads to), whose entries are kept for a picture saved from the
// file to carry (ExifCarriedEntries) whatever they hold; otherwise `dir` is
// an IFD0, or an EXIF directory only when it holds the EXIF version.
int ProcessExifDirAt(const unsigned char* dir, std::uint64_t dirOffset, unsigned int length, bool bigEndian,
                     FPropList* list, bool exifDirectory = false);

// From the TIFF header of an EXIF block of `headerLength` bytes ("II" or
// "MM", IFD0, IFD1): the offset and length of IFD1's JPEG thumbnail
// (compression 6), both counted from the header. Both are 0 when there is
// none, when the header is broken or when the thumbnail does not lie inside
// the block.
void GetExifThumbnailInfo(const unsigned char* header, unsigned int headerLength, unsigned int& offset,
                          unsigned int& length);

// What an EXIF block says about the picture it belongs to, read from its TIFF
// header on ("II" or "MM", 42, IFD0): the orientation (IFD0's field 274, one
// SHORT, 1 to 8) and the EXIF colour space (field 40961 of the directory that
// IFD0's field 34665 points at: 1 sRGB, 65535 uncalibrated). Each is 0 when
// absent, broken or, for the orientation, out of range.
struct ExifImageFacts
{
    int orientation = 0;
    int colorSpace = 0;
};
ExifImageFacts GetExifImageFacts(const unsigned char* header, std::size_t headerLength);
// The EXIF colour space of an EXIF directory that starts at `dir` (a TIFF
// file's EXIF directory, `length` bytes of it readable); 0 when absent.
int GetExifDirColorSpace(const unsigned char* dir, std::size_t length, bool bigEndian);
