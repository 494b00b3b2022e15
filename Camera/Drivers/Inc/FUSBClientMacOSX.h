// The USB driver client: the camera linkage's C-style interface to the
// cameras attached over USB, over FIOUSBDevice.
//
// The client keeps the list of attached cameras, fed by its device notifier
// (FDeviceNotify), which it starts on its first open, count, name or
// enumerate call and then keeps for the life of the process. A device is
// named by its handle in decimal ("3"). Opening a name connects the device and
// reads the camera's configuration area into the handle's own record (which
// nothing else uses: the linkage keeps a USB camera's record at its defaults,
// and GetBrenikConfigurationAreaFUSB copies nothing).
//
// Blocks move in pieces of at most 16384 bytes (writes: 16 bytes), each piece
// and each quadlet tried up to 6 times at once; the transport's own recovery
// (a stall's reset and one-second pause) happens inside an attempt.
//
// Results: 1 done (also for a count of 0), 0 failed, -1 for a null handle or
// one without device data. Nothing is thrown. The functions fill
// DeviceDriverTypeFUSB.
#pragma once

#include "DriverControl.h"
#include "TLTypes.h"

// The largest piece of a block, and of a block write.
inline constexpr u32 kLargestPieceFUSB = 16384;
inline constexpr u32 kLargestWritePieceFUSB = 16;
// Attempts per piece or quadlet.
inline constexpr u32 kAttemptsFUSB = 6;

// The handle of the opened device, or null (no such device, a name that is
// not a decimal number, or a device that cannot be connected). The open
// succeeds whatever the configuration area's reading gives.
DriverControl* OpenUSBDevice_OSX(const char* name);
// Closes the device and frees the handle: 1, or 0 for a null handle.
s32 CloseUSBDevice_OSX(DriverControl* handle);

s32 ReadBytesFUSB(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize);
s32 WriteBytesFUSB(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32 packetSize);
s32 ReadIntegerFUSB(DriverControl* handle, u32 low, u32 high, u32* value);
s32 WriteIntegerFUSB(DriverControl* handle, u32 low, u32 high, u32 value);

// The number of listed devices.
u32 CountDevicesFUSB();
// 1 and the name of the listed device with that index (from 0) in `name`
// (at least kDeviceNameBytes), or 0 when there is none.
s32 GetNameOfNthDeviceFUSB(u32 index, char* name);
// Writes the names of the listed devices one after the other, each with its
// terminator, as long as they fit the *size bytes of `buffer`; leaves the
// bytes used in *size and returns the number of names written (0 for a null
// buffer or size).
u32 EnumerateDevicesFUSB(char* buffer, u32* size);

// Copies nothing and returns 0.
s32 GetBrenikConfigurationAreaFUSB();

// The next piece of a block of `size` bytes: at most 16384 bytes; with a
// packet size q (rounded down to a multiple of 4) that the piece exceeds at
// least five times over, 4 q; with `cap`, at most 16. The address is not used.
u32 CalculateIoPacketBlockSizeFUSB(u32 size, u32 packetSize, u64 address, bool cap);
// -1: USB has no bus generation.
s32 GetBusGenerationFUSB(DriverControl* handle);

// Ends the client's notifier and empties its list; the next open, count,
// name or enumerate call starts it again over the USB backend installed then.
// For tests that change the backend: no other call of the client may run
// meanwhile. Open handles stay valid.
void ShutDownClientFUSB();
