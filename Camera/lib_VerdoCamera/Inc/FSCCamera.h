// FSCCamera: the "camera" storage class (URLs in SCCamera.h). It hands the
// file space's calls on "camera://" URLs to the camera API: the list of
// cameras (FSCVolEnumCameraFolder), a camera's folders (FSCCameraFolder) and
// its files (FSCCameraFile), which share the class's camera mutex.
//
// Emulated mode: when no camera answers while the class is made and the
// variable LUMIVANE_FAKE_CAMERA_DIR names a folder that holds a folder
// "MyCamera", that disk folder stands in for a camera for the rest of the
// process. The list of cameras then names its "disk" URL, and every class path
// is itself a "disk" URL handed to the file space ("camera://" + that URL +
// "/sub" is the disk folder "sub" inside it).
#pragma once

#include "FIStorageClass.h"
#include "FMutex.h"

class FSCCamera : public FIStorageClass {
 public:
  // The time-out of the camera mutex.
  static constexpr int kCameraMutexTimeoutMs = 5000;

  explicit FSCCamera(const unsigned short* name);
  ~FSCCamera() override;
  FSCCamera(const FSCCamera&) = delete;
  FSCCamera& operator=(const FSCCamera&) = delete;

  // The file the path names, through the folder of all but its last
  // component; null when that folder cannot be made or refuses the file.
  FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override;
  // An empty path gives the list of cameras; any other path a camera folder
  // for the camera of its first component and the path of the others, null
  // when that camera does not answer. A path that names a file gives a folder
  // whose own path is the file's. `name` is emptied (in emulated mode it is the
  // disk class's), `create` is not used.
  FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override;
  // False: the class has no standard folders.
  bool GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const override;
  // "/" and the decoded non-empty components joined by "/"; false for an
  // empty path.
  bool ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const override;
  // A native camera path is the camera's name, ":" and the path within the
  // camera ("USB@3:/cf/images"); a text whose second character is not ":" is
  // read as "/" + camera name + path ("/USB@3/cf/images"), the form that
  // ConvertPathToNative gives. Always true.
  bool ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const override;
  FUnicodeStr GetName() const override;
  // "cameras attached to the system"
  FUnicodeStr GetDescription() const override;
  // Throws FExceptionFileNotFound "FSCCamera::Launch: Not implemented.".
  void Launch(const unsigned short* path, const unsigned short* arguments) const override;
  // True, with *isFolder true, when the camera of the first component answers
  // (the rest of the path is not looked at); in emulated mode, whether the
  // disk URL exists.
  bool Exists(const unsigned short* path, bool* isFolder) override;
  // Deletes the camera file (cameras have no trash). Throws FExceptionFileIO
  // when no folder can be made for it or the delete still fails after its
  // retries.
  void MoveToTrash(const unsigned short* path) const override;

  // Takes the camera mutex within kCameraMutexTimeoutMs (false when it is not
  // had) and releases it.
  bool LockCamera();
  void UnlockCamera();

  bool IsEmulated() const { return m_bEmulated; }
  // The disk URL of the folder that stands in for a camera; empty when the
  // class is not emulated.
  const FUnicodeStr& GetLocalRootURL() const { return m_strLocalRootURL; }

 private:
  bool m_bEmulated;
  FMutex* m_pMutex;
  FUnicodeStr m_strName;
  FUnicodeStr m_strLocalRootURL;
};
