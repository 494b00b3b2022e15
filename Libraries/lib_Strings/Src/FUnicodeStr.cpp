/*
 * Implements a string of 16-bit units that converts from 8-bit text, one byte to one unit, and
 * back to ASCII on request. Apart from case changes, which work in place, new content is built in
 * a fresh buffer and handed to priReplace, so a source inside the string can still be read and a
 * failed allocation leaves the text intact. Insertion and removal meet in priSplice. A second,
 * narrow buffer holds the ASCII form; it is emptied on replacement and refilled by GetASCIIString.
 * Case folding covers ASCII letters only.
 */
#include "FUnicodeStr.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>

#include "CLocaleFormat.h"
#include "FCollator.h"

namespace
{
// One byte of 8-bit text becomes one code unit: the byte as unsigned.
inline unsigned short Widen(char c)
{
    return static_cast<unsigned char>(c);
}

inline unsigned short FoldUpper(unsigned short c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned short>(c - ('a' - 'A')) : c;
}

inline unsigned short FoldLower(unsigned short c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + ('a' - 'A')) : c;
}

// Units first..last inclusive; a reversed or null range is empty.
inline unsigned int RangeLength(const void* first, const void* last, size_t unitSize)
{
    if (!first || !last || last < first)
        return 0;
    // Both ends count, hence the + 1: with 2-byte units, a last pointer two units past first is 4
    // bytes away, and 4 / 2 + 1 = 3.
    size_t n = (static_cast<const char*>(last) - static_cast<const char*>(first)) / unitSize + 1;
    // A length below UINT_MAX leaves room to add the terminator without wrapping.
    if (n >= UINT_MAX)
        throw std::bad_alloc();
    return static_cast<unsigned int>(n);
}

inline unsigned int ByteLength(const char* text)
{
    if (!text)
        return 0;
    size_t n = strlen(text);
    if (n >= UINT_MAX)
        throw std::bad_alloc();
    return static_cast<unsigned int>(n);
}

// The caller gets ownership of len + 1 units with only the terminator set; the first len units are
// uninitialised.
unsigned short* NewUnits(unsigned int len)
{
    unsigned short* p = new unsigned short[static_cast<size_t>(len) + 1];
    p[len] = 0;
    return p;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

FUnicodeStr::FUnicodeStr() : m_uiLen(0), m_puz(NewUnits(0)), m_uiLenA(0), m_pcz(nullptr)
{
    // Even an empty string owns both buffers, so later code can write m_pcz[0] without a null
    // check.
    m_pcz = new char[1];
    m_pcz[0] = 0;
}

// The delegated default constructor completes the object first, so the destructor releases both
// buffers if Set throws.
FUnicodeStr::FUnicodeStr(const char* text) : FUnicodeStr()
{
    Set(text);
}

FUnicodeStr::FUnicodeStr(const unsigned short* text) : FUnicodeStr()
{
    *this = text;
}

FUnicodeStr::FUnicodeStr(const unsigned short* first, const unsigned short* last) : FUnicodeStr()
{
    Set(first, last);
}

FUnicodeStr::FUnicodeStr(const FUnicodeStr& other) : FUnicodeStr()
{
    priAssign(other.m_puz, other.m_uiLen);
}

FUnicodeStr::~FUnicodeStr()
{
    delete[] m_puz;
    delete[] m_pcz;
}

FUnicodeStr& FUnicodeStr::operator=(const FUnicodeStr& other)
{
    return *this = other.m_puz;
}

FUnicodeStr& FUnicodeStr::operator=(const unsigned short* text)
{
    // Assigning the string's own buffer keeps the text; a pointer further inside it is copied
    // before the old buffer goes. Null gives an empty string.
    if (text != m_puz)
        priAssign(text, StrLen(text));
    m_uiLenA = 0;
    m_pcz[0] = 0;
    return *this;
}

FUnicodeStr& FUnicodeStr::operator=(const char* text)
{
    Set(text);
    return *this;
}

void FUnicodeStr::Set(const char* text)
{
    priAssignBytes(text, ByteLength(text));
}

void FUnicodeStr::Set(const char* first, const char* last)
{
    priAssignBytes(first, RangeLength(first, last, 1));
}

void FUnicodeStr::Set(const unsigned short* first, const unsigned short* last)
{
    priAssign(first, RangeLength(first, last, sizeof(unsigned short)));
}

void FUnicodeStr::Empty()
{
    priReplace(NewUnits(0), 0);
}

void FUnicodeStr::Format(const char* format, ...)
{
    char scratch[8192];
    va_list args;
    va_start(args, format);
    CLocaleVformatCut(scratch, sizeof(scratch), format, args);
    va_end(args);
    // The arguments may point into this string, since it is replaced only after formatting is
    // done.
    Set(scratch);
}

// ---------------------------------------------------------------------------
// Appending, inserting, removing

FUnicodeStr& FUnicodeStr::operator+=(const FUnicodeStr& other)
{
    return *this += other.m_puz;
}

FUnicodeStr& FUnicodeStr::operator+=(const unsigned short* text)
{
    Insert(text, m_uiLen);
    return *this;
}

FUnicodeStr& FUnicodeStr::operator+=(const char* text)
{
    unsigned int n = ByteLength(text);
    if (n == 0)
        return *this;
    if (n > UINT_MAX - 1 - m_uiLen)
        throw std::bad_alloc();
    unsigned short* buffer = NewUnits(m_uiLen + n);
    memcpy(buffer, m_puz, m_uiLen * sizeof(unsigned short));
    for (unsigned int i = 0; i < n; ++i)
        buffer[m_uiLen + i] = Widen(text[i]);
    priReplace(buffer, m_uiLen + n);
    return *this;
}

// Unit 8, the ASCII backspace, removes the last unit if there is one, and zero is ignored. Append
// stores either value as it is.
FUnicodeStr& FUnicodeStr::operator+=(unsigned short c)
{
    if (c == 8)
    {
        if (m_uiLen)
            Chop(1);
    }
    else if (c != 0)
    {
        Append(c);
    }
    return *this;
}

FUnicodeStr& FUnicodeStr::operator+=(char c)
{
    return *this += Widen(c);
}

void FUnicodeStr::Append(unsigned short c)
{
    priSplice(m_uiLen, 0, &c, 1);
}

void FUnicodeStr::Insert(unsigned short c, unsigned int pos)
{
    priSplice(pos > m_uiLen ? m_uiLen : pos, 0, &c, 1);
}

void FUnicodeStr::Insert(const unsigned short* text, unsigned int pos)
{
    unsigned int n = StrLen(text);
    if (n)
        priSplice(pos > m_uiLen ? m_uiLen : pos, 0, text, n);
}

void FUnicodeStr::Delete(unsigned int pos, unsigned int count)
{
    if (count == 0 || pos >= m_uiLen)
        return;
    // Cut the count to what is left: length 5, position 3 and count 10 remove 2 units. The
    // subtraction cannot wrap because pos is below the length.
    if (count > m_uiLen - pos)
        count = m_uiLen - pos;
    priSplice(pos, count, nullptr, 0);
}

void FUnicodeStr::Chop(unsigned int n)
{
    // Unlike in Delete, a count larger than the text removes nothing instead of being shortened.
    if (n > m_uiLen || n == 0)
        return;
    priSplice(m_uiLen - n, n, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Reading, comparing, searching

const char* FUnicodeStr::GetASCIIString() const
{
    // m_uiLenA is the length the narrow buffer was last sized for, or 0 after a replacement, so a
    // mismatch means reallocating. The returned pointer stays owned by the string, and its text
    // lasts only until the string changes.
    if (m_uiLenA != m_uiLen)
    {
        char* copy = new char[static_cast<size_t>(m_uiLen) + 1];
        delete[] m_pcz;
        m_pcz = copy;
        m_uiLenA = m_uiLen;
    }
    // Refilled on every call. Units from 127 up become '?', so the result has one byte per unit.
    for (unsigned int i = 0; i < m_uiLen; ++i)
        m_pcz[i] = m_puz[i] < 127 ? static_cast<char>(m_puz[i]) : '?';
    m_pcz[m_uiLen] = 0;
    return m_pcz;
}

bool FUnicodeStr::operator==(const FUnicodeStr& other) const
{
    return m_uiLen == other.m_uiLen &&
           memcmp(m_puz, other.m_puz, m_uiLen * sizeof(unsigned short)) == 0;
}

bool FUnicodeStr::operator==(const unsigned short* text) const
{
    if (!text)
        return m_uiLen == 0;
    for (unsigned int i = 0; i < m_uiLen; ++i)
    {
        if (text[i] != m_puz[i])
            return false; // also stops at a shorter text's terminator
    }
    return text[m_uiLen] == 0;
}

bool FUnicodeStr::operator==(const char* text) const
{
    if (!text)
        return m_uiLen == 0;
    for (unsigned int i = 0; i < m_uiLen; ++i)
    {
        if (text[i] == 0 || Widen(text[i]) != m_puz[i])
            return false;
    }
    return text[m_uiLen] == 0;
}

int FUnicodeStr::StrICmp(const char* text) const
{
    return StrICmp(m_puz, text);
}

int FUnicodeStr::StrICmp(const unsigned short* text) const
{
    return StrICmp(m_puz, text);
}

// Null compares as an empty string. The result is the difference of the first unequal folded
// units, not just a sign: "a" against "C" gives 65 - 67 = -2.
int FUnicodeStr::StrICmp(const unsigned short* a, const unsigned short* b)
{
    static const unsigned short empty = 0;
    if (!a)
        a = &empty;
    if (!b)
        b = &empty;
    for (size_t i = 0;; ++i)
    {
        int ca = FoldUpper(a[i]);
        int cb = FoldUpper(b[i]);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int FUnicodeStr::StrICmp(const unsigned short* a, const char* b)
{
    static const unsigned short empty = 0;
    if (!a)
        a = &empty;
    if (!b)
        b = "";
    for (size_t i = 0;; ++i)
    {
        int ca = FoldUpper(a[i]);
        int cb = FoldUpper(Widen(b[i]));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// A zero unit does not end the comparison, so both pointers must offer up to n readable units.
int FUnicodeStr::StrNCmp(const unsigned short* a, const unsigned short* b, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
    {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

unsigned int FUnicodeStr::StrLen(const unsigned short* text)
{
    if (!text)
        return 0;
    const unsigned short* p = text;
    while (*p)
        ++p;
    size_t n = static_cast<size_t>(p - text);
    if (n >= UINT_MAX)
        throw std::bad_alloc();
    return static_cast<unsigned int>(n);
}

// Returns the first match as a pointer into this string's own buffer, which is invalid once that
// buffer is replaced. An empty needle never matches.
const unsigned short* FUnicodeStr::StrStr(const FUnicodeStr& needle) const
{
    const unsigned int n = needle.m_uiLen;
    if (m_uiLen == 0 || n == 0 || n > m_uiLen)
        return nullptr;
    const unsigned short first = needle.m_puz[0];
    for (unsigned int i = 0; i + n <= m_uiLen; ++i)
    {
        if (m_puz[i] == first &&
            memcmp(m_puz + i, needle.m_puz, n * sizeof(unsigned short)) == 0)
            return m_puz + i;
    }
    return nullptr;
}

int FUnicodeStr::CompareFUnicodeStrings(const FUnicodeStr& a, const FUnicodeStr& b)
{
    return FCollator::Compare(a.m_puz, a.m_uiLen, b.m_puz, b.m_uiLen);
}

bool FUnicodeStr::Split(const unsigned short* sep, FUnicodeStr& before, FUnicodeStr& after) const
{
    const FUnicodeStr separator(sep);
    return Split(separator, before, after);
}

// An empty string or separator returns false with both outputs untouched, while a separator that
// is not found empties them. Splitting "a=b=c" at "=" matches at pos 1, so rest is 2 and the parts
// are "a" and "b=c".
bool FUnicodeStr::Split(const FUnicodeStr& sep, FUnicodeStr& before, FUnicodeStr& after) const
{
    if (m_uiLen == 0 || sep.m_uiLen == 0)
        return false;
    const unsigned short* match = StrStr(sep);
    if (!match)
    {
        before.Empty();
        after.Empty();
        return false;
    }
    // Build both parts before assigning: an output may be this string itself.
    const unsigned int pos = static_cast<unsigned int>(match - m_puz);
    const unsigned int rest = pos + sep.m_uiLen;
    FUnicodeStr head;
    FUnicodeStr tail;
    head.priAssign(m_puz, pos);
    tail.priAssign(m_puz + rest, m_uiLen - rest);
    before = head;
    after = tail;
    return true;
}

void FUnicodeStr::ToLower()
{
    // The length does not change, so both buffers are folded in place; the narrow one stays
    // consistent, and pointers already handed out remain valid.
    for (unsigned int i = 0; i < m_uiLen; ++i)
        m_puz[i] = FoldLower(m_puz[i]);
    for (char* p = m_pcz; *p; ++p)
        *p = static_cast<char>(FoldLower(static_cast<unsigned char>(*p)));
}

void FUnicodeStr::ToUpper()
{
    for (unsigned int i = 0; i < m_uiLen; ++i)
        m_puz[i] = FoldUpper(m_puz[i]);
    for (char* p = m_pcz; *p; ++p)
        *p = static_cast<char>(FoldUpper(static_cast<unsigned char>(*p)));
}

FUnicodeStr FUnicodeStr::BytesToString(long long count)
{
    FUnicodeStr result;
    // Negative counts land here too and print as plain bytes, such as "-5 B".
    if (count < 1024)
    {
        result.Format("%lld B", count);
        return result;
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double quotient = static_cast<double>(count) / 1024.0;
    unsigned int unit = 0;
    // Stops at the last unit, so very large values stay in TB: 5120 TB is not scaled further.
    while (quotient >= 1024.0 && unit + 1 < sizeof(units) / sizeof(units[0]))
    {
        quotient /= 1024.0;
        ++unit;
    }
    // Fewer decimals as the number grows: 1536 gives "1.50 KB", 10240 gives "10.0 KB" and 102400
    // gives "100 KB".
    const char* format = quotient < 10.0 ? "%.2f %s" : quotient < 100.0 ? "%.1f %s" : "%.0f %s";
    result.Format(format, quotient, units[unit]);
    return result;
}

// ---------------------------------------------------------------------------
// Buffer management: every change makes a buffer of exactly the new size.

void FUnicodeStr::priReplace(unsigned short* newBuffer, unsigned int newLen)
{
    // Takes ownership of newBuffer. The old text is gone after this line, so callers must have
    // finished reading it.
    delete[] m_puz;
    m_puz = newBuffer;
    m_uiLen = newLen;
    // Marks the ASCII form as stale without freeing it; that buffer always has at least the one
    // byte written here.
    m_uiLenA = 0;
    m_pcz[0] = 0;
}

void FUnicodeStr::priAssign(const unsigned short* text, unsigned int len)
{
    unsigned short* buffer = NewUnits(len);
    if (len)
        memcpy(buffer, text, len * sizeof(unsigned short));
    priReplace(buffer, len);
}

void FUnicodeStr::priAssignBytes(const char* text, unsigned int len)
{
    unsigned short* buffer = NewUnits(len);
    for (unsigned int i = 0; i < len; ++i)
        buffer[i] = Widen(text[i]);
    priReplace(buffer, len);
}

// Replaces removeCount units at pos with insertCount units of text. The
// source may lie inside this string's own buffer: it is read before the old
// buffer is freed.
void FUnicodeStr::priSplice(unsigned int pos, unsigned int removeCount,
                            const unsigned short* text, unsigned int insertCount)
{
    // Requires pos + removeCount to be at most m_uiLen, which the callers ensure by limiting their
    // arguments. Replacing 2 units at pos 1 of "abcde" with "XYZ" keeps 3, makes 6, and copies
    // "a", "XYZ" and "de".
    const unsigned int kept = m_uiLen - removeCount;
    if (insertCount > UINT_MAX - 1 - kept)
        throw std::bad_alloc();
    const unsigned int newLen = kept + insertCount;
    unsigned short* buffer = NewUnits(newLen);
    memcpy(buffer, m_puz, pos * sizeof(unsigned short));
    if (insertCount)
        memcpy(buffer + pos, text, insertCount * sizeof(unsigned short));
    memcpy(buffer + pos + insertCount, m_puz + pos + removeCount,
           (m_uiLen - pos - removeCount) * sizeof(unsigned short));
    priReplace(buffer, newLen);
}
