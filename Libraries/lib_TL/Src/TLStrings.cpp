// Zero-terminated 8-bit and 16-bit strings.
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "TLPlatform.h"
#include "TLStrings.h"

namespace {

template <typename T>
u32 Length(const T* s) {
  u32 n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Copies at most toSize - 1 units of `from` and terminates; the ranges may
// overlap. Returns the units copied.
template <typename T>
u32 CopyBounded(const T* from, T* to, u32 toSize) {
  // With no room not even the terminator fits, and toSize - 1 below would wrap to a huge limit.
  if (toSize == 0) return 0;
  u32 n = Length(from);
  if (n > toSize - 1) n = toSize - 1;
  BlockMoveData(from, to, static_cast<size_t>(n) * sizeof(T));
  // Written after the move, because with overlapping ranges this unit may lie inside `from`.
  to[n] = 0;
  return n;
}

// Appends to a string that lives in `toSize` units; returns its new length.
template <typename T>
u32 AppendBounded(T* to, u32 toSize, const T* from) {
  if (toSize == 0) return 0;
  // The scan stops at the last unit, so a target without a terminator counts as full and gets one
  // there.
  u32 used = 0;
  while (used < toSize - 1 && to[used] != 0) ++used;
  // With toSize 6, "abc" and "xyz": used is 3, the three units left take "xy" and the terminator,
  // and the result is 5.
  return used + CopyBounded(from, to + used, toSize - used);
}

// Whether plain char is signed depends on the platform; going through s8 makes byte 0xE9 count as
// -23 everywhere.
s32 SignedByte(char c) { return static_cast<s8>(c); }

s32 FoldedByte(char c) {
  // The byte is sign-extended before the fold, so 0xE9 goes in as 0xFFE9, and the result is read
  // back as a signed 16-bit value.
  return static_cast<s16>(ConvertLetterToUpperCase(static_cast<u16>(static_cast<s16>(SignedByte(c)))));
}

template <typename Fold>
s32 CompareFolded(const char* a, const char* b, Fold fold) {
  for (;; ++a, ++b) {
    const s32 ca = fold(*a);
    const s32 cb = fold(*b);
    // The sign gives the order. A string that is a prefix of the other sorts first, since its
    // terminator is compared with a further character.
    if (ca != cb) return ca - cb;
    // Both strings end here together, so neither is read past its terminator.
    if (ca == 0) return 0;
  }
}

template <typename Digits>
u32 WriteDecimal(Digits value, char* text) {
  // The largest u64 has 20 digits, so `text` needs up to 21 bytes; to_chars writes no terminator,
  // hence the store that follows.
  char* end = std::to_chars(text, text + 20, value).ptr;
  *end = 0;
  return static_cast<u32>(end - text);
}

}  // namespace

u32 CountString(const char* s) { return Length(s); }

u32 CountStringMB(const char* s, u32 bytesPerChar) {
  if (bytesPerChar != 2) return Length(s);
  // Only a zero pair at an even offset ends the text, so one zero byte may be part of a character:
  // the bytes 41 00 42 00 00 00 (hex) count as 2.
  u32 n = 0;
  while (s[2 * n] != 0 || s[2 * n + 1] != 0) ++n;
  return n;
}

// The result is in bytes, without the terminator: three units give 6.
u32 CountUnicodeString(const u16* s) { return 2 * Length(s); }

const char* AddressOfLastCharacterInString(const char* s) {
  const u32 n = Length(s);
  // An empty string yields its own start, where the terminator is, not the address before it.
  return n == 0 ? s : s + n - 1;
}

char* CopyString(const char* from, char* to) {
  // The extra byte carries the terminator. memcpy requires separate ranges; MoveString takes
  // overlapping ones.
  std::memcpy(to, from, Length(from) + 1u);
  return to;
}

u16* CopyUnicodeString(const u16* from, u16* to) {
  std::memcpy(to, from, (Length(from) + 1u) * sizeof(u16));
  return to;
}

char* MoveString(const char* from, char* to) {
  BlockMoveData(from, to, Length(from) + 1u);
  return to;
}

u16* CopyStringToUnicodeString(const char* from, u16* to) {
  // The size is exactly the length plus terminator, so nothing is cut; `to` must hold that many
  // 16-bit units.
  CopyStringToUnicodeStringN(from, to, Length(from) + 1u);
  return to;
}

u8* CopyCToPascalString(const char* from, u8* to) {
  // 256 is the length byte plus the 255 characters it can count; longer text is cut.
  CopyCToPascalStringN(from, to, 256);
  return to;
}

char* CopyPascalToCString(const u8* from, char* to) {
  CopyPascalToCStringN(from, to, 256);
  return to;
}

char* AppendString2(char* to, const char* from) {
  CopyString(from, to + Length(to));
  return to;
}

u16* AppendUnicodeString(u16* to, const u16* from) {
  CopyUnicodeString(from, to + Length(to));
  return to;
}

// The arguments must end with a null const char*, which is what stops the loop. The caller
// provides room for the whole result.
char* AppendStrings(char* to, ...) {
  va_list args;
  va_start(args, to);
  while (const char* s = va_arg(args, const char*)) AppendString2(to, s);
  va_end(args);
  return to;
}

char* InsertString(const char* text, char* target, u32 position) {
  const u32 length = Length(target);
  if (position > length) position = length;
  const u32 n = Length(text);
  // The tail moves first, terminator included, to open the gap: for "cd" into "abef" at 2, three
  // bytes move from offset 2 to 4. `text` must lie outside the part of the target written here.
  BlockMoveData(target + position, target + position + n, length - position + 1u);
  std::memcpy(target + position, text, n);
  return target;
}

u32 CopyStringN(const char* from, char* to, u32 toSize) { return CopyBounded(from, to, toSize); }

u32 CopyUnicodeStringN(const u16* from, u16* to, u32 toSize) { return CopyBounded(from, to, toSize); }

u32 MoveStringN(const char* from, char* to, u32 toSize) { return CopyBounded(from, to, toSize); }

u32 CopyStringToUnicodeStringN(const char* from, u16* to, u32 toSize) {
  if (toSize == 0) return 0;
  u32 n = 0;
  for (; n < toSize - 1 && from[n] != 0; ++n) to[n] = static_cast<u16>(static_cast<s16>(SignedByte(from[n])));
  to[n] = 0;
  return n;
}

u32 CopyCToPascalStringN(const char* from, u8* to, u32 toSize) {
  if (toSize == 0) return 0;
  // One byte of toSize is set aside for the length byte, which itself limits the count to 255.
  u32 n = 0;
  while (n < 255 && n < toSize - 1 && from[n] != 0) ++n;
  BlockMoveData(from, to + 1, n);
  // Stored after the move, so a conversion in place does not lose its first character.
  to[0] = static_cast<u8>(n);
  return n;
}

u32 CopyPascalToCStringN(const u8* from, char* to, u32 toSize) {
  if (toSize == 0) return 0;
  // The length is read before the move, which overwrites this byte when converting in place.
  u32 n = from[0];
  if (n > toSize - 1) n = toSize - 1;
  BlockMoveData(from + 1, to, n);
  to[n] = 0;
  return n;
}

u32 AppendString2N(char* to, u32 toSize, const char* from) { return AppendBounded(to, toSize, from); }

u32 AppendUnicodeStringN(u16* to, u32 toSize, const u16* from) { return AppendBounded(to, toSize, from); }

u32 AppendStringsN(char* to, u32 toSize, ...) {
  // Appending an empty string measures the target, and terminates it if needed, so the result is
  // right even when no strings follow.
  u32 length = toSize == 0 ? 0 : AppendBounded(to, toSize, "");
  va_list args;
  va_start(args, toSize);
  while (const char* s = va_arg(args, const char*)) length = AppendBounded(to, toSize, s);
  va_end(args);
  return length;
}

u32 InsertStringN(const char* text, char* target, u32 targetSize, u32 position) {
  if (targetSize == 0) return 0;
  const u32 room = targetSize - 1;
  u32 length = 0;
  while (length < room && target[length] != 0) ++length;
  if (position > length) position = length;
  const u32 textLength = Length(text);
  // The inserted text has priority over the old tail. With targetSize 8, "abcdef" and "XYZ" at 2,
  // inserted is 3 and keptTail is 2 of 4, giving "abXYZcd" and the result 7. No subtraction wraps,
  // because position never exceeds length nor length room.
  const u32 inserted = textLength < room - position ? textLength : room - position;
  const u32 tail = length - position;
  const u32 keptTail = tail < room - position - inserted ? tail : room - position - inserted;
  BlockMoveData(target + position, target + position + inserted, keptTail);
  BlockMoveData(text, target + position, inserted);
  target[position + inserted + keptTail] = 0;
  return position + inserted + keptTail;
}

s32 CompareStrings(const char* a, const char* b) { return CompareFolded(a, b, FoldedByte); }

s32 CompareStringsCaseSensitive(const char* a, const char* b) { return CompareFolded(a, b, SignedByte); }

bool IsMatchingStrings(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void ConvertStringToLowerCase(char* s) {
  for (; *s != 0; ++s) *s = static_cast<char>(ConvertLetterToLowerCase(static_cast<u8>(*s)));
}

void ConvertStringToUpperCase(char* s) {
  for (; *s != 0; ++s) *s = static_cast<char>(ConvertLetterToUpperCase(static_cast<u8>(*s)));
}

void ReverseString(char* s) {
  u32 n = Length(s);
  // Stops at the middle; with an odd length the centre byte stays where it is.
  for (u32 i = 0; i < n / 2; ++i) {
    const char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

void FillString(char* s, char c) {
  for (; *s != 0; ++s) *s = c;
}

void ReplaceBytesInString(char* s, char from, char to) {
  for (; *s != 0; ++s) {
    if (*s == from) *s = to;
  }
}

const char* FindLastByteInLine(const char* s) {
  while (*s != 0 && *s != 13) ++s;
  // For an empty line this is the address just before the text; it is only
  // compared, never read, so it is formed without pointer arithmetic.
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(s) - 1);
}

s32 IndexOfStringInArray(const char* const* array, const char* s) {
  // Otherwise the array must end with a null entry, which ends the search.
  if (array == nullptr || s == nullptr) return -1;
  for (s32 i = 0; array[i] != nullptr; ++i) {
    if (std::strcmp(array[i], s) == 0) return i;
  }
  return -1;
}

bool IsStringInArray(const char* s, const char* const* array) { return IndexOfStringInArray(array, s) >= 0; }

const char* LookUpString(const char* const* table, const char* key, u32 offset) {
  // Every entry is searched, not just keys, and the first match wins. In {"k1", "a", "k2", "b",
  // null}, key "k2" with offset 1 gives "b".
  const s32 index = IndexOfStringInArray(table, key);
  if (index < 0) return nullptr;
  const char* const* entry = table + index;
  for (u32 i = 0; i < offset; ++i) {
    ++entry;
    // Stepping one entry at a time keeps a large offset from passing the end of the table.
    if (*entry == nullptr) return nullptr;
  }
  return *entry;
}

StringTable* NthStringTable(StringTable* table, u32 n) {
  for (u32 i = 0; i < n && table != nullptr; ++i) table = table->nextTable;
  return table;
}

u32 Convertu32ToString(u32 value, char* text) { return WriteDecimal(value, text); }

u32 Convertu64ToString(u64 value, char* text) { return WriteDecimal(value, text); }

// Fills exactly `width` bytes and adds no terminator: -42 in width 6 becomes three spaces and
// "-42".
void RightJustifyInteger(char* text, u32 width, s64 value) {
  if (width == 0) return;
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic: exact for the most negative value.
  const u64 magnitude = negative ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
  char digits[20];
  const u32 n = static_cast<u32>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  const u32 signWidth = negative ? 1 : 0;
  u32 at = 0;
  if (n + signWidth <= width) {
    for (; at < width - n - signWidth; ++at) text[at] = ' ';
  }
  if (negative) text[at++] = '-';
  const u32 room = width - at;
  const u32 kept = n < room ? n : room;
  // When the field is too narrow the low digits are kept: in width 3, 12345 gives "345" and -12345
  // gives "-45".
  std::memcpy(text + at, digits + (n - kept), kept);
}
