// The FireWire driver client: the camera linkage's C-style interface to the
// cameras attached over FireWire, over FIOFireWireDevice.
//
// The client keeps the list of attached cameras, fed by its device notifier
// (FDeviceNotify), which it starts on its first open, count, name or
// enumerate call and then keeps for the life of the process. A device is
// named by its unit's handle in decimal. Opening a name connects the unit and
// reads the camera's configuration area into the handle's record, which the
// linkage copies (GetBrenikConfigurationAreaF1394), and the camera-driven
// transfer registers from a camera-driven descriptor (F1394CameraDriven.h).
//
// Blocks move in pieces of at most 8108 bytes, each piece sent in
// transactions of at most the packet size, which is cut to the record's
// largest read or write piece (0 becomes 128). Each piece and each quadlet is
// tried up to 21 times at once.
//
// Results: 1 done (also for a count of 0), 0 failed, -1 for a null handle or
// one without device data. Nothing is thrown. The functions fill
// DeviceDriverTypeF1394.
#pragma once

#include "DriverControl.h"
#include "TLTypes.h"

inline constexpr u32 kLargestPieceF1394 = 8108;
inline constexpr u32 kAttemptsF1394 = 21;

// The handle of the opened device, or null.
DriverControl* Open1394Device_OSX(const char* name);
// Releases the camera-driven host buffer's pseudo space, frees the buffer,
// closes the device and frees the handle: 1, or 0 for a null handle.
s32 Close1394Device_OSX(DriverControl* handle);

s32 ReadBytesF1394(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize);
s32 WriteBytesF1394(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32 packetSize);
s32 ReadIntegerF1394(DriverControl* handle, u32 low, u32 high, u32* value);
s32 WriteIntegerF1394(DriverControl* handle, u32 low, u32 high, u32 value);

u32 CountDevicesF1394();
s32 GetNameOfNthDeviceF1394(u32 index, char* name);
// As EnumerateDevicesFUSB.
u32 EnumerateDevicesF1394(char* buffer, u32* size);

// Copies the record read at open into `record`: 1, or -1 for a null handle,
// device data or record.
s32 GetBrenikConfigurationAreaF1394(DriverControl* handle, BrenikConfigurationRecord* record);

// The piece rule with the limit 8108; a negative size counts as above it.
u32 CalculateIoPacketBlockSizeF1394(s32 size, u32 packetSize);
// The device's bus generation, or -1 (null handle or device data, a failed
// query).
s32 GetBusGenerationF1394(DriverControl* handle);
// Does nothing: a failed piece is tried again at once.
void RetryDelayF1394();

// As ShutDownClientFUSB, for the FireWire backend.
void ShutDownClientF1394();
