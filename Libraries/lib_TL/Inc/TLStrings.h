// Characters, byte ranges and zero-terminated strings of the C utility
// library: character tests and hexadecimal conversions, byte-range operations
// and Adler-32, and 8-bit and 16-bit string functions.
//
// 8-bit strings are zero-terminated byte arrays; 16-bit strings are
// zero-terminated arrays of code units. Lengths exclude the terminator.
// Functions that write into a destination without a size trust the caller to
// have room; every text that may come from outside (a camera, a file) must go
// through the bounded forms (suffix N), which take the destination size in
// elements (terminator included), truncate, always terminate when the size is
// not 0, and return the length of the result.
#pragma once

#include "TLTypes.h"

// ---- Characters and hexadecimal --------------------------------------------

extern const char HexDigit[17];      // "0123456789ABCDEF"
extern const char DecimalDigit[11];  // "0123456789"
extern const char OctalDigit[9];     // "01234567"
extern const char BinaryDigit[3];    // "01"
// Indexed by character - '0' ('0' to 'f'): digit values, 0 between.
extern const u8 HexDigitToBinary[55];
extern const char MacEOLString[];   // "\r"
extern const char WinEOLString[];   // "\r\n"
extern const char UnixEOLString[];  // "\n"
extern const char* const EOLString[3];  // Mac, Windows, Unix

bool IsHex(u16 c);
bool IsUpperCaseLetter(u16 c);
bool IsLowerCaseLetter(u16 c);
bool IsLetter(u16 c);
bool IsDigit(u16 c);
bool Is1Thru9(u16 c);
u16 ConvertLetterToUpperCase(u16 c);
u16 ConvertLetterToLowerCase(u16 c);
// Bytes 10, 13 and 26 become spaces.
void ReplaceControlCodesWithSpaces(u8* text, u32 count);
// Two upper-case hex digits per byte, a space after every `group` bytes when
// `group` is not 0; no terminator. Returns the characters written.
u32 ConvertDataToASCIIHex(const void* data, char* text, u32 count, u32 group);
// Each byte as itself when printable (32-126), else '.', each followed by
// `pad` spaces; no terminator. Returns the characters written.
u32 ConvertDataToPrintableASCII(const void* data, char* text, u32 count, u32 pad);
// Turns each pair of hex digits of the `count` characters into a byte,
// skipping other characters; an odd last digit is dropped. Returns the bytes.
u32 ConvertASCIIHexToData(const char* text, u32 count, void* data);
// Writes `count` bytes as a C array definition named `name`; terminated.
// Returns the length of the text.
u32 ConvertDataToSourceCode(const char* name, const void* data, char* text, u32 count,
                            u32 lineWidth, const char* eol);
// Reads one character of 1 or 2 bytes, raw or as hex digits (see the source);
// stops at the text's terminator. Returns the position after the character.
const char* GetCharMB(const char* text, u32* c, u32 bytesPerChar, u32 hex, u32 order);
// Writes one character of 1 or 2 bytes, raw or as hex digits; with 2 bytes
// per character the high byte goes first when `order` is 0. Returns the
// position after it.
char* PutCharMB(char* text, u32 c, u32 bytesPerChar, u32 hex, u32 order);

// ---- Bytes -----------------------------------------------------------------

// Adler-32 of RFC 1950 continued from `adler` (1 for a new checksum).
u32 Adler32(const void* data, u32 count, u32 adler);
// Difference of the first unequal bytes (as unsigned values) within the
// shorter length, else lengthA - lengthB.
s32 CompareBytes(const void* a, u32 lengthA, const void* b, u32 lengthB);
// a - b.
s64 CompareAddresses(const void* a, const void* b);
// True when the ranges are equal (true for count 0).
bool IsMatchingBytes(const void* a, const void* b, u32 count);
bool IsByteInBytes(const void* data, u32 count, u8 byte);
void FillBytes(void* data, u32 count, u8 value);
u32 ZeroBytes(void* data, u32 count);
void ReplaceBytes(void* data, u32 count, u8 from, u8 to);
void ExchangeBytes(void* a, void* b, u32 count);
// Zeroes the 256 counters and counts every byte value of the range.
void CountBytes(const void* data, u32 count, u32 counts[256]);
u32 FillBytesWithTestPattern(void* data, u32 count);
u32 CountErrorsInTestPattern(const void* data, u32 count);
u8 ExchangeByte(u8* a, u32 b);
u8 ReadBytePort(u32 port);

// ---- Strings ---------------------------------------------------------------

u32 CountString(const char* s);
u32 CountStringMB(const char* s, u32 bytesPerChar);
// Length of a 16-bit string in bytes.
u32 CountUnicodeString(const u16* s);
const char* AddressOfLastCharacterInString(const char* s);
char* CopyString(const char* from, char* to);
u16* CopyUnicodeString(const u16* from, u16* to);
// Copies with the terminator; the ranges may overlap.
char* MoveString(const char* from, char* to);
// Each byte becomes one code unit, widened with its sign.
u16* CopyStringToUnicodeString(const char* from, u16* to);
// A length byte followed by the bytes; texts longer than 255 bytes are cut
// to 255.
u8* CopyCToPascalString(const char* from, u8* to);
char* CopyPascalToCString(const u8* from, char* to);
char* AppendString2(char* to, const char* from);
u16* AppendUnicodeString(u16* to, const u16* from);
// Appends each further argument in turn until a null argument.
char* AppendStrings(char* to, ...);
// Inserts `text` into `target` before byte `position` (clamped to the end).
char* InsertString(const char* text, char* target, u32 position);

u32 CopyStringN(const char* from, char* to, u32 toSize);
u32 CopyUnicodeStringN(const u16* from, u16* to, u32 toSize);
u32 MoveStringN(const char* from, char* to, u32 toSize);
u32 CopyStringToUnicodeStringN(const char* from, u16* to, u32 toSize);
// `toSize` counts the length byte; at most 255 text bytes. Returns the text
// bytes written.
u32 CopyCToPascalStringN(const char* from, u8* to, u32 toSize);
u32 CopyPascalToCStringN(const u8* from, char* to, u32 toSize);
u32 AppendString2N(char* to, u32 toSize, const char* from);
u32 AppendUnicodeStringN(u16* to, u32 toSize, const u16* from);
u32 AppendStringsN(char* to, u32 toSize, ...);
u32 InsertStringN(const char* text, char* target, u32 targetSize, u32 position);

// Case-insensitive: bytes widened with their sign and folded to upper case;
// the difference of the first unequal pair (0 for equal strings).
s32 CompareStrings(const char* a, const char* b);
s32 CompareStringsCaseSensitive(const char* a, const char* b);
bool IsMatchingStrings(const char* a, const char* b);
void ConvertStringToLowerCase(char* s);
void ConvertStringToUpperCase(char* s);
void ReverseString(char* s);
void FillString(char* s, char c);
void ReplaceBytesInString(char* s, char from, char to);
// The address before the first carriage return (13) or terminator.
const char* FindLastByteInLine(const char* s);
// Index of the first equal string of a null-terminated array, -1 when none.
s32 IndexOfStringInArray(const char* const* array, const char* s);
bool IsStringInArray(const char* s, const char* const* array);
// The entry `offset` places after the first entry equal to `key` in a
// null-terminated array; null when there is none or the array ends first.
const char* LookUpString(const char* const* table, const char* key, u32 offset);

// A string table record: whatever its first four words hold, the fifth links
// to the next table.
struct StringTable {
  void* fields[4];
  StringTable* nextTable;
};
// Follows the next-table link `n` times; null when the chain ends.
StringTable* NthStringTable(StringTable* table, u32 n);

// Decimal digits and terminator (room for 11 or 21 bytes); return the digits.
u32 Convertu32ToString(u32 value, char* text);
u32 Convertu64ToString(u64 value, char* text);
// `value` in exactly `width` characters: spaces, a minus sign when negative,
// the digits; when too long the sign stays and leading digits are dropped.
// No terminator.
void RightJustifyInteger(char* text, u32 width, s64 value);
