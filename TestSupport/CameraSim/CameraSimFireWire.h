// lvtest::CameraSimFireWire: the simulated cameras' FireWire face, a bus
// backend (FPlatformFireWire) over CameraSim models.
//
// Each attached camera is a unit with its own properties (any of them may be
// missing) and its own handle, the lowest number from 1 that no attached unit
// holds. Unit watches report the units present, then every Attach, on the
// thread that calls them; interest watches get kFireWireMessageServiceIsTerminated
// when their unit is detached, and whatever SendMessage sends.
//
// Transactions reach the camera model at node 0 with the bytes in bus order
// (CameraSim::WireOrder::kQuadletsReversed): a quadlet's most significant
// byte first, block bytes as they stand. A block transaction moves at most the
// unit's largest payload (and the device's SetMaxPacket), and reports the
// count it moved. An access the model refuses (CameraSim::FailReadsAt,
// FailWritesAt) fails with kFireWireResultFailed; a detached unit's device
// answers kFireWireResultOffline. Faults are set per unit and kind of request
// (FailNext, ShortenNext).
//
// The cameras' requests to the host's address spaces (PostWrite, PostRead,
// PostSkipped) are sent one at a time, in order, from the face's own thread:
// a request to a physical space moves the bytes at once; one to a pseudo space
// is posted to its device's dispatcher and waits for the host's answer. A
// request that starts in no space, or in one whose notification is off, is
// answered with kFireWireResultFailed by the bus. After each write
// transaction the face sends, in the same way, the packets the camera queued
// for the host (a camera-driven block, CameraSim::TakeHostPackets); those
// the camera abandoned meanwhile, or whose unit was detached, are dropped.
//
// Every transaction, space and request is recorded in a transcript
// (SetTranscript(false) for speed). The face's lock is held while watch
// handlers and the model run; cameras must stay alive while attached, and
// devices and spaces must be gone before the face.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CameraSim.h"
#include "FPlatformFireWire.h"
#include "TLTypes.h"

namespace lvtest {

// One event on the bus, as the simulated camera saw it.
struct CameraSimFireWireRecord {
  enum Kind : u8 {
    kCreateDevice,
    kOpen,
    kClose,
    kAddDispatcher,
    kRemoveDispatcher,
    kGeneration,
    kBusReset,
    kReadQuadlet,   // `address`, `data`: the four bytes as on the bus
    kWriteQuadlet,
    kRead,          // `address`, `length` asked, `moved`, `data` moved
    kWrite,
    kCreatePseudoSpace,     // `address` (0 when none was made), `length`: its size
    kTurnOnNotification,    // `address`
    kReleasePseudoSpace,    // `address`
    kCreatePhysicalSpace,
    kReleasePhysicalSpace,
    kHostWrite,    // a camera's request to a host space: `address`, `length`, `data` sent
    kHostRead,     // `data` answered
    kHostSkipped,  // `address` of the space, `length`: the skipped count
  };
  explicit CameraSimFireWireRecord(Kind kind) : kind(kind) {}

  Kind kind;
  u32 unit = 0;
  u16 node = 0;
  u64 address = 0;
  u32 length = 0;
  u32 moved = 0;
  std::vector<u8> data;
  u32 result = kFireWireResultSuccess;
};

class CameraSimFireWire final : public FPlatformFireWire {
 public:
  // The kinds of request that faults and short answers address.
  enum class Request : u8 {
    kCreateDevice,
    kOpen,
    kAddDispatcher,
    kGeneration,
    kBusReset,
    kReadQuadlet,
    kWriteQuadlet,
    kRead,
    kWrite,
    kCreatePseudoSpace,
    kTurnOnNotification,
    kCreatePhysicalSpace,
  };
  static constexpr u16 kCameraNode = 0xFFC0;  // node 0 of the local bus
  // The properties of a unit with that specifier identifier and version.
  static FPlatformFireWireProperties UnitProperties(u32 specID, u32 version);

  struct Unit {
    // Made-up numbers; the tests set the cameras' own.
    FPlatformFireWireProperties properties = UnitProperties(0x4C5600, 0x000100);
    u32 largestPayload = 0;  // of one block transaction (0: any size)
  };

  CameraSimFireWire();
  ~CameraSimFireWire() override;
  CameraSimFireWire(const CameraSimFireWire&) = delete;
  CameraSimFireWire& operator=(const CameraSimFireWire&) = delete;

  // ---- Units -------------------------------------------------------------------
  // Attaches a camera and returns its unit's handle; unit watches report it.
  u32 Attach(CameraSim& camera, const Unit& unit);
  u32 Attach(CameraSim& camera) { return Attach(camera, Unit{}); }
  // Detaches the unit: its interest watches get
  // kFireWireMessageServiceIsTerminated and end.
  void Detach(u32 unit);
  // Sends an interest message to the unit's interest watches.
  void SendMessage(u32 unit, u32 message);
  std::vector<u32> Units() const;  // of the attached units, in attachment order
  // Unit watches cannot start (WatchUnits gives 0).
  void SetWatchFails(bool fails);
  u32 Generation() const;

  // ---- Faults and answers ------------------------------------------------------
  // The next `times` requests of that kind to that unit fail with `code`
  // (kCreatePseudoSpace and kCreatePhysicalSpace make no space,
  // kTurnOnNotification refuses, whatever the code). Faults and short answers
  // of one kind of request take their turns in the order they were set.
  void FailNext(u32 unit, Request request, u32 code, u32 times = 1);
  // The next `times` block transactions of that kind (kRead, kWrite) move at
  // most `bytes` bytes (0: none) and succeed.
  void ShortenNext(u32 unit, Request request, u32 bytes, u32 times = 1);

  // ---- Requests to the host ----------------------------------------------------
  void PostWrite(u64 address, std::vector<u8> bytes, u16 node = kCameraNode);
  void PostRead(u64 address, u32 length, u16 node = kCameraNode);
  // The pseudo space at `address` lost `count` requests.
  void PostSkipped(u64 address, u32 count);
  // Waits until every request posted so far has been answered.
  void WaitForPosted();
  // Whether every request posted so far has been answered (a camera-driven
  // block's packets included): nothing is left to send.
  bool IsIdle() const;

  // ---- Transcript --------------------------------------------------------------
  void SetTranscript(bool on);
  std::vector<CameraSimFireWireRecord> Transcript() const;
  void ClearTranscript();

  // ---- FPlatformFireWire ---------------------------------------------------------
  u32 WatchUnits(UnitHandler added) override;
  u32 WatchInterest(u32 unit, MessageHandler handler) override;
  void Unwatch(u32 watch) override;
  u32 CreateDevice(u32 unit, std::unique_ptr<FPlatformFireWireDevice>& device) override;

 private:
  class Device;
  class PseudoSpace;
  class PhysicalSpace;
  struct Fault {
    Request request;
    u32 code;  // kFireWireResultSuccess: a short answer of `bytes`
    u32 bytes;
    u32 times;
  };
  struct Port {
    CameraSim* camera = nullptr;
    Unit unit;
    u32 handle = 0;
    bool attached = true;
    std::vector<Fault> faults;
  };
  // What a device object and its spaces share.
  struct DeviceState {
    std::shared_ptr<Port> port;
    bool open = false;
    FPlatformFireWireDispatcher* dispatcher = nullptr;
    u32 maxPacket = 0;
  };
  struct InterestWatch {
    u32 unit;
    MessageHandler handler;
  };
  struct Posted {
    CameraSimFireWireRecord::Kind kind;
    u64 address;
    u32 length;
    u16 node;
    std::vector<u8> bytes;
    CameraSim* camera = nullptr;  // a camera-driven packet's camera, else null
    u64 block = 0;                // and its block
  };
  struct Pending {
    PseudoSpace* space;
    bool read;
    u32 offset;
    u32 length;
    bool done = false;
    u32 result = kFireWireResultFailed;
    std::vector<u8> answer;
  };

  using PortList = std::vector<std::shared_ptr<Port>>;
  // The attached port with that handle, or ports_.end().
  PortList::const_iterator PortLocked(u32 handle) const;
  Port* FindLocked(u32 handle) const;
  // Consumes the first fault set for that kind of request: returns its code,
  // or for a short answer kFireWireResultSuccess with `count` cut to its
  // bytes; kFireWireResultSuccess when there is none.
  u32 TakeFaultLocked(Port& port, Request request, u32* count = nullptr);
  void RecordLocked(CameraSimFireWireRecord record);
  u64 AllocateSpaceLocked(u32 size);
  // Posts the packets a camera queued for the host.
  void PostHostPacketsLocked(CameraSim& camera);
  void SendLoop();
  void SendLocked(std::unique_lock<std::recursive_mutex>& lock, Posted& posted);
  void Complete(u64 command, u32 result);
  void ReleaseLocked(PseudoSpace* space);

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any changed_;
  PortList ports_;  // attached, in attachment order
  std::map<u32, UnitHandler> unitWatches_;
  std::map<u32, InterestWatch> interestWatches_;
  u32 nextWatch_ = 1;
  bool watchFails_ = false;
  u32 generation_ = 1;
  bool transcriptOn_ = true;
  std::vector<CameraSimFireWireRecord> transcript_;

  std::vector<PseudoSpace*> pseudoSpaces_;
  std::vector<PhysicalSpace*> physicalSpaces_;
  u64 nextSpaceAddress_;
  std::map<u64, Pending> pending_;
  u64 nextCommand_ = 1;
  std::deque<Posted> posted_;
  bool sending_ = false;
  bool stop_ = false;
  std::thread sender_;
};

// Installs a FireWire backend for a scope and puts the previous one back at its
// end.
class ScopedPlatformFireWire {
 public:
  explicit ScopedPlatformFireWire(FPlatformFireWire* backend) : previous_(SetPlatformFireWire(backend)) {}
  ~ScopedPlatformFireWire() { SetPlatformFireWire(previous_); }
  ScopedPlatformFireWire(const ScopedPlatformFireWire&) = delete;
  ScopedPlatformFireWire& operator=(const ScopedPlatformFireWire&) = delete;

 private:
  FPlatformFireWire* previous_;
};

}  // namespace lvtest
