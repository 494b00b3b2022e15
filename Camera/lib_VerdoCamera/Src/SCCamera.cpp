/*
 * Finds cameras by name and converts text between the camera's single bytes, Unicode and URL
 * components. The lookups split the newline-separated list from OCGetCameraList and probe names
 * with OCGetConnected. File-space names pass through the converters at the end, which chain URL
 * coding with the byte conversion.
 */
#include "SCCamera.h"

#include <vector>

#include "FFileSpace.h"
#include "FSCCamera.h"
#include "VerdoCamera.h"

namespace {
// The camera list's names in order.
std::vector<std::string> CameraNames() {
  // The first call has no buffer and just asks for the size; the second fills a buffer one byte
  // larger.
  u32 size = 0;
  if (OCGetCameraList(nullptr, &size) == 0 || size == 0) return {};
  // A camera attached between the two calls may not fit: the list then ends
  // at the capacity, and its names so far are used.
  std::vector<char> list(size + 1, '\0');
  size = static_cast<u32>(list.size());
  if (OCGetCameraList(list.data(), &size) == 0) return {};
  // Forces an end, so the scan below stops inside the buffer even if the list was cut.
  list.back() = '\0';
  std::vector<std::string> names;
  std::string name;
  for (const char* p = list.data(); *p != '\0'; ++p) {
    if (*p == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += *p;
    }
  }
  // The last name has no newline after it: "A\nB" pushes A in the loop and B here.
  names.push_back(name);
  return names;
}
}  // namespace

void RegisterStorageClassCamera() {
  const FUnicodeStr name("camera");
  FFileSpace::RegisterStorageClass(name.GetUnicodeString(), new FSCCamera(name.GetUnicodeString()));
}

std::string GetCameraN(unsigned int n) {
  const std::vector<std::string> names = CameraNames();
  return n < names.size() ? names[n] : std::string();
}

// Each probe opens and closes a camera, so the cost grows with the unreadable cameras ahead of the
// first good one.
std::string GetFirstReadableCamera() {
  for (const std::string& name : CameraNames()) {
    if (OCGetConnected(name.c_str())) return name;
  }
  return std::string();
}

// The path plays no part: a connected camera answers true for any path and reports it as a folder.
// An empty name is refused here, before OCGetConnected could take it as a default.
bool CameraPathExists(const char* camera, const char* path, bool* isFolder) {
  if (camera == nullptr || camera[0] == '\0' || !OCGetConnected(camera)) return false;
  if (isFolder != nullptr) *isFolder = true;
  return true;
}

// Answers true for every path. Text without a colon, "C:" and "C:\" count as folders; "C:\a" does
// not.
bool EmulatedCameraPathExists(const char* camera, const char* path, bool* isFolder) {
  if (isFolder != nullptr) {
    const std::string text = path != nullptr ? path : "";
    const size_t colon = text.find(':');
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    *isFolder = rest.empty() || rest == "\\";
  }
  return true;
}

// Splits at backslashes, drops empty parts and parts the drive from what follows its colon:
// "C:x\y" becomes C, x, y, and "C:\a" becomes C, a. The parts are appended escaped.
void NativeToCameraPathList(const unsigned short* native, FArray<FUnicodeStr>& list) {
  const std::string text = CameraTextFromUnicode(FUnicodeStr(native));
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) components.push_back(text.substr(start, end - start));
    // After the last part end equals the text size, so start passes it and the loop ends.
    start = end + 1;
  }
  if (!components.empty()) {
    const size_t colon = components[0].find(':');
    if (colon != std::string::npos) {
      const std::string rest = components[0].substr(colon + 1);
      components[0].resize(colon);
      if (!rest.empty()) components.insert(components.begin() + 1, rest);
    }
  }
  for (const std::string& component : components) list.m_Vector.push_back(URLComponentFromCameraText(component));
}

// Yields one byte per unit, so lengths match. Units up to 0xFF keep their value; zero and larger
// ones, such as U+20AC, become '?', which makes the conversion lossy.
std::string CameraTextFromUnicode(const FUnicodeStr& text) {
  std::string bytes;
  const unsigned short* units = text.GetUnicodeString();
  bytes.reserve(text.GetLength());
  for (unsigned int i = 0; i < text.GetLength(); ++i)
    bytes += units[i] != 0 && units[i] <= 0xFF ? static_cast<char>(units[i]) : '?';
  return bytes;
}

FUnicodeStr UnicodeFromCameraText(const std::string& text) { return FUnicodeStr(text.c_str()); }

std::string CameraTextFromURLComponent(const unsigned short* component) {
  FUnicodeStr decoded;
  FFileSpace::URLDecode(component, decoded);
  return CameraTextFromUnicode(decoded);
}

FUnicodeStr URLComponentFromCameraText(const std::string& text) {
  FUnicodeStr escaped;
  FFileSpace::URLEncode(UnicodeFromCameraText(text).GetUnicodeString(), escaped);
  return escaped;
}
