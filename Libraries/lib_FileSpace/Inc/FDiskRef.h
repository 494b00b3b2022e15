// FDiskRef: how the disk storage class holds on to an item it has found.
// It keeps a descriptor on the folder that holds the item (none for a
// volume's root), the item's name in that folder, a descriptor on the item
// itself when it is a folder, and the absolute native path by which the
// item was reached (for URLs and messages only: every operation resolves
// names relative to the descriptors, so a name can never reach outside its
// folder). Descriptors are O_PATH: they grant no access, they only fix the
// place where names are looked up. Move-only; closes its descriptors.
#pragma once

#include <string>

class FDiskRef
{
public:
    FDiskRef();
    ~FDiskRef();
    FDiskRef(FDiskRef&& other) noexcept;
    FDiskRef& operator=(FDiskRef&& other) noexcept;
    FDiskRef(const FDiskRef&) = delete;
    FDiskRef& operator=(const FDiskRef&) = delete;

    // The root folder of the volume mounted at `mountPoint`. False, with
    // errno set, when it cannot be opened.
    bool OpenRoot(const std::string& mountPoint);
    // The item `name` (one valid component, native bytes) of the folder
    // `folder`, following a symbolic link. False, with errno set, when it
    // does not exist or `folder` is not a folder.
    bool OpenChild(const FDiskRef& folder, const std::string& name);
    void Reset();

    bool IsValid() const { return !m_strPath.empty(); }
    bool IsFolder() const { return m_iFolderFd >= 0; }
    // A volume's root: no parent folder, no name.
    bool IsRoot() const { return IsValid() && m_iParentFd < 0; }
    int FolderFd() const { return m_iFolderFd; }
    int ParentFd() const { return m_iParentFd; }
    const std::string& Name() const { return m_strName; }
    const std::string& NativePath() const { return m_strPath; }

private:
    int m_iParentFd;
    int m_iFolderFd;
    std::string m_strName;
    std::string m_strPath;
};
