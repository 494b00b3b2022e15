// The USB driver client.
#include "FUSBClientMacOSX.h"

#include "DriverClientHandles.h"
#include "FIOUSBDevice.h"

// The client's own names, apart from the other client's in a unity build.
namespace usbclient {
namespace {

constexpr TransportMember<FIOUSBDevice> kDevice = &BzkDeviceData::usbDevice;

DriverClientDevices& Devices() {
  // Kept for the life of the process: the program never ends the notifier.
  static DriverClientDevices& devices =
      *new DriverClientDevices(FDeviceNotify::kDeviceTransportUSB, "FUSBClientMacOSX");
  return devices;
}

void OnDeviceAdded(unsigned int handle) { Devices().Add(handle); }
void OnDeviceRemoved(unsigned int handle) { Devices().Remove(handle); }

void InitializeClient() { Devices().Initialize(OnDeviceAdded, OnDeviceRemoved); }

// USB passes the packet size on unchanged (the bulk pipe sets the packets).
u32 PacketSize(const BzkDeviceData&, bool, u32 packetSize) { return packetSize; }

u32 Piece(u32 left, u32 packetSize, bool write) { return CalculateIoPacketBlockSizeFUSB(left, packetSize, 0, write); }

}  // namespace
}  // namespace usbclient

DriverControl* OpenUSBDevice_OSX(const char* name) {
  usbclient::InitializeClient();
  // The record stays with the handle: the linkage keeps its own defaults for
  // a USB camera.
  return OpenHandle(name, usbclient::kDevice, DeviceDriverTypeFUSB);
}

s32 CloseUSBDevice_OSX(DriverControl* handle) {
  if (handle == nullptr) return 0;
  WaitOutCalls(handle);
  FreeHandle(handle, usbclient::kDevice);
  return 1;
}

s32 ReadBytesFUSB(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize) {
  return MoveBlockOfHandle(handle, usbclient::kDevice, kAttemptsFUSB, address, buffer, nullptr, count, usbclient::Piece,
                           usbclient::PacketSize, packetSize);
}

s32 WriteBytesFUSB(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32 packetSize) {
  return MoveBlockOfHandle(handle, usbclient::kDevice, kAttemptsFUSB, address, nullptr, buffer, count, usbclient::Piece,
                           usbclient::PacketSize, packetSize);
}

s32 ReadIntegerFUSB(DriverControl* handle, u32 low, u32 high, u32* value) {
  return ReadQuadletOfHandle(handle, usbclient::kDevice, kAttemptsFUSB, low, high, value);
}

s32 WriteIntegerFUSB(DriverControl* handle, u32 low, u32 high, u32 value) {
  return WriteQuadletOfHandle(handle, usbclient::kDevice, kAttemptsFUSB, low, high, value);
}

u32 CountDevicesFUSB() {
  usbclient::InitializeClient();
  return usbclient::Devices().Count();
}

s32 GetNameOfNthDeviceFUSB(u32 index, char* name) {
  usbclient::InitializeClient();
  return usbclient::Devices().NameOf(index, name) ? 1 : 0;
}

u32 EnumerateDevicesFUSB(char* buffer, u32* size) {
  usbclient::InitializeClient();
  return usbclient::Devices().Enumerate(buffer, size);
}

s32 GetBrenikConfigurationAreaFUSB() { return 0; }

u32 CalculateIoPacketBlockSizeFUSB(u32 size, u32 packetSize, u64 address, bool cap) {
  (void)address;
  const u32 piece = PieceOfBlock(size, kLargestPieceFUSB, packetSize);
  return cap && piece > kLargestWritePieceFUSB ? kLargestWritePieceFUSB : piece;
}

s32 GetBusGenerationFUSB(DriverControl* handle) {
  (void)handle;
  return -1;
}

void ShutDownClientFUSB() { usbclient::Devices().ShutDown(); }
