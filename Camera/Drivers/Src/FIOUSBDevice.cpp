// The USB camera device: connection and register transfers.
#include "FIOUSBDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CameraRegisterMap.h"
#include "FDebug.h"
#include "FIOUSBDeviceImpl.h"
#include "QuadletOrder.h"

namespace {
// The address of the test write that Connect makes, and its quadlet.
constexpr u64 kUSBTestWriteAddress = CameraAddress(0x1006, 0x80000000);
constexpr u32 kUSBTestWriteQuadlet = 0xAABBCCDDu;
// ReadQuadlet logs a banner when a value equals this or its byte-reversed form, so the pattern is
// noticed in either byte order; the read itself still succeeds.
constexpr u32 kUSBBadQuadlet = 0x77665544u;
constexpr u32 kUSBBadQuadletReversed = 0x44556677u;

// The whole quadlets reversed, the bytes after them as they stand.
void CopyBlock(const u8* from, u8* to, u32 count) {
  CopyReversingQuadlets(from, to, count);
  // Clearing the low two bits rounds down to whole quadlets: for 10 bytes `whole` is 8, and the
  // memcpy carries over bytes 8 and 9. A multiple of 4 leaves it nothing to copy.
  const u32 whole = count & ~3u;
  std::memcpy(to + whole, from + whole, count - whole);
}

// Logs a message that ends in "- " or "= ", the code's name and the line's end.
void LogCode(const char* text, u32 code) {
  FDebugPrintf("%s", text);
  FIOUSBDeviceImpl::printIOReturn(code);
  FDebugPrintf("\n");
}
}  // namespace

FIOUSBDevice::FIOUSBDevice() : m_pImp(new FIOUSBDeviceImpl(CurrentPlatformUSB())) {}

FIOUSBDevice::~FIOUSBDevice() { delete m_pImp; }

// Works down from the device to its configuration, first interface and bulk pipes, each step
// needing the one before. A failure up to the pipe search closes what was opened and returns
// false, so no half-made connection stays behind.
bool FIOUSBDevice::Connect(u32 service) {
  FIOUSBDeviceImpl& d = *m_pImp;
  // A connection in place is closed first: a device object is never dropped
  // while open.
  d.Cleanup();
  d.deviceService = service;

  // Logs the step's message with the code (and, for the objects made from
  // handles, the object), closes what was opened and fails.
  auto fail = [&d](const char* text, u32 code, const char* object = nullptr, const void* made = nullptr) {
    if (object == nullptr) {
      LogCode(text, code);
    } else {
      FDebugPrintf("%s", text);
      FIOUSBDeviceImpl::printIOReturn(code);
      FDebugPrintf(", %s = %p\n", object, made);
    }
    d.Cleanup();
    return false;
  };

  if (d.ioBuffer == nullptr) {
    // aligned_alloc wants a size that is a multiple of the alignment: 65536 is 16 times 4096.
    d.ioBuffer = static_cast<u8*>(std::aligned_alloc(kUSBIOBufferAlignment, kUSBIOBufferBytes));
    if (d.ioBuffer == nullptr) return fail("FIOUSBDevice::Connect: unable to allocate IO buffer. ret = ", kUSBResultFailed);
    std::memset(d.ioBuffer, 0, kUSBIOBufferBytes);
  }

  u32 ret = d.usb.CreateDevice(service, d.device);
  if (ret != kUSBResultSuccess)
    return fail("FIOUSBDevice::Connect: unable to create plugin. ret = ", ret, "iodev", d.device.get());
  // A success code without an object must fail too, since the steps below call through d.device.
  if (!d.device)
    return fail("FIOUSBDevice::Connect: unable to create a device interface. ret = ", ret, "dev", nullptr);

  ret = d.device->Open();
  if (ret != kUSBResultSuccess) return fail("FIOUSBDevice::Connect: unable to open device. ret = ", ret);
  // Set only after Open succeeded, because Cleanup closes the device only when this flag is set.
  d.deviceOpen = true;

  u8 configurations = 0;
  ret = d.device->GetConfigurationCount(configurations);
  if (ret != kUSBResultSuccess || configurations == 0)
    return fail("FIOUSBDevice::Connect: unable to obtain the number of configurations. ret = ", ret);
  if (configurations > 1)
    FDebugPrintf("FIOUSBDevice::Connect: found %d configurations (expected 1)\n", configurations);

  FPlatformUSBConfiguration configuration;
  ret = d.device->GetConfigurationDescriptor(0, configuration);
  if (ret != kUSBResultSuccess)
    return fail("FIOUSBDevice::Connect:unable to get config descriptor for index 0. ret = ", ret);

  // A stall leads to a reset, a pause and another send; other failures end the loop at once. The
  // descriptor's own value goes out, not the index it was looked up by.
  ret = d.SendWithRetries([&]() -> u32 {
    return d.device ? d.device->SetConfiguration(configuration.value) : kUSBResultNotResponding;
  });
  if (ret != kUSBResultSuccess) return fail("FIOUSBDevice::Connect: unable to set the configuration. ret = ", ret);

  for (size_t i = 0; i < configuration.interfaces.size(); ++i) {
    const u8 number = configuration.interfaces[i];
    if (i == 0) {
      // Interface number 0 is valid, so a separate flag has to tell it from having no interface.
      d.hasInterfaceService = true;
      d.interfaceService = number;
    } else {
      // Interfaces are named by their numbers here.
      FDebugPrintf("FIOUSBDevice::Connect: found interface #%d: %p (expected only 1 interface)\n",
                   static_cast<int>(i), reinterpret_cast<void*>(static_cast<uintptr_t>(number)));
    }
  }

  ret = d.hasInterfaceService ? d.device->CreateInterface(d.interfaceService, d.interface) : kUSBResultFailed;
  if (ret != kUSBResultSuccess)
    return fail("FIOUSBDevice::Connect: unable to create plugin. ret = ", ret, "iodev", d.interface.get());
  if (!d.interface)
    return fail("FIOUSBDevice::Connect: unable to create a device interface. ret = ", ret, "intf", nullptr);

  ret = d.interface->Open();
  if (ret != kUSBResultSuccess) return fail("FIOUSBDevice::Connect: unable to open interface. ret = ", ret);
  d.interfaceOpen = true;

  u8 endpoints = 0;
  ret = d.interface->GetEndpointCount(endpoints);
  if (ret != kUSBResultSuccess) return fail("FIOUSBDevice::Connect: unable to get number of endpoints. ret = ", ret);
  if (endpoints != 2) {
    FDebugPrintf("FIOUSBDevice::Connect: found %d pipes (expected 2)\n", endpoints);
    if (endpoints < 2) {
      FDebugPrintf("Failing from insufficient endpoints!\n");
      d.Cleanup();
      return false;
    }
  }

  // Pipe 0 is the control pipe, so the search begins at 1 and 0 can stand for "none" in inputPipe
  // and outputPipe. Pipes above 2 are not looked at.
  for (u8 pipe = 1; pipe <= 2; ++pipe) {
    FPlatformUSBPipeProperties properties;
    ret = d.interface->GetPipeProperties(pipe, properties);
    if (ret != kUSBResultSuccess) {
      char text[80];
      std::snprintf(text, sizeof text, "FIOUSBDevice::Connect: unable to get pipe properties for pipe %d, err = ", pipe);
      return fail(text, ret);
    }
    if (properties.transferType != kUSBTransferBulk) continue;
    // The first bulk pipe of each direction is kept. With pipe 1 bulk out and pipe 2 bulk in,
    // outputPipe becomes 1 and inputPipe 2; two bulk pipes in the same direction leave the other
    // at 0 and fail below.
    if (properties.direction == kUSBDirectionIn && d.inputPipe == 0) d.inputPipe = pipe;
    else if (properties.direction == kUSBDirectionOut && d.outputPipe == 0) d.outputPipe = pipe;
  }
  if (d.inputPipe == 0 || d.outputPipe == 0) {
    FDebugPrintf("FIOUSBDevice::Connect: unable to find input and output pipes!\n");
    d.Cleanup();
    return false;
  }
  // Must be set before the test write, because WriteBytes refuses to run while this is false.
  d.connected = true;

  u8 test[4];
  const u32 quadlet = kUSBTestWriteQuadlet;
  std::memcpy(test, &quadlet, 4);  // reversed on the pipe: AA BB CC DD
  // A failed test write is logged and does not change Connect's result.
  if (!WriteBytes(kUSBTestWriteAddress, test, 4, 0)) FDebugPrintf("FIOUSBDevice::Connect: test write failed.\n");
  return true;
}

// Takes two control requests: the first sets the read address, the second fetches the quadlet, so
// no other request may change that address in between. `value` is written only when both succeed.
bool FIOUSBDevice::ReadQuadlet(u64 address, u32& value) {
  FIOUSBDeviceImpl& d = *m_pImp;
  if (!d.connected) {
    FDebugPrintf("FIOUSBDevice::ReadQuadlet: Not connected.\n");
    return false;
  }
  u32 ret = d.SendAddress(kUSBSetReadAddress, address);
  if (ret != kUSBResultSuccess) {
    LogCode("\nFIOUSBDevice::ReadQuadlet: error sending address control request - ", ret);
    return false;
  }
  u8 bytes[4] = {};
  ret = d.VendorRequest(kUSBVendorIn, kUSBReadQuadlet, 0, 4, bytes, 4);
  if (ret != kUSBResultSuccess) {
    LogCode("\nFIOUSBDevice::ReadQuadlet: error getting quadlet - ", ret);
    return false;
  }
  // The bytes come most significant first: 12 34 56 78 becomes 0x12345678 whatever the host's byte
  // order. The casts keep a first byte of 0x80 or more from being shifted into the sign bit of an
  // int.
  value = static_cast<u32>(bytes[0]) << 24 | static_cast<u32>(bytes[1]) << 16 | static_cast<u32>(bytes[2]) << 8 |
          bytes[3];
  if (value == kUSBBadQuadlet || value == kUSBBadQuadletReversed)
    FDebugPrintf(
        "****************************************\n"
        "*****   BAD THING JUST CAME BACK   *****\n"
        "****************************************\n");
  return true;
}

bool FIOUSBDevice::WriteQuadlet(u64 address, u32 value) {
  FIOUSBDeviceImpl& d = *m_pImp;
  if (!d.connected) {
    FDebugPrintf("FIOUSBDevice::WriteQuadlet: Not connected.\n");
    return false;
  }
  u32 ret = d.SendAddress(kUSBSetWriteAddress, address);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::WriteQuadlet: error sending address control request - ", ret);
    return false;
  }
  u8 bytes[4] = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16), static_cast<u8>(value >> 8),
                 static_cast<u8>(value)};
  ret = d.VendorRequest(kUSBVendorOut, kUSBWriteQuadlet, 0, 4, bytes, 4);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::WriteQuadlet: error writing quadlet - ", ret);
    return false;
  }
  return true;
}

// Announces address and length by control requests, then takes the block from the bulk in pipe
// into the IO buffer. The caller's buffer is written only after the whole block has arrived, so a
// failed read leaves it as it was.
bool FIOUSBDevice::ReadBytes(u64 address, u8* buffer, u32 count, u32 packetSize) {
  FIOUSBDeviceImpl& d = *m_pImp;
  // A single quadlet goes by control requests alone, without the bulk pipe. On a little-endian
  // host, 12 34 56 78 from the camera ends in the buffer as 78 56 34 12, the reversed order that
  // CopyBlock gives.
  if (count == 4) {
    u32 value = 0;
    if (!ReadQuadlet(address, value)) return false;
    std::memcpy(buffer, &value, 4);
    return true;
  }
  if (!d.connected) {
    FDebugPrintf("FIOUSBDevice::ReadBytes: Not connected.\n");
    return false;
  }
  if (count > kUSBIOBufferBytes) {
    FDebugPrintf("FIOUSBDevice::ReadBytes: Requested size larger than IO buffer size.\n");
    return false;
  }
  // Returning here also keeps `count - 1` below from wrapping round to 0xFFFFFFFF as an index.
  if (count == 0) return true;
  u32 ret = d.SendAddress(kUSBSetReadAddress, address);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::ReadBytes: error sending address control request - ", ret);
    return false;
  }
  ret = d.SendLength(kUSBSetReadLength, count);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::ReadBytes: error sending length control request - ", ret);
    return false;
  }
  // Touches the buffer's pages before the transfer.
  for (u32 at = 0; at < count; at += 4096) d.ioBuffer[at] = 0;
  d.ioBuffer[count - 1] = 0;

  u32 received = 0;
  ret = d.ReadPipe(d.ioBuffer, count, received);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::ReadBytes: error reading from bulk in pipe - ", ret);
    return false;
  }
  // The first read may bring just the prime sequence and a second one the block: for 512 bytes,
  // first 3, then 512. The length test comes first so that bytes left from an earlier read are not
  // compared.
  if (received >= sizeof kUSBPrimeSequence &&
      std::memcmp(d.ioBuffer, kUSBPrimeSequence, sizeof kUSBPrimeSequence) == 0) {
    if (received != sizeof kUSBPrimeSequence)
      FDebugPrintf(
          "FIOUSBDevice::ReadBytes: amount of prime sequence read was not 3, but data was a prime sequence!\n");
    ret = d.ReadPipe(d.ioBuffer, count, received);
    if (ret != kUSBResultSuccess) {
      LogCode("FIOUSBDevice::ReadBytes: error reading from bulk in pipe after prime sequence - ", ret);
      return false;
    }
  } else if (received != count) {
    FDebugPrintf("FIOUSBDevice::ReadBytes: First ReadPipe didn't return prime sequence.  Somethin's wrong.\n");
    FDebugPrintf("Returned %d bytes:\n", static_cast<int>(received));
    // One line of sixteen bytes at a time.
    for (u32 line = 0; line < received; line += 16) {
      char text[16 * 3 + 2];
      int used = 0;
      for (u32 at = line; at < received && at < line + 16; ++at)
        used += std::snprintf(text + used, sizeof text - used, "%X ", d.ioBuffer[at]);
      // A full line ends itself, and a shorter last one is ended by the newline after the loop: 20
      // bytes print as 16 with a newline and 4 without.
      FDebugPrintf("%s%s", text, received - line >= 16 ? "\n" : "");
    }
    FDebugPrintf("\n");
    return false;
  } else {
    FDebugPrintf("FIOUSBDevice::ReadBytes: Didn't get prime sequence, but data seems ok.\n");
  }
  // Only the read after a prime sequence can still be short here; the other branches have settled
  // it.
  if (received != count) {
    FDebugPrintf("FIOUSBDevice::ReadBytes: went to read %d bytes but only got %d bytes.\n", static_cast<int>(count),
                 static_cast<int>(received));
    // The bytes the camera did not send would be the buffer's old contents.
    return false;
  }
  if (count % 4 != 0) FDebugPrintf("FIOUSBDevice::ReadBytes: Whoa! reading data not quad aligned!\n");
  CopyBlock(d.ioBuffer, buffer, count);
  return true;
}

// Sends the address, the length and then the data on the bulk out pipe. Unlike ReadBytes it has no
// short way for 4 bytes, so Connect's test write exercises the bulk pipe.
bool FIOUSBDevice::WriteBytes(u64 address, const u8* buffer, u32 count, u32 packetSize) {
  FIOUSBDeviceImpl& d = *m_pImp;
  if (!d.connected) {
    FDebugPrintf("FIOUSBDevice::WriteBytes: Not connected.\n");
    return false;
  }
  if (count % 4 != 0) FDebugPrintf("Whoa! writing data not quad aligned!\n");
  // The caller's buffer is never changed: the reversed bytes go out from a
  // copy.
  std::vector<u8> wire(count);
  // An empty vector's data() may be null, which memcpy must not be given. A zero count still sends
  // its address and length.
  if (count != 0) CopyBlock(buffer, wire.data(), count);
  u32 ret = d.SendAddress(kUSBSetWriteAddress, address);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::WriteBytes: error sending address control request - ", ret);
    return false;
  }
  ret = d.SendLength(kUSBSetWriteLength, count);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::WriteBytes: error sending length control request - ", ret);
    return false;
  }
  ret = d.WritePipe(wire.data(), count);
  if (ret != kUSBResultSuccess) {
    LogCode("FIOUSBDevice::WriteBytes: error writing to bulk out pipe - ", ret);
    return false;
  }
  return true;
}
