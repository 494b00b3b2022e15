/*
 * Gives a file on a camera the shape of a seekable stream, with a position and one read-ahead
 * window. Read calls ReadUpTo, which serves what it can from the window and goes to the camera for
 * the rest. Write sends its bytes straight to the camera and empties the window, so later reads
 * cannot return old data. Camera calls are made while a CameraLock holds the owner's mutex, and
 * the owner must therefore outlive the file.
 */
#include "FSCCameraFile.h"

#include <algorithm>
#include <cstring>

#include "CameraRegisterMap.h"
#include "FDebug.h"
#include "FException.h"
#include "FSCCamera.h"
#include "VerdoCamera.h"

namespace {
// Positions and sizes are 32-bit on the camera side.
constexpr uint64_t kLastCameraOffset = 0xFFFFFFFFu;

// Holds the camera mutex for a scope, when it was had.
class CameraLock {
 public:
  // Taking the lock can time out, so users must test Held() before they touch the camera.
  explicit CameraLock(FSCCamera* owner) : m_pOwner(owner), m_bHeld(owner->LockCamera()) {}
  ~CameraLock() {
    if (m_bHeld) m_pOwner->UnlockCamera();
  }
  // A copy would unlock the same mutex a second time.
  CameraLock(const CameraLock&) = delete;
  CameraLock& operator=(const CameraLock&) = delete;
  bool Held() const { return m_bHeld; }

 private:
  FSCCamera* m_pOwner;
  bool m_bHeld;
};
}  // namespace

// Does not contact the camera, so a missing file shows only in later calls. Zero window bytes mean
// that nothing is buffered yet.
FSCCameraFile::FSCCameraFile(FSCCamera* owner, const char* camera, const std::string& path, FIFile::OpenMode mode)
    : m_pOwner(owner),
      m_strCamera(camera),
      m_strPath(path),
      m_uiPosition(0),
      m_Mode(mode),
      m_uiBufferOffset(0),
      m_uiBufferBytes(0) {}

// The object deletes itself, so it must come from new and must not be used after this call.
void FSCCameraFile::Close() { delete this; }

void FSCCameraFile::Seek(uint64_t position) {
  // This limit keeps the later casts to 32 bits lossless and the subtraction in Write from
  // wrapping.
  if (position > kLastCameraOffset) throw FExceptionFileIO("FSCCameraFile::Seek: position beyond 32 bits.");
  m_uiPosition = position;
}

uint64_t FSCCameraFile::Tell() const { return m_uiPosition; }

bool FSCCameraFile::ReadLine(FUnicodeStr&) { return false; }

// Delivers all of size or throws. Only a try that brought nothing is repeated, which also covers a
// lock that timed out. If 40 of 100 bytes arrive, it throws FExceptionEOF with those 40 in the
// buffer and the position moved on by 40.
void FSCCameraFile::Read(volatile void* buffer, uint64_t size) {
  if (size == 0) return;
  int retries = 0;
  uint64_t got = 0;
  for (int call = 0; call < kReadTries; ++call) {
    got = ReadUpTo(buffer, size);
    if (got != 0) break;
    ++retries;
  }
  if (got == size) {
    if (retries > 0)
      FDebugPrintf("FSCCameraFile::Read %d retries before success reading %llu bytes.\n", retries,
                   static_cast<unsigned long long>(size));
    return;
  }
  FDebugPrintf("FSCCameraFile::Read failed after %d retries, reading only %llu bytes of %llu.\n", retries,
               static_cast<unsigned long long>(got), static_cast<unsigned long long>(size));
  throw FExceptionEOF("");
}

// Returns the number of bytes delivered, which may be fewer than asked for, and moves the position
// by that number.
uint64_t FSCCameraFile::ReadUpTo(volatile void* buffer, uint64_t size) {
  auto* out = static_cast<uint8_t*>(const_cast<void*>(buffer));
  // Nothing lies at or beyond 0xFFFFFFFF: a larger count reads up to the end.
  uint64_t wanted = std::min(size, kLastCameraOffset - std::min(m_uiPosition, kLastCameraOffset));
  if (wanted == 0) return 0;
  if (m_pReadAhead == nullptr) m_pReadAhead.reset(new uint8_t[kReadAheadBytes]);

  uint64_t delivered = 0;
  // The sum is made in 64 bits because a window near the 32-bit end would wrap. With a window of
  // 200 bytes at 1000 and the position at 1150, a read of 100 takes 50 from here and the other 50
  // from the camera at 1200.
  if (m_uiBufferBytes > 0 && m_uiPosition >= m_uiBufferOffset &&
      m_uiPosition < uint64_t(m_uiBufferOffset) + m_uiBufferBytes) {
    const uint64_t from = m_uiPosition - m_uiBufferOffset;
    const uint64_t count = std::min<uint64_t>(wanted, m_uiBufferBytes - from);
    std::memcpy(out, m_pReadAhead.get() + from, count);
    m_uiPosition += count;
    delivered = count;
    wanted -= count;
  }
  if (wanted == 0) return delivered;

  // Taken only now, so reads that the window fully serves never wait for the camera.
  CameraLock lock(m_pOwner);
  if (!lock.Held()) return delivered;
  const auto offset = static_cast<uint32_t>(m_uiPosition);
  if (wanted <= kReadAheadBytes) {
    // Asks for a whole window even when few bytes are wanted, so that small reads in sequence
    // share one transfer. A result of 0 leaves the window empty.
    const u32 got = OCReadFile(m_strCamera, m_strPath.c_str(), offset, m_pReadAhead.get(), kReadAheadBytes);
    m_uiBufferOffset = offset;
    m_uiBufferBytes = std::min<u32>(got, kReadAheadBytes);
    const uint64_t count = std::min<uint64_t>(wanted, m_uiBufferBytes);
    std::memcpy(out + delivered, m_pReadAhead.get(), count);
    m_uiPosition += count;
    delivered += count;
  } else {
    // Larger reads go directly into the caller's buffer. The window is not touched and still
    // describes its own bytes.
    const u32 got = OCReadFile(m_strCamera, m_strPath.c_str(), offset, out + delivered, static_cast<u32>(wanted));
    const uint64_t count = std::min<uint64_t>(got, wanted);
    m_uiPosition += count;
    delivered += count;
  }
  return delivered;
}

void FSCCameraFile::Write(const void* buffer, uint64_t size) {
  // The position never exceeds the limit, so this cannot wrap. At 0xFFFFFFF0 there is room for 15
  // bytes, and a write of 16 throws.
  if (size > kLastCameraOffset - m_uiPosition)
    throw FExceptionFileIO("FSCCameraFile::Write: the write would end beyond 32 bits.");
  if (size == 0) return;
  CameraLock lock(m_pOwner);
  if (!lock.Held()) throw FExceptionFileWrite("FSCCameraFile::Write: the camera is busy.");
  // The camera may hold some of the bytes even when the write failed.
  m_uiBufferBytes = 0;
  if (!OCWriteFile(m_strCamera, m_strPath.c_str(), static_cast<uint32_t>(m_uiPosition), buffer,
                   static_cast<uint32_t>(size)))
    throw FExceptionFileWrite("FSCCameraFile::Write: the camera did not take the bytes.");
  // Moved only after success, so a caller can repeat a failed write at the same position.
  m_uiPosition += size;
}

// Write keeps nothing back, so there is nothing to send.
void FSCCameraFile::Flush() {}

void FSCCameraFile::SetFileSize(uint64_t) {}

// Returns 0 for a failed query or a busy camera as well as for an empty file.
uint64_t FSCCameraFile::GetFileSize() {
  CameraLock lock(m_pOwner);
  u32 size = 0;
  if (!lock.Held() || !OCGetFileInfo(m_strCamera, m_strPath.c_str(), &size, nullptr, nullptr)) return 0;
  return size;
}

FUnicodeStr FSCCameraFile::GetURL() { return FUnicodeStr(); }

// On failure attribs is left as it was, so callers should fill it beforehand.
void FSCCameraFile::GetFileAttribs(FileAttribs* attribs) {
  CameraLock lock(m_pOwner);
  u32 time = 0, attributes = 0;
  if (!lock.Held() || !OCGetFileInfo(m_strCamera, m_strPath.c_str(), nullptr, &time, &attributes)) return;
  uint32_t flags = 0;
  if ((attributes & kFileAttributeReadOnly) != 0) flags |= kAttribReadOnly;
  // The camera's bit means the opposite of ours: a clear bit gives kAttribTransferred.
  if ((attributes & kFileAttributeNotTransferred) == 0) flags |= kAttribTransferred;
  attribs->m_uiFlags = flags;
  // The query yields a single time, which serves for all three fields.
  attribs->m_uiModTime = time;
  attribs->m_uiCreateTime = time;
  attribs->m_uiAccessTime = time;
}

void FSCCameraFile::SetFileAttribs(FileAttribs* attribs) {
  CameraLock lock(m_pOwner);
  u32 attributes = 0;
  // The current attributes are read first, under the same lock as the update, so that bits other
  // than the two cleared below go back unchanged.
  if (!lock.Held() || !OCGetFileInfo(m_strCamera, m_strPath.c_str(), nullptr, nullptr, &attributes)) return;
  attributes &= ~(kFileAttributeReadOnly | kFileAttributeNotTransferred);
  if ((attribs->m_uiFlags & kAttribReadOnly) != 0) attributes |= kFileAttributeReadOnly;
  if ((attribs->m_uiFlags & kAttribTransferred) == 0) attributes |= kFileAttributeNotTransferred;
  OCSetFileFlags(m_strCamera, m_strPath.c_str(), attributes);
}
