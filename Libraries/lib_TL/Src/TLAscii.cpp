// Character tests and hexadecimal conversions.
#include <charconv>
#include <cstring>

#include "TLStrings.h"

// Converts between bytes, characters and hexadecimal text, keeping no state between calls.
// HexDigit turns four bits into a character, and HexDigitToBinary turns a character back once
// IsHex has accepted it. Writers advance an output pointer and derive the returned length or
// position from it, so the caller must supply enough room. Readers of hex text skip characters
// that are not hex digits, so spaces and delimiters may stand between digits.
const char HexDigit[17] = "0123456789ABCDEF";
const char DecimalDigit[11] = "0123456789";
const char OctalDigit[9] = "01234567";
const char BinaryDigit[3] = "01";
// Index 54 ('f' - '0') is the last entry. The filler zeros look just like the value of '0', so the
// table cannot tell whether a character is a digit.
const u8 HexDigitToBinary[55] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,                              // '0'-'9'
    0,  0,  0,  0,  0,  0,  0,                                          // ':'-'@'
    10, 11, 12, 13, 14, 15,                                             // 'A'-'F'
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 'G'-'Z'
    0,  0,  0,  0,  0,  0,                                              // '['-'`'
    10, 11, 12, 13, 14, 15,                                             // 'a'-'f'
};
const char MacEOLString[] = "\r";
const char WinEOLString[] = "\r\n";
const char UnixEOLString[] = "\n";
const char* const EOLString[3] = {MacEOLString, WinEOLString, UnixEOLString};

bool IsHex(u16 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUpperCaseLetter(u16 c) { return c >= 'A' && c <= 'Z'; }
bool IsLowerCaseLetter(u16 c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(u16 c) { return IsUpperCaseLetter(c) || IsLowerCaseLetter(c); }
bool IsDigit(u16 c) { return c >= '0' && c <= '9'; }
bool Is1Thru9(u16 c) { return c >= '1' && c <= '9'; }

// Folds only the 26 unaccented letters; other code units, such as 0xE9, come back unchanged.
u16 ConvertLetterToUpperCase(u16 c) { return IsLowerCaseLetter(c) ? static_cast<u16>(c - 'a' + 'A') : c; }
u16 ConvertLetterToLowerCase(u16 c) { return IsUpperCaseLetter(c) ? static_cast<u16>(c - 'A' + 'a') : c; }

void ReplaceControlCodesWithSpaces(u8* text, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    if (text[i] == 10 || text[i] == 13 || text[i] == 26) text[i] = ' ';
  }
}

namespace {

// Needs a character that IsHex accepts: anything below '0' or above 'f' would index outside the
// table.
u8 HexValue(char c) { return HexDigitToBinary[static_cast<u8>(c) - '0']; }

// Writes two upper-case hex digits of the byte.
char* PutHexByte(char* text, u32 byte) {
  *text++ = HexDigit[(byte >> 4) & 15];
  *text++ = HexDigit[byte & 15];
  return text;
}

// Reads one hex digit at `p`, skipping characters that are not hex digits.
// The text's terminator, and a '>' where the last digit of a character
// belongs, count as 0 and are not consumed.
u32 GetHexDigit(const char*& p, bool last) {
  for (;;) {
    const char c = *p;
    // Leaving the terminator unconsumed makes further calls return 0 again instead of running past
    // the text. With `last` set, "4>" read as one byte gives 0x40 and the position stays on '>';
    // without it, '>' is skipped like other non-digits.
    if (c == 0 || (last && c == '>')) return 0;
    ++p;
    if (IsHex(static_cast<u8>(c))) return HexValue(c);
  }
}

}  // namespace

// Needs room for 2 * count characters plus count / group spaces. With group 2, three bytes 1, 2, 3
// give "0102 03" (7 characters), while four bytes end in a space.
u32 ConvertDataToASCIIHex(const void* data, char* text, u32 count, u32 group) {
  const auto* bytes = static_cast<const u8*>(data);
  char* out = text;
  for (u32 i = 0; i < count; ++i) {
    out = PutHexByte(out, bytes[i]);
    if (group != 0 && (i + 1) % group == 0) *out++ = ' ';
  }
  return static_cast<u32>(out - text);
}

u32 ConvertDataToPrintableASCII(const void* data, char* text, u32 count, u32 pad) {
  const auto* bytes = static_cast<const u8*>(data);
  char* out = text;
  for (u32 i = 0; i < count; ++i) {
    *out++ = (bytes[i] >= 32 && bytes[i] <= 126) ? static_cast<char>(bytes[i]) : '.';
    for (u32 j = 0; j < pad; ++j) *out++ = ' ';
  }
  return static_cast<u32>(out - text);
}

// Digits pair up across skipped characters: "4 1G2" stores 0x41 and drops the 2. Output never
// overtakes the input, so `data` may be the same buffer as `text`.
u32 ConvertASCIIHexToData(const char* text, u32 count, void* data) {
  auto* out = static_cast<u8*>(data);
  u32 written = 0;
  bool haveHigh = false;
  u8 high = 0;
  for (u32 i = 0; i < count; ++i) {
    if (!IsHex(static_cast<u8>(text[i]))) continue;
    if (!haveHigh) {
      high = HexValue(text[i]);
      haveHigh = true;
    } else {
      out[written++] = static_cast<u8>((high << 4) | HexValue(text[i]));
      haveHigh = false;
    }
  }
  return written;
}

u32 ConvertDataToSourceCode(const char* name, const void* data, char* text, u32 count, u32 lineWidth,
                            const char* eol) {
  const auto* bytes = static_cast<const u8*>(data);
  char* out = text;
  auto put = [&out](const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    out += n;
  };
  put("u8");
  put(eol);
  put(name);
  put("[] = ");
  put(eol);
  put("{");
  put(eol);
  put("    ");
  // Steps back over the four indent spaces so that the first line's width includes them, as on
  // later lines.
  char* lineStart = out - 4;
  if (count == 0) {
    put(eol);
    put("};");
    put(eol);
  }
  for (u32 i = 0; i < count; ++i) {
    // The width is tested before a number is written, so a line can exceed lineWidth by up to 4
    // characters: one short of the limit, plus three digits, a comma and a space.
    if (static_cast<u32>(out - lineStart) >= lineWidth) {
      put(eol);
      lineStart = out;
      put("    ");
    }
    // Three characters hold the largest byte, 255. to_chars writes no terminator, so one is stored
    // after the loop.
    out = std::to_chars(out, out + 3, static_cast<unsigned>(bytes[i])).ptr;
    if (i + 1 < count) {
      put(", ");
    } else {
      put(eol);
      put("};");
      put(eol);
    }
  }
  *out = 0;
  return static_cast<u32>(out - text);
}

// Hex input is read digit by digit through GetHexDigit, and only the character's final digit may
// be cut short by '>'. A null `c` just advances past the character.
const char* GetCharMB(const char* text, u32* c, u32 bytesPerChar, u32 hex, u32 order) {
  const char* p = text;
  u32 first = 0;
  u32 second = 0;
  if (bytesPerChar == 2) {
    if (hex) {
      first = GetHexDigit(p, false) << 4;
      first |= GetHexDigit(p, false);
      second = GetHexDigit(p, false) << 4;
      second |= GetHexDigit(p, true);
    } else {
      first = static_cast<u8>(p[0]);
      second = static_cast<u8>(p[1]);
      p += 2;
    }
    // For bytes 0x12 then 0x34, a nonzero order gives 0x1234 and order 0 gives 0x3412.
    const u32 value = order != 0 ? (first << 8) | second : (second << 8) | first;
    if (c != nullptr) *c = value;
    return p;
  }
  if (hex) {
    first = GetHexDigit(p, false) << 4;
    first |= GetHexDigit(p, true);
  } else {
    first = static_cast<u8>(*p++);
  }
  if (c != nullptr) *c = first;
  return p;
}

// Writes no terminator. For c = 0x1234 in hex, order 0 writes "1234" and any other order "3412"; a
// one-byte character keeps just the low 8 bits.
char* PutCharMB(char* text, u32 c, u32 bytesPerChar, u32 hex, u32 order) {
  if (bytesPerChar == 2) {
    const u32 high = (c >> 8) & 0xFF;
    const u32 low = c & 0xFF;
    const u32 firstByte = order == 0 ? high : low;
    const u32 secondByte = order == 0 ? low : high;
    if (hex) {
      text = PutHexByte(text, firstByte);
      return PutHexByte(text, secondByte);
    }
    *text++ = static_cast<char>(firstByte);
    *text++ = static_cast<char>(secondByte);
    return text;
  }
  if (hex) return PutHexByte(text, c & 0xFF);
  *text++ = static_cast<char>(c & 0xFF);
  return text;
}
