/*
 * Gives one directory on a camera the folder interface of the file space. The constructor settles
 * a camera name and a path inside that camera, and the later calls pass this pair to the OC
 * functions, so contents are read afresh and not cached. Both Find methods parse the text from
 * priReadListing, while the Create methods build a child path and hand it to a new object together
 * with the same camera and owner. A camera name that is really a disk URL sets m_bEmulated, which
 * turns off the connection check and changes how the name is written in GetURL.
 */
#include "FSCCameraFolder.h"

#include <memory>

#include "CameraLinkClock.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FSCCamera.h"
#include "FSCCameraFile.h"
#include "SCCamera.h"
#include "VerdoCamera.h"

// A null or empty camera name falls back to the first readable camera, which may itself be an
// empty name when none answers. A path that begins with the camera name loses that prefix: camera
// "USB@1" with path "USB@1/ccp" keeps "/ccp".
FSCCameraFolder::FSCCameraFolder(const char* camera, const std::string& path, FSCCamera* owner)
    : m_bEmulated(false), m_pOwner(owner), m_pListener(nullptr) {
  if (camera != nullptr && camera[0] != '\0')
    m_strCamera = camera;
  else
    m_strCamera = GetFirstReadableCamera().c_str();
  const std::string name(m_strCamera);
  const size_t separator = name.find("://");
  m_bEmulated = separator != std::string::npos && name.compare(0, separator, "disk") == 0;
  m_strPath = !name.empty() && path.compare(0, name.size(), name) == 0 ? path.substr(name.size()) : path;
}

// The handle owns itself, so it must come from new and must not be touched after this call.
void FSCCameraFolder::Close() { delete this; }

// The name is taken as plain text, without URL decoding. A slash is put in where neither side has
// one, so an empty path and "ccp" give "/ccp".
FIFolder* FSCCameraFolder::CreateFolderHandle(const unsigned short* name, bool) {
  const std::string text = CameraTextFromUnicode(FUnicodeStr(name));
  std::string path = m_strPath;
  if (!text.empty() && text[0] != '/' && (path.empty() || path.back() != '/')) path += '/';
  path += text;
  if (!priCameraAnswers(path)) return nullptr;
  return new FSCCameraFolder(m_strCamera, path, m_pOwner);
}

FIFile* FSCCameraFolder::CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) {
  const std::string text = CameraTextFromURLComponent(name);
  if (text.empty()) return nullptr;
  const std::string path = priItemPath(text);
  // A file opened for writing may not exist yet, so the check is left out and a failure shows up
  // later, in the file object.
  if ((mode & FIFile::kOpenWrite) == 0 && !priCameraAnswers(path)) return nullptr;
  return new FSCCameraFile(m_pOwner, m_strCamera, path, mode);
}

void FSCCameraFolder::FindFiles(FArray<FUnicodeStr>& names) {
  for (const std::string& name : CameraListingFileNames(priReadListing()))
    names.m_Vector.push_back(URLComponentFromCameraText(name));
}

// Folder names go out unescaped, the form CreateFolderHandle takes; file names go out escaped,
// since CreateFileHandle decodes them. Changing one side of either pair breaks names with escaped
// characters.
void FSCCameraFolder::FindFolders(FArray<FUnicodeStr>& names) {
  for (const std::string& name : CameraListingFolderNames(m_strPath, priReadListing()))
    names.m_Vector.push_back(UnicodeFromCameraText(name));
}

void FSCCameraFolder::Rename(const unsigned short*, const unsigned short*) {}

// An empty name means this folder's own path. The caller is blocked through the sleeps, for up to
// kDeleteRetries further attempts after the first.
bool FSCCameraFolder::DeleteFile(const unsigned short* name) {
  const std::string text = CameraTextFromURLComponent(name);
  const std::string path = text.empty() ? m_strPath : priItemPath(text);
  if (OCDeleteFile(m_strCamera, path.c_str())) return true;
  for (int retry = 0; retry < kDeleteRetries; ++retry) {
    FDebugPrintf(">***** CAM DEL FAILED...RETRYING IN 0.1s *****<\n");
    CameraLinkSleepTicks(kDeleteRetryTicks);
    if (OCDeleteFile(m_strCamera, path.c_str())) return true;
  }
  FDebugPrintf(">******** !!! CAM DEL FAILED !!! ********<\n");
  return false;
}

void FSCCameraFolder::DeleteFolder(const unsigned short*, FolderDeleteMode) {}

FUnicodeStr FSCCameraFolder::GetURL() const {
  FUnicodeStr url = m_pOwner->GetName();
  url += "://";
  const std::string camera(m_strCamera);
  // An emulated camera's name is already a URL, and escaping it again would change it.
  url += m_bEmulated ? UnicodeFromCameraText(camera) : URLComponentFromCameraText(camera);
  size_t start = 0;
  while (start < m_strPath.size()) {
    size_t end = m_strPath.find('/', start);
    if (end == std::string::npos) end = m_strPath.size();
    // Empty components are skipped, so "/a//b/" adds just "/a/b". Each part is escaped by itself
    // to keep the slashes between them as separators.
    if (end > start) {
      url += "/";
      url += URLComponentFromCameraText(m_strPath.substr(start, end - start));
    }
    start = end + 1;
  }
  return url;
}

FUnicodeStr FSCCameraFolder::GetParentURL() const { return FUnicodeStr(); }

void FSCCameraFolder::RegisterEventHandler(FIFolderListener* listener) { m_pListener = listener; }

uint64_t FSCCameraFolder::GetSpaceFree() const {
  // The camera name with "/dev/CF" is handed to the file space as a URL as it
  // stands: for a disk URL standing in for a camera it names that file.
  std::string text(m_strCamera);
  text += "/dev/CF";
  FIFile* file = nullptr;
  try {
    file = FFileSpace::CreateFileHandle(UnicodeFromCameraText(text).GetUnicodeString(), FIFile::kOpenRead);
  } catch (const FExceptionFileIO&) {
    file = nullptr;
  }
  // The result has two values: all bits set when the file cannot be opened, whether by exception
  // or null, and 0 when it can.
  if (file == nullptr) return ~uint64_t(0);
  file->Close();
  return 0;
}

// A failed query counts as not read-only.
bool FSCCameraFolder::IsReadOnly() const {
  u32 attributes = 0;
  return OCGetFileInfo(m_strCamera, m_strPath.c_str(), nullptr, nullptr, &attributes) &&
         (attributes & kFolderReadOnly) != 0;
}

bool FSCCameraFolder::GetFolderAttribs(FolderAttribs* attribs) {
  *attribs &= ~FolderAttribs(kFolderHiddenOrPackage);
  u32 attributes = 0;
  // On failure the caller's read-only bit keeps its old value, though the hidden-or-package bit
  // has already been cleared.
  if (!OCGetFileInfo(m_strCamera, m_strPath.c_str(), nullptr, nullptr, &attributes)) return false;
  if ((attributes & kFolderReadOnly) != 0)
    *attribs |= kFolderReadOnly;
  else
    *attribs &= ~FolderAttribs(kFolderReadOnly);
  return true;
}

int FSCCameraFolder::GetDriveType() const { return kDriveRemote; }

bool FSCCameraFolder::Exists(const unsigned short*, bool*) { return false; }

// The camera delivers a listing as the contents of a file whose name is a pattern. OCReadFile
// returns 0 on failure, so an unreachable camera yields the same empty text as a read that got
// nothing.
std::vector<CameraListingEntry> FSCCameraFolder::priReadListing() const {
  const std::unique_ptr<char[]> text(new char[kCameraListingBytes]);
  const std::string pattern = CameraListingPattern(m_strPath);
  const u32 got = OCReadFile(m_strCamera, pattern.c_str(), 0, text.get(), kCameraListingBytes);
  // A completely filled buffer cannot be told from a longer listing, so it counts as cut and the
  // parser is told that the last entry may be incomplete.
  const bool cut = got >= kCameraListingBytes;
  if (cut) FDebugPrintf("FSCCameraFolder: camera listing cut at %u bytes\n", kCameraListingBytes);
  return ParseCameraListing(text.get(), got < kCameraListingBytes ? got : kCameraListingBytes, cut);
}

std::string FSCCameraFolder::priItemPath(const std::string& name) const {
  if (!m_strPath.empty() && m_strPath.back() == '/') return m_strPath + name;
  return m_strPath + "/" + name;
}

// For a real camera this tests the connection, as CameraPathExists does not look at the path; a
// handle can therefore be made for a folder that is not there.
bool FSCCameraFolder::priCameraAnswers(const std::string& path) const {
  return m_bEmulated || CameraPathExists(m_strCamera, path.c_str(), nullptr);
}
