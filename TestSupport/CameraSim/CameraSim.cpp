// The simulated camera: memory, registers, file protocol, console, faults and
// transcript.
#include "CameraSim.h"

#include <cstring>

#include "CameraRegisterMap.h"
#include "SimLinkageTransport.h"

namespace lvtest {

namespace {
// Handed to the host in place of the readability text while junk reads are left.
constexpr u8 kJunk[4] = {'J', 'U', 'N', 'K'};
// The largest range a copy command puts into the access buffer.
constexpr u32 kAccessBufferCapacity = 64u << 20;
}  // namespace

CameraSim::CameraSim() : CameraSim(Options{}) {}

// No lock is taken, although the Locked helpers normally need one: no other thread can know the
// object yet.
CameraSim::CameraSim(const Options& options) : options_(options) {
  // The word "1394" kept little-endian: its quadlet, reversed on the way to
  // the host, reads as the characters "1394" in order.
  u32 readability;
  std::memcpy(&readability, kCameraReadabilityText, 4);
  readability = __builtin_bswap32(readability);
  memory_.Write(kCameraReadabilityAddress, reinterpret_cast<const u8*>(&readability), 4);
  SetWordLocked(kCameraConfigurationAreaAddress, kBrenikConfigurationSignature);
  SetWordLocked(kCameraDescriptorCountAddress, 0);
}

// The transport was given a pointer to this object, so it has to be withdrawn before the object
// goes.
CameraSim::~CameraSim() { Detach(); }

// ---- Attachment --------------------------------------------------------------

void CameraSim::InstallAsLinkageTransport(u32 protocol) {
  // A camera sits on one transport at a time, so an earlier attachment is undone first.
  Detach();
  // The transport is called without mutex_ held, here and in Detach. The mutex is not recursive,
  // so a transport calling back into the camera under the lock would deadlock.
  const u32 number = SimLinkageTransport::For(protocol).Attach(this);
  std::lock_guard<std::mutex> guard(mutex_);
  protocol_ = protocol;
  deviceNumber_ = number;
}

void CameraSim::Detach() {
  u32 protocol;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The protocol is copied and cleared in one locked step, so of two calls only the first
    // reaches the transport. Protocol 0 stands for not attached.
    protocol = protocol_;
    protocol_ = 0;
    deviceNumber_ = 0;
  }
  if (protocol != 0) SimLinkageTransport::For(protocol).Detach(this);
}

u32 CameraSim::Protocol() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return protocol_;
}

u32 CameraSim::DeviceNumber() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return deviceNumber_;
}

void CameraSim::SetNameless(bool nameless) {
  std::lock_guard<std::mutex> guard(mutex_);
  nameless_ = nameless;
}

void CameraSim::SetOpenFails(bool fails) {
  std::lock_guard<std::mutex> guard(mutex_);
  openFails_ = fails;
}

bool CameraSim::IsNameless() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return nameless_;
}

bool CameraSim::OpenFails() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return openFails_;
}

void CameraSim::NoteOpen() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++openCount_;
}

void CameraSim::NoteClose() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++closeCount_;
}

u32 CameraSim::OpenCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return openCount_;
}

u32 CameraSim::CloseCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return closeCount_;
}

// ---- Memory and registers ------------------------------------------------------

void CameraSim::WriteMemory(u64 address, const void* bytes, u32 count) {
  std::lock_guard<std::mutex> guard(mutex_);
  memory_.Write(address, static_cast<const u8*>(bytes), count);
}

void CameraSim::ReadMemory(u64 address, void* bytes, u32 count) const {
  std::lock_guard<std::mutex> guard(mutex_);
  memory_.Read(address, static_cast<u8*>(bytes), count);
}

// The caller must hold mutex_, as for every method whose name ends in Locked. With reversed
// register words, 0x12345678 is stored as 0x78563412, and WordLocked swaps it back, so the rest of
// the simulator works with plain values.
void CameraSim::SetWordLocked(u64 address, u32 value) {
  if (options_.reverseRegisterWords) value = __builtin_bswap32(value);
  memory_.Write(address, reinterpret_cast<const u8*>(&value), 4);
}

u32 CameraSim::WordLocked(u64 address) const {
  u32 value = 0;
  memory_.Read(address, reinterpret_cast<u8*>(&value), 4);
  return options_.reverseRegisterWords ? __builtin_bswap32(value) : value;
}

void CameraSim::SetWord(u64 address, u32 value) {
  std::lock_guard<std::mutex> guard(mutex_);
  SetWordLocked(address, value);
}

u32 CameraSim::Word(u64 address) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return WordLocked(address);
}

void CameraSim::SetDescriptors(const std::vector<ProtocolDescriptor>& descriptors) {
  std::lock_guard<std::mutex> guard(mutex_);
  SetWordLocked(kCameraDescriptorCountAddress, static_cast<u32>(descriptors.size()));
  u64 at = kCameraDescriptorTableAddress;
  // Cleared before the loop, so a list without a camera-driven descriptor turns that protocol off.
  cameraDriven_ = false;
  for (const ProtocolDescriptor& d : descriptors) {
    // A later camera-driven descriptor overrides an earlier one, as on the host.
    if (d.type == kProtocolTypeCameraDriven) {
      cameraDriven_ = true;
      // The parameter is the upper half of the register page's address: 1 gives 0x100000000.
      cameraDrivenPage_ = static_cast<u64>(d.parameter2) << 32;
    }
    SetWordLocked(at, d.type);
    SetWordLocked(at + 4, d.version);
    SetWordLocked(at + 8, d.parameter2);
    SetWordLocked(at + 12, d.parameter3);
    // Each descriptor takes four words, so the third one starts 32 bytes into the table.
    at += 16;
  }
}

// ---- Faults ------------------------------------------------------------------

void CameraSim::FailReadsAt(u64 address, u32 times) {
  std::lock_guard<std::mutex> guard(mutex_);
  readFaults_.push_back({address, times});
}

void CameraSim::FailWritesAt(u64 address, u32 times) {
  std::lock_guard<std::mutex> guard(mutex_);
  writeFaults_.push_back({address, times});
}

void CameraSim::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  readFaults_.clear();
  writeFaults_.clear();
}

void CameraSim::SetReadabilityJunkReads(u32 k) {
  std::lock_guard<std::mutex> guard(mutex_);
  readabilityJunkLeft_ = k;
}

u32 CameraSim::ReadabilityReads() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return readabilityReads_;
}

std::vector<u32> CameraSim::RebootWords() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return rebootWords_;
}

// Tells whether the half-open ranges [address, address + count) and [at, at + width) overlap.
// Eight bytes from 0x100 cover a word at 0x104, but not one at 0x108. A long block access can
// therefore touch several registers at once.
bool CameraSim::Covers(u64 address, u32 count, u64 at, u32 width) {
  return address < at + width && at < address + count;
}

// The first matching fault with failures left is used, and one access uses up only one. Spent
// faults stay in the list with a count of 0 and are passed over, so two faults on the same address
// act one after the other. A count of kAlways is not reduced.
bool CameraSim::TakeFault(std::vector<Fault>& faults, u64 address, u32 count) {
  for (Fault& fault : faults) {
    if (fault.times == 0 || !Covers(address, count, fault.address, 1)) continue;
    if (fault.times != kAlways) --fault.times;
    return true;
  }
  return false;
}

// ---- File protocol -------------------------------------------------------------

void CameraSim::AddFile(const std::string& path, const std::vector<u8>& bytes) {
  CameraSimFile file;
  file.bytes = bytes;
  AddFile(path, file);
}

void CameraSim::AddFile(const std::string& path, const CameraSimFile& file) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.AddFile(path, file);
}

void CameraSim::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.AddFolder(path);
}

void CameraSim::SetRawListing(const std::string& folder, const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.SetRawListing(folder, text);
}

bool CameraSim::HasFile(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.FindFile(path) != nullptr;
}

CameraSimFile CameraSim::File(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const CameraSimFile* file = files_.FindFile(path);
  // A copy is returned, because a pointer into files_ would outlive the lock; an unknown path
  // gives an empty file.
  return file != nullptr ? *file : CameraSimFile{};
}

void CameraSim::SetNameLookupBusyPolls(u32 k) {
  std::lock_guard<std::mutex> guard(mutex_);
  nameBusyPolls_ = k;
}

void CameraSim::SetCommandBusyPolls(u32 k) {
  std::lock_guard<std::mutex> guard(mutex_);
  commandBusyPolls_ = k;
}

void CameraSim::SetInputBusyReads(u32 k) {
  std::lock_guard<std::mutex> guard(mutex_);
  inputBusyReads_ = k;
}

void CameraSim::FailNextCommands(u32 code, u32 times) {
  std::lock_guard<std::mutex> guard(mutex_);
  failCommandCode_ = code;
  failCommandsLeft_ = times;
}

void CameraSim::SetWritesLoseTail(u32 bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  writesLoseTail_ = bytes;
}

void CameraSim::SetWholeFileMode(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  wholeFile_ = on;
}

void CameraSim::SetCopyCrcWrong(bool wrong) {
  std::lock_guard<std::mutex> guard(mutex_);
  copyCrcWrong_ = wrong;
}

std::vector<u8> CameraSim::AccessBuffer(u32 count) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<u8> bytes(count);
  memory_.Read(kFileAccessBufferAddress, bytes.data(), count);
  return bytes;
}

std::string CameraSim::CurrentName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return currentName_;
}

// Runs after each write that touches the name register. The result is worked out at once and kept
// in nameStatus_, while the status register shows busy for the set number of reads. For an unknown
// name, the size, attribute and time registers keep their earlier contents.
void CameraSim::LookUpNameLocked() {
  // The extra byte ends the string even when the name fills the whole register.
  char name[kFileNameRegisterBytes + 1] = {};
  memory_.Read(kFileNameRegister, reinterpret_cast<u8*>(name), kFileNameRegisterBytes);
  currentName_ = name;
  nameStatus_ = 0;  // neither busy nor done: no such file
  if (const CameraSimFile* file = files_.Find(currentName_)) {
    nameStatus_ = kFileStatusDone | file->capabilities | (wholeFile_ ? kFileStatusWholeFile : 0);
    SetWordLocked(kFileSizeRegister, static_cast<u32>(file->bytes.size()));
    SetWordLocked(kFileAttributesRegister, file->attributes);
    SetWordLocked(kFileTimeRegister, file->time);
  }
  nameBusyLeft_ = nameBusyPolls_;
  SetWordLocked(kFileStatusRegister, nameBusyLeft_ > 0 ? kFileStatusBusy : nameStatus_);
}

// Carries out the command completely and returns its final status. AfterWriteLocked puts the busy
// polls in front of that status, so the effect on memory and files comes before the host sees the
// command finish.
u32 CameraSim::RunCommandLocked(u32 command) {
  // An injected failure comes before any other check and leaves the files and the buffer
  // untouched.
  if (failCommandsLeft_ > 0) {
    --failCommandsLeft_;
    return failCommandCode_;
  }
  const u32 offset = WordLocked(kFileCommandOffsetRegister);
  const u32 length = WordLocked(kFileCommandLengthRegister);
  // Added in 64 bits, since offset and length come from the host and could wrap: 0xFFFFFFFF + 2
  // would become 1 and pass the size checks.
  const u64 end = static_cast<u64>(offset) + length;
  CameraSimFile* file = files_.Find(currentName_);
  if (file == nullptr) return kCommandFailed;
  const u64 size = file->bytes.size();
  switch (command) {
    case kFileCommandCopyToAccessBuffer:
      // A copy must lie wholly inside the file, and in whole-file mode it must be exactly the
      // file.
      if ((file->capabilities & kFileStatusReadable) == 0 || end > size || length > kAccessBufferCapacity ||
          (wholeFile_ && (offset != 0 || length != size)))
        return kCommandFailed;
      memory_.Write(kFileAccessBufferAddress, file->bytes.data() + offset, length);
      copiedLength_ = length;
      // The checksum is only worked out when the host reads its register; see BeforeReadLocked.
      crcPending_ = true;
      return kFileCommandStatusDone;
    case kFileCommandWriteFromAccessBuffer: {
      // Writing past the end needs the growable capability: 20 bytes at offset 90 of a 100-byte
      // file end at 110.
      if ((file->capabilities & kFileStatusWritable) == 0 || length > kAccessBufferCapacity ||
          (wholeFile_ && offset != 0) || (end > size && (file->capabilities & kFileStatusGrowable) == 0))
        return kCommandFailed;
      // The host has to store the checksum of the access buffer before it gives the command. Only
      // the low 16 bits of the register count.
      if (memory_.Crc16(kFileAccessBufferAddress, length) != (WordLocked(kFileCrcRegister) & 0xFFFF))
        return kCommandFailed;
      // A whole-file write replaces the file; any other lays the bytes over it.
      if (wholeFile_ || end > size) file->bytes.resize(wholeFile_ ? length : end);
      // The resize above has made room for the whole range, so this copy stays inside the vector.
      memory_.Read(kFileAccessBufferAddress, file->bytes.data() + offset, length);
      // The loss is capped at the length written, so the cut does not reach below the offset. With
      // an end of 110 and a tail of 4, the file ends at 106, yet the command still reports
      // success.
      if (writesLoseTail_ > 0) file->bytes.resize(end - (writesLoseTail_ < length ? writesLoseTail_ : length));
      SetWordLocked(kFileSizeRegister, static_cast<u32>(file->bytes.size()));
      return kFileCommandStatusDone;
    }
    case kFileCommandDelete:
      if ((file->capabilities & kFileStatusDeletable) == 0) return kCommandFailed;
      // The current name stays set, so a further command finds no file and fails.
      files_.Remove(currentName_);
      return kFileCommandStatusDone;
    default:
      return kCommandFailed;
  }
}

// ---- Camera-driven transfer ------------------------------------------------------

void CameraSim::SetCameraDrivenStatus(u32 status) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenStatus_ = status;
  // Busy reads left from a transfer would otherwise hide the new status.
  cameraDrivenBusyLeft_ = 0;
}

void CameraSim::SetCameraDrivenBadAddress(bool bad) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenBadAddress_ = bad;
}

void CameraSim::SetCameraDrivenBusyReads(u32 k) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenBusyReads_ = k;
}

void CameraSim::SetCameraDrivenEndStatus(u32 status) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenEndStatus_ = status;
}

void CameraSim::SetCameraDrivenStopAfter(u32 bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenStopAfter_ = bytes;
}

void CameraSim::SetCameraDrivenRepeats(bool repeats) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraDrivenRepeats_ = repeats;
}

u64 CameraSim::CameraDrivenPackets() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return cameraDrivenPackets_;
}

std::vector<CameraSim::HostPacket> CameraSim::TakeHostPackets() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<HostPacket> packets;
  // Swapping empties the member, so each packet is handed out once.
  packets.swap(hostPackets_);
  return packets;
}

bool CameraSim::IsCameraDrivenBlockCurrent(u64 block) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Packets carry the number of the block they belong to. Starting or stopping a transfer raises
  // the number, which marks packets already taken as out of date.
  return block == cameraDrivenBlock_;
}

// Builds all packets of a transfer at once from the register page; TakeHostPackets fetches them
// later.
void CameraSim::StartCameraDrivenLocked() {
  const u64 page = cameraDrivenPage_;
  const u64 from = CameraAddress(WordLocked(page + kCameraDrivenAddressInCameraHiOffset),
                                 WordLocked(page + kCameraDrivenAddressInCameraLoOffset));
  // Only the low 16 bits of the upper word are used, which gives a 48-bit host address.
  const u64 to = CameraAddress(WordLocked(page + kCameraDrivenAddressInHostHiOffset) & 0xFFFF,
                               WordLocked(page + kCameraDrivenAddressInHostLoOffset));
  const u32 count = WordLocked(page + kCameraDrivenTransferSizeOffset);
  const u32 packetSize = WordLocked(page + kCameraDrivenPacketSizeOffset);
  // The stop limit shortens what is sent, while the transcript entry below keeps the size the host
  // asked for.
  const u32 sent = count < cameraDrivenStopAfter_ ? count : cameraDrivenStopAfter_;
  // The block's bytes as a block read over the bus would bring them.
  std::vector<u8> block(sent);
  memory_.ReadReversingQuadlets(from, block.data(), sent);
  RecordLocked(from, count, CameraSimAccess::kRead, CameraSimAccess::kCameraDriven, true);
  // Packets of an earlier block that were not collected are dropped.
  hostPackets_.clear();
  const u64 number = ++cameraDrivenBlock_;
  // A packet size of 0 sends everything in one packet. If nothing is sent either, the step is 0,
  // but the loop does not run.
  const u32 size = packetSize == 0 ? sent : packetSize;
  // 1000 bytes in packets of 512 give one packet of 512 and one of 488.
  for (u32 at = 0; at < sent; at += size) {
    const u32 length = sent - at < size ? sent - at : size;
    // With repeats on, each packet after the first is preceded by a second copy of the one before
    // it. In the example above, the offsets are 0, 0, 512. The repeated packet is always a full
    // one, since only the last can be short.
    if (cameraDrivenRepeats_ && at != 0) {
      const u32 previous = at - size;
      hostPackets_.push_back({to + previous, std::vector<u8>(block.begin() + previous, block.begin() + at), number});
    }
    hostPackets_.push_back({to + at, std::vector<u8>(block.begin() + at, block.begin() + at + length), number});
  }
  cameraDrivenPackets_ += hostPackets_.size();
  // The end status is set at once, but the host first reads busy for the set number of polls.
  cameraDrivenStatus_ = cameraDrivenEndStatus_;
  cameraDrivenBusyLeft_ = cameraDrivenBusyReads_;
}

// ---- Debug console -------------------------------------------------------------

void CameraSim::SetConsoleText(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The first byte holds the length and the text follows it. Zeroing the window keeps the tail of
  // a longer earlier text from showing.
  u8 window[kConsoleWindowBytes] = {};
  const size_t count = text.size() < kConsoleWindowBytes - 1 ? text.size() : kConsoleWindowBytes - 1;
  window[0] = static_cast<u8>(count);
  std::memcpy(window + 1, text.data(), count);
  // Written straight to memory, past AfterWriteLocked, so the camera's own output is not taken for
  // console input.
  memory_.Write(kConsoleWindowAddress, window, kConsoleWindowBytes);
}

std::string CameraSim::ConsoleInput() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return consoleInput_;
}

void CameraSim::SetConsoleStuckOff(bool stuck) {
  std::lock_guard<std::mutex> guard(mutex_);
  consoleStuckOff_ = stuck;
}

void CameraSim::SetConsoleStuckOn(bool stuck) {
  std::lock_guard<std::mutex> guard(mutex_);
  consoleStuckOn_ = stuck;
}

// ---- Transcript ----------------------------------------------------------------

void CameraSim::SetTranscript(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  transcriptOn_ = on;
}

std::vector<CameraSimAccess> CameraSim::Transcript() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return transcript_;
}

void CameraSim::ClearTranscript() {
  std::lock_guard<std::mutex> guard(mutex_);
  transcript_.clear();
}

u64 CameraSim::HostAccesses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return hostAccesses_;
}

void CameraSim::RecordLocked(u64 address, u32 count, CameraSimAccess::Direction direction,
                             CameraSimAccess::Path path, bool ok) {
  if (!transcriptOn_) return;
  // The value is the word at the address at the time of recording, whatever the length of the
  // access. A write is recorded after its effects, and a failed one shows what memory still holds.
  transcript_.push_back({address, count == 4 ? 32u : 8u, direction, WordLocked(address), count, path, ok});
}

// ---- Host side -----------------------------------------------------------------

bool CameraSim::BeforeReadLocked(u64 address, u32 count) {
  // Unlike the busy states below, this one shows as failed reads, not as a status value.
  if (Covers(address, count, kFileTransferSizeRegister) && inputBusyLeft_ > 0) {
    --inputBusyLeft_;
    return false;
  }
  if (Covers(address, count, kFileStatusRegister)) {
    // With two busy polls, the first two reads show busy and the third shows the real status.
    if (nameBusyLeft_ > 0) {
      --nameBusyLeft_;
      SetWordLocked(kFileStatusRegister, kFileStatusBusy);
    } else {
      SetWordLocked(kFileStatusRegister, nameStatus_);
    }
  }
  if (Covers(address, count, kFileCommandStatusRegister)) {
    if (commandBusyLeft_ > 0) {
      --commandBusyLeft_;
      SetWordLocked(kFileCommandStatusRegister, kFileCommandStatusBusy);
    } else {
      // A finished command shows its result once; then the camera is idle.
      SetWordLocked(kFileCommandStatusRegister, commandStatus_);
      commandStatus_ = kFileCommandStatusIdle;
    }
  }
  if (cameraDriven_ && Covers(address, count, cameraDrivenPage_ + kCameraDrivenStatusOffset)) {
    // This status stays after it has been read, while a command's result gives way to idle.
    if (cameraDrivenBusyLeft_ > 0) {
      --cameraDrivenBusyLeft_;
      SetWordLocked(cameraDrivenPage_ + kCameraDrivenStatusOffset, CDT_STATUS_BUSY);
    } else {
      SetWordLocked(cameraDrivenPage_ + kCameraDrivenStatusOffset, cameraDrivenStatus_);
    }
  }
  // Done once for each copy. A checksum the host writes cancels it, so the host's value is not
  // overwritten when it is read back.
  if (Covers(address, count, kFileCrcRegister) && crcPending_) {
    crcPending_ = false;
    const u32 crc = memory_.Crc16(kFileAccessBufferAddress, copiedLength_);
    // Flipping all 16 bits gives a value that is sure to differ from the right one.
    SetWordLocked(kFileCrcRegister, copyCrcWrong_ ? crc ^ 0xFFFFu : crc);
  }
  return true;
}

// Changes only the bytes handed to the host; memory keeps the right text for when the junk reads
// run out.
void CameraSim::AfterReadLocked(u64 address, u32 count, u8* bytes) {
  if (!Covers(address, count, kCameraReadabilityAddress)) return;
  ++readabilityReads_;
  if (readabilityJunkLeft_ == 0) return;
  --readabilityJunkLeft_;
  for (u32 i = 0; i < 4; ++i) {
    // Checked byte by byte, since the read may cover only part of the text or start before it.
    const u64 at = kCameraReadabilityAddress + i;
    if (at >= address && at < address + count) bytes[at - address] = kJunk[i];
  }
}

// Gives a write its meaning after the bytes are in memory. One block write may touch several
// registers, so the checks are independent and run in the order given here.
void CameraSim::AfterWriteLocked(u64 address, u32 count) {
  if (Covers(address, count, kFileNameRegister, kFileNameRegisterBytes)) LookUpNameLocked();
  if (Covers(address, count, kFileAttributesRegister)) {
    // Attributes go to the file named last; without such a file, only the register changes.
    if (CameraSimFile* file = files_.Find(currentName_)) file->attributes = WordLocked(kFileAttributesRegister);
  }
  if (Covers(address, count, kFileCrcRegister)) crcPending_ = false;
  if (Covers(address, count, kFileCommandRegister)) {
    // Writing the command register starts the command, so offset, length, name and checksum have
    // to be in place by then.
    commandStatus_ = RunCommandLocked(WordLocked(kFileCommandRegister));
    commandBusyLeft_ = commandBusyPolls_;
    inputBusyLeft_ = inputBusyReads_;
    SetWordLocked(kFileCommandStatusRegister, commandBusyLeft_ > 0 ? kFileCommandStatusBusy : commandStatus_);
  }
  if (cameraDriven_) {
    const u64 page = cameraDrivenPage_;
    if (cameraDrivenBadAddress_ && (Covers(address, count, page + kCameraDrivenAddressInCameraHiOffset) ||
                                    Covers(address, count, page + kCameraDrivenAddressInCameraLoOffset))) {
      // The refusal shows as soon as either half of the camera address is written, without waiting
      // for a start.
      cameraDrivenStatus_ = CDT_STATUS_BAD_DEV_ADDR;
      cameraDrivenBusyLeft_ = 0;
    }
    if (Covers(address, count, page + kCameraDrivenCommandOffset)) {
      const u32 command = WordLocked(page + kCameraDrivenCommandOffset);
      if (command == CDT_COMMAND_START) {
        StartCameraDrivenLocked();
      } else if (command == CDT_COMMAND_STOP) {
        cameraDrivenStatus_ = CDT_STATUS_DONE;
        cameraDrivenBusyLeft_ = 0;
        // Stopping discards the packets not yet collected, and the new block number rules out
        // those already taken.
        hostPackets_.clear();
        ++cameraDrivenBlock_;
      }
    }
  }
  if (Covers(address, count, kCameraRebootRegisterAddress)) rebootWords_.push_back(WordLocked(kCameraRebootRegisterAddress));
  // The host's write succeeds, but reading the register back shows the console still off.
  if (Covers(address, count, kConsoleEnableRegister) && consoleStuckOff_) SetWordLocked(kConsoleEnableRegister, 0);
  // The width of 1 makes the length byte the trigger. Text written behind it is taken in only when
  // that byte is written, so the host must write it last or together with the text.
  if (Covers(address, count, kConsoleWindowAddress, 1)) {
    u8 window[kConsoleWindowBytes];
    memory_.Read(kConsoleWindowAddress, window, kConsoleWindowBytes);
    // The length comes from the host and is limited to the text part of the window, so the append
    // does not read past the array.
    const u32 length = window[0] < kConsoleWindowBytes ? window[0] : kConsoleWindowBytes - 1;
    consoleInput_.append(reinterpret_cast<const char*>(window + 1), length);
  }
}

// The whole access runs under one lock, so register updates, data and transcript entry belong
// together.
bool CameraSim::HostRead(u64 address, u8* bytes, u32 count, WireOrder order, CameraSimAccess::Path path) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++hostAccesses_;
  // The fault is checked first, so a read that fails this way does not use up a busy poll or a
  // command's result.
  bool ok = !TakeFault(readFaults_, address, count) && BeforeReadLocked(address, count);
  if (ok) {
    if (order == WireOrder::kMemory)
      memory_.Read(address, bytes, count);
    else
      memory_.ReadReversingQuadlets(address, bytes, count);
    AfterReadLocked(address, count, bytes);
  }
  RecordLocked(address, count, CameraSimAccess::kRead, path, ok);
  return ok;
}

bool CameraSim::HostWrite(u64 address, const u8* bytes, u32 count, WireOrder order, CameraSimAccess::Path path) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++hostAccesses_;
  const bool ok = !TakeFault(writeFaults_, address, count);
  if (ok) {
    // Taken before the write, so that a stuck console can get its old setting back.
    const u32 enable = WordLocked(kConsoleEnableRegister);
    if (order == WireOrder::kMemory)
      memory_.Write(address, bytes, count);
    else
      memory_.WriteReversingQuadlets(address, bytes, count);
    // Restored before AfterWriteLocked, which then works with the value that really holds.
    if (consoleStuckOn_ && Covers(address, count, kConsoleEnableRegister)) SetWordLocked(kConsoleEnableRegister, enable);
    AfterWriteLocked(address, count);
  }
  // Failed writes are recorded too, marked as not ok.
  RecordLocked(address, count, CameraSimAccess::kWrite, path, ok);
  return ok;
}

}  // namespace lvtest
