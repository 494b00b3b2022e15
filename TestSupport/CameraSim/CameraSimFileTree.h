// The files of the simulated camera, by their paths within the camera
// ("/cf/images/IMG_0001.K7R", "/dev/Time").
//
// Folders exist when a file lies below them or when they were added. Every
// folder F answers a listing pseudo file named F + "/*" (the root's is "/*"):
// one line per entry directly in F, its full path, a tab, "D" for a folder or
// "A" for a file, and a line feed, in byte order of the paths. A raw listing
// given for a folder replaces the generated one (and makes the folder
// listable even when it holds nothing).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CameraRegisterMap.h"
#include "TLTypes.h"

namespace lvtest {

struct CameraSimFile {
  std::vector<u8> bytes;
  // What the file allows, as file status bits (kFileStatusReadable ...).
  u32 capabilities = kFileStatusReadable | kFileStatusWritable | kFileStatusDeletable | kFileStatusGrowable;
  u32 attributes = 0;
  u32 time = 0;  // seconds since 1970
};

class CameraSimFileTree {
 public:
  void AddFile(const std::string& path, const CameraSimFile& file);
  void AddFolder(const std::string& path);
  void SetRawListing(const std::string& folder, const std::string& text);
  bool Remove(const std::string& path);

  // The file with that path, a listing for a name ending in "*", or null.
  // A listing is made anew at each call and stays valid until the next one.
  CameraSimFile* Find(const std::string& name);
  const CameraSimFile* FindFile(const std::string& path) const;
  // The generated or raw listing of a folder ("" or "/" for the root); false
  // when the folder does not exist.
  bool Listing(const std::string& folder, std::string* text) const;

 private:
  static std::string Normalised(const std::string& folder);
  bool FolderExists(const std::string& folder) const;

  std::map<std::string, CameraSimFile> files_;
  std::set<std::string> folders_;  // added ones, normalised
  std::map<std::string, std::string> rawListings_;
  CameraSimFile listing_;
};

}  // namespace lvtest
