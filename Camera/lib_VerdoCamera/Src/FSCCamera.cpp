/*
 * Presents the attached cameras as a file space, in which the first component of a path names the
 * camera and the rest is a path on it. The constructor chooses once between real cameras and a
 * disk folder that stands in for one, and the handle methods follow that choice. Files are reached
 * through their folder's handle. The object also owns the mutex that camera files take around
 * their transfers, so it has to outlive them.
 */
#include "FSCCamera.h"

#include <string>

#include "FException.h"
#include "FFileSpace.h"
#include "FSCCameraFolder.h"
#include "FSCVolEnumCameraFolder.h"
#include "HandleGuard.h"
#include "PathUtils.h"
#include "SCCamera.h"
#include "VirtualCamera.h"

namespace {
const FUnicodeStr& Slash() {
  // Built on first use, so it does not depend on the order in which other files' globals are set
  // up.
  static const FUnicodeStr slash("/");
  return slash;
}

// The disk URL of the folder that stands in for a camera, or empty: the
// folder "MyCamera" in the folder named by LUMIVANE_FAKE_CAMERA_DIR, when it
// exists.
FUnicodeStr FindLocalCameraFolder() {
  const char* base = GetFakeCameraBaseFolder();
  if (base == nullptr) return FUnicodeStr();
  FUnicodeStr url;
  if (!FFileSpace::ConvertNativeToURL(FUnicodeStr(base).GetUnicodeString(), url)) return FUnicodeStr();
  while (url.GetLength() > 0 && url.GetUnicodeString()[url.GetLength() - 1] == '/') url.Chop(1);
  url += "/MyCamera";
  FUnicodeStr name;
  // The folder is opened only to learn whether it exists; the guard gives the handle up on return.
  HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false));
  return folder.Get() != nullptr ? url : FUnicodeStr();
}
}  // namespace

FSCCamera::FSCCamera(const unsigned short* name)
    : m_bEmulated(false), m_pMutex(new FMutex("VerdoCameraMutex")), m_strName(name) {
  // Real cameras win: the disk folder is looked for only when no readable camera is found. The
  // choice is not made again, so a camera attached later does not end the emulation.
  if (GetFirstReadableCamera().empty()) {
    m_strLocalRootURL = FindLocalCameraFolder();
    m_bEmulated = !m_strLocalRootURL.IsEmpty();
  }
}

FSCCamera::~FSCCamera() { delete m_pMutex; }

// Opens the parent folder and asks it for the file: "cam/cf/a.bin" opens "cam/cf" and then
// "a.bin". Returns null when the path has no parts, the last part is empty or the folder cannot be
// opened.
FIFile* FSCCamera::CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) {
  FArray<FUnicodeStr> parts;
  PathSplit(path, parts, Slash().GetUnicodeString());
  if (parts.m_Vector.empty()) return nullptr;
  const FUnicodeStr fileName = parts.m_Vector.back();
  parts.m_Vector.pop_back();
  FUnicodeStr folderPath, name;
  PathJoin(parts, folderPath, Slash().GetUnicodeString());
  // The guard gives up the folder when this method returns, so the file handle must be usable
  // without it.
  HandleGuard<FIFolder> folder(m_bEmulated ? FFileSpace::CreateFolderHandle(folderPath.GetUnicodeString(), name, false)
                                  : CreateFolderHandle(folderPath.GetUnicodeString(), name, false));
  if (folder.Get() == nullptr || fileName.IsEmpty()) return nullptr;
  return folder.Get()->CreateFileHandle(fileName.GetUnicodeString(), mode);
}

// An empty or null path gives the folder that lists the cameras, and another path a folder on disk
// or on a camera. For real cameras name stays empty, because the folder itself carries the whole
// path. The caller owns the returned handle.
FIFolder* FSCCamera::CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool) {
  name.Empty();
  if (path == nullptr || path[0] == 0)
    return new FSCVolEnumCameraFolder(this, m_bEmulated ? m_strLocalRootURL : m_strName);
  if (m_bEmulated) return FFileSpace::CreateFolderHandle(path, name, false);

  FArray<FUnicodeStr> parts;
  PathSplit(path, parts, Slash().GetUnicodeString());
  if (parts.m_Vector.empty()) return nullptr;
  const std::string camera = CameraTextFromURLComponent(parts.m_Vector.front().GetUnicodeString());
  // The other components behind an empty first one: "/cf/images".
  parts.m_Vector.front().Empty();
  FUnicodeStr rest, native;
  PathJoin(parts, rest, Slash().GetUnicodeString());
  // With only a camera in the path, rest is empty and the conversion returns false. The camera
  // path then stays empty, the same value Exists passes to ask about the camera itself.
  const std::string cameraPath = ConvertPathToNative(rest.GetUnicodeString(), native)
                                     ? CameraTextFromUnicode(native)
                                     : std::string();
  if (!CameraPathExists(camera.c_str(), cameraPath.c_str(), nullptr)) return nullptr;
  return new FSCCameraFolder(camera.c_str(), cameraPath, this);
}

bool FSCCamera::GetStandardFolderURL(FFileSpace::StandardFolderType, FUnicodeStr& url) const { return false; }

// Drops empty components and decodes the others one by one, so "/cf//images/" becomes
// "/cf/images". A path of slashes alone gives "/", while an empty or null path is refused.
bool FSCCamera::ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const {
  native.Empty();
  if (path == nullptr || path[0] == 0) return false;
  FArray<FUnicodeStr> parts;
  PathSplit(path, parts, Slash().GetUnicodeString());
  for (const FUnicodeStr& part : parts.m_Vector) {
    if (part.IsEmpty()) continue;
    FUnicodeStr decoded;
    FFileSpace::URLDecode(part.GetUnicodeString(), decoded);
    native += "/";
    native += decoded;
  }
  if (native.IsEmpty()) native = "/";
  return true;
}

// Turns a native path such as "cam:/cf/images" into "cam/cf/images". Splitting "cam:" leaves
// nothing after the colon, so no component is added; in "cam:cf/images" the "cf" is inserted as
// the second one.
bool FSCCamera::ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const {
  FUnicodeStr text(native);
  if (text.GetLength() < 2 || text.GetUnicodeString()[1] != ':') {
    FUnicodeStr prefixed("/");
    prefixed += text;
    text = prefixed;
  }
  FArray<FUnicodeStr> parts, components;
  PathSplit(text.GetUnicodeString(), parts, Slash().GetUnicodeString());
  for (const FUnicodeStr& part : parts.m_Vector) {
    if (!part.IsEmpty()) components.m_Vector.push_back(part);
  }
  if (!components.m_Vector.empty()) {
    FUnicodeStr camera, rest;
    if (components.m_Vector.front().Split(FUnicodeStr(":"), camera, rest)) {
      components.m_Vector.front() = camera;
      if (!rest.IsEmpty()) components.m_Vector.insert(components.m_Vector.begin() + 1, rest);
    }
  }
  for (FUnicodeStr& component : components.m_Vector) {
    FUnicodeStr escaped;
    // Each component is encoded before the join, so the slashes put between them stay separators.
    // The colon has to be split off earlier, while the text is still unencoded.
    FFileSpace::URLEncode(component.GetUnicodeString(), escaped);
    component = escaped;
  }
  PathJoin(components, path, Slash().GetUnicodeString());
  return true;
}

FUnicodeStr FSCCamera::GetName() const { return m_strName; }

FUnicodeStr FSCCamera::GetDescription() const {
  static const FUnicodeStr description("cameras attached to the system");
  return description;
}

void FSCCamera::Launch(const unsigned short*, const unsigned short*) const {
  throw FExceptionFileNotFound("FSCCamera::Launch: Not implemented.");
}

bool FSCCamera::Exists(const unsigned short* path, bool* isFolder) {
  if (m_bEmulated) return FFileSpace::Exists(path, isFolder);
  FArray<FUnicodeStr> parts;
  PathSplit(path, parts, Slash().GetUnicodeString());
  if (parts.m_Vector.empty()) return false;
  const std::string camera = CameraTextFromURLComponent(parts.m_Vector.front().GetUnicodeString());
  return CameraPathExists(camera.c_str(), "", isFolder);
}

// Deletes the file at once; nothing is kept to restore. Going through the full URL lets FFileSpace
// pick the folder, so the same code serves real and emulated cameras. Failure is reported by
// exception only.
void FSCCamera::MoveToTrash(const unsigned short* path) const {
  FUnicodeStr url = m_strName;
  url += "://";
  url += path;
  // A camera file's URL gives a folder whose own path is the file's, and an
  // empty name; an emulated one the disk folder holding the file and its name.
  FUnicodeStr name;
  HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false));
  if (folder.Get() == nullptr)
    throw FExceptionFileIO("FSCCamera::MoveToTrash: the file's folder cannot be made.");
  if (!folder.Get()->DeleteFile(name.GetUnicodeString()))
    throw FExceptionFileIO("FSCCamera::MoveToTrash: the file was not deleted.");
}

// Waits no longer than the timeout. After false the mutex is not held, and UnlockCamera must not
// be called.
bool FSCCamera::LockCamera() { return m_pMutex != nullptr && m_pMutex->Lock(kCameraMutexTimeoutMs); }

void FSCCamera::UnlockCamera() {
  if (m_pMutex != nullptr) m_pMutex->Unlock();
}
