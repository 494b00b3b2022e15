// The FireWire driver client.
#include "F1394ClientMacOSX.h"

#include "DriverClientHandles.h"
#include "F1394CameraDriven.h"
#include "FIOFireWireDevice.h"

// The client's own names, apart from the other client's in a unity build.
namespace firewireclient {
namespace {

// Passed to the shared handle templates, which deduce the transport class from it and reach the
// transport through it.
constexpr TransportMember<FIOFireWireDevice> kDevice = &BzkDeviceData::fireWireDevice;

DriverClientDevices& Devices() {
  // Kept for the life of the process: the program never ends the notifier.
  static DriverClientDevices& devices =
      *new DriverClientDevices(FDeviceNotify::kDeviceTransportFireWire, "F1394ClientMacOSX");
  return devices;
}

// Runs on the notifier's thread, so it may overlap a count or name query; the list's own critical
// section keeps the two apart.
void OnDeviceAdded(unsigned int handle) { Devices().Add(handle); }
void OnDeviceRemoved(unsigned int handle) { Devices().Remove(handle); }

// Cheap to repeat: once the list is initialized, this returns after one atomic load.
void InitializeClient() { Devices().Initialize(OnDeviceAdded, OnDeviceRemoved); }

// The packet size cut to the record's largest read or write piece; 0 becomes
// 128.
u32 PacketSize(const BzkDeviceData& data, bool write, u32 packetSize) {
  const BrenikConfigurationRecord& record = data.configuration;
  if (record.initialized != 0) {
    const u32 largest = write ? record.largestWritePiece : record.largestReadPiece;
    // With a largest piece of 512, a request for 1024 becomes 512, while 0 passes through and
    // takes the default below. A largest piece of 0 ends at the default too.
    if (packetSize > largest) packetSize = largest;
  }
  return packetSize != 0 ? packetSize : kDefaultCameraPieceSize;
}

// Reads and writes share one limit, so the direction is ignored. If the limit allows it, 4096
// bytes left with packets of 512 give a piece of 2048, since 4096 / 512 is at least 5; 2000 bytes
// left go whole.
u32 Piece(u32 left, u32 packetSize, bool) { return PieceOfBlock(left, kLargestPieceF1394, packetSize); }

}  // namespace
}  // namespace firewireclient

DriverControl* Open1394Device_OSX(const char* name) {
  firewireclient::InitializeClient();
  // The name is not looked up in the device list: its digits are themselves the number to connect
  // to.
  DriverControl* handle = OpenHandle(name, firewireclient::kDevice, DeviceDriverTypeF1394);
  if (handle == nullptr) return nullptr;
  // The transfer registers of the camera-driven read; a later descriptor
  // overrides an earlier one.
  BzkDeviceData& data = *handle->deviceData;
  // Keeps the loop inside the descriptor array, whatever count the record holds.
  const u32 count = data.configuration.descriptorCount < kMostProtocolDescriptors ? data.configuration.descriptorCount
                                                                                  : kMostProtocolDescriptors;
  for (u32 i = 0; i < count; ++i) {
    // The setter clears the area's valid mark when given another type, so without this test a
    // later descriptor of a different kind would undo an area already found.
    if (data.configuration.descriptors[i].type == kProtocolTypeCameraDriven)
      SetCameraDrivenTransferAreaF1394(&data.configuration.descriptors[i], &data.transferArea);
  }
  return handle;
}

s32 Close1394Device_OSX(DriverControl* handle) {
  if (handle == nullptr) return 0;
  // This only lets a running call finish; the caller must start no new one, because the lock
  // itself is freed below.
  WaitOutCalls(handle);
  // The pseudo space goes before the buffer it writes into.
  if (handle->deviceData != nullptr) ReleaseCameraDrivenHostBufferF1394(handle->deviceData);
  FreeHandle(handle, firewireclient::kDevice);
  return 1;
}

s32 ReadBytesF1394(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize) {
  return MoveBlockOfHandle(handle, firewireclient::kDevice, kAttemptsF1394, address, buffer, nullptr, count,
                           firewireclient::Piece, firewireclient::PacketSize, packetSize);
}

s32 WriteBytesF1394(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32 packetSize) {
  // A null buffer leaves the helper with neither direction: the result is 0, or 1 when the count
  // is 0 too.
  return MoveBlockOfHandle(handle, firewireclient::kDevice, kAttemptsF1394, address, nullptr, buffer, count,
                           firewireclient::Piece, firewireclient::PacketSize, packetSize);
}

s32 ReadIntegerF1394(DriverControl* handle, u32 low, u32 high, u32* value) {
  return ReadQuadletOfHandle(handle, firewireclient::kDevice, kAttemptsF1394, low, high, value);
}

s32 WriteIntegerF1394(DriverControl* handle, u32 low, u32 high, u32 value) {
  return WriteQuadletOfHandle(handle, firewireclient::kDevice, kAttemptsF1394, low, high, value);
}

u32 CountDevicesF1394() {
  firewireclient::InitializeClient();
  return firewireclient::Devices().Count();
}

s32 GetNameOfNthDeviceF1394(u32 index, char* name) {
  firewireclient::InitializeClient();
  // The list may shrink after a count was taken, so an index below that count can still give 0.
  return firewireclient::Devices().NameOf(index, name) ? 1 : 0;
}

u32 EnumerateDevicesF1394(char* buffer, u32* size) {
  firewireclient::InitializeClient();
  // On entry the size is the capacity, on return the bytes used. Handles 12 and 345 with a
  // capacity of 6 give one name and a size of 3, as the second needs 4 bytes with its terminator.
  return firewireclient::Devices().Enumerate(buffer, size);
}

s32 GetBrenikConfigurationAreaF1394(DriverControl* handle, BrenikConfigurationRecord* record) {
  if (TransportOf(handle, firewireclient::kDevice) == nullptr || record == nullptr) return -1;
  *record = handle->deviceData->configuration;
  return 1;
}

u32 CalculateIoPacketBlockSizeF1394(s32 size, u32 packetSize) {
  // A negative size asks for the largest piece; 0 gives 0.
  const u32 left = size < 0 ? kLargestPieceF1394 : static_cast<u32>(size);
  return PieceOfBlock(left, kLargestPieceF1394, packetSize);
}

s32 GetBusGenerationF1394(DriverControl* handle) {
  FIOFireWireDevice* device = TransportOf(handle, firewireclient::kDevice);
  if (device == nullptr) return -1;
  LLockHolder hold(&handle->lock);
  u32 generation = 0;
  if (!device->GetBusGeneration(generation)) return -1;
  return static_cast<s32>(generation);
}

void RetryDelayF1394() {}

// Handles already open stay open; only the notifier and the list go.
void ShutDownClientF1394() { firewireclient::Devices().ShutDown(); }
