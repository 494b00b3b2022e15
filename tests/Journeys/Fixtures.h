// The journeys' pictures and the state a user's earlier sessions left,
// made before the program starts (in the test process, never in the
// program's): JPEG files by the program's own writer, TIFF files by libtiff,
// K7R raws by the fixture generator, and the user defaults.
//
// Every JPEG and TIFF shows the same upright picture, whatever its
// orientation field and storage: the top-left quarter dark, the top-right
// quarter light and the lower half mid grey. Two neighbouring quarters tell
// every turn and mirror apart, in colour and in grey alike.
#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

namespace journey::fixtures
{
constexpr int kDark = 30;
constexpr int kLight = 215;
constexpr int kMid = 120;

// The level of the upright picture of `width` x `height` at (x, y).
int UprightLevel(int width, int height, int x, int y);

// A JPEG of the upright picture, `width` x `height` as shown, stored turned
// as EXIF orientation 1 or 6 says; with or without an EXIF thumbnail.
void WriteJpeg(const std::string& path, int width, int height, int orientation, bool exifThumbnail);
// A TIFF of the upright picture: `samples` 3 (RGB) or 1 (grey, black is
// zero), `bits` 8 or 16.
void WriteTiff(const std::string& path, int width, int height, int samples, int bits);
// A small raw that the engine develops (the fixture recipe `recipe`, at its
// least size, with one 160 x 120 preview); `flat` makes a flat grey scene
// of the signal `flatLevel` above black.
void WriteRaw(const std::string& path, const std::string& recipe = "F-basic", bool flat = false,
              double flatLevel = 0.0);

// Makes the folder (and its parents); returns the path.
std::string Folder(const std::string& path);
std::vector<std::uint8_t> ReadFile(const std::string& path);
// Writes a file whole; throws when it cannot.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool Exists(const std::string& path);

// The program's state in the private home `home`: the terms accepted, the
// helper's automatic launch off (no helper runs from a test), a folder as
// the current one.
void AgreeToTerms(const std::string& home);
void AutoLaunchOff(const std::string& home);
void SetCurrentFolder(const std::string& home, const std::string& folder);
// A window's frame as the program keeps it (x, y, width, height of its own
// area on the screen): a window with a frame autosave name, and the review
// window's last frame.
void SetWindowFrame(const std::string& home, const std::string& name, const QRect& frame);
void SetReviewWindowFrame(const std::string& home, const QRect& frame);
// A user who has used the program before: both of the above, and the
// folder shown.
void ReturningUser(const std::string& home, const std::string& folder);
}  // namespace journey::fixtures
