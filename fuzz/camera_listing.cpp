// libFuzzer target: the camera folder listing parser over any bytes. The
// first byte picks the listed folder's path and whether the read was cut; the
// rest is the listing text. Every entry must be a clean absolute path, file
// names single components and folder names the rest of a path below the
// folder; anything else, or a sanitizer report, is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CameraListing.h"

namespace
{
const char* const kFolders[] = {"", "/", "/cf", "/cf/", "/cf/images", "/cf/images/", "/a", "/cf/i"};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsClean(const std::string& text)
{
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string folder = kFolders[data[0] & 7];
    const bool cut = (data[0] & 8) != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    const std::vector<CameraListingEntry> entries = ParseCameraListing(text, length, cut);
    for (const CameraListingEntry& entry : entries)
    {
        Require(!entry.path.empty() && entry.path[0] == '/' && IsClean(entry.path));
        Require(entry.path.back() != '/' && entry.path.find("//") == std::string::npos);
        Require(entry.path.find("/./") == std::string::npos && entry.path.find("/../") == std::string::npos);
        Require(entry.path.size() < 2 || entry.path.compare(entry.path.size() - 2, 2, "/.") != 0);
        Require(entry.path.size() < 3 || entry.path.compare(entry.path.size() - 3, 3, "/..") != 0);
    }
    for (const std::string& name : CameraListingFileNames(entries))
        Require(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..");
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : CameraListingFolderNames(folder, entries))
    {
        Require(name.size() > 1 && name[0] == '/');
        Require((prefix.substr(0, prefix.size() - 1) + name).compare(0, prefix.size(), prefix) == 0);
    }
    Require(!CameraListingPattern(folder).empty());
    return 0;
}
