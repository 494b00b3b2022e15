/*
 * Keeps named byte buffers in a map and serves them to code that opens files by URL. A test gets
 * the registered storage, puts bytes under a path and hands on the URL; opening that URL leads to
 * CreateFileHandle, which wraps the same shared state in a new handle. Test and handle therefore
 * see each other's changes. Folders and path conversion are refused, and launching does nothing.
 */
#include "Support/K7RMemoryStorage.h"

#include "FException.h"

namespace lvtest
{
namespace
{
constexpr const char* kScheme = "k7rmem";

std::string Key(const unsigned short* path)
{
    return FUnicodeStr(path).GetASCIIString();
}

FUnicodeStr SchemeURL(const std::string& path)
{
    return FUnicodeStr((std::string(kScheme) + "://" + path).c_str());
}
} // namespace

// The file space itself holds the instance: a probe URL of the scheme is looked up, and a new
// object is registered only when the lookup gives no object of this type.
K7RMemoryStorage& K7RMemoryStorage::Instance()
{
    FUnicodeStr rest;
    const FUnicodeStr probe = SchemeURL("");
    if (auto* existing = dynamic_cast<K7RMemoryStorage*>(GetSCFromURL(probe.GetUnicodeString(), rest)))
        return *existing;
    auto* storage = new K7RMemoryStorage;
    FFileSpace::RegisterStorageClass(FUnicodeStr(kScheme).GetUnicodeString(), storage);
    return *storage;
}

FUnicodeStr K7RMemoryStorage::URL(const std::string& path)
{
    // A URL is only useful once the scheme is registered, so handing one out
    // registers it: a test may start with the URL, before any other call.
    Instance();
    return SchemeURL(path);
}

std::shared_ptr<K7RMemoryFileState> K7RMemoryStorage::File(const std::string& path)
{
    std::shared_ptr<K7RMemoryFileState>& state = m_Files[path];
    if (state == nullptr)
        state = std::make_shared<K7RMemoryFileState>();
    return state;
}

FUnicodeStr K7RMemoryStorage::Put(const std::string& path, std::vector<uint8_t> bytes)
{
    // A fresh state object takes the place of the old one in the map, so a handle opened earlier
    // keeps the earlier bytes instead of seeing them change under it.
    auto state = std::make_shared<K7RMemoryFileState>();
    state->bytes = std::move(bytes);
    m_Files[path] = state;
    return URL(path);
}

void K7RMemoryStorage::Remove(const std::string& path)
{
    m_Files.erase(path);
}

FIFile* K7RMemoryStorage::CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode)
{
    const std::string key = Key(path);
    // Only a mode with the write flag may create a missing file. Other modes get null here, before
    // File(key) could add an empty entry.
    if (m_Files.count(key) == 0 && (mode & FIFile::kOpenWrite) == 0)
        return nullptr;
    return new K7RMemoryFile(File(key), URL(key), mode);
}

FIFolder* K7RMemoryStorage::CreateFolderHandle(const unsigned short*, FUnicodeStr& name, bool)
{
    name.Empty();
    return nullptr;
}

bool K7RMemoryStorage::GetStandardFolderURL(FFileSpace::StandardFolderType, FUnicodeStr&) const
{
    return false;
}

bool K7RMemoryStorage::ConvertPathToNative(const unsigned short*, FUnicodeStr&) const
{
    return false;
}

bool K7RMemoryStorage::ConvertNativeToPath(const unsigned short*, FUnicodeStr&) const
{
    return false;
}

FUnicodeStr K7RMemoryStorage::GetName() const
{
    return FUnicodeStr(kScheme);
}

FUnicodeStr K7RMemoryStorage::GetDescription() const
{
    return FUnicodeStr("in-memory files of the raw-file tests");
}

void K7RMemoryStorage::Launch(const unsigned short*, const unsigned short*) const
{
}

bool K7RMemoryStorage::Exists(const unsigned short* path, bool* isFolder)
{
    if (isFolder != nullptr)
        *isFolder = false;
    return m_Files.count(Key(path)) != 0;
}

void K7RMemoryStorage::MoveToTrash(const unsigned short* path) const
{
    throw FException("K7RMemoryStorage: no trash");
}
} // namespace lvtest
