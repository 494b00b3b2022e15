// lvtest::CameraSimUSB: the simulated cameras' USB face, a USB backend
// (FPlatformUSB) over CameraSim models.
//
// Each attached camera is a device with its own descriptors (vendor, product,
// release, configurations, interfaces, endpoints) and its own handle, the
// lowest number from 1 that no attached camera holds. Watches report the
// matching cameras present, then every Attach and Detach, on the thread that
// calls them.
//
// The wire protocol is the camera's register protocol:
//  - vendor request 0x40/0 and 0x40/1 with the 6-byte address block set the
//    read and the write address; 0x40/4 and 0x40/5 set the read and the write
//    length from value (high half) and index (low half);
//  - 0xC0/8 (value 0, index 4, 4 bytes) answers the quadlet at the read
//    address, 0x40/9 writes one at the write address, bytes in memory order;
//  - a bulk read on a bulk-in pipe answers the block of the read length (once
//    per length request, a time-out without one), preceded by a separate
//    "VI!" answer when SetPrime is on; a bulk write on a bulk-out pipe must
//    bring exactly the write length.
// Bytes move in memory order (CameraSim::WireOrder::kMemory). A transfer the
// model refuses (CameraSim::FailReadsAt, FailWritesAt) fails with
// kUSBResultFailed; a request the protocol does not know stalls.
//
// Faults are set per camera and kind of request (FailNext): a stalled pipe
// stays stalled until it or the device is reset; a time-out, a device that is
// not responding or gone fail that request only. A detached camera's open
// device answers every request with kUSBResultNotResponding.
//
// Every request is recorded in a transcript (SetTranscript(false) for speed).
// The face's lock is held while handlers and the model run; a camera must stay
// alive while attached, and device objects must be gone before the face.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "CameraSim.h"
#include "FPlatformUSB.h"
#include "TLTypes.h"

namespace lvtest {

// One request, as the simulated camera saw it.
struct CameraSimUSBRecord {
  enum Kind : u8 {
    kCreateDevice,
    kOpenDevice,
    kCloseDevice,
    kSetConfiguration,  // `value`: the configuration value
    kCreateInterface,   // `index`: the interface number
    kOpenInterface,
    kCloseInterface,
    kControl,           // the setup fields; `data`: sent or answered
    kBulkIn,            // `pipe`, `length` asked, `data` answered
    kBulkOut,           // `pipe`, `data` sent
    kResetPipe,         // `pipe`
    kResetDevice,
  };
  Kind kind;
  u32 handle;
  u8 requestType = 0;
  u8 request = 0;
  u16 value = 0;
  u16 index = 0;
  u32 length = 0;
  std::vector<u8> data;
  u8 pipe = 0;
  u32 result = kUSBResultSuccess;
};

class CameraSimUSB final : public FPlatformUSB {
 public:
  // The kinds of request that faults and short answers address.
  enum class Request : u8 {
    kCreateDevice,
    kOpenDevice,
    kCloseDevice,
    kConfigurationCount,
    kConfigurationDescriptor,
    kSetConfiguration,
    kCreateInterface,
    kOpenInterface,
    kCloseInterface,
    kEndpointCount,
    kPipeProperties,
    kSetReadAddress,
    kSetWriteAddress,
    kSetReadLength,
    kSetWriteLength,
    kReadQuadlet,
    kWriteQuadlet,
    kBulkIn,
    kBulkOut,
  };

  static FPlatformUSBPipeProperties Pipe(u8 transferType, u8 direction);
  static FPlatformUSBPipeProperties BulkIn() { return Pipe(kUSBTransferBulk, kUSBDirectionIn); }
  static FPlatformUSBPipeProperties BulkOut() { return Pipe(kUSBTransferBulk, kUSBDirectionOut); }

  struct Descriptor {
    u16 vendor = 0x4C56;
    u16 product = 0x0001;
    u16 release = 0x0100;
    u8 configurations = 1;
    u8 configurationValue = 1;  // of configuration 0; the next ones count up
    u8 interfaces = 1;          // numbered from 0
    std::vector<FPlatformUSBPipeProperties> endpoints = {BulkIn(), BulkOut()};
  };

  CameraSimUSB();
  ~CameraSimUSB() override;
  CameraSimUSB(const CameraSimUSB&) = delete;
  CameraSimUSB& operator=(const CameraSimUSB&) = delete;

  // ---- Cameras ---------------------------------------------------------------
  // Attaches a camera and returns its handle; matching watches report it.
  u32 Attach(CameraSim& camera, const Descriptor& descriptor);
  u32 Attach(CameraSim& camera) { return Attach(camera, Descriptor{}); }
  // Detaches the camera with that handle; the watches that reported it report
  // its removal.
  void Detach(u32 handle);
  std::vector<u32> Handles() const;  // of the attached cameras, in attachment order

  // ---- Faults and answers ------------------------------------------------------
  // The next `times` requests of that kind to that camera fail with `code`.
  void FailNext(u32 handle, Request request, u32 code, u32 times = 1);
  // The next `times` answers of kReadQuadlet or kBulkIn bring at most `bytes`.
  void ShortenNext(u32 handle, Request request, u32 bytes, u32 times = 1);
  // Every block read of that camera is answered with "VI!" first.
  void SetPrime(u32 handle, bool prime);
  // The configuration value the camera was last set to (0: none).
  u8 Configuration(u32 handle) const;

  // ---- Transcript --------------------------------------------------------------
  void SetTranscript(bool on);
  std::vector<CameraSimUSBRecord> Transcript() const;
  void ClearTranscript();

  // ---- FPlatformUSB ------------------------------------------------------------
  u32 Watch(const FPlatformUSBMatch& match, DeviceHandler added, DeviceHandler removed) override;
  void Unwatch(u32 watch) override;
  u32 CreateDevice(u32 handle, std::unique_ptr<FPlatformUSBDevice>& device) override;

 private:
  class Device;
  class Interface;
  struct Fault {
    Request request;
    u32 code;  // kUSBResultSuccess: a short answer of `bytes`
    u32 bytes;
    u32 times;
  };
  struct Port {
    CameraSim* camera = nullptr;
    Descriptor descriptor;
    u32 handle = 0;
    bool attached = true;
    bool prime = false;
    std::vector<Fault> faults;
    std::set<u8> stalledPipes;
    u8 configuration = 0;
    u64 readAddress = 0;
    u64 writeAddress = 0;
    u32 readLength = 0;
    u32 writeLength = 0;
    bool readPending = false;   // a block read is asked and not yet answered
    bool primePending = false;  // its "VI!" is still to come
    bool writeLengthSet = false;
  };
  struct WatchEntry {
    FPlatformUSBMatch match;
    DeviceHandler added;
    DeviceHandler removed;
    std::set<u32> reported;
  };

  Port* FindLocked(u32 handle) const;
  static bool Matches(const FPlatformUSBMatch& match, const Descriptor& descriptor);
  // The code of a fault of that kind (consumed), or kUSBResultSuccess.
  u32 TakeFaultLocked(Port& port, Request request);
  u32 TakeShortLocked(Port& port, Request request, u32 count);
  void RecordLocked(CameraSimUSBRecord record);
  u32 ControlLocked(Port& port, FPlatformUSBRequest& request, CameraSimUSBRecord& record);

  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<Port>> ports_;  // attached, in attachment order
  std::map<u32, WatchEntry> watches_;
  u32 nextWatch_ = 1;
  bool transcriptOn_ = true;
  std::vector<CameraSimUSBRecord> transcript_;
};

// Installs a USB backend for a scope and puts the previous one back at its end.
class ScopedPlatformUSB {
 public:
  explicit ScopedPlatformUSB(FPlatformUSB* backend) : previous_(SetPlatformUSB(backend)) {}
  ~ScopedPlatformUSB() { SetPlatformUSB(previous_); }
  ScopedPlatformUSB(const ScopedPlatformUSB&) = delete;
  ScopedPlatformUSB& operator=(const ScopedPlatformUSB&) = delete;

 private:
  FPlatformUSB* previous_;
};

}  // namespace lvtest
