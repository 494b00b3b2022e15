// The FireWire camera device: connection, transactions and address spaces.
#include "FIOFireWireDevice.h"

#include <climits>

#include "FDebug.h"
#include "FIOFireWireDeviceImpl.h"

namespace {
// Transactions address node 0 and are carried out whatever the bus
// generation.
constexpr bool kFailOnReset = false;
constexpr u32 kAnyGeneration = 0;

// Bits 32 to 47 become `high` and the lower 32 bits `low`; anything above bit 47 is dropped by the
// cast. 0xFFFFF0000400 gives FFFF:F0000400.
FPlatformFireWireAddress BusAddress(u64 address) {
  return {0, static_cast<u16>(address >> 32), static_cast<u32>(address)};
}

// The inverse of BusAddress, leaving out the node. `high` is widened before the shift, since
// shifting a 32-bit int by 32 is undefined.
u64 JoinAddress(const FPlatformFireWireAddress& address) { return static_cast<u64>(address.high) << 32 | address.low; }

// A time-out fails the call like any error, but is not logged.
bool IsLogged(u32 code) { return code != kFireWireResultSuccess && code != kFireWireResultTimeout; }

// These three split a result code into its top 6, middle 12 and low 14 bits for the log:
// 0xE0008010 prints as 38|2|10.
u32 Top(u32 code) { return code >> 26; }
u32 Subsystem(u32 code) { return (code >> 14) & 0xFFF; }
u32 Low(u32 code) { return code & 0x3FFF; }

// Whether the device is connected; logs the refused call otherwise.
bool IsConnected(const FIOFireWireDeviceImpl& d, const char* operation) {
  if (d.IsConnected()) return true;
  FDebugPrintf("FIOFireWireDevice::%s: Not connected.\n", operation);
  return false;
}

// Moves a block piece by piece with `transfer(address, position, size)`, which
// moves up to `size` bytes and sets it to the count moved. `operation` names
// the call in the log.
template <class Transfer>
bool MoveBlock(const char* operation, u64 address, u32 count, u32 largest, Transfer transfer) {
  // A `largest` of 0 sets no limit: the whole block is tried as one piece.
  if (largest == 0) largest = count;
  // An empty block succeeds without touching the bus. In the loop it would ask for a piece of 0
  // bytes and then fail for having moved nothing.
  if (count == 0) return true;
  u32 left = count;
  u32 done = 0;
  for (;;) {
    // The last piece may be shorter: 1000 bytes with a largest of 512 go as 512 and then 488.
    const u32 piece = left < largest ? left : largest;
    const FPlatformFireWireAddress at = BusAddress(address);
    // In and out: the size asked for goes in, and the count moved comes back.
    u32 moved = piece;
    const u32 code = transfer(at, done, moved);
    if (IsLogged(code))
      FDebugPrintf("FIOFireWireDevice::%s %04X:%08X (%d) returned %s with %d bytes left to go\n", operation, at.high,
                   at.low, static_cast<int>(count), FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(code)),
                   static_cast<int>(left));
    // Tested apart from the logging, so that a time-out ends the block too. Pieces moved before
    // the failure stay moved; the caller learns only that the block is incomplete.
    if (code != kFireWireResultSuccess) return false;
    // A piece that moved nothing would never finish the block; one that
    // claims more than it was given is not believed.
    if (moved == 0 || moved > piece) {
      FDebugPrintf("FIOFireWireDevice::%s %04X:%08X (%d) moved %u of %u bytes with %d bytes left to go\n", operation,
                   at.high, at.low, static_cast<int>(count), moved, piece, static_cast<int>(left));
      return false;
    }
    // Advances by what was moved, not by what was asked: if 100 of 512 bytes went over, the next
    // piece starts 100 bytes on. `moved` is at most `piece`, and that at most `left`, so `left`
    // cannot wrap below zero.
    address += moved;
    done += moved;
    left -= moved;
    if (left == 0) return true;
  }
}
}  // namespace

FIOFireWireDevice::FIOFireWireDevice() : m_pImp(new FIOFireWireDeviceImpl(CurrentPlatformFireWire())) {}

// The record's destructor does the teardown: it releases the spaces, closes the unit and ends the
// callback thread.
FIOFireWireDevice::~FIOFireWireDevice() { delete m_pImp; }

// Each step needs the one before it: create the unit, open it, have the callback thread running,
// attach the dispatcher. `deviceInterface` is set only after all of them, so a failure at any step
// leaves the device not connected.
bool FIOFireWireDevice::Connect(u32 service) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  // A unit connected before is released first.
  d.Disconnect();
  d.service = service;

  u32 ret = d.bus.CreateDevice(service, d.plugIn);
  if (ret != kFireWireResultSuccess) {
    d.plugIn.reset();
    // A unit that has gone fails the call like any other error, only without a log entry.
    if (ret != kFireWireResultGone)
      FDebugPrintf("FIOFireWireDevice::FIOFireWireDevice: Unable to get plug-in interface for %d (%X|%X|%X = 0x%X)\n",
                   static_cast<int>(service), Top(ret), Subsystem(ret), Low(ret), ret);
    return false;
  }
  // A success code alone is not enough; without an object there is nothing to open.
  if (!d.plugIn) {
    FDebugPrintf("FIOFireWireDevice::FIOFireWireDevice: Unable to get device interface\n");
    return false;
  }
  FPlatformFireWireDevice& unit = *d.plugIn;
  // If this fails, `plugIn` still holds the unit. The next Connect or the destructor drops it
  // through Disconnect.
  ret = unit.Open();
  if (ret != kFireWireResultSuccess) {
    FDebugPrintf("FIOFireWireDevice::FIOFireWireDevice: Open returned %X|%X|%X\n", Top(ret), Subsystem(ret), Low(ret));
    return false;
  }
  // The thread comes before the dispatcher, so that deliveries find it ready to take them. After
  // an earlier connection it is still running and is used again.
  if (!d.StartCallbackThread()) {
    FDebugPrintf("FIOFireWireDevice::FIOFireWireDevice: Unable to start the callback thread\n");
    // Disconnect closes the unit only through `deviceInterface`, which is still null here, so the
    // opened unit has to be closed on the spot.
    unit.Close();
    return false;
  }
  ret = unit.AddCallbackDispatcher(d);
  if (ret != kFireWireResultSuccess) {
    // The callback thread is the dispatcher's run loop: the message names the
    // step by what it does for the unit.
    FDebugPrintf("FIOFireWireDevice::FIOFireWireDevice: AddCallbackDispatcherToRunLoop returned %X|%X|%X\n",
                 Top(ret), Subsystem(ret), Low(ret));
    unit.Close();
    return false;
  }
  // A plain pointer into what `plugIn` owns; from here on IsConnected() is true and the other
  // calls are let through.
  d.deviceInterface = &unit;
  return true;
}

// Reads one 32-bit register. `value` is written on success only, so the caller's old value
// survives a failure.
bool FIOFireWireDevice::ReadQuadlet(u64 address, u32& value) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "ReadQuadlet")) return false;
  u32 generation = 0;
  u16 node = 0;
  d.deviceInterface->GetGenerationAndNodeID(generation, node);
  const FPlatformFireWireAddress at = BusAddress(address);
  u32 onBus = 0;
  const u32 ret = d.deviceInterface->ReadQuadlet(at, onBus, kFailOnReset, kAnyGeneration);
  if (IsLogged(ret))
    FDebugPrintf("FIOFireWireDevice::ReadQuadlet %04X:%08X returned %s\n", at.high, at.low,
                 FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(ret)));
  if (ret != kFireWireResultSuccess) return false;
  // Quadlets are big-endian on the bus and are swapped for the little-endian host: the raw value
  // 0x78563412 is returned as 0x12345678.
  value = __builtin_bswap32(onBus);
  return true;
}

bool FIOFireWireDevice::WriteQuadlet(u64 address, u32 value) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "WriteQuadlet")) return false;
  const FPlatformFireWireAddress at = BusAddress(address);
  // Swapped as in ReadQuadlet. The log line below prints this swapped value, not the caller's.
  const u32 onBus = __builtin_bswap32(value);
  const u32 ret = d.deviceInterface->WriteQuadlet(at, onBus, kFailOnReset, kAnyGeneration);
  if (IsLogged(ret))
    FDebugPrintf("FIOFireWireDevice::WriteQuadlet %04X:%08X (%X) returned %s\n", at.high, at.low, onBus,
                 FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(ret)));
  return ret == kFireWireResultSuccess;
}

// Bytes arrive in bus order, with no swap as in ReadQuadlet. When a later piece fails, the start
// of `buffer` has already been overwritten.
bool FIOFireWireDevice::ReadBytes(u64 address, u8* buffer, u32 count, u32 largest) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "ReadBytes")) return false;
  FPlatformFireWireDevice& unit = *d.deviceInterface;
  return MoveBlock("ReadBytes", address, count, largest,
                   [&unit, buffer](const FPlatformFireWireAddress& at, u32 done, u32& size) {
                     // `done` counts the bytes already moved, so each piece lands right behind the
                     // one before it.
                     return unit.Read(at, buffer + done, size, kFailOnReset, kAnyGeneration);
                   });
}

bool FIOFireWireDevice::WriteBytes(u64 address, const u8* buffer, u32 count, u32 largest) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "WriteBytes")) return false;
  FPlatformFireWireDevice& unit = *d.deviceInterface;
  return MoveBlock("WriteBytes", address, count, largest,
                   [&unit, buffer](const FPlatformFireWireAddress& at, u32 done, u32& size) {
                     return unit.Write(at, buffer + done, size, kFailOnReset, kAnyGeneration);
                   });
}

// Creates a space whose requests the callback thread answers through the handlers given here. The
// handler record is a plain allocation that travels as the space's reference value;
// DestroyPseudoSpace gets it back from there and frees it after the space.
bool FIOFireWireDevice::AllocatePseudoAddressSpace(u8* buffer, u32 size, u64& address, bool copy,
                                                   FIOFireWirePseudoHandler writeHandler, uintptr_t writeRef,
                                                   FIOFireWirePseudoHandler readHandler, uintptr_t readRef) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "AllocatePseudoAddressSpace")) return false;
  // The trailing 0 is the bus address, known only once the space exists and filled in below.
  auto* record = new FIOFireWireDeviceImpl::PseudoSpaceRecord{
      writeHandler, writeRef, readHandler, readRef, &d.addressSpaceEvent, buffer, size, copy, 0};
  std::unique_ptr<FPlatformFireWirePseudoSpace> space;
  // Requests are served from the buffer: there must be one.
  if (buffer != nullptr || size == 0)
    space = d.deviceInterface->CreatePseudoAddressSpace(size, reinterpret_cast<uintptr_t>(record), buffer);
  if (!space) {
    FDebugPrintf("Unable to allocate pseudo address space 0x%lX (%d)\n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)), static_cast<int>(size));
    // No space holds the record as its reference value, so it is freed here.
    delete record;
    return false;
  }
  // The record is complete before the space's first request can arrive.
  record->address = JoinAddress(space->GetFWAddress());
  address = record->address;
  // The handlers are installed before TurnOnNotification, so the first request reported already
  // finds them.
  space->SetWriteHandler(FIOFireWireDeviceImpl::PacketWriteHandler);
  space->SetSkippedPacketHandler(FIOFireWireDeviceImpl::SkippedPacketHandler);
  space->SetReadHandler(FIOFireWireDeviceImpl::PacketReadHandler);
  // The list owns the space before notification is turned on. Whatever that call returns, the
  // space stays listed until ReleasePseudoAddressSpace or Disconnect removes it.
  d.pseudoSpaces.push_back(std::move(space));
  return d.pseudoSpaces.back()->TurnOnNotification();
}

// Needs no connection check: Disconnect empties the list, so an unconnected device simply finds
// nothing and returns false.
bool FIOFireWireDevice::ReleasePseudoAddressSpace(u64 address) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  const FPlatformFireWireAddress wanted = BusAddress(address);
  for (size_t i = 0; i < d.pseudoSpaces.size(); ++i) {
    const FPlatformFireWireAddress at = d.pseudoSpaces[i]->GetFWAddress();
    if (at.high == wanted.high && at.low == wanted.low) {
      // This removes entry `i` and shifts those behind it, so the search must end here.
      d.ReleasePseudoSpace(i);
      return true;
    }
  }
  return false;
}

bool FIOFireWireDevice::WaitForPseudoAddressSpaceEvent(double seconds) {
  // Adding 0.5 makes the later truncation round to the nearest millisecond: 0.25 s gives 250,
  // while 0.0004 s gives 0.9 and so a wait of 0.
  const double milliseconds = 1000.0 * seconds + 0.5;
  // Stays 0 for negative times and for NaN, which fails both comparisons, so a negative wait is
  // not passed on.
  int wait = 0;
  // Converting a double beyond the range of int is undefined, so longer times are capped at
  // INT_MAX milliseconds, nearly 25 days.
  if (milliseconds >= static_cast<double>(INT_MAX))
    wait = INT_MAX;
  else if (milliseconds >= 1.0)
    wait = static_cast<int>(milliseconds);
  // One event serves all the device's pseudo spaces and is set for reads and writes alike, so
  // waking does not tell which space was addressed.
  return m_pImp->addressSpaceEvent.Wait(wait);
}

// Unlike a pseudo space, this one gets no handlers or record and takes no part in the callback
// thread's queue.
bool FIOFireWireDevice::AllocatePhysicalAddressSpace(u8* buffer, u32 size, u64& address) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "AllocatePhysicalAddressSpace")) return false;
  std::unique_ptr<FPlatformFireWirePhysicalSpace> space;
  if (buffer != nullptr || size == 0) space = d.deviceInterface->CreatePhysicalAddressSpace(size, buffer);
  if (!space) {
    FDebugPrintf("FIOFireWireDevice::AllocatePhysicalAddressSpace: CreatePhysicalAddressSpace(0x%lX, %d) failed.\n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)), static_cast<int>(size));
    return false;
  }
  address = JoinAddress(space->GetFWAddress());
  d.physicalSpaces.push_back(std::move(space));
  return true;
}

bool FIOFireWireDevice::ReleasePhysicalAddressSpace(u64 address) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  const FPlatformFireWireAddress wanted = BusAddress(address);
  for (auto it = d.physicalSpaces.begin(); it != d.physicalSpaces.end(); ++it) {
    const FPlatformFireWireAddress at = (*it)->GetFWAddress();
    if (at.high == wanted.high && at.low == wanted.low) {
      // Erasing the owning pointer destroys the space and invalidates `it`, hence the return right
      // after.
      d.physicalSpaces.erase(it);
      return true;
    }
  }
  return false;
}

bool FIOFireWireDevice::GetBusGeneration(u32& generation) {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "GetBusGeneration")) return false;
  u16 node = 0;
  return d.deviceInterface->GetGenerationAndNodeID(generation, node) == kFireWireResultSuccess;
}

bool FIOFireWireDevice::BusReset() {
  FIOFireWireDeviceImpl& d = *m_pImp;
  if (!IsConnected(d, "BusReset")) return false;
  return d.deviceInterface->BusReset() == kFireWireResultSuccess;
}
