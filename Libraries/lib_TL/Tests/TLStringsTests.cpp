/*
 * Checks the string library from single characters up to whole strings: hexadecimal conversion,
 * checksums, byte operations, C, Pascal and 16-bit strings, bounded copies and number formatting.
 * Most tests feed fixed inputs to a function and compare both its output and its return value,
 * often through a table of cases. Buffers are commonly filled with a marker first, so that a
 * missing terminator or a write past the limit shows up.
 */
#include "TLStrings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Characters and hexadecimal --------------------------------------------

TEST(TLAscii, DigitTablesAndEndOfLineTexts) {
  EXPECT_STREQ(HexDigit, "0123456789ABCDEF");
  EXPECT_STREQ(DecimalDigit, "0123456789");
  EXPECT_STREQ(OctalDigit, "01234567");
  EXPECT_STREQ(BinaryDigit, "01");
  const char* digits = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    // The table is indexed by the character minus '0', so 'A' is at 17 and 'a' at 49, and both
    // cases of a digit must give the same value.
    EXPECT_EQ(HexDigitToBinary[digits[v] - '0'], v) << digits[v];
    EXPECT_EQ(HexDigitToBinary[HexDigit[v] - '0'], v) << HexDigit[v];
  }
  // Characters in the gaps between digits and letters also give 0. The table alone cannot tell
  // them from the digit 0, so callers that must know need IsHex.
  for (char between : {':', '@', 'G', 'Z', '`'}) EXPECT_EQ(HexDigitToBinary[between - '0'], 0) << between;
  EXPECT_STREQ(EOLString[0], "\r");
  EXPECT_STREQ(EOLString[1], "\r\n");
  EXPECT_STREQ(EOLString[2], "\n");
}

TEST(TLAscii, CharacterClassesAndCaseMapping) {
  EXPECT_TRUE(IsHex('0') && IsHex('9') && IsHex('a') && IsHex('F'));
  // The low byte of 0x130 is '0', so this fails if the argument is cut to a byte before the test.
  EXPECT_FALSE(IsHex('g') || IsHex('G') || IsHex('/') || IsHex(0x130));
  EXPECT_TRUE(IsUpperCaseLetter('Z') && !IsUpperCaseLetter('z'));
  EXPECT_TRUE(IsLowerCaseLetter('a') && !IsLowerCaseLetter('A'));
  EXPECT_TRUE(IsLetter('q') && IsLetter('Q') && !IsLetter('1') && !IsLetter(0xE9));
  EXPECT_TRUE(IsDigit('0') && !IsDigit('a'));
  EXPECT_TRUE(Is1Thru9('1') && Is1Thru9('9') && !Is1Thru9('0'));
  EXPECT_EQ(ConvertLetterToUpperCase('z'), 'Z');
  EXPECT_EQ(ConvertLetterToUpperCase('Z'), 'Z');
  // A value beyond the letters must come back whole, with its upper byte intact.
  EXPECT_EQ(ConvertLetterToUpperCase(0xFFE9), 0xFFE9);
  EXPECT_EQ(ConvertLetterToLowerCase('A'), 'a');
  EXPECT_EQ(ConvertLetterToLowerCase('{'), '{');
}

TEST(TLAscii, ControlCodesBecomeSpaces) {
  u8 text[] = {10, 13, 26, 9, 'a', 0};
  // The count of 5 stops before the terminator, which would otherwise be at risk as a control
  // code. The tab is kept, while 10, 13 and 26 become spaces.
  ReplaceControlCodesWithSpaces(text, 5);
  const u8 expected[] = {' ', ' ', ' ', 9, 'a', 0};
  EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
}

TEST(TLAscii, DataToHexAndPrintableText) {
  const u8 data[] = {0x0A, 0xFF, 0x10};
  char text[32] = {};
  // Three bytes give six digits, and a space follows each group of two bytes except at the end, so
  // the length is 7. A group size of 0 turns the spaces off.
  EXPECT_EQ(ConvertDataToASCIIHex(data, text, 3, 2), 7u);
  EXPECT_STREQ(text, "0AFF 10");
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(ConvertDataToASCIIHex(data, text, 3, 0), 6u);
  EXPECT_STREQ(text, "0AFF10");

  const u8 bytes[] = {'A', 0x7F, ' ', 0x1F};
  std::memset(text, 0, sizeof text);
  // Here the separator follows the last group too, unlike in the hexadecimal form: four characters
  // and four spaces make 8. Bytes 0x7F and 0x1F are shown as dots.
  EXPECT_EQ(ConvertDataToPrintableASCII(bytes, text, 4, 1), 8u);
  EXPECT_STREQ(text, "A .   . ");
}

TEST(TLAscii, HexTextToData) {
  u8 data[4] = {};
  // The lone "c" at the end has no second digit and yields no byte. Other characters between the
  // digits are skipped, as the next text with its letters z and its colon shows.
  EXPECT_EQ(ConvertASCIIHexToData("0a 1B c", 7, data), 2u);
  EXPECT_EQ(data[0], 0x0A);
  EXPECT_EQ(data[1], 0x1B);
  EXPECT_EQ(ConvertASCIIHexToData("zz-fF:01", 8, data), 2u);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x01);
  // Only `count` characters are read.
  EXPECT_EQ(ConvertASCIIHexToData("1234", 2, data), 1u);
  EXPECT_EQ(data[0], 0x12);
}

TEST(TLAscii, DataToSourceCode) {
  const u8 data[] = {1, 2, 3, 250};
  char text[128];
  // A line width of 12 sends 250 to a second line, and the first keeps its trailing comma and
  // space. The returned length leaves out the terminator.
  const u32 length = ConvertDataToSourceCode("tab", data, text, 4, 12, "\n");
  const char* expected = "u8\ntab[] = \n{\n    1, 2, 3, \n    250\n};\n";
  EXPECT_STREQ(text, expected);
  EXPECT_EQ(length, std::strlen(expected));

  const u8 one[] = {7};
  ConvertDataToSourceCode("x", one, text, 1, 80, "\r\n");
  EXPECT_STREQ(text, "u8\r\nx[] = \r\n{\r\n    7\r\n};\r\n");
}

TEST(TLAscii, ReadCharacters) {
  struct Case {
    const char* text;
    u32 bytesPerChar, hex, order;
    u32 expected;
    int consumed;
  };
  // In " 4 1x" the spaces are passed over, 4 and 1 form 0x41, and reading stops before x, so four
  // characters are consumed. In "123>" the first byte is 0x12 and the second has only its high
  // digit, giving 0x30 and 0x1230 in all.
  const Case cases[] = {
      {"A", 1, 0, 0, 0x41, 1},
      {"4>", 1, 1, 0, 0x40, 1},          // '>' as the last digit: 0, left unread
      {" 4 1x", 1, 1, 0, 0x41, 4},       // other characters are skipped
      {"4", 1, 1, 0, 0x40, 1},           // the terminator ends the text
      {"", 1, 1, 0, 0, 0},
      {"\x12\x34", 2, 0, 0, 0x3412, 2},  // order 0: the first byte is low
      {"\x12\x34", 2, 0, 1, 0x1234, 2},
      {"12 34", 2, 1, 1, 0x1234, 5},
      {"12 34", 2, 1, 0, 0x3412, 5},
      {"123>", 2, 1, 1, 0x1230, 3},
  };
  for (const Case& c : cases) {
    // The odd start value shows that even an empty text has to store a result, namely 0.
    u32 value = 0xDEAD;
    const char* end = GetCharMB(c.text, &value, c.bytesPerChar, c.hex, c.order);
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
}

TEST(TLAscii, WriteCharacters) {
  struct Case {
    u32 value, bytesPerChar, hex, order;
    std::string expected;
  };
  // Only as many low bytes as asked for are written: 0x14A as one byte becomes "4A", and the upper
  // 1 is dropped.
  const Case cases[] = {
      {0x41, 1, 0, 0, "A"},
      {0x14A, 1, 1, 0, "4A"},
      {0x1234, 2, 0, 0, std::string("\x12\x34", 2)},  // order 0: high byte first
      {0x1234, 2, 0, 1, std::string("\x34\x12", 2)},
      {0x1234, 2, 1, 0, "1234"},
      {0x1234, 2, 1, 1, "3412"},
  };
  for (const Case& c : cases) {
    char text[8] = {};
    char* end = PutCharMB(text, c.value, c.bytesPerChar, c.hex, c.order);
    // The returned end gives the length, so raw output is compared in full without relying on a
    // terminator.
    EXPECT_EQ(std::string(text, end), c.expected) << c.value;
  }
  // Writing and reading with opposite order flags gives the character back.
  char text[8] = {};
  PutCharMB(text, 0xBEEF, 2, 1, 0);
  u32 value = 0;
  GetCharMB(text, &value, 2, 1, 1);
  EXPECT_EQ(value, 0xBEEFu);
}

// ---- Bytes -----------------------------------------------------------------

u32 NaiveAdler32(const std::vector<u8>& data) {
  // The sums are reduced after each byte, which is slow but cannot overflow, and so gives a plain
  // reference for the library's deferred reduction.
  u64 a = 1;
  u64 b = 0;
  for (u8 byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return static_cast<u32>((b << 16) | a);
}

TEST(TLBytes, Adler32) {
  EXPECT_EQ(Adler32("Wikipedia", 9, 1), 0x11E60398u);
  EXPECT_EQ(Adler32(nullptr, 0, 1), 1u);
  // All-0xFF data is the worst case for the deferred reduction.
  const std::vector<u8> data(100000, 0xFF);
  EXPECT_EQ(Adler32(data.data(), 100000, 1), NaiveAdler32(data));
  // A checksum passed in as the start value continues the earlier one. Two calls over adjoining
  // pieces must equal one call over the whole.
  const u32 half = Adler32(data.data(), 5553, 1);
  EXPECT_EQ(Adler32(data.data() + 5553, 100000 - 5553, half), NaiveAdler32(data));
}

TEST(TLBytes, CompareBytes) {
  const u8 twenty[20] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'x', 'o', 'p', 'q', 'r', 's', 't'};
  u8 other[20];
  std::memcpy(other, twenty, 20);
  other[13] = 'y';
  const u8 high = 0xFF;
  const u8 low = 0x01;
  struct Case {
    const void* a;
    u32 lengthA;
    const void* b;
    u32 lengthB;
    s32 expected;
  };
  // The result is the difference of the first unequal bytes, or else of the lengths. With 20 bytes
  // against 13, the shared 13 are equal and the differing byte at index 13 is out of reach, so the
  // answer is 20 - 13 = 7.
  const Case cases[] = {
      {"abc", 3, "abcd", 4, -1},
      {"abd", 3, "abc", 3, 1},
      {"abc", 3, "abc", 3, 0},
      {&high, 1, &low, 1, 254},  // bytes compare as unsigned values
      {twenty, 20, other, 20, 'x' - 'y'},
      {twenty, 20, other, 13, 7},
      {twenty, 5, twenty, 3, 2},  // same address: the length difference
      {"", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBytes(c.a, c.lengthA, c.b, c.lengthB), c.expected)
        << static_cast<const char*>(c.a) << " " << c.lengthA << "/" << c.lengthB;
  }
  EXPECT_GT(CompareAddresses(twenty + 4, twenty), 0);
  EXPECT_EQ(CompareAddresses(twenty + 4, twenty), 4);
}

TEST(TLBytes, MatchingAndSearching) {
  u8 a[33];
  u8 b[33];
  FillBytesWithTestPattern(a, 33);
  FillBytesWithTestPattern(b, 33);
  EXPECT_TRUE(IsMatchingBytes(a, b, 33));
  EXPECT_TRUE(IsMatchingBytes(a, a, 33));
  EXPECT_TRUE(IsMatchingBytes(a, b, 0));
  // The positions cover the start, the middle, the end of the first 32 bytes and the single byte
  // after them, which a comparison in larger words could miss. The second XOR restores the byte
  // for the next round.
  for (u32 at : {0u, 16u, 31u, 32u}) {
    b[at] ^= 0x40;
    EXPECT_FALSE(IsMatchingBytes(a, b, 33)) << at;
    b[at] ^= 0x40;
  }
  // The pattern stores each index as its value, so 33 bytes hold 0 to 32 and not 33. With a length
  // of 0 even the value at the first byte is not found.
  EXPECT_TRUE(IsByteInBytes(a, 33, 32));
  EXPECT_FALSE(IsByteInBytes(a, 33, 33));
  EXPECT_FALSE(IsByteInBytes(a, 0, 0));
}

TEST(TLBytes, FillReplaceExchangeCount) {
  u8 a[8];
  FillBytes(a, 8, 0x33);
  for (u8 v : a) EXPECT_EQ(v, 0x33);
  EXPECT_EQ(ZeroBytes(a, 4), 4u);
  const u8 afterZero[] = {0, 0, 0, 0, 0x33, 0x33, 0x33, 0x33};
  EXPECT_EQ(std::memcmp(a, afterZero, 8), 0);
  ReplaceBytes(a, 8, 0x33, 0x44);
  EXPECT_EQ(a[7], 0x44);
  EXPECT_EQ(a[0], 0);

  u8 x[] = {1, 2, 3};
  u8 y[] = {7, 8, 9};
  ExchangeBytes(x, y, 3);
  EXPECT_EQ(x[0], 7);
  EXPECT_EQ(y[2], 3);

  u32 counts[256];
  // The table starts with all bits set, so CountBytes has to clear it before counting; otherwise
  // the entry for 0x33 would not be 0.
  std::memset(counts, 0xFF, sizeof counts);
  CountBytes(a, 8, counts);
  EXPECT_EQ(counts[0], 4u);
  EXPECT_EQ(counts[0x44], 4u);
  EXPECT_EQ(counts[0x33], 0u);

  u8 pattern[300];
  EXPECT_EQ(FillBytesWithTestPattern(pattern, 300), 300u);
  // The pattern starts again after 256 bytes, so index 257 holds 1.
  EXPECT_EQ(pattern[257], 1);
  EXPECT_EQ(CountErrorsInTestPattern(pattern, 300), 0u);
  pattern[3] = 0;
  // Index 299 should hold 299 - 256 = 43, so the zero counts as an error, as it does at index 3.
  pattern[299] = 0;
  EXPECT_EQ(CountErrorsInTestPattern(pattern, 300), 2u);

  // Both calls return the low byte of the number passed to them: 0x34 of 0x1234 and 0xCD of
  // 0xABCD.
  EXPECT_EQ(ExchangeByte(x, 0x1234), 0x34);
  EXPECT_EQ(ReadBytePort(0xABCD), 0xCD);
}

// ---- Strings ---------------------------------------------------------------

TEST(TLStrings, Lengths) {
  EXPECT_EQ(CountString(""), 0u);
  EXPECT_EQ(CountString("abc"), 3u);
  const char wide[] = {'a', 0, 'b', 0, 0, 0};
  EXPECT_EQ(CountStringMB(wide, 2), 2u);
  EXPECT_EQ(CountStringMB("abc", 1), 3u);
  const u16 unicode[] = {'a', 0x263A, 0};
  // This count is in bytes, two for each character, whereas CountStringMB above counts characters.
  EXPECT_EQ(CountUnicodeString(unicode), 4u);
  const char* abc = "abc";
  EXPECT_EQ(AddressOfLastCharacterInString(abc), abc + 2);
  const char* empty = "";
  // An empty string has no last character, so its start comes back, not the address before it.
  EXPECT_EQ(AddressOfLastCharacterInString(empty), empty);
}

TEST(TLStrings, CopiesAndMoves) {
  char buffer[16] = {};
  EXPECT_EQ(CopyString("hello", buffer), buffer);
  EXPECT_STREQ(buffer, "hello");

  char overlap[16] = "abcdef";
  // Source and target overlap with the target further on. A plain copy from the front would
  // overwrite "c" before reading it, so the move has to respect the direction.
  MoveString(overlap, overlap + 2);
  EXPECT_STREQ(overlap, "ababcdef");
  MoveString(overlap + 4, overlap);
  EXPECT_STREQ(overlap, "cdef");

  const u16 from[] = {'h', 0x263A, 0};
  u16 to[4] = {1, 1, 1, 1};
  CopyUnicodeString(from, to);
  EXPECT_EQ(to[1], 0x263A);
  EXPECT_EQ(to[2], 0);

  u16 widened[4];
  CopyStringToUnicodeString("A\xE9", widened);
  EXPECT_EQ(widened[0], 'A');
  EXPECT_EQ(widened[1], 0xFFE9);  // widened with its sign
  EXPECT_EQ(widened[2], 0);
}

TEST(TLStrings, PascalStrings) {
  u8 pascal[300];
  CopyCToPascalString("Hi", pascal);
  EXPECT_EQ(pascal[0], 2);
  EXPECT_EQ(pascal[1], 'H');
  EXPECT_EQ(pascal[2], 'i');

  // A Pascal string holds at most 255 bytes, and its count says so.
  const std::string longText(300, 'x');
  std::memset(pascal, 0, sizeof pascal);
  CopyCToPascalString(longText.c_str(), pascal);
  EXPECT_EQ(pascal[0], 255);
  EXPECT_EQ(pascal[255], 'x');
  // The 300 characters are cut at 255, and the byte after the last one stays as it was: a Pascal
  // string has no terminator.
  EXPECT_EQ(pascal[256], 0);

  char text[300];
  CopyPascalToCString(pascal, text);
  EXPECT_EQ(std::strlen(text), 255u);
  const u8 abc[] = {3, 'a', 'b', 'c', 'd'};
  // The leading count of 3 ends the copy, although another letter follows in the array.
  CopyPascalToCString(abc, text);
  EXPECT_STREQ(text, "abc");
}

TEST(TLStrings, AppendAndInsert) {
  char buffer[32] = "x";
  AppendString2(buffer, "yz");
  EXPECT_STREQ(buffer, "xyz");
  // The null pointer ends the list of strings; the empty string in the middle adds nothing and
  // does not end it.
  AppendStrings(buffer, "a", "", "bc", static_cast<const char*>(nullptr));
  EXPECT_STREQ(buffer, "xyzabc");

  u16 wide[8] = {'a', 0};
  const u16 more[] = {'b', 'c', 0};
  AppendUnicodeString(wide, more);
  EXPECT_EQ(wide[2], 'c');
  EXPECT_EQ(wide[3], 0);

  char target[16] = "abcd";
  InsertString("XY", target, 2);
  EXPECT_STREQ(target, "abXYcd");
  InsertString("!", target, 0);
  EXPECT_STREQ(target, "!abXYcd");
  InsertString("?", target, 99);  // beyond the end: appended
  EXPECT_STREQ(target, "!abXYcd?");
}

TEST(TLStrings, BoundedFormsTruncateAndTerminate) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The limit is the size of the buffer including the terminator, so 4 leaves room for three
  // characters. The marker at index 4 must survive.
  EXPECT_EQ(CopyStringN("hello", buffer, 4), 3u);
  EXPECT_STREQ(buffer, "hel");
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(CopyStringN("hi", buffer, 8), 2u);
  EXPECT_STREQ(buffer, "hi");
  // A size of 0 leaves no room even for a terminator, so nothing is written and the old text
  // stays.
  EXPECT_EQ(CopyStringN("hi", buffer, 0), 0u);
  EXPECT_STREQ(buffer, "hi");

  // The result is the length of the whole string and not of the added part: "hi" plus three
  // characters is 5. Once the buffer is full, a further append returns 5 again and changes
  // nothing.
  EXPECT_EQ(AppendString2N(buffer, 6, "there"), 5u);
  EXPECT_STREQ(buffer, "hithe");
  EXPECT_EQ(AppendString2N(buffer, 6, "more"), 5u);
  EXPECT_STREQ(buffer, "hithe");

  char many[8] = "";
  EXPECT_EQ(AppendStringsN(many, sizeof many, "ab", "cd", "efgh", static_cast<const char*>(nullptr)), 7u);
  EXPECT_STREQ(many, "abcdefg");

  char overlap[16] = "abcdef";
  // The bounded move also allows overlap. Its size of 5 counts from the target address, so four
  // characters and a terminator are written there.
  EXPECT_EQ(MoveStringN(overlap, overlap + 2, 5), 4u);
  EXPECT_STREQ(overlap + 2, "abcd");

  u16 wide[3];
  EXPECT_EQ(CopyStringToUnicodeStringN("\xE9xyz", wide, 3), 2u);
  EXPECT_EQ(wide[0], 0xFFE9);
  EXPECT_EQ(wide[2], 0);
  const u16 source[] = {'a', 'b', 'c', 0};
  u16 copy[3];
  EXPECT_EQ(CopyUnicodeStringN(source, copy, 3), 2u);
  EXPECT_EQ(copy[2], 0);
  EXPECT_EQ(AppendUnicodeStringN(copy, 3, source), 2u);

  u8 pascal[4];
  // The size of 4 includes the count byte, leaving three characters, and the count must state the
  // shortened length.
  EXPECT_EQ(CopyCToPascalStringN("Hello", pascal, 4), 3u);
  const u8 expectedPascal[] = {3, 'H', 'e', 'l'};
  EXPECT_EQ(std::memcmp(pascal, expectedPascal, 4), 0);
  char text[3];
  EXPECT_EQ(CopyPascalToCStringN(expectedPascal, text, 3), 2u);
  EXPECT_STREQ(text, "He");

  char target[6] = "abcd";
  // With room for five characters, the inserted text goes in whole after "ab" and pushes "cd" out.
  // The end of the old string is lost before the insertion is.
  EXPECT_EQ(InsertStringN("XYZ", target, sizeof target, 2), 5u);
  EXPECT_STREQ(target, "abXYZ");
  char roomy[10] = "abcd";
  EXPECT_EQ(InsertStringN("XY", roomy, sizeof roomy, 1), 6u);
  EXPECT_STREQ(roomy, "aXYbcd");
  char tight[6] = "abcd";
  EXPECT_EQ(InsertStringN("X", tight, sizeof tight, 9), 5u);
  EXPECT_STREQ(tight, "abcdX");
}

TEST(TLStrings, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int sign;           // of CompareStrings
    int sensitiveSign;  // of CompareStringsCaseSensitive
  };
  const Case cases[] = {
      {"abc", "ABD", -1, 1},
      {"abc", "ABC", 0, 1},
      {"abc", "abc", 0, 0},
      {"\xE9", "A", -1, -1},  // bytes from 128 up sort before letters
      {"ab", "abc", -1, -1},
      {"b", "a", 1, 1},
      {"", "", 0, 0},
  };
  // The comparisons return differences, not just -1, 0 or 1, so the table checks only their signs.
  auto sign = [](s32 v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareStrings(c.a, c.b)), c.sign) << c.a << " " << c.b;
    EXPECT_EQ(sign(CompareStringsCaseSensitive(c.a, c.b)), c.sensitiveSign) << c.a << " " << c.b;
  }
  EXPECT_EQ(CompareStringsCaseSensitive("a", "A"), 'a' - 'A');
  // The shorter string ends where the other has "c". The result is 0 minus a capital C, which
  // shows that letters are compared in upper case.
  EXPECT_EQ(CompareStrings("ab", "abc"), -'C');
  EXPECT_TRUE(IsMatchingStrings("abc", "abc"));
  EXPECT_FALSE(IsMatchingStrings("abc", "ABC"));
}

TEST(TLStrings, InPlaceChanges) {
  char text[] = "Hello, World 9";
  ConvertStringToUpperCase(text);
  EXPECT_STREQ(text, "HELLO, WORLD 9");
  ConvertStringToLowerCase(text);
  EXPECT_STREQ(text, "hello, world 9");
  ReverseString(text);
  EXPECT_STREQ(text, "9 dlrow ,olleh");
  ReplaceBytesInString(text, 'o', '0');
  EXPECT_STREQ(text, "9 dlr0w ,0lleh");
  // Filling stops at the terminator, so the length of 14 is kept.
  FillString(text, '-');
  EXPECT_STREQ(text, "--------------");
  char empty[] = "";
  // An empty string has no pair of ends to exchange and must stay as it is.
  ReverseString(empty);
  EXPECT_STREQ(empty, "");

  const char* line = "ab\rcd";
  // A line ends before a carriage return or, when there is none, before the terminator.
  EXPECT_EQ(FindLastByteInLine(line), line + 1);
  const char* whole = "abc";
  EXPECT_EQ(FindLastByteInLine(whole), whole + 2);
}

TEST(TLStrings, ArraysAndTables) {
  const char* const array[] = {"k1", "v1", "k2", "v2", nullptr};
  EXPECT_EQ(IndexOfStringInArray(array, "k2"), 2);
  EXPECT_EQ(IndexOfStringInArray(array, "missing"), -1);
  EXPECT_EQ(IndexOfStringInArray(array, "K2"), -1);
  EXPECT_TRUE(IsStringInArray("v1", array));
  EXPECT_FALSE(IsStringInArray("v3", array));

  // The number is an offset from the entry that was found: "k2" is at index 2, so 1 gives "v2" at
  // index 3. An offset of 0 gives the key itself.
  EXPECT_STREQ(LookUpString(array, "k2", 1), "v2");
  EXPECT_STREQ(LookUpString(array, "k1", 0), "k1");
  EXPECT_EQ(LookUpString(array, "k2", 2), nullptr);   // the entry after the end
  EXPECT_EQ(LookUpString(array, "k2", 50), nullptr);  // far beyond it: not read
  EXPECT_EQ(LookUpString(array, "k3", 1), nullptr);

  StringTable tables[3] = {};
  tables[0].nextTable = &tables[1];
  tables[1].nextTable = &tables[2];
  EXPECT_EQ(NthStringTable(tables, 0), &tables[0]);
  EXPECT_EQ(NthStringTable(tables, 2), &tables[2]);
  // The last table's link is null from the zero initialisation, so asking for one table too many
  // runs off the chain and gives null.
  EXPECT_EQ(NthStringTable(tables, 3), nullptr);
  EXPECT_EQ(NthStringTable(nullptr, 0), nullptr);
}

TEST(TLStrings, DecimalNumbers) {
  char text[24];
  EXPECT_EQ(Convertu32ToString(0, text), 1u);
  EXPECT_STREQ(text, "0");
  EXPECT_EQ(Convertu32ToString(4294967295u, text), 10u);
  EXPECT_STREQ(text, "4294967295");
  // The largest value has 20 digits, so a buffer needs at least 21 characters with the terminator.
  // The return value counts the digits alone.
  EXPECT_EQ(Convertu64ToString(18446744073709551615ull, text), 20u);
  EXPECT_STREQ(text, "18446744073709551615");
}

TEST(TLStrings, RightJustifiedIntegers) {
  struct Case {
    s64 value;
    u32 width;
    const char* expected;
  };
  // When the field is too narrow the leading digits are dropped, but the sign keeps its column:
  // -12345 in three columns leaves two for digits and gives "-45". In one column only the sign
  // remains. LLONG_MIN is tried because its magnitude does not fit an s64.
  const Case cases[] = {
      {42, 5, "   42"},
      {-5, 3, " -5"},
      {12345, 3, "345"},
      {-12345, 3, "-45"},
      {0, 1, "0"},
      {-7, 1, "-"},
      {-7, 2, "-7"},
      {LLONG_MIN, 22, "  -9223372036854775808"},
      {LLONG_MIN, 4, "-808"},
      {LLONG_MAX, 19, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::memset(text, '#', sizeof text);
    RightJustifyInteger(text, c.width, c.value);
    EXPECT_EQ(std::string(text, c.width), c.expected) << c.value;
    EXPECT_EQ(text[c.width], '#') << "no terminator after " << c.value;
  }
  char untouched = '#';
  // A width of 0 must write nothing, so one character is enough as the target.
  RightJustifyInteger(&untouched, 0, 5);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
