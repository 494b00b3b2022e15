// The camera linkage: cameras known by name, as 48-bit register spaces.
//
// A camera path is 8-bit text of at most 511 characters: a protocol word from
// ProtocolTypeStringList, "@", and the transport's device name ("1394@3",
// "USB@7", "FILE@/path/of/a/file"). For every path the linkage keeps one
// CameraControlBlock for the life of the process (until
// CleanUpCameraLinkage): it opens the transport behind the path and keeps it
// open between uses, counts the uses, probes whether the camera answers,
// keeps a copy of the camera's configuration record and turns register reads
// and writes into calls of the transport, byte-reversing 32-bit values where
// the record says so.
//
// Results are C style: 1 done, 0 failed, null where no block can be given.
// Nothing throws and nothing is shown.
//
// Locks, from the outside in:
//  - TheCameraLinkageLock guards the path trie, the list of all blocks,
//    TheCameraControl and clean-up;
//  - each block's `lock` guards its open count and its place in the list of
//    open cameras, and serialises its reopening;
//  - each block's `transferLock` is held by every transfer and by every
//    closing or (re)opening of its device, so a transfer never meets a
//    half-closed device; it guards the handles, the configuration record and
//    the last transfer result.
// All three block (no spinning): they are LLocks made by AllocateLLock.
#pragma once

#include <atomic>
#include <cstdio>

#include "BrenikConfigurationRecord.h"
#include "DeviceDriverType.h"
#include "TLList.h"
#include "TLLockOS.h"
#include "TLMem.h"
#include "TLPatriciaTree.h"
#include "TLTypes.h"

// Camera path buffers hold 512 bytes with the terminator.
inline constexpr u32 kCameraPathBytes = 512;
inline constexpr u32 kLongestCameraPath = kCameraPathBytes - 1;
// A protocol word longer than this is not in the list.
inline constexpr u32 kLongestProtocolWord = 15;

// Protocol numbers: the index of the word in ProtocolTypeStringList.
enum : u32 {
  kCameraProtocolNone = 0,  // "NONE": refused
  kCameraProtocol1394 = 1,  // "1394": FireWire driver client
  kCameraProtocolUSB = 2,   // "USB": USB driver client
  kCameraProtocolFile = 3,  // "FILE": a disk file standing in for a camera
  kCameraProtocolTCP = 4,   // "TCP": a block can be made, opening always fails
};

// "NONE", "1394", "USB", "FILE", "TCP", then null.
extern const char* const ProtocolTypeStringList[];

struct CameraControlBlock {
  void* reserved;                 // the pool's free-list link while the block is free
  u32 openCount;                  // uses given out by OpenCamera and not given back
  LLock lock;
  Item* item;                     // the block's item in the list of all blocks
  char path[kCameraPathBytes];
  const char* deviceName;         // the text after the first "@" of `path`
  u32 protocol;                   // 1 to 4
  DeviceDriverType* driverType;   // FireWire and USB; null otherwise
  DriverControl* transportHandle; // an open FireWire or USB device, or null
  FILE* fileHandle;               // an open mounted file, or null
  BrenikConfigurationRecord configuration;
  s32 lastTransferResult;
  double lastTransferTime;        // seconds of the camera link's clock
  LLock transferLock;
};

// ---- Process-wide state ------------------------------------------------------
// Set (with release order) once SetUpCameraLinkage succeeded, cleared by
// CleanUpCameraLinkage.
extern std::atomic<u32> IsCameraLinkageSetUp;
extern LLock TheCameraLinkageLock;
// Every block made, newest first (guarded by TheCameraLinkageLock).
extern List* TheListOfAllCameraControlBlocks;
// Blocks with a non-zero open count, in the order they were opened (guarded
// by the list's own lock).
extern List* TheListOfAllOpenCameras;
// Copies of the paths of the files mounted as cameras, in mounting order
// (guarded by the list's own lock; FileAsCamera fills and reads it).
extern List* TheListOfAllFilesMountedAsCameras;
extern MemoryPoolFX* TheCameraControlPool;
// Camera path with its terminator -> block.
extern PatriciaTree* TheCameraControlLookUpTable;
// The block found or made last (guarded by TheCameraLinkageLock).
extern CameraControlBlock* TheCameraControl;
// The camera-count cache (guarded by a mutex of its own).
extern u32 CameraCountWhenLastPolled;
extern double LastTimeCamerasWereCounted;
extern const double CameraCountPollingInterval;
extern const double TheCameraConnectionPollingInterval;

// ---- Set-up and paths --------------------------------------------------------
s32 SetUpCameraLinkage();
// Undoes the set-up: closes every device and file, gives every block back and
// frees the lists, the pool and the trie. No camera call may run meanwhile.
void CleanUpCameraLinkage();
// FireWire + USB + mounted files, counted anew when the clock has advanced
// since the last count. Sets the linkage up first.
u32 CountAttachedCameras();
// 1 with the path of camera `n` (FireWire devices, then USB, then mounted
// files) in `path` (at least kCameraPathBytes); 0 beyond the last camera or
// when the transport gives no name.
s32 GetPathOfNthCamera(u32 n, char* path);
// The index of the attached camera with that path, or -1.
s32 LookUpCameraIndexByCameraPath(const char* path);
// The protocol number of the path's word; 0 for null, "", no "@", an empty or
// unknown word.
u32 GetProtocolTypeInCameraPath(const char* path);
// The character after the first "@", or null.
const char* ToDeviceNameInCameraPath(const char* path);
DeviceDriverType* LookUpDeviceDriverType(u32 protocol);

// ---- Blocks and opening ------------------------------------------------------
CameraControlBlock* FindOrMakeCameraControlBlock(const char* path);
CameraControlBlock* MakeNewCameraControl(const char* path, u32 keyLength);
// The path's block, opened (or found answering) with one more use, or null.
CameraControlBlock* OpenCamera(const char* path);
// OpenCamera(path); with a null path the first attached camera that opens.
CameraControlBlock* OpenCameraWithDefault(const char* path);
// Gives a use back (the device stays open): 1, or 0 when there was none.
s32 CloseCamera(CameraControlBlock* block);
s32 OpenCameraDriver(CameraControlBlock* block);
s32 ReopenCamera(CameraControlBlock* block);
void CloseCameraDriver(CameraControlBlock* block);
// 1 when the readability quadlet reads "1394" within three tries (a device
// that fails a try is closed and opened again after 30 ticks).
s32 IsCameraReadable(CameraControlBlock* block);
s32 IsAnyCameraReadable();
// Writes the first reboot word to the default camera, the second only when
// that failed; 1 when one of them was written.
s32 RebootCamera();
void LockCameraLinkage();
void UnlockCameraLinkage();
void LockCamera(CameraControlBlock* block);
void UnlockCamera(CameraControlBlock* block);

// ---- Configuration -----------------------------------------------------------
s32 GetBrenikConfigurationAreaFromCameraDriver(CameraControlBlock* block);
s32 IsProtocolSupportedInCamera(CameraControlBlock* block, u32 type);
s32 IsProtocolSupportedOnHost(CameraControlBlock* block, u32 type);
void UpdateIsDataTransferWorking(CameraControlBlock* block, s32 result);

// ---- Transfers ---------------------------------------------------------------
// `lo` and `hi` are the two halves of the camera address; `piece` is passed
// on to FireWire and USB transports (0: their default). Each returns 1 or 0
// and records its result and time as the block's last transfer.
s32 ReadBytesFromCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece);
s32 WriteBytesToCamera(CameraControlBlock* block, u32 lo, u32 hi, const void* buffer, u32 count,
                       u32 piece);
// Camera-driven when the record lists a camera-driven descriptor, the camera
// is on FireWire and more than 128 bytes are asked; otherwise a plain read.
s32 ReadBytesFromCamera_CameraDriven(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count,
                                     u32 piece);
// The integer forms byte-reverse every quadlet when the record asks for it.
// Counts must be multiples of four (others give 0 and move nothing).
s32 ReadIntegerFromCamera(CameraControlBlock* block, u32 lo, u32 hi, u32* value);
s32 WriteIntegerToCamera(CameraControlBlock* block, u32 lo, u32 hi, u32 value);
s32 ReadIntegersFromCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece);
s32 ReadIntegersFromCamera_CameraDriven(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count,
                                        u32 piece);
// Reverses the caller's quadlets for the write and restores them afterwards.
s32 WriteIntegersToCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece);

// ---- Buffers and waits -------------------------------------------------------
// Reverse the four bytes of every whole quadlet; bytes after the last whole
// quadlet are not touched.
void EndianSwapBuffer(void* buffer, u32 byteCount);
void EndianSwapBuffer2(const void* source, void* destination, u32 byteCount);
// Sleeps milliseconds * 60 / 1000 ticks of the camera link's clock, at least
// one for any positive value.
void SleepDelayCL(u32 milliseconds);
