// Zero-terminated 8-bit strings in heap-manager memory.
#include <cstring>

#include "TLMemHM.h"
#include "TLStrings.h"

namespace {

// A new string holding `count` bytes from `from`.
char* CopyOut(const char* from, u32 count) {
  char* s = AllocateString(count);
  if (s != nullptr && count != 0) std::memcpy(s, from, count);
  return s;
}

}  // namespace

char* AllocateString(u32 length) {
  // One more byte is needed for the terminator, and adding it to this length would wrap to 0.
  if (length == 0xFFFFFFFFu) return nullptr;
  auto* s = static_cast<char*>(mallocHM(length + 1));
  if (s == nullptr) return nullptr;
  // The string reads as empty until it is filled, and the last byte is already zero, so CopyOut
  // need not add a terminator.
  s[0] = '\0';
  s[length] = '\0';
  return s;
}

void FreeString(char* s) { freeHM(s); }

// Always moves to a new block. On failure the old string is untouched and still the caller's; on
// success it has been freed.
char* ReallocateString(char* s, u32 length) {
  char* fresh = AllocateString(length);
  if (fresh == nullptr) return nullptr;
  if (s != nullptr) {
    const u32 old = CountString(s);
    const u32 kept = old < length ? old : length;
    std::memcpy(fresh, s, kept);
    fresh[kept] = '\0';
    freeHM(s);
  }
  return fresh;
}

char* DuplicateString(const char* s) {
  if (s == nullptr) return nullptr;
  return CopyOut(s, CountString(s));
}

char* LeftString(const char* s, u32 n) {
  if (s == nullptr) return nullptr;
  const u32 length = CountString(s);
  return CopyOut(s, n < length ? n : length);
}

char* MidString(const char* s, u32 start, u32 n) {
  if (s == nullptr) return nullptr;
  const u32 length = CountString(s);
  // A start past the end gives an empty string. For "hello", start 3 and n 9, rest is 2 and the
  // result is "lo".
  if (start > length) start = length;
  const u32 rest = length - start;
  return CopyOut(s + start, n < rest ? n : rest);
}

char* RightString(const char* s, u32 n) {
  if (s == nullptr) return nullptr;
  const u32 length = CountString(s);
  // For "hello" and n 2 the copy starts at offset 3.
  const u32 count = n < length ? n : length;
  return CopyOut(s + length - count, count);
}
