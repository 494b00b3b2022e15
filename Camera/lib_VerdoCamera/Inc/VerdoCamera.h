// The camera API: the OC functions through which the program reaches cameras.
//
// A camera is named by its camera path ("USB@1", "1394@2", "FILE@/x"), by
// sFakeCameraID for the virtual camera, or by null for the default camera
// (the first attached camera that opens). File paths are paths within the
// camera ("/dev/Time"), 8-bit text.
//
// Each call opens the camera through the linkage, probes it, runs the file
// protocol and gives the camera back. When no real camera answers, the
// virtual camera (VirtualCamera.h) serves calls for null, "" and
// sFakeCameraID while its marker file exists. The path sDebugName (any case)
// reaches the camera's debug console instead of a file.
//
// A null path, or a null buffer or data pointer, gives false or 0 at once.
// Nothing throws and nothing is shown; the API takes no lock of its own.
#pragma once

#include "TLTypes.h"

extern const char* const sFakeCameraID;  // "<<<VirtualCamera>>>"
extern const char* const sDebugName;     // "/debug/console"
// The camera file that takes console commands (OCSendDebugCommand).
extern const char* const sDebugInputName;  // "/debug/input"

// The number of cameras, the virtual one included. The names, separated by
// "\n", are written into `list` as far as they fit `*size` bytes (0 when
// `list` is null); *size becomes the size needed, terminator included. 0 when
// `size` is null.
u32 OCGetCameraList(char* list, u32* size);
u32 GetNumberOfCameras();
// True when the camera answers the readability probe, or for the virtual
// camera while its marker exists.
bool OCGetConnected(const char* camera);
// Size, time (seconds since 1970) and attributes (bit 0 read-only, bit 1 not
// yet transferred); each pointer may be null.
bool OCGetFileInfo(const char* camera, const char* path, u32* size, u32* time, u32* attributes);
// The number of bytes delivered; 0 on failure.
u32 OCReadFile(const char* camera, const char* path, u32 offset, void* buffer, u32 count);
// True when all bytes were written.
bool OCWriteFile(const char* camera, const char* path, u32 offset, const void* data, u32 count);
// True when the file is gone (for sDebugName: when the console is off).
bool OCDeleteFile(const char* camera, const char* path);
// True when bits 0 and 1 of `flags` were written into the file's attributes
// (always false on the virtual camera).
bool OCSetFileFlags(const char* camera, const char* path, u32 flags);
// True when a reboot word was written, or for the virtual camera.
bool OCReboot(const char* camera);
// Sends `text` up to its first carriage return or line feed, ended by one
// carriage return, to the camera file sDebugInputName.
bool OCSendDebugCommand(const char* camera, const char* text);
// True when the virtual camera's marker exists and `camera` is null, empty or
// sFakeCameraID.
bool IsFakeCamera(const char* camera);
