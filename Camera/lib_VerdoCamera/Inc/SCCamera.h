// The "camera" storage class's free functions: registration, finding the
// cameras, and the text forms of camera names and paths.
//
// A "camera" URL is "camera://", the camera's name (its camera path, such as
// "USB@3", escaped as one URL component), then the components of the path
// within the camera, each escaped, separated by "/". Within the camera a path
// is absolute ("/cf/images"), 8-bit text. "camera://" alone is the list of
// cameras, which holds only the first camera that answers.
#pragma once

#include <string>

#include "FArray.h"
#include "FUnicodeStr.h"

// Makes the "camera" storage class and registers it under "camera"; the
// file space owns it. Called once, after the "disk" class is registered.
void RegisterStorageClassCamera();

// The n-th camera name (from 0) of the camera list, or "" when there is none.
std::string GetCameraN(unsigned int n);
// The first camera of the list, in its order, that answers; "" when none does.
std::string GetFirstReadableCamera();
// False for an empty camera name; else whether the camera answers, and then
// *isFolder (when given) is true. The path is not looked at.
bool CameraPathExists(const char* camera, const char* path, bool* isFolder);
// True; *isFolder (when given) is true when the text after the first ":" of
// the path is empty or a single backslash (no ":" counts as empty).
bool EmulatedCameraPathExists(const char* camera, const char* path, bool* isFolder);
// Splits a native camera path ("camera:\folder\file") at backslashes into its
// non-empty components, splits the first at ":" (a non-empty rest becomes the
// next component) and appends each component escaped for a URL.
void NativeToCameraPathList(const unsigned short* native, FArray<FUnicodeStr>& list);

// Camera names and paths travel as 8-bit text: each byte is one UTF-16 unit
// of the same value, and back. A unit above 0xFF, or 0, has no byte and
// becomes "?".
std::string CameraTextFromUnicode(const FUnicodeStr& text);
FUnicodeStr UnicodeFromCameraText(const std::string& text);
// One escaped URL component to camera text, and back (FFileSpace::URLDecode
// and URLEncode).
std::string CameraTextFromURLComponent(const unsigned short* component);
FUnicodeStr URLComponentFromCameraText(const std::string& text);
