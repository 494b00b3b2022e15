// FCopyableFile: a file handle that can copy itself, chunk by chunk, to a
// new file named by URL:
//   CopyFileBegin(destURL, &size, chunk)  -> true when the copy can start;
//   CopyFileCopyChunk(n) until `size` bytes are copied (n <= chunk);
//   CopyFileEnd().
// The copy reads from this handle's current position.
#pragma once

#include <cstdint>
#include <vector>

#include "FIFile.h"
#include "FUnicodeStr.h"

class FIFolder;

class FCopyableFile : public FIFile
{
public:
    FCopyableFile();

    // Throws FException "Copy in Progress!" while a copy is open. Opens the
    // destination folder (made with missing parents) and the new file; a
    // chunk of 0 or less means 4096 bytes.
    virtual bool CopyFileBegin(FUnicodeStr destURL, int64_t* size, int64_t chunk);
    // Copies up to `chunk` bytes, never more than the chunk size given to
    // CopyFileBegin. Throws FException "Destination file not opened!"
    // without an open copy.
    virtual void CopyFileCopyChunk(int64_t chunk);
    // Closes the destination. Throws as CopyFileCopyChunk.
    virtual void CopyFileEnd();

protected:
    ~FCopyableFile() override;

    // The open destination file, or null.
    FIFile* DestinationFile() const { return m_pDestFile; }

private:
    FIFolder* m_pDestFolder;
    FIFile* m_pDestFile;
    int64_t m_iChunk;
    std::vector<unsigned char> m_Buffer;
};
