// The simulated cameras' FireWire face.
#include "CameraSimFireWire.h"

#include <algorithm>
#include <cstring>

#include "CameraRegisterMap.h"

namespace lvtest {

namespace {
// The host's address spaces are laid out from here, each on its own pages
// with a free page after it.
constexpr u64 kFirstSpaceAddress = CameraAddress(0x0001, 0x00000000);
constexpr u64 kSpacePageBytes = 4096;

// Packs the 16-bit high part above the 32-bit low part: high 1 and low 0x2000 give 0x100002000.
// The node is dropped, so spaces and registers are compared by 48-bit address alone.
u64 Join(const FPlatformFireWireAddress& address) { return static_cast<u64>(address.high) << 32 | address.low; }

FPlatformFireWireAddress Split(u64 address) {
  return {CameraSimFireWire::kCameraNode, static_cast<u16>(address >> 32), static_cast<u32>(address)};
}
}  // namespace

// ---- Address spaces --------------------------------------------------------------

class CameraSimFireWire::PseudoSpace final : public FPlatformFireWirePseudoSpace {
 public:
  // The space shares the device's state instead of pointing at the device, so it may outlive the
  // device and then simply finds no dispatcher.
  PseudoSpace(CameraSimFireWire& face, std::shared_ptr<DeviceState> state, u64 address, u32 size,
              std::uintptr_t refCon, u8* buffer)
      : FPlatformFireWirePseudoSpace(size, refCon, buffer), face_(face), state_(std::move(state)), address_(address) {}
  // The sender thread gives up the mutex while it waits for an answer, so this can take it in the
  // middle of a delivery; ReleaseLocked then ends that delivery as failed.
  ~PseudoSpace() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    face_.ReleaseLocked(this);
  }

  FPlatformFireWireAddress GetFWAddress() const override { return Split(address_); }

  bool TurnOnNotification() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const bool on = face_.TakeFaultLocked(*state_->port, Request::kTurnOnNotification) == kFireWireResultSuccess;
    // Once on, notification stays on: a later call that meets a fault returns false but does not
    // switch it off.
    notification_ = notification_ || on;
    CameraSimFireWireRecord record{CameraSimFireWireRecord::kTurnOnNotification};
    record.unit = state_->port->handle;
    record.address = address_;
    record.result = on ? kFireWireResultSuccess : kFireWireResultFailed;
    face_.RecordLocked(std::move(record));
    return on;
  }

  // The host's answer to a delivery. It wakes the sender thread, which waits in SendLocked for
  // this command number.
  void ClientCommandIsComplete(std::uint64_t command, std::uint32_t result) override { face_.Complete(command, result); }

  // The dispatcher that takes this space's requests, or null when it cannot
  // take any now.
  FPlatformFireWireDispatcher* DispatcherLocked() const {
    // Looked up afresh for each request, so closing the device or removing its dispatcher also
    // stops deliveries to spaces made earlier.
    return notification_ && state_->open ? state_->dispatcher : nullptr;
  }
  u64 Address() const { return address_; }
  u32 Unit() const { return state_->port->handle; }

 private:
  CameraSimFireWire& face_;
  std::shared_ptr<DeviceState> state_;
  u64 address_;
  bool notification_ = false;
};

// A space the host is not asked about: SendLocked copies straight between the request and buffer_.
// The buffer is borrowed, so it must stay valid until the space is destroyed.
class CameraSimFireWire::PhysicalSpace final : public FPlatformFireWirePhysicalSpace {
 public:
  PhysicalSpace(CameraSimFireWire& face, u32 unit, u64 address, u32 size, u8* buffer)
      : face_(face), unit_(unit), address_(address), size_(size), buffer_(buffer) {}
  // Leaving the list under the mutex guarantees that the sender thread does not touch the buffer
  // once the destructor has run.
  ~PhysicalSpace() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    std::erase(face_.physicalSpaces_, this);
    CameraSimFireWireRecord record{CameraSimFireWireRecord::kReleasePhysicalSpace};
    record.unit = unit_;
    record.address = address_;
    record.length = size_;
    face_.RecordLocked(std::move(record));
  }

  FPlatformFireWireAddress GetFWAddress() const override { return Split(address_); }

  // The space's bytes for `length` bytes at `address`, or null when they do
  // not lie wholly inside it.
  u8* Bytes(u64 address, u32 length) const {
    // Compares by subtraction so that no sum can overflow. For a space of 0x100 bytes at 0x1000, a
    // request at 0x10F0 for 0x20 bytes has offset 0xF0 and just 0x10 bytes left, so it gets null.
    if (address < address_ || address - address_ > size_ || length > size_ - (address - address_)) return nullptr;
    return buffer_ + (address - address_);
  }
  // Looks at the first byte alone. A request that starts inside but runs past the end still
  // belongs to this space, and Bytes then refuses it as a whole.
  bool Starts(u64 address) const { return address >= address_ && address - address_ < size_; }

 private:
  CameraSimFireWire& face_;
  u32 unit_;
  u64 address_;
  u32 size_;
  u8* buffer_;
};

// ---- Device ----------------------------------------------------------------------

class CameraSimFireWire::Device final : public FPlatformFireWireDevice {
 public:
  // Each device has its own state (open flag, dispatcher, packet limit), while devices of the same
  // unit share its port and therefore its queue of faults.
  Device(CameraSimFireWire& face, std::shared_ptr<Port> port) : face_(face), state_(std::make_shared<DeviceState>()) {
    state_->port = std::move(port);
  }
  // Spaces may still hold the state, so the dispatcher is cleared here to keep the sender from
  // posting to it. Close locks the mutex a second time, which a recursive mutex allows.
  ~Device() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    state_->dispatcher = nullptr;
    if (state_->open) Close();
  }

  u32 Open() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kOpen, false);
    // Opening an open device succeeds again but is not counted again, so that the camera's open
    // and close counts stay paired.
    if (result == kFireWireResultSuccess && !state_->open) {
      state_->open = true;
      Camera().NoteOpen();
    }
    Record(CameraSimFireWireRecord::kOpen, result);
    return result;
  }

  // Succeeds in every state, including a device that was not open or whose unit was detached; the
  // camera counts just the closes that end an open.
  u32 Close() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    if (state_->open) Camera().NoteClose();
    state_->open = false;
    Record(CameraSimFireWireRecord::kClose, kFireWireResultSuccess);
    return kFireWireResultSuccess;
  }

  // Works before Open. The dispatcher is kept by pointer and replaces an earlier one, so it must
  // be removed, or the device destroyed, before it goes away.
  u32 AddCallbackDispatcher(FPlatformFireWireDispatcher& dispatcher) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kAddDispatcher, false);
    if (result == kFireWireResultSuccess) state_->dispatcher = &dispatcher;
    Record(CameraSimFireWireRecord::kAddDispatcher, result);
    return result;
  }

  void RemoveCallbackDispatcher() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    state_->dispatcher = nullptr;
    Record(CameraSimFireWireRecord::kRemoveDispatcher, kFireWireResultSuccess);
  }

  // On failure both outputs keep the caller's values.
  u32 GetGenerationAndNodeID(u32& generation, u16& node) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kGeneration, true);
    if (result == kFireWireResultSuccess) {
      generation = face_.generation_;
      node = kCameraNode;
    }
    Record(CameraSimFireWireRecord::kGeneration, result);
    return result;
  }

  u32 BusReset() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kBusReset, true);
    // The generation belongs to the face, so a reset through one unit's device changes the number
    // that the devices of the other units read too. Spaces and queued requests are left as they
    // are.
    if (result == kFireWireResultSuccess) ++face_.generation_;
    Record(CameraSimFireWireRecord::kBusReset, result);
    return result;
  }

  // Zero lifts the limit. It is applied in Payload, so it affects block transfers and not
  // quadlets.
  void SetMaxPacket(u32 bytes) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    state_->maxPacket = bytes;
  }

  u32 ReadQuadlet(const FPlatformFireWireAddress& address, u32& value, bool, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    u8 bytes[4] = {};
    u32 result = Check(Request::kReadQuadlet, true);
    // The camera is reached after Check has passed, so a request that meets a fault here causes no
    // register behaviour and leaves no trace in the camera's own transcript.
    if (result == kFireWireResultSuccess &&
        !Camera().HostRead(Join(address), bytes, 4, CameraSim::WireOrder::kQuadletsReversed, CameraSimAccess::kQuadlet))
      result = kFireWireResultFailed;
    // The bytes are copied as they came over the bus, without a swap; value changes on success
    // alone.
    if (result == kFireWireResultSuccess) std::memcpy(&value, bytes, 4);
    RecordTransfer(CameraSimFireWireRecord::kReadQuadlet, address, 4, result == kFireWireResultSuccess ? 4 : 0, bytes,
                   result);
    return result;
  }

  u32 WriteQuadlet(const FPlatformFireWireAddress& address, u32 value, bool, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    u8 bytes[4];
    std::memcpy(bytes, &value, 4);
    u32 result = Check(Request::kWriteQuadlet, true);
    if (result == kFireWireResultSuccess &&
        !Camera().HostWrite(Join(address), bytes, 4, CameraSim::WireOrder::kQuadletsReversed, CameraSimAccess::kQuadlet))
      result = kFireWireResultFailed;
    RecordTransfer(CameraSimFireWireRecord::kWriteQuadlet, address, 4, result == kFireWireResultSuccess ? 4 : 0, bytes,
                   result);
    // The write may have started a camera-driven block. Its packets are queued while the mutex is
    // still held, so the sender thread cannot deliver them before this write is recorded and done.
    SendHostPackets();
    return result;
  }

  // `size` goes in as the bytes asked and comes out as the bytes moved. A short answer is still a
  // success, so a caller that wants more has to ask again from where it stopped.
  u32 Read(const FPlatformFireWireAddress& address, void* buffer, u32& size, bool, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 asked = size;
    size = 0;
    u32 count = Payload(asked);
    u32 result = Check(Request::kRead, true, &count);
    if (result != kFireWireResultSuccess) count = 0;
    auto* bytes = static_cast<u8*>(buffer);
    // A count of zero, asked for or left by a shortening fault, skips the camera and succeeds with
    // size 0.
    if (count != 0 &&
        !Camera().HostRead(Join(address), bytes, count, CameraSim::WireOrder::kQuadletsReversed, CameraSimAccess::kPlain))
      result = kFireWireResultFailed;
    if (result == kFireWireResultSuccess) size = count;
    RecordTransfer(CameraSimFireWireRecord::kRead, address, asked, size, bytes, result);
    return result;
  }

  u32 Write(const FPlatformFireWireAddress& address, const void* buffer, u32& size, bool, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 asked = size;
    size = 0;
    u32 count = Payload(asked);
    u32 result = Check(Request::kWrite, true, &count);
    if (result != kFireWireResultSuccess) count = 0;
    const auto* bytes = static_cast<const u8*>(buffer);
    // The camera sees the cut count, so with 1024 bytes asked and a limit of 512 it takes the
    // first 512 and `size` reports 512.
    if (count != 0 && !Camera().HostWrite(Join(address), bytes, count, CameraSim::WireOrder::kQuadletsReversed,
                                          CameraSimAccess::kPlain))
      result = kFireWireResultFailed;
    if (result == kFireWireResultSuccess) size = count;
    RecordTransfer(CameraSimFireWireRecord::kWrite, address, asked, size, bytes, result);
    SendHostPackets();
    return result;
  }

  std::unique_ptr<FPlatformFireWirePseudoSpace> CreatePseudoAddressSpace(u32 size, std::uintptr_t refCon,
                                                                         u8* buffer) override {
    // The caller owns the space; the face keeps a plain pointer for routing, which the space's
    // destructor removes. The face must therefore outlive its spaces.
    return MakeSpace<PseudoSpace>(CameraSimFireWireRecord::kCreatePseudoSpace, Request::kCreatePseudoSpace, size,
                                  [&](u64 address) {
                                    auto space = std::make_unique<PseudoSpace>(face_, state_, address, size, refCon, buffer);
                                    face_.pseudoSpaces_.push_back(space.get());
                                    return space;
                                  });
  }

  std::unique_ptr<FPlatformFireWirePhysicalSpace> CreatePhysicalAddressSpace(u32 size, u8* buffer) override {
    // Unlike a pseudo space, this one needs no device state, just the handle for its release
    // record, so it goes on taking requests after the device is closed.
    return MakeSpace<PhysicalSpace>(
        CameraSimFireWireRecord::kCreatePhysicalSpace, Request::kCreatePhysicalSpace, size, [&](u64 address) {
          auto space = std::make_unique<PhysicalSpace>(face_, state_->port->handle, address, size, buffer);
          face_.physicalSpaces_.push_back(space.get());
          return space;
        });
  }

 private:
  CameraSim& Camera() { return *state_->port->camera; }

  // Sends what a write made the camera push into the host's address spaces.
  void SendHostPackets() { face_.PostHostPacketsLocked(Camera()); }

  // A space of `size` bytes made by `make(address)` at the next free
  // addresses, or null after a fault; recorded either way.
  template <class Space, class Make>
  std::unique_ptr<Space> MakeSpace(CameraSimFireWireRecord::Kind kind, Request request, u32 size, Make make) {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    CameraSimFireWireRecord record{kind};
    record.unit = state_->port->handle;
    record.length = size;
    record.result = Check(request, true);
    std::unique_ptr<Space> space;
    if (record.result == kFireWireResultSuccess) {
      // Addresses are taken after the check, so a refused request uses none up.
      record.address = face_.AllocateSpaceLocked(size);
      space = make(record.address);
    }
    face_.RecordLocked(std::move(record));
    return space;
  }

  // A detached unit is offline; most requests need the unit open. `count`,
  // when given, is what a block transaction moves.
  u32 Check(Request request, bool needsOpen, u32* count = nullptr) {
    Port& port = *state_->port;
    // The order matters for the faults: a request refused because the unit is detached or not open
    // does not use up a queued fault.
    if (!port.attached) return kFireWireResultOffline;
    if (needsOpen && !state_->open) return kFireWireResultFailed;
    return face_.TakeFaultLocked(port, request, count);
  }

  // The bytes one block transaction moves, faults aside.
  u32 Payload(u32 asked) const {
    // The smallest of the three wins, with a zero limit meaning none: 2048 asked, a largest
    // payload of 1024 and a packet limit of 512 give 512.
    u32 count = asked;
    const u32 largest = state_->port->unit.largestPayload;
    if (largest != 0 && count > largest) count = largest;
    if (state_->maxPacket != 0 && count > state_->maxPacket) count = state_->maxPacket;
    return count;
  }

  void Record(CameraSimFireWireRecord::Kind kind, u32 result) {
    CameraSimFireWireRecord record{kind};
    record.unit = state_->port->handle;
    record.result = result;
    face_.RecordLocked(std::move(record));
  }

  void RecordTransfer(CameraSimFireWireRecord::Kind kind, const FPlatformFireWireAddress& address, u32 asked,
                      u32 moved, const u8* bytes, u32 result) {
    // RecordLocked checks this as well; returning early saves copying the data of each transfer
    // when the transcript is off.
    if (!face_.transcriptOn_) return;
    CameraSimFireWireRecord record{kind};
    record.unit = state_->port->handle;
    record.node = address.node;
    record.address = Join(address);
    record.length = asked;
    record.moved = moved;
    record.data.assign(bytes, bytes + moved);
    record.result = result;
    face_.RecordLocked(std::move(record));
  }

  CameraSimFireWire& face_;
  std::shared_ptr<DeviceState> state_;
};

// ---- The face --------------------------------------------------------------------

FPlatformFireWireProperties CameraSimFireWire::UnitProperties(u32 specID, u32 version) {
  FPlatformFireWireProperties properties;
  properties["Unit_Spec_ID"] = {true, specID, {}};
  properties["Unit_SW_Version"] = {true, version, {}};
  return properties;
}

CameraSimFireWire::CameraSimFireWire() : nextSpaceAddress_(kFirstSpaceAddress) {
  // Started in the constructor's body, when all members are initialised, because SendLoop uses the
  // mutex and the queue at once.
  sender_ = std::thread([this] { SendLoop(); });
}

CameraSimFireWire::~CameraSimFireWire() {
  {
    // Setting the flag under the mutex keeps the sender from missing it between testing its
    // condition and going to sleep. The join comes after the lock is released, since the sender
    // needs the mutex to leave its loop. Requests still queued are not sent.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  sender_.join();
}

u32 CameraSimFireWire::Attach(CameraSim& camera, const Unit& unit) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The lowest free handle is used, so handles come back: with units 1, 2 and 3, detaching 2 makes
  // the next unit 2 again.
  u32 handle = 1;
  while (FindLocked(handle) != nullptr) ++handle;
  auto port = std::make_shared<Port>();
  // The camera is not owned. Devices keep using this pointer through the shared port, even for
  // Close after Detach, so the camera must outlive them.
  port->camera = &camera;
  port->unit = unit;
  port->handle = handle;
  ports_.push_back(port);
  // Handlers run under the recursive mutex and may add or remove watches. The loop therefore walks
  // a copy of the numbers and looks each one up again before calling it.
  std::vector<u32> watches;
  for (const auto& entry : unitWatches_) watches.push_back(entry.first);
  for (u32 number : watches) {
    const auto watch = unitWatches_.find(number);
    if (watch != unitWatches_.end() && watch->second) watch->second(handle, unit.properties);
  }
  return handle;
}

void CameraSimFireWire::Detach(u32 unit) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const auto found = PortLocked(unit);
  if (found == ports_.end()) return;
  (*found)->attached = false;
  // The camera's packets not yet sent go with it.
  CameraSim* camera = (*found)->camera;
  // Requests from PostWrite, PostRead and PostSkipped belong to no camera and stay queued.
  std::erase_if(posted_, [camera](const Posted& posted) { return posted.camera == camera; });
  // The port leaves the list before the message goes out, so a handler that asks for the unit
  // already finds it gone. Devices still hold the port and see `attached` false, which makes their
  // requests fail as offline.
  ports_.erase(found);
  SendMessage(unit, kFireWireMessageServiceIsTerminated);
  // Done after the message, or nobody would be left to hear it.
  std::erase_if(interestWatches_, [unit](const auto& entry) { return entry.second.unit == unit; });
}

// Calls the handlers on the caller's thread with the mutex held. As in Attach, the numbers are
// copied first because a handler may change the watches.
void CameraSimFireWire::SendMessage(u32 unit, u32 message) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<u32> watches;
  for (const auto& [number, watch] : interestWatches_)
    if (watch.unit == unit) watches.push_back(number);
  for (u32 number : watches) {
    const auto watch = interestWatches_.find(number);
    if (watch != interestWatches_.end() && watch->second.handler) watch->second.handler(unit, message);
  }
}

std::vector<u32> CameraSimFireWire::Units() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<u32> units;
  for (const auto& port : ports_) units.push_back(port->handle);
  return units;
}

// Affects WatchUnits; WatchInterest goes by whether the unit exists.
void CameraSimFireWire::SetWatchFails(bool fails) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  watchFails_ = fails;
}

u32 CameraSimFireWire::Generation() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return generation_;
}

void CameraSimFireWire::FailNext(u32 unit, Request request, u32 code, u32 times) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A fault whose code is success would be a short answer.
  if (Port* port = FindLocked(unit))
    port->faults.push_back({request, code == kFireWireResultSuccess ? kFireWireResultFailed : code, 0, times});
}

// Faults queue up behind earlier ones for the same request: after FailNext for two reads and
// ShortenNext to 16 bytes for one, two reads fail and the third moves at most 16. An unknown unit
// is ignored.
void CameraSimFireWire::ShortenNext(u32 unit, Request request, u32 bytes, u32 times) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (Port* port = FindLocked(unit)) port->faults.push_back({request, kFireWireResultSuccess, bytes, times});
}

void CameraSimFireWire::SetTranscript(bool on) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transcriptOn_ = on;
}

std::vector<CameraSimFireWireRecord> CameraSimFireWire::Transcript() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return transcript_;
}

void CameraSimFireWire::ClearTranscript() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transcript_.clear();
}

u32 CameraSimFireWire::WatchUnits(UnitHandler added) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (watchFails_) return 0;
  const u32 number = nextWatch_++;
  unitWatches_[number] = added;
  // Units already attached are reported from within this call, before the caller has the watch
  // number.
  if (added)
    for (const auto& port : ports_) added(port->handle, port->unit.properties);
  return number;
}

u32 CameraSimFireWire::WatchInterest(u32 unit, MessageHandler handler) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (FindLocked(unit) == nullptr) return 0;
  const u32 number = nextWatch_++;
  interestWatches_[number] = {unit, std::move(handler)};
  return number;
}

// Both kinds of watch draw their numbers from one counter, so a number is in one map at most and
// erasing from both is harmless.
void CameraSimFireWire::Unwatch(u32 watch) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  unitWatches_.erase(watch);
  interestWatches_.erase(watch);
}

u32 CameraSimFireWire::CreateDevice(u32 unit, std::unique_ptr<FPlatformFireWireDevice>& device) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  device.reset();
  CameraSimFireWireRecord record{CameraSimFireWireRecord::kCreateDevice};
  record.unit = unit;
  const auto found = PortLocked(unit);
  // A handle with no port gives "gone", while a device made before the unit was detached gives
  // "offline" from its own Check.
  record.result = found == ports_.end() ? kFireWireResultGone : TakeFaultLocked(**found, Request::kCreateDevice);
  if (record.result == kFireWireResultSuccess) device = std::make_unique<Device>(*this, *found);
  // Read out first because the record is moved away on the next line.
  const u32 result = record.result;
  RecordLocked(std::move(record));
  return result;
}

CameraSimFireWire::PortList::const_iterator CameraSimFireWire::PortLocked(u32 handle) const {
  return std::find_if(ports_.begin(), ports_.end(),
                      [handle](const std::shared_ptr<Port>& port) { return port->handle == handle; });
}

CameraSimFireWire::Port* CameraSimFireWire::FindLocked(u32 handle) const {
  const auto found = PortLocked(handle);
  return found == ports_.end() ? nullptr : found->get();
}

// Applies the first fault for this request that has uses left, and just that one. A fault with a
// failure code returns it; one with the success code lowers `count`, or is used up without effect
// when the request passes none. Spent faults stay in the list and are skipped.
u32 CameraSimFireWire::TakeFaultLocked(Port& port, Request request, u32* count) {
  for (Fault& fault : port.faults) {
    if (fault.request != request || fault.times == 0) continue;
    --fault.times;
    if (fault.code != kFireWireResultSuccess) return fault.code;
    if (count != nullptr) *count = std::min(*count, fault.bytes);
    return kFireWireResultSuccess;
  }
  return kFireWireResultSuccess;
}

void CameraSimFireWire::RecordLocked(CameraSimFireWireRecord record) {
  if (transcriptOn_) transcript_.push_back(std::move(record));
}

u64 CameraSimFireWire::AllocateSpaceLocked(u32 size) {
  const u64 address = nextSpaceAddress_;
  // Rounds up to whole pages: 5000 bytes take 2, and with the free page the next space starts
  // 12288 bytes further on. A size of 0 still moves on by one page, so no two spaces share an
  // address. Addresses are not reused, so a late request for a released space cannot land in a
  // newer one.
  const u64 pages = (static_cast<u64>(size) + kSpacePageBytes - 1) / kSpacePageBytes;
  nextSpaceAddress_ += (pages + 1) * kSpacePageBytes;
  return address;
}

// ---- Requests to the host -----------------------------------------------------------

void CameraSimFireWire::PostWrite(u64 address, std::vector<u8> bytes, u16 node) {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Taken before the bytes are moved into the queue.
    const u32 length = static_cast<u32>(bytes.size());
    posted_.push_back({CameraSimFireWireRecord::kHostWrite, address, length, node, std::move(bytes)});
  }
  changed_.notify_all();
}

void CameraSimFireWire::PostHostPacketsLocked(CameraSim& camera) {
  std::vector<CameraSim::HostPacket> packets = camera.TakeHostPackets();
  if (packets.empty()) return;
  for (CameraSim::HostPacket& packet : packets) {
    const u32 length = static_cast<u32>(packet.bytes.size());
    // The camera and block number travel with each packet, so that SendLocked can drop it if the
    // block was abandoned and Detach can remove it.
    posted_.push_back({CameraSimFireWireRecord::kHostWrite, packet.address, length, kCameraNode,
                       std::move(packet.bytes), &camera, packet.block});
  }
  changed_.notify_all();
}

void CameraSimFireWire::PostRead(u64 address, u32 length, u16 node) {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The bytes read end up in the transcript record of the request; nothing is returned to the
    // caller.
    posted_.push_back({CameraSimFireWireRecord::kHostRead, address, length, node, {}});
  }
  changed_.notify_all();
}

void CameraSimFireWire::PostSkipped(u64 address, u32 count) {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The count travels in the length field and reaches the dispatcher as `skipped`, with no data.
    posted_.push_back({CameraSimFireWireRecord::kHostSkipped, address, count, kCameraNode, {}});
  }
  changed_.notify_all();
}

void CameraSimFireWire::WaitForPosted() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // An empty queue is not enough, since the request being sent has already left it; `sending_`
  // covers that one. The wait gives up one level of the recursive mutex, so calling this from a
  // watch handler, which runs with the mutex held, would shut the sender out.
  changed_.wait(lock, [this] { return stop_ || (posted_.empty() && !sending_); });
}

bool CameraSimFireWire::IsIdle() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return posted_.empty() && !sending_;
}

// One thread sends one request at a time, in the order posted, and holds the mutex except while it
// waits for work or for an answer.
void CameraSimFireWire::SendLoop() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !posted_.empty(); });
    if (stop_) break;
    Posted posted = std::move(posted_.front());
    posted_.pop_front();
    sending_ = true;
    SendLocked(lock, posted);
    sending_ = false;
    changed_.notify_all();
  }
}

void CameraSimFireWire::SendLocked(std::unique_lock<std::recursive_mutex>& lock, Posted& posted) {
  // Checked at the moment of sending, because a later START or a STOP may have come while the
  // packet was queued. A dropped packet leaves no record.
  if (posted.camera != nullptr && !posted.camera->IsCameraDrivenBlockCurrent(posted.block)) return;
  CameraSimFireWireRecord record{posted.kind};
  record.node = posted.node;
  record.address = posted.address;
  record.length = posted.length;
  // The result until something takes the request, so an address outside every space is recorded as
  // failed.
  record.result = kFireWireResultFailed;
  if (posted.kind == CameraSimFireWireRecord::kHostWrite) record.data = posted.bytes;

  // A physical space moves the bytes itself.
  for (PhysicalSpace* space : physicalSpaces_) {
    // Skipped notices pass physical spaces by, as they carry nothing to copy and need a
    // dispatcher.
    if (!space->Starts(posted.address) || posted.kind == CameraSimFireWireRecord::kHostSkipped) continue;
    if (u8* bytes = space->Bytes(posted.address, posted.length)) {
      if (posted.kind == CameraSimFireWireRecord::kHostWrite)
        std::memcpy(bytes, posted.bytes.data(), posted.length);
      else
        record.data.assign(bytes, bytes + posted.length);
      record.result = kFireWireResultSuccess;
    }
    RecordLocked(std::move(record));
    return;
  }

  PseudoSpace* space = nullptr;
  for (PseudoSpace* candidate : pseudoSpaces_) {
    const u64 start = candidate->Address();
    // A space of size 0 counts as one byte here, so a request at exactly its address still finds
    // it.
    if (posted.address >= start && posted.address - start < std::max<u32>(candidate->GetSize(), 1)) space = candidate;
  }
  FPlatformFireWireDispatcher* dispatcher = space != nullptr ? space->DispatcherLocked() : nullptr;
  // Without a dispatcher nobody could answer, so the request is recorded as failed at once instead
  // of waiting.
  if (dispatcher == nullptr) {
    RecordLocked(std::move(record));
    return;
  }
  record.unit = space->Unit();
  const u64 command = nextCommand_++;
  const u32 offset = static_cast<u32>(posted.address - space->Address());
  const bool read = posted.kind == CameraSimFireWireRecord::kHostRead;
  // Entered before the post, because the host may answer straight away and Complete ignores
  // commands it does not find here.
  pending_.emplace(command, Pending{space, read, offset, posted.length, false, kFireWireResultFailed, {}});

  FPlatformFireWireDelivery delivery;
  delivery.kind = read                                                 ? FPlatformFireWireDelivery::kRead
                  : posted.kind == CameraSimFireWireRecord::kHostWrite ? FPlatformFireWireDelivery::kWrite
                                                                       : FPlatformFireWireDelivery::kSkipped;
  delivery.space = space;
  delivery.command = command;
  delivery.node = posted.node;
  // Splits the address back: 0x100002000 gives high 1 and low 0x2000.
  delivery.high = static_cast<u32>(posted.address >> 32) & 0xFFFF;
  delivery.low = static_cast<u32>(posted.address);
  if (delivery.kind == FPlatformFireWireDelivery::kSkipped) {
    delivery.skipped = posted.length;
  } else {
    delivery.offset = offset;
    delivery.length = posted.length;
    delivery.packet = std::move(posted.bytes);
  }
  dispatcher->Post(std::move(delivery));

  // The mutex is free during this wait, so the host can use its devices, answer, or destroy the
  // space. `space` may be gone afterwards and must not be used below. Complete or ReleaseLocked
  // sets `done`; until then later requests stay queued.
  changed_.wait(lock, [this, command] { return stop_ || pending_.at(command).done; });
  Pending& answer = pending_.at(command);
  // `done` is still false here just when the face is stopping.
  record.result = answer.done ? answer.result : kFireWireResultFailed;
  if (read) record.data = std::move(answer.answer);
  pending_.erase(command);
  RecordLocked(std::move(record));
}

void CameraSimFireWire::Complete(u64 command, u32 result) {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto found = pending_.find(command);
    // The first answer counts: a second one, or one for a command already removed, has no effect.
    if (found == pending_.end() || found->second.done) return;
    Pending& pending = found->second;
    // A read is answered from the space's buffer.
    if (result == kFireWireResultSuccess && pending.read) {
      const u32 size = pending.space->GetSize();
      // Subtracts for the same reason as PhysicalSpace::Bytes. With a buffer of 0x40 bytes, a read
      // of 0x30 at offset 0x20 finds 0x20 left and fails. The copy is made at answer time, so the
      // host can fill the buffer before it completes the command.
      if (pending.offset <= size && pending.length <= size - pending.offset)
        pending.answer.assign(pending.space->GetBuffer() + pending.offset,
                              pending.space->GetBuffer() + pending.offset + pending.length);
      else
        result = kFireWireResultFailed;
    }
    pending.done = true;
    pending.result = result;
  }
  changed_.notify_all();
}

void CameraSimFireWire::ReleaseLocked(PseudoSpace* space) {
  // Taken off the list first, so no new request is routed to the space.
  std::erase(pseudoSpaces_, space);
  bool answered = false;
  for (auto& [command, pending] : pending_) {
    if (pending.space != space || pending.done) continue;
    // The entry is marked, not erased, because the sender still looks it up after waking and
    // removes it itself.
    pending.done = true;
    pending.result = kFireWireResultFailed;
    answered = true;
  }
  if (answered) changed_.notify_all();
  CameraSimFireWireRecord record{CameraSimFireWireRecord::kReleasePseudoSpace};
  record.unit = space->Unit();
  record.address = space->Address();
  record.length = space->GetSize();
  RecordLocked(std::move(record));
}

}  // namespace lvtest
