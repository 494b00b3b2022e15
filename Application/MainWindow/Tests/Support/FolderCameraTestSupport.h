#pragma once
// A "camera" storage class over a disk folder, for tests of the grid's camera
// list: "camera://<p>" is the disk item "disk://<p>", and a table of names
// gives the attribute flags the camera would report. A test puts it in the
// program's class's place for its own time (CameraStandIn).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "FFileSpace.h"
#include "FIFile.h"
#include "FIStorageClass.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "VbnPathAddition.h"

namespace lvtest
{
// A file whose attribute flags the camera class answers from a table; a
// file without an entry leaves the attributes untouched (unreadable).
class AttribFile : public FIFile
{
public:
    AttribFile(FIFile* inner, std::optional<uint32_t> flags) : m_inner(inner), m_flags(flags) {}
    void Close() override
    {
        m_inner->Close();
        delete this;
    }
    void Seek(uint64_t position) override { m_inner->Seek(position); }
    uint64_t Tell() const override { return m_inner->Tell(); }
    bool ReadLine(FUnicodeStr& line) override { return m_inner->ReadLine(line); }
    void Read(volatile void* buffer, uint64_t size) override { m_inner->Read(buffer, size); }
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override { return m_inner->ReadUpTo(buffer, size); }
    void Write(const void* buffer, uint64_t size) override { m_inner->Write(buffer, size); }
    void Flush() override { m_inner->Flush(); }
    void SetFileSize(uint64_t size) override { m_inner->SetFileSize(size); }
    uint64_t GetFileSize() override { return m_inner->GetFileSize(); }
    FUnicodeStr GetURL() override { return m_inner->GetURL(); }
    void GetFileAttribs(FileAttribs* attribs) override
    {
        if (m_flags)
            attribs->m_uiFlags = *m_flags;
    }
    void SetFileAttribs(FileAttribs*) override {}

private:
    FIFile* m_inner;
    std::optional<uint32_t> m_flags;
};

// "camera://<p>" is the disk item "disk://<p>"; attribute flags by file name.
class AttribCameraStorage : public FIStorageClass
{
public:
    static std::map<std::string, uint32_t>& Flags()
    {
        static std::map<std::string, uint32_t> flags;
        return flags;
    }
    static FUnicodeStr DiskOf(const unsigned short* path)
    {
        FUnicodeStr url("disk://");
        url += path;
        return url;
    }
    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override
    {
        FIFile* inner = FFileSpace::CreateFileHandle(DiskOf(path).GetUnicodeString(), mode);
        if (inner == nullptr)
            return nullptr;
        const std::string text = FUnicodeStr(path).GetASCIIString();
        const std::string name = text.substr(text.rfind('/') + 1);
        const auto found = Flags().find(name);
        return new AttribFile(inner, found == Flags().end() ? std::nullopt : std::optional<uint32_t>(found->second));
    }
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override
    {
        return FFileSpace::CreateFolderHandle(DiskOf(path).GetUnicodeString(), name, create);
    }
    bool GetStandardFolderURL(FFileSpace::StandardFolderType, FUnicodeStr&) const override { return false; }
    bool ConvertPathToNative(const unsigned short*, FUnicodeStr&) const override { return false; }
    bool ConvertNativeToPath(const unsigned short*, FUnicodeStr&) const override { return false; }
    FUnicodeStr GetName() const override { return "camera"; }
    FUnicodeStr GetDescription() const override { return "disk folders standing for a camera"; }
    void Launch(const unsigned short*, const unsigned short*) const override {}
    bool Exists(const unsigned short* path, bool* isFolder) override
    {
        return FFileSpace::Exists(DiskOf(path).GetUnicodeString(), isFolder);
    }
    // A deleted camera image goes, as the disk item to the Trash.
    void MoveToTrash(const unsigned short* path) const override
    {
        FFileSpace::MoveToTrash(DiskOf(path).GetUnicodeString());
    }
};

// The stand-in camera class in place of the program's while it lives: the
// program's storage classes (the disk's and the camera's) come back when it
// goes, so that no later test meets the stand-in.
class CameraStandIn
{
public:
    CameraStandIn()
    {
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        FFileSpace::RegisterStorageClass(FUnicodeStr("camera").GetUnicodeString(), new AttribCameraStorage);
    }
    ~CameraStandIn() { UseProgramStorageClasses(); }
    CameraStandIn(const CameraStandIn&) = delete;
    CameraStandIn& operator=(const CameraStandIn&) = delete;

    // The camera URL of a native folder.
    std::u16string URL(const std::string& folder) const
    {
        const std::u16string disk = convertPathToBrenikURLString(std::string_view(folder));
        return u"camera://" + disk.substr(disk.find(u"://") + 3);
    }

    // The storage classes as the program registers them.
    static void UseProgramStorageClasses()
    {
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        RegisterStorageClassCamera();
    }
};
}
