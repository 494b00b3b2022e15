// A private folder for the files of one benchmark program: made with mkdtemp
// under $TMPDIR (or /tmp), reached by its native path and by its "disk" URL,
// and removed with its contents when the program ends. When the folder
// cannot be made the program stops with an error: working in a shared folder
// instead would remove other programs' files at the end.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "FFileSpace.h"
#include "FUnicodeStr.h"
#include "SCDiskPosix.h"

class BenchTempFolder
{
public:
    // `prefix` names the folder (prefix-XXXXXX), so that a folder left by a
    // killed run shows which benchmark made it.
    explicit BenchTempFolder(const char* prefix)
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            perror("benchmark: cannot make a private temporary folder");
            exit(1);
        }
        m_native = pattern;
        FUnicodeStr scheme;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), scheme) == nullptr)
            RegisterStorageClassDisk();
        if (!FFileSpace::ConvertNativeToURL(FUnicodeStr(m_native.c_str()).GetUnicodeString(), m_url))
        {
            fprintf(stderr, "benchmark: no URL for %s\n", m_native.c_str());
            Remove();
            exit(1);
        }
        m_url += "/";
    }
    ~BenchTempFolder() { Remove(); }
    BenchTempFolder(const BenchTempFolder&) = delete;
    BenchTempFolder& operator=(const BenchTempFolder&) = delete;

    const std::string& Native() const { return m_native; }
    // The native path and the "disk" URL of the file `name` in the folder.
    std::string Path(const std::string& name) const { return m_native + "/" + name; }
    FUnicodeStr URL(const std::string& name) const
    {
        FUnicodeStr url = m_url;
        url += name.c_str();
        return url;
    }

private:
    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_native, ignored);
    }

    std::string m_native; // made by mkdtemp above: only this program's files
    FUnicodeStr m_url;    // the folder's URL with a trailing "/"
};
