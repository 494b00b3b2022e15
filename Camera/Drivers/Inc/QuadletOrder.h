// Reversing the four bytes of every quadlet of a byte run: the order change
// between the camera's register words and the host's buffers.
#pragma once

#include <cstring>

#include "TLTypes.h"

// Copies the whole quadlets of `count` bytes with the four bytes of each
// reversed; bytes after the last whole quadlet are left alone. `from` and `to`
// may be the same run, not partly overlapping ones. Two quadlets at a time:
// reversing eight bytes also swaps the two quadlets, which the rotation puts
// back.
inline void CopyReversingQuadlets(const u8* from, u8* to, u32 count) {
  u32 at = 0;
  for (; at + 8 <= count; at += 8) {
    u64 pair;
    std::memcpy(&pair, from + at, 8);
    pair = __builtin_bswap64(pair);
    pair = pair >> 32 | pair << 32;
    std::memcpy(to + at, &pair, 8);
  }
  if (at + 4 <= count) {
    u32 quadlet;
    std::memcpy(&quadlet, from + at, 4);
    quadlet = __builtin_bswap32(quadlet);
    std::memcpy(to + at, &quadlet, 4);
  }
}
