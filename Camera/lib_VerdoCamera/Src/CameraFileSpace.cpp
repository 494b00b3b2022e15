// The camera's file protocol: names, file registers, the command block, the
// access buffer and the debug console, over the camera linkage.
#include "CameraFileSpace.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "CRC16.h"
#include "CameraRegisterMap.h"

// Runs file operations on a camera through registers. A file operation writes the name, waits
// until the camera has settled on it and reads the file's status. A read or write then sets a
// transfer size, moves data through the access buffer around a command, and puts the transfer size
// back to zero. The public file operations hold TheFileSpaceLock around the Locked helpers,
// because the registers and this one transfer buffer are shared. The step functions take no such
// lock themselves, so a caller that uses them directly must hold it for the whole sequence. The
// debug console has its own registers and works without that lock.
u8 TheTransferBufferCFS[kTransferBufferBytesCFS];
const u32 TheSizeOfTheTransferBufferCFS = kTransferBufferBytesCFS;
LLock TheFileSpaceLock{};
// Set once the lock record has been made, with release order, so a thread that sees 1 with an
// acquire load also sees the finished lock.
std::atomic<u32> IsCameraFileSpaceInitialized{0};

namespace {
std::once_flag TheFileSpaceLockOnce;

// Waits of the protocol, in milliseconds: the step between two polls and the
// whole budget (budget / step polls at most).
constexpr u32 kFireWireStep = 10;
constexpr u32 kFireWireInputWait = 300;   // 30 reads
constexpr u32 kFireWireNameWait = 500;    // 50 reads
constexpr u32 kUSBCommandStep = 400;
constexpr u32 kUSBInputWait = 4000;       // 10 reads
constexpr u32 kUSBNameStep = 100;
constexpr u32 kUSBNameWait = 4000;        // 40 reads
constexpr u32 kUSBCopyWait = 8000;        // 20 reads
constexpr u32 kUSBWriteWait = 4000;       // 10 reads
constexpr u32 kUSBDeleteWait = 4000;      // 10 reads
constexpr u32 kUSBReadBackDelay = 500;

// One byte of the window holds the count, so a chunk can be one byte shorter than the window.
constexpr u32 kLargestConsoleChunk = kConsoleWindowBytes - 1;

bool IsUSBKind(const CameraControlBlock* block) { return block->protocol == kCameraProtocolUSB; }

// Names and access-buffer data cross FireWire and USB with every quadlet
// reversed; mounted files keep them as they are.
bool ReversesData(const CameraControlBlock* block) {
  return block->protocol == kCameraProtocol1394 || block->protocol == kCameraProtocolUSB;
}

// Copies data between the host and the wire's order.
void CopyData(const void* from, void* to, u32 count, bool reverse) {
  // Reversing turns bytes 1 2 3 4 5 6 7 8 into 4 3 2 1 8 7 6 5. The count should be whole
  // quadlets, which holds for the callers here as long as the transfer buffer's size is a multiple
  // of four.
  if (reverse)
    EndianSwapBuffer2(from, to, count);
  else
    std::memcpy(to, from, count);
}

// The data quadlet at `address` in the host's order (a plain byte read).
bool ReadDataQuadlet(CameraControlBlock* block, u64 address, u8* quadlet, bool reverse) {
  if (ReadBytesFromCamera(block, CameraAddressLow(address), CameraAddressHigh(address), quadlet, 4, 0) != 1)
    return false;
  // The swap comes after the read, so a caller can take or replace leading bytes of the quadlet in
  // file order.
  if (reverse) EndianSwapBuffer(quadlet, 4);
  return true;
}

// Registers go through the integer transfers, which set the byte order by the block's
// configuration record. Names and file data go through the byte transfers and are reversed in this
// code instead.
s32 ReadRegister(CameraControlBlock* block, u64 address, u32* value) {
  return ReadIntegerFromCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

s32 WriteRegister(CameraControlBlock* block, u64 address, u32 value) {
  return WriteIntegerToCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

// The transfer size of `length` bytes: raised to whole quadlets, false when
// that no longer fits the register.
bool TransferSize(u32 length, u32* size) {
  // The sum is made in 64 bits so that it can't wrap: 5 becomes 8, 0xFFFFFFFC stays as it is, and
  // 0xFFFFFFFD becomes 0x100000000, which the next line refuses.
  const u64 rounded = (static_cast<u64>(length) + 3) & ~u64{3};
  if (rounded > 0xFFFFFFFFu) return false;
  *size = static_cast<u32>(rounded);
  return true;
}

s32 ReleaseTransferSize(CameraControlBlock* block) { return WriteRegister(block, kFileTransferSizeRegister, 0); }

// The two kinds show readiness differently: a USB camera must report an idle or done command
// status, while for the others a transfer-size register that can be read at all is enough.
s32 WaitUntilCameraTakesInput(CameraControlBlock* block) {
  u32 value = 0;
  return IsUSBKind(block) ? CheckNameSetStatusFromCameraUSB(block, &value, kUSBInputWait)
                          : WaitTilCameraCanRecieveInputCFS(block, kFireWireInputWait);
}

// After a command: USB polls the command status for `usbWait` ms; the others
// wait until the transfer-size register reads again and then, unless
// `readStatus` is false, read the command status once.
s32 WaitForCommand(CameraControlBlock* block, u32 usbWait, bool readStatus) {
  u32 value = 0;
  // On USB this poll also judges the result, so `readStatus` has no effect there.
  if (IsUSBKind(block)) return GetFileReadStatusFromCameraUSB(block, &value, usbWait);
  if (WaitTilCameraCanRecieveInputCFS(block, kFireWireInputWait) != 1) return 0;
  if (!readStatus) return 1;
  // Only "done" is success: any other final value is a refused command.
  return ReadRegister(block, kFileCommandStatusRegister, &value) == 1 && value == kFileCommandStatusDone ? 1 : 0;
}

// The name's status, size and attributes (the first step of every file
// operation).
bool DescribeFile(CameraControlBlock* block, const char* name, u32* status, u32* size, u32* attributes) {
  // The order matters: the name must have settled before size and attributes are read, because
  // those registers describe the file named last. The chain stops at the first failure.
  return SetFileNameInCameraCFS(block, name, status) == 1 && ReadRegister(block, kFileSizeRegister, size) == 1 &&
         ReadRegister(block, kFileAttributesRegister, attributes) == 1;
}

// True when the camera's CRC register holds the CRC16 of the `count` bytes.
bool IsCopyCrcMatching(CameraControlBlock* block, const u8* bytes, u32 count) {
  u32 crc = 0;
  return ReadRegister(block, kFileCrcRegister, &crc) == 1 && crc == CRC16(bytes, count);
}

// Reads the command status every 400 ms, at most milliseconds / 400 times,
// until `settles` accepts a value: 1 with that value, else 0.
template <class Settles>
s32 PollCommandStatusUSB(CameraControlBlock* block, u32* value, u32 milliseconds, Settles settles) {
  if (block == nullptr) return 0;
  // The division gives the number of reads: 4000 ms makes 10 reads with 9 sleeps between them, and
  // a budget under 400 ms makes none and returns 0.
  const u32 tries = milliseconds / kUSBCommandStep;
  for (u32 i = 0; i < tries; ++i) {
    u32 read = 0;
    // A read that fails uses up a try like an unsettled value does, so a short interruption
    // doesn't end the wait.
    if (ReadRegister(block, kFileCommandStatusRegister, &read) == 1 && settles(read)) {
      if (value != nullptr) *value = read;
      return 1;
    }
    // There is no sleep after the last read, since nothing would look at the register again.
    if (i + 1 < tries) SleepDelayCL(kUSBCommandStep);
  }
  return 0;
}

// Holds the file-space lock for a scope, so that the early returns in the operations give it back
// too. Copying is disabled because a second holder would unlock a second time.
class FileSpaceHolder {
 public:
  FileSpaceHolder() { LockCameraFileSpace(); }
  ~FileSpaceHolder() { UnlockCameraFileSpace(); }
  FileSpaceHolder(const FileSpaceHolder&) = delete;
  FileSpaceHolder& operator=(const FileSpaceHolder&) = delete;
};

// Reads one range with the file-space lock held. `got` is written on success alone, which is why
// the public caller clears it first.
s32 ReadFileLocked(CameraControlBlock* block, const char* name, u32 offset, u8* buffer, u32 count, u32* got) {
  u32 status = 0, size = 0, attributes = 0;
  if (!DescribeFile(block, name, &status, &size, &attributes)) return 0;
  if ((status & kFileStatusReadable) == 0 || offset >= size) return 0;
  // The range is cut at the end of the file: with a size of 1000, offset 900 and count 200, 100
  // bytes are read. The check above keeps `size - offset` from going below zero.
  if (count > size - offset) count = size - offset;
  if (count == 0) return 0;
  // A whole-file camera copies the whole file; the range is then read out of
  // the access buffer.
  const bool wholeFile = (status & kFileStatusWholeFile) != 0;
  // No release is needed when this fails, since the copy step puts the transfer size back itself.
  // After a success the register stays set, and that release falls to this function.
  if (CopyBytesFromFileToAccessBufferCFS(block, wholeFile ? 0 : offset, wholeFile ? size : count) != 1) return 0;
  bool ok = ReadBytesFromAccessBufferToHostCFS(block, wholeFile ? offset : 0, buffer, count) == 1;
  if (ok && IsReadCRCSupportedInCamera(block) == 1) ok = IsCopyCrcMatching(block, buffer, count);
  // Released before `ok` is looked at, so a failed read or a CRC mismatch also leaves the transfer
  // size at zero. A release that fails makes the whole read fail.
  const bool released = ReleaseTransferSize(block) == 1;
  if (!ok || !released) return 0;
  if (got != nullptr) *got = count;
  return 1;
}

// One piece of a write (all of it, or 512 bytes on USB).
s32 WritePieceLocked(CameraControlBlock* block, const char* name, u32 offset, const u8* data, u32 piece) {
  u32 status = 0, size = 0, attributes = 0;
  if (!DescribeFile(block, name, &status, &size, &attributes)) return 0;
  if ((status & kFileStatusWritable) == 0) return 0;
  // An empty write ends here: it checks that the file can be named and is writable, and sends no
  // command.
  if (piece == 0) return 1;
  const u64 end = static_cast<u64>(offset) + piece;  // the caller kept it within 32 bits
  if (end > size && (status & kFileStatusGrowable) == 0) return 0;
  // For a file of 1000 bytes, offset 900 and a piece of 200, the end and the new size are 1100. A
  // whole-file camera is then sent 1100 bytes from 0, any other camera 200 bytes from 900. A piece
  // that ends inside the file leaves the size as it was.
  const u32 newSize = end > size ? static_cast<u32>(end) : size;
  const bool wholeFile = (status & kFileStatusWholeFile) != 0;
  const u32 start = wholeFile ? 0 : offset;
  const u32 length = wholeFile ? newSize : piece;
  u32 transferSize = 0;
  if (!TransferSize(length, &transferSize)) return 0;

  // A whole-file camera takes the whole new file: unless the piece replaces
  // the file exactly, read the file and lay the piece over it. This runs
  // before the write's transfer size is set, since the copy sets its own.
  const u8* send = data;
  std::unique_ptr<u8[]> merged;
  if (wholeFile && !(offset == 0 && piece == size)) {
    // Bounds the host memory that a merge may take. An exact replacement needs no merge buffer and
    // isn't held to this limit.
    if (newSize > kLargestWholeFileWriteBytes) return 0;
    merged.reset(new (std::nothrow) u8[newSize]);
    if (merged == nullptr) return 0;
    // The zeros fill the gap when a write starts past the old end: with a size of 100 and an
    // offset of 150, bytes 100 to 149 go out as zero.
    std::memset(merged.get(), 0, newSize);
    // An empty file has nothing to read.
    if (size > 0) {
      if (CopyBytesFromFileToAccessBufferCFS(block, 0, size) != 1) return 0;
      bool ok = ReadBytesFromAccessBufferToHostCFS(block, 0, merged.get(), size) == 1;
      if (ok && IsReadCRCSupportedInCamera(block) == 1) ok = IsCopyCrcMatching(block, merged.get(), size);
      if (!ok) {
        // The copy succeeded and left its transfer size set, so this early way out must clear it.
        // On the normal path the write's own size replaces it below.
        ReleaseTransferSize(block);
        return 0;
      }
    }
    std::memcpy(merged.get() + offset, data, piece);
    send = merged.get();
  }

  if (WriteRegister(block, kFileTransferSizeRegister, transferSize) != 1) return 0;
  // The data must lie in the access buffer before the command that stores it is sent, and the CRC
  // covers exactly the `length` bytes sent, merged bytes included. A failing step skips the rest
  // of the chain, but the release after it still runs.
  const bool ok = WriteBytesFromHostToAccessBufferCFS(block, 0, send, length) == 1 &&
                  SendCommandToCameraCFS(block, kFileCommandWriteFromAccessBuffer, start, length,
                                         CRC16(send, length), 0) == 1 &&
                  WaitForCommand(block, kUSBWriteWait, true) == 1;
  const bool released = ReleaseTransferSize(block) == 1;
  return ok && released ? 1 : 0;
}

s32 DeleteFileLocked(CameraControlBlock* block, const char* name) {
  u32 status = 0, size = 0, attributes = 0;
  if (!DescribeFile(block, name, &status, &size, &attributes)) return 0;
  if ((status & kFileStatusDeletable) == 0) return 0;
  // A delete carries the file's size in the length register, which is why the file is described
  // first even though nothing is transferred.
  if (SendCommandToCameraCFS(block, kFileCommandDelete, 0, 0, 0, size) != 1) return 0;
  // With `false`, a camera that isn't USB counts as done once its transfer-size register reads
  // again; the command status isn't looked at. A USB camera must still report done.
  return WaitForCommand(block, kUSBDeleteWait, false);
}

s32 SetFlagsLocked(CameraControlBlock* block, const char* name, u32 flags) {
  u32 status = 0, attributes = 0;
  if (SetFileNameInCameraCFS(block, name, &status) != 1 ||
      ReadRegister(block, kFileAttributesRegister, &attributes) != 1)
    return 0;
  constexpr u32 kFlagBits = kFileAttributeReadOnly | kFileAttributeNotTransferred;
  // Just the two flag bits come from the caller. The attribute bits read from the camera are
  // written back unchanged, and other bits in `flags` are dropped.
  attributes = (attributes & ~kFlagBits) | (flags & kFlagBits);
  return WriteRegister(block, kFileAttributesRegister, attributes);
}

s32 GetFileInfoLocked(CameraControlBlock* block, const char* name, u32* size, u32* time, u32* attributes,
                      u32* status) {
  u32 value = 0;
  if (SetFileNameInCameraCFS(block, name, &value) != 1) return 0;
  if (status != nullptr) *status = value;
  // A null output skips its register read. The outputs are filled in this order, so a failure part
  // way leaves the earlier ones already written.
  const std::pair<u64, u32*> reads[] = {
      {kFileSizeRegister, size}, {kFileTimeRegister, time}, {kFileAttributesRegister, attributes}};
  for (const auto& [address, into] : reads) {
    if (into != nullptr && ReadRegister(block, address, into) != 1) return 0;
  }
  return 1;
}

// Runs `operation` on the default camera and gives it back; 0 when none
// opens.
template <class Operation>
s32 OnAnyCamera(Operation operation) {
  CameraControlBlock* block = OpenCameraWithDefault(nullptr);
  if (block == nullptr) return 0;
  const s32 result = operation(block);
  // Closing lowers the block's open count and leaves the device open, so the next operation on
  // this camera finds it open and probes it.
  CloseCamera(block);
  return result;
}
}  // namespace

// ---- File operations ---------------------------------------------------------

s32 ReadBytesFromFileCFS(CameraControlBlock* block, const char* name, u32 offset, void* buffer, u32 count,
                         u32* got) {
  // Cleared before the argument checks, so that a refused call reports zero bytes as well.
  if (got != nullptr) *got = 0;
  if (block == nullptr || buffer == nullptr) return 0;
  FileSpaceHolder hold;
  return ReadFileLocked(block, name, offset, static_cast<u8*>(buffer), count, got);
}

// Writes in one piece, or on USB in pieces that are each stored and read back before the next one
// goes out: 1300 bytes go as 512, 512 and 276. A failure part way returns 0 and leaves the earlier
// pieces in the file.
s32 WriteBytesToFileCFS(CameraControlBlock* block, const char* name, u32 offset, const void* data, u32 count) {
  if (block == nullptr || data == nullptr) return 0;
  // The end must fit in 32 bits, which the piece writer relies on: offset 0xFFFFFF00 with 0x100
  // bytes ends at 0x100000000 and is refused.
  if (static_cast<u64>(offset) + count > 0xFFFFFFFFu) return 0;
  const bool usb = IsUSBKind(block);
  const auto* bytes = static_cast<const u8*>(data);
  for (;;) {
    const u32 piece = usb && count > kUSBWritePieceBytes ? kUSBWritePieceBytes : count;
    s32 written = 0;
    {
      FileSpaceHolder hold;
      written = WritePieceLocked(block, name, offset, bytes, piece);
    }
    if (written != 1) return 0;
    // Other kinds sent everything in one piece and are finished. An empty write ends here too,
    // because there is nothing to read back.
    if (!usb || piece == 0) return 1;
    // A USB camera gets time to store the piece, which is then read back
    // (outside the lock, so other operations may come between the pieces).
    // A read-back shorter than the piece means the camera did not keep it.
    SleepDelayCL(kUSBReadBackDelay);
    u8 readBack[kUSBWritePieceBytes];
    u32 got = 0;
    // A read is cut at the file's size, so `got` falls short when the camera's file ends before
    // the piece does.
    if (ReadBytesFromFileCFS(block, name, offset, readBack, piece, &got) != 1 || got != piece) return 0;
    offset += piece;
    bytes += piece;
    count -= piece;
    if (count == 0) return 1;
  }
}

s32 DeleteFileCFS(CameraControlBlock* block, const char* name) {
  if (block == nullptr) return 0;
  FileSpaceHolder hold;
  return DeleteFileLocked(block, name);
}

s32 SetFileAttributeFlagsCFS(CameraControlBlock* block, const char* name, u32 flags) {
  if (block == nullptr) return 0;
  FileSpaceHolder hold;
  return SetFlagsLocked(block, name, flags);
}

s32 GetFileInfoCFS(CameraControlBlock* block, const char* name, u32* size, u32* time, u32* attributes,
                   u32* status) {
  if (block == nullptr) return 0;
  FileSpaceHolder hold;
  return GetFileInfoLocked(block, name, size, time, attributes, status);
}

s32 ReadBytesFromFileOnAnyCamera(const char* name, u32 offset, void* buffer, u32 count, u32* got) {
  if (got != nullptr) *got = 0;
  return OnAnyCamera([&](CameraControlBlock* block) {
    return ReadBytesFromFileCFS(block, name, offset, buffer, count, got);
  });
}

s32 WriteBytesToFileOnAnyCamera(const char* name, u32 offset, const void* data, u32 count) {
  return OnAnyCamera(
      [&](CameraControlBlock* block) { return WriteBytesToFileCFS(block, name, offset, data, count); });
}

s32 DeleteFileOnAnyCamera(const char* name) {
  return OnAnyCamera([&](CameraControlBlock* block) { return DeleteFileCFS(block, name); });
}

s32 GetFileInfoOnAnyCamera(const char* name, u32* size, u32* time, u32* attributes, u32* status) {
  return OnAnyCamera([&](CameraControlBlock* block) {
    return GetFileInfoCFS(block, name, size, time, attributes, status);
  });
}

// ---- Steps ---------------------------------------------------------------------

s32 SetFileNameInCameraCFS(CameraControlBlock* block, const char* name, u32* status) {
  if (block == nullptr || name == nullptr) return 0;
  // The name, its zero and zeros up to a whole quadlet must fit the register;
  // a longer name is refused before anything reaches the camera.
  const size_t length = strnlen(name, kFileNameRegisterBytes);
  if (length > kLongestCameraFileName) return 0;
  // Adding 4 before rounding down leaves room for at least one zero: a length of 3 sends 4 bytes,
  // while lengths of 4 and 5 send 8.
  const u32 count = static_cast<u32>(length + 4) & ~3u;
  // The camera must be ready before the name register is overwritten, since a command may still be
  // running on the earlier name.
  if (WaitUntilCameraTakesInput(block) != 1) return 0;
  u8 bytes[kFileNameRegisterBytes] = {};
  std::memcpy(bytes, name, length);
  // The padded count is a multiple of four, so the swap covers whole quadlets, the closing zero
  // included.
  if (ReversesData(block)) EndianSwapBuffer(bytes, count);
  if (WriteBytesToCamera(block, CameraAddressLow(kFileNameRegister), CameraAddressHigh(kFileNameRegister), bytes,
                         count, 0) != 1)
    return 0;
  u32 value = 0;
  if (WaitTilCameraHasSetFileNameCFS(block, IsUSBKind(block) ? kUSBNameWait : kFireWireNameWait, &value) != 1)
    return 0;
  if (status != nullptr) *status = value;
  return 1;
}

// Has the camera copy part of the named file into its access buffer. After success the transfer
// size stays set, and the caller must release it once the data has been read; on failure after
// setting it, it's released here.
s32 CopyBytesFromFileToAccessBufferCFS(CameraControlBlock* block, u32 offset, u32 length) {
  if (block == nullptr) return 0;
  u32 transferSize = 0;
  if (!TransferSize(length, &transferSize) || WriteRegister(block, kFileTransferSizeRegister, transferSize) != 1)
    return 0;
  if (SendCommandToCameraCFS(block, kFileCommandCopyToAccessBuffer, offset, length, 0, 0) == 1 &&
      WaitForCommand(block, kUSBCopyWait, true) == 1)
    return 1;
  ReleaseTransferSize(block);
  return 0;
}

// Reads whole quadlets in pieces through the shared transfer buffer and takes the last 1 to 3
// bytes from one more quadlet. A count of 10 gives 8 bytes plus a tail of 2. A count of zero is
// refused, and a failure part way leaves the earlier pieces in `buffer`.
s32 ReadBytesFromAccessBufferToHostCFS(CameraControlBlock* block, u32 offset, void* buffer, u32 count) {
  if (block == nullptr || buffer == nullptr || count == 0) return 0;
  auto* out = static_cast<u8*>(buffer);
  const bool reverse = ReversesData(block);
  u64 address = kFileAccessBufferAddress + offset;  // a carry goes into the high word
  const u32 whole = count & ~3u;
  for (u32 done = 0; done < whole;) {
    const u32 piece = whole - done < kTransferBufferBytesCFS ? whole - done : kTransferBufferBytesCFS;
    // This merely asks for a camera-driven read. The linkage uses one if the protocol, the size
    // and the camera's descriptors allow it, and makes a plain read otherwise.
    if (ReadBytesFromCamera_CameraDriven(block, CameraAddressLow(address), CameraAddressHigh(address),
                                         TheTransferBufferCFS, piece, 0) != 1)
      return 0;
    CopyData(TheTransferBufferCFS, out + done, piece, reverse);
    done += piece;
    address += piece;
  }
  if (count > whole) {
    u8 quadlet[4];
    if (!ReadDataQuadlet(block, address, quadlet, reverse)) return 0;
    std::memcpy(out + whole, quadlet, count - whole);
  }
  return 1;
}

s32 WriteBytesFromHostToAccessBufferCFS(CameraControlBlock* block, u32 offset, const void* data, u32 count) {
  if (block == nullptr || data == nullptr || count == 0) return 0;
  const auto* in = static_cast<const u8*>(data);
  const bool reverse = ReversesData(block);
  u64 address = kFileAccessBufferAddress + offset;
  const u32 whole = count & ~3u;
  for (u32 done = 0; done < whole;) {
    const u32 piece = whole - done < kTransferBufferBytesCFS ? whole - done : kTransferBufferBytesCFS;
    // The data is reversed in the transfer buffer rather than in place, so the caller's data stays
    // untouched.
    CopyData(in + done, TheTransferBufferCFS, piece, reverse);
    if (WriteBytesToCamera(block, CameraAddressLow(address), CameraAddressHigh(address), TheTransferBufferCFS,
                           piece, 0) != 1)
      return 0;
    done += piece;
    address += piece;
  }
  if (count > whole) {
    // The tail goes over the first bytes of the next quadlet, whose other
    // bytes are kept.
    u8 quadlet[4];
    if (!ReadDataQuadlet(block, address, quadlet, reverse)) return 0;
    std::memcpy(quadlet, in + whole, count - whole);
    // The quadlet was turned into host order to take the tail, so it must be turned back before
    // it's written.
    if (reverse) EndianSwapBuffer(quadlet, 4);
    if (WriteBytesToCamera(block, CameraAddressLow(address), CameraAddressHigh(address), quadlet, 4, 0) != 1)
      return 0;
  }
  return 1;
}

// The command register is written last, because the camera needs the offset, length and CRC in
// place when the command arrives. An unknown command is refused before any register is touched,
// and `deleteLength` matters for a delete alone.
s32 SendCommandToCameraCFS(CameraControlBlock* block, u32 command, u32 offset, u32 length, u32 crc,
                           u32 deleteLength) {
  if (block == nullptr) return 0;
  const bool carriesCrc = command == kFileCommandWriteFromAccessBuffer || command == kFileCommandDelete;
  if (command != kFileCommandCopyToAccessBuffer && !carriesCrc) return 0;
  if (WriteRegister(block, kFileCommandOffsetRegister, offset) != 1) return 0;
  if (WriteRegister(block, kFileCommandLengthRegister, command == kFileCommandDelete ? deleteLength : length) != 1)
    return 0;
  if (carriesCrc && WriteRegister(block, kFileCrcRegister, crc) != 1) return 0;
  return WriteRegister(block, kFileCommandRegister, command);
}

s32 WaitTilCameraCanRecieveInputCFS(CameraControlBlock* block, u32 milliseconds) {
  if (block == nullptr) return 0;
  const u32 tries = milliseconds / kFireWireStep;
  for (u32 i = 0; i < tries; ++i) {
    u32 value = 0;
    // The value itself is ignored: being able to read the register is the sign that the camera
    // takes input again.
    if (ReadRegister(block, kFileTransferSizeRegister, &value) == 1) return 1;
    if (i + 1 < tries) SleepDelayCL(kFireWireStep);
  }
  return 0;
}

s32 WaitTilCameraHasSetFileNameCFS(CameraControlBlock* block, u32 milliseconds, u32* status) {
  if (block == nullptr) return 0;
  const u32 step = IsUSBKind(block) ? kUSBNameStep : kFireWireStep;
  const u32 tries = milliseconds / step;
  for (u32 i = 0; i < tries; ++i) {
    u32 value = 0;
    if (ReadRegister(block, kFileStatusRegister, &value) == 1) {
      // Done ends the wait with success, even if the busy bit is set as well. A value with neither
      // bit ends it at once with 0; a busy value or a failed read is tried again until the budget
      // runs out.
      if ((value & kFileStatusDone) != 0) {
        if (status != nullptr) *status = value;
        return 1;
      }
      if ((value & kFileStatusBusy) == 0) return 0;  // no such file
    }
    if (i + 1 < tries) SleepDelayCL(step);
  }
  return 0;
}

// Here just idle and done settle the wait, so a refused or other final status is polled until the
// time is up and gives 0.
s32 CheckNameSetStatusFromCameraUSB(CameraControlBlock* block, u32* value, u32 milliseconds) {
  return PollCommandStatusUSB(block, value, milliseconds,
                              [](u32 read) { return read == kFileCommandStatusIdle || read == kFileCommandStatusDone; });
}

// Whatever isn't busy ends the wait, and `value` then gets that status even when the command was
// refused. The result is 1 for done alone; a timeout leaves `value` as it was.
s32 GetFileReadStatusFromCameraUSB(CameraControlBlock* block, u32* value, u32 milliseconds) {
  u32 read = 0;
  const s32 settled =
      PollCommandStatusUSB(block, &read, milliseconds, [](u32 status) { return status != kFileCommandStatusBusy; });
  if (settled == 1 && value != nullptr) *value = read;
  return settled == 1 && read == kFileCommandStatusDone ? 1 : 0;
}

// The buffer must hold kFileNameRegisterBytes, since the whole register is read whatever the
// name's length. The quadlets are reordered as register values, by the block's configuration
// record.
s32 GetFileNameInCameraCFS(CameraControlBlock* block, char* buffer) {
  if (block == nullptr || buffer == nullptr) return 0;
  return ReadIntegersFromCamera(block, CameraAddressLow(kFileNameRegister), CameraAddressHigh(kFileNameRegister),
                                buffer, kFileNameRegisterBytes, 0);
}

s32 IsReadCRCSupportedInCamera(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  // The record is rewritten under this lock when the device is reopened, so it must be held while
  // the descriptors are read.
  LLockHolder hold(&block->transferLock);
  const BrenikConfigurationRecord& record = block->configuration;
  if (record.initialized == 0) return 0;
  // The count comes from the record and is limited to the size of the descriptor array, which
  // keeps the loop inside it.
  const u32 count = record.descriptorCount < kMostProtocolDescriptors ? record.descriptorCount
                                                                      : kMostProtocolDescriptors;
  for (u32 i = 0; i < count; ++i) {
    // The version must be above 0x10000; 0x10000 itself doesn't count as support.
    if (record.descriptors[i].type == kProtocolTypeReadCRC && record.descriptors[i].version > 0x10000) return 1;
  }
  return 0;
}

// ---- Byte order ------------------------------------------------------------------

void ReformatCameraDataForDriverDifferences(CameraControlBlock* block, const void* source, void* destination,
                                            u32 count) {
  // The destination is written for FireWire and USB alone. With a mounted file or a null block it
  // keeps what it held.
  if (block != nullptr && ReversesData(block)) EndianSwapBuffer2(source, destination, count);
}

void ReformatCameraDataForCPUDifferences(CameraControlBlock*, const void* source, void* destination, u32 count) {
  EndianSwapBuffer2(source, destination, count);
}

void ReformatCameraData(CameraControlBlock* block, const void* source, void* destination, u32 count) {
  EndianSwapBuffer2(source, destination, count);
  // The second reversal undoes the first, so FireWire and USB end with the source's order (1 2 3
  // 4, then 4 3 2 1, then 1 2 3 4), while a mounted file or a null block ends reversed.
  if (block != nullptr && ReversesData(block)) EndianSwapBuffer(destination, count);
}

// ---- Lock and state ----------------------------------------------------------------

void InitializeCameraFileSpace() {
  // Runs on each call, outside the once-guard, because a clean-up may have taken the linkage down
  // since the last one. The file-space lock is made once and kept.
  SetUpCameraLinkage();
  std::call_once(TheFileSpaceLockOnce, [] {
    // Without a system mutex the record still works, as a spin lock.
    AllocateLLock(&TheFileSpaceLock);
    IsCameraFileSpaceInitialized.store(1, std::memory_order_release);
  });
}

void LockCameraFileSpace() {
  InitializeCameraFileSpace();
  LockOS(&TheFileSpaceLock);
}

void UnlockCameraFileSpace() { UnlockOS(&TheFileSpaceLock); }

s32 IsAnyCameraBeingAccessed() {
  // Looks at the held flags without taking either lock, so it doesn't wait, and the answer may be
  // out of date on return. Work that holds neither lock, such as a console read, doesn't show
  // here.
  return __atomic_load_n(&TheFileSpaceLock.spinByte, __ATOMIC_ACQUIRE) != 0 ||
                 __atomic_load_n(&TheCameraLinkageLock.spinByte, __ATOMIC_ACQUIRE) != 0
             ? 1
             : 0;
}

// ---- Debug console -------------------------------------------------------------------

u32 IsDebugConsoleEnabled(CameraControlBlock* block) {
  // Returns the register's value itself, not just 1, and 0 also when the register can't be read.
  u32 value = 0;
  return block != nullptr && ReadRegister(block, kConsoleEnableRegister, &value) == 1 ? value : 0;
}

u32 DebugConsoleEnable(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  u32 value = 0;
  if (ReadRegister(block, kConsoleEnableRegister, &value) == 1 && value != 0) return value;
  // The register is read back after the write, so the result is what the camera holds and can
  // still be 0 if it didn't take the setting.
  if (WriteRegister(block, kConsoleEnableRegister, 1) != 1 || ReadRegister(block, kConsoleEnableRegister, &value) != 1)
    return 0;
  return value;
}

s32 DebugConsoleDisable(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  u32 value = 0;
  // A register that can't be read counts as nothing to turn off and gives 1, as does a console
  // that is already off.
  if (ReadRegister(block, kConsoleEnableRegister, &value) != 1 || value == 0) return 1;
  if (WriteRegister(block, kConsoleEnableRegister, 0) != 1) return 0;
  if (ReadRegister(block, kConsoleEnableRegister, &value) != 1) return 1;
  return value == 0 ? 1 : 0;
}

// Reads the window, whose first byte is the count of text bytes after it. It turns the console on
// first if needed and fails if it stays off.
s32 DebugConsoleRead(CameraControlBlock* block, void* buffer, u32 size, u32* got) {
  if (got != nullptr) *got = 0;
  if (block == nullptr || buffer == nullptr || DebugConsoleEnable(block) == 0) return 0;
  // Cut to whole quadlets, as the integer read needs: a size of 10 reads 8 bytes, the count byte
  // and up to 7 of text. A size below 4 becomes 0, which the next line answers with success and no
  // text.
  const u32 count = (size < kConsoleWindowBytes ? size : kConsoleWindowBytes) & ~3u;
  if (count == 0) return 1;  // no room for the count byte: nothing delivered
  u8 window[kConsoleWindowBytes];
  if (ReadIntegersFromCamera(block, CameraAddressLow(kConsoleWindowAddress), CameraAddressHigh(kConsoleWindowAddress),
                             window, count, 0) != 1)
    return 0;
  // Never more than the window held after its count byte, nor than asked.
  u32 text = window[0];
  if (text > count - 1) text = count - 1;
  if (text > size) text = size;
  std::memcpy(buffer, window + 1, text);
  if (got != nullptr) *got = text;
  return 1;
}

// Sends the text in chunks, each behind its count byte. A failure part way returns 0 after earlier
// chunks have gone out, and a size of zero just makes sure that the console is on.
s32 DebugConsoleWrite(CameraControlBlock* block, const void* data, u32 size) {
  if (block == nullptr || (data == nullptr && size != 0) || DebugConsoleEnable(block) == 0) return 0;
  const auto* in = static_cast<const u8*>(data);
  for (u32 done = 0; done < size;) {
    const u32 chunk = size - done < kLargestConsoleChunk ? size - done : kLargestConsoleChunk;
    u8 window[kConsoleWindowBytes] = {};
    window[0] = static_cast<u8>(chunk);
    std::memcpy(window + 1, in + done, chunk);
    // The length covers the count byte and is raised to whole quadlets: a chunk of 5 sends 8
    // bytes, the last two being zeros from the cleared window.
    if (WriteIntegersToCamera(block, CameraAddressLow(kConsoleWindowAddress), CameraAddressHigh(kConsoleWindowAddress),
                              window, (chunk + 1 + 3) & ~3u, 0) != 1)
      return 0;
    done += chunk;
  }
  return 1;
}
