/*
 * Lists the cameras as the subfolders of one enumeration folder and opens them by name.
 * FindFolders offers at most one entry: the first readable camera, or the emulated root when no
 * camera is counted. CreateFolderHandle runs that listing again and opens a name only if it is in
 * it.
 */
#include "FSCVolEnumCameraFolder.h"

#include <string>

#include "FFileSpace.h"
#include "FSCCamera.h"
#include "FSCCameraFolder.h"
#include "SCCamera.h"
#include "VerdoCamera.h"

FSCVolEnumCameraFolder::FSCVolEnumCameraFolder(FSCCamera* owner, const FUnicodeStr& url)
    : m_pOwner(owner), m_strURL(url) {}

FIFolder* FSCVolEnumCameraFolder::CreateFolderHandle(const unsigned short* name, bool) {
  FArray<FUnicodeStr> names;
  FindFolders(names);
  for (const FUnicodeStr& listed : names.m_Vector) {
    if (listed != name) continue;
    // The folder standing in for a camera is a disk folder.
    if (m_pOwner->IsEmulated() && listed == m_pOwner->GetLocalRootURL()) {
      FUnicodeStr scratch;
      return FFileSpace::CreateFolderHandle(listed.GetUnicodeString(), scratch, false);
    }
    const std::string camera = CameraTextFromURLComponent(listed.GetUnicodeString());
    // The empty path makes this the camera's top folder.
    return new FSCCameraFolder(camera.c_str(), std::string(), m_pOwner);
  }
  return nullptr;
}

void FSCVolEnumCameraFolder::FindFolders(FArray<FUnicodeStr>& names) {
  if (GetNumberOfCameras() == 0) {
    // Here the entry is the whole root URL, not an escaped camera name, which is why
    // CreateFolderHandle compares against that URL before decoding.
    if (m_pOwner->IsEmulated() && m_strURL == m_pOwner->GetLocalRootURL()) names.m_Vector.push_back(m_strURL);
    return;
  }
  const std::string camera = GetFirstReadableCamera();
  if (camera.empty()) return;
  names.m_Vector.push_back(URLComponentFromCameraText(camera));
}

FUnicodeStr FSCVolEnumCameraFolder::GetURL() const { return m_strURL; }
