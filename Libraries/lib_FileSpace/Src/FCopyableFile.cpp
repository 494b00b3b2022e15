/*
 * Copies an open file to a destination URL in steps driven by the caller: CopyFileBegin opens the
 * destination and sizes the buffer, CopyFileCopyChunk moves one piece per call, and CopyFileEnd
 * flushes and closes. The source is the object itself, read through its own ReadUpTo. A non-null
 * m_pDestFile marks a copy in progress: a second begin then throws, and a chunk or an end without
 * one throws too.
 */
#include "FCopyableFile.h"

#include <algorithm>

#include "FException.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "PathUtils.h"

namespace
{
constexpr int64_t kDefaultChunk = 4096;
}

FCopyableFile::FCopyableFile() : m_pDestFolder(nullptr), m_pDestFile(nullptr), m_iChunk(0)
{
}

FCopyableFile::~FCopyableFile()
{
    // A copy that was never ended still owns both handles.
    if (m_pDestFile != nullptr)
        m_pDestFile->Close();
    if (m_pDestFolder != nullptr)
        m_pDestFolder->Close();
}

bool FCopyableFile::CopyFileBegin(FUnicodeStr destURL, int64_t* size, int64_t chunk)
{
    if (size != nullptr)
        *size = 0;
    if (m_pDestFile != nullptr)
        throw FException("Copy in Progress!");

    FArray<FUnicodeStr> parts;
    const FUnicodeStr slash("/");
    PathSplit(destURL.GetUnicodeString(), parts, slash.GetUnicodeString());
    if (parts.m_Vector.empty())
        return false;
    const FUnicodeStr name = parts.m_Vector.back();
    parts.m_Vector.pop_back();
    FUnicodeStr folderURL, scratch;
    PathJoin(parts, folderURL, slash.GetUnicodeString());

    // A folder left open by an earlier failed attempt is replaced.
    if (m_pDestFolder != nullptr)
    {
        m_pDestFolder->Close();
        m_pDestFolder = nullptr;
    }
    m_pDestFolder = FFileSpace::CreateFolderHandle(folderURL.GetUnicodeString(), scratch, true);
    if (m_pDestFolder == nullptr)
        return false;
    // A folder URL that names a file opens the folder holding that file:
    // the copy must not land there.
    if (!scratch.IsEmpty())
    {
        m_pDestFolder->Close();
        m_pDestFolder = nullptr;
        return false;
    }
    m_pDestFile = m_pDestFolder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenWrite);
    if (m_pDestFile == nullptr)
        return false;
    if (size != nullptr)
        *size = static_cast<int64_t>(GetFileSize());
    m_iChunk = chunk > 0 ? chunk : kDefaultChunk;
    m_Buffer.assign(static_cast<size_t>(m_iChunk), 0);
    return true;
}

void FCopyableFile::CopyFileCopyChunk(int64_t chunk)
{
    if (m_pDestFile == nullptr)
        throw FException("Destination file not opened!");
    // The buffer holds m_iChunk bytes, so a larger request is cut to that size.
    const int64_t want = std::min(chunk, m_iChunk);
    if (want <= 0)
        return;
    const uint64_t got = ReadUpTo(m_Buffer.data(), static_cast<uint64_t>(want));
    if (got != 0)
        m_pDestFile->Write(m_Buffer.data(), got);
}

void FCopyableFile::CopyFileEnd()
{
    if (m_pDestFile == nullptr)
        throw FException("Destination file not opened!");
    // The members are cleared before the flush, so that a throwing Flush leaves no copy in
    // progress and the destructor has nothing to close twice.
    FIFile* file = m_pDestFile;
    FIFolder* folder = m_pDestFolder;
    m_pDestFile = nullptr;
    m_pDestFolder = nullptr;
    m_Buffer.clear();
    m_Buffer.shrink_to_fit();
    m_iChunk = 0;
    if (folder != nullptr)
        folder->Close();
    // Late write errors (a full disk, a network volume) surface here rather
    // than being lost when the file is closed.
    try
    {
        file->Flush();
    }
    catch (...)
    {
        file->Close();
        throw;
    }
    file->Close();
}
