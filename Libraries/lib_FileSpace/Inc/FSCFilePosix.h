// FSCFilePosix: a handle on one open file of a disk volume.
//
// Open modes: 1 read; 2 write, 3 read and write (made when missing, emptied);
// 6 write, 7 read and write, keeping the contents with the position at the
// end (files are patched in place by seeking back, so the file is never in
// append-only mode). A file that cannot be opened throws FExceptionFileOpen.
//
// Every failure to write surfaces: Write, Flush, SetFileSize throw
// FExceptionFileWriteErrno (an FExceptionFileWrite with the error number),
// Seek throws FExceptionFileIO, and a read error throws FExceptionFileRead.
// Close does not report; writers call Flush before Close so that errors
// that the system reports late (full disk, network volume) are not lost.
//
// Text: a file that starts with FF FE is read by ReadLine as little-endian
// UTF-16, one that starts with FE FF as big-endian UTF-16 (both from byte 2
// on), anything else as 8-bit text.
#pragma once

#include <string>

#include "FCopyableFile.h"
#include "FDiskRef.h"

class FSCFilePosix : public FCopyableFile
{
public:
    // `ref` names the file (not a folder).
    FSCFilePosix(const unsigned short* scheme, const FDiskRef& ref, FIFile::OpenMode mode);

    void Close() override;
    void Seek(uint64_t position) override;
    uint64_t Tell() const override;
    // Keeps the terminator: "abc\r\n" gives "abc" with CR and LF.
    bool ReadLine(FUnicodeStr& line) override;
    void Read(volatile void* buffer, uint64_t size) override;
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override;
    void Write(const void* buffer, uint64_t size) override;
    void Flush() override;
    void SetFileSize(uint64_t size) override;
    uint64_t GetFileSize() override;
    FUnicodeStr GetURL() override;
    // Bit 0 (read-only) when the file has no write permission bits (it is
    // locked), its volume is read-only, or this process may not write it.
    // Times: modification, creation (birth time where the file system
    // keeps one, else the modification time), last access.
    void GetFileAttribs(FileAttribs* attribs) override;
    // Bit 0 set locks the file (clears all write permission bits); clear
    // unlocks it (sets the owner's write bit). Times are not applied.
    void SetFileAttribs(FileAttribs* attribs) override;

    // A copy to a disk file also takes the permissions, times and type and
    // creator codes. An existing destination is deleted first (a locked one
    // throws FExceptionReadOnly).
    bool CopyFileBegin(FUnicodeStr destURL, int64_t* size, int64_t chunk) override;
    void CopyFileEnd() override;

private:
    ~FSCFilePosix() override;
    void priCopyCatalogInfoTo(const FSCFilePosix& dest) const;

    FUnicodeStr m_strScheme;
    std::string m_strPath;
    int m_iFd;
    int m_iTextMode; // 0 8-bit, 1 UTF-16 LE, 2 UTF-16 BE
};
