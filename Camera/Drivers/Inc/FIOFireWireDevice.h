// One camera unit on the FireWire bus, read and written as its 48-bit
// register space, with address spaces on the host side that the camera
// writes into.
//
// Connect opens the unit by the handle its watch reported and starts the
// device's callback thread, which runs the bus's deliveries to the host's
// pseudo address spaces one at a time. Transactions address node 0 and run
// synchronously on the caller's thread: quadlets are host numbers here and
// travel most significant byte first; block bytes pass unchanged, in pieces
// of at most the largest size asked for.
//
// A pseudo space is served by the device itself: a write request that lies
// wholly inside the space lands in its buffer (with the copy flag) and goes
// to the write handler, a read request inside it goes to the read handler and
// is answered from the buffer; every served request sets the address-space
// event. A request that reaches past the space's end is answered with an
// error, touches nothing and sets nothing.
//
// The device works over the FireWire backend installed when it was made
// (CurrentPlatformFireWire). Transactions take no lock: the owner serialises
// them. Diagnostics go to FDebugPrintf; nothing is thrown.
#pragma once

#include <cstdint>

#include "TLTypes.h"

class FIOFireWireDeviceImpl;

// A pseudo space's handler: the packet's length and bytes (for a read, the
// space's buffer at the request's offset), the requester's node, the
// destination address and the handler's reference value. Its result is not
// used.
using FIOFireWirePseudoHandler = bool (*)(u32 length, u8* packet, u16 node, u64 address, uintptr_t refCon);

class FIOFireWireDevice {
 public:
  FIOFireWireDevice();
  virtual ~FIOFireWireDevice();
  FIOFireWireDevice(const FIOFireWireDevice&) = delete;
  FIOFireWireDevice& operator=(const FIOFireWireDevice&) = delete;

  // Opens the unit with that handle; true when it can be used. A unit that
  // has gone fails without a log line.
  bool Connect(u32 service);

  bool ReadQuadlet(u64 address, u32& value);
  bool WriteQuadlet(u64 address, u32 value);
  // `largest` is the largest transaction (0: the whole block at once). A
  // count of 0 succeeds without a transaction; a piece that moves no byte
  // fails the call.
  bool ReadBytes(u64 address, u8* buffer, u32 count, u32 largest);
  bool WriteBytes(u64 address, const u8* buffer, u32 count, u32 largest);

  // A pseudo space of `size` bytes over `buffer`; `address` receives its bus
  // address. False when none can be made, or when its requests cannot be
  // turned on (the space then stays until the destructor).
  bool AllocatePseudoAddressSpace(u8* buffer, u32 size, u64& address, bool copy,
                                  FIOFireWirePseudoHandler writeHandler, uintptr_t writeRef,
                                  FIOFireWirePseudoHandler readHandler, uintptr_t readRef);
  // Releases the pseudo space at that bus address, after a request to it
  // that is being served; false when there is none.
  bool ReleasePseudoAddressSpace(u64 address);
  // True when a pseudo space served a request since the last wait.
  bool WaitForPseudoAddressSpaceEvent(double seconds);

  bool AllocatePhysicalAddressSpace(u8* buffer, u32 size, u64& address);
  bool ReleasePhysicalAddressSpace(u64 address);

  bool GetBusGeneration(u32& generation);
  bool BusReset();

 private:
  FIOFireWireDeviceImpl* m_pImp;
};
