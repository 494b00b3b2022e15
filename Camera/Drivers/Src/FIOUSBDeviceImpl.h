// The state of one USB camera device and its request plumbing: the retry
// rule, the recovery after a failed request, the closing of what Connect
// opened, and the vendor requests of the register protocol.
#pragma once

#include <memory>

#include "FPlatformUSB.h"
#include "TLTypes.h"

// Time-outs of every request, in milliseconds.
inline constexpr u32 kUSBNoDataTimeout = 200;
inline constexpr u32 kUSBCompletionTimeout = 100;
// The IO buffer of block reads; no block read is larger.
inline constexpr u32 kUSBIOBufferBytes = 65536;
inline constexpr u32 kUSBIOBufferAlignment = 4096;
// Sends of one request, the first included.
inline constexpr u32 kUSBSendsPerRequest = 3;

// The vendor requests of the register protocol.
inline constexpr u8 kUSBVendorOut = 0x40;  // host to device, vendor, device recipient
inline constexpr u8 kUSBVendorIn = 0xC0;   // device to host, vendor, device recipient
inline constexpr u8 kUSBSetReadAddress = 0;
inline constexpr u8 kUSBSetWriteAddress = 1;
inline constexpr u8 kUSBSetReadLength = 4;
inline constexpr u8 kUSBSetWriteLength = 5;
inline constexpr u8 kUSBReadQuadlet = 8;
inline constexpr u8 kUSBWriteQuadlet = 9;
inline constexpr u32 kUSBAddressBlockBytes = 6;

// The bytes a camera may answer the first bulk read of a block with, before
// the block itself.
inline constexpr u8 kUSBPrimeSequence[3] = {0x56, 0x49, 0x21};  // "VI!"

// The address block of the address requests: the 48-bit address as three
// 16-bit words, the most significant word first, each least significant byte
// first.
void MakeUSBAddressBlock(u64 address, u8 block[kUSBAddressBlockBytes]);

class FIOUSBDeviceImpl {
 public:
  explicit FIOUSBDeviceImpl(FPlatformUSB& usb) : usb(usb) {}
  ~FIOUSBDeviceImpl();

  // Closes and drops what Connect opened; not connected afterwards.
  void Cleanup();
  // Whether a request that failed with `code` is sent again, after the
  // recovery the code calls for.
  bool HandleIOReturn(u32 code);
  // Logs the name of a result code.
  static void printIOReturn(u32 code);

  // Sends a request under the retry rule; its last result.
  template <class Send>
  u32 SendWithRetries(Send send) {
    u32 code = 0;
    for (u32 sends = 1;; ++sends) {
      code = send();
      if (code == kUSBResultSuccess || sends == kUSBSendsPerRequest || !HandleIOReturn(code)) return code;
    }
  }

  // One vendor request without a data stage, or with `count` bytes of data
  // (out: sent from `data`; in: received into it; a short data stage fails).
  u32 VendorRequest(u8 requestType, u8 request, u16 value, u16 index, void* data, u16 count);
  u32 SendAddress(u8 request, u64 address);
  u32 SendLength(u8 request, u32 count);
  // A bulk transfer under the retry rule; `count` receives the bytes read.
  u32 ReadPipe(u8* buffer, u32 size, u32& count);
  u32 WritePipe(const u8* buffer, u32 size);

  FPlatformUSB& usb;
  u32 deviceService = 0;                          // the handle given to Connect
  std::unique_ptr<FPlatformUSBDevice> device;     // null when not connected
  bool hasInterfaceService = false;               // the configuration's first interface
  u8 interfaceService = 0;
  std::unique_ptr<FPlatformUSBInterface> interface;
  u8* ioBuffer = nullptr;                         // made by the first Connect, kept until destruction
  u8 inputPipe = 0;                               // 0: none
  u8 outputPipe = 0;
  bool connected = false;
  bool deviceOpen = false;
  bool interfaceOpen = false;
};
