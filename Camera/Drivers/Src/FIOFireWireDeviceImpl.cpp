// The FireWire camera device's callback thread, pseudo-space handlers and
// teardown.
#include "FIOFireWireDeviceImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FDebug.h"

namespace {
// Frees a released space's handler record after the space itself.
void DestroyPseudoSpace(std::unique_ptr<FPlatformFireWirePseudoSpace> space) {
  // Read before the space is destroyed, as the pointer is kept nowhere else. The record goes last
  // because the space's handlers reach it until the space is gone.
  auto* record = reinterpret_cast<FIOFireWireDeviceImpl::PseudoSpaceRecord*>(space->GetRefCon());
  space.reset();
  delete record;
}
}  // namespace

const char* FIOFireWireDeviceImpl::IOReturnStr(int code) {
  const u32 c = static_cast<u32>(code);
  if (c == kFireWireResultOffline) return "IOReturnOffline";
  if (c == kFireWireResultBusReset) return "IOFireWireBusReset";
  // The next call on the same thread overwrites this text, so use it before asking for another.
  // The longest form, 3F|FFF|3FFF (FFFFFFFF), takes 22 characters.
  thread_local char text[40];
  std::snprintf(text, sizeof text, "%X|%X|%X (%X)", c >> 26, (c >> 14) & 0xFFF, c & 0x3FFF, c);
  return text;
}

int FIOFireWireDeviceImpl::ThreadEntry(void* record) {
  auto& d = *static_cast<FIOFireWireDeviceImpl*>(record);
  std::unique_lock<std::mutex> lock(d.queueMutex);
  d.runLoop = true;
  // Set before `threadReady`, so ReleasePseudoSpace can tell whether it is running on this thread.
  d.callbackThreadId = std::this_thread::get_id();
  d.threadReady.Set();
  for (;;) {
    d.queueChanged.wait(lock, [&d] { return d.stop || !d.queue.empty(); });
    // Checked before the queue: deliveries still waiting at a stop are dropped, not run.
    if (d.stop) break;
    FPlatformFireWireDelivery delivery = std::move(d.queue.front());
    d.queue.pop_front();
    // Set under the same lock that took the delivery off the queue, so ReleasePseudoSpace sees it
    // either queued or being served, never in between.
    d.serving = delivery.space;
    // Handlers run without the lock: one that releases a space takes `queueMutex` itself and would
    // otherwise deadlock.
    lock.unlock();
    delivery.space->Dispatch(delivery);
    lock.lock();
    d.serving = nullptr;
    if (d.releasedWhileServing) {
      // Kept for the search in `refused`, since the owning pointer is empty after the move. The
      // entry goes only after the space is destroyed; left in place, it would also block a later
      // space at the same memory address.
      FPlatformFireWirePseudoSpace* space = d.releasedWhileServing.get();
      lock.unlock();
      DestroyPseudoSpace(std::move(d.releasedWhileServing));
      lock.lock();
      d.refused.erase(std::find(d.refused.begin(), d.refused.end(), space));
    }
    // Wakes a ReleasePseudoSpace on another thread that waits for `serving` to change.
    d.queueChanged.notify_all();
  }
  d.runLoop = false;
  d.queue.clear();
  lock.unlock();
  // The last touch of the record: the destructor may free it from here on.
  d.exitEvent.Set();
  return 0;
}

void FIOFireWireDeviceImpl::PacketWriteHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 length,
                                               u8* packet, u16 node, u32 high, u32 low, uintptr_t refCon) {
  auto* record = reinterpret_cast<PseudoSpaceRecord*>(refCon);
  // Only the low 16 bits of `high` belong to the address. The lower bound is tested first, as the
  // unsigned subtraction would wrap. In a space of 0x100 bytes, 0x10 bytes at offset 0xF0 fit and
  // 0x20 do not.
  const u64 destination = static_cast<u64>(high & 0xFFFF) << 32 | low;
  if (destination < record->address || !record->Holds(destination - record->address, length)) {
    space->ClientCommandIsComplete(command, kFireWireResultFailed);
    return;
  }
  // The length test also keeps memcpy away from the null buffer that a space of size 0 may have.
  if (record->copy && length != 0) std::memcpy(record->buffer + (destination - record->address), packet, length);
  // The handler may release this very space: ReleasePseudoSpace then defers the freeing, so
  // `record` and `space` stay valid below.
  if (record->writeHandler != nullptr) record->writeHandler(length, packet, node, destination, record->writeRef);
  // Set after the copy and the handler, so a woken waiter finds their work done.
  record->event->Set();
  space->ClientCommandIsComplete(command, kFireWireResultSuccess);
}

void FIOFireWireDeviceImpl::PacketReadHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 length,
                                              u32 offset, u16 node, u32 high, u32 low, uintptr_t refCon) {
  auto* record = reinterpret_cast<PseudoSpaceRecord*>(refCon);
  if (!record->Holds(offset, length)) {
    space->ClientCommandIsComplete(command, kFireWireResultFailed);
    return;
  }
  const u64 address = static_cast<u64>(high & 0xFFFF) << 32 | low;
  // The handler gets the spot in the space's buffer that is being read and runs before the request
  // is completed, so it can still fill in the data.
  if (record->readHandler != nullptr)
    record->readHandler(length, space->GetBuffer() + offset, node, address, record->readRef);
  record->event->Set();
  space->ClientCommandIsComplete(command, kFireWireResultSuccess);
  FDebugPrintf("PacketReadHandler:\n");
  FDebugPrintf("\trefCon\t%08lX\n", static_cast<unsigned long>(refCon));
  FDebugPrintf("\tnodeID\t%08X\n", static_cast<unsigned>(node));
  FDebugPrintf("\tpacketLen\t%08lX\n", static_cast<unsigned long>(length));
  FDebugPrintf("\tpacketOffset\t%08lX\n", static_cast<unsigned long>(offset));
  FDebugPrintf("\tcommandID\t%p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(command)));
}

// Completes the command but leaves the address-space event alone, so skipped packets wake no
// waiter.
void FIOFireWireDeviceImpl::SkippedPacketHandler(FPlatformFireWirePseudoSpace* space, u64 command, u32 count) {
  FDebugPrintf("SkippedPacketHandler:\n");
  FDebugPrintf("\tskippedPacketCount\t%08lX\n", static_cast<unsigned long>(count));
  space->ClientCommandIsComplete(command, kFireWireResultSuccess);
}

void FIOFireWireDeviceImpl::MySetMaxPacket(FPlatformFireWireDevice& device, u32 bytes) { device.SetMaxPacket(bytes); }

void FIOFireWireDeviceImpl::Post(FPlatformFireWireDelivery delivery) {
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    // A space being released takes no more requests; the bus answers them
    // when the space goes.
    if (stop || std::find(refused.begin(), refused.end(), delivery.space) != refused.end()) return;
    queue.push_back(std::move(delivery));
  }
  // All waiters are woken because releasing threads wait on the same condition; a single wake
  // could reach one of them instead of the callback thread.
  queueChanged.notify_all();
}

bool FIOFireWireDeviceImpl::StartCallbackThread() {
  if (callbackThread != nullptr) return true;
  try {
    callbackThread = FIThread::Create(ThreadEntry, this, 2);
  } catch (...) {
    return false;
  }
  // Returns only once the thread has stored its id and is about to take deliveries.
  threadReady.Wait(-1);
  return true;
}

void FIOFireWireDeviceImpl::ReleasePseudoSpace(size_t index) {
  std::unique_ptr<FPlatformFireWirePseudoSpace> space = std::move(pseudoSpaces[index]);
  pseudoSpaces.erase(pseudoSpaces.begin() + static_cast<std::ptrdiff_t>(index));
  FPlatformFireWirePseudoSpace* const target = space.get();
  {
    std::unique_lock<std::mutex> lock(queueMutex);
    // Refusing and purging under one lock leaves no gap in which Post could queue another delivery
    // for this space.
    refused.push_back(target);
    std::erase_if(queue, [target](const FPlatformFireWireDelivery& d) { return d.space == target; });
    // On the callback thread, waiting for `serving` to change would be waiting for itself. The
    // space is parked instead, and ThreadEntry frees it and clears its `refused` entry.
    if (serving == target && std::this_thread::get_id() == callbackThreadId) {
      // Released by its own handler: freed once that delivery has run.
      releasedWhileServing = std::move(space);
      return;
    }
    queueChanged.wait(lock, [this, target] { return serving != target; });
  }
  // Destroyed outside the lock, so Post is not held up meanwhile; the entry in `refused` still
  // turns away late deliveries.
  DestroyPseudoSpace(std::move(space));
  std::lock_guard<std::mutex> guard(queueMutex);
  refused.erase(std::find(refused.begin(), refused.end(), target));
}

void FIOFireWireDeviceImpl::Disconnect() {
  // The spaces go while the unit is still open, and the unit is closed before `plugIn` frees it.
  physicalSpaces.clear();
  while (!pseudoSpaces.empty()) ReleasePseudoSpace(pseudoSpaces.size() - 1);
  if (deviceInterface != nullptr) {
    deviceInterface->RemoveCallbackDispatcher();
    deviceInterface->Close();
    deviceInterface = nullptr;
  }
  // Outside the test above, because a failed Connect can leave a unit here with `deviceInterface`
  // null.
  plugIn.reset();
}

FIOFireWireDeviceImpl::~FIOFireWireDeviceImpl() {
  // Done while the callback thread still runs, since releasing a space may have to wait for its
  // current delivery to finish.
  Disconnect();
  if (callbackThread != nullptr) {
    {
      std::lock_guard<std::mutex> guard(queueMutex);
      // Set under the lock; otherwise the thread could test it, miss the wake-up and sleep on.
      stop = true;
    }
    queueChanged.notify_all();
    if (!exitEvent.Wait(1000)) FDebugPrintf("Timeout waiting for notification thread to exit.  Forcibly destroying thread.\n");
    // Waits until the thread has ended: nothing it uses is freed before.
    FIThread::Destroy(callbackThread);
  }
}
