// FIFile: a handle on one open file of some storage class. Handles are made
// by FFileSpace or by a folder handle, belong to the caller and are released
// with Close() (never deleted directly). A handle is used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "FUnicodeStr.h"

class FIFile
{
public:
    // Bits: 1 read, 2 write (a missing file is created; the file is emptied
    // unless 4 is set), 4 append (contents kept, position at the end). The
    // modes in use are 1, 2, 3, 6 and 7.
    typedef unsigned int OpenMode;
    enum : OpenMode
    {
        kOpenRead = 1,
        kOpenWrite = 2,
        kOpenAppend = 4,
    };

    // Flags, then three times in seconds since 1970-01-01 00:00 UTC.
    struct FileAttribs
    {
        uint32_t m_uiFlags;
        uint32_t m_uiModTime;
        uint32_t m_uiCreateTime;
        uint32_t m_uiAccessTime;
    };
    enum : uint32_t
    {
        kAttribReadOnly = 1,    // the file is locked
        kAttribTransferred = 2, // camera images already copied from the camera
    };

    // Destroys the handle (it deletes itself).
    virtual void Close() = 0;
    // Moves to `position`, counted from the start.
    virtual void Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    // Reads one line, terminator included; false at the end of the file.
    virtual bool ReadLine(FUnicodeStr& line) = 0;
    // Reads exactly `size` bytes or throws FExceptionEOF.
    virtual void Read(volatile void* buffer, uint64_t size) = 0;
    // Reads up to `size` bytes; returns how many came (fewer at the end).
    virtual uint64_t ReadUpTo(volatile void* buffer, uint64_t size) = 0;
    // Writes all `size` bytes or throws a member of the FExceptionFileIO
    // branch.
    virtual void Write(const void* buffer, uint64_t size) = 0;
    // Writes buffered data through to the volume.
    virtual void Flush() = 0;
    virtual void SetFileSize(uint64_t size) = 0;
    virtual uint64_t GetFileSize() = 0;
    // The file's URL (no final "/").
    virtual FUnicodeStr GetURL() = 0;
    virtual void GetFileAttribs(FileAttribs* attribs) = 0;
    virtual void SetFileAttribs(FileAttribs* attribs) = 0;

protected:
    virtual ~FIFile() = default;
};
