// FSCVolEnumCameraFolder: the root of the "camera" class ("camera://"), the
// list of cameras. It holds the first camera that answers, by its escaped
// name; in emulated mode, while no camera is attached, the disk URL of the
// folder that stands in for one. It holds no files and cannot be changed.
#pragma once

#include "FListingFolder.h"

class FSCCamera;

class FSCVolEnumCameraFolder : public FListingFolder {
 public:
  // `url` is the class name ("camera"), or the local root URL in emulated
  // mode.
  FSCVolEnumCameraFolder(FSCCamera* owner, const FUnicodeStr& url);

  // A folder for a name that FindFolders lists: the camera's root folder, or
  // in emulated mode the disk folder of the local root URL; else null.
  FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
  void FindFolders(FArray<FUnicodeStr>& names) override;
  FUnicodeStr GetURL() const override;

 private:
  FSCCamera* m_pOwner;
  FUnicodeStr m_strURL;
};
