// The USB camera device's state, retry rule, recovery and requests.
#include "FIOUSBDeviceImpl.h"

#include <cstdlib>

#include "CameraLinkClock.h"
#include "FDebug.h"

// Bits 48 and up are dropped. The address 0x123456789ABC becomes 34 12 78 56 BC 9A.
void MakeUSBAddressBlock(u64 address, u8 block[kUSBAddressBlockBytes]) {
  block[0] = static_cast<u8>(address >> 32);
  block[1] = static_cast<u8>(address >> 40);
  block[2] = static_cast<u8>(address >> 16);
  block[3] = static_cast<u8>(address >> 24);
  block[4] = static_cast<u8>(address);
  block[5] = static_cast<u8>(address >> 8);
}

// Cleanup leaves the IO buffer in place for the next Connect, so it is freed here.
FIOUSBDeviceImpl::~FIOUSBDeviceImpl() {
  Cleanup();
  std::free(ioBuffer);
}

// Can be called repeatedly: null objects and cleared flags leave a second run nothing to close.
// The interface goes before the device it was made from.
void FIOUSBDeviceImpl::Cleanup() {
  connected = false;
  if (interface) {
    if (interfaceOpen) {
      const u32 ret = interface->Close();
      if (ret != kUSBResultSuccess) {
        FDebugPrintf("FIOUSBDeviceImpl::Cleanup: unable to close interface. ret = ");
        printIOReturn(ret);
        FDebugPrintf("\n");
      }
      interfaceOpen = false;
    }
    interface.reset();
  }
  hasInterfaceService = false;
  interfaceService = 0;
  // Connect keeps a pipe only where the number is still 0, so stale numbers here would survive a
  // reconnect.
  inputPipe = 0;
  outputPipe = 0;
  if (device) {
    if (deviceOpen) {
      const u32 ret = device->Close();
      if (ret != kUSBResultSuccess) {
        FDebugPrintf("FIOUSBDeviceImpl::Cleanup: error closing device - ");
        printIOReturn(ret);
        FDebugPrintf("\n");
      }
      deviceOpen = false;
    }
    device.reset();
  }
}

// Only a stall asks for another send; SendWithRetries does not call this after the last one. A
// gone or silent device is closed here, which is why the sending code checks for a null object
// first.
bool FIOUSBDeviceImpl::HandleIOReturn(u32 code) {
  if (code == kUSBResultSuccess) return false;
  FDebugPrintf("FIOUSBDevice: Handling return ");
  printIOReturn(code);
  FDebugPrintf("\n");
  switch (code) {
    case kUSBResultPipeStalled:
      if (interface && interfaceOpen) {
        for (u8 pipe = 0; pipe <= 2; ++pipe) interface->ResetPipe(pipe);
      }
      if (device) device->ResetDevice();
      CameraLinkSleepTicks(kCameraLinkTicksPerSecond);
      return true;
    // A timeout resets the device for later requests, but this one is not repeated.
    case kUSBResultTimeout:
      if (device && deviceOpen) device->ResetDevice();
      return false;
    case kUSBResultNotResponding:
    case kUSBResultGone:
      Cleanup();
      return false;
    default:
      return false;
  }
}

void FIOUSBDeviceImpl::printIOReturn(u32 code) {
  switch (code) {
    case kUSBResultGone:
      FDebugPrintf("IOReturnMachIPCSendError");
      break;
    case kUSBResultNotResponding:
      FDebugPrintf("IOReturnNotResponding");
      break;
    case kUSBResultPipeStalled:
      FDebugPrintf("IOUSBPipeStalled");
      break;
    case kUSBResultTimeout:
      FDebugPrintf("IOUSBTransactionTimeout");
      break;
    default:
      // Splits the code into its top 6, middle 12 and low 14 bits: 0xE0001234 prints as 38|0|1234
      // (0xE0001234).
      FDebugPrintf("%X|%X|%X (0x%X)", code >> 26, (code >> 14) & 0xFFF, code & 0x3FFF, code);
      break;
  }
}

// The record is built anew for each send, so no byte count from an earlier one is left in it. A
// short data stage gives kUSBResultFailed, for which HandleIOReturn does not allow another send.
u32 FIOUSBDeviceImpl::VendorRequest(u8 requestType, u8 request, u16 value, u16 index, void* data, u16 count) {
  return SendWithRetries([&]() -> u32 {
    // The request may have closed the device on an earlier send.
    if (!device) return kUSBResultNotResponding;
    FPlatformUSBRequest record;
    record.requestType = requestType;
    record.request = request;
    record.value = value;
    record.index = index;
    record.length = count;
    record.data = count != 0 ? data : nullptr;
    record.noDataTimeout = kUSBNoDataTimeout;
    record.completionTimeout = kUSBCompletionTimeout;
    const u32 ret = device->DeviceRequest(record);
    if (ret != kUSBResultSuccess) return ret;
    // A data stage that moved fewer bytes than asked leaves the quadlet
    // incomplete.
    return record.lengthDone < count ? kUSBResultFailed : kUSBResultSuccess;
  });
}

u32 FIOUSBDeviceImpl::SendAddress(u8 request, u64 address) {
  u8 block[kUSBAddressBlockBytes];
  MakeUSBAddressBlock(address, block);
  return VendorRequest(kUSBVendorOut, request, 0, 0, block, kUSBAddressBlockBytes);
}

// The length travels in the request itself, high half in value and low half in index: 65536 gives
// 1 and 0, 512 gives 0 and 512.
u32 FIOUSBDeviceImpl::SendLength(u8 request, u32 count) {
  return VendorRequest(kUSBVendorOut, request, static_cast<u16>(count >> 16), static_cast<u16>(count & 0xFFFF),
                       nullptr, 0);
}

u32 FIOUSBDeviceImpl::ReadPipe(u8* buffer, u32 size, u32& count) {
  count = 0;
  return SendWithRetries([&]() -> u32 {
    if (!interface) return kUSBResultNotResponding;
    // Goes in as the room in the buffer and comes back as the bytes read, so each send has to
    // start from `size` again.
    u32 received = size;
    const u32 ret = interface->ReadPipe(inputPipe, buffer, received, kUSBNoDataTimeout, kUSBCompletionTimeout);
    // Held to `size`, since ReadBytes indexes the buffer up to this count.
    count = received <= size ? received : size;
    return ret;
  });
}

u32 FIOUSBDeviceImpl::WritePipe(const u8* buffer, u32 size) {
  return SendWithRetries([&]() -> u32 {
    if (!interface) return kUSBResultNotResponding;
    return interface->WritePipe(outputPipe, buffer, size, kUSBNoDataTimeout, kUSBCompletionTimeout);
  });
}
