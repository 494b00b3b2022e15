// The simulated camera's sparse memory.
#include "CameraSimMemory.h"

#include <algorithm>
#include <cstring>

#include "CRC16.h"
#include "QuadletOrder.h"

namespace lvtest {

// Splits a byte range into runs that each stay inside one page, and serves reads, writes and
// checksums run by run. Reads look a page up and take a missing one as zeros, while writes make it
// on first touch. The quadlet-reversing pair swaps the whole quadlets and leaves the last one to
// three bytes to the plain Read and Write. Nothing here locks, so a caller that shares the memory
// between threads must serialize its calls.
template <class Visit>
void CameraSimMemory::ForEachRun(u64 address, u32 count, Visit visit) {
  u32 done = 0;
  while (done < count) {
    const u64 at = address + done;
    const u32 offset = static_cast<u32>(at % kPageBytes);
    // For address 65530 and count 10 the first run is 6 bytes at offset 65530 of page 0, the
    // second 4 bytes at offset 0 of page 1.
    const u32 run = std::min<u32>(count - done, kPageBytes - offset);
    visit(at / kPageBytes, offset, done, run);
    done += run;
  }
}

const u8* CameraSimMemory::FindPage(u64 page) const {
  const auto found = pages_.find(page);
  return found != pages_.end() ? found->second.get() : nullptr;
}

u8* CameraSimMemory::MakePage(u64 page) {
  std::unique_ptr<u8[]>& slot = pages_[page];
  if (!slot) slot = std::make_unique<u8[]>(kPageBytes);  // zeroed
  return slot.get();
}

void CameraSimMemory::Read(u64 address, u8* bytes, u32 count) const {
  ForEachRun(address, count, [&](u64 page, u32 offset, u32 position, u32 run) {
    const u8* p = FindPage(page);
    if (p != nullptr)
      std::memcpy(bytes + position, p + offset, run);
    else
      std::memset(bytes + position, 0, run);
  });
}

void CameraSimMemory::Write(u64 address, const u8* bytes, u32 count) {
  ForEachRun(address, count, [&](u64 page, u32 offset, u32 position, u32 run) {
    std::memcpy(MakePage(page) + offset, bytes + position, run);
  });
}

void CameraSimMemory::ReadReversingQuadlets(u64 address, u8* bytes, u32 count) const {
  const u32 whole = count & ~3u;
  if (address % 4 == 0) {
    // Pages hold whole quadlets, so every run but the last is whole too.
    ForEachRun(address, whole, [&](u64 page, u32 offset, u32 position, u32 run) {
      const u8* p = FindPage(page);
      if (p != nullptr)
        CopyReversingQuadlets(p + offset, bytes + position, run);
      else
        std::memset(bytes + position, 0, run);
    });
  } else {
    // Off alignment a quadlet can straddle two pages, so each one passes through a small buffer
    // that Read fills across the boundary.
    for (u32 at = 0; at < whole; at += 4) {
      u8 quadlet[4];
      Read(address + at, quadlet, 4);
      CopyReversingQuadlets(quadlet, bytes + at, 4);
    }
  }
  Read(address + whole, bytes + whole, count - whole);
}

void CameraSimMemory::WriteReversingQuadlets(u64 address, const u8* bytes, u32 count) {
  const u32 whole = count & ~3u;
  if (address % 4 == 0) {
    ForEachRun(address, whole, [&](u64 page, u32 offset, u32 position, u32 run) {
      CopyReversingQuadlets(bytes + position, MakePage(page) + offset, run);
    });
  } else {
    for (u32 at = 0; at < whole; at += 4) {
      u8 quadlet[4];
      CopyReversingQuadlets(bytes + at, quadlet, 4);
      Write(address + at, quadlet, 4);
    }
  }
  Write(address + whole, bytes + whole, count - whole);
}

u16 CameraSimMemory::Crc16(u64 address, u32 count) const {
  // Stands in for a missing page, so the result matches a Read of the range; crc carries over from
  // run to run.
  static const u8 kZeros[kPageBytes] = {};
  u16 crc = 0;
  ForEachRun(address, count, [&](u64 page, u32 offset, u32, u32 run) {
    const u8* p = FindPage(page);
    crc = CRC16(p != nullptr ? p + offset : kZeros, run, crc);
  });
  return crc;
}

}  // namespace lvtest
