// Counting the bytes of a camera-driven block once each.
#include <bit>

#include "BzkDeviceData.h"

void CameraDrivenReceivedCount::Reset(u64 address, u32 bytes) {
  std::lock_guard<std::mutex> guard(lock);
  blockAddress = address;
  blockBytes = bytes;
  arrived.assign((static_cast<size_t>(bytes) + 63) / 64, 0);
  count.store(0, std::memory_order_release);
}

u32 CameraDrivenReceivedCount::Mark(u64 address, u32 length) {
  std::lock_guard<std::mutex> guard(lock);
  // The part of the packet that lies in the block.
  const u64 blockEnd = blockAddress + blockBytes;
  const u64 from = address > blockAddress ? address : blockAddress;
  const u64 packetEnd = address + length;
  const u64 to = packetEnd < blockEnd ? packetEnd : blockEnd;
  if (from >= to) return 0;
  u64 at = from - blockAddress;
  const u64 end = to - blockAddress;
  u32 added = 0;
  while (at < end) {
    const u64 bit = at % 64;
    const u64 span = end - at < 64 - bit ? end - at : 64 - bit;
    const u64 mask = (span == 64 ? ~u64{0} : (u64{1} << span) - 1) << bit;
    u64& word = arrived[at / 64];
    added += static_cast<u32>(std::popcount(mask & ~word));
    word |= mask;
    at += span;
  }
  // The bytes were copied into the host buffer before the handler ran: a
  // reader that sees the count sees them.
  count.fetch_add(added, std::memory_order_release);
  return added;
}
