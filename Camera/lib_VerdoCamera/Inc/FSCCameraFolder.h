// FSCCameraFolder: one folder of a camera, named by the camera's name and the
// folder's path within the camera ("" for the camera's root). Every listing is
// read from the camera again (CameraListing.h). File names in and out are
// escaped URL components; folder names are what follows this folder's path in
// a sub-folder's path, so they begin with "/" and are used as they are.
//
// The folder takes no lock: the camera link below serialises its calls.
#pragma once

#include <string>
#include <vector>

#include "CameraListing.h"
#include "FIFolder.h"
#include "FString.h"

class FSCCamera;

class FSCCameraFolder : public FIFolder {
 public:
  // Deletes are tried this many times more, kDeleteRetryTicks apart.
  static constexpr int kDeleteRetries = 10;
  static constexpr unsigned kDeleteRetryTicks = 6;  // 0.1 s of the camera link's clock

  // An empty camera name takes the first camera that answers. When `path`
  // begins with the camera's name, that much is cut off (a disk URL naming
  // itself gives the empty path). A camera name that is a "disk" URL makes
  // the folder emulated.
  FSCCameraFolder(const char* camera, const std::string& path, FSCCamera* owner);

  void Close() override;
  // The folder at this path + name ("/" put between when the name does not
  // begin with it), when the camera answers (emulated: always); else null.
  FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
  // A handle on the file at this path + "/" + the decoded name when the
  // camera answers (emulated: always) or the mode has the write bit; else null.
  FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) override;
  void FindFiles(FArray<FUnicodeStr>& names) override;
  void FindFolders(FArray<FUnicodeStr>& names) override;
  // Nothing: cameras do not rename.
  void Rename(const unsigned short* oldName, const unsigned short* newName) override;
  // Deletes the file with the decoded name, or for an empty name the file at
  // this folder's own path; retries kDeleteRetries times. False when it still
  // fails.
  bool DeleteFile(const unsigned short* name) override;
  // Nothing: cameras do not delete folders.
  void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) override;
  // "camera://", the escaped camera name and the escaped components of the
  // path (the camera name unescaped when it is a disk URL); no final "/".
  FUnicodeStr GetURL() const override;
  FUnicodeStr GetParentURL() const override;
  void RegisterEventHandler(FIFolderListener* listener) override;
  // 0 when the file space opens camera name + "/dev/CF" for reading, else all
  // ones.
  uint64_t GetSpaceFree() const override;
  // Bit 0 of the path's camera attributes; false when they cannot be read.
  bool IsReadOnly() const override;
  // Clears bit 1; bit 0 from the camera attributes. False when they cannot be
  // read.
  bool GetFolderAttribs(FolderAttribs* attribs) override;
  int GetDriveType() const override;
  bool Exists(const unsigned short* name, bool* isFolder) override;

  const char* GetCamera() const { return m_strCamera; }
  const std::string& GetPath() const { return m_strPath; }
  bool IsEmulated() const { return m_bEmulated; }

 private:
  ~FSCCameraFolder() override = default;
  std::vector<CameraListingEntry> priReadListing() const;
  // The path of an item of this folder.
  std::string priItemPath(const std::string& name) const;
  bool priCameraAnswers(const std::string& path) const;

  bool m_bEmulated;
  FSCCamera* m_pOwner;
  FIFolderListener* m_pListener;
  FString m_strCamera;
  std::string m_strPath;
};
