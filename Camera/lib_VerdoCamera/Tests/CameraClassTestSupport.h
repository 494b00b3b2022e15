// Shared pieces of the "camera" storage-class tests: a fixture that starts
// every test with a fresh file space ("disk" registered, "camera" registered
// by the test once its cameras are in place) and no virtual camera, and small
// helpers over file-space handles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FArray.h"
#include "FFileSpace.h"
#include "FIStorageClass.h"
#include "FSCCamera.h"
#include "FUnicodeStr.h"
#include "LinkageTestSupport.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "Support/FileTestSupport.h"
#include "VirtualCamera.h"

namespace lvtest {

// Closes a file or folder handle at the end of its scope.
struct HandleCloser {
  template <class Handle>
  void operator()(Handle* handle) const {
    handle->Close();
  }
};
using FolderPtr = std::unique_ptr<FIFolder, HandleCloser>;
using FilePtr = std::unique_ptr<FIFile, HandleCloser>;

inline FolderPtr OpenFolder(const FUnicodeStr& url) {
  FUnicodeStr name;
  return FolderPtr(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false));
}

inline FilePtr OpenFile(const FUnicodeStr& url, FIFile::OpenMode mode) {
  return FilePtr(FFileSpace::CreateFileHandle(url.GetUnicodeString(), mode));
}

inline std::vector<std::string> Texts(const FArray<FUnicodeStr>& names) {
  std::vector<std::string> texts;
  for (const FUnicodeStr& name : names.m_Vector) texts.push_back(CameraTextFromUnicode(name));
  return texts;
}

inline std::vector<std::string> FileNames(FIFolder& folder) {
  FArray<FUnicodeStr> names;
  folder.FindFiles(names);
  return Texts(names);
}

inline std::vector<std::string> FolderNames(FIFolder& folder) {
  FArray<FUnicodeStr> names;
  folder.FindFolders(names);
  return Texts(names);
}

inline std::string Text(const FUnicodeStr& text) { return CameraTextFromUnicode(text); }

class CameraClassTest : public LinkageTest {
 protected:
  void SetUp() override {
    LinkageTest::SetUp();
    FFileSpace::UnRegisterAllStorageClasses();
    RegisterStorageClassDisk();
  }
  void TearDown() override {
    FFileSpace::UnRegisterAllStorageClasses();
    LinkageTest::TearDown();
  }

  // Registers the "camera" class as things stand now (once per test).
  FSCCamera* RegisterCameraClass() {
    RegisterStorageClassCamera();
    FUnicodeStr path;
    auto* sc = dynamic_cast<FSCCamera*>(GetSCFromURL(FUnicodeStr("camera://").GetUnicodeString(), path));
    EXPECT_NE(sc, nullptr);
    return sc;
  }

  ScopedEnv noVirtualCamera_{kFakeCameraFolderVariable, nullptr};
};

// One simulated USB camera, "USB@1", and the class registered with it.
class UsbCameraClassTest : public CameraClassTest {
 protected:
  void SetUp() override {
    CameraClassTest::SetUp();
    camera_.InstallAsLinkageTransport(2);
    clock_.Advance(1.0);
    class_ = RegisterCameraClass();
  }

  static FUnicodeStr URL(const std::string& path) { return FUnicodeStr(("camera://USB@1" + path).c_str()); }

  CameraSim camera_;
  FSCCamera* class_ = nullptr;
};

}  // namespace lvtest
