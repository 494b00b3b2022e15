// Helpers of the rename tests: texts, a folder of named files, file
// operations that record every move, and a folder modelled in memory that
// ignores letter case or refuses every move (what a test machine, running as
// root on a case-sensitive disk, cannot show for real).
#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FPlatformPath.h"
#include "RenameFileOperations.h"
#include "TestFolders.h"

namespace renametest
{
inline std::u16string U(std::string_view utf8)
{
    return FPlatformPath::DecodeName(utf8);
}

// A private folder holding files named as given, each with its name as
// contents (so a replaced file would show).
class PhotoFolder
{
public:
    explicit PhotoFolder(std::initializer_list<const char*> names = {})
    {
        for (const char* name : names)
            Add(name);
    }
    void Add(const std::string& name) { EXPECT_TRUE(lvtest::WriteFile(m_folder / name, "photo " + name)); }
    std::string Path(const std::string& name) const { return m_folder / name; }
    std::u16string UPath(const std::string& name) const { return U(Path(name)); }
    std::vector<std::string> Names() const { return lvtest::ListNames(m_folder.Path()); }
    std::string Contents(const std::string& name) const { return lvtest::ReadFile(Path(name)); }
    const std::string& Folder() const { return m_folder.Path(); }

private:
    lvtest::TempFolder m_folder;
};

// The system's file operations, with every move recorded.
class RecordingOperations : public RenameFileOperations
{
public:
    int moveNoReplace(const std::string& from, const std::string& to) override
    {
        moves.emplace_back(from, to);
        return RenameFileOperations::moveNoReplace(from, to);
    }
    std::vector<std::pair<std::string, std::string>> moves;
};

// Files by path with their contents, in memory. On a folder that ignores
// letter case a path finds the file whose path differs only in case; on a
// read-only folder every move fails.
class ModelFolder : public RenameFileOperations
{
public:
    ModelFolder(bool ignoresCase, bool readOnly) : m_ignoresCase(ignoresCase), m_readOnly(readOnly) {}

    std::optional<std::string> Find(const std::string& path) const
    {
        for (const auto& [name, contents] : files)
            if (Same(name, path))
                return name;
        return std::nullopt;
    }
    bool exists(const std::string& path) override { return Find(path).has_value(); }
    bool isSameFile(const std::string& a, const std::string& b) override
    {
        const std::optional<std::string> first = Find(a);
        return first && first == Find(b);
    }
    int moveNoReplace(const std::string& from, const std::string& to) override
    {
        moves.emplace_back(from, to);
        if (m_readOnly)
            return EROFS;
        const std::optional<std::string> source = Find(from);
        if (!source)
            return ENOENT;
        if (Find(to))
            return EEXIST;
        std::string contents = files[*source];
        files.erase(*source);
        files[to] = std::move(contents);
        return 0;
    }

    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> moves;

private:
    bool Same(const std::string& a, const std::string& b) const
    {
        if (!m_ignoresCase)
            return a == b;
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    bool m_ignoresCase;
    bool m_readOnly;
};
}
