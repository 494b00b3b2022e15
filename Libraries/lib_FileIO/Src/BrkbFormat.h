// The K7R raw file format: signatures, section types, version words, header
// layouts and pixel formats, shared by the raw-file reader and writer, and
// the in-memory records of the reader.
//
// All integers in a file are little-endian. A four-character code is stored
// as its characters in reading order, so the u32 value of "IMAG" is
// 0x47414D49. Fields are always read and written one by one through
// BrkbGetU32/BrkbPutU32, never by copying a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FBrkbImageReader.h"
#include "FPixmap.h"

// --- four-character codes --------------------------------------------------

constexpr uint32_t BrkbFourCC(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// File and section signatures.
constexpr uint32_t kBrkbFileSignature = BrkbFourCC("BRKb");
constexpr uint32_t kBrkbDirectorySignature = BrkbFourCC("SECd");
constexpr uint32_t kBrkbImageSignature = BrkbFourCC("SECi");
constexpr uint32_t kBrkbCamfileSignature = BrkbFourCC("SECc");
constexpr uint32_t kBrkbPropertySignature = BrkbFourCC("SECp");
constexpr uint32_t kBrkbScrambledSignature = BrkbFourCC("FCEb");

// Section types of directory entries.
constexpr uint32_t kBrkbSectionImage = BrkbFourCC("IMAG");
constexpr uint32_t kBrkbSectionImage2 = BrkbFourCC("IMA2");
constexpr uint32_t kBrkbSectionCamfile = BrkbFourCC("CAMF");
constexpr uint32_t kBrkbSectionProperties = BrkbFourCC("PROP");
constexpr uint32_t kBrkbSectionDirectory = BrkbFourCC("DIRP");

static_assert(kBrkbSectionImage == 0x47414D49u);

// --- version words -----------------------------------------------------------
// Major version in the high 16 bits, minor in the low 16 bits, or the three
// characters "1.0" and a zero byte, which older files carry. Version tests
// compare the whole word as an unsigned number, so "1.0" is above every
// version of majors 2 and 3.

constexpr uint32_t kBrkbVersion1_0 = 0x00302E31u;
constexpr uint32_t kBrkbVersion2_0 = 0x00020000u;
constexpr uint32_t kBrkbVersion2_2 = 0x00020002u;
constexpr uint32_t kBrkbVersion2_3 = 0x00020003u;
constexpr uint32_t kBrkbVersion3_0 = 0x00030000u;

constexpr uint32_t BrkbMajorVersion(uint32_t version) { return version >> 16; }
constexpr bool BrkbIsMajor3(uint32_t version) { return BrkbMajorVersion(version) == 3; }
// Major 2, major 3 or "1.0": the versions of files, directories, image and
// cam-file sections that are read.
constexpr bool BrkbIsAcceptedVersion(uint32_t version)
{
    return BrkbMajorVersion(version) == 2 || BrkbMajorVersion(version) == 3 || version == kBrkbVersion1_0;
}
// Property sections: major 2 or "1.0".
constexpr bool BrkbIsAcceptedPropertyVersion(uint32_t version)
{
    return BrkbMajorVersion(version) == 2 || version == kBrkbVersion1_0;
}
// Scrambled cam-file blocks: major 1.
constexpr uint32_t kBrkbScrambledMajorVersion = 1;

// --- file header ---------------------------------------------------------------

constexpr unsigned kBrkbUniqueIDBytes = 16;
constexpr unsigned kBrkbLabelBytes = 32;
constexpr unsigned kBrkbExtendedSlots = 32;

// Where the fields of one header layout lie (offset in bytes; -1: the layout
// has no such field).
struct BrkbFileHeaderLayout
{
    uint32_t size;
    int headerLength;
    int word12;
    int uniqueID;
    int markBits;
    int columns;
    int rows;
    int rotation;
    int whiteBalance;
    int colorMode;
    int extendedTypes;
    int extendedValues;
};

// Version 2.x except 2.3, and "1.0".
constexpr BrkbFileHeaderLayout kBrkbHeaderLayout232 = {232, -1, -1, 8, 24, 28, 32, 36, 40, -1, 72, 104};
// Version 2.3.
constexpr BrkbFileHeaderLayout kBrkbHeaderLayout264 = {264, -1, -1, 8, 24, 28, 32, 36, 40, 72, 104, 136};
// Major 3: the layout the reader keeps in memory.
constexpr BrkbFileHeaderLayout kBrkbHeaderLayout272 = {272, 8, 12, 16, 32, 36, 40, 44, 48, 80, 112, 144};

// The header layout of an accepted file version.
constexpr const BrkbFileHeaderLayout& BrkbHeaderLayoutFor(uint32_t version)
{
    if (BrkbIsMajor3(version))
        return kBrkbHeaderLayout272;
    if (version == kBrkbVersion2_3)
        return kBrkbHeaderLayout264;
    return kBrkbHeaderLayout232;
}

// Bytes of the trailer holding the top-level directory's offset: a 64-bit
// offset (high word first) in files of major 3, one u32 otherwise.
constexpr uint32_t BrkbTrailerBytes(uint32_t fileVersion) { return BrkbIsMajor3(fileVersion) ? 8 : 4; }

// --- sections --------------------------------------------------------------------

// Directory "SECd": signature, version, [head length,] entry count.
constexpr uint32_t kBrkbDirectoryHead2 = 12;
constexpr uint32_t kBrkbDirectoryHead3 = 16;
// Entries: offset, length, type (version 2 and "1.0"); entry length, offset
// high, offset low, length, type (major 3).
constexpr uint32_t kBrkbDirectoryEntry2 = 12;
constexpr uint32_t kBrkbDirectoryEntry3 = 20;
// Nested directories deeper than this are refused.
constexpr unsigned kBrkbMaxDirectoryDepth = 16;

// Image section "SECi".
constexpr uint32_t kBrkbImageHeader2 = 28;
constexpr uint32_t kBrkbImageHeader3 = 36;
// Image sizes the reader accepts: each side at most 65535, the pixel count
// at most 2^28.
constexpr uint32_t kBrkbMaxImageSide = 65535;
constexpr uint64_t kBrkbMaxImagePixels = uint64_t(1) << 28;

// Cam-file section "SECc".
constexpr uint32_t kBrkbCamfileHeader2 = 16;
constexpr uint32_t kBrkbCamfileHeader3 = 24;
// Scrambled block header "FCEb": signature, version, seed.
constexpr uint32_t kBrkbScrambledHeader = 12;

// Property section "SECp": signature, version, entry count, character type,
// encryption flag, character count.
constexpr uint32_t kBrkbPropertyHeader = 24;
constexpr uint32_t kBrkbPropertyEntry2 = 8;   // name offset, value offset
constexpr uint32_t kBrkbPropertyEntry1_0 = 12; // offset, name length, value length
constexpr uint32_t kBrkbPropertyCharUnicode = 0;

// Cam-file blocks are copied in pieces of this size.
constexpr uint32_t kBrkbCamfilePieceBytes = 131072;

// --- pixel formats -----------------------------------------------------------------

constexpr uint32_t BRKB_PIXEL_JPEG = 18;
constexpr uint32_t BRKB_PIXEL_HUFFMAN_M4 = 30;

// Pixmap type (FPixmap::Type) of a format and the factor by which the
// decoded pixmap's columns and rows exceed the header's.
struct BrkbPixelFormatInfo
{
    FPixmap::Type type;
    int columnFactor;
    int rowFactor;
};

constexpr BrkbPixelFormatInfo BrkbGetPixelFormatInfo(uint32_t format)
{
    switch (format)
    {
    case 0: case 2: case 4: case 12: case 13: case 21: case 24: case 26: case 27: case 28:
        return {FPixelClass48RGB::Type(), 1, 1};
    case 14: case 16: case 25:
        return {FPixelClass48RGB::Type(), 2, 2};
    case 20: case 22:
        return {FPixelClass48RGB::Type(), 1, 2};
    case 17:
        return {FPixelClass16Mono::Type(), 2, 2};
    case 8: case 9:
        return {FPixelClass16Mono::Type(), 1, 1};
    case 1:
        return {FPixelClass30RGB::Type(), 1, 1};
    case 3: case 11: case BRKB_PIXEL_JPEG:
        return {FPixelClass24RGB::Type(), 1, 1};
    case 5: case 6: case 29: case BRKB_PIXEL_HUFFMAN_M4:
        return {FPixelClass48SRGB::Type(), 1, 1};
    default:
        return {0, 1, 1};
    }
}

// --- M4 coding -------------------------------------------------------------------------

// Image data: 3 x u16 predictors, u16 unused, 14 x u16 code table, 3 x u32
// plane lengths; planes start at multiples of 16 bytes from 48.
constexpr uint32_t kM4ImageHeaderBytes = 48;
constexpr uint32_t kM4PlaneAlignment = 16;
// Cam-file block: u32 predictor, u32 width, u32 height, code table, u32.
constexpr uint32_t kM4CamfileHeaderBytes = 44;
constexpr unsigned kM4TableEntries = 14;
constexpr unsigned kM4Categories = 13;
constexpr unsigned kM4MaxCodeLength = 12;
constexpr uint32_t kM4MaxSample = 4095;
constexpr uint32_t kM4PredictorMask = 0x3FF;
// Read buffers of the plane decoder.
constexpr uint32_t kM4ImageBufferBytes = 10000;
constexpr uint32_t kM4CamfileBufferBytes = 1000;

// --- in-memory records -------------------------------------------------------------------

// The file header in the major-3 layout; a header of another layout is
// spread into it field by field. Labels keep a final zero byte so that they
// are always terminated.
struct BRKbFileHeader3
{
    uint32_t m_iSignature = 0;
    uint32_t m_iVersion = 0;
    uint32_t m_iHeaderLength = 0;
    uint32_t m_iReserved = 0;
    unsigned char m_aUniqueID[kBrkbUniqueIDBytes] = {};
    uint32_t m_iMarkBits = 0;
    uint32_t m_iColumns = 0;
    uint32_t m_iRows = 0;
    uint32_t m_iRotation = 0;
    char m_szWhiteBalance[kBrkbLabelBytes + 1] = {};
    char m_szColorMode[kBrkbLabelBytes + 1] = {};
    unsigned char m_aExtendedTypes[kBrkbExtendedSlots] = {};
    uint32_t m_aExtendedData[kBrkbExtendedSlots] = {};
};

// One directory entry; entries of a 12-byte directory get entry length 12
// and a high offset word of 0.
struct MyBRKbDirEntry3
{
    uint32_t m_iEntryLength = 0;
    uint64_t m_iOffset = 0;
    uint32_t m_iSectionLength = 0;
    uint32_t m_iSectionType = 0;
};

struct BRKbImageHeader3
{
    uint32_t m_iSignature = 0;
    uint32_t m_iVersion = 0;
    uint32_t m_iHeaderLength = 0;
    BrkbImageType m_iImageType = 0;
    uint32_t m_iPixelFormat = 0;
    uint32_t m_iColumns = 0;
    uint32_t m_iRows = 0;
    uint32_t m_iRowSize = 0; // 0: rows of variable length
    uint32_t m_iReserved = 0;
};

// m_iReserved2 holds, for a version-2 header of type 4, the number of
// meaningful bytes of the decoded block.
struct BRKbCamfileHeader3
{
    uint32_t m_iSignature = 0;
    uint32_t m_iVersion = 0;
    uint32_t m_iHeaderLength = 0;
    uint32_t m_iReserved1 = 0;
    uint32_t m_iReserved2 = 0;
    uint32_t m_iCamfileType = 0;
};

struct BRKbCamfileEncHdr
{
    uint32_t m_iSignature = 0;
    uint32_t m_iVersion = 0;
    uint32_t m_iSeed = 0;
};

struct BRKbCamfileHuffmanM4Hdr
{
    uint32_t m_iInitialPredictor = 0; // low 10 bits of the stored word
    uint32_t m_iWidth = 0;
    uint32_t m_iHeight = 0;
    uint16_t m_aHuffTable[kM4TableEntries] = {};
    uint32_t m_iReserved = 0;
};

// --- byte order ----------------------------------------------------------------------------

inline uint16_t BrkbGetU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t BrkbGetU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void BrkbPutU16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void BrkbPutU32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
