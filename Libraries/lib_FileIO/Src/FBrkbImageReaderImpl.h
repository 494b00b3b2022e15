// FBrkbImageReaderImpl: the private state of FBrkbImageReader (open file,
// header in the major-3 layout, directory entries) and the operations on the
// file's structure: directory, section headers, property sections, and the
// dispatch to the image decoders.
#pragma once

#include <cstdint>
#include <vector>

#include "BrkbFormat.h"
#include "BrkbProgress.h"
#include "FArray.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

class FIFile;
class FPropList;

class FBrkbImageReaderImpl
{
public:
    FBrkbImageReaderImpl() = default;
    // Closes the file.
    ~FBrkbImageReaderImpl();
    FBrkbImageReaderImpl(const FBrkbImageReaderImpl&) = delete;
    FBrkbImageReaderImpl& operator=(const FBrkbImageReaderImpl&) = delete;

    // Opens the file and reads its header (exceptions as the reader's
    // constructor describes).
    void Open(const unsigned short* url);

    // Offset 0 reads the top-level directory, found through the trailer,
    // with its nested directories, once; later calls return at once. A
    // directory that fails to read leaves the list empty and unread, so the
    // next call fails the same way.
    void ReadDirectory(uint64_t offset);
    // Entries of one type.
    unsigned CountSections(uint32_t type);
    // List position of the entry numbered `index` among those of `type`;
    // FExceptionIndexOutOfRange when there is none.
    unsigned FindSection(uint32_t type, unsigned index);
    // List position of image n ("IMAG" entries first, then "IMA2").
    unsigned FindImageSection(unsigned n);
    // Finds image n and reads its section header (ReadImageSectionHeader).
    void ReadImageHeader(unsigned n, BRKbImageHeader3& header, unsigned& dataSize);
    // Throws FExceptionBrkbReader (the URL and "empty image") for an image
    // of 0 columns or 0 rows: no pixmap can receive it, and no buffer is
    // sized from it.
    void RefuseEmptyImage(const BRKbImageHeader3& header) const;
    // The entry at a list position (FArrayException beyond the last).
    const MyBRKbDirEntry3& GetEntry(unsigned position) const { return m_Directory.GetAt(position); }

    // Each reads the section's header, checks it and leaves the file at the
    // first data byte; `dataSize` is the section length less the header.
    void ReadImageSectionHeader(const MyBRKbDirEntry3& entry, BRKbImageHeader3& header, unsigned& dataSize);
    void ReadCamfileSectionHeader(const MyBRKbDirEntry3& entry, BRKbCamfileHeader3& header, unsigned& dataSize);
    // Reads the 12-byte "FCEb" header at the current position.
    void ReadEncryptedCAMbHeader(BRKbCamfileEncHdr& header);
    // Appends the pairs of the property section of the entry to the list.
    void ReadProperties(const MyBRKbDirEntry3& entry, FPropList* list);

    static FPixmap::Type MapToFPixmapType(uint32_t format);

    // Image decoders; each starts with the file at the first data byte.
    bool ReadImageFixedLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                  BrkbProgressPtr progress, BrkbCancelPtr cancel);
    bool ReadImageVariableLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                     BrkbProgressPtr progress, BrkbCancelPtr cancel);
    bool ReadImageJPEGData(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize, BrkbProgressPtr progress,
                           BrkbCancelPtr cancel);
    bool ReadImageHuffmanM4Data(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                BrkbProgressPtr progress, BrkbCancelPtr cancel);

    FIFile* m_pFile = nullptr;
    FUnicodeStr m_strURL;
    uint64_t m_uiFileSize = 0;
    BRKbFileHeader3 m_Header;
    FArray<MyBRKbDirEntry3> m_Directory;
    bool m_bDirectoryRead = false;

    // What tells one kind of section header from another.
    struct SectionKind
    {
        uint32_t signature;
        uint32_t header2;  // header bytes of version 2 and "1.0"
        uint32_t header3;  // header bytes of major 3; 0 when major 3 is refused
        const char* notThisKind;
        const char* badVersion;
    };

private:
    void ReadFileHeader(const FUnicodeStr& url);
    void ReadDirectoryLevel(uint64_t offset, unsigned depth, std::vector<uint64_t>& visited,
                            std::vector<MyBRKbDirEntry3>& list);
    // Reads the header of the entry's section into `bytes` (room for the
    // longer layout) after testing signature and version; returns the
    // version and sets `headerLength` to where the data starts.
    uint32_t ReadSectionHead(const MyBRKbDirEntry3& entry, const SectionKind& kind, unsigned char* bytes,
                             uint32_t& headerLength);
    // Seeks to `position` and reads `size` bytes, which must lie in the file.
    void ReadAt(uint64_t position, void* buffer, uint64_t size, const char* what);
};
