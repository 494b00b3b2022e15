// The simulated camera's memory: a sparse 64-bit byte space in 64 KiB pages.
// Bytes never written read as zero; reading makes no page.
#pragma once

#include <memory>
#include <unordered_map>

#include "TLTypes.h"

namespace lvtest {

class CameraSimMemory {
 public:
  static constexpr u32 kPageBytes = 65536;

  void Read(u64 address, u8* bytes, u32 count) const;
  void Write(u64 address, const u8* bytes, u32 count);
  // The same with the four bytes of every whole quadlet reversed on the way;
  // bytes after the last whole quadlet move as they stand.
  void ReadReversingQuadlets(u64 address, u8* bytes, u32 count) const;
  void WriteReversingQuadlets(u64 address, const u8* bytes, u32 count);
  // The CRC16 of a range, without copying it.
  u16 Crc16(u64 address, u32 count) const;

 private:
  const u8* FindPage(u64 page) const;
  u8* MakePage(u64 page);
  // Calls visit(pageBytes or null, offsetInPage, position, length) for each
  // run of the range that lies within one page.
  template <class Visit>
  static void ForEachRun(u64 address, u32 count, Visit visit);

  std::unordered_map<u64, std::unique_ptr<u8[]>> pages_;
};

}  // namespace lvtest
