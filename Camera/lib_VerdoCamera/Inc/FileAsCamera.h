// A disk file standing in for a camera (protocol "FILE").
//
// Mounted files are listed by the camera linkage beside the FireWire and USB
// cameras, under the name "FILE@" + path. The file holds the camera's memory
// image byte for byte: eight address windows of the camera map to regions of
// the file (window = the high 32 bits of the address; offset = the low 32 bits
// with bits 28 to 31 cleared, checked at its start only):
//
//   window   offsets        file offsets
//   0x0006   0 - 0x3FF      0 - 0x3FF
//   0x1000   0 - 0x3FF      0x400 - 0x7FF
//   0x1001   0 - 0xFFFFFF   0x800 - 0x10007FF
//   0x1006   0 - 0x3FF      0x1000800 - 0x1000BFF
//   0x1007   0 - 0x3FF      0x1001000 - 0x10013FF
//   0x1009   0 - 0xFFFF     0x1001400 - 0x10113FF
//   0x1FFF   0 - 0x3FF      0x1011400 - 0x10117FF
//   0xFFFF   0 - 0x1FFFF    0x1011800 - 0x10317FF
//
// The file grows with blanks (0x20) when an access reaches beyond its end.
// Opening stamps "1394" at the readability quadlet (file offset 0x1011C04) so
// that a fresh file answers like a camera at once.
#pragma once

#include <cstdio>

#include "TLList.h"
#include "TLTypes.h"

// The longest path that can be mounted: "FILE@" and the path fit a camera
// path of 511 characters.
inline constexpr u32 kLongestMountedFilePath = 506;
// The readability quadlet's place in the file.
inline constexpr u32 kFileCameraReadabilityOffset = 0x1011C04;
inline constexpr u8 kFileCameraPadding = 0x20;

// The number of mounted files; 0 while the linkage is not set up.
u32 CountDevicesFILE();
// 1 with the path of mounted file `index` copied into `name` (at least
// kLongestMountedFilePath + 1 bytes), or 0.
s32 GetNameOfNthDeviceFILE(u32 index, char* name);
// Appends a copy of the path to the mounted files and returns its item; null
// for a null path, a path above kLongestMountedFilePath characters, or while
// the linkage is not set up.
Item* MountFileAsCamera(const char* path);
// Removes the first mounted file whose path begins with the characters of
// `path`; nothing when none does.
void UnmountFileAsCamera(const char* path);

// Opens the file for reading and updating, creating it only when it is
// missing, and stamps "1394"; null when it cannot be opened or stamped. An
// existing file is never emptied.
FILE* OpenFileAsCamera(const char* path);
// 1 when the address lies in a window and all `count` bytes moved; 0 for a
// null stream, a refused address, a short transfer or a stream error. A read
// first grows the file with blanks up to the read's end.
s32 ReadBytesFILE(FILE* stream, u32 lo, u32 hi, void* buffer, u32 count);
s32 WriteBytesFILE(FILE* stream, u32 lo, u32 hi, const void* buffer, u32 count);
// Places the stream at `offset`, first growing a shorter file with blanks; 1,
// or 0 when a seek or a write failed.
s32 SeekWithPadding(FILE* stream, u64 offset);
// True and the file offset of the camera address by the window table.
bool RemapDeviceSpaceToFileOffset(u32 lo, u32 hi, u32* offset);
// The length of the file, the stream's position kept.
u64 GetFileSize4(FILE* stream);
