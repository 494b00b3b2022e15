// lvtest::CameraSim: one simulated camera for the tests and benchmarks.
//
// The model
// ---------
// The camera is a little-endian memory (CameraSimMemory) with behaviour on a
// few registers (CameraRegisterMap.h):
//  - the configuration area: the signature word "BKCF", a descriptor count and
//    the descriptor table (SetDescriptors);
//  - the readability quadlet, the word "1394" (junk for k reads on demand);
//  - the reboot register, which records every word written to it;
//  - the file protocol (high word 0x1009): writing a name looks the file up
//    (busy for k status polls), the size, attribute and time registers
//    describe it, and the command block copies a file range into the access
//    buffer (its CRC16 appears in the CRC register, or a wrong value), writes
//    the access buffer into a file (checking the host's CRC) or deletes a
//    file; the command status is busy for k polls, then shows 2 or a failure
//    code to one read, after which the camera is idle (0) again;
//  - whole-file mode (status bit 7: the camera copies and writes whole files
//    only);
//  - the debug console: the enable register and the 128-byte window;
//  - the camera-driven transfer, when a descriptor of that type is set: the
//    transfer registers at its page + 0xE4 to 0x100. START reads the block
//    at the registers' camera address and queues it for the host's address
//    space in packets of the packet size (0: one packet); the status then
//    reads done (0), unless a fault says otherwise. STOP makes it 0 and drops
//    what was not yet sent. A face that reaches the host's address spaces
//    (the FireWire one) sends the queued packets (TakeHostPackets).
// Files live in a CameraSimFileTree, which also answers the folder listings
// ("<folder>/*").
//
// Byte order
// ----------
// Register words are kept little-endian in memory. A host transport moves
// bytes in one of two orders (WireOrder): memory order (the USB wire), or with
// the four bytes of every quadlet reversed (the FireWire bus, which carries a
// quadlet most significant byte first; and what both driver clients hand the
// linkage). Under these rules a FireWire quadlet read gives the signature as
// "BKCF" (a USB one as "FCKB", which the USB record never hands on),
// registers read right through the linkage's integer transfers, the probe
// reads "1394" and file data arrive in order. Options::reverseRegisterWords
// keeps the register words (configuration area, registers, reboot register)
// big-endian instead, as a FireWire camera whose signature reads "FCKB"; byte
// areas (name, access buffer, console window, readability quadlet) keep
// memory order.
//
// Faces
// -----
// A face turns a transport's requests into HostRead and HostWrite calls.
// InstallAsLinkageTransport(1 or 2) attaches the camera to the simulated
// FireWire or USB transport behind the linkage's driver-type records
// (SimLinkageTransport); further faces (a USB wire, a FireWire bus, the
// camera-driven engine) build on the same two calls.
//
// Every access a face makes is recorded in a transcript (switched off for
// speed with SetTranscript(false)); without it a transfer copies each byte
// once and allocates nothing. All members are thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "BrenikConfigurationRecord.h"
#include "CameraSimFileTree.h"
#include "CameraSimMemory.h"
#include "TLTypes.h"

namespace lvtest {

// One access of a face, as the camera saw it.
struct CameraSimAccess {
  enum Direction : u8 { kRead, kWrite };
  enum Path : u8 {
    kPlain,         // a block transfer
    kQuadlet,       // a single-quadlet transaction (the clients' area reading)
    kCameraDriven,  // a block the camera pushed to the host
  };
  u64 address;
  u32 width;      // 32 for four bytes (`value` holds the register word), else 8
  Direction direction;
  u32 value;      // the register word at `address` as the camera holds it afterwards
  u32 length;     // bytes asked
  Path path;
  bool ok;        // false: the access failed (a fault or a register that refused)
};

class CameraSim {
 public:
  struct Options {
    bool reverseRegisterWords = false;
  };
  enum class WireOrder { kMemory, kQuadletsReversed };
  static constexpr u32 kAlways = 0xFFFFFFFFu;
  static constexpr u32 kCommandFailed = 3;  // the command status of a refused command

  CameraSim();
  explicit CameraSim(const Options& options);
  ~CameraSim();  // detaches from its transport
  CameraSim(const CameraSim&) = delete;
  CameraSim& operator=(const CameraSim&) = delete;

  // ---- Attachment (SimLinkageTransport) --------------------------------------
  // Attaches the camera to the simulated FireWire (1) or USB (2) transport of
  // the linkage; the first camera of a transport installs it in the
  // driver-type record, the last one to leave restores the record. The device
  // name is the lowest number from 1 that no camera of the transport has.
  void InstallAsLinkageTransport(u32 protocol);
  void Detach();
  u32 Protocol() const;      // 0 when detached
  u32 DeviceNumber() const;  // 0 when detached
  void SetNameless(bool nameless);     // the transport gives no name for it
  void SetOpenFails(bool fails);       // opening its device fails
  bool IsNameless() const;
  bool OpenFails() const;
  void NoteOpen();                     // counted by the faces
  void NoteClose();
  u32 OpenCount() const;
  u32 CloseCount() const;

  // ---- Memory and registers --------------------------------------------------
  void WriteMemory(u64 address, const void* bytes, u32 count);
  void ReadMemory(u64 address, void* bytes, u32 count) const;
  // A register word, in the camera's order for register words.
  void SetWord(u64 address, u32 value);
  u32 Word(u64 address) const;
  // Writes the descriptor count and table.
  void SetDescriptors(const std::vector<ProtocolDescriptor>& descriptors);

  // ---- Faults ------------------------------------------------------------------
  // The next `times` accesses whose range holds `address` fail.
  void FailReadsAt(u64 address, u32 times = kAlways);
  void FailWritesAt(u64 address, u32 times = kAlways);
  void ClearFaults();
  // The next k reads of the readability quadlet deliver junk ("JUNK").
  void SetReadabilityJunkReads(u32 k);
  u32 ReadabilityReads() const;  // reads of the readability quadlet so far

  // ---- Reboot register ---------------------------------------------------------
  std::vector<u32> RebootWords() const;  // the words written, in order

  // ---- File protocol -----------------------------------------------------------
  void AddFile(const std::string& path, const std::vector<u8>& bytes);
  void AddFile(const std::string& path, const CameraSimFile& file);
  void AddFolder(const std::string& path);
  void SetRawListing(const std::string& folder, const std::string& text);
  bool HasFile(const std::string& path) const;
  CameraSimFile File(const std::string& path) const;  // empty when missing
  // After each name write, the status reads busy k times.
  void SetNameLookupBusyPolls(u32 k);
  // After each command, the command status reads busy k times.
  void SetCommandBusyPolls(u32 k);
  // After each command, the transfer-size register refuses k reads.
  void SetInputBusyReads(u32 k);
  // The next `times` commands end with `code` instead of running.
  void FailNextCommands(u32 code, u32 times = 1);
  // Each write command keeps all but the last `bytes` bytes of its range (the
  // file ends there), yet reports done.
  void SetWritesLoseTail(u32 bytes);
  void SetWholeFileMode(bool on);
  void SetCopyCrcWrong(bool wrong);
  // The first `count` bytes of the access buffer.
  std::vector<u8> AccessBuffer(u32 count) const;
  std::string CurrentName() const;  // the name last written

  // ---- Camera-driven transfer ------------------------------------------------
  // What the status register shows now (e.g. 1, a transfer still running).
  void SetCameraDrivenStatus(u32 status);
  // Writing the camera address makes the status 4 (a bad address).
  void SetCameraDrivenBadAddress(bool bad);
  // After each START the status reads busy (1) k times before its end.
  void SetCameraDrivenBusyReads(u32 k);
  // The status a started block ends with (0, done, unless set).
  void SetCameraDrivenEndStatus(u32 status);
  // Each block sends at most its first `bytes` bytes (kAlways: all of it).
  void SetCameraDrivenStopAfter(u32 bytes);
  // Each packet after the first comes after the one before it, sent again
  // (so the block's last packet still comes last).
  void SetCameraDrivenRepeats(bool repeats);
  u64 CameraDrivenPackets() const;  // packets queued so far, repeats included
  // One packet for the host: its bus address, its bytes and the number of the
  // START that made it.
  struct HostPacket {
    u64 address;
    std::vector<u8> bytes;
    u64 block;
  };
  // The packets queued since the last call, in order (for faces).
  std::vector<HostPacket> TakeHostPackets();
  // False once a later START or a STOP abandoned that block's packets: a face
  // drops those it has not sent yet.
  bool IsCameraDrivenBlockCurrent(u64 block) const;

  // ---- Debug console -----------------------------------------------------------
  void SetConsoleText(const std::string& text);  // what the window shows (at most 127 bytes)
  std::string ConsoleInput() const;              // every chunk the host wrote
  void SetConsoleStuckOff(bool stuck);           // writing the enable register has no effect
  void SetConsoleStuckOn(bool stuck);            // writing the enable register keeps its value

  // ---- Transcript --------------------------------------------------------------
  void SetTranscript(bool on);
  std::vector<CameraSimAccess> Transcript() const;
  void ClearTranscript();
  // HostRead and HostWrite calls so far, counted with or without transcript.
  u64 HostAccesses() const;

  // ---- Host side (for faces) ---------------------------------------------------
  // One access of a transport: applies faults and register behaviour, moves
  // the bytes in the given order and records the access. False when it failed.
  bool HostRead(u64 address, u8* bytes, u32 count, WireOrder order, CameraSimAccess::Path path);
  bool HostWrite(u64 address, const u8* bytes, u32 count, WireOrder order, CameraSimAccess::Path path);

 private:
  struct Fault {
    u64 address;
    u32 times;
  };
  static bool Covers(u64 address, u32 count, u64 at, u32 width = 4);
  bool TakeFault(std::vector<Fault>& faults, u64 address, u32 count);
  void SetWordLocked(u64 address, u32 value);
  u32 WordLocked(u64 address) const;
  bool BeforeReadLocked(u64 address, u32 count);
  void AfterReadLocked(u64 address, u32 count, u8* bytes);
  void AfterWriteLocked(u64 address, u32 count);
  void LookUpNameLocked();
  void StartCameraDrivenLocked();
  u32 RunCommandLocked(u32 command);
  void RecordLocked(u64 address, u32 count, CameraSimAccess::Direction direction, CameraSimAccess::Path path,
                    bool ok);

  const Options options_;
  mutable std::mutex mutex_;
  CameraSimMemory memory_;
  CameraSimFileTree files_;
  std::vector<Fault> readFaults_;
  std::vector<Fault> writeFaults_;
  std::vector<CameraSimAccess> transcript_;
  bool transcriptOn_ = true;
  u64 hostAccesses_ = 0;
  std::vector<u32> rebootWords_;

  // Attachment.
  u32 protocol_ = 0;
  u32 deviceNumber_ = 0;
  bool nameless_ = false;
  bool openFails_ = false;
  u32 openCount_ = 0;
  u32 closeCount_ = 0;

  u32 readabilityJunkLeft_ = 0;
  u32 readabilityReads_ = 0;

  // File protocol state.
  std::string currentName_;
  u32 nameBusyPolls_ = 0;
  u32 nameBusyLeft_ = 0;
  u32 nameStatus_ = 0;
  u32 commandBusyPolls_ = 0;
  u32 commandBusyLeft_ = 0;
  u32 commandStatus_ = 0;
  u32 inputBusyReads_ = 0;
  u32 inputBusyLeft_ = 0;
  u32 failCommandCode_ = 0;
  u32 failCommandsLeft_ = 0;
  bool wholeFile_ = false;
  bool copyCrcWrong_ = false;
  u32 writesLoseTail_ = 0;
  bool crcPending_ = false;  // the CRC of the last copy is made when first read
  u32 copiedLength_ = 0;

  // Camera-driven transfer.
  bool cameraDriven_ = false;  // a camera-driven descriptor names the page
  u64 cameraDrivenPage_ = 0;
  u32 cameraDrivenStatus_ = 0;
  u32 cameraDrivenBusyReads_ = 0;
  u32 cameraDrivenBusyLeft_ = 0;
  u32 cameraDrivenEndStatus_ = 0;
  bool cameraDrivenBadAddress_ = false;
  u32 cameraDrivenStopAfter_ = kAlways;
  bool cameraDrivenRepeats_ = false;
  u64 cameraDrivenPackets_ = 0;
  u64 cameraDrivenBlock_ = 0;  // STARTs and STOPs so far
  std::vector<HostPacket> hostPackets_;

  std::string consoleInput_;
  bool consoleStuckOff_ = false;
  bool consoleStuckOn_ = false;
};

}  // namespace lvtest
