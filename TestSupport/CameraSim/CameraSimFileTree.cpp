// The simulated camera's files and folder listings.
#include "CameraSimFileTree.h"

namespace lvtest {

namespace {
// True at any depth, not just for direct children. The slash test keeps "/cf2/a" from counting as
// below "/cf", and the size test leaves out "/cf/" itself.
bool IsBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}
}  // namespace

// Turns "/" and "" into the same key, the empty string, so the root needs no case of its own.
std::string CameraSimFileTree::Normalised(const std::string& folder) {
  std::string f = folder;
  while (!f.empty() && f.back() == '/') f.pop_back();
  return f;
}

void CameraSimFileTree::AddFile(const std::string& path, const CameraSimFile& file) { files_[path] = file; }

void CameraSimFileTree::AddFolder(const std::string& path) { folders_.insert(Normalised(path)); }

void CameraSimFileTree::SetRawListing(const std::string& folder, const std::string& text) {
  rawListings_[Normalised(folder)] = text;
}

// A folder known just through files below it disappears with the last of them; one given to
// AddFolder stays.
bool CameraSimFileTree::Remove(const std::string& path) { return files_.erase(path) != 0; }

bool CameraSimFileTree::FolderExists(const std::string& folder) const {
  if (folder.empty() || folders_.count(folder) != 0 || rawListings_.count(folder) != 0) return true;
  for (const auto& [path, file] : files_) {
    if (IsBelow(path, folder)) return true;
  }
  for (const std::string& f : folders_) {
    if (IsBelow(f, folder)) return true;
  }
  return false;
}

bool CameraSimFileTree::Listing(const std::string& folder, std::string* text) const {
  const std::string f = Normalised(folder);
  if (const auto raw = rawListings_.find(f); raw != rawListings_.end()) {
    *text = raw->second;
    return true;
  }
  if (!FolderExists(f)) return false;
  // Direct entries: files in f, and the first component below f of every
  // deeper file and of every added folder.
  std::map<std::string, char> entries;
  auto addBelow = [&](const std::string& path, bool isFile) {
    if (!IsBelow(path, f)) return;
    // With f "/cf", the search in "/cf/images/a" starts at 4 and finds the slash at 10, giving the
    // folder entry "/cf/images".
    const size_t next = path.find('/', f.size() + 1);
    // emplace keeps an entry already there, while the assignment below overwrites it, so a path
    // with something below it is listed as a folder even if a file has the same path.
    if (next == std::string::npos)
      entries.emplace(path, isFile ? 'A' : 'D');
    else
      entries[path.substr(0, next)] = 'D';
  };
  for (const auto& [path, file] : files_) addBelow(path, true);
  for (const std::string& added : folders_) addBelow(added, false);
  text->clear();
  for (const auto& [path, letter] : entries) {
    *text += path;
    *text += '\t';
    *text += letter;
    *text += '\n';
  }
  return true;
}

CameraSimFile* CameraSimFileTree::Find(const std::string& name) {
  if (!name.empty() && name.back() == '*') {
    std::string text;
    if (!Listing(name.substr(0, name.size() - 1), &text)) return nullptr;
    listing_ = CameraSimFile{};
    listing_.bytes.assign(text.begin(), text.end());
    listing_.capabilities = kFileStatusReadable;
    return &listing_;
  }
  const auto found = files_.find(name);
  return found != files_.end() ? &found->second : nullptr;
}

const CameraSimFile* CameraSimFileTree::FindFile(const std::string& path) const {
  const auto found = files_.find(path);
  return found != files_.end() ? &found->second : nullptr;
}

}  // namespace lvtest
