#include "FFileSpace.h"

#include <atomic>
#include <vector>

#include "FException.h"
#include "FIStorageClass.h"
#include "FSCEnumFolder.h"
#include "FSSCList.h"
#include "HandleGuard.h"
#include "PathUtils.h"
#include "UnicodeText.h"

namespace
{
// The restricted character sets, zero-terminated. "%" leads every set so
// that an escape in a name is never mistaken for one made by URLEncode.
const unsigned short kSet0[] = {'%', '*', '|', '\\', '/', ':', '"', '<', '>', '?', 0};
const unsigned short kSet1[] = {'%', '/', ':', 0};
const unsigned short kSet2[] = {'%', '/', ':', '\\', '\'', '"', '?', '*', '#', 0};

// The current set (process-wide).
std::atomic<const unsigned short*> kRestrictedChars{kSet0};

bool IsRestricted(unsigned short c)
{
    // The pointer is loaded once per scan, so a concurrent switch cannot mix two sets within it.
    // Relaxed order is enough because the sets are constants and nothing else is published with
    // the pointer.
    for (const unsigned short* p = kRestrictedChars.load(std::memory_order_relaxed); *p != 0; ++p)
    {
        if (*p == c)
            return true;
    }
    return false;
}

int HexValue(unsigned short c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Splits a URL at its first "://"; without one the scheme is the whole URL
// and the path is empty. False when there is no "://".
bool SplitScheme(const FUnicodeStr& url, FUnicodeStr& scheme, FUnicodeStr& path)
{
    const FUnicodeStr separator("://");
    if (url.Split(separator, scheme, path))
        return true;
    scheme = url;
    path.Empty();
    return false;
}

FIStorageClass* FindClass(const FUnicodeStr& scheme)
{
    // The first match wins, so a second class registered under the same name is not reached
    // through URLs.
    for (const auto& record : FSSCList::Records())
    {
        if (record.m_strName == scheme)
            return record.m_pSC;
    }
    return nullptr;
}

bool IsNullOrEmpty(const unsigned short* text)
{
    return text == nullptr || *text == 0;
}

// The storage class of a URL or, for an unknown scheme, the exception that
// MoveToTrash and Launch throw.
FIStorageClass* RequireClass(const unsigned short* url, FUnicodeStr& path)
{
    FIStorageClass* sc = GetSCFromURL(url, path);
    if (sc == nullptr)
        throw FExceptionStorageClassDoesNotExist(FUnicodeStr(url).GetASCIIString());
    return sc;
}

// Opens the file for reading and hands it to `use`; false when it cannot be
// opened.
template <class Use>
bool WithFileForReading(const unsigned short* url, Use use)
{
    FIFile* file = nullptr;
    // Only the opening is covered: an FExceptionFileIO thrown later by `use` reaches the caller.
    try
    {
        file = FFileSpace::CreateFileHandle(url, FIFile::kOpenRead);
    }
    catch (const FExceptionFileIO&)
    {
        return false;
    }
    if (file == nullptr)
        return false;
    HandleGuard<FIFile> guard(file);
    use(*file);
    return true;
}
}

// A text without "://" counts as a bare scheme, so "disk" finds the class of that name with an
// empty path. `path` is written only when a class is found; otherwise it keeps the caller's text.
FIStorageClass* GetSCFromURL(const unsigned short* url, FUnicodeStr& path)
{
    if (url == nullptr)
        return nullptr;
    FUnicodeStr scheme, rest;
    SplitScheme(FUnicodeStr(url), scheme, rest);
    FIStorageClass* sc = FindClass(scheme);
    if (sc != nullptr)
        path = rest;
    return sc;
}

// Takes ownership of `sc`, which UnRegisterAllStorageClasses deletes. Registration order matters,
// because the conversions from native paths and standard folders ask the classes in that order.
void FFileSpace::RegisterStorageClass(const unsigned short* name, FIStorageClass* sc)
{
    FSSCList::Records().push_back(StorageClassRecord{FUnicodeStr(name), sc});
}

void FFileSpace::UnRegisterAllStorageClasses()
{
    // The records stay in the list with a null class and an empty name, which is why loops over
    // the list test m_pSC before using it. A second call finds null pointers and deletes nothing.
    for (auto& record : FSSCList::Records())
    {
        delete record.m_pSC;
        record.m_pSC = nullptr;
        record.m_strName.Empty();
    }
}

FIFile* FFileSpace::CreateFileHandle(const unsigned short* url, FIFile::OpenMode mode)
{
    if (IsNullOrEmpty(url))
        return nullptr;
    FUnicodeStr path;
    FIStorageClass* sc = GetSCFromURL(url, path);
    return sc != nullptr ? sc->CreateFileHandle(path.GetUnicodeString(), mode) : nullptr;
}

FIFolder* FFileSpace::CreateFolderHandle(const unsigned short* url, FUnicodeStr& name, bool create)
{
    // The empty URL stands for the root above the schemes, whose folder lists the storage classes;
    // `name` is left as it was.
    if (IsNullOrEmpty(url))
        return new FSCEnumFolder();
    FUnicodeStr path;
    FIStorageClass* sc = GetSCFromURL(url, path);
    return sc != nullptr ? sc->CreateFolderHandle(path.GetUnicodeString(), name, create) : nullptr;
}

bool FFileSpace::Exists(const unsigned short* url, bool* isFolder)
{
    FUnicodeStr path;
    FIStorageClass* sc = GetSCFromURL(url, path);
    return sc != nullptr && sc->Exists(path.GetUnicodeString(), isFolder);
}

void FFileSpace::MoveToTrash(const unsigned short* url)
{
    FUnicodeStr path;
    // An unknown scheme throws here, whereas Exists answers false for it.
    RequireClass(url, path)->MoveToTrash(path.GetUnicodeString());
}

void FFileSpace::Launch(const unsigned short* url, const unsigned short* arguments)
{
    FUnicodeStr path;
    RequireClass(url, path)->Launch(path.GetUnicodeString(), arguments);
}

bool FFileSpace::ConvertURLToNative(const unsigned short* url, FUnicodeStr& native)
{
    native.Empty();
    if (IsNullOrEmpty(url))
        return false;
    FUnicodeStr path;
    FIStorageClass* sc = GetSCFromURL(url, path);
    return sc != nullptr && sc->ConvertPathToNative(path.GetUnicodeString(), native);
}

bool FFileSpace::ConvertNativeToURL(const unsigned short* native, FUnicodeStr& url)
{
    // The first class that accepts the path wins. `url` is filled before the answer is tested, so
    // after a false result it holds the last refused attempt and callers must go by the return
    // value.
    for (const auto& record : FSSCList::Records())
    {
        if (record.m_pSC == nullptr)
            continue;
        FUnicodeStr path;
        const bool accepted = record.m_pSC->ConvertNativeToPath(native, path);
        url = record.m_strName;
        url += "://";
        url += path;
        if (accepted)
            return true;
    }
    return false;
}

FUnicodeStr FFileSpace::GetStandardFolderURL(StandardFolderType type)
{
    // The result is empty when no class knows the folder.
    FUnicodeStr url;
    GetStandardFolderURL(type, url);
    return url;
}

bool FFileSpace::GetStandardFolderURL(StandardFolderType type, FUnicodeStr& url)
{
    url.Empty();
    for (const auto& record : FSSCList::Records())
    {
        if (record.m_pSC != nullptr && record.m_pSC->GetStandardFolderURL(type, url))
            return true;
    }
    // A class that refused may have left text in `url`.
    url.Empty();
    return false;
}

uint64_t FFileSpace::GetFileSize(const unsigned short* url)
{
    // The size stays 0 when the file cannot be opened, so the result alone does not tell that case
    // from an empty file.
    uint64_t size = 0;
    WithFileForReading(url, [&](FIFile& file) { size = file.GetFileSize(); });
    return size;
}

void FFileSpace::GetFileAttribs(const unsigned short* url, FIFile::FileAttribs* attribs)
{
    WithFileForReading(url, [&](FIFile& file) { file.GetFileAttribs(attribs); });
}

void FFileSpace::SetFileAttribs(const unsigned short* url, FIFile::FileAttribs* attribs)
{
    // Read access is enough to open the file here; a write-protected one could not be opened for
    // writing to have its protection lifted.
    WithFileForReading(url, [&](FIFile& file) { file.SetFileAttribs(attribs); });
}

bool FFileSpace::DeleteFile(const unsigned short* url)
{
    FArray<FUnicodeStr> parts;
    URLSplitPath(url, parts);
    if (parts.m_Vector.empty())
        return false;
    const FUnicodeStr name = parts.m_Vector.back();
    parts.m_Vector.pop_back();
    FUnicodeStr folderURL, scratch;
    URLJoinPath(parts, folderURL, true);
    HandleGuard<FIFolder> folder(CreateFolderHandle(folderURL.GetUnicodeString(), scratch, false));
    if (folder.Get() == nullptr)
        return false;
    return folder.Get()->DeleteFile(name.GetUnicodeString());
}

void FFileSpace::URLEncode(const unsigned short* text, FUnicodeStr& out)
{
    static const char* hex = "0123456789ABCDEF";
    std::vector<unsigned short> units;
    if (text != nullptr)
    {
        for (const unsigned short* p = text; *p != 0; ++p)
        {
            if (!IsRestricted(*p))
            {
                units.push_back(*p);
                continue;
            }
            // An escape is "%" and four hex digits, one per four bits from the top, not the two
            // digits of ordinary percent-encoding: "/" is 0x2F and becomes "%002F".
            units.push_back('%');
            for (int shift = 12; shift >= 0; shift -= 4)
                units.push_back(static_cast<unsigned short>(hex[(*p >> shift) & 15]));
        }
    }
    UnicodeText::AssignUnits(out, units.data(), units.size());
}

void FFileSpace::URLDecode(const unsigned short* text, FUnicodeStr& out)
{
    std::vector<unsigned short> units;
    const unsigned int length = FUnicodeStr::StrLen(text);
    for (unsigned int i = 0; i < length; ++i)
    {
        // Four more units must follow the "%". In "%002F" the length is 5 and 5 - 0 > 4 holds;
        // "%002" is too short and stays as it is, as does "%" before anything but hex digits.
        if (text[i] == '%' && length - i > 4)
        {
            int value = 0;
            bool hex = true;
            for (unsigned int k = 1; k <= 4 && hex; ++k)
            {
                const int digit = HexValue(text[i + k]);
                hex = digit >= 0;
                // A digit of -1 spoils the value, but `hex` is false by then and the value is
                // dropped.
                value = value * 16 + digit;
            }
            if (hex)
            {
                units.push_back(static_cast<unsigned short>(value));
                i += 4;
                continue;
            }
        }
        units.push_back(text[i]);
    }
    UnicodeText::AssignUnits(out, units.data(), units.size());
}

bool FFileSpace::URLEqu(const FUnicodeStr& a, const FUnicodeStr& b)
{
    return a == b;
}

bool FFileSpace::URLSplitPath(const unsigned short* url, FArray<FUnicodeStr>& parts)
{
    parts.m_Vector.clear();
    const FUnicodeStr whole(url);
    FUnicodeStr scheme, path;
    if (!SplitScheme(whole, scheme, path))
    {
        // Without "://" the whole text becomes the only part, even when it is empty.
        parts.m_Vector.push_back(whole);
        return true;
    }
    PathSplit(path.GetUnicodeString(), parts, FUnicodeStr("/").GetUnicodeString());
    parts.m_Vector.insert(parts.m_Vector.begin(), scheme);
    std::erase_if(parts.m_Vector, [](const FUnicodeStr& part) { return part.IsEmpty(); });
    return true;
}

bool FFileSpace::URLJoinPath(const FArray<FUnicodeStr>& parts, FUnicodeStr& url, bool trailingSlash)
{
    url.Empty();
    if (parts.m_Vector.empty())
        return false;
    FArray<FUnicodeStr> rest;
    rest.m_Vector.assign(parts.m_Vector.begin() + 1, parts.m_Vector.end());
    FUnicodeStr joined;
    PathJoin(rest, joined, FUnicodeStr("/").GetUnicodeString());
    url = parts.m_Vector.front();
    url += "://";
    url += joined;
    if (trailingSlash)
        url += "/";
    return true;
}

// A value outside 0 to 2 keeps the current set. Switching affects names encoded afterwards;
// URLDecode does not consult the set, so older escapes still decode.
void FFileSpace::SetRestrictedCharacterSet(CharacterSet set)
{
    static const unsigned short* const sets[] = {kSet0, kSet1, kSet2};
    if (set >= 0 && set <= 2)
        kRestrictedChars.store(sets[set], std::memory_order_relaxed);
}
