// The file operations a rename panel needs, in one object that tests
// replace: whether a path names an item, whether two paths name one file,
// and a move that never replaces an existing item. The system's own object
// works on the local file system.
#pragma once

#include <memory>
#include <string>

class RenameFileOperations
{
public:
    virtual ~RenameFileOperations() = default;

    // True when `path` names an item (a link counts as itself).
    virtual bool exists(const std::string& path);
    // True when both paths name one file: the same device and inode, as two
    // spellings of one name do on a folder that ignores letter case. A link
    // is compared as itself, not as what it points to.
    virtual bool isSameFile(const std::string& a, const std::string& b);
    // Moves `from` to `to` without ever replacing an item at `to`; 0 or an
    // errno value.
    virtual int moveNoReplace(const std::string& from, const std::string& to);

    // The object over the local file system, shared by every panel.
    static std::shared_ptr<RenameFileOperations> System();
};
