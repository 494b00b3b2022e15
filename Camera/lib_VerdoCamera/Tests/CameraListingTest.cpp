// The camera's folder listings: which lines become files and folders.
#include "CameraListing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both results of one listing, so that a case can check the files and the folders together.
struct Listed {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// Parses a listing text and sorts its entries into names. cut tells the parser that the text may
// have been broken off before its end. The size is passed along with the data, so a NUL byte
// inside the text reaches the parser.
Listed List(const std::string& folder, const std::string& text, bool cut = false) {
  const std::vector<CameraListingEntry> entries = ParseCameraListing(text.data(), text.size(), cut);
  return {CameraListingFileNames(entries), CameraListingFolderNames(folder, entries)};
}

using Names = std::vector<std::string>;

TEST(CameraListing, PatternNamesTheFolderWithOneSlash) {
  EXPECT_EQ(CameraListingPattern("/cf/images"), "/cf/images/*");
  EXPECT_EQ(CameraListingPattern("/cf/images/"), "/cf/images/*");
  // An empty folder means the root, so it gives the same pattern as "/".
  EXPECT_EQ(CameraListingPattern(""), "/*");
  EXPECT_EQ(CameraListingPattern("/"), "/*");
}

TEST(CameraListing, LinesGiveFilesByLastComponentAndFoldersBelowTheFolder) {
  struct Case {
    const char* what;
    std::string folder;
    std::string text;
    Names files;
    Names folders;
  };
  using namespace std::string_literals;
  // Each line is a path, a tab and letters; a D among the letters makes it a folder, and anything
  // else, even no letters, a file. "/cf/imagesx/y" is dropped because a matching start is not
  // enough: a slash must follow the folder's name. A line with a bad byte is skipped on its own,
  // while one without a tab ends the listing. The s suffix keeps the text behind the NUL.
  const Case cases[] = {
      {"a file and a folder", "/cf/images", "/cf/images/IMG_0001.K7R\tA\n/cf/images/sub\tD\n", {"IMG_0001.K7R"}, {"/sub"}},
      {"folder path ending in /", "/cf/images/", "/cf/images/a\tRA\n/cf/images/sub\tHD\n", {"a"}, {"/sub"}},
      {"root gives whole paths", "", "/cf\tD\n/dev\tD\n/x\t\n", {"x"}, {"/cf", "/dev"}},
      {"deeper folder keeps its rest", "/cf", "/cf/a/b\tD\n", {}, {"/a/b"}},
      {"folder outside is dropped", "/cf/images", "/cf/x\tD\n/cf/imagesx/y\tD\n/cf/images\tD\n", {}, {}},
      {"files keep the last component wherever they are", "/cf/images", "/elsewhere/f\tA\n", {"f"}, {}},
      {"dot-dot component", "/cf/images", "/cf/images/..\tD\n", {}, {}},
      {"dot-dot inside", "/cf/images", "/cf/images/a/../b\tA\n", {}, {}},
      {"dot component", "/cf/images", "/cf/images/./b\tA\n/cf/images/.\tD\n", {}, {}},
      {"empty component", "/cf/images", "/cf/images//b\tA\n/cf/images/c/\tD\n/\tD\n", {}, {}},
      {"relative path", "/cf/images", "cf/images/b\tA\n\tA\n", {}, {}},
      {"NUL in the path", "/cf/images", "/cf/images/a\0b\tA\n/cf/images/c\tA\n"s, {"c"}, {}},
      {"control byte in the letters", "/cf/images", "/cf/images/a\tA\x01\n/cf/images/b\tA\r\n/cf/images/c\tA\n", {"c"}, {}},
      {"DEL byte", "/cf/images", "/cf/images/a\x7f\tA\n", {}, {}},
      {"high bytes are names", "/cf", "/cf/\xe9t\xe9\tA\n", {"\xe9t\xe9"}, {}},
      {"second tab is a control byte", "/cf", "/cf/a\tA\tD\n", {}, {}},
      {"a line without a tab ends the listing", "/cf", "/cf/a\tA\nno tab\n/cf/b\tA\n", {"a"}, {}},
      {"complete listing keeps a last line's letters", "/cf/images", "/cf/images/last\tD", {}, {"/last"}},
      {"empty text", "/cf", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Listed listed = List(c.folder, c.text);
    EXPECT_EQ(listed.files, c.files);
    EXPECT_EQ(listed.folders, c.folders);
  }
}

TEST(CameraListing, CutListingDropsItsLastLineWithoutLineFeed) {
  // The last line looks whole, but letters may be missing after its D, so a cut listing cannot
  // rely on it. The table above keeps such a line when the listing is complete.
  const std::string text = "/cf/a\tA\n/cf/b\tD\n/cf/c\tD";
  const Listed cut = List("/cf", text, true);
  EXPECT_EQ(cut.files, Names{"a"});
  EXPECT_EQ(cut.folders, Names{"/b"});
  // Cut inside the path: nothing of the line is used.
  const Listed cutPath = List("/cf", "/cf/a\tA\n/cf/lo", true);
  EXPECT_EQ(cutPath.files, Names{"a"});
  // A cut listing whose last line ended keeps it.
  const Listed whole = List("/cf", "/cf/a\tA\n", true);
  // The closing line feed proves that the line is whole, even though the listing was cut.
  EXPECT_EQ(whole.files, Names{"a"});
}

}  // namespace
