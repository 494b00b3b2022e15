// FSCCameraFile: a handle on one file of a camera. It keeps its own position
// and reads through a 64 KiB read-ahead buffer, so that the many small reads
// of image decoders become few camera reads: a read the buffer holds is served
// from memory, without the camera mutex and without a camera call. Every
// camera access holds the storage class's camera mutex (FSCCamera::LockCamera),
// since handles of one camera may be used from several threads; one handle
// belongs to one thread at a time.
//
// Camera files hold less than 4 GiB: positions are below 2^32, and a write
// may end at 0xFFFFFFFF at the latest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FIFile.h"
#include "FString.h"

class FSCCamera;

class FSCCameraFile : public FIFile {
 public:
  static constexpr uint32_t kReadAheadBytes = 65536;
  // Read tries ReadUpTo this many times while it delivers nothing.
  static constexpr int kReadTries = 50;

  FSCCameraFile(FSCCamera* owner, const char* camera, const std::string& path, FIFile::OpenMode mode);

  void Close() override;
  // Sets the position as asked; throws FExceptionFileIO for 2^32 or more.
  void Seek(uint64_t position) override;
  uint64_t Tell() const override;
  // False: camera files are not read by lines.
  bool ReadLine(FUnicodeStr& line) override;
  // Exactly `size` bytes, retrying while nothing comes; throws FExceptionEOF.
  void Read(volatile void* buffer, uint64_t size) override;
  // Buffered bytes, then one camera read under the camera mutex: a refill of
  // the buffer for at most kReadAheadBytes still wanted, a direct read beyond.
  // Only the buffered bytes when the mutex is not had. Never throws.
  uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override;
  // Writes at the position and moves it on; empties the read-ahead buffer.
  // Throws FExceptionFileWrite when the mutex is not had or the camera refuses
  // the write, FExceptionFileIO when the write would end past 0xFFFFFFFF.
  void Write(const void* buffer, uint64_t size) override;
  void Flush() override;
  // Nothing: camera files change size by writes only.
  void SetFileSize(uint64_t size) override;
  // 0 when the mutex is not had or the camera does not tell.
  uint64_t GetFileSize() override;
  // Empty: the handle does not know its URL.
  FUnicodeStr GetURL() override;
  // Flag bit 0 = camera bit 0 (read-only), flag bit 1 (transferred) = not
  // camera bit 1; all three times the camera's file time. Unchanged when the
  // mutex is not had or the camera does not tell.
  void GetFileAttribs(FileAttribs* attribs) override;
  // Camera bit 0 from flag bit 0, camera bit 1 = not flag bit 1. Nothing when
  // the mutex is not had or the camera does not tell.
  void SetFileAttribs(FileAttribs* attribs) override;

  // The mode the handle was opened with; nothing consults it.
  FIFile::OpenMode GetOpenMode() const { return m_Mode; }

 private:
  ~FSCCameraFile() override = default;

  FSCCamera* m_pOwner;
  FString m_strCamera;
  std::string m_strPath;
  uint64_t m_uiPosition;
  FIFile::OpenMode m_Mode;
  std::unique_ptr<uint8_t[]> m_pReadAhead;
  uint32_t m_uiBufferOffset;  // file offset of the buffer's first byte
  uint32_t m_uiBufferBytes;   // valid bytes; 0 while the buffer holds nothing
};
