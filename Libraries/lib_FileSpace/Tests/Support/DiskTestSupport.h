// Support for the file-space tests: text helpers and a fixture that gives
// each test a fresh temporary folder reached through the "disk" class.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestFolders.h"
#include "FileSpace.h"
#include "HandleGuard.h"
#include "SCDiskPosix.h"

namespace lvtest
{
inline FUnicodeStr U(const char* text)
{
    return FUnicodeStr(text);
}

inline FUnicodeStr U(const std::string& text)
{
    return FUnicodeStr(text.c_str());
}

inline std::string S(const FUnicodeStr& text)
{
    return text.GetASCIIString();
}

inline std::vector<std::string> S(const FArray<FUnicodeStr>& list)
{
    std::vector<std::string> out;
    for (const auto& item : list.m_Vector)
        out.push_back(S(item));
    return out;
}

inline void EnsureDiskRegistered()
{
    FUnicodeStr path;
    if (GetSCFromURL(U("disk").GetUnicodeString(), path) == nullptr)
        RegisterStorageClassDisk();
}

// The "disk" URL of a native path (ASCII), with a final "/" for a folder.
inline FUnicodeStr DiskURL(const std::string& native, bool folder)
{
    FUnicodeStr url;
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(U(native).GetUnicodeString(), url));
    if (folder)
        url += "/";
    return url;
}

class DiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureDiskRegistered();
        m_url = DiskURL(m_root.Path(), true);
    }

    // URL of an (already escaped) item below the temporary folder.
    FUnicodeStr URL(const std::string& escaped) const
    {
        FUnicodeStr url = m_url;
        url += U(escaped);
        return url;
    }

    FIFolder* OpenFolder(const std::string& escapedSub = "", bool create = false) const
    {
        FUnicodeStr name;
        return FFileSpace::CreateFolderHandle(URL(escapedSub).GetUnicodeString(), name, create);
    }

    FIFile* OpenFile(const std::string& escaped, FIFile::OpenMode mode) const
    {
        return FFileSpace::CreateFileHandle(URL(escaped).GetUnicodeString(), mode);
    }

    std::string Native(const std::string& relative) const { return m_root / relative; }

    TempFolder m_root;
    FUnicodeStr m_url;
};
}
