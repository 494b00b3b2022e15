/*
 * Gives the file format tests their surroundings: disk URLs, whole-file access, shell tools, ICC
 * profiles and little-endian fields. The fixture registers the disk storage class in SetUp, and
 * Put then writes a file natively and returns the URL under which the code under test opens it.
 * File helpers report failure by throwing, whereas RunTool reports it through the status.
 */
#include "Support/FileTestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "FFileSpace.h"
#include "SCDiskPosix.h"

namespace lvtest
{
void EnsureDiskRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FUnicodeStr path;
        // Registers only if the lookup finds no class for the scheme, so one that is already there
        // is kept.
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
    });
}

FUnicodeStr DiskURL(const std::string& native)
{
    FUnicodeStr url;
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr(native.c_str()).GetUnicodeString(), url)) << native;
    return url;
}

FUnicodeStr DiskFolderTest::Put(const std::string& name, const Bytes& bytes) const
{
    WriteFileBytes(Native(name), bytes);
    return URL(name);
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check brings out errors from the final flush, which the destructor would
    // swallow.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

ToolResult RunTool(const std::string& command)
{
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t got = 0;
    // Output is drained to its end before pclose waits, otherwise a tool that fills the pipe could
    // not finish.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit code and gives -1, the same as a failed popen.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::string& argument)
{
    std::string quoted = "'";
    for (char c : argument)
    {
        // A single quote can't be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

Bytes MakeICCProfile(std::size_t size, const std::string& text, IccTextTag tag)
{
    auto be32 = [](Bytes& b, std::size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24);
        b[at + 1] = uint8_t(v >> 16);
        b[at + 2] = uint8_t(v >> 8);
        b[at + 3] = uint8_t(v);
    };
    auto put = [](Bytes& b, std::size_t at, const char* chars) { std::memcpy(&b[at], chars, std::strlen(chars)); };
    Bytes element;
    if (tag == IccTextTag::Description)
    {
        // textDescriptionType: signature, reserved, ASCII count and text,
        // then empty Unicode (language, count) and ScriptCode (code, count,
        // 67 bytes).
        element.resize(12);
        put(element, 0, "desc");
        be32(element, 8, uint32_t(text.size() + 1));
        element.insert(element.end(), text.begin(), text.end());
        element.push_back(0);
        element.resize(element.size() + 8 + 2 + 1 + 67, 0);
    }
    else
    {
        // textType: signature, reserved, the text and its terminator.
        element.resize(8);
        put(element, 0, "text");
        element.insert(element.end(), text.begin(), text.end());
        element.push_back(0);
    }
    // The least size is header, tag count, one tag record and the element. For "abc" as a
    // description that is 128 + 4 + 12 + 94 = 238; a smaller `size` is raised to it.
    Bytes profile(std::max(size, 128 + 4 + 12 + element.size()), 0);
    be32(profile, 0, uint32_t(profile.size()));
    put(profile, 4, "lcms");
    be32(profile, 8, 0x02100000); // version 2.1
    put(profile, 12, "mntr");
    put(profile, 16, "RGB ");
    put(profile, 20, "XYZ ");
    put(profile, 36, "acsp");
    be32(profile, 68, 0x0000F6D6); // D50 illuminant
    be32(profile, 72, 0x00010000);
    be32(profile, 76, 0x0000D32D);
    be32(profile, 128, 1); // one tag
    // With a size of 1000 and that 94-byte element, the text element starts at 906 and zeros fill
    // the gap after the tag table.
    const std::size_t elementAt = profile.size() - element.size();
    put(profile, 132, tag == IccTextTag::Description ? "desc" : "cprt");
    be32(profile, 136, uint32_t(elementAt));
    be32(profile, 140, uint32_t(element.size()));
    std::copy(element.begin(), element.end(), profile.begin() + static_cast<std::ptrdiff_t>(elementAt));
    return profile;
}

std::uint32_t LE16(const uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t LE32(const uint8_t* p)
{
    // LE16 returns an unsigned 32-bit value, so shifting the upper half can't overflow: 78 56 34
    // 12 reads as 0x12345678.
    return LE16(p) | (LE16(p + 2) << 16);
}

void PutLE16(Bytes& bytes, std::size_t at, unsigned value)
{
    // Overwrites bytes in place and never grows the vector, so both positions must already exist.
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    PutLE16(bytes, at, value & 0xFFFF);
    PutLE16(bytes, at + 2, value >> 16);
}
} // namespace lvtest
