// The camera-driven block read of the FireWire client.
//
// Instead of answering one read transaction after another, a camera that
// lists a camera-driven descriptor pushes a block to the host itself. The
// host writes the block's camera address, the bus address of a pseudo space
// over its host buffer, the byte count and the packet size into the camera's
// transfer registers (CameraRegisterMap.h) and starts the transfer; the
// camera writes the data into the pseudo space, whose write handler counts
// the bytes; once all have arrived the host reads the camera's status and
// takes the data. Each failure logs its numbered line ("CDT [1]" to
// "CDT [15]") through FDebugPrintf.
//
// The host buffer (at least 129728 bytes, grown for a larger block, never
// shrunk) and its pseudo space live in the device data from the first block
// to a larger block or the device's close.
#pragma once

#include <cstdint>

#include "BrenikConfigurationRecord.h"
#include "DriverControl.h"
#include "TLTypes.h"

// The largest block the client asks for (16 pieces of 8108 bytes), and the
// host buffer's least size.
inline constexpr u32 kCameraDrivenLargestBlock = 129728;
// The busy answers after which a block fails.
inline constexpr u32 kCameraDrivenMostBusyAnswers = 20;
// The longest wait for the next packet, in seconds, measured with the camera
// link's clock (CameraLinkClock.h).
inline constexpr double kCameraDrivenPacketWaitSeconds = 0.05;

// Reads `count` bytes camera-driven, block after block, each block tried up
// to 21 times at once. The packet size is cut to the record's camera-driven
// piece size (0 becomes that size). 1 done (also for a count of 0), 0 when a
// block failed every attempt, -1 for a null handle or device data. Holds the
// handle's lock for the whole call.
s32 ReadBytesCameraDrivenF1394(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize);
// One block; true when it arrived whole and the camera reported it done. The
// caller's buffer is written only then. The caller holds the handle's lock.
bool ReadBlockCameraDrivenF1394(BzkDeviceData* data, u64 address, u8* buffer, u32 count, u32 packetSize);
// The host buffer's write handler: counts the packet's bytes that are new to
// the current block into the CameraDrivenReceivedCount that `refCon` points
// to (nothing for a null reference value) and returns true.
bool PacketWriteHandler(u32 length, u8* packet, u16 node, u64 address, uintptr_t refCon);
// Clears the area's valid word; for a camera-driven descriptor fills the page
// and the register addresses from its parameter 2 and sets valid.
void SetCameraDrivenTransferAreaF1394(const ProtocolDescriptor* descriptor, CameraDrivenTransferArea* area);
// Releases the host buffer's pseudo space (after a packet being served),
// then frees the buffer; clears buffer, size and address. Nothing when there
// is no buffer.
void ReleaseCameraDrivenHostBufferF1394(BzkDeviceData* data);
