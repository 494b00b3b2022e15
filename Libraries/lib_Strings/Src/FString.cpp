/*
 * Implements an 8-bit text class as a thin layer over a heap-allocated FStringImpl that each
 * object owns alone. Small helpers translate between the int-based interface and the standard
 * library: null text becomes an empty view, a negative count becomes 0, and a failed search
 * becomes -1. Case folding touches ASCII letters only, whatever the locale. Substring methods
 * build a new object and leave this one unchanged.
 */
#include "FString.h"

#include <cstdarg>
#include <stdexcept>
#include <string>

#include "FStringImpl.h"

namespace
{
inline char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char FoldUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string Lowered(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = FoldLower(c);
    return s;
}

// Because null is read as empty text, Find(nullptr) gives 0 and Compare(nullptr) gives 0 only for
// an empty string.
inline std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

inline int Position(size_t pos)
{
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The standard compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
inline int Sign(int order)
{
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// A count given as int, negatives taken as 0.
inline size_t Count(int n)
{
    return n < 0 ? 0 : static_cast<size_t>(n);
}
} // namespace

FString::FString() : m_pImpl(new FStringImpl)
{
}

// A single argument is still a format: a percent sign must be doubled to appear as itself.
// Assigning with operator= takes the text literally.
FString::FString(const char* format, ...) : m_pImpl(new FStringImpl)
{
    va_list args;
    va_start(args, format);
    m_pImpl->FormatV(format, args);
    va_end(args);
}

FString::FString(const FString& other) : m_pImpl(new FStringImpl(*other.m_pImpl))
{
}

FString::~FString()
{
    delete m_pImpl;
}

FString& FString::operator=(const FString& other)
{
    if (this != &other)
        *m_pImpl = *other.m_pImpl;
    return *this;
}

FString& FString::operator=(const char* text)
{
    m_pImpl->Assign(View(text));
    return *this;
}

FString& FString::operator+=(const char* text)
{
    m_pImpl->Append(View(text));
    return *this;
}

FString& FString::operator+=(char c)
{
    if (c != 0) // the text never holds a zero byte
        m_pImpl->Append(std::string_view(&c, 1));
    return *this;
}

void FString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_pImpl->FormatV(format, args);
    va_end(args);
}

FString::operator char const*() const
{
    return m_pImpl->CStr();
}

int FString::GetLength() const
{
    return static_cast<int>(m_pImpl->Length());
}

bool FString::IsEmpty() const
{
    return m_pImpl->Length() == 0;
}

// The position of the terminator is out of range as well: index 3 of a three-character text
// throws.
char FString::GetAt(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_pImpl->Length())
        throw std::out_of_range("FString::GetAt: index out of range");
    return m_pImpl->Text()[static_cast<size_t>(i)];
}

char* FString::GetBuffer(int n)
{
    return m_pImpl->Reserve(Count(n));
}

int FString::Compare(const char* text) const
{
    return Sign(m_pImpl->Text().compare(View(text)));
}

int FString::CompareNoCase(const char* text) const
{
    return Sign(Lowered(m_pImpl->Text()).compare(Lowered(View(text))));
}

int FString::Find(const char* needle) const
{
    return Position(m_pImpl->Text().find(View(needle)));
}

int FString::Find(char c) const
{
    return Position(m_pImpl->Text().find(c));
}

int FString::ReverseFind(const char* needle) const
{
    return Position(m_pImpl->Text().rfind(View(needle)));
}

int FString::ReverseFind(char c) const
{
    return Position(m_pImpl->Text().rfind(c));
}

// Folding keeps the length, so a position in the lowered copy is valid in the original text.
int FString::ReverseFindNoCase(const char* needle) const
{
    return Position(Lowered(m_pImpl->Text()).rfind(Lowered(View(needle))));
}

int FString::FindOneOf(const char* set) const
{
    return Position(m_pImpl->Text().find_first_of(View(set)));
}

FString FString::Mid(int first, int count) const
{
    FString result;
    const std::string_view text = m_pImpl->Text();
    const size_t start = Count(first);
    // substr throws for a start beyond the end, so that case returns an empty string. On "abcdef",
    // Mid(4, 10) gives "ef" because substr shortens the count.
    if (start < text.size())
        result.m_pImpl->Assign(text.substr(start, Count(count)));
    return result;
}

FString FString::Left(int n) const
{
    FString result;
    result.m_pImpl->Assign(m_pImpl->Text().substr(0, Count(n)));
    return result;
}

FString FString::Right(int n) const
{
    const std::string_view text = m_pImpl->Text();
    // Limit the count first, since size minus a larger count would wrap around. Right(2) of
    // "hello" starts at 5 - 2 = 3 and gives "lo".
    const size_t count = Count(n) < text.size() ? Count(n) : text.size();
    FString result;
    result.m_pImpl->Assign(text.substr(text.size() - count));
    return result;
}

FString FString::SpanExcluding(const char* set) const
{
    // When no character of the set occurs, pos is npos and substr returns the whole text.
    const size_t pos = m_pImpl->Text().find_first_of(View(set));
    FString result;
    result.m_pImpl->Assign(m_pImpl->Text().substr(0, pos));
    return result;
}

void FString::MakeUpper()
{
    std::string s(m_pImpl->Text());
    for (char& c : s)
        c = FoldUpper(c);
    m_pImpl->Assign(s);
}

void FString::MakeLower()
{
    m_pImpl->Assign(Lowered(m_pImpl->Text()));
}

FString operator+(const FString& a, const char* b)
{
    FString result(a);
    result += b;
    return result;
}
