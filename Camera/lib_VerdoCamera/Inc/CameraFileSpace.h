// The camera's file protocol over the camera linkage.
//
// A camera keeps its files behind a few registers (CameraRegisterMap.h, high
// word 0x1009). To work on a file the host writes its path into the name
// register and waits until the camera has looked it up; the status, size,
// attribute and time registers then describe the file. Data move through the
// camera's access buffer: a copy command fills it from a range of the file,
// a write command writes its first bytes into the file. Each command goes
// through the command block (offset, length, CRC16, command code), and CRC16
// guards the data where the camera offers it. The same space carries a small
// debug console (high word 0x1007).
//
// Transports differ in their waits and in byte order. "USB kind" is protocol
// 2; FireWire (1) and mounted files (3) are "FireWire kind". Names and
// access-buffer data travel as bytes with every quadlet reversed for FireWire
// and USB, unchanged for mounted files; register values go through the
// linkage's integer transfers. Every wait is SleepDelayCL on the camera link's
// clock:
//
//   wait                         USB kind                 FireWire kind
//   camera takes input           command status 0 or 2,   transfer-size register
//     (before a name)            10 reads, 400 ms apart   readable, 30 reads, 10 ms
//   name looked up               file status, 40 reads,   file status, 50 reads,
//                                100 ms apart             10 ms apart
//   after a copy                 command status leaves    transfer size readable
//                                busy, must be done;      (30 reads, 10 ms), then
//                                20 reads, 400 ms         command status done
//   after a write                as a copy, 10 reads      as after a copy
//   after a delete               as a write               transfer size readable
//
// Results are C style: 1 done, 0 failed. Nothing throws and nothing is shown.
//
// TheFileSpaceLock is held for the whole of one read, write, delete, flag
// change or file-facts query, so the name register, the file registers, the
// command block, the access buffer and TheTransferBufferCFS belong to one
// operation at a time. The steps below take no lock: a caller that uses them
// alone holds the lock (LockCameraFileSpace) around them. The console
// functions take no lock; they touch only the console registers.
#pragma once

#include <atomic>

#include "CameraLinkage.h"
#include "TLLockOS.h"
#include "TLTypes.h"

// The host buffer through which all access-buffer data pass, in pieces of at
// most its size (guarded by TheFileSpaceLock).
inline constexpr u32 kTransferBufferBytesCFS = 8192;
extern u8 TheTransferBufferCFS[kTransferBufferBytesCFS];
extern const u32 TheSizeOfTheTransferBufferCFS;
extern LLock TheFileSpaceLock;
extern std::atomic<u32> IsCameraFileSpaceInitialized;

// A name register holds a name of at most this many characters with its zero.
inline constexpr u32 kLongestCameraFileName = 123;
// USB cameras take writes in pieces of at most this many bytes.
inline constexpr u32 kUSBWritePieceBytes = 512;
// The largest host buffer a whole-file write makes (the file's new size).
inline constexpr u32 kLargestWholeFileWriteBytes = 64u << 20;

// ---- File operations -------------------------------------------------------
// `name` is the file's path within the camera ("/dev/Time"), 8-bit text.

// Reads `count` bytes at `offset`; a read that reaches beyond the end is cut
// at the end, one at or beyond the end fails. *got (when given) is the number
// of bytes delivered, 0 on failure.
s32 ReadBytesFromFileCFS(CameraControlBlock* block, const char* name, u32 offset, void* buffer, u32 count,
                         u32* got);
// Writes `count` bytes at `offset` (USB: in pieces of 512 bytes, each read
// back after 500 ms). A write whose end would pass 0xFFFFFFFF fails before
// anything is sent.
s32 WriteBytesToFileCFS(CameraControlBlock* block, const char* name, u32 offset, const void* data, u32 count);
s32 DeleteFileCFS(CameraControlBlock* block, const char* name);
// Bits 0 and 1 of `flags` become bits 0 and 1 of the file's attributes.
s32 SetFileAttributeFlagsCFS(CameraControlBlock* block, const char* name, u32 flags);
// Each pointer may be null; the size, time and attributes are read in this
// order, stopping at the first failed read.
s32 GetFileInfoCFS(CameraControlBlock* block, const char* name, u32* size, u32* time, u32* attributes,
                   u32* status);

// The same on the default camera (the first attached camera that opens); 0
// when none opens.
s32 ReadBytesFromFileOnAnyCamera(const char* name, u32 offset, void* buffer, u32 count, u32* got);
s32 WriteBytesToFileOnAnyCamera(const char* name, u32 offset, const void* data, u32 count);
s32 DeleteFileOnAnyCamera(const char* name);
s32 GetFileInfoOnAnyCamera(const char* name, u32* size, u32* time, u32* attributes, u32* status);

// ---- Steps (the file operations are made of these) -------------------------

// Waits until the camera takes input, writes the name and waits until the
// camera has looked it up: 1 with the file status, 0 when the name is longer
// than 123 characters (nothing is sent), the camera does not answer in time,
// or it has no such file.
s32 SetFileNameInCameraCFS(CameraControlBlock* block, const char* name, u32* status);
// Sets the transfer size, commands the copy of (offset, length) into the
// access buffer and waits for it. On success the transfer size stays set for
// the following access-buffer read; on failure it is released (written 0).
s32 CopyBytesFromFileToAccessBufferCFS(CameraControlBlock* block, u32 offset, u32 length);
// Access-buffer bytes from `offset` on; 0 for a count of 0.
s32 ReadBytesFromAccessBufferToHostCFS(CameraControlBlock* block, u32 offset, void* buffer, u32 count);
s32 WriteBytesFromHostToAccessBufferCFS(CameraControlBlock* block, u32 offset, const void* data, u32 count);
// Writes the offset, the length (`deleteLength` for the delete command), the
// CRC (write and delete commands) and then the command code; stops at the
// first failed register write, so a command never starts on a half-written
// block. 1, or 0 for a failure, a null block or an unknown command.
s32 SendCommandToCameraCFS(CameraControlBlock* block, u32 command, u32 offset, u32 length, u32 crc,
                           u32 deleteLength);
// 1 when a read of the transfer-size register succeeds within
// milliseconds / 10 tries, 10 ms apart.
s32 WaitTilCameraCanRecieveInputCFS(CameraControlBlock* block, u32 milliseconds);
// Polls the file status every 100 ms (USB) or 10 ms (others), at most
// milliseconds / step times: 1 with the status once bit 1 (done) is set; 0
// when bit 0 (busy) reads clear without bit 1 (no such file) or in time.
s32 WaitTilCameraHasSetFileNameCFS(CameraControlBlock* block, u32 milliseconds, u32* status);
// Polls the command status every 400 ms, at most milliseconds / 400 times,
// until it reads 0 or 2 (1, the value in *value).
s32 CheckNameSetStatusFromCameraUSB(CameraControlBlock* block, u32* value, u32 milliseconds);
// Polls the command status every 400 ms, at most milliseconds / 400 times,
// until it leaves busy; 1 when it then reads done. *value gets the last value
// read.
s32 GetFileReadStatusFromCameraUSB(CameraControlBlock* block, u32* value, u32 milliseconds);
// Reads the 124 bytes of the name register back (integer transfer).
s32 GetFileNameInCameraCFS(CameraControlBlock* block, char* buffer);
// 1 when the camera's record lists a CRC-on-reads descriptor of a version
// above 0x10000.
s32 IsReadCRCSupportedInCamera(CameraControlBlock* block);

// ---- Byte order ----------------------------------------------------------------
// For FireWire and USB: copies with every quadlet reversed; otherwise writes
// nothing.
void ReformatCameraDataForDriverDifferences(CameraControlBlock* block, const void* source, void* destination,
                                            u32 count);
// Copies with every quadlet reversed.
void ReformatCameraDataForCPUDifferences(CameraControlBlock* block, const void* source, void* destination,
                                         u32 count);
// Copies with every quadlet reversed, then for FireWire and USB reverses the
// copy once more: the data arrive unchanged for FireWire and USB, reversed for
// mounted files.
void ReformatCameraData(CameraControlBlock* block, const void* source, void* destination, u32 count);

// ---- Lock and state --------------------------------------------------------------
// Sets the linkage up and makes the file-space lock, once.
void InitializeCameraFileSpace();
void LockCameraFileSpace();
void UnlockCameraFileSpace();
// 1 while the file-space lock or the linkage lock is held.
s32 IsAnyCameraBeingAccessed();

// ---- Debug console -------------------------------------------------------------
// The enable register's value, 0 when it cannot be read.
u32 IsDebugConsoleEnabled(CameraControlBlock* block);
// The enable value: the register's when it reads non-zero; else 1 is written
// and the value read back is returned (0 when a transfer fails).
u32 DebugConsoleEnable(CameraControlBlock* block);
// 1 when the console is off afterwards (a register that cannot be read counts
// as off), 0 when writing 0 failed or it still reads on.
s32 DebugConsoleDisable(CameraControlBlock* block);
// Enables the console and reads the window: at most `size` text bytes (and at
// most what the window held after its count byte) into `buffer`; *got the
// number delivered.
s32 DebugConsoleRead(CameraControlBlock* block, void* buffer, u32 size, u32* got);
// Enables the console and writes `size` bytes in chunks of at most 127, each
// as a count byte and the chunk, padded to whole quadlets.
s32 DebugConsoleWrite(CameraControlBlock* block, const void* data, u32 size);
