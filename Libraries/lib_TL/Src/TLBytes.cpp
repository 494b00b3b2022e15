// Byte-range operations and the Adler-32 checksum.
#include <climits>
#include <cstring>

#include "TLStrings.h"

namespace {

// Compares, searches, fills and checksums byte ranges given as pointer and count. Equality and
// ordering share one scan that passes equal data eight bytes at a time, then finds the exact byte;
// loading words through memcpy lets it start at any alignment. Nothing is kept between calls, so a
// checksum over several pieces continues by passing the previous result back in.
u64 LoadWord(const u8* p) {
  u64 w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Index of the first unequal byte of two ranges of `count` bytes, or count.
u32 FirstDifference(const u8* a, const u8* b, u32 count) {
  // The byte loop pins down the difference inside an unequal word and covers the tail of under 8
  // bytes. With count 11 and a difference at 9, one word is skipped and bytes 8 and 9 are tested.
  u32 i = 0;
  while (count - i >= sizeof(u64) && LoadWord(a + i) == LoadWord(b + i)) i += sizeof(u64);
  while (i < count && a[i] == b[i]) ++i;
  return i;
}

// Clamping keeps the sign right: 0xFFFFFFFF against 0 gives INT_MAX, where a plain 32-bit
// subtraction would give -1.
s32 LengthDifference(u32 lengthA, u32 lengthB) {
  const s64 d = static_cast<s64>(lengthA) - static_cast<s64>(lengthB);
  if (d > INT_MAX) return INT_MAX;
  if (d < INT_MIN) return INT_MIN;
  return static_cast<s32>(d);
}

}  // namespace

u32 Adler32(const void* data, u32 count, u32 adler) {
  constexpr u32 kBase = 65521;
  // The most bytes that can be summed before `b` could overflow 32 bits, given that both sums
  // start below kBase.
  constexpr u32 kMostBeforeReduction = 5552;
  const auto* p = static_cast<const u8*>(data);
  u32 a = adler & 0xFFFF;
  u32 b = adler >> 16;
  while (count > 0) {
    u32 n = count < kMostBeforeReduction ? count : kMostBeforeReduction;
    count -= n;
    while (n-- > 0) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

s32 CompareBytes(const void* a, u32 lengthA, const void* b, u32 lengthB) {
  if (a == b) return LengthDifference(lengthA, lengthB);
  const auto* pa = static_cast<const u8*>(a);
  const auto* pb = static_cast<const u8*>(b);
  const u32 n = lengthA < lengthB ? lengthA : lengthB;
  const u32 i = FirstDifference(pa, pb, n);
  if (i < n) return static_cast<s32>(pa[i]) - static_cast<s32>(pb[i]);
  return LengthDifference(lengthA, lengthB);
}

// Subtracts as integers because pointer subtraction is defined only within one array.
s64 CompareAddresses(const void* a, const void* b) {
  return static_cast<s64>(reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b));
}

bool IsMatchingBytes(const void* a, const void* b, u32 count) {
  if (count == 0) return true;
  const auto* pa = static_cast<const u8*>(a);
  const auto* pb = static_cast<const u8*>(b);
  // One probe in the middle rejects many unequal ranges before the full scan. The zero test must
  // precede it, since an empty range has no byte to read.
  if (pa[count / 2] != pb[count / 2]) return false;
  if (a == b) return true;
  return FirstDifference(pa, pb, count) == count;
}

bool IsByteInBytes(const void* data, u32 count, u8 byte) {
  return count != 0 && std::memchr(data, byte, count) != nullptr;
}

void FillBytes(void* data, u32 count, u8 value) {
  if (count != 0) std::memset(data, value, count);
}

u32 ZeroBytes(void* data, u32 count) {
  FillBytes(data, count, 0);
  return count;
}

void ReplaceBytes(void* data, u32 count, u8 from, u8 to) {
  auto* p = static_cast<u8*>(data);
  for (u32 i = 0; i < count; ++i) {
    if (p[i] == from) p[i] = to;
  }
}

void ExchangeBytes(void* a, void* b, u32 count) {
  auto* pa = static_cast<u8*>(a);
  auto* pb = static_cast<u8*>(b);
  for (u32 i = 0; i < count; ++i) {
    const u8 t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

void CountBytes(const void* data, u32 count, u32 counts[256]) {
  std::memset(counts, 0, 256 * sizeof(u32));
  const auto* p = static_cast<const u8*>(data);
  for (u32 i = 0; i < count; ++i) ++counts[p[i]];
}

u32 FillBytesWithTestPattern(void* data, u32 count) {
  auto* p = static_cast<u8*>(data);
  // The pattern repeats every 256 bytes, so byte 300 holds 44; CountErrorsInTestPattern relies on
  // the same rule.
  for (u32 i = 0; i < count; ++i) p[i] = static_cast<u8>(i);
  return count;
}

u32 CountErrorsInTestPattern(const void* data, u32 count) {
  const auto* p = static_cast<const u8*>(data);
  u32 errors = 0;
  for (u32 i = 0; i < count; ++i) {
    if (p[i] != static_cast<u8>(i)) ++errors;
  }
  return errors;
}

u8 ExchangeByte(u8* a, u32 b) { return static_cast<u8>(b); }

u8 ReadBytePort(u32 port) { return static_cast<u8>(port); }
