// The storage behind FString: the text in a standard string. After
// GetBuffer the storage may be longer than the recorded text (the caller's
// room to write); every operation works on the recorded text only.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

class FStringImpl
{
public:
    FStringImpl() = default;
    FStringImpl(const FStringImpl& other) : m_str(other.Text()), m_len(other.m_len) {}
    FStringImpl& operator=(const FStringImpl& other)
    {
        Assign(other.Text());
        return *this;
    }

    std::string_view Text() const { return std::string_view(m_str.data(), m_len); }
    const char* CStr() const { return m_str.c_str(); }
    size_t Length() const { return m_len; }

    void Assign(std::string_view text);
    void Append(std::string_view text);
    // Room for n bytes and a terminator; the recorded length stays.
    char* Reserve(size_t n);
    // Formats printf-style into 10000 bytes of heap scratch (the result is
    // cut at 9999 characters) in the "C" locale and assigns the result.
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

private:
    std::string m_str;
    size_t m_len = 0;
};
