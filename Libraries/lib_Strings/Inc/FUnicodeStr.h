// FUnicodeStr: the UTF-16 string used by every interface of the core
// (URLs, path components, property keys and values, element names, error
// texts). Text is a sequence of 16-bit code units; surrogate pairs are not
// interpreted. 8-bit text given to it is widened one byte to one code unit
// (the byte taken as unsigned, so 0xE9 becomes U+00E9).
#pragma once

class FUnicodeStr
{
public:
    FUnicodeStr();
    FUnicodeStr(const char* text);                  // null or "" gives empty
    FUnicodeStr(const unsigned short* text);        // zero-terminated; null gives empty
    // Copies first..last, both ends included; last == first - 1 gives empty.
    FUnicodeStr(const unsigned short* first, const unsigned short* last);
    FUnicodeStr(const FUnicodeStr& other);          // copies the UTF-16 text only
    ~FUnicodeStr();

    FUnicodeStr& operator=(const FUnicodeStr& other);
    FUnicodeStr& operator=(const unsigned short* text);
    FUnicodeStr& operator=(const char* text);

    void Set(const char* text);
    void Set(const char* first, const char* last);                     // both ends included
    void Set(const unsigned short* first, const unsigned short* last); // both ends included
    void Empty();
    // printf-style formatting into 8-bit text (at most 8191 characters, cut
    // beyond that), numbers always in the "C" locale; the result is widened.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    FUnicodeStr& operator+=(const FUnicodeStr& other);
    FUnicodeStr& operator+=(const unsigned short* text); // null or empty does nothing
    FUnicodeStr& operator+=(const char* text);           // null or "" does nothing
    // One character; 0 is ignored and 8 (backspace) removes the last unit.
    FUnicodeStr& operator+=(unsigned short c);
    FUnicodeStr& operator+=(char c);
    void Append(unsigned short c);                       // any unit, no special values
    void Insert(unsigned short c, unsigned int pos);     // pos beyond the end means the end
    void Insert(const unsigned short* text, unsigned int pos);
    void Delete(unsigned int pos, unsigned int count);   // count cut to the end
    void Chop(unsigned int n);                           // nothing when n > length

    // 8-bit copy: units below 127 as bytes, others as '?'. Owned by the
    // string, valid until the string changes or is destroyed.
    const char* GetASCIIString() const;
    // The zero-terminated UTF-16 text, valid until the string changes.
    const unsigned short* GetUnicodeString() const { return m_puz; }
    unsigned int GetLength() const { return m_uiLen; }
    bool IsEmpty() const { return m_uiLen == 0; }

    bool operator==(const FUnicodeStr& other) const;
    bool operator!=(const FUnicodeStr& other) const { return !(*this == other); }
    bool operator==(const unsigned short* text) const;   // null equals empty
    bool operator!=(const unsigned short* text) const { return !(*this == text); }
    bool operator==(const char* text) const;             // byte-wise, widened
    bool operator!=(const char* text) const { return !(*this == text); }

    // Case-insensitive (code units below 128 folded to upper case): 0 when
    // equal, else the difference of the first unequal folded characters.
    int StrICmp(const char* text) const;
    int StrICmp(const unsigned short* text) const;
    static int StrICmp(const unsigned short* a, const unsigned short* b);
    static int StrICmp(const unsigned short* a, const char* b);
    // First n units of a and b as unsigned numbers: -1, 0 or 1. Does not stop
    // at a terminator; both buffers must hold n units.
    static int StrNCmp(const unsigned short* a, const unsigned short* b, unsigned int n);
    static unsigned int StrLen(const unsigned short* text); // null gives 0

    // First occurrence of needle in this string's buffer, or null (also for
    // an empty string or needle). Valid until the string changes.
    const unsigned short* StrStr(const FUnicodeStr& needle) const;

    // Locale-aware order for the user's default locale: -1, 0 or 1; 0 when
    // no collator is available.
    static int CompareFUnicodeStrings(const FUnicodeStr& a, const FUnicodeStr& b);

    // Splits at the first occurrence of sep. False, outputs untouched, when
    // this string or sep is empty; false with both outputs emptied when sep
    // does not occur.
    bool Split(const unsigned short* sep, FUnicodeStr& before, FUnicodeStr& after) const;
    bool Split(const FUnicodeStr& sep, FUnicodeStr& before, FUnicodeStr& after) const;

    void ToLower(); // ASCII letters only
    void ToUpper();

    // "1023 B", "1.00 KB", "10.0 KB", "100 KB" ... up to TB.
    static FUnicodeStr BytesToString(long long count);

    // Layout: length, UTF-16 buffer (always present, zero-terminated), the
    // length the 8-bit copy was last sized for, the 8-bit copy.
    unsigned int m_uiLen;
    unsigned short* m_puz;
    mutable unsigned int m_uiLenA;
    mutable char* m_pcz;

private:
    void priReplace(unsigned short* newBuffer, unsigned int newLen);
    void priAssign(const unsigned short* text, unsigned int len);
    void priAssignBytes(const char* text, unsigned int len);
    void priSplice(unsigned int pos, unsigned int removeCount,
                   const unsigned short* text, unsigned int insertCount);
};
