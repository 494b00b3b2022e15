// A storage class "k7rmem" whose files are K7RMemoryFile handles over state
// objects that the tests keep, so that readers and writers opening files by
// URL work in memory. Registered with the file space on first use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FIStorageClass.h"
#include "Support/K7RMemoryFile.h"

namespace lvtest
{
class K7RMemoryStorage : public FIStorageClass
{
public:
    // The registered instance (registering one when there is none).
    static K7RMemoryStorage& Instance();
    // The URL of a file of this class.
    static FUnicodeStr URL(const std::string& path);

    // The file's state, made empty when it does not exist yet.
    std::shared_ptr<K7RMemoryFileState> File(const std::string& path);
    // A file with these bytes (replacing any earlier one); returns its URL.
    FUnicodeStr Put(const std::string& path, std::vector<uint8_t> bytes);
    void Remove(const std::string& path);

    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override;
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override;
    bool GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const override;
    bool ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const override;
    bool ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const override;
    FUnicodeStr GetName() const override;
    FUnicodeStr GetDescription() const override;
    void Launch(const unsigned short* path, const unsigned short* arguments) const override;
    bool Exists(const unsigned short* path, bool* isFolder) override;
    void MoveToTrash(const unsigned short* path) const override;

private:
    std::map<std::string, std::shared_ptr<K7RMemoryFileState>> m_Files;
};
} // namespace lvtest
