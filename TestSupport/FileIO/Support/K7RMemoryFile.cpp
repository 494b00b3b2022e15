/*
 * Serves file reads and writes from a byte vector in a shared state object, which can outlive the
 * handle. Bytes, position, open-handle count and failure settings all sit in that state, so
 * handles sharing it also share one position. Read relies on ReadUpTo for copying, while Write and
 * Flush throw when the state tells them to.
 */
#include "Support/K7RMemoryFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "FException.h"

namespace lvtest
{
K7RMemoryFile::K7RMemoryFile(std::shared_ptr<K7RMemoryFileState> state, FUnicodeStr url, OpenMode mode)
    : m_State(std::move(state)), m_URL(std::move(url)), m_Mode(mode)
{
    // Write mode without append empties the bytes, even when read mode is also set.
    if ((mode & kOpenWrite) != 0 && (mode & kOpenAppend) == 0)
        m_State->bytes.clear();
    m_State->position = (mode & kOpenAppend) != 0 ? m_State->bytes.size() : 0;
    ++m_State->openHandles;
}

K7RMemoryFile::~K7RMemoryFile()
{
    --m_State->openHandles;
}

void K7RMemoryFile::Close()
{
    // The handle must come from new and must not be touched after this call.
    delete this;
}

void K7RMemoryFile::Seek(uint64_t position)
{
    m_State->position = position;
}

uint64_t K7RMemoryFile::Tell() const
{
    return m_State->position;
}

bool K7RMemoryFile::ReadLine(FUnicodeStr&)
{
    throw FExceptionFileRead("K7RMemoryFile: lines are not read");
}

void K7RMemoryFile::Read(volatile void* buffer, uint64_t size)
{
    // A short read still copies what was there and moves the position before throwing.
    if (ReadUpTo(buffer, size) < size)
        throw FExceptionEOF("K7RMemoryFile");
}

uint64_t K7RMemoryFile::ReadUpTo(volatile void* buffer, uint64_t size)
{
    if ((m_Mode & kOpenRead) == 0)
        throw FExceptionFileRead("K7RMemoryFile: not open for reading");
    const std::vector<uint8_t>& bytes = m_State->bytes;
    // A position past the end is pulled back to the end. With 10 bytes, position 8 and size 5, 2
    // bytes are copied and the position becomes 10.
    const uint64_t at = std::min<uint64_t>(m_State->position, bytes.size());
    const uint64_t n = std::min<uint64_t>(size, bytes.size() - at);
    if (n != 0)
        std::memcpy(const_cast<void*>(buffer), bytes.data() + at, n);
    m_State->position = at + n;
    return n;
}

void K7RMemoryFile::Write(const void* buffer, uint64_t size)
{
    if ((m_Mode & kOpenWrite) == 0)
        throw FExceptionFileWrite("K7RMemoryFile: not open for writing");
    // Refused writes count too: with writesLeft at 2, the third call throws and writes is 3.
    ++m_State->writes;
    if (m_State->writesLeft == 0)
        throw FExceptionFileWrite("K7RMemoryFile: write refused");
    if (m_State->writesLeft > 0)
        --m_State->writesLeft;
    std::vector<uint8_t>& bytes = m_State->bytes;
    const uint64_t at = m_State->position;
    // Writing past the end fills any gap with zeros.
    if (bytes.size() < at + size)
        bytes.resize(at + size);
    if (size != 0)
        std::memcpy(bytes.data() + at, buffer, size);
    m_State->position = at + size;
}

void K7RMemoryFile::Flush()
{
    if (m_State->failFlush)
        throw FExceptionFileWrite("K7RMemoryFile: flush refused");
}

void K7RMemoryFile::SetFileSize(uint64_t size)
{
    m_State->bytes.resize(size);
}

uint64_t K7RMemoryFile::GetFileSize()
{
    return m_State->bytes.size();
}

FUnicodeStr K7RMemoryFile::GetURL()
{
    return m_URL;
}

void K7RMemoryFile::GetFileAttribs(FileAttribs* attribs)
{
    *attribs = FileAttribs{};
}

void K7RMemoryFile::SetFileAttribs(FileAttribs*)
{
}
} // namespace lvtest
