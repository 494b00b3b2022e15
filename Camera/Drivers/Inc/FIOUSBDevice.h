// One camera attached over USB, read and written as its 48-bit register space.
//
// Connect opens the device by the handle its watch reported, selects its
// first configuration, opens its first interface and finds its two bulk
// pipes. A register transfer then tells the camera the address (and, for a
// block, the length) with vendor control requests and moves a quadlet in the
// data stage of a control request, or a block over a bulk pipe. A failed
// request is sent again after a stalled pipe was cleared (pipe and device
// reset, one second's pause on the camera link's clock), at most three sends
// in all; a time-out resets the device and fails; a device that stopped
// responding is closed, and every later call fails until Connect succeeds
// again.
//
// Quadlets go most significant byte first in a control request's data stage.
// Blocks have the four bytes of every whole quadlet reversed between the
// caller's buffer and the bulk pipe; bytes after the last whole quadlet move
// as they stand. Block reads take at most 65536 bytes.
//
// The device works over the USB backend installed when it was made
// (CurrentPlatformUSB). It takes no lock: its owner serialises the calls.
// Diagnostics go to FDebugPrintf; nothing is thrown.
#pragma once

#include "TLTypes.h"

class FIOUSBDeviceImpl;

class FIOUSBDevice {
 public:
  FIOUSBDevice();
  virtual ~FIOUSBDevice();
  FIOUSBDevice(const FIOUSBDevice&) = delete;
  FIOUSBDevice& operator=(const FIOUSBDevice&) = delete;

  // Opens the device with that handle; true when it can be used.
  bool Connect(u32 service);

  bool ReadQuadlet(u64 address, u32& value);
  bool WriteQuadlet(u64 address, u32 value);
  // `packetSize` is not used: the bulk pipe sets the packets.
  bool ReadBytes(u64 address, u8* buffer, u32 count, u32 packetSize);
  bool WriteBytes(u64 address, const u8* buffer, u32 count, u32 packetSize);

 private:
  FIOUSBDeviceImpl* m_pImp;
};
