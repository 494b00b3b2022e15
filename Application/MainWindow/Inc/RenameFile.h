// One row of the batch rename panel: a file's full path, its current name
// and the name it is to get. The table shows the fields by name ("fileName",
// "newName"), so they can also be read and set by their names.
#pragma once

#include <string>
#include <string_view>

class RenameFile
{
public:
    RenameFile() = default;
    RenameFile(std::u16string filePath, std::u16string fileName, std::u16string newName)
        : m_filePath(std::move(filePath)), m_fileName(std::move(fileName)), m_newName(std::move(newName))
    {
    }

    const std::u16string& filePath() const { return m_filePath; }
    void setFilePath(std::u16string path) { m_filePath = std::move(path); }
    const std::u16string& fileName() const { return m_fileName; }
    void setFileName(std::u16string name) { m_fileName = std::move(name); }
    const std::u16string& newName() const { return m_newName; }
    void setNewName(std::u16string name) { m_newName = std::move(name); }

    // The field named `key` ("filePath", "fileName" or "newName"); false
    // (and nothing read or set) for any other key.
    bool valueForKey(std::string_view key, std::u16string& value) const;
    bool setValueForKey(std::string_view key, std::u16string value);

    bool operator==(const RenameFile&) const = default;

private:
    std::u16string m_filePath;
    std::u16string m_fileName;
    std::u16string m_newName;
};
