// What a driver client keeps for one open camera device.
//
// A BzkDeviceData belongs to one DriverControl handle (DriverControl.h) from
// the device's open to its close. The USB client fills the USB transport and
// the configuration record; the FireWire client fills its transport, the
// record, and, for the camera-driven block read, the transfer registers, the
// host buffer the camera writes into and the count of bytes that arrived.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "BrenikConfigurationRecord.h"
#include "TLTypes.h"

class FIOUSBDevice;
class FIOFireWireDevice;

// The camera addresses of the camera-driven transfer registers, taken from
// the camera's camera-driven descriptor (SetCameraDrivenTransferAreaF1394).
struct CameraDrivenTransferArea {
  u64 page;               // parameter 2 of the descriptor as the high 32 bits
  u64 AddressInCameraHi;  // page + 0xE4
  u64 AddressInCameraLo;  // page + 0xE8
  u64 AddressInHostHi;    // page + 0xF0
  u64 AddressInHostLo;    // page + 0xF4
  u64 TransferSize;       // page + 0xEC
  u64 PacketSize;         // page + 0xF8
  u64 Command;            // page + 0xFC
  u64 Status;             // page + 0x100
  u64 lastRegister;       // page + 0x104; the transfer does not use it
  u32 valid;              // 1 when set from a camera-driven descriptor
};

// The bytes of the current camera-driven block that have arrived in the host
// buffer. The host buffer's write handler (PacketWriteHandler) gets the
// record's address as its reference value and runs on the device's callback
// thread; the transfer reads `count` on its own thread. Each byte of the
// block counts once, so a packet sent again adds nothing, and bytes outside
// the block add nothing either.
struct CameraDrivenReceivedCount {
  std::atomic<u32> count{0};
  std::mutex lock;                // guards the fields below
  u64 blockAddress = 0;           // bus address of the block's first byte
  u32 blockBytes = 0;
  std::vector<u64> arrived;       // one bit per byte of the block

  // Starts counting a block of `bytes` bytes at `address` from nothing.
  void Reset(u64 address, u32 bytes);
  // Marks `length` bytes at `address` as arrived; returns how many were new.
  u32 Mark(u64 address, u32 length);
};

struct BzkDeviceData {
  FIOUSBDevice* usbDevice = nullptr;            // the USB client's transport, else null
  FIOFireWireDevice* fireWireDevice = nullptr;  // the FireWire client's transport, else null
  BrenikConfigurationRecord configuration{};    // as read at open
  CameraDrivenTransferArea transferArea{};      // FireWire only
  u8* hostBuffer = nullptr;                     // FireWire only: null until the first camera-driven block
  u32 hostBufferSize = 0;
  u64 hostAddress = 0;                          // bus address of the pseudo space over the host buffer
  CameraDrivenReceivedCount received;
};
