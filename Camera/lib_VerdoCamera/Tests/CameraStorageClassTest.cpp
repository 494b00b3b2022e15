// The "camera" storage class over simulated USB cameras and the virtual
// camera: the list of cameras, camera folders and their listings, pseudo
// files, deletes, URL forms and the emulated camera folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CameraClassTestSupport.h"
#include "CameraListing.h"
#include "CameraRegisterMap.h"
#include "FException.h"
#include "FSCCameraFolder.h"
#include "FSCVolEnumCameraFolder.h"
#include "HandleGuard.h"

namespace {

using lvtest::CameraClassTest;
using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::CameraSimFile;
using lvtest::FileNames;
using lvtest::FolderNames;
using lvtest::OpenFile;
using lvtest::OpenFolder;
using lvtest::Pattern;
using lvtest::Text;
using lvtest::UsbCameraClassTest;
using Names = std::vector<std::string>;

FUnicodeStr U(const std::string& text) { return FUnicodeStr(text.c_str()); }

// ---- The list of cameras ---------------------------------------------------------

TEST_F(CameraClassTest, RootListsTheFirstAnsweringCameraOnly) {
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  // Emulation needs the fake camera folder as well as the absence of cameras, so an empty list
  // alone does not switch it on.
  EXPECT_FALSE(sc->IsEmulated());
  lvtest::FolderPtr root = OpenFolder(U("camera://"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Text(root->GetURL()), "camera");
  EXPECT_EQ(FolderNames(*root), Names{});
  EXPECT_EQ(FileNames(*root), Names{});
  EXPECT_EQ(root->GetDriveType(), 0);
  EXPECT_TRUE(root->IsReadOnly());
  // The start value holds a flag the root must not report, so the exact comparison below shows
  // that the call replaces it.
  FIFolder::FolderAttribs attribs = FIFolder::kFolderHiddenOrPackage;
  EXPECT_TRUE(root->GetFolderAttribs(&attribs));
  EXPECT_EQ(attribs, FIFolder::kFolderReadOnly);
  EXPECT_EQ(Text(root->GetParentURL()), "");
  // All bits set stands for free space that is not known.
  EXPECT_EQ(root->GetSpaceFree(), ~uint64_t(0));
  EXPECT_THROW(root->Rename(U("a").GetUnicodeString(), U("b").GetUnicodeString()), FExceptionFileIO);
  EXPECT_THROW(root->DeleteFolder(U("a").GetUnicodeString(), FIFolder::kDeleteIfEmpty), FExceptionFileIO);

  // Two cameras, the first not answering: only the second is listed.
  CameraSim silent, usb;
  // Numbers follow the order of installation: the silent camera becomes "USB@1" and the answering
  // one "USB@2".
  silent.InstallAsLinkageTransport(2);
  usb.InstallAsLinkageTransport(2);
  silent.SetReadabilityJunkReads(CameraSim::kAlways);
  clock_.Advance(1.0);
  // GetCameraN counts attached cameras whether they answer or not, and gives an empty name past
  // the end. GetFirstReadableCamera skips the silent one, and the root's listing follows it.
  EXPECT_EQ(GetCameraN(0), "USB@1");
  EXPECT_EQ(GetCameraN(1), "USB@2");
  EXPECT_EQ(GetCameraN(2), "");
  EXPECT_EQ(GetFirstReadableCamera(), "USB@2");
  EXPECT_EQ(FolderNames(*root), Names{"USB@2"});
  lvtest::FolderPtr camera(root->CreateFolderHandle(U("USB@2").GetUnicodeString(), false));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(Text(camera->GetURL()), "camera://USB@2");
  // The root refuses a handle for the camera that does not answer, and it has no files, so even
  // the good camera's name gives no file handle.
  EXPECT_EQ(root->CreateFolderHandle(U("USB@1").GetUnicodeString(), false), nullptr);
  EXPECT_EQ(root->CreateFileHandle(U("USB@2").GetUnicodeString(), FIFile::kOpenRead), nullptr);
  // The file space's own root lists the class.
  lvtest::FolderPtr spaces = OpenFolder(U(""));
  EXPECT_EQ(FolderNames(*spaces), (Names{"disk", "camera"}));

  // The root handle is the one opened before any camera was there; it asks anew at each listing
  // and so loses the camera again.
  usb.SetReadabilityJunkReads(CameraSim::kAlways);
  EXPECT_EQ(FolderNames(*root), Names{});
}

TEST_F(CameraClassTest, ClassAnswersFixedQuestions) {
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(Text(sc->GetName()), "camera");
  EXPECT_EQ(Text(sc->GetDescription()), "cameras attached to the system");
  FUnicodeStr url("unchanged");
  EXPECT_FALSE(sc->GetStandardFolderURL(FFileSpace::kPreferencesFolder, url));
  // The message is compared as well as the type, so the exception has to be caught here; without a
  // throw, ADD_FAILURE reports it.
  try {
    sc->Launch(U("USB@1/cf/images/a.K7R").GetUnicodeString(), nullptr);
    ADD_FAILURE() << "Launch did not throw";
  } catch (const FExceptionFileNotFound& e) {
    EXPECT_STREQ(e.Why(), "FSCCamera::Launch: Not implemented.");
  }
}

TEST_F(CameraClassTest, PathsConvertBetweenURLAndNativeForms) {
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  struct ToNative {
    const char* path;
    bool ok;
    const char* native;
  };
  // Only the empty path is refused. Doubled and trailing slashes are dropped, and "%002F" turns
  // back into "/", so the name of a file camera spreads over several parts of the native path.
  const ToNative toNative[] = {{"", false, ""},
                               {"USB@1/cf/images", true, "/USB@1/cf/images"},
                               {"USB@1//cf/", true, "/USB@1/cf"},
                               {"FILE@%002Fdata%002Fcam.img/dev/Time", true, "/FILE@/data/cam.img/dev/Time"}};
  for (const ToNative& c : toNative) {
    SCOPED_TRACE(c.path);
    FUnicodeStr native;
    EXPECT_EQ(sc->ConvertPathToNative(U(c.path).GetUnicodeString(), native), c.ok);
    EXPECT_EQ(Text(native), c.native);
  }
  struct ToPath {
    const char* native;
    const char* path;
  };
  // A colon after the first part is taken as the separator, with or without a slash behind it, so
  // "C:/cf" and "C:cf" both start "C/cf". A colon further on belongs to a name and is escaped, as
  // "a:b" to "a%003Ab".
  const ToPath toPath[] = {{"C:/cf/images", "C/cf/images"},
                           {"C:cf/images", "C/cf/images"},
                           {"/USB@1/cf/images", "USB@1/cf/images"},
                           {"USB@1/a:b", "USB@1/a%003Ab"},
                           {"/<<<VirtualCamera>>>/dev", "%003C%003C%003CVirtualCamera%003E%003E%003E/dev"}};
  for (const ToPath& c : toPath) {
    SCOPED_TRACE(c.native);
    FUnicodeStr path;
    EXPECT_TRUE(sc->ConvertNativeToPath(U(c.native).GetUnicodeString(), path));
    EXPECT_EQ(Text(path), c.path);
  }
}

TEST(CameraFreeFunctions, NativeListsAndEmulatedPaths) {
  struct ToList {
    const char* native;
    Names list;
  };
  // Parts are split at the backslash and at the colon after the camera, and empty parts are
  // dropped: "cam:x\\y\" with its doubled and final backslashes gives just cam, x and y.
  // Restricted characters are escaped within each part.
  const ToList lists[] = {{"cam:\\cf\\images", {"cam", "cf", "images"}},
                          {"cam:x\\\\y\\", {"cam", "x", "y"}},
                          {"a*b\\c", {"a%002Ab", "c"}},
                          {"", {}}};
  for (const ToList& c : lists) {
    SCOPED_TRACE(c.native);
    FArray<FUnicodeStr> list;
    NativeToCameraPathList(U(c.native).GetUnicodeString(), list);
    EXPECT_EQ(lvtest::Texts(list), c.list);
  }
  struct Emulated {
    const char* path;
    bool isFolder;
  };
  // Each of these paths is said to exist. It counts as a folder when nothing but a backslash
  // follows the colon, when there is no colon, or when the path is null.
  const Emulated emulated[] = {{"cam:", true}, {"cam:\\", true}, {"nocolon", true},
                               {"cam:\\cf", false}, {nullptr, true}};
  for (const Emulated& c : emulated) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "null");
    // Starting from the opposite answer proves that the function writes its result.
    bool isFolder = !c.isFolder;
    EXPECT_TRUE(EmulatedCameraPathExists("any", c.path, &isFolder));
    EXPECT_EQ(isFolder, c.isFolder);
  }
  // The folder flag is optional, so a null pointer for it must be accepted.
  EXPECT_TRUE(EmulatedCameraPathExists("any", "x", nullptr));
  EXPECT_FALSE(CameraPathExists("", "/cf", nullptr));
  EXPECT_FALSE(CameraPathExists(nullptr, "/cf", nullptr));
  // Bytes above 0x7F travel unchanged; units without a byte become "?".
  const std::string high = "/cf/\xe9t\xe9";
  EXPECT_EQ(CameraTextFromUnicode(UnicodeFromCameraText(high)), high);
  // 0x263A does not fit in a byte, so it cannot come back from the camera's text.
  const unsigned short wide[] = {'a', 0x263A, 0};
  EXPECT_EQ(CameraTextFromUnicode(FUnicodeStr(wide)), "a?");
}

// ---- Camera folders ------------------------------------------------------------------

TEST_F(UsbCameraClassTest, FoldersListFilesAndSubFoldersFromTheCamera) {
  camera_.AddFile("/cf/images/IMG_0001.K7R", Pattern(10, 1));
  camera_.AddFolder("/cf/images/sub");
  bool isFolder = false;
  EXPECT_TRUE(FFileSpace::Exists(URL("/cf/images").GetUnicodeString(), &isFolder));
  EXPECT_TRUE(isFolder);
  EXPECT_FALSE(FFileSpace::Exists(U("camera://USB@9/cf").GetUnicodeString(), nullptr));

  lvtest::FolderPtr images = OpenFolder(URL("/cf/images"));
  ASSERT_NE(images, nullptr);
  // The cast reaches GetCamera and GetPath, which the tests use to see the camera's own path
  // beside the URL.
  auto* cameraFolder = dynamic_cast<FSCCameraFolder*>(images.get());
  ASSERT_NE(cameraFolder, nullptr);
  EXPECT_STREQ(cameraFolder->GetCamera(), "USB@1");
  EXPECT_EQ(cameraFolder->GetPath(), "/cf/images");
  EXPECT_EQ(Text(images->GetURL()), "camera://USB@1/cf/images");
  EXPECT_EQ(images->GetDriveType(), 4);
  EXPECT_EQ(FileNames(*images), Names{"IMG_0001.K7R"});
  EXPECT_EQ(camera_.CurrentName(), "/cf/images/*");
  // Folder names keep the leading "/" that is left when the parent's path is taken off
  // "/cf/images/sub", while file names lose it. CreateFolderHandle below takes the name back in
  // just this form.
  EXPECT_EQ(FolderNames(*images), Names{"/sub"});

  lvtest::FolderPtr sub(images->CreateFolderHandle(U("/sub").GetUnicodeString(), false));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(dynamic_cast<FSCCameraFolder*>(sub.get())->GetPath(), "/cf/images/sub");
  EXPECT_EQ(Text(sub->GetURL()), "camera://USB@1/cf/images/sub");
  EXPECT_EQ(FileNames(*sub), Names{});
  EXPECT_EQ(camera_.CurrentName(), "/cf/images/sub/*");

  // The camera's root folder is listed through "/*" with whole paths, and a
  // folder path ending in "/" through path + "*".
  lvtest::FolderPtr top = OpenFolder(URL(""));
  ASSERT_NE(top, nullptr);
  // The camera's root has an empty path, not "/", so a child's name such as "/cf" can be appended
  // as it is.
  EXPECT_EQ(dynamic_cast<FSCCameraFolder*>(top.get())->GetPath(), "");
  EXPECT_EQ(Text(top->GetURL()), "camera://USB@1");
  EXPECT_EQ(FolderNames(*top), Names{"/cf"});
  EXPECT_EQ(camera_.CurrentName(), "/*");
  lvtest::FolderPtr slashed(top->CreateFolderHandle(U("/cf/images/").GetUnicodeString(), false));
  ASSERT_NE(slashed, nullptr);
  EXPECT_EQ(FileNames(*slashed), Names{"IMG_0001.K7R"});
  EXPECT_EQ(camera_.CurrentName(), "/cf/images/*");
  EXPECT_EQ(FolderNames(*slashed), Names{"/sub"});
  // A plain name gets its separator.
  lvtest::FolderPtr plain(top->CreateFolderHandle(U("cf").GetUnicodeString(), false));
  EXPECT_EQ(dynamic_cast<FSCCameraFolder*>(plain.get())->GetPath(), "/cf");

  // Folders keep nothing: a new file shows at the next listing.
  camera_.AddFile("/cf/images/IMG_0002.K7R", Pattern(4, 2));
  EXPECT_EQ(FileNames(*images), (Names{"IMG_0001.K7R", "IMG_0002.K7R"}));
}

TEST_F(UsbCameraClassTest, ListingLinesAreCheckedAndTheListingReadIsLimited) {
  using namespace std::string_literals;
  // The lines with ".." are dropped, as are "/cf/x", which lies outside the folder, and the name
  // with a zero byte. The last line counts although no newline ends it. The s suffix keeps the
  // text whole past the zero byte.
  camera_.SetRawListing("/cf/images",
                        "/cf/images/..\tD\n/cf/images/a/../b\tA\n/cf/x\tD\n/cf/images/nul\0byte\tA\n"
                        "/cf/images/ok\tA\n/cf/images/last\tD"s);
  lvtest::FolderPtr images = OpenFolder(URL("/cf/images"));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(FileNames(*images), Names{"ok"});
  EXPECT_EQ(FolderNames(*images), Names{"/last"});

  // 200,000 bytes of lines: the entries of the first 127,999 bytes, without
  // the line cut there.
  std::string text;
  Names expected;
  // A line has 28 bytes: 11 for the folder, 14 for the name and 3 for the tab, letter and newline.
  // Of the 127,999 bytes read, 4,571 lines fill 127,988, and the 11 bytes left over are the cut
  // line that must not be listed.
  for (int i = 0; text.size() < 200000; ++i) {
    const std::string name = "IMG_" + std::to_string(100000 + i) + ".K7R";
    const std::string line = "/cf/images/" + name + "\tA\n";
    // The test runs before the line is appended, so it asks whether the line would end within the
    // limit.
    if (text.size() + line.size() <= kCameraListingBytes) expected.push_back(name);
    text += line;
  }
  // If the limit were a multiple of the line length, the cut would fall between two lines and the
  // dropping of a partial line would go untested.
  ASSERT_NE(kCameraListingBytes % (text.find('\n') + 1), 0u) << "the cut must fall inside a line";
  camera_.SetRawListing("/cf/images", text);
  lvtest::DebugCapture debug;
  EXPECT_EQ(FileNames(*images), expected);
  EXPECT_EQ(debug.LinesStartingWith("FSCCameraFolder"), Names{"FSCCameraFolder: camera listing cut at 127999 bytes\n"});
  // The length asked of the camera is limited too, so the rest of the listing is not even copied.
  EXPECT_EQ(lvtest::WrittenValues(camera_.Transcript(), kFileCommandLengthRegister).back(), kCameraListingBytes);
}

TEST_F(UsbCameraClassTest, CameraThatStopsAnsweringGivesOnlyWriteHandles) {
  camera_.AddFile("/dev/Time", Pattern(4, 3));
  // This handle has to be opened while the camera answers, since no new one can be had afterwards;
  // the calls below show what an old handle still does.
  lvtest::FolderPtr dev = OpenFolder(URL("/dev"));
  ASSERT_NE(dev, nullptr);
  camera_.SetReadabilityJunkReads(CameraSim::kAlways);

  EXPECT_EQ(OpenFolder(URL("/dev")), nullptr);
  EXPECT_FALSE(FFileSpace::Exists(URL("/dev").GetUnicodeString(), nullptr));
  EXPECT_EQ(dev->CreateFileHandle(U("Time").GetUnicodeString(), FIFile::kOpenRead), nullptr);
  EXPECT_EQ(dev->CreateFolderHandle(U("/sub").GetUnicodeString(), false), nullptr);
  // An open for writing still gives a handle, so a caller cannot take one as proof that the camera
  // answers.
  lvtest::FilePtr forWriting(dev->CreateFileHandle(U("Time").GetUnicodeString(), FIFile::kOpenWrite));
  EXPECT_NE(forWriting, nullptr);
  EXPECT_EQ(FileNames(*dev), Names{});
  EXPECT_FALSE(dev->IsReadOnly());
  // Both flags are set beforehand. The call fails and clears the hidden flag but leaves the
  // read-only flag as it was, so a caller must look at the result before using the attributes.
  FIFolder::FolderAttribs attribs = FIFolder::kFolderReadOnly | FIFolder::kFolderHiddenOrPackage;
  EXPECT_FALSE(dev->GetFolderAttribs(&attribs));
  EXPECT_EQ(attribs, FIFolder::kFolderReadOnly);
}

TEST_F(UsbCameraClassTest, FolderAttributesComeFromTheCamerasAttributesOfItsPath) {
  CameraSimFile locked;
  locked.bytes = Pattern(4, 0);
  locked.attributes = kFileAttributeReadOnly;
  camera_.AddFile("/locked", locked);
  camera_.AddFile("/open", Pattern(4, 0));
  struct Case {
    const char* path;
    bool readOnly;
  };
  // Both paths name files, yet OpenFolder gives a handle: a folder handle does not prove that its
  // path is a folder.
  for (const Case c : {Case{"/locked", true}, Case{"/open", false}}) {
    SCOPED_TRACE(c.path);
    lvtest::FolderPtr folder = OpenFolder(URL(c.path));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->IsReadOnly(), c.readOnly);
    // The start values show which bits are touched. The locked path begins with only the hidden
    // flag and must end with only read-only; the open one begins with 0xFF and ends with 0xFC,
    // both flags cleared and the other bits kept.
    FIFolder::FolderAttribs attribs = c.readOnly ? FIFolder::FolderAttribs(FIFolder::kFolderHiddenOrPackage) : 0xFFu;
    EXPECT_TRUE(folder->GetFolderAttribs(&attribs));
    EXPECT_EQ(attribs, c.readOnly ? FIFolder::kFolderReadOnly : 0xFCu);
  }
  lvtest::FolderPtr folder = OpenFolder(URL("/cf"));
  // The class names no free space for a camera; nothing else is asked.
  EXPECT_EQ(folder->GetSpaceFree(), ~uint64_t(0));
  bool isFolder = false;
  EXPECT_FALSE(folder->Exists(U("x").GetUnicodeString(), &isFolder));
  // Rename and DeleteFolder return quietly on a camera folder, while the same calls on the root
  // throw.
  folder->Rename(U("a").GetUnicodeString(), U("b").GetUnicodeString());
  folder->DeleteFolder(U("a").GetUnicodeString(), FIFolder::kDeleteIfEmpty);
  EXPECT_EQ(Text(folder->GetParentURL()), "");
}

// ---- Pseudo files and deletes -------------------------------------------------------

TEST_F(UsbCameraClassTest, PseudoFilesAreWrittenAndReadThroughTheFileSpace) {
  camera_.AddFile("/dev/Time", std::vector<u8>(4, 0));
  const u8 clock[4] = {0x80, 0x6B, 0x5E, 0x65};
  {
    // The inner scope closes the writer before the camera's bytes are checked and the file is
    // opened again for reading.
    lvtest::FilePtr file = OpenFile(URL("/dev/Time"), FIFile::kOpenWrite);
    ASSERT_NE(file, nullptr);
    file->Write(clock, 4);
  }
  EXPECT_EQ(camera_.File("/dev/Time").bytes, std::vector<u8>(clock, clock + 4));
  lvtest::FilePtr file = OpenFile(URL("/dev/Time"), FIFile::kOpenRead);
  ASSERT_NE(file, nullptr);
  u8 read[4] = {};
  file->Read(read, 4);
  EXPECT_EQ(std::vector<u8>(read, read + 4), std::vector<u8>(clock, clock + 4));
  EXPECT_EQ(FFileSpace::GetFileSize(URL("/dev/Time").GetUnicodeString()), 4u);
  // The camera alone, without a path, is no file, and a camera that is not attached gives none
  // either.
  EXPECT_EQ(OpenFile(URL(""), FIFile::kOpenRead), nullptr);
  EXPECT_EQ(OpenFile(U("camera://USB@9/dev/Time"), FIFile::kOpenRead), nullptr);
}

TEST_F(UsbCameraClassTest, FilesAreDeletedByTrashAndByTheFileSpace) {
  camera_.AddFile("/cf/images/A.K7R", Pattern(4, 1));
  camera_.AddFile("/cf/images/B.K7R", Pattern(4, 2));
  // Nothing is kept for a file moved to the trash: it is deleted from the camera like the one
  // below.
  FFileSpace::MoveToTrash(URL("/cf/images/A.K7R").GetUnicodeString());
  EXPECT_FALSE(camera_.HasFile("/cf/images/A.K7R"));
  EXPECT_TRUE(FFileSpace::DeleteFile(URL("/cf/images/B.K7R").GetUnicodeString()));
  EXPECT_FALSE(camera_.HasFile("/cf/images/B.K7R"));

  // A folder handle whose own path is the file's deletes it by the empty name.
  camera_.AddFile("/cf/images/C.K7R", Pattern(4, 3));
  // The handle is opened on the file's own path, so the empty name adds nothing to it.
  lvtest::FolderPtr c = OpenFolder(URL("/cf/images/C.K7R"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->DeleteFile(U("").GetUnicodeString()));
  EXPECT_FALSE(camera_.HasFile("/cf/images/C.K7R"));

  // No folder for the file: the trash throws.
  EXPECT_THROW(FFileSpace::MoveToTrash(U("camera://USB@9/cf/images/A.K7R").GetUnicodeString()), FExceptionFileIO);
}

TEST_F(UsbCameraClassTest, RefusedDeleteIsTriedElevenTimesATenthOfASecondApart) {
  CameraSimFile kept;
  kept.bytes = Pattern(4, 1);
  // Without this bit the simulated camera refuses the delete command each time, so the retries run
  // to their end.
  kept.capabilities &= ~kFileStatusDeletable;
  camera_.AddFile("/cf/images/KEEP.K7R", kept);
  const std::string retry = ">***** CAM DEL FAILED...RETRYING IN 0.1s *****<\n";
  const std::string failed = ">******** !!! CAM DEL FAILED !!! ********<\n";
  // Both ways in run the same retries and differ only at the end: MoveToTrash throws and
  // DeleteFile gives false.
  for (const bool trash : {true, false}) {
    SCOPED_TRACE(trash ? "MoveToTrash" : "DeleteFile");
    // Transcript and waits start afresh in each round, so the counts below belong to one delete
    // alone.
    camera_.ClearTranscript();
    clock_.ClearSleeps();
    lvtest::DebugCapture debug;
    const FUnicodeStr url = URL("/cf/images/KEEP.K7R");
    if (trash)
      EXPECT_THROW(FFileSpace::MoveToTrash(url.GetUnicodeString()), FExceptionFileIO);
    else
      EXPECT_FALSE(FFileSpace::DeleteFile(url.GetUnicodeString()));
    // Each attempt sets the file name again, so writes to the start of the name register count the
    // attempts: one first try and ten retries.
    EXPECT_EQ(lvtest::CountAccesses(camera_.Transcript(), CameraSimAccess::kWrite, kFileNameRegister,
                                    kFileNameRegister + 1),
              11u);
    Names lines = debug.LinesStartingWith(">");
    // Ten lines announce a retry and the eleventh reports the final failure, after which there is
    // no further wait.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.back(), failed);
    lines.pop_back();
    EXPECT_EQ(lines, Names(10, retry));
    // A tenth of a second is a wait of 6, so the unit is a sixtieth of a second.
    EXPECT_EQ(clock_.Sleeps(), std::vector<u32>(10, 6));
    EXPECT_TRUE(camera_.HasFile("/cf/images/KEEP.K7R"));
  }
}

// ---- Camera names in URLs ------------------------------------------------------------

class VirtualCameraClassTest : public CameraClassTest {
 protected:
  void SetUp() override {
    CameraClassTest::SetUp();
    // With the empty name, Host gives the camera's folder itself, which must exist before files
    // can be written into it.
    ASSERT_EQ(mkdir(Host("").c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(Host(kVirtualCameraMarker), ""));
  }
  std::string Host(const std::string& name) const { return base_ / "VirtualCamera/" + name; }

  // The order of these two members matters: env_ takes the folder's path when it is built, and it
  // is destroyed first, so the variable does not outlive the folder.
  lvtest::TempFolder base_;
  lvtest::ScopedEnv env_{kFakeCameraFolderVariable, base_.Path().c_str()};
};

TEST_F(VirtualCameraClassTest, VirtualCameraNameTravelsEscaped) {
  // The virtual camera keeps its files flat in one host folder, with backslashes in their names
  // where the camera path has slashes. A listing is such a file too, under the name that ends in
  // "*".
  ASSERT_TRUE(lvtest::WriteFile(Host("cf\\images\\*"), "/cf/images/IMG_0001.K7R\tA\n"));
  ASSERT_TRUE(lvtest::WriteFile(Host("cf\\images\\IMG_0001.K7R"), "picture"));
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  EXPECT_FALSE(sc->IsEmulated());
  // The angle brackets are restricted in URLs, so each becomes "%" and four hex digits: "<" is
  // %003C and ">" is %003E. Listings and URLs carry this form, while GetCamera gives the plain
  // name.
  const std::string escaped = "%003C%003C%003CVirtualCamera%003E%003E%003E";
  lvtest::FolderPtr root = OpenFolder(U("camera://"));
  ASSERT_EQ(FolderNames(*root), Names{escaped});
  lvtest::FolderPtr camera(root->CreateFolderHandle(U(escaped).GetUnicodeString(), false));
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(dynamic_cast<FSCCameraFolder*>(camera.get())->GetCamera(), "<<<VirtualCamera>>>");
  EXPECT_EQ(Text(camera->GetURL()), "camera://" + escaped);

  lvtest::FolderPtr images = OpenFolder(U("camera://" + escaped + "/cf/images"));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(Text(images->GetURL()), "camera://" + escaped + "/cf/images");
  ASSERT_EQ(FileNames(*images), Names{"IMG_0001.K7R"});
  lvtest::FilePtr file = OpenFile(U("camera://" + escaped + "/cf/images/IMG_0001.K7R"), FIFile::kOpenRead);
  ASSERT_NE(file, nullptr);
  char text[8] = {};
  // Eight bytes are asked for and the file has seven, so the zero left in the last byte of the
  // buffer ends the string for the comparison.
  EXPECT_EQ(file->ReadUpTo(text, 8), 7u);
  EXPECT_STREQ(text, "picture");
}

TEST_F(CameraClassTest, EscapedNamesReachTheirFilesAndFolders) {
  // A file camera's name holds "/", which its URL escapes.
  CameraSim usb;
  usb.InstallAsLinkageTransport(2);
  clock_.Advance(1.0);
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  // The constructor takes the plain camera name. In the URL only the slashes inside that name are
  // escaped, since a bare one would end the camera part too early; those of the path stay.
  FSCCameraFolder* folder = new FSCCameraFolder("FILE@/data/cam.img", "/cf/my images", sc);
  lvtest::FolderPtr guard(folder);
  EXPECT_EQ(Text(folder->GetURL()), "camera://FILE@%002Fdata%002Fcam.img/cf/my images");
  // Names with restricted characters are escaped in listings and decoded when
  // they come back.
  usb.AddFile("/cf/a:b?.K7R", Pattern(4, 9));
  lvtest::FolderPtr cf = OpenFolder(U("camera://USB@1/cf"));
  ASSERT_NE(cf, nullptr);
  // ":" and "?" come out as %003A and %003F, and the handle and the delete below must accept the
  // name in just this form.
  ASSERT_EQ(FileNames(*cf), Names{"a%003Ab%003F.K7R"});
  lvtest::FilePtr file(cf->CreateFileHandle(U("a%003Ab%003F.K7R").GetUnicodeString(), FIFile::kOpenRead));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetFileSize(), 4u);
  EXPECT_TRUE(FFileSpace::DeleteFile(U("camera://USB@1/cf/a%003Ab%003F.K7R").GetUnicodeString()));
  EXPECT_FALSE(usb.HasFile("/cf/a:b?.K7R"));
}

// ---- Emulated mode ------------------------------------------------------------------

TEST_F(CameraClassTest, EmulatedOnlyWithTheVariableAFolderAndNoCamera) {
  // Holds both MyCamera, the folder for emulation, and VirtualCamera, which counts as a camera
  // only while its marker exists, so the last two cases differ in the marker alone.
  lvtest::TempFolder base;
  ASSERT_EQ(mkdir((base / "MyCamera").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base / "VirtualCamera").c_str(), 0755), 0);
  lvtest::TempFolder empty;
  struct Case {
    const char* what;
    const char* variable;
    bool marker;
    bool emulated;
  };
  const Case cases[] = {{"unset", nullptr, false, false},
                        {"no MyCamera folder", empty.Path().c_str(), false, false},
                        {"virtual camera answers", base.Path().c_str(), true, false},
                        {"folder and no camera", base.Path().c_str(), false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The variable is set for one round only and is restored before the next case.
    lvtest::ScopedEnv env(kFakeCameraFolderVariable, c.variable);
    if (c.marker) {
      ASSERT_TRUE(lvtest::WriteFile(base / "VirtualCamera/Connected", ""));
    }
    // Whether the class is emulated is checked on a class registered under the case's own
    // variable, so the old one is removed first. That removes the disk class as well, which is why
    // it is registered again.
    FFileSpace::UnRegisterAllStorageClasses();
    RegisterStorageClassDisk();
    FSCCamera* sc = RegisterCameraClass();
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->IsEmulated(), c.emulated);
    // A local root is present exactly when the class is emulated.
    EXPECT_EQ(sc->GetLocalRootURL().IsEmpty(), !c.emulated);
    if (c.marker) {
      // The next case uses the same base folder and expects no camera, so the marker has to go.
      ASSERT_EQ(unlink((base / "VirtualCamera/Connected").c_str()), 0);
    }
  }
}

TEST_F(CameraClassTest, EmulatedRootListsTheDiskFolderThatStandsInForACamera) {
  lvtest::TempFolder base;
  ASSERT_EQ(mkdir((base / "MyCamera").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base / "MyCamera/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base / "MyCamera/dev").c_str(), 0755), 0);
  ASSERT_TRUE(lvtest::WriteFile(base / "MyCamera/sub/IMG_0001.K7R", "raw bytes"));
  lvtest::ScopedEnv env(kFakeCameraFolderVariable, base.Path().c_str());
  FSCCamera* sc = RegisterCameraClass();
  ASSERT_NE(sc, nullptr);
  ASSERT_TRUE(sc->IsEmulated());
  const std::string local = Text(lvtest::DiskURL(base / "MyCamera"));
  EXPECT_EQ(Text(sc->GetLocalRootURL()), local);

  lvtest::FolderPtr root = OpenFolder(U("camera://"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Text(root->GetURL()), local);
  ASSERT_EQ(FolderNames(*root), Names{local});
  lvtest::FolderPtr top(root->CreateFolderHandle(U(local).GetUnicodeString(), false));
  ASSERT_NE(top, nullptr);
  // The order in which the disk lists folders is not fixed, so the names are sorted before they
  // are compared.
  Names topFolders = FolderNames(*top);
  std::sort(topFolders.begin(), topFolders.end());
  EXPECT_EQ(topFolders, (Names{"dev", "sub"}));

  // Below the root every class path is a disk URL.
  lvtest::FolderPtr sub = OpenFolder(U("camera://" + local + "/sub"));
  ASSERT_NE(sub, nullptr);
  // The handle belongs to the disk class, whose folder URL ends in "/", unlike that of a camera
  // folder.
  EXPECT_EQ(Text(sub->GetURL()), Text(lvtest::DiskURL(base / "MyCamera/sub")) + "/");
  EXPECT_EQ(FileNames(*sub), Names{"IMG_0001.K7R"});
  lvtest::FilePtr file = OpenFile(U("camera://" + local + "/sub/IMG_0001.K7R"), FIFile::kOpenRead);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetFileSize(), 9u);
  // Closes the file before it is moved to the trash below.
  file.reset();
  bool isFolder = false;
  EXPECT_TRUE(FFileSpace::Exists(U("camera://" + local + "/sub").GetUnicodeString(), &isFolder));
  EXPECT_TRUE(isFolder);
  FFileSpace::MoveToTrash(U("camera://" + local + "/sub/IMG_0001.K7R").GetUnicodeString());
  EXPECT_FALSE(lvtest::Exists(base / "MyCamera/sub/IMG_0001.K7R"));

  // A camera folder made on the local folder's URL is emulated, has the empty
  // path, and finds the card file through the file space.
  FSCCameraFolder* emulated = new FSCCameraFolder(local.c_str(), local, sc);
  lvtest::FolderPtr guard(emulated);
  EXPECT_TRUE(emulated->IsEmulated());
  // The path given to the constructor is the local root itself, so nothing remains of it below the
  // camera.
  EXPECT_EQ(emulated->GetPath(), "");
  EXPECT_EQ(Text(emulated->GetURL()), "camera://" + local);
  EXPECT_EQ(emulated->GetSpaceFree(), ~uint64_t(0));
  // Until now the free space was unknown, all bits set. With eight zero bytes in the card file the
  // same handle gives 0, so the file is looked up at each call.
  ASSERT_TRUE(lvtest::WriteFile(base / "MyCamera/dev/CF", std::string(8, '\0')));
  EXPECT_EQ(emulated->GetSpaceFree(), 0u);
}

}  // namespace
