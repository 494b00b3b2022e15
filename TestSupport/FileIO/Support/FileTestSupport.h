// Helpers shared by the tests of the file formats (raw, JPEG, TIFF, EXIF): a
// fixture with a private folder reached by "disk" URL, as the program reaches
// files; whole files read and written natively; outside tools; the capture of
// the debug print; ICC profiles to embed; little-endian fields of hand-made
// blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "TestFolders.h"
#include "FUnicodeStr.h"

namespace lvtest
{
using Bytes = std::vector<uint8_t>;

// Registers the "disk" storage class once per process.
void EnsureDiskRegistered();
// The "disk" URL of a native path.
FUnicodeStr DiskURL(const std::string& native);

// Gives each test a private folder, removed with its contents afterwards.
class DiskFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureDiskRegistered(); }

    // The native path and the "disk" URL of the file `name` in the folder.
    std::string Native(const std::string& name) const { return m_folder / name; }
    FUnicodeStr URL(const std::string& name) const { return DiskURL(Native(name)); }
    // Writes the bytes as the file `name` and returns its URL.
    FUnicodeStr Put(const std::string& name, const Bytes& bytes) const;

    TempFolder m_folder;
};

// Whole files by native path; both throw std::runtime_error on failure.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Runs a shell command (arguments quoted by the caller, e.g. with Quote) and
// returns its exit status and standard output.
struct ToolResult
{
    int status = -1;
    std::string out;
};
ToolResult RunTool(const std::string& command);
std::string Quote(const std::string& argument);

// A display profile in RGB (version 2.1) of `size` bytes, or of the least
// size that holds its one tag: the text as a description ("desc") or as a
// copyright ("cprt"), placed at the end of the profile so that a reader
// needs every byte of it to find the text.
enum class IccTextTag
{
    Description,
    Copyright,
};
Bytes MakeICCProfile(std::size_t size, const std::string& text, IccTextTag tag = IccTextTag::Description);

// Little-endian fields.
std::uint32_t LE16(const uint8_t* p);
std::uint32_t LE32(const uint8_t* p);
void PutLE16(Bytes& bytes, std::size_t at, unsigned value);
void PutLE32(Bytes& bytes, std::size_t at, std::uint32_t value);

// The Why() of the exception of type E that `action` throws, or
// "<nothing thrown>".
template <class E>
std::string WhyOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const E& e)
    {
        return e.Why();
    }
    return "<nothing thrown>";
}
} // namespace lvtest
