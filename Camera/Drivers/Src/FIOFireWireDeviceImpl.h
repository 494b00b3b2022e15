// The state of one FireWire camera device: the opened unit, its address
// spaces, and the callback thread that runs the bus's deliveries.
//
// The callback thread waits on the delivery queue under a condition variable
// and runs one delivery at a time. Releasing a pseudo space refuses its later
// deliveries (the bus answers them with an error when the space goes), drops
// the queued ones and waits out the one being run, so nothing the thread uses
// is freed under it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FEvent.h"
#include "FIOFireWireDevice.h"
#include "FIThread.h"
#include "FPlatformFireWire.h"
#include "TLTypes.h"

class FIOFireWireDeviceImpl final : public FPlatformFireWireDispatcher {
 public:
  // The handler record of one pseudo space, handed to the bus as the space's
  // reference value: its handlers, the device's address-space event, and what
  // serving a request needs.
  struct PseudoSpaceRecord {
    FIOFireWirePseudoHandler writeHandler;
    uintptr_t writeRef;
    FIOFireWirePseudoHandler readHandler;
    uintptr_t readRef;
    FEvent* event;
    u8* buffer;
    u32 size;
    bool copy;
    u64 address;  // the space's bus address

    // Whether `length` bytes at `offset` from the space's start lie inside it.
    bool Holds(u64 offset, u32 length) const { return offset <= size && length <= size - offset; }
  };

  explicit FIOFireWireDeviceImpl(FPlatformFireWire& bus) : bus(bus) {}
  ~FIOFireWireDeviceImpl() override;

  // The text of a result code for the log, in a buffer of the calling
  // thread's own.
  static const char* IOReturnStr(int code);
  // The callback thread.
  static int ThreadEntry(void* record);
  // The pseudo spaces' handlers, run on the callback thread.
  static void PacketWriteHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 length, u8* packet, u16 node,
                                 u32 high, u32 low, uintptr_t refCon);
  static void PacketReadHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 length, u32 offset, u16 node,
                                u32 high, u32 low, uintptr_t refCon);
  static void SkippedPacketHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 count);
  // Sets the largest payload of the unit's block transactions.
  static void MySetMaxPacket(FPlatformFireWireDevice& device, u32 bytes);

  // Takes a delivery of the bus (FPlatformFireWireDispatcher).
  void Post(FPlatformFireWireDelivery delivery) override;

  // Starts the callback thread unless it runs; false when it cannot start.
  bool StartCallbackThread();
  // Releases the pseudo space at that index of the list with its record.
  void ReleasePseudoSpace(size_t index);
  // Releases every space and closes and drops the unit; not connected
  // afterwards. The callback thread keeps running.
  void Disconnect();
  // Connected while the opened unit is held.
  bool IsConnected() const { return deviceInterface != nullptr; }

  FPlatformFireWire& bus;
  std::unique_ptr<FPlatformFireWireDevice> plugIn;     // the unit, kept until Disconnect
  FPlatformFireWireDevice* deviceInterface = nullptr;  // the open unit; null when not connected
  u32 service = 0;
  std::vector<std::unique_ptr<FPlatformFireWirePhysicalSpace>> physicalSpaces;
  std::vector<std::unique_ptr<FPlatformFireWirePseudoSpace>> pseudoSpaces;

  // The callback thread's queue and what it shares with the other threads,
  // all under queueMutex.
  std::mutex queueMutex;
  std::condition_variable queueChanged;
  std::deque<FPlatformFireWireDelivery> queue;
  bool runLoop = false;                                 // the thread is taking deliveries
  bool stop = false;                                    // ends the thread
  FPlatformFireWirePseudoSpace* serving = nullptr;      // the space whose delivery runs now
  std::vector<FPlatformFireWirePseudoSpace*> refused;   // spaces being released
  // A space released by its own handler, freed once the delivery has run.
  std::unique_ptr<FPlatformFireWirePseudoSpace> releasedWhileServing;
  std::thread::id callbackThreadId;

  FIThread* callbackThread = nullptr;
  FEvent threadReady;
  FEvent addressSpaceEvent;
  FEvent exitEvent;
};
