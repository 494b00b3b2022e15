// The simulated transports behind the linkage's driver-type records.
#include "SimLinkageTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CameraSim.h"

namespace lvtest {

namespace {
// Puts simulated cameras behind a driver-type record by swapping its function pointers for static
// entries that forward to one transport per protocol. The first Attach saves the record and
// installs the entries; the Detach or CloseDevice that leaves neither cameras nor handles restores
// it. In between, a caller lists names, opens one, and transfers through the handle, which is the
// address of a Device the transport owns. One mutex per transport guards the cameras, the open
// devices and the saved record.
template <u32 kProtocol>
struct Entries {
  // Plain function pointers carry no object, so the template argument selects the transport.
  static SimLinkageTransport& T() { return SimLinkageTransport::For(kProtocol); }
  static u32 CountDevices() { return T().CountDevices(); }
  static s32 GetNameOfNthDevice(u32 index, char* name) { return T().GetNameOfNthDevice(index, name); }
  static DriverControl* OpenDevice(const char* name) { return T().OpenDevice(name); }
  static s32 CloseDevice(DriverControl* handle) { return T().CloseDevice(handle); }
  static s32 ReadBytes(DriverControl* handle, u64 address, u8* buffer, u32 count, u32) {
    return T().Transfer(handle, address, buffer, nullptr, count, false);
  }
  static s32 WriteBytes(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32) {
    return T().Transfer(handle, address, nullptr, buffer, count, false);
  }
  static s32 ReadBytesCameraDriven(DriverControl* handle, u64 address, u8* buffer, u32 count, u32) {
    return T().Transfer(handle, address, buffer, nullptr, count, true);
  }
  static s32 GetConfigurationArea(DriverControl* handle, BrenikConfigurationRecord* record) {
    return T().GetConfigurationArea(handle, record);
  }
  // Fills the record's entries; the texts stay. USB has no camera-driven read.
  static void Install(DeviceDriverType& record) {
    record.countDevices = CountDevices;
    record.getNameOfNthDevice = GetNameOfNthDevice;
    record.openDevice = OpenDevice;
    record.closeDevice = CloseDevice;
    record.readBytes = ReadBytes;
    record.writeBytes = WriteBytes;
    record.readBytesCameraDriven = kProtocol == 1 ? ReadBytesCameraDriven : nullptr;
    record.getConfigurationArea = GetConfigurationArea;
  }
};

struct QuadletReader {
  CameraSim* camera;
  u32 protocol;
};

// A single-quadlet read as the client's transport makes it. The FireWire bus
// carries the quadlet most significant byte first and the transport turns it
// into the host number, so a little-endian register word reads as itself.
// The USB wire carries memory order and the transport takes the bytes most
// significant first, so the same word reads byte-reversed.
bool ReadQuadlet(void* context, u64 address, u32* value) {
  // For register bytes 78 56 34 12 the reversed read delivers 12 34 56 78, which a little-endian
  // host loads as 0x78563412. USB keeps that value; protocol 1 swaps it back to 0x12345678.
  const auto* reader = static_cast<const QuadletReader*>(context);
  u8 bytes[4];
  if (!reader->camera->HostRead(address, bytes, 4, CameraSim::WireOrder::kQuadletsReversed,
                                CameraSimAccess::kQuadlet))
    return false;
  std::memcpy(value, bytes, 4);
  if (reader->protocol == 1) *value = __builtin_bswap32(*value);
  return true;
}
}  // namespace

SimLinkageTransport& SimLinkageTransport::For(u32 protocol) {
  static SimLinkageTransport fireWire(1);
  static SimLinkageTransport usb(2);
  return protocol == 1 ? fireWire : usb;
}

SimLinkageTransport::SimLinkageTransport(u32 protocol) : protocol_(protocol) {}

DeviceDriverType& SimLinkageTransport::Record() {
  return protocol_ == 1 ? DeviceDriverTypeF1394 : DeviceDriverTypeFUSB;
}

u32 SimLinkageTransport::Attach(CameraSim* camera) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!installed_) {
    DeviceDriverType& record = Record();
    // The copy must come before Install overwrites the entries. The flag keeps a second Attach
    // from saving the simulated entries as the originals.
    saved_ = record;
    installed_ = true;
    if (protocol_ == 1)
      Entries<1>::Install(record);
    else
      Entries<2>::Install(record);
  }
  // Takes the lowest free number: with 1 and 3 attached, the next camera gets 2. It still goes to
  // the end of the list, so list position and number can differ.
  u32 number = 1;
  while (std::any_of(attached_.begin(), attached_.end(), [&](const Attached& a) { return a.number == number; }))
    ++number;
  attached_.push_back({camera, number});
  return number;
}

void SimLinkageTransport::Detach(CameraSim* camera) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = attached_.begin(); it != attached_.end(); ++it) {
    if (it->camera == camera) {
      attached_.erase(it);
      break;
    }
  }
  // Open devices lose their camera but stay in the list, so their handles remain known: transfers
  // on them return 0 and CloseDevice still succeeds.
  for (auto& device : devices_) {
    if (device->camera == camera) device->camera = nullptr;
  }
  RestoreWhenUnusedLocked();
}

void SimLinkageTransport::RestoreWhenUnusedLocked() {
  // The handles given out stay this transport's to close: the record goes
  // back only once no camera is attached and no handle is open.
  if (attached_.empty() && devices_.empty() && installed_) {
    Record() = saved_;
    installed_ = false;
  }
}

SimLinkageTransport::Device* SimLinkageTransport::FindLocked(DriverControl* handle) {
  // Compares addresses only, so an unknown handle yields null without being dereferenced.
  for (auto& device : devices_) {
    if (reinterpret_cast<DriverControl*>(device.get()) == handle) return device.get();
  }
  return nullptr;
}

u32 SimLinkageTransport::CountDevices() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<u32>(attached_.size());
}

s32 SimLinkageTransport::GetNameOfNthDevice(u32 index, char* name) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A nameless camera still counts in CountDevices, so a caller can get 0 for an index below the
  // count.
  if (name == nullptr || index >= attached_.size() || attached_[index].camera->IsNameless()) return 0;
  std::snprintf(name, kDeviceNameBytes, "%u", attached_[index].number);
  return 1;
}

DriverControl* SimLinkageTransport::OpenDevice(const char* name) {
  if (name == nullptr) return nullptr;
  // Text without a leading number parses as 0, which matches no camera because numbers start at 1.
  const u32 number = static_cast<u32>(std::strtoul(name, nullptr, 10));
  std::lock_guard<std::mutex> guard(mutex_);
  CameraSim* camera = nullptr;
  for (const Attached& a : attached_) {
    if (a.number == number) camera = a.camera;
  }
  if (camera == nullptr || camera->OpenFails()) return nullptr;
  camera->NoteOpen();
  auto device = std::make_unique<Device>();
  device->camera = camera;
  QuadletReader reader{camera, protocol_};
  // The area is read once here and kept with the device, so later register changes don't show in
  // GetConfigurationArea.
  ReadBrenikConfigurationArea(&device->record, ReadQuadlet, &reader);
  devices_.push_back(std::move(device));
  // The device lives on the heap, so its address stays valid as a handle when the vector grows or
  // shifts, until CloseDevice erases it.
  return reinterpret_cast<DriverControl*>(devices_.back().get());
}

s32 SimLinkageTransport::CloseDevice(DriverControl* handle) {
  if (handle == nullptr) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (reinterpret_cast<DriverControl*>(it->get()) != handle) continue;
    if ((*it)->camera != nullptr) (*it)->camera->NoteClose();
    devices_.erase(it);
    // This may be the last open handle after all cameras were detached, in which case the record
    // goes back now.
    RestoreWhenUnusedLocked();
    return 1;
  }
  return 0;
}

// Returns -1 for an unknown handle, 0 for a detached camera or a refused transfer, and 1 on
// success. A null `in` selects the write direction.
s32 SimLinkageTransport::Transfer(DriverControl* handle, u64 address, u8* in, const u8* out, u32 count,
                                  bool cameraDriven) {
  std::lock_guard<std::mutex> guard(mutex_);
  Device* device = FindLocked(handle);
  if (device == nullptr) return -1;
  if (device->camera == nullptr) return 0;
  // An empty transfer succeeds without reaching the camera, but only after the handle and its
  // camera have been checked.
  if (count == 0) return 1;
  const auto path = cameraDriven ? CameraSimAccess::kCameraDriven : CameraSimAccess::kPlain;
  const bool ok = in != nullptr
                      ? device->camera->HostRead(address, in, count, CameraSim::WireOrder::kQuadletsReversed, path)
                      : device->camera->HostWrite(address, out, count, CameraSim::WireOrder::kQuadletsReversed, path);
  return ok ? 1 : 0;
}

s32 SimLinkageTransport::GetConfigurationArea(DriverControl* handle, BrenikConfigurationRecord* record) {
  // Other protocols get 0 before the handle is even looked up.
  if (protocol_ != 1) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  Device* device = FindLocked(handle);
  // The camera isn't consulted, so a handle whose camera was detached still gets the copy taken at
  // open.
  if (device == nullptr || record == nullptr) return -1;
  *record = device->record;
  return 1;
}

}  // namespace lvtest
