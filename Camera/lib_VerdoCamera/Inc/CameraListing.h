// A camera folder's listing.
//
// Reading the pseudo file named after a folder path with "/*" appended ("*"
// alone after a path that ends in "/"; the root's is "/*") gives 8-bit text,
// one line per entry: the entry's full path within the camera, a tab, its
// attribute letters and a line feed. Letters holding "D" mark a folder; the
// others are not interpreted. A listing is read in one piece of at most
// kCameraListingBytes bytes.
//
// The text comes from the camera, so every line is checked. A line is
// dropped when its path does not begin with "/", when a component after that
// is empty, "." or "..", or when the path or the letters hold a control byte
// (below 0x20, or 0x7F; NUL included). A line without a tab ends the listing.
// The last line of a complete listing may lack its line feed; the last line of
// a listing that filled the whole read may have been cut, so without a line
// feed it is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TLTypes.h"

// The most bytes read from a listing; a read that delivers this many may have
// been cut.
inline constexpr u32 kCameraListingBytes = 127999;

struct CameraListingEntry {
  std::string path;  // the full path within the camera
  bool isFolder;
};

// The name of a folder's listing file.
std::string CameraListingPattern(const std::string& folderPath);

// The entries of `length` bytes of listing text, in their order. `cut`: the
// text filled the whole read.
std::vector<CameraListingEntry> ParseCameraListing(const char* text, size_t length, bool cut);

// The names of the files: the last component of each file's path.
std::vector<std::string> CameraListingFileNames(const std::vector<CameraListingEntry>& entries);

// The names of the folders that lie below `folderPath`: what follows that path
// in each folder's path, so every name begins with "/". Folder lines outside it
// are left out.
std::vector<std::string> CameraListingFolderNames(const std::string& folderPath,
                                                  const std::vector<CameraListingEntry>& entries);
