// The "disk" storage class's free functions: naming of volumes and items,
// conversion between disk paths and native paths, folder creation, deletion
// and the trash.
//
// A disk path is the part of a "disk" URL after "://": the volume's name,
// then folder names, then optionally an item's name, each escaped as in
// FFileSpace::URLEncode and separated by "/"; empty components are ignored.
// The root file system is the volume "Computer"; the user's mounts are
// volumes of their own (see FPlatformVolumes). Every component is decoded
// before it reaches the file system, and a decoded name that holds "/" or
// NUL, or is "." or "..", names nothing.
#pragma once

#include <string>

#include "FArray.h"
#include "FDiskRef.h"
#include "FUnicodeStr.h"

// Registers a new FSCDiskPosix under "disk". Called once, on the main
// thread, before worker threads use the file space.
void RegisterStorageClassDisk();

// One escaped component to native bytes; false when it names nothing.
bool DecodeDiskName(const unsigned short* escaped, std::string& native);
// Native bytes of one name to its escaped component.
FUnicodeStr EncodeDiskName(const std::string& native);

// Resolves a disk path; `ref` is reset first.
bool CreateFSRefFromPath(const unsigned short* path, FDiskRef& ref);
// The root folder of the volume with that escaped name (matched exactly).
bool CreateFSRefFromVolumeName(const unsigned short* name, FDiskRef& ref);
// The URL of a referenced item, with a final "/" for a folder; the scheme
// and "://" alone for an invalid reference.
FUnicodeStr CreateURLFromFSRef(const unsigned short* scheme, const FDiskRef& ref);
// The URL of the item at a native absolute path.
FUnicodeStr CreateURLFromNativePath(const unsigned short* scheme, const std::string& native, bool isFolder);
// The escaped names from the volume down to the item.
void CreatePathListFromFSRef(FArray<FUnicodeStr>& list, const FDiskRef& ref, bool& isFolder);
// That list joined with "/" (no scheme).
FUnicodeStr CreatePathFromFSRef(const FDiskRef& ref);
// Makes the folder named by a disk path and its missing parents; `ref`
// receives the folder. True when the folder exists afterwards.
bool CreateDirectory(const unsigned short* path, FDiskRef& ref, const unsigned short* scheme);

// Disk path to native path; false for an empty path, an unknown volume or a
// component that names nothing.
bool ConvertPathToNativeWithSC(const unsigned short* path, FUnicodeStr& native, const unsigned short* scheme);
// Native path to disk path. A relative path is taken from the current
// folder; "." and ".." are applied by name (links are not resolved). False
// only for a text that is no native path at all.
bool ConvertNativeToPathWithSC(const unsigned short* native, FUnicodeStr& path, const unsigned short* scheme);

// Moves the item to the trash; 0 or an errno value.
int FSMoveToTrash(const FDiskRef& ref);
// Deletes the escaped name from the folder: 0 when it is gone (a folder that
// is not empty is moved to the trash), else an errno value. Throws
// FExceptionFileNotFound for a missing name and FExceptionReadOnly for a
// locked or protected item, each with the decoded name as message.
int DeleteFileWithRef(const unsigned short* name, const FDiskRef& folder);

// True when the text up to its first ":" (":" appended when missing) is
// the name of a mounted volume, as in "Computer:home:ann".
bool IsFullPath(const unsigned short* text);
// True when the reference is a folder.
bool FSRefIsFolder(const FDiskRef& ref);
// The running program's file.
bool GetApplicationFSRef(FDiskRef& ref);

// "ENOSPC" and the like for an errno value.
const char* ErrnoName(int error);
