/*
 * Gives a row of the rename table access to its strings by key, with the same keys for reading and
 * writing. An unknown key returns false and changes neither the row nor the output value.
 */
#include "RenameFile.h"

bool RenameFile::valueForKey(std::string_view key, std::u16string& value) const
{
    if (key == "filePath")
        value = m_filePath;
    else if (key == "fileName")
        value = m_fileName;
    else if (key == "newName")
        value = m_newName;
    else
        return false;
    return true;
}

bool RenameFile::setValueForKey(std::string_view key, std::u16string value)
{
    if (key == "filePath")
        m_filePath = std::move(value);
    else if (key == "fileName")
        m_fileName = std::move(value);
    else if (key == "newName")
        m_newName = std::move(value);
    else
        return false;
    return true;
}
