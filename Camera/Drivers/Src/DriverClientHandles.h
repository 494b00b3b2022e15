// What the two driver clients share in their handles: opening a device into
// a DriverControl, freeing it, and the quadlet calls. `Device` is the
// client's transport (FIOUSBDevice or FIOFireWireDevice) and `member` its
// place in the device data.
#pragma once

#include <new>

#include "CameraLinkClock.h"
#include "CameraRegisterMap.h"
#include "DriverClientDevices.h"
#include "DriverClientPieces.h"
#include "DriverControl.h"
#include "TLOSType.h"

template <class Device>
using TransportMember = Device* BzkDeviceData::*;

// The handle's transport, or null for a null handle or one without the
// client's device data.
template <class Device>
Device* TransportOf(DriverControl* handle, TransportMember<Device> member) {
  if (handle == nullptr || handle->deviceData == nullptr) return nullptr;
  return handle->deviceData->*member;
}

template <class Device>
void FreeHandle(DriverControl* handle, TransportMember<Device> member) {
  if (handle == nullptr) return;
  if (handle->deviceData != nullptr) {
    delete (handle->deviceData->*member);
    delete handle->deviceData;
  }
  DeallocateLLock(&handle->lock);
  delete handle;
}

// Waits until a call running on the handle has ended.
inline void WaitOutCalls(DriverControl* handle) {
  LockOS(&handle->lock);
  UnlockOS(&handle->lock);
}

// Connects the device a name stands for and reads the camera's configuration
// area into the handle's record with the transport's quadlet reads (whatever
// that gives, the open succeeds); null when the name is no number, memory
// fails or the device cannot be connected.
template <class Device>
DriverControl* OpenHandle(const char* name, TransportMember<Device> member, const DeviceDriverType& type) {
  u32 service = 0;
  if (!DriverClientDevices::HandleOfName(name, &service)) return nullptr;
  auto* handle = new (std::nothrow) DriverControl{};
  if (handle == nullptr) return nullptr;
  if (AllocateLLock(&handle->lock) == nullptr) {
    delete handle;
    return nullptr;
  }
  handle->deviceData = new (std::nothrow) BzkDeviceData;
  if (handle->deviceData != nullptr) handle->deviceData->*member = new (std::nothrow) Device;
  Device* device = TransportOf(handle, member);
  if (device == nullptr || !device->Connect(service)) {
    FreeHandle(handle, member);
    return nullptr;
  }
  handle->driverType = &type;
  IdentifyOS(&handle->generalOS, &handle->specialOS);
  handle->clientStamp = kDriverClientStamp;
  handle->openTime = CameraLinkTimeInSeconds();

  auto read = [](void* context, u64 address, u32* value) {
    u32 read = 0;
    if (!static_cast<Device*>(context)->ReadQuadlet(address, read)) return false;
    *value = read;
    return true;
  };
  ReadBrenikConfigurationArea(&handle->deviceData->configuration, read, device);
  return handle;
}

// One quadlet at the joined address, under the handle's lock, tried up to
// `attempts` times: 1, 0, or -1 for a null handle or device data.
template <class Device>
s32 ReadQuadletOfHandle(DriverControl* handle, TransportMember<Device> member, u32 attempts, u32 low, u32 high,
                        u32* value) {
  Device* device = TransportOf(handle, member);
  if (device == nullptr) return -1;
  if (value == nullptr) return 0;
  LLockHolder hold(&handle->lock);
  const u64 address = CameraAddress(high, low);
  return WithAttempts(attempts, [&] { return device->ReadQuadlet(address, *value); }) ? 1 : 0;
}

template <class Device>
s32 WriteQuadletOfHandle(DriverControl* handle, TransportMember<Device> member, u32 attempts, u32 low, u32 high,
                         u32 value) {
  Device* device = TransportOf(handle, member);
  if (device == nullptr) return -1;
  LLockHolder hold(&handle->lock);
  const u64 address = CameraAddress(high, low);
  return WithAttempts(attempts, [&] { return device->WriteQuadlet(address, value); }) ? 1 : 0;
}

// Moves a block in pieces of `pieceFor(left)` bytes with the transport's
// ReadBytes (`in`) or WriteBytes (`out`) and that packet size, each piece
// tried up to `attempts` times, under the handle's lock: 1 (also for a count
// of 0), 0, or -1 for a null handle or device data.
template <class Device, class PieceFor>
s32 MoveBlockOfHandle(DriverControl* handle, TransportMember<Device> member, u32 attempts, u64 address, u8* in,
                      const u8* out, u32 count, PieceFor pieceFor, u32 (*packetFor)(const BzkDeviceData&, bool, u32),
                      u32 packetSize) {
  Device* device = TransportOf(handle, member);
  if (device == nullptr) return -1;
  LLockHolder hold(&handle->lock);
  const bool write = out != nullptr;
  const u32 packet = packetFor(*handle->deviceData, write, packetSize);
  if (count == 0) return 1;
  if (in == nullptr && out == nullptr) return 0;
  const bool moved = MoveInPieces(count, attempts, [&](u32 left) { return pieceFor(left, packet, write); },
                                  [&](u32 done, u32 piece) {
                                    return write ? device->WriteBytes(address + done, out + done, piece, packet)
                                                 : device->ReadBytes(address + done, in + done, piece, packet);
                                  });
  return moved ? 1 : 0;
}
