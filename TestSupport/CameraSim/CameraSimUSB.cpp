// The simulated cameras' USB face.
#include "CameraSimUSB.h"

#include <algorithm>
#include <cstring>

namespace lvtest {

namespace {
// Plays the USB side of attached cameras: device, interface and pipe calls are checked, recorded
// and turned into reads and writes of the CameraSim model. Attach makes a shared Port, and the
// devices and interfaces created for it hold on to that Port, so they can still tell after Detach
// that the unit is gone. Control requests leave an address and a length in the Port, and a bulk
// transfer then uses them, so both must be set before ReadPipe or WritePipe. Faults, short answers
// and stalls live in the Port as well. One recursive mutex in the face guards all this.
constexpr u8 kVendorOut = 0x40;
constexpr u8 kVendorIn = 0xC0;
constexpr u8 kPrime[3] = {'V', 'I', '!'};

// The block is three 16-bit words, the most significant word first, each with its low byte first.
// The bytes 34 12 78 56 BC 9A give 0x123456789ABC. It reads six bytes, which ControlLocked ensures
// by matching the request length first.
u64 AddressFromBlock(const u8* block) {
  return static_cast<u64>(block[1]) << 40 | static_cast<u64>(block[0]) << 32 | static_cast<u64>(block[3]) << 24 |
         static_cast<u64>(block[2]) << 16 | static_cast<u64>(block[5]) << 8 | block[4];
}
}  // namespace

// ---- Interface -----------------------------------------------------------------

class CameraSimUSB::Interface final : public FPlatformUSBInterface {
 public:
  Interface(CameraSimUSB& face, std::shared_ptr<Port> port, u8 number)
      : face_(face), port_(std::move(port)), number_(number) {}
  // An interface left open is closed here, so the transcript still gets its kCloseInterface
  // record. Close uses the face, which must therefore outlive the interface.
  ~Interface() override {
    if (open_) Close();
  }

  u32 Open() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kOpenInterface);
    face_.RecordLocked({CameraSimUSBRecord::kOpenInterface, port_->handle, 0, 0, 0, number_, 0, {}, 0, result});
    // The state follows the latest result: after a failed Open, CheckPipe refuses transfers.
    open_ = result == kUSBResultSuccess;
    return result;
  }

  u32 Close() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kCloseInterface);
    face_.RecordLocked({CameraSimUSBRecord::kCloseInterface, port_->handle, 0, 0, 0, number_, 0, {}, 0, result});
    // Cleared even when a fault makes Close fail, so the destructor does not close a second time.
    open_ = false;
    return result;
  }

  u32 GetEndpointCount(u8& count) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    count = 0;
    const u32 result = Check(Request::kEndpointCount);
    if (result == kUSBResultSuccess) count = static_cast<u8>(port_->descriptor.endpoints.size());
    return result;
  }

  u32 GetPipeProperties(u8 pipe, FPlatformUSBPipeProperties& properties) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kPipeProperties);
    if (result != kUSBResultSuccess) return result;
    // Pipe 0 is the control pipe, which has no entry in the endpoint list, so it gets default
    // properties.
    if (pipe == 0) {
      properties = FPlatformUSBPipeProperties{};
      return kUSBResultSuccess;
    }
    // Pipes count from 1 and the list from 0: with two endpoints, pipe 2 is endpoints[1] and pipe
    // 3 fails.
    if (pipe > port_->descriptor.endpoints.size()) return kUSBResultFailed;
    properties = port_->descriptor.endpoints[pipe - 1];
    return kUSBResultSuccess;
  }

  u32 ReadPipe(u8 pipe, void* buffer, u32& size, u32, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    Port& port = *port_;
    const u32 asked = size;
    // The caller passes the buffer size in and gets the moved count back; clearing it first makes
    // each failing path report 0 bytes.
    size = 0;
    CameraSimUSBRecord record{CameraSimUSBRecord::kBulkIn, port.handle, 0, 0, 0, 0, asked, {}, pipe, 0};
    u32 result = CheckPipe(pipe, kUSBDirectionIn, Request::kBulkIn);
    // Without a read length set since the last completed read there is no data to send. The
    // timeout is answered at once, without waiting.
    if (result == kUSBResultSuccess && !port.readPending) result = kUSBResultTimeout;  // nothing to answer
    auto* bytes = static_cast<u8*>(buffer);
    // The prime bytes take a transfer of their own. They leave readPending set, so the next
    // ReadPipe gets the data. A buffer of 2 bytes receives just the first two, and the third is
    // not sent later.
    if (result == kUSBResultSuccess && port.primePending) {
      size = std::min<u32>(asked, sizeof kPrime);
      std::memcpy(bytes, kPrime, size);
      port.primePending = false;
    } else if (result == kUSBResultSuccess) {
      // The smallest limit wins: with 512 asked, a read length of 100 and a short answer of 40, 40
      // bytes move. A count of 0 succeeds without touching the model.
      const u32 count = face_.TakeShortLocked(port, Request::kBulkIn, std::min(asked, port.readLength));
      if (count != 0 && !port.camera->HostRead(port.readAddress, bytes, count, CameraSim::WireOrder::kMemory,
                                               CameraSimAccess::kPlain)) {
        result = kUSBResultFailed;
      } else {
        size = count;
        // Any successful read ends the request, even a short one, so the remaining bytes need a
        // new read length. A read the model refuses leaves it pending and can be tried again.
        port.readPending = false;
      }
    }
    record.result = result;
    if (face_.transcriptOn_) record.data.assign(bytes, bytes + size);
    face_.RecordLocked(std::move(record));
    return result;
  }

  u32 WritePipe(u8 pipe, const void* buffer, u32 size, u32, u32) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    Port& port = *port_;
    const auto* bytes = static_cast<const u8*>(buffer);
    CameraSimUSBRecord record{CameraSimUSBRecord::kBulkOut, port.handle, 0, 0, 0, 0, size, {}, pipe, 0};
    // Recorded before the checks, so the transcript also shows the bytes of a refused write.
    if (face_.transcriptOn_) record.data.assign(bytes, bytes + size);
    u32 result = CheckPipe(pipe, kUSBDirectionOut, Request::kBulkOut);
    // The camera takes exactly the length it was told.
    if (result == kUSBResultSuccess && (!port.writeLengthSet || size != port.writeLength)) result = kUSBResultFailed;
    if (result == kUSBResultSuccess) {
      // Cleared before the model runs: each write needs its own length request, also after one
      // that the model refused.
      port.writeLengthSet = false;
      if (size != 0 && !port.camera->HostWrite(port.writeAddress, bytes, size, CameraSim::WireOrder::kMemory,
                                               CameraSimAccess::kPlain))
        result = kUSBResultFailed;
    }
    record.result = result;
    face_.RecordLocked(std::move(record));
    return result;
  }

  u32 ResetPipe(u8 pipe) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = port_->attached ? kUSBResultSuccess : kUSBResultNotResponding;
    // Ends the stall of this pipe alone; pipe 0 stands for the control pipe in the same set.
    if (result == kUSBResultSuccess) port_->stalledPipes.erase(pipe);
    face_.RecordLocked({CameraSimUSBRecord::kResetPipe, port_->handle, 0, 0, 0, 0, 0, {}, pipe, result});
    return result;
  }

 private:
  u32 Check(Request request) {
    if (!port_->attached) return kUSBResultNotResponding;
    // Uses up one turn of a matching fault, so a request must call this just once.
    return face_.TakeFaultLocked(*port_, request);
  }

  // A transfer on a pipe: the pipe must exist with that direction and be a
  // bulk pipe of an open interface; a stalled pipe stays stalled.
  u32 CheckPipe(u8 pipe, u8 direction, Request request) {
    Port& port = *port_;
    if (!port.attached) return kUSBResultNotResponding;
    // These checks come before the fault lookup, so a transfer on a wrong pipe does not use up a
    // fault meant for a proper one.
    if (!open_ || pipe == 0 || pipe > port.descriptor.endpoints.size()) return kUSBResultFailed;
    const FPlatformUSBPipeProperties& properties = port.descriptor.endpoints[pipe - 1];
    if (properties.transferType != kUSBTransferBulk || properties.direction != direction) return kUSBResultFailed;
    // Faults also wait while the pipe is stalled; their turns resume after the reset.
    if (port.stalledPipes.count(pipe) != 0) return kUSBResultPipeStalled;
    const u32 result = face_.TakeFaultLocked(port, request);
    // Makes the stall stick: one kUSBResultPipeStalled fault fails this transfer and the following
    // ones until ResetPipe for this pipe or ResetDevice.
    if (result == kUSBResultPipeStalled) port.stalledPipes.insert(pipe);
    return result;
  }

  CameraSimUSB& face_;
  std::shared_ptr<Port> port_;
  u8 number_;
  bool open_ = false;
};

// ---- Device --------------------------------------------------------------------

class CameraSimUSB::Device final : public FPlatformUSBDevice {
 public:
  Device(CameraSimUSB& face, std::shared_ptr<Port> port) : face_(face), port_(std::move(port)) {}
  // Closes a device left open, so that the camera gets its NoteClose. The face and the camera must
  // still exist then.
  ~Device() override {
    if (open_) Close();
  }

  u32 Open() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kOpenDevice);
    face_.RecordLocked({CameraSimUSBRecord::kOpenDevice, port_->handle, 0, 0, 0, 0, 0, {}, 0, result});
    open_ = result == kUSBResultSuccess;
    if (open_) port_->camera->NoteOpen();
    return result;
  }

  u32 Close() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    // Closing a device that went away still succeeds.
    const u32 result = port_->attached ? face_.TakeFaultLocked(*port_, Request::kCloseDevice) : kUSBResultSuccess;
    face_.RecordLocked({CameraSimUSBRecord::kCloseDevice, port_->handle, 0, 0, 0, 0, 0, {}, 0, result});
    // The camera is told only if this device was open, so a repeated Close sends no second note.
    // It is told even when a fault makes the close fail.
    if (open_) port_->camera->NoteClose();
    open_ = false;
    return result;
  }

  u32 GetConfigurationCount(u8& count) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    count = 0;
    const u32 result = Check(Request::kConfigurationCount);
    if (result == kUSBResultSuccess) count = port_->descriptor.configurations;
    return result;
  }

  u32 GetConfigurationDescriptor(u8 index, FPlatformUSBConfiguration& configuration) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = Check(Request::kConfigurationDescriptor);
    if (result != kUSBResultSuccess) return result;
    if (index >= port_->descriptor.configurations) return kUSBResultFailed;
    // Configuration values are consecutive: with a first value of 1 and two configurations, index
    // 1 gives value 2. SetConfiguration accepts the same range.
    configuration.value = static_cast<u8>(port_->descriptor.configurationValue + index);
    configuration.interfaces.clear();
    for (u8 number = 0; number < port_->descriptor.interfaces; ++number) configuration.interfaces.push_back(number);
    return kUSBResultSuccess;
  }

  u32 SetConfiguration(u8 value) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    Port& port = *port_;
    u32 result = Check(Request::kSetConfiguration);
    if (result == kUSBResultSuccess && !open_) result = kUSBResultFailed;
    if (result == kUSBResultSuccess && port.stalledPipes.count(0) != 0) result = kUSBResultPipeStalled;
    const u32 first = port.descriptor.configurationValue;
    // With a first value of 1 and two configurations, 1 and 2 pass while 0 and 3 stall. This stall
    // is not added to stalledPipes, so the next control request is not affected.
    if (result == kUSBResultSuccess && (value < first || value >= first + port.descriptor.configurations))
      result = kUSBResultPipeStalled;
    // Kept in the Port rather than in this object, so another device object for the same
    // attachment sees it.
    if (result == kUSBResultSuccess) port.configuration = value;
    face_.RecordLocked({CameraSimUSBRecord::kSetConfiguration, port.handle, 0, 0, value, 0, 0, {}, 0, result});
    return result;
  }

  u32 CreateInterface(u8 number, std::unique_ptr<FPlatformUSBInterface>& interface) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    // Emptied first, so the caller holds no interface after a failure.
    interface.reset();
    u32 result = Check(Request::kCreateInterface);
    // A configuration of 0 counts as none set, so SetConfiguration has to come before this call.
    // Interface numbers run from 0.
    if (result == kUSBResultSuccess && (!open_ || port_->configuration == 0 || number >= port_->descriptor.interfaces))
      result = kUSBResultFailed;
    face_.RecordLocked({CameraSimUSBRecord::kCreateInterface, port_->handle, 0, 0, 0, number, 0, {}, 0, result});
    // The interface gets its own reference to the Port and does not depend on this device object
    // staying alive.
    if (result == kUSBResultSuccess) interface = std::make_unique<Interface>(face_, port_, number);
    return result;
  }

  u32 DeviceRequest(FPlatformUSBRequest& request) override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    request.lengthDone = 0;
    CameraSimUSBRecord record{CameraSimUSBRecord::kControl, port_->handle, request.requestType, request.request,
                              request.value, request.index, request.length, {}, 0, 0};
    // Check is not used here because the kind of request, which selects the fault, is known only
    // once ControlLocked has matched the setup.
    u32 result = port_->attached ? kUSBResultSuccess : kUSBResultNotResponding;
    // ControlLocked copies to and from the buffer without testing it, so a null one with a length
    // must stop here.
    if (result == kUSBResultSuccess && (!open_ || (request.length != 0 && request.data == nullptr)))
      result = kUSBResultFailed;
    if (result == kUSBResultSuccess) result = face_.ControlLocked(*port_, request, record);
    record.result = result;
    face_.RecordLocked(std::move(record));
    return result;
  }

  u32 ResetDevice() override {
    std::lock_guard<std::recursive_mutex> guard(face_.mutex_);
    const u32 result = port_->attached ? kUSBResultSuccess : kUSBResultNotResponding;
    // Clears the stalls of all pipes, the control pipe included. The configuration, addresses and
    // lengths stay as they were.
    if (result == kUSBResultSuccess) port_->stalledPipes.clear();
    face_.RecordLocked({CameraSimUSBRecord::kResetDevice, port_->handle, 0, 0, 0, 0, 0, {}, 0, result});
    return result;
  }

 private:
  u32 Check(Request request) {
    if (!port_->attached) return kUSBResultNotResponding;
    return face_.TakeFaultLocked(*port_, request);
  }

  CameraSimUSB& face_;
  std::shared_ptr<Port> port_;
  bool open_ = false;
};

// ---- The face ------------------------------------------------------------------

FPlatformUSBPipeProperties CameraSimUSB::Pipe(u8 transferType, u8 direction) {
  FPlatformUSBPipeProperties properties;
  properties.transferType = transferType;
  properties.direction = direction;
  // This size is only reported to the host; ReadPipe and WritePipe do not split transfers by it.
  properties.maxPacketSize = transferType == kUSBTransferBulk ? 512 : 64;
  return properties;
}

CameraSimUSB::CameraSimUSB() = default;
CameraSimUSB::~CameraSimUSB() = default;

u32 CameraSimUSB::Attach(CameraSim& camera, const Descriptor& descriptor) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Takes the lowest free handle: with 1 and 3 attached, the new unit gets 2. A handle can thus
  // return after Detach, but older device objects keep their own Port and do not reach the new
  // camera.
  u32 handle = 1;
  while (FindLocked(handle) != nullptr) ++handle;
  auto port = std::make_shared<Port>();
  port->camera = &camera;
  port->descriptor = descriptor;
  port->handle = handle;
  // Listed before the handlers run, so a handler can already call CreateDevice with the handle;
  // the recursive mutex allows that on the same thread.
  ports_.push_back(port);
  for (auto& [number, watch] : watches_) {
    if (!Matches(watch.match, descriptor)) continue;
    // Remembers what this watch was told, so that Detach calls removed only for units the watch
    // knows. The handlers run inside this loop with the lock held, so they must not remove the
    // watch being served or wait for a thread that needs the face.
    watch.reported.insert(handle);
    if (watch.added) watch.added(handle);
  }
  return handle;
}

void CameraSimUSB::Detach(u32 handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const auto found = std::find_if(ports_.begin(), ports_.end(),
                                  [handle](const std::shared_ptr<Port>& port) { return port->handle == handle; });
  if (found == ports_.end()) return;
  (*found)->attached = false;
  // Drops only the list's reference. Devices and interfaces still hold the Port, whose cleared
  // attached flag makes their later requests answer kUSBResultNotResponding.
  ports_.erase(found);
  for (auto& [number, watch] : watches_) {
    // The unit has already left the list here, so a removed handler that calls CreateDevice with
    // this handle gets kUSBResultNotResponding.
    if (watch.reported.erase(handle) != 0 && watch.removed) watch.removed(handle);
  }
}

std::vector<u32> CameraSimUSB::Handles() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<u32> handles;
  for (const auto& port : ports_) handles.push_back(port->handle);
  return handles;
}

void CameraSimUSB::FailNext(u32 handle, Request request, u32 code, u32 times) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The code must not be kUSBResultSuccess, since that marks a short answer and this entry would
  // then cut a transfer to 0 bytes. An unknown handle is ignored.
  if (Port* port = FindLocked(handle)) port->faults.push_back({request, code, 0, times});
}

void CameraSimUSB::ShortenNext(u32 handle, Request request, u32 bytes, u32 times) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The success code is what sets a short answer apart from a fault. Only kBulkIn and kReadQuadlet
  // requests look for one.
  if (Port* port = FindLocked(handle)) port->faults.push_back({request, kUSBResultSuccess, bytes, times});
}

void CameraSimUSB::SetPrime(u32 handle, bool prime) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Takes effect at the next read length request, which copies it to primePending; a read already
  // pending is not changed.
  if (Port* port = FindLocked(handle)) port->prime = prime;
}

u8 CameraSimUSB::Configuration(u32 handle) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const Port* port = FindLocked(handle);
  // An unknown handle also gives 0, the value CreateInterface treats as not configured.
  return port != nullptr ? port->configuration : 0;
}

void CameraSimUSB::SetTranscript(bool on) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transcriptOn_ = on;
}

std::vector<CameraSimUSBRecord> CameraSimUSB::Transcript() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return transcript_;
}

void CameraSimUSB::ClearTranscript() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transcript_.clear();
}

u32 CameraSimUSB::Watch(const FPlatformUSBMatch& match, DeviceHandler added, DeviceHandler removed) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const u32 number = nextWatch_++;
  WatchEntry& watch = watches_[number];
  watch.match = match;
  watch.added = std::move(added);
  watch.removed = std::move(removed);
  // Units already attached are reported before Watch returns, so added can run before the caller
  // knows the watch number.
  for (const auto& port : ports_) {
    if (!Matches(match, port->descriptor)) continue;
    watch.reported.insert(port->handle);
    if (watch.added) watch.added(port->handle);
  }
  return number;
}

void CameraSimUSB::Unwatch(u32 watch) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // No removed call is made for units still reported. Because handlers run under the same lock,
  // none of this watch is still running on another thread once this returns.
  watches_.erase(watch);
}

u32 CameraSimUSB::CreateDevice(u32 handle, std::unique_ptr<FPlatformUSBDevice>& device) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  device.reset();
  // FindLocked gives a plain pointer, but the Device needs the shared one to keep the Port after
  // Detach, hence the separate search.
  const auto found = std::find_if(ports_.begin(), ports_.end(),
                                  [handle](const std::shared_ptr<Port>& port) { return port->handle == handle; });
  if (found == ports_.end()) {
    RecordLocked({CameraSimUSBRecord::kCreateDevice, handle, 0, 0, 0, 0, 0, {}, 0, kUSBResultNotResponding});
    return kUSBResultNotResponding;
  }
  const u32 result = TakeFaultLocked(**found, Request::kCreateDevice);
  RecordLocked({CameraSimUSBRecord::kCreateDevice, handle, 0, 0, 0, 0, 0, {}, 0, result});
  // Creating a device does not open it: CreateInterface and DeviceRequest fail until Open
  // succeeds.
  if (result == kUSBResultSuccess) device = std::make_unique<Device>(*this, *found);
  return result;
}

CameraSimUSB::Port* CameraSimUSB::FindLocked(u32 handle) const {
  for (const auto& port : ports_)
    if (port->handle == handle) return port.get();
  return nullptr;
}

bool CameraSimUSB::Matches(const FPlatformUSBMatch& match, const Descriptor& descriptor) {
  // All three numbers must be equal; no value works as a wildcard.
  return match.vendor == descriptor.vendor && match.product == descriptor.product &&
         match.release == descriptor.release;
}

u32 CameraSimUSB::TakeFaultLocked(Port& port, Request request) {
  // The first entry with turns left wins: code A set twice, then B once, gives A, A, B and then
  // success. Used-up entries stay in the list and are passed over. Short answers are skipped, so
  // one set earlier does not hold back a fault.
  for (Fault& fault : port.faults) {
    if (fault.request != request || fault.times == 0 || fault.code == kUSBResultSuccess) continue;
    --fault.times;
    return fault.code;
  }
  return kUSBResultSuccess;
}

u32 CameraSimUSB::TakeShortLocked(Port& port, Request request, u32 count) {
  for (Fault& fault : port.faults) {
    if (fault.request != request || fault.times == 0 || fault.code != kUSBResultSuccess) continue;
    --fault.times;
    // A short answer can only cut: 100 bytes set for a transfer of 40 leaves 40, and the turn is
    // used all the same.
    return std::min(count, fault.bytes);
  }
  return count;
}

void CameraSimUSB::RecordLocked(CameraSimUSBRecord record) {
  if (transcriptOn_) transcript_.push_back(std::move(record));
}

u32 CameraSimUSB::ControlLocked(Port& port, FPlatformUSBRequest& request, CameraSimUSBRecord& record) {
  auto* data = static_cast<u8*>(request.data);
  const bool out = request.requestType == kVendorOut;
  // Taken before the setup is matched, so the data of a request that stalls is recorded too.
  if (out && request.length != 0 && transcriptOn_) record.data.assign(data, data + request.length);
  // The request's kind, by its setup; an unknown one stalls.
  Request kind;
  // Each setup must match in full, length included. The cases below rely on that: six bytes for an
  // address, four for a quadlet.
  if (out && request.request == 0 && request.length == 6) {
    kind = Request::kSetReadAddress;
  } else if (out && request.request == 1 && request.length == 6) {
    kind = Request::kSetWriteAddress;
  } else if (out && request.request == 4 && request.length == 0) {
    kind = Request::kSetReadLength;
  } else if (out && request.request == 5 && request.length == 0) {
    kind = Request::kSetWriteLength;
  } else if (request.requestType == kVendorIn && request.request == 8 && request.value == 0 && request.index == 4 &&
             request.length == 4) {
    kind = Request::kReadQuadlet;
  } else if (out && request.request == 9 && request.value == 0 && request.index == 4 && request.length == 4) {
    kind = Request::kWriteQuadlet;
  } else {
    // An unknown setup stalls this request alone: it uses up no fault and leaves pipe 0 out of
    // stalledPipes.
    return kUSBResultPipeStalled;
  }
  if (port.stalledPipes.count(0) != 0) return kUSBResultPipeStalled;
  const u32 fault = TakeFaultLocked(port, kind);
  // A stall set as a fault sticks to the control pipe, and known requests keep failing until
  // ResetPipe(0) or ResetDevice.
  if (fault == kUSBResultPipeStalled) port.stalledPipes.insert(0);
  if (fault != kUSBResultSuccess) return fault;

  switch (kind) {
    case Request::kSetReadAddress:
      // Stays in force until it is set again. No transfer moves it on, so reading the next stretch
      // takes a new address request. Quadlet reads use the same address.
      port.readAddress = AddressFromBlock(data);
      break;
    case Request::kSetWriteAddress:
      port.writeAddress = AddressFromBlock(data);
      break;
    case Request::kSetReadLength:
      // The value holds the upper 16 bits and the index the lower: value 1 and index 0x0200 give
      // 66048 bytes.
      port.readLength = static_cast<u32>(request.value) << 16 | request.index;
      port.readPending = true;
      // Each read length request arms the prime again, and it replaces a read that was still
      // pending.
      port.primePending = port.prime;
      break;
    case Request::kSetWriteLength:
      port.writeLength = static_cast<u32>(request.value) << 16 | request.index;
      // Allows one WritePipe, whose size must equal this length exactly.
      port.writeLengthSet = true;
      break;
    case Request::kReadQuadlet: {
      const u32 count = TakeShortLocked(port, Request::kReadQuadlet, 4);
      if (!port.camera->HostRead(port.readAddress, data, count, CameraSim::WireOrder::kMemory,
                                 CameraSimAccess::kQuadlet))
        return kUSBResultFailed;
      // Returns from here because the common ending would report the full length even for a short
      // answer.
      request.lengthDone = count;
      if (transcriptOn_) record.data.assign(data, data + count);
      return kUSBResultSuccess;
    }
    case Request::kWriteQuadlet:
      // Takes its address from the write address request and needs no write length; a pending bulk
      // write stays as it is.
      if (!port.camera->HostWrite(port.writeAddress, data, 4, CameraSim::WireOrder::kMemory,
                                  CameraSimAccess::kQuadlet))
        return kUSBResultFailed;
      break;
    default:
      break;
  }
  // Requests that get here are done in full; for the two length requests this is 0, as they carry
  // no data.
  request.lengthDone = request.length;
  return kUSBResultSuccess;
}

}  // namespace lvtest
