// An in-memory file, a folder and a storage class that record what the file
// space asks of them, for testing the facade without a disk.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FileSpace.h"
#include "Support/DiskTestSupport.h"

namespace lvtest
{
// A file held in memory; copyable through FCopyableFile.
class MemFile : public FCopyableFile
{
public:
    MemFile(std::string data, const char* url) : m_data(std::move(data)), m_url(url) {}

    // The file deletes itself, so it must come from new, and nothing may touch it after Close.
    void Close() override { delete this; }
    void Seek(uint64_t position) override { m_pos = position; }
    uint64_t Tell() const override { return m_pos; }
    bool ReadLine(FUnicodeStr&) override { return false; }
    // A short read still copies what there is and moves the position before it throws.
    void Read(volatile void* buffer, uint64_t size) override
    {
        if (ReadUpTo(buffer, size) < size)
            throw FExceptionEOF("");
    }
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override
    {
        // The position is tested first because the subtraction is unsigned and would wrap past the
        // end. With 7 bytes, position 5 and size 4, n is 2; at position 7 it is 0.
        const uint64_t n = m_pos < m_data.size() ? std::min<uint64_t>(size, m_data.size() - m_pos) : 0;
        std::memcpy(const_cast<void*>(buffer), m_data.data() + m_pos, n);
        m_pos += n;
        // Keeps the size asked for, not the bytes delivered: a request for 4096 on 7 bytes counts
        // as 4096.
        m_largestRead = std::max(m_largestRead, size);
        return n;
    }
    void Write(const void* buffer, uint64_t size) override
    {
        // Overwrites what lies under the range and appends the rest: 4 bytes written at position 5
        // of 7 replace 2 and leave 9. A position beyond the end makes replace throw
        // std::out_of_range.
        m_data.replace(m_pos, size, static_cast<const char*>(buffer), size);
        m_pos += size;
    }
    void Flush() override {}
    // Growing pads with zero bytes; m_pos stays where it was, even when the end moves below it.
    void SetFileSize(uint64_t size) override { m_data.resize(size); }
    uint64_t GetFileSize() override { return m_data.size(); }
    FUnicodeStr GetURL() override { return m_url; }
    void GetFileAttribs(FileAttribs* attribs) override { *attribs = m_attribs; }
    void SetFileAttribs(FileAttribs* attribs) override { m_attribs = *attribs; }

    uint64_t LargestRead() const { return m_largestRead; }
    // Shared by all MemFile objects, so attributes set through one file are read back through
    // another and outlast both.
    static FileAttribs m_attribs;

private:
    std::string m_data;
    FUnicodeStr m_url;
    uint64_t m_pos = 0;
    uint64_t m_largestRead = 0;
};
inline FIFile::FileAttribs MemFile::m_attribs{};

class FakeFolder : public FNullFolder
{
public:
    // `deleted` is borrowed and must outlive the folder.
    FakeFolder(const FUnicodeStr& url, std::vector<std::string>* deleted) : m_url(url), m_deleted(deleted) {}
    bool DeleteFile(const unsigned short* name) override
    {
        m_deleted->push_back(S(FUnicodeStr(name)));
        return true;
    }
    FUnicodeStr GetURL() const override { return m_url; }
    FUnicodeStr GetParentURL() const override { return FUnicodeStr(); }
    bool GetFolderAttribs(FolderAttribs*) override { return false; }
    int GetDriveType() const override { return kDriveUnknown; }
    bool Exists(const unsigned short*, bool*) override { return false; }

private:
    FUnicodeStr m_url;
    std::vector<std::string>* m_deleted;
};

// A storage class whose native paths start with `prefix` and that provides
// the standard folder `folderType` only.
class FakeStorageClass : public FIStorageClass
{
public:
    FakeStorageClass(const char* name, const char* prefix, int folderType, int* destroyed)
        : m_name(name), m_prefix(prefix), m_folderType(folderType), m_destroyed(destroyed)
    {
    }
    // Lets a test count destructions; the counter is the test's and must outlive this object.
    ~FakeStorageClass() override { ++*m_destroyed; }

    // The path picks the outcome: "missing" gives null, "locked" throws, and anything else gives a
    // new file of 7 bytes that its holder frees with Close. Path and mode are stored first, so a
    // test can read them after a failure too.
    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override
    {
        lastPath = S(FUnicodeStr(path));
        lastMode = mode;
        if (lastPath == "missing")
            return nullptr;
        if (lastPath == "locked")
            throw FExceptionFileOpen("");
        return new MemFile(std::string(7, 'x'), lastPath.c_str());
    }
    // `name` is set even when "nowhere/" yields null. The folder writes into this object's
    // `deleted` list, so the storage class must outlive the folders it hands out.
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override
    {
        lastPath = S(FUnicodeStr(path));
        lastCreate = create;
        name = "from-class";
        return lastPath == "nowhere/" ? nullptr : new FakeFolder(FUnicodeStr(path), &deleted);
    }
    bool GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const override
    {
        if (type != m_folderType)
            return false;
        url = m_name.c_str();
        url += "://standard/";
        return true;
    }
    bool ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const override
    {
        native = m_prefix.c_str();
        native += path;
        return true;
    }
    bool ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const override
    {
        const std::string text = S(FUnicodeStr(native));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. On a mismatch `path` is overwritten as well, which exposes a caller that uses it
        // despite the false result.
        if (text.rfind(m_prefix, 0) != 0)
        {
            path = "refused";
            return false;
        }
        path = text.substr(m_prefix.size()).c_str();
        return true;
    }
    FUnicodeStr GetName() const override { return FUnicodeStr(m_name.c_str()); }
    FUnicodeStr GetDescription() const override { return FUnicodeStr("fake"); }
    void Launch(const unsigned short* path, const unsigned short*) const override { launched = S(FUnicodeStr(path)); }
    bool Exists(const unsigned short* path, bool* isFolder) override
    {
        // Set whatever the path is, so a true here does not mean that the path exists.
        if (isFolder != nullptr)
            *isFolder = true;
        return S(FUnicodeStr(path)) == "here";
    }
    void MoveToTrash(const unsigned short* path) const override { trashed = S(FUnicodeStr(path)); }

    std::string lastPath;
    FIFile::OpenMode lastMode = 0;
    bool lastCreate = false;
    std::vector<std::string> deleted;
    // Mutable because the const methods Launch and MoveToTrash record their paths here.
    mutable std::string launched;
    mutable std::string trashed;

private:
    std::string m_name;
    std::string m_prefix;
    int m_folderType;
    int* m_destroyed;
};
}
