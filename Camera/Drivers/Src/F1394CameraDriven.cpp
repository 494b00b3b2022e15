// The camera-driven block read of the FireWire client.
#include "F1394CameraDriven.h"

#include <cstring>

#include "CameraLinkClock.h"
#include "CameraRegisterMap.h"
#include "DriverClientPieces.h"
#include "F1394ClientMacOSX.h"
#include "FDebug.h"
#include "FIOFireWireDevice.h"
#include "TLMem.h"

namespace {

// The address a failed pseudo space leaves untouched.
constexpr u64 kNoHostAddress = ~u64{0};

// The largest block for what is left: with packet size q, 16 pieces of the
// piece rule; without one, the host buffer's least size.
u32 BlockOf(u32 left, u32 packetSize) {
  const u32 q = packetSize & ~3u;
  const u32 most = q == 0 ? kCameraDrivenLargestBlock : 16 * PieceOfBlock(left, kLargestPieceF1394, packetSize);
  return left < most ? left : most;
}

// A host buffer of `size` bytes with a pseudo space over it, in place of the
// old ones; false (logged) when either cannot be had.
bool MakeHostBuffer(BzkDeviceData& data, u32 size) {
  ReleaseCameraDrivenHostBufferF1394(&data);
  u8* buffer = static_cast<u8*>(AllocateMemoryOS(size));
  if (buffer == nullptr) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: Can't allocate a host buffer of %u bytes.\n", size);
    return false;
  }
  u64 address = kNoHostAddress;
  if (!data.fireWireDevice->AllocatePseudoAddressSpace(buffer, size, address, true, PacketWriteHandler,
                                                       reinterpret_cast<uintptr_t>(&data.received), nullptr, 0)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: AllocatePseudoAddressSpace (0x%lx %d) failed.\n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)), static_cast<int>(size));
    // A space made whose requests could not be turned on goes too, before
    // the buffer under it.
    if (address != kNoHostAddress) data.fireWireDevice->ReleasePseudoAddressSpace(address);
    FreeMemoryOS(buffer);
    return false;
  }
  data.hostBuffer = buffer;
  data.hostBufferSize = size;
  data.hostAddress = address;
  return true;
}

}  // namespace

void SetCameraDrivenTransferAreaF1394(const ProtocolDescriptor* descriptor, CameraDrivenTransferArea* area) {
  if (area == nullptr) return;
  area->valid = 0;
  if (descriptor == nullptr || descriptor->type != kProtocolTypeCameraDriven) return;
  const u64 page = static_cast<u64>(descriptor->parameter2) << 32;
  area->page = page;
  area->AddressInCameraHi = page + kCameraDrivenAddressInCameraHiOffset;
  area->AddressInCameraLo = page + kCameraDrivenAddressInCameraLoOffset;
  area->AddressInHostHi = page + kCameraDrivenAddressInHostHiOffset;
  area->AddressInHostLo = page + kCameraDrivenAddressInHostLoOffset;
  area->TransferSize = page + kCameraDrivenTransferSizeOffset;
  area->PacketSize = page + kCameraDrivenPacketSizeOffset;
  area->Command = page + kCameraDrivenCommandOffset;
  area->Status = page + kCameraDrivenStatusOffset;
  area->lastRegister = page + kCameraDrivenLastRegisterOffset;
  area->valid = 1;
}

bool PacketWriteHandler(u32 length, u8* packet, u16 node, u64 address, uintptr_t refCon) {
  (void)packet;
  (void)node;
  if (refCon != 0) reinterpret_cast<CameraDrivenReceivedCount*>(refCon)->Mark(address, length);
  return true;
}

void ReleaseCameraDrivenHostBufferF1394(BzkDeviceData* data) {
  if (data == nullptr || data->hostBuffer == nullptr) return;
  if (data->fireWireDevice != nullptr) data->fireWireDevice->ReleasePseudoAddressSpace(data->hostAddress);
  FreeMemoryOS(data->hostBuffer);
  data->hostBuffer = nullptr;
  data->hostBufferSize = 0;
  data->hostAddress = 0;
}

bool ReadBlockCameraDrivenF1394(BzkDeviceData* data, u64 address, u8* buffer, u32 count, u32 packetSize) {
  if (data == nullptr || data->fireWireDevice == nullptr) return false;
  FIOFireWireDevice& device = *data->fireWireDevice;
  const CameraDrivenTransferArea& area = data->transferArea;
  u32 status = 0;
  if (!device.ReadQuadlet(area.Status, status)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [1]: Fail -- Can't read Status field.\n");
    return false;
  }
  // A transfer that is not done is stopped first.
  if (status != CDT_STATUS_DONE && !device.WriteQuadlet(area.Command, CDT_COMMAND_STOP)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [2]: Fail -- Can't write Command field.\n");
    return false;
  }
  if (data->hostBufferSize < count &&
      !MakeHostBuffer(*data, count > kCameraDrivenLargestBlock ? count : kCameraDrivenLargestBlock))
    return false;

  if (!device.WriteQuadlet(area.AddressInCameraHi, static_cast<u32>(address >> 32))) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [3]: Fail -- Can't write AddressInCameraHi field.\n");
    return false;
  }
  if (!device.WriteQuadlet(area.AddressInCameraLo, static_cast<u32>(address))) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [4]: Fail -- Can't write AddressInCameraLo field.\n");
    return false;
  }
  if (!device.ReadQuadlet(area.Status, status)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [5]: Fail -- Can't read Status field.\n");
    return false;
  }
  if (status == CDT_STATUS_BAD_DEV_ADDR) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [6]: Fail -- CDT_STATUS_BAD_DEV_ADDR.\n");
    return false;
  }
  if (!device.WriteQuadlet(area.AddressInHostHi, static_cast<u32>(data->hostAddress >> 32) & 0xFFFFu)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [7]: Fail -- Can't write AddressInHostHi field.\n");
    return false;
  }
  if (!device.WriteQuadlet(area.AddressInHostLo, static_cast<u32>(data->hostAddress))) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [8]: Fail -- Can't write AddressInHostLo field.\n");
    return false;
  }
  if (!device.WriteQuadlet(area.TransferSize, count)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [9]: Fail -- Can't write TransferSize field.\n");
    return false;
  }
  if (!device.WriteQuadlet(area.PacketSize, packetSize)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [10]: Fail -- Can't write PacketSize field.\n");
    return false;
  }

  data->received.Reset(data->hostAddress, count);
  if (!device.WriteQuadlet(area.Command, CDT_COMMAND_START)) {
    FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [11]: Fail -- Can't write CDT_COMMAND_START.\n");
    return false;
  }

  // The time since the count last grew decides, not the event alone: the
  // event also follows packets that bring nothing new (empty or sent again),
  // and may still be set by a packet already counted. The time is the camera
  // link's clock, taken before the count: a reader held up between the two
  // would otherwise take the packets counted meanwhile for silence.
  const double window = kCameraDrivenPacketWaitSeconds;
  double lastGrowth = CameraLinkTimeInSeconds();
  u32 busy = 0;
  u32 before = 0;
  for (;;) {
    // While bytes are missing, up to the rest of the window; once all are
    // in, the pause before the next status read.
    double wait = kCameraDrivenPacketWaitSeconds;
    if (data->received.count.load(std::memory_order_acquire) < count) {
      const double left = window - (CameraLinkTimeInSeconds() - lastGrowth);
      wait = left > 0 ? left : 0;
    }
    device.WaitForPseudoAddressSpaceEvent(wait);
    const double now = CameraLinkTimeInSeconds();
    const u32 received = data->received.count.load(std::memory_order_acquire);
    if (received < count) {
      if (received > before) {
        before = received;
        lastGrowth = now;
        continue;
      }
      if (now - lastGrowth < window) continue;
      FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [12a]: Fail -- Timeout waiting for enough data.\n");
      FDebugPrintf("Waited for %d but got %d\n", static_cast<int>(count), static_cast<int>(received));
      return false;
    }
    if (!device.ReadQuadlet(area.Status, status)) {
      FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [12b]: Fail -- Can't read Status field.\n");
      return false;
    }
    if (status == CDT_STATUS_DONE) {
      if (count != 0) std::memcpy(buffer, data->hostBuffer, count);
      return true;
    }
    if (status != CDT_STATUS_BUSY) {
      FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [15]: Fail -- StatusFromCamera != CDT_STATUS_DONE.\n");
      return false;
    }
    if (++busy >= kCameraDrivenMostBusyAnswers) {
      FDebugPrintf("ReadBlockCameraDrivenF1394: CDT [14]: Fail -- BusyRetryCounter > MAX_BUSY_RETRY_COUNT.\n");
      return false;
    }
  }
}

s32 ReadBytesCameraDrivenF1394(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize) {
  if (handle == nullptr || handle->deviceData == nullptr || handle->deviceData->fireWireDevice == nullptr) return -1;
  LLockHolder hold(&handle->lock);
  BzkDeviceData& data = *handle->deviceData;
  if (data.configuration.initialized != 0) {
    const u32 piece = data.configuration.cameraDrivenPieceSize;
    if (packetSize > piece || packetSize == 0) packetSize = piece;
  }
  if (count == 0) return 1;
  if (buffer == nullptr) return 0;
  const bool read = MoveInPieces(count, kAttemptsF1394, [&](u32 left) { return BlockOf(left, packetSize); },
                                 [&](u32 done, u32 block) {
                                   return ReadBlockCameraDrivenF1394(&data, address + done, buffer + done, block,
                                                                     packetSize);
                                 });
  return read ? 1 : 0;
}
