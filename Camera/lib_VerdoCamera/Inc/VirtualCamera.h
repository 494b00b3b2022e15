// The virtual camera: a folder of plain files standing in for a camera.
//
// The environment variable LUMIVANE_FAKE_CAMERA_DIR names the folder that
// takes the place of the process's current folder for the virtual camera
// (never the current folder itself). Within it, "./VirtualCamera/" holds the
// camera's files, and the camera is present while the marker file
// "Connected" exists there. When the variable is unset or empty there is no
// virtual camera.
//
// A camera file path maps to one plain file of that folder: the path without
// its leading "/" characters, every further "/" replaced by a backslash
// ("/dev/Time" is the file "dev\Time"). A folder's listing is the file named
// after the folder path with "/*" appended, mapped the same way. A path whose
// mapped name is "", "." or ".." is refused (it would name the folder or its
// parent), and so is one whose "./VirtualCamera/" + mapped name is longer than
// 255 characters (never cut).
#pragma once

#include <string>

#include "TLTypes.h"

inline constexpr char kFakeCameraFolderVariable[] = "LUMIVANE_FAKE_CAMERA_DIR";
inline constexpr char kVirtualCameraMarker[] = "Connected";
inline constexpr u32 kLongestVirtualCameraHostPath = 255;

// "./VirtualCamera/", relative to the folder of LUMIVANE_FAKE_CAMERA_DIR.
extern const char* const sFakeRoot;

// The folder named by LUMIVANE_FAKE_CAMERA_DIR, or null when it is unset or
// empty. The text belongs to the environment.
const char* GetFakeCameraBaseFolder();
// True when the marker file of the virtual camera exists.
bool IsVirtualCameraPresent();
// The mapped file name ("dev\Time"), or false for a refused path.
bool MapVirtualCameraPath(const char* path, std::string* name);
// The host path of a camera file path, or false without a folder or for a
// refused path.
bool GetVirtualCameraHostPath(const char* path, std::string* hostPath);

// The operations of the camera API on the virtual camera's files.
// Size, modification time (seconds since 1970) and attributes (bit 1 always,
// bit 0 when the owner may not write the file); false when the file does not
// exist or holds 4 GiB or more.
bool GetVirtualFileInfo(const char* path, u32* size, u32* time, u32* attributes);
// Up to `count` bytes at `offset`; the number read.
u32 ReadVirtualFile(const char* path, u32 offset, void* buffer, u32 count);
// Writes at `offset`, making the file when it is missing; true when all bytes
// were written and the file closed cleanly.
bool WriteVirtualFile(const char* path, u32 offset, const void* data, u32 count);
bool DeleteVirtualFile(const char* path);
