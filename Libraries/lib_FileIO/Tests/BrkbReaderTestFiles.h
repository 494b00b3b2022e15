// Test helpers of the raw-file reader: fixture bytes written into a private
// temporary folder and reached by "disk" URL, as the program reaches files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FBrkbImageReader.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FUnicodeStr.h"
#include "Support/FileTestSupport.h"
#include "Support/K7RFixtureBuilder.h"

namespace lvtest
{
class BrkbFileTest : public DiskFolderTest
{
protected:
    // Writes the bytes as a new file and returns its URL.
    FUnicodeStr Write(const std::vector<uint8_t>& bytes)
    {
        const std::string name = "f" + std::to_string(m_files++) + ".k7r";
        K7RFixtureBuilder::WriteToFolder(bytes, m_folder.Path(), name);
        return URL(name);
    }

    std::unique_ptr<FBrkbImageReader> Open(const std::vector<uint8_t>& bytes)
    {
        const FUnicodeStr url = Write(bytes);
        return std::make_unique<FBrkbImageReader>(url.GetUnicodeString());
    }

    std::unique_ptr<FBrkbImageReader> Open(const K7RFixtureBuilder& builder) { return Open(builder.Build()); }

    // A read handle on the bytes, closed by the deleter.
    struct FileCloser
    {
        void operator()(FIFile* file) const { file->Close(); }
    };
    using FileHandle = std::unique_ptr<FIFile, FileCloser>;
    FileHandle OpenHandle(const std::vector<uint8_t>& bytes)
    {
        const FUnicodeStr url = Write(bytes);
        FileHandle file(FFileSpace::CreateFileHandle(url.GetUnicodeString(), FIFile::kOpenRead));
        EXPECT_NE(file, nullptr);
        return file;
    }

    int m_files = 0;
};
} // namespace lvtest
