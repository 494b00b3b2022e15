// The camera API on simulated cameras and on the virtual camera's folder.
#include "VerdoCamera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "CameraFileSpace.h"
#include "LinkageTestSupport.h"
#include "VirtualCamera.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimFile;
using lvtest::LinkageTest;
using lvtest::Pattern;

// Every test runs with LUMIVANE_FAKE_CAMERA_DIR naming a private folder that
// holds an empty "VirtualCamera" folder; Connect() adds the marker.
class CameraApiTest : public LinkageTest {
 protected:
  // The base SetUp must run first for a fresh linkage. The folder is made without its marker, so a
  // test starts with the virtual camera disconnected until it calls Connect().
  void SetUp() override {
    LinkageTest::SetUp();
    ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
  }

  std::string Folder() const { return base_ / "VirtualCamera"; }
  // The name is joined as one file name, so callers pass the mapped form with backslashes:
  // "/dev/Time" on the camera is Host("dev\\Time") here.
  std::string Host(const std::string& name) const { return Folder() + "/" + name; }
  // A failed ASSERT leaves just this helper; the calling test goes on.
  void Connect() { ASSERT_TRUE(lvtest::WriteFile(Host(kVirtualCameraMarker), "")); }
  void Disconnect() { ASSERT_EQ(unlink(Host(kVirtualCameraMarker).c_str()), 0); }

  // Must stay declared before env_, whose initializer reads the folder's path. Members are
  // destroyed in reverse order, so env_ also goes first.
  lvtest::TempFolder base_;
  lvtest::ScopedEnv env_{kFakeCameraFolderVariable, base_.Path().c_str()};
};

// ---- The list and the connection -------------------------------------------

TEST_F(CameraApiTest, CameraListNamesTheAttachedCamerasAndTheVirtualOne) {
  u32 size = 0;
  // A null list only asks for the count and the bytes needed. With no camera that is 1 byte, the
  // terminator.
  EXPECT_EQ(OCGetCameraList(nullptr, &size), 0u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(OCGetCameraList(nullptr, nullptr), 0u);
  EXPECT_EQ(GetNumberOfCameras(), 0u);

  Connect();
  size = 0;
  EXPECT_EQ(OCGetCameraList(nullptr, &size), 1u);
  // 19 characters of "<<<VirtualCamera>>>" and the terminator.
  EXPECT_EQ(size, 20u);
  char list[64];
  // The filler shows where the call stopped writing.
  std::memset(list, '#', sizeof list);
  size = 20;
  EXPECT_EQ(OCGetCameraList(list, &size), 1u);
  EXPECT_STREQ(list, "<<<VirtualCamera>>>");
  EXPECT_EQ(size, 20u);
  // A short list gets as much as fits, terminated in its last byte.
  std::memset(list, '#', sizeof list);
  // Ten bytes hold 9 characters and the terminator in list[9], so list[10] keeps its filler. The
  // size comes back as the full need, 20, not as the bytes written.
  size = 10;
  EXPECT_EQ(OCGetCameraList(list, &size), 1u);
  EXPECT_STREQ(list, "<<<Virtua");
  EXPECT_EQ(list[10], '#');
  EXPECT_EQ(size, 20u);

  CameraSim fireWire, usb;
  fireWire.InstallAsLinkageTransport(1);
  usb.InstallAsLinkageTransport(2);
  clock_.Advance(1.0);
  size = sizeof list;
  EXPECT_EQ(OCGetCameraList(list, &size), 3u);
  // The attached cameras come before the virtual one, separated by newlines. The size is 6 + 1 + 5
  // + 1 + 19 characters and the terminator, 33.
  EXPECT_STREQ(list, "1394@1\nUSB@1\n<<<VirtualCamera>>>");
  EXPECT_EQ(size, 33u);
  EXPECT_EQ(GetNumberOfCameras(), 3u);
  // When the attached cameras fill the list, the virtual one is only counted.
  size = 13;
  // 13 bytes are exactly "1394@1\nUSB@1" and its terminator. No separator or part of the virtual
  // name is added, yet the count and the needed size still include it.
  EXPECT_EQ(OCGetCameraList(list, &size), 3u);
  EXPECT_STREQ(list, "1394@1\nUSB@1");
  EXPECT_EQ(size, 33u);

  Disconnect();
  size = sizeof list;
  EXPECT_EQ(OCGetCameraList(list, &size), 2u);
  EXPECT_STREQ(list, "1394@1\nUSB@1");
}

// Changes the process's current folder for a scope.
class ScopedCurrentFolder {
 public:
  // With a null buffer getcwd allocates the text itself, so this object owns it and the destructor
  // frees it.
  explicit ScopedCurrentFolder(const std::string& folder) : old_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~ScopedCurrentFolder() {
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }

 private:
  char* old_;
};

// No real camera is attached here, so null, "" and sFakeCameraID all depend on the virtual camera
// alone and must agree in each row.
TEST_F(CameraApiTest, VirtualCameraIsConnectedOnlyThroughTheVariableAndItsMarker) {
  Connect();
  struct Case {
    const char* what;
    const char* variable;  // null: unset
    bool connected;
  };
  // A named copy, because the table keeps a pointer into its text and must not outlive it.
  const std::string base = base_.Path();
  const Case cases[] = {{"set, marker", base.c_str(), true},
                        {"unset", nullptr, false},
                        {"empty", "", false},
                        {"set, no marker", "/nonexistent-lumivane-folder", false}};
  // The marker in the current folder makes no camera.
  ScopedCurrentFolder here(base_.Path());
  // The current folder now holds "VirtualCamera" with its marker. A lookup that fell back to a
  // relative path for an unset or empty variable would find it and fail those rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lvtest::ScopedEnv env(kFakeCameraFolderVariable, c.variable);
    EXPECT_EQ(OCGetConnected(nullptr), c.connected);
    EXPECT_EQ(OCGetConnected(""), c.connected);
    EXPECT_EQ(OCGetConnected(sFakeCameraID), c.connected);
    EXPECT_EQ(IsFakeCamera(nullptr), c.connected);
    EXPECT_FALSE(OCGetConnected("USB@1"));
    // The whole name has to match; one character after the closing brackets makes it another
    // camera.
    EXPECT_FALSE(IsFakeCamera("<<<VirtualCamera>>>x"));
    EXPECT_EQ(OCReboot(nullptr), c.connected);
  }
}

TEST_F(CameraApiTest, CameraThatFailsItsProbeIsGivenBack) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  camera.AddFile("/f", Pattern(8, 0));
  // One failed call uses up the three junk reads. They are therefore set again before the second
  // failure, and the last call, without them, connects.
  camera.SetReadabilityJunkReads(3);
  u8 buffer[8];
  EXPECT_EQ(OCReadFile("USB@1", "/f", 0, buffer, 8), 0u);
  // The open count is back at 0 although the call failed, so a camera opened for the probe does
  // not stay open.
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);
  camera.SetReadabilityJunkReads(3);
  EXPECT_FALSE(OCGetConnected("USB@1"));
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);
  EXPECT_TRUE(OCGetConnected("USB@1"));
}

// ---- Real cameras --------------------------------------------------------------

TEST_F(CameraApiTest, FileCallsRunTheFileProtocolOnAnAnsweringCamera) {
  Connect();  // an answering camera comes first
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  clock_.Advance(1.0);
  CameraSimFile file;
  file.bytes = Pattern(20, 1);
  file.time = 1600000000;
  file.attributes = kFileAttributeNotTransferred;
  camera.AddFile("/cf/images/IMG_0001.K7R", file);
  const char* path = "/cf/images/IMG_0001.K7R";
  // Both passes must reach the simulated camera: null picks it even though the virtual camera is
  // connected too.
  for (const char* name : {static_cast<const char*>(nullptr), "USB@1"}) {
    SCOPED_TRACE(name != nullptr ? name : "default");
    u32 size = 0, time = 0, attributes = 0;
    ASSERT_TRUE(OCGetFileInfo(name, path, &size, &time, &attributes));
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(time, 1600000000u);
    EXPECT_EQ(attributes, kFileAttributeNotTransferred);
    u8 buffer[32] = {};
    // Offset 15 of a 20-byte file leaves 5 bytes, so a request for 32 returns 5.
    EXPECT_EQ(OCReadFile(name, path, 15, buffer, 32), 5u);
    EXPECT_EQ(std::vector<u8>(buffer, buffer + 5), std::vector<u8>(file.bytes.begin() + 15, file.bytes.end()));
    EXPECT_TRUE(OCSetFileFlags(name, path, kFileAttributeReadOnly));
    EXPECT_EQ(camera.File(path).attributes, kFileAttributeReadOnly);
    // Puts the first attributes back, since the second pass expects them again from OCGetFileInfo.
    EXPECT_TRUE(OCSetFileFlags(name, path, kFileAttributeNotTransferred));
  }
  const std::vector<u8> data = Pattern(6, 90);
  // Six bytes at offset 2 replace bytes 2 to 7 of the file.
  EXPECT_TRUE(OCWriteFile("USB@1", path, 2, data.data(), 6));
  const std::vector<u8> written = camera.File(path).bytes;
  EXPECT_EQ(std::vector<u8>(written.begin() + 2, written.begin() + 8), data);
  EXPECT_TRUE(OCDeleteFile("USB@1", path));
  EXPECT_FALSE(camera.HasFile(path));
  EXPECT_FALSE(OCDeleteFile("USB@1", path));
  // The connected virtual camera would have kept the file under this mapped name; its absence
  // shows that the calls went to the simulated camera.
  EXPECT_FALSE(lvtest::Exists(Host("cf\\images\\IMG_0001.K7R")));
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);

  // No answer and not the virtual camera.
  EXPECT_FALSE(OCGetFileInfo("USB@9", path, nullptr, nullptr, nullptr));
  // The virtual camera is connected, but its folder has no such file.
  EXPECT_FALSE(OCGetFileInfo(sFakeCameraID, path, nullptr, nullptr, nullptr));
}

TEST_F(CameraApiTest, NullArgumentsFailAtOnce) {
  // With a camera connected, the failures below come from the null arguments and not from a
  // missing camera.
  Connect();
  u8 buffer[4] = {};
  EXPECT_FALSE(OCGetFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(OCReadFile(nullptr, nullptr, 0, buffer, 4), 0u);
  EXPECT_EQ(OCReadFile(nullptr, "/f", 0, nullptr, 4), 0u);
  EXPECT_FALSE(OCWriteFile(nullptr, nullptr, 0, buffer, 4));
  EXPECT_FALSE(OCWriteFile(nullptr, "/f", 0, nullptr, 4));
  EXPECT_FALSE(OCDeleteFile(nullptr, nullptr));
  EXPECT_FALSE(OCSetFileFlags(nullptr, nullptr, 0));
  EXPECT_FALSE(OCSendDebugCommand(nullptr, nullptr));
  // The write with null data was refused before it could create its file.
  EXPECT_FALSE(lvtest::Exists(Host("f")));
}

TEST_F(CameraApiTest, ConsolePathReachesTheDebugConsoleInAnyCase) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(1);
  camera.SetConsoleText("boot ok");
  char text[64] = {};
  // The offset does not count for the console: 500 lies far past the text, yet all 7 characters
  // arrive.
  EXPECT_EQ(OCReadFile("1394@1", "/DEBUG/CONSOLE", 500, text, 64), 7u);
  EXPECT_STREQ(text, "boot ok");
  EXPECT_TRUE(OCWriteFile("1394@1", "/Debug/Console", 0, "help", 4));
  EXPECT_EQ(camera.ConsoleInput(), "help");
  // The enable register is 1 after the write; deleting the console path clears it instead of
  // removing a file.
  EXPECT_EQ(camera.Word(kConsoleEnableRegister), 1u);
  EXPECT_TRUE(OCDeleteFile("1394@1", "/debug/console"));
  EXPECT_EQ(camera.Word(kConsoleEnableRegister), 0u);
  EXPECT_FALSE(camera.HasFile("/debug/console"));
}

TEST_F(CameraApiTest, DebugCommandsGoToTheInputFileEndedByOneCarriageReturn) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  struct Case {
    const char* text;
    const char* sent;
  };
  // The text is cut at its first newline or carriage return and one carriage return is added:
  // "a\rb\n" sends "a\r", and an empty command still sends "\r".
  for (const Case c : {Case{"ls\nx", "ls\r"}, Case{"pwd", "pwd\r"}, Case{"a\rb\n", "a\r"}, Case{"", "\r"}}) {
    SCOPED_TRACE(c.sent);
    // Each row starts with an empty input file, so bytes of a longer command before it cannot
    // remain in the comparison.
    camera.AddFile(sDebugInputName, std::vector<u8>{});
    ASSERT_TRUE(OCSendDebugCommand("USB@1", c.text));
    const std::vector<u8> input = camera.File(sDebugInputName).bytes;
    EXPECT_EQ(std::string(input.begin(), input.end()), c.sent);
  }
  // The commands went through the file, not through the console's own input.
  EXPECT_TRUE(camera.ConsoleInput().empty());
  EXPECT_FALSE(OCSendDebugCommand("USB@2", "ls"));
}

TEST_F(CameraApiTest, RebootWritesTheSecondWordOnlyAfterAFailedFirst) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  EXPECT_TRUE(OCReboot("USB@1"));
  EXPECT_EQ(camera.RebootWords(), std::vector<u32>{kCameraRebootWordFirst});
  // One failing write hits the first word, so the call goes on to the second and succeeds. With
  // two failing writes both words are lost and the call returns false.
  camera.FailWritesAt(kCameraRebootRegisterAddress, 1);
  EXPECT_TRUE(OCReboot("USB@1"));
  EXPECT_EQ(camera.RebootWords(), (std::vector<u32>{kCameraRebootWordFirst, kCameraRebootWordSecond}));
  camera.FailWritesAt(kCameraRebootRegisterAddress, 2);
  EXPECT_FALSE(OCReboot("USB@1"));
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);

  // Without its marker the virtual camera cannot be rebooted; after Connect() the same call
  // succeeds.
  EXPECT_FALSE(OCReboot(sFakeCameraID));
  Connect();
  EXPECT_TRUE(OCReboot(sFakeCameraID));
  EXPECT_FALSE(OCReboot("USB@7"));
}

// ---- The virtual camera ----------------------------------------------------------

TEST_F(CameraApiTest, VirtualWritesGoToTheirOffset) {
  Connect();
  const u8 first[4] = {1, 2, 3, 4};
  const u8 second[4] = {9, 8, 7, 6};
  ASSERT_TRUE(OCWriteFile(sFakeCameraID, "/dev/Time", 0, first, 4));
  ASSERT_TRUE(OCWriteFile(sFakeCameraID, "/dev/Time", 0, second, 4));
  // The length is given so that the comparison covers exactly four bytes; the second write
  // replaced the first instead of being appended.
  EXPECT_EQ(lvtest::ReadFile(Host("dev\\Time")), std::string("\x09\x08\x07\x06", 4));
  u8 back[8] = {};
  EXPECT_EQ(OCReadFile(nullptr, "/dev/Time", 0, back, 8), 4u);
  EXPECT_EQ(std::memcmp(back, second, 4), 0);
  // Offset 3 of 4 bytes leaves one byte, the 6. Offset 4, the end of the file, reads 0 bytes, the
  // same result as for a missing file.
  EXPECT_EQ(OCReadFile("", "/dev/Time", 3, back, 8), 1u);
  EXPECT_EQ(back[0], 6);
  EXPECT_EQ(OCReadFile(nullptr, "/dev/Time", 4, back, 8), 0u);
  EXPECT_EQ(OCReadFile(nullptr, "/dev/None", 0, back, 8), 0u);

  // A write past the end leaves zeros between.
  ASSERT_TRUE(OCWriteFile(nullptr, "/dev/Time", 6, first, 2));
  // Two bytes at offset 6 of a 4-byte file make it 8 long, with bytes 4 and 5 zero. The explicit
  // length keeps the string from ending at the first zero.
  EXPECT_EQ(lvtest::ReadFile(Host("dev\\Time")), std::string("\x09\x08\x07\x06\x00\x00\x01\x02", 8));

  EXPECT_TRUE(OCDeleteFile(nullptr, "/dev/Time"));
  EXPECT_FALSE(lvtest::Exists(Host("dev\\Time")));
  EXPECT_FALSE(OCDeleteFile(nullptr, "/dev/Time"));
}

TEST_F(CameraApiTest, VirtualFactsMarkEveryFileTransferredAndOwnerReadOnlyFilesLocked) {
  Connect();
  ASSERT_TRUE(lvtest::WriteFile(Host("cf\\images\\IMG_0002.K7R"), "12345"));
  const std::string host = Host("cf\\images\\IMG_0002.K7R");
  struct stat info {};
  ASSERT_EQ(stat(host.c_str(), &info), 0);
  u32 size = 0, time = 0, attributes = 0;
  ASSERT_TRUE(OCGetFileInfo(nullptr, "/cf/images/IMG_0002.K7R", &size, &time, &attributes));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(time, static_cast<u32>(info.st_mtime));
  // A file its owner may write has the value 2; taking the write permission away adds 1, which
  // gives the 3 below.
  EXPECT_EQ(attributes, 2u);
  ASSERT_EQ(chmod(host.c_str(), 0444), 0);
  // Null results are skipped, so a caller can ask for the attributes alone.
  ASSERT_TRUE(OCGetFileInfo(nullptr, "/cf/images/IMG_0002.K7R", nullptr, nullptr, &attributes));
  EXPECT_EQ(attributes, 3u);
  // Flags cannot be set on the virtual camera, even for a file that exists.
  EXPECT_FALSE(OCSetFileFlags(nullptr, "/cf/images/IMG_0002.K7R", 0));
  EXPECT_FALSE(OCGetFileInfo(nullptr, "/cf/images/none", &size, nullptr, nullptr));

  // Without the marker the files stay but nothing is served.
  Disconnect();
  EXPECT_FALSE(OCGetFileInfo(nullptr, "/cf/images/IMG_0002.K7R", &size, nullptr, nullptr));
  EXPECT_FALSE(OCWriteFile(nullptr, "/x", 0, "x", 1));
  EXPECT_FALSE(OCGetConnected(nullptr));
  EXPECT_TRUE(lvtest::Exists(host));
}

TEST_F(CameraApiTest, VirtualPathsReachNothingOutsideTheFolder) {
  Connect();
  // This file lies beside the camera's folder, where "/../secret" would lead if ".." were
  // followed.
  ASSERT_TRUE(lvtest::WriteFile(base_ / "secret", "keep"));
  u8 buffer[16] = {};
  // Without their leading slashes these paths are empty, "." or "..", none of which names a file,
  // so all four calls refuse them.
  for (const char* path : {"/..", "..", "/", "", "/.", "//.."}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(OCReadFile(nullptr, path, 0, buffer, 16), 0u);
    EXPECT_FALSE(OCGetFileInfo(nullptr, path, nullptr, nullptr, nullptr));
    EXPECT_FALSE(OCWriteFile(nullptr, path, 0, "x", 1));
    EXPECT_FALSE(OCDeleteFile(nullptr, path));
  }
  // "/../secret" is the file named "..\secret" in the folder.
  EXPECT_EQ(OCReadFile(nullptr, "/../secret", 0, buffer, 16), 0u);
  EXPECT_TRUE(OCWriteFile(nullptr, "/../secret", 0, "new", 3));
  EXPECT_EQ(lvtest::ReadFile(Host("..\\secret")), "new");
  // The outside file keeps its text after the write, and the folder itself has survived the delete
  // calls on "/" and "/.".
  EXPECT_EQ(lvtest::ReadFile(base_ / "secret"), "keep");
  EXPECT_TRUE(lvtest::Exists(Folder()));
}

TEST(VirtualCameraPath, MapsToOneFileNameOfAtMost255CharactersWithTheRoot) {
  struct Case {
    std::string path;
    const char* name;  // null: refused
  };
  // 255 - 16 = 239 characters, the longest name accepted; one more is refused.
  const std::string longest(255 - 16, 'a');
  // Leading slashes are dropped and the others become backslashes, a trailing one included. Just
  // "." and ".." are refused as whole names, so "..." and "..\x" pass.
  const Case cases[] = {
      {"/dev/Time", "dev\\Time"}, {"//cf/images/*", "cf\\images\\*"}, {"x/y/", "x\\y\\"},
      {"/../x", "..\\x"},         {"/...", "..."},                    {"/..", nullptr},
      {"/.", nullptr},            {"///", nullptr},                   {"", nullptr},
      {"/" + longest, nullptr},   {"/" + longest + "b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size() > 40 ? std::to_string(c.path.size()) : c.path);
    std::string name = "unchanged";
    const bool mapped = MapVirtualCameraPath(c.path.c_str(), &name);
    // Only the row of a slash and 239 characters has this length. Its null name does not mean
    // refused here: the mapping must succeed and give the long name.
    if (c.path.size() == longest.size() + 1) {
      EXPECT_TRUE(mapped);
      EXPECT_EQ(name, longest);
      continue;
    }
    EXPECT_EQ(mapped, c.name != nullptr);
    // A refused path must leave the caller's string as it was.
    EXPECT_EQ(name, c.name != nullptr ? c.name : "unchanged");
  }
  std::string name;
  EXPECT_FALSE(MapVirtualCameraPath(nullptr, &name));
}

}  // namespace
