/*
 * Turns the text a camera sends back for a folder listing into entries, and then into names for
 * callers. Each line holds a path, a tab and letters, and a 'D' among the letters marks a folder.
 * ParseCameraListing drops lines whose path or letters fail its checks, so the two name functions
 * work on paths already known to be absolute and free of "..".
 */
#include "CameraListing.h"

#include "FPlatformPath.h"

#include <string_view>

namespace {
bool IsControlByte(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20, so names
  // with non-ASCII bytes would be refused without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    if (IsControlByte(c)) return true;
  }
  return false;
}

// "/" followed by components that are neither empty, "." nor "..".
bool IsCleanAbsolutePath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The piece after a trailing slash is empty, so "/cf/" is refused here, and so is "/" alone.
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}
}  // namespace

std::string CameraListingPattern(const std::string& folderPath) {
  if (!folderPath.empty() && folderPath.back() == '/') return folderPath + "*";
  return folderPath + "/*";
}

// Null text gives no entries. Set cut when the read filled its buffer before the listing ended; a
// last line without a newline is then dropped instead of being taken as whole.
std::vector<CameraListingEntry> ParseCameraListing(const char* text, size_t length, bool cut) {
  std::vector<CameraListingEntry> entries;
  if (text == nullptr) return entries;
  const std::string_view all(text, length);
  size_t start = 0;
  while (start < all.size()) {
    const size_t feed = all.find('\n', start);
    const bool ended = feed != std::string_view::npos;
    const std::string_view line = all.substr(start, ended ? feed - start : std::string_view::npos);
    const size_t tab = line.find('\t');
    // A line without a tab ends the parse, while a line with a bad path is only skipped; entries
    // found before either are kept.
    if (tab == std::string_view::npos) break;
    // The read stopped inside this line: its letters, and perhaps its path,
    // are incomplete.
    if (!ended && cut) break;
    const std::string_view path = line.substr(0, tab);
    const std::string_view letters = line.substr(tab + 1);
    if (!HasControlByte(path) && !HasControlByte(letters) && IsCleanAbsolutePath(path))
      entries.push_back({std::string(path), letters.find('D') != std::string_view::npos});
    if (!ended) break;
    start = feed + 1;
  }
  return entries;
}

std::vector<std::string> CameraListingFileNames(const std::vector<CameraListingEntry>& entries) {
  std::vector<std::string> names;
  for (const CameraListingEntry& entry : entries) {
    if (!entry.isFolder) names.push_back(FPlatformPath::LastComponent(entry.path));
  }
  return names;
}

std::vector<std::string> CameraListingFolderNames(const std::string& folderPath,
                                                  const std::vector<CameraListingEntry>& entries) {
  // Folder names keep the "/" that ends the folder's own path.
  const std::string prefix = !folderPath.empty() && folderPath.back() == '/' ? folderPath : folderPath + "/";
  std::vector<std::string> names;
  for (const CameraListingEntry& entry : entries) {
    // The size test leaves out the folder itself. With folder "/cf" the prefix is "/cf/", and
    // "/cf/images" gives substr(3), which is "/images".
    if (entry.isFolder && entry.path.size() > prefix.size() && entry.path.compare(0, prefix.size(), prefix) == 0)
      names.push_back(entry.path.substr(prefix.size() - 1));
  }
  return names;
}
