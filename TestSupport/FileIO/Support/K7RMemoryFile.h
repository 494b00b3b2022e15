// An FIFile over bytes in memory, for the tests of the raw-file decoders and
// writer. The contents live in a state object shared with the test, which
// can look at the bytes and the handle's position while the handle is owned
// by the code under test, and can make writes or flushes fail.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FIFile.h"

namespace lvtest
{
struct K7RMemoryFileState
{
    std::vector<uint8_t> bytes;
    uint64_t position = 0;     // the position of the open handle
    int openHandles = 0;
    int64_t writesLeft = -1;   // writes that succeed before the next fails; -1: all
    bool failFlush = false;
    unsigned writes = 0;       // Write calls so far
};

class K7RMemoryFile : public FIFile
{
public:
    // Opens the state with the mode's rules: write without append empties
    // it, append positions at the end.
    K7RMemoryFile(std::shared_ptr<K7RMemoryFileState> state, FUnicodeStr url, OpenMode mode);

    void Close() override;
    void Seek(uint64_t position) override;
    uint64_t Tell() const override;
    bool ReadLine(FUnicodeStr& line) override;
    void Read(volatile void* buffer, uint64_t size) override;
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override;
    void Write(const void* buffer, uint64_t size) override;
    void Flush() override;
    void SetFileSize(uint64_t size) override;
    uint64_t GetFileSize() override;
    FUnicodeStr GetURL() override;
    void GetFileAttribs(FileAttribs* attribs) override;
    void SetFileAttribs(FileAttribs* attribs) override;

private:
    ~K7RMemoryFile() override;

    std::shared_ptr<K7RMemoryFileState> m_State;
    FUnicodeStr m_URL;
    OpenMode m_Mode;
};
} // namespace lvtest
