// The camera's register space as host and camera share it.
//
// A camera is a 48-bit register space. Addresses are written high:low here
// (the high 16 bits, then the low 32 bits) and carried as one 64-bit number.
// The host's camera link and the test simulator both take their addresses and
// codes from this one map.
#pragma once

#include "TLTypes.h"

// Joins the two halves of a camera address.
constexpr u64 CameraAddress(u32 high, u32 low) { return (static_cast<u64>(high) << 32) | low; }
constexpr u32 CameraAddressHigh(u64 address) { return static_cast<u32>(address >> 32); }
constexpr u32 CameraAddressLow(u64 address) { return static_cast<u32>(address); }

// ---- Configuration area, readability and reboot ----------------------------
inline constexpr u64 kCameraConfigurationAreaAddress = CameraAddress(0xFFFF, 0xF0010000);  // signature
inline constexpr u64 kCameraDescriptorCountAddress = CameraAddress(0xFFFF, 0xF0010004);
inline constexpr u64 kCameraDescriptorTableAddress = CameraAddress(0xFFFF, 0xF0010010);

// The readability quadlet: read as four bytes, it holds the characters "1394".
inline constexpr u64 kCameraReadabilityAddress = CameraAddress(0xFFFF, 0xF0000404);
inline constexpr char kCameraReadabilityText[4] = {'1', '3', '9', '4'};

// Writing a reboot word here makes the camera restart.
inline constexpr u64 kCameraRebootRegisterAddress = CameraAddress(0x1000, 0x00000000);
// The two reboot words. Placeholders: the words the cameras take are not known
// here, so any two different values serve, as long as host and simulator use
// these same constants. The second is written only when the first write
// failed.
inline constexpr u32 kCameraRebootWordFirst = 0x5245424Fu;   // "REBO"
inline constexpr u32 kCameraRebootWordSecond = 0x52535452u;  // "RSTR"

// ---- File protocol (high word 0x1009) --------------------------------------
inline constexpr u64 kFileTransferSizeRegister = CameraAddress(0x1009, 0x00000000);
inline constexpr u64 kFileNameRegister = CameraAddress(0x1009, 0x00000004);
inline constexpr u32 kFileNameRegisterBytes = 124;  // names of at most 123 characters
inline constexpr u64 kFileStatusRegister = CameraAddress(0x1009, 0x00000100);
inline constexpr u64 kFileSizeRegister = CameraAddress(0x1009, 0x00000104);
inline constexpr u64 kFileAttributesRegister = CameraAddress(0x1009, 0x00000108);
inline constexpr u64 kFileTimeRegister = CameraAddress(0x1009, 0x0000010C);
inline constexpr u64 kFileCrcRegister = CameraAddress(0x1009, 0x010000F0);
inline constexpr u64 kFileCommandOffsetRegister = CameraAddress(0x1009, 0x010000F4);
inline constexpr u64 kFileCommandLengthRegister = CameraAddress(0x1009, 0x010000F8);
inline constexpr u64 kFileCommandRegister = CameraAddress(0x1009, 0x010000FC);
inline constexpr u64 kFileCommandStatusRegister = CameraAddress(0x1009, 0x01000100);
inline constexpr u64 kFileAccessBufferAddress = CameraAddress(0x1009, 0x10000000);

// File status bits.
inline constexpr u32 kFileStatusBusy = 1;
inline constexpr u32 kFileStatusDone = 2;
inline constexpr u32 kFileStatusReadable = 8;
inline constexpr u32 kFileStatusWritable = 16;
inline constexpr u32 kFileStatusDeletable = 32;
inline constexpr u32 kFileStatusGrowable = 64;
inline constexpr u32 kFileStatusWholeFile = 128;

// File attribute bits.
inline constexpr u32 kFileAttributeReadOnly = 1;
inline constexpr u32 kFileAttributeNotTransferred = 2;

// Commands, written last into the command register.
inline constexpr u32 kFileCommandCopyToAccessBuffer = 0xF11E0EADu;
inline constexpr u32 kFileCommandWriteFromAccessBuffer = 0xF11EFEEDu;
inline constexpr u32 kFileCommandDelete = 0xF11EDE1Eu;

// Command status: any value other than these is a failure.
inline constexpr u32 kFileCommandStatusIdle = 0;
inline constexpr u32 kFileCommandStatusBusy = 1;
inline constexpr u32 kFileCommandStatusDone = 2;

// ---- Debug console (high word 0x1007) --------------------------------------
inline constexpr u64 kConsoleEnableRegister = CameraAddress(0x1007, 0x00000000);
// Byte 0: the number of text bytes (at most 127); the text from byte 1.
inline constexpr u64 kConsoleWindowAddress = CameraAddress(0x1007, 0x00000080);
inline constexpr u32 kConsoleWindowBytes = 128;

// ---- Camera-driven transfer (the page of a camera-driven descriptor) -------
// A camera that lists a camera-driven descriptor (kProtocolTypeCameraDriven)
// pushes blocks into a host address space itself. Its transfer registers lie
// in the page whose high 32 address bits are the descriptor's parameter 2, one
// quadlet each at these offsets.
inline constexpr u64 kCameraDrivenAddressInCameraHiOffset = 0xE4;  // bits 32 to 63 of the block's address
inline constexpr u64 kCameraDrivenAddressInCameraLoOffset = 0xE8;  // bits 0 to 31
inline constexpr u64 kCameraDrivenTransferSizeOffset = 0xEC;       // the block's byte count
inline constexpr u64 kCameraDrivenAddressInHostHiOffset = 0xF0;    // the high 16 bits of the host address
inline constexpr u64 kCameraDrivenAddressInHostLoOffset = 0xF4;    // its low 32 bits
inline constexpr u64 kCameraDrivenPacketSizeOffset = 0xF8;         // bytes per packet
inline constexpr u64 kCameraDrivenCommandOffset = 0xFC;
inline constexpr u64 kCameraDrivenStatusOffset = 0x100;
inline constexpr u64 kCameraDrivenLastRegisterOffset = 0x104;      // not used by the transfer

// Commands written into the command register.
inline constexpr u32 CDT_COMMAND_START = 0xDEFE1111u;
inline constexpr u32 CDT_COMMAND_STOP = 0xDEFE0000u;
// Status register values; any other value is a failure.
inline constexpr u32 CDT_STATUS_DONE = 0;
inline constexpr u32 CDT_STATUS_BUSY = 1;
inline constexpr u32 CDT_STATUS_BAD_DEV_ADDR = 4;
